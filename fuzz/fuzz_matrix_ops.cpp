// A short program of toolkit operations decoded from arbitrary bytes, run on
// a handful of matrix records decoded from the same bytes: small dimensions
// (0 to 6), every storage kind code and some that name none, with or
// without data and column flags.  Every array the library is handed is
// exactly as long as its contract makes it: a record's array holds its
// stored element count (make_matrix makes it so), and every plain vector
// holds exactly the values the operation reads or writes.  So the
// sanitizers see any access outside an array the library was given.
// Besides them, the target checks that no record's kind claims more
// elements than its array holds, that no operation changes a record's
// dimensions or array (matrix_duplicate excepted), and that a refusal of an
// element-wise operation or a product leaves every record as it was.
#include "fuzz_input.h"
#include "quorbel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int max_slots = 6;
constexpr uint32_t max_dimension = 6;
constexpr int max_operations = 48;

using fuzz_input::Bytes;
using fuzz_input::inf_value;
using fuzz_input::nan_value;
using fuzz_input::pick;
using fuzz_input::require;

double value_from(Bytes &in)
{
    const uint8_t b = in.byte();
    if (b < 128) return static_cast<double>(b % 9) - 2.0;
    if (b < 192) return (b - 128) * 0.25 - 8.0;
    static const double odd[] = {nan_value, inf_value, -inf_value, 1e308, -1e308, 5e-324,
                                 -0.0,      1e-12,     1e154,      1e-9,  2.0 + 5e-9, 1e-300};
    if (b < 252) return pick(odd, b);
    return in.raw_double();
}

int32_t int_from(Bytes &in)
{
    const uint8_t b = in.byte();
    if (b < 200) return static_cast<int32_t>(b % 10) - 2;
    static const int32_t odd[] = {INT32_MIN, INT32_MAX, -100, 100, 6, 7, 256, -257};
    return pick(odd, b);
}

// The element count a record's kind claims, as the library computes it.
uint64_t stored_count(const Matrix *m)
{
    const uint64_t n = m->nrow;
    return m->storage == STORAGE_REGULAR ? n * m->ncol : n * (n + 1) / 2;
}

// A record of the program with what the target knows about it: how many
// doubles its array really holds, and the column flags it attached.
struct Slot {
    Matrix *m = nullptr;
    uint64_t capacity = 0;
    std::vector<int32_t> flags;

    void release()
    {
        free_matrix(m);
        m = nullptr;
        capacity = 0;
        flags.clear();
    }
};

// The shape of a record as an operation may not change it.
struct Shape {
    double *data;
    uint32_t nrow, ncol;
    int32_t *flags;
};

struct Program {
    Bytes in;
    Slot slots[max_slots];
    int used = 0;

    explicit Program(Bytes bytes) : in(bytes) {}
    ~Program()
    {
        for (Slot &s : slots) s.release();
    }

    Slot &slot() { return slots[in.byte() % used]; }
    Matrix *record() { return slot().m; }
    // Null now and then, for the operations whose contract names the null
    // record.
    Matrix *record_or_null() { return in.byte() % 8 == 0 ? nullptr : record(); }
};

int32_t storage_from(uint8_t b)
{
    static const int32_t kinds[] = {STORAGE_REGULAR, STORAGE_REGULAR,   STORAGE_REGULAR,
                                    STORAGE_UPPER,   STORAGE_LOWER,     STORAGE_SYMMETRIC,
                                    STORAGE_CHAR,    STORAGE_LONG,      7,
                                    -1,              STORAGE_REGULAR,   STORAGE_UPPER,
                                    STORAGE_SYMMETRIC, STORAGE_REGULAR, STORAGE_LOWER,
                                    100};
    return pick(kinds, b);
}

void fill(Slot &s, Bytes &in)
{
    for (uint64_t p = 0; p < s.capacity; p++) s.m->data[p] = value_from(in);
}

// A fresh record in slot s: dimensions, kind, an array or none, and column
// flags (one per column) or none.
void make_slot(Slot &s, Bytes &in)
{
    s.release();
    const uint32_t nrow = in.byte() % (max_dimension + 1);
    const uint32_t ncol = in.byte() % (max_dimension + 1);
    const int32_t storage = storage_from(in.byte());
    const uint8_t how = in.byte();
    static const int32_t allocs[] = {ALLOC_ELEMENTS, ALLOC_ZEROED, 9, ALLOC_ELEMENTS,
                                     ALLOC_RECORD_ONLY, ALLOC_ELEMENTS, -3, ALLOC_ZEROED};
    const int32_t alloc = pick(allocs, how);
    s.m = make_matrix(nrow, ncol, "fuzz", storage, alloc);
    require(s.m != nullptr);
    if (alloc != ALLOC_RECORD_ONLY) {
        s.capacity = stored_count(s.m);
        fill(s, in);
    }
    if (how & 0x10) {
        s.flags.resize(ncol);
        for (int32_t &f : s.flags) f = in.byte() % 3 == 0 ? 0 : 1;
        s.m->column_flags = s.flags.empty() ? nullptr : s.flags.data();
    }
}

// No record's kind may claim more elements than its array holds.
void require_consistent(const Program &p)
{
    for (int i = 0; i < p.used; i++) {
        const Slot &s = p.slots[i];
        if (s.m->data != nullptr) require(stored_count(s.m) <= s.capacity);
    }
}

struct Snapshot {
    Shape shapes[max_slots];
    std::vector<double> values[max_slots];
    std::vector<int32_t> flags[max_slots];
    int32_t storage[max_slots];
};

Snapshot take_snapshot(const Program &p)
{
    Snapshot snap;
    for (int i = 0; i < p.used; i++) {
        const Slot &s = p.slots[i];
        snap.shapes[i] = Shape{s.m->data, s.m->nrow, s.m->ncol, s.m->column_flags};
        if (s.m->data != nullptr) snap.values[i].assign(s.m->data, s.m->data + s.capacity);
        snap.flags[i] = s.flags;
        snap.storage[i] = s.m->storage;
    }
    return snap;
}

void require_shapes_kept(const Program &p, const Snapshot &snap)
{
    for (int i = 0; i < p.used; i++) {
        const Matrix *m = p.slots[i].m;
        const Shape &s = snap.shapes[i];
        require(m->data == s.data && m->nrow == s.nrow && m->ncol == s.ncol &&
                m->column_flags == s.flags);
    }
}

// Bit for bit, so that NaN elements compare equal to themselves.
void require_unchanged(const Program &p, const Snapshot &snap)
{
    require_shapes_kept(p, snap);
    for (int i = 0; i < p.used; i++) {
        const Slot &s = p.slots[i];
        require(s.m->storage == snap.storage[i]);
        require(s.flags == snap.flags[i]);
        if (s.m->data != nullptr && s.capacity > 0)
            require(memcmp(s.m->data, snap.values[i].data(), s.capacity * sizeof(double)) == 0);
    }
}

// A plain vector of exactly n doubles (a valid pointer even for n = 0).
std::unique_ptr<double[]> doubles(uint64_t n, Bytes &in)
{
    std::unique_ptr<double[]> v(new double[n]);
    for (uint64_t i = 0; i < n; i++) v[i] = value_from(in);
    return v;
}

std::unique_ptr<int32_t[]> positions(uint64_t n, Bytes &in)
{
    std::unique_ptr<int32_t[]> v(new int32_t[n]);
    for (uint64_t i = 0; i < n; i++) {
        const uint8_t b = in.byte();
        v[i] = b < 224 ? b % 8 : pick({-1, INT32_MIN, INT32_MAX, 6, 7, 100, -100, 5}, b);
    }
    return v;
}

bool refusal(int code)
{
    return code < 0;
}

// ---- copying, extraction and element-wise operations ----

void op_copy(Program &p)
{
    Matrix *dest = p.record_or_null();
    Matrix *src = p.record();
    const Snapshot snap = take_snapshot(p);
    const int code = matrix_copy(dest, src);
    require(code == 0 || code == -2 || code == -5 || code == -6 || code == -11);
    if (refusal(code)) require_unchanged(p, snap);
}

// The destination is a fresh record without an array, which then takes
// the place of a slot.
void op_duplicate(Program &p)
{
    Slot &target = p.slot();
    const Matrix *src = p.record();
    Matrix *dest = make_matrix(p.in.byte() % (max_dimension + 1), 1, "dup",
                               storage_from(p.in.byte()), ALLOC_RECORD_ONLY);
    require(dest != nullptr);
    const int32_t own_kind = dest->storage;
    const int code = matrix_duplicate(dest, src);
    require(code == 0 || code == -5 || code == -6 || code == -11);
    require(dest->nrow == src->nrow && dest->ncol == src->ncol);
    require(dest->data != nullptr);
    require(dest->storage == (code == 0 ? src->storage : own_kind));
    // The fresh array holds the regular count, the source's stored count or
    // the count of the destination's own kind, whichever is largest.
    const uint64_t regular = static_cast<uint64_t>(src->nrow) * src->ncol;
    const uint64_t stored = stored_count(src);
    const uint64_t n = src->nrow;
    const uint64_t own = own_kind == STORAGE_REGULAR ? regular : n * (n + 1) / 2;
    target.release();
    target.m = dest;
    target.capacity = std::max({regular, stored, own});
}

void op_copy_portion(Program &p)
{
    Matrix *dest = p.record_or_null();
    Matrix *src = p.record();
    const int32_t rows = int_from(p.in) % 8;
    const int32_t cols = int_from(p.in) % 8;
    const uint8_t lists = p.in.byte();
    // A list given holds as many positions as the selection counts.
    const uint64_t row_count = rows < 1 ? src->nrow : static_cast<uint64_t>(rows);
    const uint64_t col_count = cols < 1 ? src->ncol : static_cast<uint64_t>(cols);
    std::unique_ptr<int32_t[]> row_list = (lists & 1) ? positions(row_count, p.in) : nullptr;
    std::unique_ptr<int32_t[]> col_list = (lists & 2) ? positions(col_count, p.in) : nullptr;
    const Snapshot snap = take_snapshot(p);
    const int code = matrix_copy_portion(dest, src, rows, row_list.get(), cols, col_list.get());
    require(code == 1 || code == -2 || code == -5 || code == -6 || code == -7 || code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

void op_copy_transpose(Program &p)
{
    Matrix *dest = p.record_or_null();
    Matrix *src = p.record_or_null();
    const Snapshot snap = take_snapshot(p);
    const int code = matrix_copy_transpose(dest, src);
    require(code == 1 || code == -6 || code == -11);
    if (refusal(code)) require_unchanged(p, snap);
}

void op_identity(Program &p)
{
    Matrix *m = p.record_or_null();
    const Snapshot snap = take_snapshot(p);
    const int code = change_to_the_identity(m);
    require(code == 1 || code == -2 || code == -6 || code == -11);
    if (refusal(code)) require_unchanged(p, snap);
}

void op_extract(Program &p)
{
    Matrix *m = p.record_or_null();
    static const int32_t directions[] = {VECTOR_ROW, VECTOR_COLUMN, VECTOR_DIAGONAL, 0, -1, 7};
    const int32_t direction = pick(directions, p.in.byte());
    const uint8_t b = p.in.byte();
    const uint32_t index = b < 240 ? b % 8 : pick({UINT32_MAX, 0x80000000u, 6u, 7u}, b);
    Matrix *out = p.record_or_null();
    const int32_t consume = pick({0, 1, 0, -5}, p.in.byte());
    const Snapshot snap = take_snapshot(p);
    const int code = matrix_extract(m, direction, index, out, consume);
    require(code == 0 || code == -2 || code == -6 || code == -7 || code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

void op_add(Program &p)
{
    Matrix *a = p.record();
    Matrix *b = p.record();
    Matrix *result = p.in.byte() % 3 == 0 ? nullptr : p.record();
    const int32_t op = pick({1, 2, 0, 7, 2, -2}, p.in.byte());
    const Snapshot snap = take_snapshot(p);
    const int code = matrix_add(a, b, result, op);
    require(code == 0 || code == -2 || code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

void op_scalar_multiply(Program &p)
{
    Matrix *a = p.record();
    Matrix *result = p.in.byte() % 3 == 0 ? nullptr : p.record();
    const double x = value_from(p.in);
    const Snapshot snap = take_snapshot(p);
    const int code = scalar_multiply(a, result, x);
    require(code == 0 || code == -2 || code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

void op_equal(Program &p)
{
    const Matrix *a = p.record();
    const Matrix *b = p.record();
    const double tol = value_from(p.in);
    const bool with_worst = p.in.byte() & 1;
    double worst = value_from(p.in);
    const Snapshot snap = take_snapshot(p);
    const int code = matrices_equal(a, b, tol, with_worst ? &worst : nullptr);
    require(code >= -1 || code == -2 || code == -6 || code == -11);
    if (code >= 0) require(static_cast<uint64_t>(code) < stored_count(a));
    require_unchanged(p, snap);
}

void op_summaries(Program &p)
{
    const Matrix *m = p.record();
    const Snapshot snap = take_snapshot(p);
    switch (p.in.byte() % 5) {
    case 0: matrix_sum(m); break;
    case 1: matrix_mean(m); break;
    case 2: is_symmetric(m); break;
    case 3: {
        int32_t row = -9, col = -9;
        const bool outs = p.in.byte() & 1;
        const double value = matrix_min(m, outs ? &row : nullptr, outs ? &col : nullptr,
                                        int_from(p.in));
        (void)value;
        break;
    }
    default: {
        const Matrix *b = p.record();
        norm_of_difference(m, b);
        break;
    }
    }
    require_unchanged(p, snap);
}

void op_zero(Program &p)
{
    Matrix *m = p.record();
    const Snapshot snap = take_snapshot(p);
    require(zero_matrix(m) == 1);
    require_shapes_kept(p, snap);
}

// S arrays hold nrow x ncol doubles, column by column.
void op_s_array(Program &p)
{
    Matrix *m = p.record();
    const uint64_t count = static_cast<uint64_t>(m->nrow) * m->ncol;
    std::unique_ptr<double[]> s = doubles(count, p.in);
    const Snapshot snap = take_snapshot(p);
    const bool into_record = p.in.byte() & 1;
    const int code = into_record ? transpose_S_matrix(m, s.get()) : untranspose_S_matrix(s.get(), m);
    require(code == 0 || code == -6 || code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

// ---- products ----

// Strides from -3 to 3 over arrays that hold exactly the elements a count
// of n reaches; a negative stride walks down from the array's last element.
void op_dot(Program &p)
{
    const int32_t sx = static_cast<int32_t>(p.in.byte() % 7) - 3;
    const int32_t sy = static_cast<int32_t>(p.in.byte() % 7) - 3;
    const uint32_t n = p.in.byte() % 7;
    auto reach = [n](int32_t step) -> uint64_t {
        return n == 0 ? 0 : static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(std::abs(step)) + 1;
    };
    const uint64_t nx = reach(sx), ny = reach(sy);
    std::unique_ptr<double[]> x = doubles(nx, p.in);
    std::unique_ptr<double[]> y = doubles(ny, p.in);
    const double *x0 = sx < 0 && nx > 0 ? x.get() + (nx - 1) : x.get();
    const double *y0 = sy < 0 && ny > 0 ? y.get() + (ny - 1) : y.get();
    dot(x0, y0, sx, sy, n);
}

void op_matdot(Program &p)
{
    const Matrix *a = p.record();
    const int32_t da = pick({VECTOR_ROW, VECTOR_COLUMN, 3, 0}, p.in.byte());
    const int32_t ia = int_from(p.in);
    const Matrix *b = p.record();
    const int32_t db = pick({VECTOR_ROW, VECTOR_COLUMN, 5, -1}, p.in.byte());
    const int32_t ib = int_from(p.in);
    const Snapshot snap = take_snapshot(p);
    matdot(a, da, ia, b, db, ib);
    require_unchanged(p, snap);
}

// The output holds the values of one row (ncol) or one column (nrow).
void op_set_up_vector(Program &p)
{
    const Matrix *m = p.record();
    const int32_t d = pick({VECTOR_ROW, VECTOR_COLUMN, 3, 0}, p.in.byte());
    const uint8_t b = p.in.byte();
    const uint32_t k = b < 240 ? b % 8 : pick({UINT32_MAX, 0x80000000u, 6u, 7u}, b);
    const uint64_t n = d == VECTOR_ROW ? m->ncol : m->nrow;
    std::unique_ptr<double[]> out = doubles(n, p.in);
    const Snapshot snap = take_snapshot(p);
    const int code = set_up_vector(m, d, k, out.get());
    require(code == 0 || code == -2 || code == -7 || code == -11);
    require_unchanged(p, snap);
}

void op_multiply(Program &p)
{
    const Matrix *a = p.record();
    const Matrix *b = p.record();
    Matrix *product = p.record_or_null();
    // Wide values reach the 8-bit code by their low 8 bits.
    static const int32_t codes[] = {0, 1, 2, 3, 0, 1, 2, 3, 4, -1, 256, 257, 258, 259, 127, -128};
    const int8_t t = static_cast<int8_t>(pick(codes, p.in.byte()));
    const bool regular_only = p.in.byte() % 4 == 0;
    const Snapshot snap = take_snapshot(p);
    const int code = regular_only ? matrix_multiply_all_regular(a, b, product, t)
                                  : matrix_multiply(a, b, product, t);
    require(code == 0 || code == -2 || code == -4 || code == -5 || code == -6 || code == -7 ||
            code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

// ---- scaling and sorting ----

// means and scales hold one double per row; a selector is any record.
void op_scale_rows(Program &p)
{
    Matrix *m = p.record();
    const Matrix *selector = p.in.byte() % 3 == 0 ? nullptr : p.record();
    const uint8_t flags = p.in.byte();
    const int center = flags & 1, scale = (flags >> 1) & 1, use_given = (flags >> 2) & 1;
    std::unique_ptr<double[]> means, scales;
    // With use_given the arrays it reads are given; otherwise either may be
    // left out.
    if ((use_given && center) || (flags & 0x10)) means = doubles(m->nrow, p.in);
    if ((use_given && scale) || (flags & 0x20)) scales = doubles(m->nrow, p.in);
    const Snapshot snap = take_snapshot(p);
    const int code =
        scale_matrix_rows(m, center, scale, selector, use_given, means.get(), scales.get());
    require(code == 0 || code == -2 || code == -6 || code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

void op_scale_rows_with_mad(Program &p)
{
    Matrix *m = p.record();
    const Matrix *selector = p.in.byte() % 3 == 0 ? nullptr : p.record();
    std::unique_ptr<double[]> scales = doubles(m->nrow, p.in);
    const Snapshot snap = take_snapshot(p);
    const int code = scale_matrix_rows_with_mad(m, selector, scales.get());
    require(code == 0 || code == -2 || code == -6 || code == -11);
    if (refusal(code))
        require_unchanged(p, snap);
    else
        require_shapes_kept(p, snap);
}

void op_compute_mad(Program &p)
{
    const int32_t count = int_from(p.in) % 16;
    std::unique_ptr<double[]> values = doubles(count > 0 ? count : 0, p.in);
    std::vector<double> before(values.get(), values.get() + (count > 0 ? count : 0));
    int code = 7;
    const double mad = compute_mad(values.get(), count, &code);
    require(code == 0 || code == -1);
    if (code == -1) require(mad == 0.0);
    if (!before.empty())
        require(memcmp(before.data(), values.get(), before.size() * sizeof(double)) == 0);
}

// One series of the accumulator over arrays of one count, then the series
// is ended so that no other operation finds it open.
void op_provisional_means(Program &p)
{
    const int count = p.in.byte() % 5;
    std::unique_ptr<double[]> means = doubles(count, p.in);
    std::unique_ptr<double[]> sums = doubles(count, p.in);
    const bool with_sums = p.in.byte() & 1;
    const int calls = 1 + p.in.byte() % 6;
    for (int c = 0; c < calls; c++) {
        const int code = pick({-3, -3, -3, -2, -1, 0, 5, -3}, p.in.byte());
        std::unique_ptr<double[]> values = doubles(count, p.in);
        const bool with_values = p.in.byte() % 4 != 0;
        provisional_means(with_values ? values.get() : nullptr, count, code, means.get(),
                          with_sums ? sums.get() : nullptr);
    }
    provisional_means(nullptr, 0, -1, means.get(), nullptr);
}

void op_dsort(Program &p)
{
    int32_t count = int_from(p.in) % 24;
    const int64_t n = count > 0 ? count : 0;
    std::unique_ptr<double[]> values = doubles(n, p.in);
    std::vector<double> before(values.get(), values.get() + n);
    int32_t order = pick({1, 2, -1, -2, 0, 3, 1, -1}, p.in.byte());
    const int32_t asked = order;
    dsort_(values.get(), &count, &order);
    if (order == asked && n > 1) {
        // Every value is still there: compare as multisets of bit patterns.
        std::vector<double> after(values.get(), values.get() + n);
        auto bits_less = [](double a, double b) { return memcmp(&a, &b, sizeof a) < 0; };
        std::sort(before.begin(), before.end(), bits_less);
        std::sort(after.begin(), after.end(), bits_less);
        require(memcmp(before.data(), after.data(), n * sizeof(double)) == 0);
    }
}

// ---- linear algebra ----

void op_sweep(Program &p)
{
    Matrix *a = p.record_or_null();
    const uint8_t b = p.in.byte();
    const Snapshot snap = take_snapshot(p);
    if (b & 1) {
        sweep_all_but_last(a);
    } else {
        std::unique_ptr<int32_t[]> mask;
        if ((b & 2) && a != nullptr) {
            mask.reset(new int32_t[a->ncol]);
            for (uint32_t k = 0; k < a->ncol; k++) mask[k] = p.in.byte() % 3;
        }
        sweep(a, mask.get());
    }
    require_shapes_kept(p, snap);
}

void op_invert(Program &p)
{
    Matrix *a = p.record_or_null();
    Matrix *b = p.record_or_null();
    const int32_t flag = pick({0, 1, 0, 2, -1}, p.in.byte());
    const bool triangle = p.in.byte() & 1;
    const Snapshot snap = take_snapshot(p);
    if (triangle)
        invert_upper_triangle(a, b, flag);
    else
        matrix_invert(a, b, flag);
    require_shapes_kept(p, snap);
}

void op_diagonal(Program &p)
{
    const Snapshot snap = take_snapshot(p);
    switch (p.in.byte() % 3) {
    case 0: invert_diagonal(p.record_or_null()); break;
    case 1: {
        Matrix *a = p.record_or_null();
        const Matrix *d = p.record_or_null();
        // The divisors must come from another record than the one divided.
        if (a == nullptr || a != d) divide_by_root_before_and_after(a, d);
        break;
    }
    default: matrix_ridge(p.record_or_null(), value_from(p.in)); break;
    }
    require_shapes_kept(p, snap);
}

void op_factorise(Program &p)
{
    const Snapshot snap = take_snapshot(p);
    if (p.in.byte() & 1) {
        Matrix *x = p.record_or_null();
        Matrix *q = p.in.byte() % 3 == 0 ? nullptr : p.record();
        Matrix *r = p.record_or_null();
        // q is a copy of x: another record.
        if (q == x) q = nullptr;
        gs(x, q, r, int_from(p.in));
    } else {
        Matrix *a = p.record_or_null();
        Matrix *u = p.in.byte() % 3 == 0 ? nullptr : p.record();
        Cholesky(a, u);
    }
    require_shapes_kept(p, snap);
}

void op_sum_of_squares(Program &p)
{
    const Snapshot snap = take_snapshot(p);
    sum_of_squares(p.record_or_null());
    require_unchanged(p, snap);
}

void op_regress(Program &p)
{
    const uint8_t b = p.in.byte();
    const int32_t retain = pick({0, 1, 1, 5}, p.in.byte());
    const Matrix *x = p.record_or_null();
    const Matrix *y = p.record_or_null();
    Matrix *beta = p.record_or_null();
    Matrix *v = (b & 2) ? p.record() : nullptr;
    const Snapshot snap = take_snapshot(p);
    if (b & 1) {
        const Matrix *w = p.record_or_null();
        Matrix *xw = p.record_or_null();
        Matrix *yw = p.record_or_null();
        regress_wls(x, y, w, v, beta, xw, yw, retain);
    } else {
        regress_ls(x, y, beta, v, retain);
    }
    require_shapes_kept(p, snap);
}

void op_remake(Program &p)
{
    make_slot(p.slot(), p.in);
}

using Operation = void (*)(Program &);
const Operation operations[] = {
    op_copy,        op_duplicate,   op_copy_portion,   op_copy_transpose, op_identity,
    op_extract,     op_add,         op_scalar_multiply, op_equal,        op_summaries,
    op_zero,        op_s_array,     op_dot,            op_matdot,         op_set_up_vector,
    op_multiply,    op_scale_rows,  op_scale_rows_with_mad, op_compute_mad, op_provisional_means,
    op_dsort,       op_sweep,       op_invert,         op_diagonal,       op_factorise,
    op_sum_of_squares, op_regress,  op_remake,
};
constexpr size_t operation_count = sizeof operations / sizeof operations[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Program p{Bytes(data, size)};
    p.used = 1 + p.in.byte() % max_slots;
    for (int i = 0; i < p.used; i++) make_slot(p.slots[i], p.in);
    for (int step = 0; step < max_operations && !p.in.empty(); step++) {
        require_consistent(p);
        operations[p.in.byte() % operation_count](p);
    }
    require_consistent(p);
    // Retained work matrices of the least squares go with the program.
    regress_ls(nullptr, nullptr, nullptr, nullptr, 0);
    return 0;
}
