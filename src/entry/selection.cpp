// The selection job: a greedy stepwise search over 0/1 weights, every trial
// one leave-one-out run of the training set against itself.
#include "entry/candidate_threads.h"
#include "entry/job.h"
#include "entry/knnvar.h"
#include "entry/search_observer.h"
#include "entry/search_rules.h"
#include "matrix/matrix_ops.h"
#include "nn/buffers.h"
#include "nn/nn.h"
#include "nn/variables_in_use.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

struct WorkingVectors {
    double *run_rates = nullptr;
    double *candidate_rates = nullptr;
    double *kept_rates = nullptr;
    double *scaled_kept_rates = nullptr;  // only when a scaled search follows

    bool obtain(int k_count, bool scaled_search)
    {
        return alloc_some_doubles(&run_rates, k_count) == 0 &&
               alloc_some_doubles(&candidate_rates, k_count) == 0 &&
               alloc_some_doubles(&kept_rates, k_count) == 0 &&
               (!scaled_search || alloc_some_doubles(&scaled_kept_rates, k_count) == 0);
    }

    ~WorkingVectors()
    {
        free(run_rates);
        free(candidate_rates);
        free(kept_rates);
        free(scaled_kept_rates);
    }
};

void copy_rates(double *to, const double *from, int count)
{
    for (int i = 0; i < count; i++) to[i] = from[i];
}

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

// The columns of a step's candidate runs, and their rates when the runs
// are made side by side (candidate c's at rates + c * k_count).
struct StepRuns {
    uint32_t *columns = nullptr;
    double *rates = nullptr;
    uint32_t count = 0;

    bool obtain(uint32_t columns_in_set, int k_count)
    {
        if (rates != nullptr) return true;
        // A step after one that found memory short asks again for what
        // it lacks, keeping what it has.
        return (columns != nullptr || quorbel::obtain(columns, columns_in_set)) &&
               quorbel::obtain(rates, size_t(columns_in_set) * static_cast<size_t>(k_count));
    }

    StepRuns() = default;
    StepRuns(const StepRuns &) = delete;
    StepRuns &operator=(const StepRuns &) = delete;
    ~StepRuns()
    {
        free(columns);
        free(rates);
    }
};

class Search {
public:
    Search(const Job &job, int32_t index, double *run_rates, double *candidate_rates)
        : job_(job), index_(index), run_rates_(run_rates), candidate_rates_(candidate_rates),
          weights_(job.weights->data), columns_(job.train->nrow), backward_(*job.backward != 0),
          choice_(search_choice_of(job)), side_by_side_(job, *job.engine)
    {
    }

    // One search from the current weights.  Returns false when an engine run
    // failed (its zero rates would otherwise score as a perfect candidate),
    // the lists of variables in use could not be had, or the search was
    // stopped (status() tells which).
    bool run(double *kept_rates, int first_mode)
    {
        if (!lists_.obtain(columns_)) return false;
        if (choice_.finer_ties && !share_room_.obtain(*job_.k_count, job_.train->ncol,
                                                      *job_.class_count))
            return false;
        lists_.list_model(weights_, columns_);
        notify_step_start(0, 1);
        if (!engine_run(first_mode, -1, lists_.in_model)) return false;
        score_first_run(kept_rates);
        notify_step(-1, 0.0);
        int32_t last_switched = -1;
        for (int steps = 0; *job_.max_steps < 0 || steps < *job_.max_steps; steps++) {
            if (step_repeats_previous(last_switched)) break;
            notify_step_start(steps + 1, step_run_count());
            Candidate best;
            if (!try_candidates(best, kept_rates)) return false;
            if (best.column < 0 || !step_is_taken_under(&choice_, job_.error_rates[0], best.score))
                break;
            last_switched = best.column;
            weights_[best.column] = switched_value();
            lists_.switch_model(static_cast<uint32_t>(best.column), switched_value());
            job_.error_rates[0] = best.score;
            *job_.best_k_index = best.k;
            copy_rates(kept_rates, candidate_rates_, *job_.k_count);
            notify_step(best.column, switched_value());
        }
        return true;
    }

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

private:
    struct Candidate {
        double score = ABOVE_ANY_RATE;
        int32_t column = -1;
        int32_t k = 0;
        double rate_sum = 0.0;
        double own_share = NAN;  // counted only when the finer ranking needs it

        candidate_standing standing() const { return {score, rate_sum, own_share, column}; }
    };

    // The room of the runs that count a candidate's own-class vote share.
    struct ShareRoom {
        double *rates = nullptr;
        double *shares = nullptr;

        bool obtain(int k_count, uint32_t records, int class_count)
        {
            return alloc_some_doubles(&rates, k_count) == 0 &&
                   quorbel::obtain(shares, size_t(records) * static_cast<size_t>(class_count));
        }

        ShareRoom() = default;
        ShareRoom(const ShareRoom &) = delete;
        ShareRoom &operator=(const ShareRoom &) = delete;
        ~ShareRoom()
        {
            free(rates);
            free(shares);
        }
    };

    double switched_value() const { return backward_ ? 0.0 : 1.0; }
    double unswitched_value() const { return backward_ ? 1.0 : 0.0; }

    bool engine_run(int mode, int32_t column, VariablesInUse in_use)
    {
        if (!ran(selection_engine_call(*job_.engine, mode, job_.train, job_.weights, job_.k_list,
                                       *job_.k_count, *job_.class_count, run_rates_, &in_use)))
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

    bool needs_run(uint32_t j) const
    {
        return weights_[j] != switched_value() && candidate_needs_run(static_cast<int32_t>(j));
    }

    // The engine runs of the step about to be tried: the columns that can
    // still switch, less the class column, which needs none.
    int32_t step_run_count() const
    {
        int32_t runs = 0;
        for (uint32_t j = 0; j < columns_; j++) runs += needs_run(j);
        return runs;
    }

    void notify_step_start(int32_t step, int32_t runs) const
    {
        if (observer != nullptr && observer->on_step_start != nullptr)
            observer->on_step_start(observer->context, index_, step, runs);
    }

    // The step's candidate runs side by side, when that pays (and its room
    // can be had; otherwise they are made one after another): their rates
    // wait in step_runs_ to be scored in column order.
    bool run_side_by_side(bool &taken)
    {
        const uint32_t runs = static_cast<uint32_t>(step_run_count());
        const uint32_t model = lists_.in_model.count;
        const uint32_t used = backward_ ? (model > 0 ? model - 1 : 0) : model + 1;
        taken = side_by_side_.pay_for(runs, used) && step_runs_.obtain(columns_, *job_.k_count) &&
                side_by_side_.open();
        if (!taken) return true;
        step_runs_.count = 0;
        for (uint32_t j = 0; j < columns_; j++)
            if (needs_run(j)) step_runs_.columns[step_runs_.count++] = j;
        return side_by_side_.run(weights_, lists_.in_model, step_runs_.columns, step_runs_.count,
                                 switched_value(), step_runs_.rates);
    }

    void notify_step(int32_t column, double weight) const
    {
        if (observer != nullptr && observer->on_step != nullptr)
            observer->on_step(observer->context, index_, column, weight, job_.error_rates[0],
                              *job_.best_k_index);
    }

    // The first run's best rate, the first position among equals; the best
    // k stays as it was when no rate is below the starting minimum.
    void score_first_run(double *kept_rates) const
    {
        copy_rates(kept_rates, run_rates_, *job_.k_count);
        const int32_t k = first_lowest_rate(run_rates_, *job_.k_count, &job_.error_rates[0]);
        if (k >= 0) *job_.best_k_index = k;
    }

    // Tries every column that can still change, the class column included,
    // in increasing order; a candidate whose rates are already known (the
    // kept rates) is scored without a run.
    bool try_candidates(Candidate &best, const double *kept_rates)
    {
        bool side_by_side = false;
        if (!run_side_by_side(side_by_side)) return false;
        const size_t k_count = static_cast<size_t>(*job_.k_count);
        uint32_t ran = 0;
        for (uint32_t j = 0; j < columns_; j++) {
            if (weights_[j] == switched_value()) continue;
            const int32_t column = static_cast<int32_t>(j);
            const double *rates = kept_rates;
            if (candidate_needs_run(column) && side_by_side) {
                rates = step_runs_.rates + ran++ * k_count;
                if (!watch_run(column)) return false;
            } else if (candidate_needs_run(column)) {
                weights_[j] = switched_value();
                const bool ran_here = engine_run(3, column, lists_.for_candidate(j, switched_value()));
                weights_[j] = unswitched_value();
                if (!ran_here) return false;
                rates = run_rates_;
            }
            Candidate c;
            c.k = last_lowest_rate(rates, *job_.k_count, &c.score);
            c.column = column;
            if (choice_.finer_ties) c.rate_sum = rate_sum(rates, *job_.k_count);
            int outranks = 0;
            if (!ranks_above(c, best, outranks)) return false;
            if (outranks) {
                best = c;
                copy_rates(candidate_rates_, rates, *job_.k_count);
            }
        }
        return true;
    }

    // Whether c ranks above the step's best so far, into outranks; under
    // the finer ranking the own-class shares of both are counted when
    // nothing else tells them apart.  False when a run for them fails.
    bool ranks_above(Candidate &c, Candidate &best, int &outranks)
    {
        candidate_standing mine = c.standing(), theirs = best.standing();
        outranks = candidate_outranks(&choice_, &mine, &theirs);
        if (outranks >= 0) return true;
        if (c.own_share != c.own_share && !count_own_share(c)) return false;
        if (best.own_share != best.own_share && !count_own_share(best)) return false;
        mine = c.standing();
        theirs = best.standing();
        outranks = candidate_outranks(&choice_, &mine, &theirs);
        return true;
    }

    // A candidate's own-class vote share at its k, from one more run with
    // its column switched (the class column's switch changes no distance).
    bool count_own_share(Candidate &c)
    {
        const uint32_t j = static_cast<uint32_t>(c.column);
        const double kept = weights_[j];
        weights_[j] = switched_value();
        const int status = selection_share_run(*job_.engine, job_.train, job_.weights, job_.k_list,
                                               *job_.k_count, *job_.class_count, c.k,
                                               share_room_.rates, share_room_.shares,
                                               &c.own_share);
        weights_[j] = kept;
        return ran(status);
    }

    const Job &job_;
    int32_t index_;
    double *run_rates_;
    double *candidate_rates_;
    double *weights_;
    uint32_t columns_;
    bool backward_;
    search_choice choice_;
    SearchLists lists_;
    ShareRoom share_room_;
    bool stopped_ = false;
    StepRuns step_runs_;
    CandidateThreads side_by_side_;
};

// The second search, over the training set divided by each variable's
// spread (the set stays scaled whichever search wins).  The scaled search
// must be strictly better to win; otherwise the first search's outcome is
// put back.  Returns 0, or the job's status when its weights cannot be
// saved, the scaling's memory is not available (-1) or the search fails.
int32_t run_scaled_search(const Job &job, const WorkingVectors &work, int first_mode)
{
    const double unscaled_best = job.error_rates[0];
    const int32_t unscaled_best_k = *job.best_k_index;
    Matrix *saved = make_matrix(1, job.train->nrow, "Unscaled Weights", STORAGE_REGULAR,
                                ALLOC_ELEMENTS);
    if (saved == nullptr) return -1;
    matrix_copy(saved, job.weights);

    if (scale_training_view(job.train, job.weights, *job.scaling, job.scale_factors) != 0) {
        // The data are as the first search left them; so are its weights.
        matrix_copy(job.weights, saved);
        free_matrix(saved);
        return -1;
    }
    double *weights = job.weights->data;
    const uint32_t columns = job.train->nrow;

    // Unlike the first search, the class column starts switched on in both
    // directions.
    weights[0] = 1.0;
    if (*job.backward == 0)
        for (uint32_t v = 1; v < columns; v++) weights[v] = 0.0;

    Search search(job, 1, work.run_rates, work.candidate_rates);
    const bool searched = search.run(work.scaled_kept_rates, first_mode);
    if (searched) {
        const int k_count = *job.k_count;
        if (scaled_search_wins(job.error_rates[0], unscaled_best)) {
            *job.scaling = 1;
            if (*job.all_rates != 0) {
                for (int i = 0; i < k_count; i++) {
                    if (status_file)
                        fprintf(status_file, "Copying error rate %li; it's %f\n", static_cast<long>(i),
                                work.scaled_kept_rates[i]);
                    job.error_rates[i] = work.scaled_kept_rates[i];
                }
            }
        } else {
            if (*job.all_rates != 0)
                copy_rates(job.error_rates, work.kept_rates, k_count);
            else
                job.error_rates[0] = unscaled_best;
            *job.best_k_index = unscaled_best_k;
            *job.scaling = 0;
            matrix_copy(job.weights, saved);
        }
    }
    const int32_t status = searched ? 0 : search.status();
    search.release();
    free_matrix(saved);
    return status;
}

}  // namespace

void run_selection_job(const Job &job)
{
    const double start = *job.backward != 0 ? 1.0 : 0.0;
    for (uint32_t v = 0; v < job.train->nrow; v++) job.weights->data[v] = start;

    const bool scaled_search = *job.scaling != 0;
    WorkingVectors work;
    if (!work.obtain(*job.k_count, scaled_search)) {
        *job.status = -1;
        return;
    }
    *job.leave_one_out = 1;
    const int first_mode = *job.status == 2 ? 2 : 1;

    Search search(job, 0, work.run_rates, work.candidate_rates);
    const bool searched = search.run(work.kept_rates, first_mode);
    const int32_t first_status = searched ? 0 : search.status();
    search.release();
    const int32_t status = first_status != 0 || !scaled_search ? first_status
                                                                : run_scaled_search(job, work, first_mode);
    if (status != 0) {
        *job.status = status;
        return;
    }
    if (!scaled_search && *job.all_rates != 0)
        copy_rates(job.error_rates, work.kept_rates, *job.k_count);
    *job.status = 0;
}

}  // namespace quorbel
