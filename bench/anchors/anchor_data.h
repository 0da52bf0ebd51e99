// What the anchors' native programs share: a shape's files as make_data.R
// writes them, the clock, the process's resident peak and the one line each
// program prints for anchors.py.
#ifndef QUORBEL_BENCH_ANCHOR_DATA_H
#define QUORBEL_BENCH_ANCHOR_DATA_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct AnchorShape {
    uint32_t n_train = 0, n_test = 0, variables = 0, classes = 0, k = 0;
    bool leave_one_out = false;
    std::vector<double> train_x, test_x;  // variable by variable
    std::vector<int32_t> train_y, test_y;

    const std::vector<double> &query_x() const { return leave_one_out ? train_x : test_x; }
    const std::vector<int32_t> &query_y() const { return leave_one_out ? train_y : test_y; }
};

template <typename T>
inline void read_all(const std::string &path, std::vector<T> &into, size_t count)
{
    into.resize(count);
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr || fread(into.data(), sizeof(T), count, f) != count) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(2);
    }
    fclose(f);
}

inline AnchorShape read_shape(const std::string &dir)
{
    AnchorShape s;
    FILE *f = fopen((dir + "/shape.txt").c_str(), "r");
    unsigned loo = 0;
    if (f == nullptr || fscanf(f, "%u %u %u %u %u %u", &s.n_train, &s.n_test, &s.variables, &s.classes, &s.k,
                               &loo) != 6) {
        fprintf(stderr, "cannot read %s/shape.txt\n", dir.c_str());
        exit(2);
    }
    fclose(f);
    s.leave_one_out = loo != 0;
    read_all(dir + "/train_x.f64", s.train_x, size_t(s.n_train) * s.variables);
    read_all(dir + "/train_y.i32", s.train_y, s.n_train);
    if (!s.leave_one_out) {
        read_all(dir + "/test_x.f64", s.test_x, size_t(s.n_test) * s.variables);
        read_all(dir + "/test_y.i32", s.test_y, s.n_test);
    }
    return s;
}

inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's resident peak in MB (VmHWM), 0 where /proc has none.
inline double peak_mb()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0.0;
    char line[256];
    double kb = 0.0;
    while (fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, "VmHWM:", 6) == 0) kb = atof(line + 6);
    fclose(f);
    return kb / 1024.0;
}

// The majority class of a record's k nearest, ties to the lowest class
// (the peers' own vote: their order among equal distances is their own).
inline int32_t majority(const std::vector<uint32_t> &votes)
{
    int32_t best = 0;
    for (size_t c = 1; c < votes.size(); c++)
        if (votes[c] > votes[best]) best = static_cast<int32_t>(c);
    return best;
}

inline void report(double seconds, double error_rate)
{
    printf("seconds=%.6f peak_mb=%.1f error=%.6f\n", seconds, peak_mb(), error_rate);
}

#endif
