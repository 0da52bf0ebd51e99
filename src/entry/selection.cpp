// The selection job: a greedy stepwise search over 0/1 weights, every trial
// one leave-one-out run of the training set against itself.
#include "entry/candidate_threads.h"
#include "entry/job.h"
#include "entry/knnvar.h"
#include "entry/search_observer.h"
#include "entry/step_planner.h"
#include "matrix/matrix_ops.h"
#include "nn/buffers.h"
#include "nn/nn.h"
#include "nn/variables_in_use.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {
const quorbel_search_observer *observer = nullptr;
}

extern "C" const quorbel_search_observer *quorbel_set_search_observer(
    const quorbel_search_observer *next)
{
    const quorbel_search_observer *previous = observer;
    observer = next;
    return previous;
}

namespace quorbel {
namespace {

const exact_share not_counted = {nullptr, 0};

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

// The variables in use of the model and of the candidate being tried: the
// model's list changes by one column a step, and each candidate's list is
// the model's with one column switched, so that no run of the search pays
// for the columns it does not use.
struct SearchLists {
    uint32_t *model = nullptr;
    uint32_t *candidate = nullptr;
    VariablesInUse in_model;

    bool obtain(uint32_t columns)
    {
        return quorbel::obtain(model, size_t(columns) + 1) &&
               quorbel::obtain(candidate, size_t(columns) + 1);
    }

    void list_model(const double *weights, uint32_t columns)
    {
        in_model = {model, list_variables_in_use(weights, columns, model)};
    }

    // The list of the model with column switched to weight.
    VariablesInUse for_candidate(uint32_t column, double weight)
    {
        return {candidate, switch_variable_in_use(in_model, column, weight, candidate)};
    }

    // The step is taken: the model's column switches to weight.
    void switch_model(uint32_t column, double weight)
    {
        const uint32_t count = switch_variable_in_use(in_model, column, weight, candidate);
        std::swap(model, candidate);
        in_model = {model, count};
    }

    SearchLists() = default;
    SearchLists(const SearchLists &) = delete;
    SearchLists &operator=(const SearchLists &) = delete;
    ~SearchLists()
    {
        free(model);
        free(candidate);
    }
};


struct PlanRelease {
    void operator()(quorbel_step_planner *p) const { quorbel_release_plan(p); }
};
using Plan = std::unique_ptr<quorbel_step_planner, PlanRelease>;

// One search of the job, driven through its plan (step_planner.h): the
// runs the plan names are made on the job's engine instance one after
// another, or side by side on threads where that pays, their rates
// offered in column order, and the own-class shares it asks for counted
// here.
class Search {
public:
    Search(const Job &job, int32_t index)
        : job_(job), index_(index), weights_(job.weights->data), columns_(job.train->nrow),
          choice_(search_choice_of(job)), side_by_side_(job, *job.engine)
    {
    }

    // Writes the weights the search starts from and obtains its memory;
    // false when memory is short.
    bool obtain()
    {
        quorbel_start_weights(index_, job_.backward, columns_, weights_);
        if (alloc_some_doubles(&run_rates_, job_.k_count) != 0) return false;
        if (choice_.finer_ties &&
            !share_room_.obtain(job_.k_count, job_.train->ncol, job_.class_count))
            return false;
        plan_.reset(quorbel_plan_search(columns_, job_.train->ncol, job_.k_count, job_.backward,
                                        job_.max_steps, &choice_, weights_, job_.results->best_k_index));
        return plan_ != nullptr && lists_.obtain(columns_);
    }

    // The search, which leaves its outcome in the job's weights, best rate
    // and best k.  Returns false when an engine run failed (its zero rates
    // would otherwise score as a perfect candidate) or the search was
    // stopped (status() tells which).
    bool run(int first_mode)
    {
        lists_.list_model(weights_, columns_);
        notify_step_start(0, 1);
        if (!engine_run(first_mode, -1, lists_.in_model)) return false;
        quorbel_plan_first_run(plan_.get(), run_rates_);
        publish();
        notify_step(-1, 0.0);
        while (quorbel_plan_open_step(plan_.get())) {
            notify_step_start(quorbel_plan_steps(plan_.get()) + 1,
                              static_cast<int32_t>(quorbel_plan_run_count(plan_.get())));
            if (!make_step_runs()) return false;
            int closed;
            while ((closed = quorbel_plan_close_step(plan_.get())) == QUORBEL_PLAN_NEEDS_SHARES)
                if (!count_shares()) return false;
            if (closed < 0) return false;
            if (closed == 0) break;
            const uint32_t column = static_cast<uint32_t>(quorbel_plan_last_column(plan_.get()));
            weights_[column] = switched();
            lists_.switch_model(column, switched());
            publish();
            notify_step(static_cast<int32_t>(column), switched());
        }
        return true;
    }

    const quorbel_step_planner *plan() const { return plan_.get(); }

    // The job's status after a search that returned false: the
    // cancellation's own when the caller's check or the observer stopped
    // it, -1 when memory was not available or a run failed.
    int32_t status() const { return stopped_ || side_by_side_.stopped() ? QUORBEL_RUN_CANCELLED : -1; }

    // The instances of the candidates' threads first: they borrow the
    // search's difference cache.
    void release()
    {
        side_by_side_.release();
        release_engine_series(*job_.engine);
    }

    ~Search() { free(run_rates_); }

private:
    // The room of the runs that count a candidate's own-class vote share:
    // their rates, vote tallies and share terms.
    struct ShareRoom {
        double *rates = nullptr;
        double *tallies = nullptr;
        double *terms = nullptr;

        bool obtain(int k_count, uint32_t records, int class_count)
        {
            return alloc_some_doubles(&rates, k_count) == 0 &&
                   quorbel::obtain(tallies, size_t(records) * static_cast<size_t>(class_count)) &&
                   quorbel::obtain(terms, size_t(records) * 2);
        }

        ShareRoom() = default;
        ShareRoom(const ShareRoom &) = delete;
        ShareRoom &operator=(const ShareRoom &) = delete;
        ~ShareRoom()
        {
            free(rates);
            free(tallies);
            free(terms);
        }
    };

    // The rates of a step's runs made side by side (candidate c's at
    // rates + c * k_count), obtained for the first such step.
    struct StepRates {
        double *rates = nullptr;

        bool obtain(size_t count) { return rates != nullptr || quorbel::obtain(rates, count); }

        StepRates() = default;
        StepRates(const StepRates &) = delete;
        StepRates &operator=(const StepRates &) = delete;
        ~StepRates() { free(rates); }
    };

    double switched() const { return quorbel_plan_switched(plan_.get()); }

    void publish() const
    {
        job_.error_rates[0] = quorbel_plan_best_rate(plan_.get());
        job_.results->best_k_index = quorbel_plan_best_k_index(plan_.get());
    }

    bool engine_run(int mode, int32_t column, VariablesInUse in_use)
    {
        if (!ran(selection_engine_call(*job_.engine, mode, job_.train, job_.weights, job_.k_list,
                                       job_.k_count, job_.class_count, run_rates_, &in_use)))
            return false;
        return watch_run(column);
    }

    // Whether an engine run gave its rates; a stopped one stops the search.
    bool ran(int status)
    {
        if (status == QUORBEL_RUN_CANCELLED) stopped_ = true;
        return status == 0;
    }

    // The observer learns of each run in column order, whichever thread
    // made it; false when it stops the search.
    bool watch_run(int32_t column)
    {
        if (observer == nullptr || observer->after_run == nullptr ||
            observer->after_run(observer->context, index_, column) == 0)
            return true;
        stopped_ = true;
        return false;
    }

    void notify_step_start(int32_t step, int32_t runs) const
    {
        if (observer != nullptr && observer->on_step_start != nullptr)
            observer->on_step_start(observer->context, index_, step, runs);
    }

    void notify_step(int32_t column, double weight) const
    {
        if (observer != nullptr && observer->on_step != nullptr)
            observer->on_step(observer->context, index_, column, weight, job_.error_rates[0],
                              job_.results->best_k_index);
    }

    // The open step's runs, side by side when that pays (and its room can
    // be had), otherwise one after another; their rates are offered to the
    // plan in column order.
    bool make_step_runs()
    {
        const uint32_t count = quorbel_plan_run_count(plan_.get());
        const uint32_t *runs = quorbel_plan_runs(plan_.get());
        const size_t k_count = static_cast<size_t>(job_.k_count);
        const uint32_t model = lists_.in_model.count;
        const uint32_t used = job_.backward ? (model > 0 ? model - 1 : 0) : model + 1;
        if (side_by_side_.pay_for(count, used) && step_rates_.obtain(size_t(columns_) * k_count) &&
            side_by_side_.open()) {
            const auto watch = [&](uint32_t c) { return watch_run(static_cast<int32_t>(runs[c])); };
            if (!side_by_side_.run(weights_, lists_.in_model, runs, count, switched(), step_rates_.rates,
                                   watch))
                return false;
            for (uint32_t c = 0; c < count; c++)
                if (quorbel_plan_offer(plan_.get(), runs[c], step_rates_.rates + c * k_count, not_counted) != 0)
                    return false;
            return true;
        }
        const double unswitched = 1.0 - switched();
        for (uint32_t c = 0; c < count; c++) {
            const uint32_t j = runs[c];
            weights_[j] = switched();
            const bool made = engine_run(3, static_cast<int32_t>(j), lists_.for_candidate(j, switched()));
            weights_[j] = unswitched;
            if (!made || quorbel_plan_offer(plan_.get(), j, run_rates_, not_counted) != 0) return false;
        }
        return true;
    }

    // The own-class vote shares the plan asks for, each from one more run
    // with its column switched (the class column's switch changes no
    // distance).  False when a run fails or is stopped.
    bool count_shares()
    {
        const uint32_t count = quorbel_plan_share_count(plan_.get());
        const uint32_t *columns = quorbel_plan_share_columns(plan_.get());
        const int32_t *k_positions = quorbel_plan_share_k_positions(plan_.get());
        for (uint32_t c = 0; c < count; c++) {
            const uint32_t j = columns[c];
            const double kept = weights_[j];
            weights_[j] = switched();
            int32_t pairs = 0;
            const int status = selection_share_run(*job_.engine, job_.train, job_.weights, job_.k_list,
                                                   job_.k_count, job_.class_count, k_positions[c],
                                                   share_room_.rates, share_room_.tallies,
                                                   share_room_.terms, &pairs);
            weights_[j] = kept;
            if (!ran(status) ||
                quorbel_plan_share(plan_.get(), j, exact_share{share_room_.terms, pairs}) != 0)
                return false;
        }
        return true;
    }

    const Job &job_;
    int32_t index_;
    double *weights_;
    uint32_t columns_;
    search_choice choice_;
    double *run_rates_ = nullptr;
    Plan plan_;
    SearchLists lists_;
    ShareRoom share_room_;
    bool stopped_ = false;
    StepRates step_rates_;
    CandidateThreads side_by_side_;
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

void put_back_weights(const Job &job, const quorbel_step_planner *plan)
{
    const double *weights = quorbel_plan_weights(plan);
    for (uint32_t v = 0; v < job.train->nrow; v++) job.weights->data[v] = weights[v];
}

// The second search, over the training set divided by each variable's
// spread (the set stays scaled whichever search wins).  The plan decides
// which search wins; when the unscaled one does, its outcome is put back.
// Returns 0, or the job's status when the scaling's memory is not
// available (-1) or the search fails.
int32_t run_scaled_search(const Job &job, const Search &unscaled, int first_mode)
{
    if (scale_training_view(job.train, job.weights, job.scaling, job.scale_factors) != 0) {
        // The data are as the first search left them; so are its weights.
        put_back_weights(job, unscaled.plan());
        return -1;
    }
    Search search(job, 1);
    if (!search.obtain()) {
        search.release();
        return -1;
    }
    const bool searched = search.run(first_mode);
    const int32_t status = searched ? 0 : search.status();
    search.release();
    if (!searched) return status;
    if (quorbel_plan_scaled_wins(search.plan(), unscaled.plan())) {
        job.results->scaling = 1;
        if (job.all_rates != 0) write_all_rates(job, search.plan(), true);
        return 0;
    }
    const quorbel_step_planner *first = unscaled.plan();
    if (job.all_rates != 0)
        write_all_rates(job, first, false);
    else
        job.error_rates[0] = quorbel_plan_best_rate(first);
    job.results->best_k_index = quorbel_plan_best_k_index(first);
    job.results->scaling = 0;
    put_back_weights(job, first);
    return 0;
}

}  // namespace

void run_selection_job(const Job &job)
{
    const bool scaled_search = job.scaling != 0;
    Search search(job, 0);
    if (!search.obtain()) {
        job.results->status = -1;
        return;
    }
    job.results->leave_one_out = 1;
    const int first_mode = job.cache ? 2 : 1;
    const bool searched = search.run(first_mode);
    const int32_t first_status = searched ? 0 : search.status();
    search.release();
    const int32_t status = first_status != 0 || !scaled_search ? first_status
                                                                : run_scaled_search(job, search, first_mode);
    if (status != 0) {
        job.results->status = status;
        return;
    }
    if (!scaled_search && job.all_rates != 0) write_all_rates(job, search.plan(), false);
    job.results->status = 0;
}

}  // namespace quorbel
