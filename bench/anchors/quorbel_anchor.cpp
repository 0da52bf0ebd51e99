// Quorbel's side of the anchors: one run of a shape (every test record, or
// every record left out in turn, at the shape's k) through do_nn on the
// given threads, timed from the records in the engine's layout to the
// released series.
//   quorbel_anchor DIR THREADS
#include "anchor_data.h"
#include "quorbel.h"

#include <vector>

namespace {

// The engine's layout: the class in row 0, then the variables, a record
// per column.
Matrix *engine_records(const std::vector<double> &x, const std::vector<int32_t> &y, uint32_t variables)
{
    const uint32_t n = static_cast<uint32_t>(y.size());
    Matrix *m = make_matrix(variables + 1, n, "Records", STORAGE_REGULAR, ALLOC_ELEMENTS);
    for (uint32_t j = 0; j < n; j++) m->data[j] = y[j];
    memcpy(m->data + n, x.data(), x.size() * sizeof(double));
    return m;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: quorbel_anchor DIR THREADS\n");
        return 2;
    }
    const AnchorShape s = read_shape(argv[1]);
    Matrix *train = engine_records(s.train_x, s.train_y, s.variables);
    Matrix *test = s.leave_one_out ? train : engine_records(s.test_x, s.test_y, s.variables);
    Matrix *weights = make_matrix(1, s.variables + 1, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    for (uint32_t v = 1; v <= s.variables; v++) weights->data[v] = 1.0;
    int32_t k = static_cast<int32_t>(s.k);
    const int loo = s.leave_one_out ? 1 : 0, classes = static_cast<int>(s.classes);
    double rate = 0.0;
    quorbel_set_threads(atoi(argv[2]));
    const auto start = std::chrono::steady_clock::now();
    const int status = do_nn(1, 0, train, test, weights, &k, 1, loo, classes, nullptr, nullptr, &rate, nullptr, 0,
                             nullptr, 0, nullptr);
    do_nn(0, 0, train, test, weights, &k, 1, loo, classes, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
          nullptr);
    const double seconds = seconds_since(start);
    if (status != 0) {
        fprintf(stderr, "do_nn returned %d\n", status);
        return 1;
    }
    report(seconds, rate);
    return 0;
}
