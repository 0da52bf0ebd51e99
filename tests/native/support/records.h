// Data sets for engine and entry tests, built in the record-column layout:
// row 0 the class codes, rows 1.. the variables, one column per record.
#ifndef QUORBEL_TESTS_RECORDS_H
#define QUORBEL_TESTS_RECORDS_H

#include "support/owned_matrix.h"

#include <vector>

namespace quorbel_test {

// One record: its class code and its variable values.
struct Record {
    double class_code;
    std::vector<double> values;
};

// The records as a regular columns x records matrix.
OwnedMatrix record_matrix(const std::vector<Record> &records);

// A 1 x columns weight matrix; entry 0 belongs to the class column.
OwnedMatrix weight_matrix(const std::vector<double> &weights);

// Records whose variables are small integers (many equal distances) or
// continuous values, with classes drawn from 0 .. class_count-1.
std::vector<Record> random_records(unsigned seed, int count, int variables, int class_count,
                                   bool small_integers);

// The records as R stores a data matrix: column by column, the class column
// first.  dim receives records and columns.
std::vector<double> r_matrix(const std::vector<Record> &records, int dim[2]);

}  // namespace quorbel_test

#endif
