// A test set classified in shares, each share's records' terms kept: the
// terms laid side by side in record order and added by
// quorbel_rates_of_record_terms give the whole run's rates and best k, the
// same bits, whatever the shares, the k list, the k of the predictions
// and the classes out of range; each share's predictions are the whole
// run's records'.
#include "entry/run_job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t classes = 3;
constexpr int32_t columns = 4;  // the class column, then three variables

// records x columns, column by column, column 0 the class codes: coarse
// values, so that distances and votes tie.
std::vector<double> data_set(int32_t records, unsigned seed)
{
    std::mt19937 draw(seed);
    std::vector<double> data(static_cast<size_t>(records) * columns);
    for (int32_t r = 0; r < records; r++) {
        const int32_t y = static_cast<int32_t>(draw() % classes);
        data[r] = y;
        data[records + r] = y + static_cast<double>(draw() % 3);
        data[2 * records + r] = static_cast<double>(draw() % 2);
        data[3 * records + r] = static_cast<double>(draw() % 5) * 0.25;
    }
    return data;
}

struct Outcome {
    std::vector<double> rates;
    int32_t best = 0;
    std::vector<int32_t> predictions;
    std::vector<double> terms;
    int32_t status = 0;
};

// The test-set job on test records [first, end) of test, record_terms on.
Outcome run_share(std::vector<double> train, const std::vector<double> &test, int32_t records,
                  int32_t first, int32_t end, std::vector<int32_t> k, int32_t predict_k)
{
    const int32_t share = end - first;
    std::vector<double> part(static_cast<size_t>(share) * columns);
    for (int32_t c = 0; c < columns; c++)
        std::memcpy(&part[static_cast<size_t>(c) * share], &test[static_cast<size_t>(c) * records + first],
                    sizeof(double) * share);
    std::vector<double> weights(columns, 1.0), factors(columns, 1.0);
    Outcome out;
    out.rates.assign(k.size(), -1.0);
    out.predictions.assign(share, -1);
    out.terms.assign(k.size() * share, -1.0);
    quorbel_run_data run;
    std::memset(&run, 0, sizeof run);
    run.train_data = train.data();
    run.train_dim[0] = static_cast<int32_t>(train.size() / columns);
    run.train_dim[1] = columns;
    run.test_data = part.data();
    run.test_dim[0] = share;
    run.test_dim[1] = columns;
    run.class_count = classes;
    run.k_list = k.data();
    run.k_count = static_cast<int32_t>(k.size());
    run.weights = weights.data();
    run.scale_factors = factors.data();
    run.error_rates = out.rates.data();
    run.predictions = out.predictions.data();
    run.record_terms = out.terms.data();
    quorbel_run_options options = QUORBEL_RUN_OPTIONS_DEFAULTS;
    options.record_terms = 1;
    options.predict_k = predict_k;
    quorbel_run_job(&run, &options);
    out.best = run.best_k_index;
    out.status = run.status;
    return out;
}

TEST(RecordTerms, SharesAddedInRecordOrderGiveTheWholeRun)
{
    const int32_t n_train = 150, n_test = 97;
    const std::vector<double> train = data_set(n_train, 11);
    const std::vector<double> test = data_set(n_test, 12);
    struct Case {
        std::vector<int32_t> k;
        int32_t predict_k;  // 0: the first k; else within the list's K + 15 or above it
    };
    const Case cases[] = {{{1, 3, 5, 9}, 0}, {{4, 2}, 2}, {{1, 2}, 10}, {{3, 1, 7}, 40}, {{5}, 0}};
    const std::vector<std::vector<int32_t>> cuts = {{0, 97}, {0, 1, 50, 97}, {0, 30, 31, 60, 96, 97}};
    for (const Case &c : cases) {
        const Outcome whole = run_share(train, test, n_test, 0, n_test, c.k, c.predict_k);
        ASSERT_EQ(whole.status, 0);
        for (const std::vector<int32_t> &cut : cuts) {
            std::vector<double> terms;
            std::vector<int32_t> predictions;
            for (size_t s = 0; s + 1 < cut.size(); s++) {
                const Outcome part = run_share(train, test, n_test, cut[s], cut[s + 1], c.k, c.predict_k);
                ASSERT_EQ(part.status, 0);
                terms.insert(terms.end(), part.terms.begin(), part.terms.end());
                predictions.insert(predictions.end(), part.predictions.begin(), part.predictions.end());
            }
            std::vector<double> rates(c.k.size(), -1.0);
            int32_t best = 0;
            quorbel_rates_of_record_terms(terms.data(), static_cast<int32_t>(c.k.size()), n_test,
                                          rates.data(), &best);
            for (size_t i = 0; i < c.k.size(); i++)
                EXPECT_EQ(std::memcmp(&rates[i], &whole.rates[i], sizeof(double)), 0)
                    << "k position " << i << ", " << cut.size() - 1 << " shares";
            EXPECT_EQ(best, whole.best);
            EXPECT_EQ(predictions, whole.predictions);
            EXPECT_EQ(terms, whole.terms);
        }
    }
}

TEST(RecordTerms, ASelectionRefusesThem)
{
    std::vector<double> train = data_set(20, 13);
    std::vector<int32_t> k = {1};
    std::vector<double> weights(columns, 1.0), factors(columns, 1.0), rates(1), terms(20);
    quorbel_run_data run;
    std::memset(&run, 0, sizeof run);
    run.train_data = train.data();
    run.train_dim[0] = 20;
    run.train_dim[1] = columns;
    run.class_count = classes;
    run.k_list = k.data();
    run.k_count = 1;
    run.weights = weights.data();
    run.scale_factors = factors.data();
    run.error_rates = rates.data();
    run.record_terms = terms.data();
    quorbel_run_options options = QUORBEL_RUN_OPTIONS_DEFAULTS;
    options.selection = 1;
    options.record_terms = 1;
    quorbel_run_job(&run, &options);
    EXPECT_EQ(run.status, -2);
}

}  // namespace
