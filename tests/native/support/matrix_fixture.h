// Small matrices with given elements, for the matrix toolkit's tests.
#ifndef QUORBEL_TESTS_MATRIX_FIXTURE_H
#define QUORBEL_TESTS_MATRIX_FIXTURE_H

#include "quorbel.h"
#include "support/owned_matrix.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorbel_test {


// A matrix of the given kind whose array holds exactly the stored elements
// listed (a sanitizer build catches any access past them).
inline OwnedMatrix matrix_of(uint32_t nrow, uint32_t ncol, int32_t storage,
                           const std::vector<double> &stored, const char *name = "M")
{
    OwnedMatrix m(make_matrix(nrow, ncol, name, storage, ALLOC_ELEMENTS));
    const size_t count = storage == STORAGE_REGULAR ? size_t{nrow} * ncol
                                                    : size_t{nrow} * (nrow + 1) / 2;
    EXPECT_EQ(stored.size(), count) << "fixture of the wrong size";
    for (size_t p = 0; p < count && p < stored.size(); p++) m->data[p] = stored[p];
    return m;
}

// A record without data, with the given dimensions and kind.
inline OwnedMatrix record_only(uint32_t nrow, uint32_t ncol, int32_t storage = STORAGE_REGULAR)
{
    return OwnedMatrix(make_matrix(nrow, ncol, "Empty", storage, ALLOC_RECORD_ONLY));
}

inline std::vector<double> stored_elements(const Matrix *m)
{
    const size_t count = m->storage == STORAGE_REGULAR ? size_t{m->nrow} * m->ncol
                                                       : size_t{m->nrow} * (m->nrow + 1) / 2;
    return std::vector<double>(m->data, m->data + count);
}

// What a call writes to the standard error stream, and what it returns.
template <typename Call>
auto stderr_of(Call call) -> std::pair<decltype(call()), std::string>
{
    testing::internal::CaptureStderr();
    auto result = call();
    return {result, testing::internal::GetCapturedStderr()};
}

// Everything of a record that an operation may change.
struct MatrixState {
    uint32_t nrow, ncol;
    int32_t storage;
    std::vector<double> elements;
    bool operator==(const MatrixState &o) const
    {
        return nrow == o.nrow && ncol == o.ncol && storage == o.storage && elements == o.elements;
    }
};

inline MatrixState state_of(const Matrix *m)
{
    if (m == nullptr) return MatrixState{0, 0, -1, {}};
    return MatrixState{m->nrow, m->ncol, m->storage,
                       m->data ? stored_elements(m) : std::vector<double>{}};
}

// One refused call: its result code, its exact message, and the operands
// it must leave as they were.
struct Refusal {
    std::string what;
    std::function<double()> call;
    double code;
    std::string message;
    std::vector<const Matrix *> untouched;
};

inline void expect_refusals(const std::vector<Refusal> &cases)
{
    for (const Refusal &c : cases) {
        std::vector<MatrixState> before;
        for (const Matrix *m : c.untouched) before.push_back(state_of(m));
        const auto [result, text] = stderr_of(c.call);
        EXPECT_EQ(result, c.code) << c.what;
        EXPECT_EQ(text, c.message) << c.what;
        for (size_t i = 0; i < c.untouched.size(); i++)
            EXPECT_TRUE(state_of(c.untouched[i]) == before[i]) << c.what << ": operand " << i;
    }
}

}  // namespace quorbel_test

#endif
