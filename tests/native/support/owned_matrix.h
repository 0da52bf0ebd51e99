// A matrix record owned by a test: released with free_matrix.
#ifndef QUORBEL_TESTS_OWNED_MATRIX_H
#define QUORBEL_TESTS_OWNED_MATRIX_H

#include "quorbel.h"

#include <memory>

namespace quorbel_test {

struct MatrixDeleter {
    void operator()(Matrix *m) const { free_matrix(m); }
};
using OwnedMatrix = std::unique_ptr<Matrix, MatrixDeleter>;

}  // namespace quorbel_test

#endif
