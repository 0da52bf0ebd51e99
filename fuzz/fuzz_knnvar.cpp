// Argument blocks for knnvar decoded from arbitrary bytes: data sets of up
// to 40 records and 8 columns, dimensions, class counts and k in and out of
// the caller's limits, both jobs and every option.  Every vector is exactly
// as long as the block's own dimensions make it, as R would pass it (one
// element when a dimension is not positive), so the sanitizers see any
// access outside.  Besides them, the target checks what knnvar promises:
// it returns 0; status is 0, -1 or -2; -2 exactly when a checked limit is
// broken, and then nothing else changes; within the limits and with memory
// to spare the call succeeds; on success the rates, the best k, the
// predictions, the weights and the vectors that are only read are what the
// job may leave, and a second call with the same block gives the same
// results; and the engine is idle afterwards.  The same block through
// the package's own entry (quorbel_run_job, with the block's settings as
// named options) gives knnvar's outcome (a selection that asks for shares
// is refused with -2, nothing written) and, on success, shares that are rows of a
// vote: each between 0 and 1, summing to 1 when any neighbour voted, the
// greatest (the lowest class among equal ones) the predicted class.
#include "fuzz_input.h"
#include "quorbel.h"
#include "entry/run_job.h"
#include "nn/engine_state.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// A huge class count asks for that many tallies; beyond 64 MB an allocation
// fails, as on a machine without the memory, so that such blocks exercise
// the failure paths instead of the fuzzer's memory limit.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

constexpr int32_t max_records = 40;
constexpr int32_t max_columns = 8;
// Class counts up to this many always find room for their tallies.
constexpr int32_t roomy_class_count = 1 << 20;
// Selections on up to this many records are run twice.
constexpr int32_t repeated_selection_records = 12;

using fuzz_input::Bytes;
using fuzz_input::inf_value;
using fuzz_input::nan_value;
using fuzz_input::pick;
using fuzz_input::require;

// Mostly small records and columns; now and then one that no caller may
// pass.
int32_t records_from(uint8_t b)
{
    static const int32_t odd[] = {0, -1, -40, INT32_MIN, 1, 2};
    if (b >= 240) return pick(odd, b);
    return b % (max_records + 1);
}

int32_t columns_from(uint8_t b)
{
    static const int32_t odd[] = {0, -1, -8, INT32_MIN};
    if (b >= 248) return pick(odd, b);
    return b % (max_columns + 1);
}

int32_t class_count_from(uint8_t b)
{
    static const int32_t table[] = {2, 3, 2, 4, 1, 5, 8, 3, 0, -1, -5, INT32_MIN,
                                    INT32_MAX, 1 << 26, 40, 7};
    return pick(table, b);
}

// Variable values: small integers (many ties), quarters, and the values
// that no arithmetic handles gracefully.
double value_from(Bytes &in)
{
    const uint8_t b = in.byte();
    if (b < 128) return b % 8;
    if (b < 192) return (b - 128) * 0.25 - 4.0;
    static const double odd[] = {nan_value, inf_value, -inf_value, 1e308, -1e308, 5e-324,
                                 -0.0,      1e-12,     1e154,      -1e154, 1e-10, 3e-11};
    if (b < 252) return pick(odd, b);
    return in.raw_double();
}

// Class codes: a valid code most of the time, with fractions that truncate
// to it; otherwise codes that truncate outside the classes, or read as no
// integer at all.
double class_code_from(Bytes &in, int32_t class_count)
{
    const uint8_t b = in.byte();
    const int32_t span = class_count >= 1 && class_count <= 8 ? class_count : 3;
    if (b < 200) return (b % span) + (b / 50) * 0.3;
    const double cc = class_count;
    const double odd[] = {-0.5,  -1.0,          cc,           cc - 1e-9,   cc - 1.0 + 0.999,
                          nan_value, inf_value, -inf_value,   1e10,        -1e10,
                          2147483648.0, -2147483649.0, 0.999999, -0.999999, 1e300,
                          -2147483648.0};
    return pick(odd, b);
}

double weight_from(Bytes &in)
{
    const uint8_t b = in.byte();
    switch (b % 8) {
    case 0: return 0.0;
    case 1:
    case 2:
    case 3: return 1.0;
    case 4: return 0.5;
    case 5: return -1.0;
    default: return value_from(in);
    }
}

int32_t k_from(uint8_t b, int32_t candidates)
{
    if (b >= 224) {
        const int32_t odd[] = {0, -1, candidates + 1, candidates, INT32_MAX, INT32_MIN, -100, 1000};
        return pick(odd, b);
    }
    return 1 + b % (candidates > 0 ? candidates : 1);
}

// One element when a dimension gives no elements, as R would still hand
// over a pointer.
size_t length_for(int64_t count)
{
    return count > 0 ? static_cast<size_t>(count) : 1;
}

template <typename T>
bool same_bits(const std::vector<T> &a, const std::vector<T> &b)
{
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

bool same_bits(double a, double b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

bool is_rate(double r)
{
    return std::isnan(r) || (r >= 0.0 && r <= 1.0);
}

// The argument block, every vector as R would hold it.
struct Block {
    std::vector<double> train_data;
    std::vector<int32_t> train_dim{0, 0};
    std::vector<double> test_data;
    std::vector<int32_t> test_dim{0, 0};
    std::vector<int32_t> class_count{0};
    std::vector<int32_t> k_list;
    std::vector<int32_t> k_count{0};
    std::vector<int32_t> leave_one_out{0};
    std::vector<double> error_rates;
    std::vector<int32_t> all_rates{0};
    std::vector<int32_t> best_k_index{0};
    std::vector<double> weight_data;
    std::vector<int32_t> scaling{0};
    std::vector<double> scale_factors;
    std::vector<int32_t> want_predictions{0};
    std::vector<int32_t> predictions;
    std::vector<int32_t> backward{0};
    std::vector<int32_t> max_steps{0};
    std::vector<double> spare_a{0.0};
    std::vector<double> spare_b{0.0};
    std::vector<int32_t> status{0};

    // The same job through the package's entry with the vote shares: the
    // block's settings as named options, every rate written, predictions
    // when the block asks for them.
    void call_with_shares(double *shares)
    {
        quorbel_run_options options = QUORBEL_RUN_OPTIONS_DEFAULTS;
        options.selection = selection();
        options.backward = backward[0];
        options.scaling = scaling[0];
        options.max_steps = max_steps[0];
        options.cache = status[0] == 2;
        options.shares = 1;
        quorbel_run_data run{};
        run.train_data = train_data.data();
        run.train_dim[0] = train_dim[0];
        run.train_dim[1] = train_dim[1];
        run.test_data = test_data.data();
        run.test_dim[0] = test_dim[0];
        run.test_dim[1] = test_dim[1];
        run.class_count = class_count[0];
        run.k_list = k_list.data();
        run.k_count = k_count[0];
        run.weights = weight_data.data();
        run.scale_factors = scale_factors.data();
        run.error_rates = error_rates.data();
        run.best_k_index = best_k_index[0];
        run.predictions = want_predictions[0] == 1 ? predictions.data() : nullptr;
        run.shares = shares;
        quorbel_run_job(&run, &options);
        best_k_index[0] = run.best_k_index;
        status[0] = run.status;
    }

    int call()
    {
        return knnvar(train_data.data(), train_dim.data(), test_data.data(), test_dim.data(),
                      class_count.data(), k_list.data(), k_count.data(), leave_one_out.data(),
                      error_rates.data(), all_rates.data(), best_k_index.data(),
                      weight_data.data(), scaling.data(), scale_factors.data(),
                      want_predictions.data(), predictions.data(), backward.data(),
                      max_steps.data(), spare_a.data(), spare_b.data(), status.data());
    }

    bool selection() const { return leave_one_out[0] != 0; }
};

// A data set of `records` x `columns`, column by column: the class codes
// first, then each variable.
std::vector<double> data_set(Bytes &in, int32_t records, int32_t columns, int32_t class_count)
{
    const bool has_elements = records > 0 && columns > 0;
    std::vector<double> data(length_for(has_elements ? int64_t{records} * columns : 0), 0.0);
    if (!has_elements) {
        data[0] = class_code_from(in, class_count);
        return data;
    }
    for (int32_t j = 0; j < records; j++) data[j] = class_code_from(in, class_count);
    for (size_t p = records; p < data.size(); p++) data[p] = value_from(in);
    return data;
}

Block decode(Bytes &in)
{
    Block b;
    const int32_t train_records = records_from(in.byte());
    const int32_t train_columns = columns_from(in.byte());
    const uint8_t test_shape = in.byte();
    const int32_t test_records = records_from(in.byte());
    const int32_t test_columns = test_shape < 192 ? train_columns : columns_from(test_shape);
    b.train_dim = {train_records, train_columns};
    b.test_dim = {test_records, test_columns};
    b.class_count[0] = class_count_from(in.byte());
    b.k_count[0] = in.byte() % 10 - 2;

    static const int32_t loo[] = {0, 1, 0, 5, 0, 1, -3, 0};
    b.leave_one_out[0] = pick(loo, in.byte());
    static const int32_t all[] = {0, 1, 0, 1, 7, -1};
    b.all_rates[0] = pick(all, in.byte());
    static const int32_t scalings[] = {0, 1, 2, 0, 3, -1, 1, 2};
    b.scaling[0] = pick(scalings, in.byte());
    static const int32_t wants[] = {0, 1, 2, 1};
    b.want_predictions[0] = pick(wants, in.byte());
    static const int32_t backwards[] = {0, 1, 0, 1, 9, -2};
    b.backward[0] = pick(backwards, in.byte());
    const uint8_t steps = in.byte();
    b.max_steps[0] = steps == 255 ? INT32_MIN : steps % 7 - 1;
    static const int32_t statuses[] = {0, 2, 0, 2, 1, -7};
    b.status[0] = pick(statuses, in.byte());

    // Negative record counts give no candidates to choose k among.
    const int32_t candidates =
        train_records < 1 ? 0 : (b.selection() ? train_records - 1 : train_records);
    b.k_list.assign(length_for(b.k_count[0]), 0);
    for (int32_t &k : b.k_list) k = k_from(in.byte(), candidates);
    b.error_rates.assign(length_for(b.k_count[0]), 0.0);
    for (double &r : b.error_rates) r = value_from(in);
    b.best_k_index[0] = -12345;

    b.weight_data.assign(length_for(train_columns), 0.0);
    for (double &w : b.weight_data) w = weight_from(in);
    b.scale_factors.assign(length_for(train_columns), 0.0);
    for (double &s : b.scale_factors) s = value_from(in);
    b.predictions.assign(length_for(test_records), -777);

    b.train_data = data_set(in, train_records, train_columns, b.class_count[0]);
    b.test_data = data_set(in, test_records, test_columns, b.class_count[0]);
    return b;
}

// A class code names a class when its truncation toward zero does.
bool names_a_class(double code, int32_t class_count)
{
    const double t = std::trunc(code);
    return t >= 0.0 && t <= static_cast<double>(class_count) - 1.0;
}

// The limits the entry point checks, restated from the caller's side.
bool within_limits(const Block &b)
{
    const int32_t n = b.train_dim[0], columns = b.train_dim[1];
    if (n < 1 || columns < 1) return false;
    if (!b.selection() &&
        (b.test_dim[0] < 1 || b.test_dim[1] < 1 || b.test_dim[1] != columns))
        return false;
    if (b.class_count[0] < 1 || b.k_count[0] < 1) return false;
    const int32_t candidates = b.selection() ? n - 1 : n;
    for (int32_t i = 0; i < b.k_count[0]; i++)
        if (b.k_list[i] < 1 || b.k_list[i] > candidates) return false;
    for (int32_t j = 0; j < n; j++)
        if (!names_a_class(b.train_data[j], b.class_count[0])) return false;
    if (!b.selection())
        for (int32_t j = 0; j < b.test_dim[0]; j++)
            if (!names_a_class(b.test_data[j], b.class_count[0])) return false;
    return true;
}

void require_engine_idle()
{
    const quorbel::Engine &e = quorbel::default_engine;
    require(e.engine_initialized == 0);
    require(e.vote_ready == 0);
    require(e.nearest_distances == nullptr && e.nearest_records == nullptr &&
            e.nearest_classes == nullptr && e.predicted_by_k == nullptr);
    require(e.difference_cache.matrices == nullptr && e.difference_cache.on == 0);
}

// The vectors that no job writes.
void require_inputs_kept(const Block &after, const Block &before)
{
    require(same_bits(after.train_dim, before.train_dim));
    require(same_bits(after.test_dim, before.test_dim));
    require(same_bits(after.class_count, before.class_count));
    require(same_bits(after.k_list, before.k_list));
    require(same_bits(after.k_count, before.k_count));
    require(same_bits(after.all_rates, before.all_rates));
    require(same_bits(after.want_predictions, before.want_predictions));
    require(same_bits(after.backward, before.backward));
    require(same_bits(after.max_steps, before.max_steps));
    require(same_bits(after.spare_a, before.spare_a));
    require(same_bits(after.spare_b, before.spare_b));
}

bool nothing_changed_but_status(const Block &a, const Block &b)
{
    return same_bits(a.train_data, b.train_data) && same_bits(a.test_data, b.test_data) &&
           same_bits(a.leave_one_out, b.leave_one_out) && same_bits(a.error_rates, b.error_rates) &&
           same_bits(a.best_k_index, b.best_k_index) && same_bits(a.weight_data, b.weight_data) &&
           same_bits(a.scaling, b.scaling) && same_bits(a.scale_factors, b.scale_factors) &&
           same_bits(a.predictions, b.predictions);
}

// With every rate written, the best k points at the lowest of them.
void require_best_is_lowest(const Block &after)
{
    const int32_t k_count = after.k_count[0];
    const double best = after.error_rates[after.best_k_index[0]];
    for (int32_t i = 0; i < k_count; i++) require(!(after.error_rates[i] < best));
}

// The written rates are rates; the entries not written keep their values.
void require_rates(const Block &after, const Block &before, bool every_rate_written,
                   bool best_rate_written)
{
    const int32_t k_count = after.k_count[0];
    for (int32_t i = 0; i < k_count; i++) {
        const bool written = every_rate_written || (i == 0 && best_rate_written);
        if (written)
            require(is_rate(after.error_rates[i]));
        else
            require(same_bits(after.error_rates[i], before.error_rates[i]));
    }
    require(after.best_k_index[0] >= 0 && after.best_k_index[0] < k_count);
    if (every_rate_written) require_best_is_lowest(after);
}

// The class column is never scaled.
void require_classes_kept(const std::vector<double> &after, const std::vector<double> &before,
                          int32_t records)
{
    for (int32_t j = 0; j < records; j++) require(same_bits(after[j], before[j]));
}

void check_test_set_success(const Block &after, const Block &before)
{
    const int32_t columns = after.train_dim[1];
    require(after.leave_one_out[0] == 0);
    require_rates(after, before, after.all_rates[0] == 1, after.all_rates[0] == 0);
    if (after.want_predictions[0] == 1) {
        for (int32_t p : after.predictions) require(p >= 0 && p < after.class_count[0]);
    } else {
        require(same_bits(after.predictions, before.predictions));
    }
    require(same_bits(after.scaling, before.scaling));
    require(same_bits(after.scale_factors, before.scale_factors));

    const bool scaled = before.scaling[0] == 1 || before.scaling[0] == 2;
    for (int32_t v = 0; v < columns; v++) {
        if (scaled && v == 0)
            require(same_bits(after.weight_data[0], 0.0));
        else
            require(same_bits(after.weight_data[v], before.weight_data[v]));
    }
    if (!scaled) {
        require(same_bits(after.train_data, before.train_data));
        require(same_bits(after.test_data, before.test_data));
        return;
    }
    require_classes_kept(after.train_data, before.train_data, after.train_dim[0]);
    require_classes_kept(after.test_data, before.test_data, after.test_dim[0]);
    // A variable whose weight is 0 or less is neither read nor divided.
    for (int32_t v = 1; v < columns; v++) {
        if (!(before.weight_data[v] <= 0.0)) continue;
        for (int32_t j = 0; j < after.train_dim[0]; j++) {
            const size_t p = static_cast<size_t>(v) * after.train_dim[0] + j;
            require(same_bits(after.train_data[p], before.train_data[p]));
        }
        for (int32_t j = 0; j < after.test_dim[0]; j++) {
            const size_t p = static_cast<size_t>(v) * after.test_dim[0] + j;
            require(same_bits(after.test_data[p], before.test_data[p]));
        }
    }
}

void check_selection_success(const Block &after, const Block &before)
{
    require(after.leave_one_out[0] == 1);
    require_rates(after, before, after.all_rates[0] != 0, true);
    for (double w : after.weight_data) require(w == 0.0 || w == 1.0);
    require(same_bits(after.test_data, before.test_data));
    require(same_bits(after.predictions, before.predictions));
    if (before.scaling[0] == 0) {
        require(after.scaling[0] == 0);
        require(same_bits(after.scale_factors, before.scale_factors));
        require(same_bits(after.train_data, before.train_data));
    } else {
        require(after.scaling[0] == 0 || after.scaling[0] == 1);
        require_classes_kept(after.train_data, before.train_data, after.train_dim[0]);
        // The class column's spread is never written.
        require(same_bits(after.scale_factors[0], before.scale_factors[0]));
    }
}

// Shares are asked for with a buffer of exactly test records x classes,
// when that is a small one.
void check_shares_call(const Block &before, const Block &plain)
{
    const int32_t n_test = before.test_dim[0], classes = before.class_count[0];
    if (n_test < 1 || n_test > max_records || classes < 1 || classes > 64) return;
    const size_t cells = static_cast<size_t>(n_test) * classes;
    std::vector<double> shares(cells, -3.0);
    const std::vector<double> untouched = shares;
    Block block = before;
    block.call_with_shares(shares.data());
    require_engine_idle();
    require_inputs_kept(block, before);
    if (before.selection()) {
        require(block.status[0] == -2);
        require(nothing_changed_but_status(block, before) && same_bits(shares, untouched));
        return;
    }
    require(same_bits(block.status, plain.status));
    // The entry writes every rate; knnvar writes them all only when asked.
    if (before.all_rates[0] == 1) {
        require(nothing_changed_but_status(block, plain));
    } else {
        require(same_bits(block.best_k_index, plain.best_k_index));
        require(same_bits(block.predictions, plain.predictions));
    }
    if (block.status[0] != 0) {
        if (block.status[0] == -2) require(same_bits(shares, untouched));
        return;
    }
    for (int32_t j = 0; j < n_test; j++) {
        double total = 0.0, best = -1.0;
        int32_t greatest = -1;
        for (int32_t y = 0; y < classes; y++) {
            const double share = shares[j + static_cast<size_t>(y) * n_test];
            require(share >= 0.0 && share <= 1.0);
            total += share;
            if (share > best) {
                best = share;
                greatest = y;
            }
        }
        require(total == 0.0 || std::fabs(total - 1.0) < 1e-12);
        if (before.want_predictions[0] == 1) require(greatest == block.predictions[j]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes in(data, size);
    Block block = decode(in);
    const Block before = block;
    const bool limits_hold = within_limits(before);

    require(block.call() == 0);
    const int32_t status = block.status[0];
    require(status == 0 || status == -1 || status == -2);
    require_engine_idle();
    require_inputs_kept(block, before);

    require((status == -2) == !limits_hold);
    check_shares_call(before, block);
    if (status == -2) {
        require(nothing_changed_but_status(block, before));
        return 0;
    }
    // Within the limits only memory can be short, and a class count this
    // small always finds its tallies.
    if (before.class_count[0] <= roomy_class_count) require(status == 0);
    if (status != 0) return 0;

    if (before.selection())
        check_selection_success(block, before);
    else
        check_test_set_success(block, before);

    // Nothing outlives a call: the same block again gives the same results,
    // bit for bit.  State that leaks does not need a large search to show,
    // so large selections are not repeated.
    if (before.selection() && before.train_dim[0] > repeated_selection_records) return 0;
    Block again = before;
    require(again.call() == 0);
    require_engine_idle();
    require(same_bits(again.status, block.status));
    require(nothing_changed_but_status(again, block));
    return 0;
}
