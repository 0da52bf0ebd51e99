// The selection job: a greedy stepwise search over 0/1 weights, every trial
// one leave-one-out run of the training set against itself, driven by the
// selection driver (search_driver.h) and made on the job's own instance,
// one run after another or a step's runs side by side on threads where
// that pays.
#include "entry/candidate_threads.h"
#include "entry/job.h"
#include "entry/knnvar.h"
#include "entry/search_driver.h"
#include "entry/sequential_runner.h"
#include "entry/step_planner.h"
#include "nn/buffers.h"
#include "nn/nn.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace quorbel {
namespace {

// The rules the package's entry asked for; knnvar's own for knnvar.
search_choice search_choice_of(const Job &job)
{
    search_choice choice = SEARCH_CHOICE_KNNVAR;
    if (job.options != nullptr) {
        choice.strict = job.options->strict != 0;
        choice.finer_ties = job.options->finer_ties != 0;
    }
    return choice;
}

// The runners of one search of the job: its first run and its shares one
// after another on the job's instance, its steps side by side where that
// pays.  The threads' instances go first: they borrow the search's
// difference cache.
struct JobRunners {
    SequentialRunner one_by_one;
    CandidateThreads side_by_side;
    Engine &engine;

    JobRunners(const SearchData &data, Engine &e, int first_mode)
        : one_by_one(e, data, first_mode), side_by_side(data, e, one_by_one), engine(e)
    {
    }
    ~JobRunners()
    {
        side_by_side.release();
        release_engine_series(engine);
    }
};

// The job's search: the driver's batches made as they come, each run
// handed back as soon as it is done.
class JobSelection {
public:
    explicit JobSelection(const Job &job)
        : job_(job), data_{job.train, job.k_list, job.k_count, job.class_count},
          first_mode_(job.cache ? 2 : 1),
          driver_(SelectionSettings{job.train->nrow, job.train->ncol, job.k_count, job.backward,
                                    job.max_steps, job.scaling != 0, search_choice_of(job),
                                    job.observer},
                  Dealing{})
    {
        driver_.set_between_searches(&JobSelection::scale, this);
    }

    // Writes the weights the search starts from and obtains its memory;
    // false when memory is short.
    bool obtain()
    {
        quorbel_start_weights(0, job_.backward, job_.train->nrow, job_.weights->data);
        return driver_.obtain() && open_runners();
    }

    // The job's status: 0, QUORBEL_RUN_CANCELLED when the caller's check or
    // the observer stopped it, -1 when memory was short or a run failed.
    int32_t run()
    {
        DealtBatch batch;
        for (;;) {
            switch (driver_.next(batch)) {
            case SelectionDriver::Next::batch:
                break;
            case SelectionDriver::Next::done:
                return 0;
            case SelectionDriver::Next::stopped:
                return QUORBEL_RUN_CANCELLED;
            default:
                return -1;
            }
            if (runners_ == nullptr && !open_runners()) return -1;
            const int status = batch.shares ? make_shares(batch) : make_runs(batch);
            if (status != 0) driver_.hand_failure(batch.id, status);
        }
    }

    const SelectionDriver &driver() const { return driver_; }

    ~JobSelection() { free(step_rates_); }

private:
    bool open_runners()
    {
        runners_.reset(new (std::nothrow) JobRunners(data_, *job_.engine, first_mode_));
        return runners_ != nullptr && runners_->one_by_one.obtain(search_choice_of(job_).finer_ties);
    }

    static CandidateBatch candidates(const DealtBatch &b)
    {
        return {b.base.data(), b.in_base, b.columns.data(), static_cast<uint32_t>(b.columns.size()),
                b.switched};
    }

    // Room for the rates of a batch of count runs.
    bool room_for(uint32_t count)
    {
        const size_t wanted = size_t(count) * static_cast<size_t>(job_.k_count);
        if (wanted <= step_room_) return true;
        free(step_rates_);
        step_rates_ = nullptr;
        step_room_ = 0;
        if (!quorbel::obtain(step_rates_, wanted)) return false;
        step_room_ = wanted;
        return true;
    }

    int make_runs(const DealtBatch &b)
    {
        const uint32_t count = static_cast<uint32_t>(b.columns.size());
        if (!room_for(count)) return -1;
        const uint32_t model = b.in_base.count;
        const uint32_t used = job_.backward ? (model > 0 ? model - 1 : 0) : model + 1;
        CandidateThreads &threads = runners_->side_by_side;
        CandidateRunner &runner = threads.pay_for(count, used) && threads.open()
                                      ? static_cast<CandidateRunner &>(threads)
                                      : runners_->one_by_one;
        const size_t k_count = static_cast<size_t>(job_.k_count);
        return runner.run(candidates(b), step_rates_, [&](uint32_t c) {
            const double *rates = step_rates_ + c * k_count;
            const bool first = b.columns[c] < 0;
            return driver_.hand_runs(b.id, RunsAnswer{c + 1, first ? rates : nullptr, &b.columns[c],
                                                      rates, first ? 0u : 1u, 0.0});
        });
    }

    int make_shares(const DealtBatch &b)
    {
        const size_t count = b.columns.size();
        const size_t records = job_.train->ncol;
        std::vector<double> terms;
        std::vector<int32_t> pairs;
        std::vector<const double *> each;
        if (!within_memory([&] {
                terms.resize(count * 2 * records);
                pairs.resize(count);
                each.resize(count);
            }))
            return -1;
        const int status =
            runners_->one_by_one.count_shares(candidates(b), b.k_positions.data(), terms.data(), pairs.data());
        if (status != 0) return status;
        for (size_t c = 0; c < count; c++) each[c] = terms.data() + c * 2 * records;
        driver_.hand_shares(b.id, each.data(), pairs.data(), static_cast<uint32_t>(count));
        return 0;
    }

    // Between the searches: the first search's instances go, its outcome
    // is the job's for now, and the training set is divided by each
    // variable's spread (it stays scaled whichever search wins).
    static bool scale(void *context)
    {
        auto &self = *static_cast<JobSelection *>(context);
        const Job &job = self.job_;
        self.runners_.reset();
        if (scale_training_view(job.train, job.weights, job.scaling, job.scale_factors) != 0) {
            // The data are as the first search left them; so are its weights.
            put_back_weights(job, self.driver_.plan_of(0));
            return false;
        }
        return true;
    }

public:
    static void put_back_weights(const Job &job, const quorbel_step_planner *plan)
    {
        const double *weights = quorbel_plan_weights(plan);
        for (uint32_t v = 0; v < job.train->nrow; v++) job.weights->data[v] = weights[v];
    }

private:
    const Job &job_;
    SearchData data_;
    int first_mode_;
    SelectionDriver driver_;
    std::unique_ptr<JobRunners> runners_;
    double *step_rates_ = nullptr;
    size_t step_room_ = 0;
};

void write_all_rates(const Job &job, const quorbel_step_planner *plan, bool say)
{
    const double *rates = quorbel_plan_kept_rates(plan);
    for (int i = 0; i < job.k_count; i++) {
        if (say && status_file)
            fprintf(status_file, "Copying error rate %li; it's %f\n", static_cast<long>(i), rates[i]);
        job.error_rates[i] = rates[i];
    }
}

}  // namespace

void run_selection_job(const Job &job)
{
    int32_t status = -1;
    {
        JobSelection selection(job);
        if (!selection.obtain()) {
            job.results->status = -1;
            return;
        }
        job.results->leave_one_out = 1;
        status = selection.run();
        if (status == 0) {
            const SelectionDriver &driver = selection.driver();
            const quorbel_step_planner *won = driver.outcome();
            JobSelection::put_back_weights(job, won);
            if (job.all_rates != 0)
                write_all_rates(job, won, driver.scaled_won());
            else
                job.error_rates[0] = quorbel_plan_best_rate(won);
            job.results->best_k_index = quorbel_plan_best_k_index(won);
            if (job.scaling != 0) job.results->scaling = driver.scaled_won() ? 1 : 0;
        }
    }
    job.results->status = status;
}

}  // namespace quorbel
