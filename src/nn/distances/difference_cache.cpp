// The difference cache: for every variable v, element (l, j) of matrix v
// holds (train(v, l) - test(v, j))^2, so that a distance of the series
// costs one product and one sum per variable in use.
#include "nn/distances/difference_cache.h"

#include "nn/distances/available_memory.h"
#include "nn/distances/avx2_clones.h"
#include "nn/distances/distance_term.h"

#include "nn/pool/cancellation.h"
#include "nn/pool/worker_pool.h"

#include <atomic>

#include <cstdio>
#include <cstdlib>

namespace quorbel {

uint64_t difference_cache_memory_limit = 0;

}  // namespace quorbel

namespace {

using namespace quorbel;

void say(FILE *stream, int verbosity, const char *text)
{
    if (stream != nullptr && verbosity > 0) fputs(text, stream);
}

// Frees matrices 1 .. made of the array and the array itself.  The count
// of entries is kept beside the array, so that the release frees exactly
// what the build made whatever record the release call is given.
void free_cache_matrices(DifferenceCache &c, uint32_t made, uint32_t failed, int verbosity, FILE *stream)
{
    for (uint32_t a = 1; a <= made; a++) {
        if (failed != 0 && stream != nullptr && verbosity > 0)
            fprintf(stream, "free, another_j = %li, j = %li\n", static_cast<long>(a),
                    static_cast<long>(failed));
        free_matrix(c.matrices[a]);
    }
    free(c.matrices);
    c.matrices = nullptr;
    c.rows = 0;
}

// Row by row of each matrix (rows from .. to - 1 of every one), so that
// the writes run through memory in order; every element is the same
// square whatever the order of filling.
QUORBEL_AVX2_CLONES
void fill_cache_rows(Matrix **difference_cache, const Matrix *train, const Matrix *test, size_t from,
                     size_t to)
{
    const size_t n_train = train->ncol, n_test = test->ncol;
    for (uint32_t v = 1; v < train->nrow; v++) {
        double *cell = difference_cache[v]->data;
        const double *tr = train->data + v * n_train;
        const double *te = test->data + v * n_test;
        for (size_t l = from; l < to; l++) {
            double *row = cell + l * n_test;
            const double a = tr[l];
            for (size_t j = 0; j < n_test; j++) row[j] = squared_difference(a, te[j]);
        }
    }
}

// The rows shared over the threads in runs of rows_per_take, while the
// run goes on.
void fill_cache(Matrix **difference_cache, const Matrix *train, const Matrix *test, WorkerPool &pool, unsigned workers,
                Cancellation *cancel)
{
    constexpr size_t rows_per_take = 64;
    const size_t n_train = train->ncol;
    std::atomic<size_t> next{0};
    pool.run(workers, [&](unsigned w) {
        for (size_t t; keep_going(cancel, w) && (t = next.fetch_add(1, std::memory_order_relaxed)) * rows_per_take < n_train;) {
            const size_t from = t * rows_per_take;
            fill_cache_rows(difference_cache, train, test, from, n_train - from < rows_per_take ? n_train : from + rows_per_take);
        }
    }, cancel);
}

}  // namespace

namespace quorbel {

bool build_difference_cache(DifferenceCache &c, const Matrix *train, const Matrix *test, int verbosity,
                            FILE *stream, WorkerPool &pool, unsigned workers, Cancellation *cancel)
{
    c.on = 1;
    c.borrowed = false;
    c.matrices = static_cast<Matrix **>(calloc(train->nrow, sizeof(Matrix *)));
    if (c.matrices == nullptr) {
        say(stream, verbosity, "Warning: unable to get matrices for big and fast allocation!\n");
        c.on = 0;
        return true;
    }
    c.rows = train->nrow;

    const uint64_t budget =
        difference_cache_memory_limit != 0 ? difference_cache_memory_limit : available_memory();
    const uint64_t matrix_bytes =
        static_cast<uint64_t>(train->ncol) * test->ncol * sizeof(double);
    uint64_t taken = 0;
    for (uint32_t v = 1; v < train->nrow; v++) {
        taken += matrix_bytes;
        Matrix *m = taken > budget ? nullptr
                                   : make_matrix(train->ncol, test->ncol, "Dist",
                                                 STORAGE_REGULAR, ALLOC_ELEMENTS);
        if (m == nullptr) {
            c.on = 0;
            if (stream != nullptr && verbosity > 0)
                fprintf(stream, "Dist alloc failed, j = %li\n", static_cast<long>(v));
            free_cache_matrices(c, v - 1, v, verbosity, stream);
            say(stream, verbosity, "Warning: unable to do big and fast allocation!\n");
            return true;
        }
        c.matrices[v] = m;
    }
    fill_cache(c.matrices, train, test, pool, workers, cancel);
    if (cancel == nullptr || !cancel->stopped()) return true;
    release_difference_cache(c);
    return false;
}

void borrow_difference_cache(DifferenceCache &to, const DifferenceCache &from)
{
    release_difference_cache(to);
    if (!from.on) return;
    to.on = 1;
    to.matrices = from.matrices;
    to.rows = from.rows;
    to.borrowed = true;
}

void release_difference_cache(DifferenceCache &c)
{
    if (!c.on) return;
    if (c.borrowed) {
        c.matrices = nullptr;
        c.rows = 0;
        c.borrowed = false;
    } else {
        free_cache_matrices(c, c.rows > 0 ? c.rows - 1 : 0, 0, 0, nullptr);
    }
    c.on = 0;
}

}  // namespace quorbel
