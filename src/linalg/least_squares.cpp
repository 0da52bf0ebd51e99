// Sums of squares, and ordinary and weighted least squares through the QR
// factorisation, with the work matrices that repeated fits may keep.
#include "linalg/layout.h"
#include "linalg/linalg.h"
#include "matrix/matrix_ops.h"
#include "matrix/matrix_products.h"

namespace {

using quorbel::linalg::lacks_elements;
using quorbel::linalg::stored_elements;

// The work matrices of a fit of n rows on p columns: Q of X = QR, R and
// then its inverse (packed upper), Q'y, and R^-1 R^-T = (X'X)^-1 when
// variances are asked for.
struct RegressionWork {
    Matrix *q;
    Matrix *r;
    Matrix *q_transpose_y;
    Matrix *variance;
};

// Module state: the work matrices of regress_ls and whether they are held.
// They stay held after a call with retain set (successful or not), for the
// next retaining call of the same shape and the same choice about variances.
bool regression_work_retained = false;
RegressionWork regression_work = {nullptr, nullptr, nullptr, nullptr};

void release_regression_work()
{
    free_matrix(regression_work.q);
    free_matrix(regression_work.r);
    free_matrix(regression_work.q_transpose_y);
    free_matrix(regression_work.variance);
    regression_work = RegressionWork{nullptr, nullptr, nullptr, nullptr};
    regression_work_retained = false;
}

// Retained work matrices were made for one shape and one choice about
// variances; a fit of another would write outside their arrays.
bool regression_work_fits(uint32_t n, uint32_t p, bool want_variance)
{
    return regression_work.q->nrow == n && regression_work.q->ncol == p &&
           (regression_work.variance != nullptr) == want_variance;
}

// Makes fresh work matrices; -5 (after make_matrix has reported) with none
// held when one of them cannot be made.
int make_regression_work(uint32_t n, uint32_t p, bool want_variance)
{
    regression_work.q = make_matrix(n, p, "Q matrix", STORAGE_REGULAR, ALLOC_ELEMENTS);
    regression_work.r = make_matrix(p, p, "R matrix", STORAGE_UPPER, ALLOC_ELEMENTS);
    regression_work.q_transpose_y =
        make_matrix(p, 1, "Q_transpose y", STORAGE_REGULAR, ALLOC_ELEMENTS);
    if (want_variance)
        regression_work.variance = make_matrix(p, p, "Variance", STORAGE_REGULAR, ALLOC_ELEMENTS);
    regression_work_retained = true;
    if (regression_work.q == nullptr || regression_work.r == nullptr ||
        regression_work.q_transpose_y == nullptr ||
        (want_variance && regression_work.variance == nullptr)) {
        release_regression_work();
        return -5;
    }
    return 0;
}

// The fit proper, on work matrices of the right shape: X = QR, R inverted
// in place, beta = R^-1 Q'y and v = diag(R^-1 R^-T).
int fit_by_qr(const Matrix *x, const Matrix *y, Matrix *beta, Matrix *v)
{
    const RegressionWork &w = regression_work;
    // With Q given, gs works in Q and leaves x as it is.
    const int factored = gs(const_cast<Matrix *>(x), w.q, w.r, 0);
    if (factored >= 0) return -1;
    if (factored != -1) return factored;

    int result = matrix_invert(w.r, nullptr, 0);
    if (result != 0) return result;
    result = matrix_multiply(w.q, y, w.q_transpose_y, TRANSPOSE_FIRST);
    if (result != 0) return result;
    if (v != nullptr) {
        result = matrix_multiply(w.r, w.r, w.variance, TRANSPOSE_SECOND);
        if (result != 0) return result;
        result = matrix_extract(w.variance, VECTOR_DIAGONAL, 0, v, 0);
        if (result != 0) return result;
    }
    return matrix_multiply(w.r, w.q_transpose_y, beta, TRANSPOSE_NONE);
}

// Ends a fit: without retain the work matrices go at every end.
int end_fit(int result, int32_t retain)
{
    if (retain == 0) release_regression_work();
    return result;
}

double square(double value)
{
    return value * value;
}

}  // namespace

extern "C" {

// Sum of squares by storage kind; 0 for a kind without double elements,
// -11.0 for a null record or one without data.
double sum_of_squares(const Matrix *a)
{
    if (a == nullptr) return -11.0;
    if (a->storage < STORAGE_REGULAR || a->storage > STORAGE_SYMMETRIC) return 0.0;
    if (lacks_elements(a)) return -11.0;

    double sum = 0.0;
    if (a->storage != STORAGE_SYMMETRIC) {
        const uint64_t count = stored_elements(a);
        for (uint64_t position = 0; position < count; position++)
            sum = sum + square(a->data[position]);
        return sum;
    }
    // The stored lower triangle, row by row: an off-diagonal element stands
    // for itself and its mirror image.
    uint64_t position = 0;
    for (uint64_t i = 0; i < a->nrow; i++)
        for (uint64_t j = 0; j <= i; j++, position++)
            sum = sum + (j == i ? square(a->data[position]) : 2.0 * square(a->data[position]));
    return sum;
}

// Ordinary least squares by QR; 0, -1 for a rank-deficient x, -5 without
// work matrices, or the refusal of the step that failed.
int regress_ls(const Matrix *x, const Matrix *y, Matrix *beta, Matrix *v, int32_t retain)
{
    if (retain == 0) release_regression_work();
    if (lacks_elements(x)) return end_fit(-11, retain);

    const bool want_variance = v != nullptr;
    if (regression_work_retained && !regression_work_fits(x->nrow, x->ncol, want_variance))
        release_regression_work();
    if (!regression_work_retained) {
        const int made = make_regression_work(x->nrow, x->ncol, want_variance);
        if (made != 0) return made;
    }
    return end_fit(fit_by_qr(x, y, beta, v), retain);
}

// Weighted least squares: each row of x and y divided by its weight (the
// scale of that observation), then regress_ls.
int regress_wls(const Matrix *x, const Matrix *y, const Matrix *w, Matrix *v, Matrix *beta,
                Matrix *xw, Matrix *yw, int32_t retain)
{
    int result = matrix_copy(xw, x);
    if (result != 0) return result;
    result = matrix_copy(yw, y);
    if (result != 0) return result;

    // The rows are divided in regular layout.
    if (xw->storage != STORAGE_REGULAR) {
        matrix_error("Weighted regression needs regular data\n");
        return -6;
    }
    if (lacks_elements(w)) {
        matrix_error("Weighted regression: null weights or weights with no data\n");
        return -11;
    }
    const uint32_t n = xw->nrow;
    if (stored_elements(w) < n || stored_elements(yw) < n) {
        matrix_error("Weighted regression: fewer weights or responses than rows\n");
        return -2;
    }

    const uint64_t p = xw->ncol;
    for (uint64_t i = 0; i < n; i++) {
        const double scale = w->data[i];
        yw->data[i] = yw->data[i] / scale;
        for (uint64_t j = 0; j < p; j++) xw->data[i * p + j] = xw->data[i * p + j] / scale;
    }
    return regress_ls(xw, yw, beta, v, retain);
}

}  // extern "C"
