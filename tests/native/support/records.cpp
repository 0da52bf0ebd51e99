/*
 * Builds the data sets the tests feed to the engine, as an engine matrix or as a plain vector with
 * its dimensions. Both forms put value v of record j at index v * n + j, so the first n entries
 * are the class codes.
 */
#include "support/records.h"

#include <random>

namespace quorbel_test {

OwnedMatrix record_matrix(const std::vector<Record> &records)
{
    // The first record fixes the column count, so later records need at least as many values; an
    // empty set still gets one column, that of the class.
    const uint32_t columns = records.empty() ? 1 : 1 + records[0].values.size();
    const uint32_t n = records.size();
    OwnedMatrix m(make_matrix(columns, n, "Records", STORAGE_REGULAR, ALLOC_ELEMENTS));
    for (uint32_t j = 0; j < n; j++) {
        m->data[j] = records[j].class_code;
        for (uint32_t v = 1; v < columns; v++) m->data[v * n + j] = records[j].values[v - 1];
    }
    return m;
}

OwnedMatrix weight_matrix(const std::vector<double> &weights)
{
    OwnedMatrix m(make_matrix(1, weights.size(), "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS));
    for (size_t v = 0; v < weights.size(); v++) m->data[v] = weights[v];
    return m;
}

std::vector<Record> random_records(unsigned seed, int count, int variables, int class_count,
                                   bool small_integers)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> klass(0, class_count - 1);
    std::uniform_int_distribution<int> small(0, 3);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<Record> records(count);
    for (Record &r : records) {
        r.class_code = klass(gen);
        r.values.resize(variables);
        // In continuous mode the first variable is shifted by the class code, so class 2 centres
        // on 2.0 and the classes differ there; the other variables are noise alone.
        for (int v = 0; v < variables; v++)
            r.values[v] = small_integers ? small(gen) : normal(gen) + (v == 0 ? r.class_code : 0.0);
    }
    return records;
}

std::vector<double> r_matrix(const std::vector<Record> &records, int dim[2])
{
    const int n = records.size();
    const int columns = n == 0 ? 1 : 1 + records[0].values.size();
    dim[0] = n;
    dim[1] = columns;
    std::vector<double> data(static_cast<size_t>(n) * columns);
    for (int j = 0; j < n; j++) {
        data[j] = records[j].class_code;
        for (int v = 1; v < columns; v++) data[static_cast<size_t>(v) * n + j] = records[j].values[v - 1];
    }
    return data;
}

}  // namespace quorbel_test
