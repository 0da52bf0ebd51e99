// The driver of a selection (search_driver.h): each search's batches, its
// answers, its watcher's events and its share loop, around its plan.
#include "entry/search_driver.h"

#include "nn/buffers.h"
#include "nn/nn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace quorbel {
namespace {

// The variables in use of the model: its list changes by one column a
// step, and each candidate's list is the model's with one column
// switched, so that no run of the search pays for the columns it does not
// use.
struct ModelList {
    uint32_t *model = nullptr;
    uint32_t *room = nullptr;
    VariablesInUse in_model;

    bool obtain(uint32_t columns)
    {
        return quorbel::obtain(model, size_t(columns) + 1) &&
               quorbel::obtain(room, size_t(columns) + 1);
    }

    void list(const double *weights, uint32_t columns)
    {
        in_model = {model, list_variables_in_use(weights, columns, model)};
    }

    // The step is taken: the model's column switches to weight.
    void switch_model(uint32_t column, double weight)
    {
        const uint32_t count = switch_variable_in_use(in_model, column, weight, room);
        std::swap(model, room);
        in_model = {model, count};
    }

    ModelList() = default;
    ModelList(const ModelList &) = delete;
    ModelList &operator=(const ModelList &) = delete;
    ~ModelList()
    {
        free(model);
        free(room);
    }
};

struct PlanRelease {
    void operator()(quorbel_step_planner *p) const { quorbel_release_plan(p); }
};
using Plan = std::unique_ptr<quorbel_step_planner, PlanRelease>;

// The time of a run before any is measured: the pairs of records, each at
// a few nanoseconds and a little more per variable in use.  Later batches
// are sized from the workers' own times.
double estimated_run_seconds(uint32_t records, uint32_t used)
{
    const double pairs = static_cast<double>(records) * static_cast<double>(records);
    return pairs * (4e-9 + 3e-10 * static_cast<double>(used > 0 ? used : 1));
}

// Runs per batch for workers: enough that a batch takes about
// batch_seconds of a worker's time, which pays many times for its
// message, but no more than lets every worker take at least four batches
// of the step, so that the hand-out stays dynamic and a slow worker does
// not hold the step.
constexpr double batch_seconds = 0.02;

uint32_t batch_size(double seconds_per_run, size_t step_runs, uint32_t workers)
{
    const double wanted = std::ceil(batch_seconds / std::max(seconds_per_run, 1e-7));
    const double most = std::ceil(static_cast<double>(step_runs) / (4.0 * workers));
    return static_cast<uint32_t>(std::max(1.0, std::min(wanted, most)));
}

}  // namespace

// One search through its plan.
class SelectionDriver::Search {
public:
    Search(const SelectionSettings &settings, const Dealing &dealing, int32_t index, int64_t &next_id)
        : s_(settings), dealing_(dealing), index_(index), next_id_(next_id)
    {
    }

    // The plan, the start weights and the model's list, and the first
    // batch's runs; false when memory is short.
    bool start(int32_t best_k_index)
    {
        const uint32_t n = s_.columns;
        if (!within_memory([&] {
                model_.assign(n, 0.0);
                counted_.assign(size_t(n) + 1, 0);
            }) ||
            !list_.obtain(n))
            return false;
        quorbel_start_weights(index_, s_.backward, n, model_.data());
        plan_.reset(quorbel_plan_search(n, s_.records, s_.k_count, s_.backward, s_.max_steps, &s_.choice,
                                        model_.data(), best_k_index));
        if (plan_ == nullptr) return false;
        switched_ = quorbel_plan_switched(plan_.get());
        list_.list(model_.data(), n);
        const uint32_t used = list_.in_model.count + 1;
        seconds_per_run_ = estimated_run_seconds(s_.records, used);
        // The first run; on workers it goes out with the first step's runs.
        notify_step_start(0, 1);
        if (!within_memory([&] { step_list_.assign(1, -1); })) return false;
        if (dealing_.workers > 0) {
            step_open_ = quorbel_plan_open_step(plan_.get()) != 0;
            if (step_open_ && !list_step_runs()) return false;
        }
        size_step();
        return true;
    }

    Next next(DealtBatch &b)
    {
        for (;;) {
            if (failed_) return Next::failed;
            if (stopped_) return Next::stopped;
            if (done_) return Next::done;
            if (shares_phase_) {
                if (deal_shares(b)) return Next::batch;
                if (shares_in_ < share_columns_.size()) return Next::wait;
                shares_phase_ = false;
                close_step();
                continue;
            }
            if (deal_step(b)) return Next::batch;
            if (counted_count_ < step_list_.size()) {
                if (dealing_.workers > 0 && step_open_ && deal_ahead(b)) return Next::batch;
                return Next::wait;
            }
            advance();
        }
    }

    bool hand_runs(int64_t id, const RunsAnswer &answer)
    {
        const auto it = out_.find(id);
        if (!going() || it == out_.end() || it->second.shares) return going();
        Out &o = it->second;
        if (dealing_.workers > 0 && answer.seconds > 0.0)
            seconds_per_run_ = answer.seconds / static_cast<double>(o.columns.size());
        const bool current = o.base == model_;
        Answers &a = answers_of(o.base);
        if (failed_) return false;
        const uint32_t from = o.answered;
        const uint32_t to = std::min<uint32_t>(answer.answered, static_cast<uint32_t>(o.columns.size()));
        for (uint32_t c = from; c < to; c++) a.answered[o.columns[c] + 1] = 1;
        if (to > from) o.answered = to;
        if (current && answer.first != nullptr && !first_given_) {
            quorbel_plan_first_run(plan_.get(), answer.first);
            first_given_ = true;
        }
        for (uint32_t i = 0; i < answer.offers; i++) {
            const double *rates = answer.rates + static_cast<size_t>(i) * s_.k_count;
            const int32_t column = answer.offer_columns[i];
            if (column < 0 || static_cast<uint32_t>(column) >= s_.columns) continue;
            if (current) {
                if (quorbel_plan_offer(plan_.get(), static_cast<uint32_t>(column), rates,
                                       exact_share{nullptr, 0}) != 0)
                    failed_ = true;
            } else if (!within_memory([&] {
                           a.offer_columns.push_back(column);
                           a.offer_rates.insert(a.offer_rates.end(), rates, rates + s_.k_count);
                       })) {
                failed_ = true;
            }
        }
        // The columns answered now, in the step's order (a batch's columns
        // keep it), if it is the open step's.
        if (current && !failed_) {
            const std::vector<int32_t> columns(o.columns.begin() + from, o.columns.begin() + to);
            if (o.answered >= o.columns.size()) out_.erase(it);
            for (const int32_t column : columns)
                if (!watch_run(column)) break;
        } else if (o.answered >= o.columns.size()) {
            out_.erase(it);
        }
        return going();
    }

    bool hand_shares(int64_t id, const double *const *terms, const int32_t *pairs, uint32_t count)
    {
        const auto it = out_.find(id);
        if (!going() || it == out_.end() || !it->second.shares) return going();
        const Out &o = it->second;
        if (count != o.columns.size()) {
            failed_ = true;
            return false;
        }
        for (size_t c = 0; c < o.columns.size() && !failed_; c++) {
            const size_t i = o.request[c];
            if (share_state_[i] == share_in) continue;
            if (quorbel_plan_share(plan_.get(), static_cast<uint32_t>(o.columns[c]),
                                   exact_share{terms[c], pairs[c]}) != 0)
                failed_ = true;
            share_state_[i] = share_in;
            shares_in_++;
        }
        out_.erase(it);
        return going();
    }

    void hand_failure(int64_t id, int status)
    {
        if (out_.find(id) == out_.end()) return;
        if (status == QUORBEL_RUN_CANCELLED)
            stopped_ = true;
        else
            failed_ = true;
    }

    void hand_back(int64_t id)
    {
        const auto it = out_.find(id);
        if (it == out_.end()) return;
        if (it->second.shares)
            for (const size_t i : it->second.request)
                if (share_state_[i] == share_out) share_state_[i] = share_waiting;
        out_.erase(it);
    }

    const quorbel_step_planner *plan() const { return plan_.get(); }

    bool going() const { return !failed_ && !stopped_; }

private:
    // The answers kept for a step, by its model's weights: which runs are
    // answered (column + 1), and the offers of a step not yet open.
    struct Answers {
        std::vector<char> answered;
        std::vector<int32_t> offer_columns;
        std::vector<double> offer_rates;
    };

    // A batch out: its base, its columns, how many are answered; for
    // shares, each column's request.
    struct Out {
        bool shares = false;
        std::vector<double> base;
        std::vector<int32_t> columns;
        std::vector<size_t> request;
        uint32_t answered = 0;
    };

    enum : char { share_waiting = 0, share_out = 1, share_in = 2 };

    Answers &answers_of(const std::vector<double> &base)
    {
        const auto found = answers_.find(base);
        if (found != answers_.end()) return found->second;
        Answers *made = nullptr;
        if (!within_memory([&] {
                Answers &a = answers_[base];
                a.answered.assign(size_t(s_.columns) + 1, 0);
                made = &a;
            })) {
            failed_ = true;
            return scratch_;
        }
        return *made;
    }

    // The open step's runs, after the first run's when it goes with them.
    bool list_step_runs()
    {
        const uint32_t count = quorbel_plan_run_count(plan_.get());
        const uint32_t *runs = quorbel_plan_runs(plan_.get());
        notify_step_start(quorbel_plan_steps(plan_.get()) + 1, static_cast<int32_t>(count));
        return within_memory([&] { step_list_.insert(step_list_.end(), runs, runs + count); });
    }

    void size_step()
    {
        size_ = dealing_.workers == 0 ? UINT32_MAX
                                      : batch_size(seconds_per_run_, step_list_.size(), dealing_.workers);
    }

    // Marks the columns of the batches out on `base` in `marks`.
    void mark_out(const std::vector<double> &base, std::vector<char> &marks) const
    {
        for (const auto &entry : out_)
            if (!entry.second.shares && entry.second.base == base)
                for (const int32_t column : entry.second.columns) marks[column + 1] = 1;
    }

    // A batch of the runs of `list` on `base` neither answered nor out.
    bool deal_runs(const std::vector<double> &base, const int32_t *list, size_t count, DealtBatch &b)
    {
        std::vector<char> marks;
        if (!within_memory([&] { marks.assign(size_t(s_.columns) + 1, 0); })) {
            failed_ = true;
            return false;
        }
        mark_out(base, marks);
        const auto known = answers_.find(base);
        Out o;
        for (size_t i = 0; i < count && o.columns.size() < size_; i++) {
            const int32_t column = list[i];
            if (marks[column + 1] || (known != answers_.end() && known->second.answered[column + 1]))
                continue;
            o.columns.push_back(column);
        }
        if (o.columns.empty()) return false;
        o.base = base;
        b.k_positions.clear();
        hand_out(std::move(o), b);
        return true;
    }

    // The batch of an Out record goes out: b describes it.
    void hand_out(Out &&o, DealtBatch &b)
    {
        b.id = next_id_++;
        b.search = index_;
        b.shares = o.shares;
        b.base = o.base;
        b.in_base = list_.in_model;
        b.columns = o.columns;
        b.switched = switched_;
        out_.emplace(b.id, std::move(o));
    }

    bool deal_step(DealtBatch &b)
    {
        return deal_runs(model_, step_list_.data(), step_list_.size(), b);
    }

    // The runs of the step that would follow the best answer so far.
    bool deal_ahead(DealtBatch &b)
    {
        std::vector<double> weights;
        std::vector<uint32_t> runs;
        if (!within_memory([&] {
                weights.resize(s_.columns);
                runs.resize(s_.columns);
            }))
            return false;
        uint32_t count = 0;
        if (!quorbel_plan_following(plan_.get(), weights.data(), runs.data(), &count)) return false;
        const std::vector<int32_t> list(runs.begin(), runs.begin() + count);
        return deal_runs(weights, list.data(), list.size(), b);
    }

    bool deal_shares(DealtBatch &b)
    {
        Out o;
        o.shares = true;
        b.k_positions.clear();
        for (size_t i = 0; i < share_columns_.size() && o.columns.size() < size_; i++) {
            if (share_state_[i] != share_waiting) continue;
            share_state_[i] = share_out;
            o.columns.push_back(share_columns_[i]);
            o.request.push_back(i);
            b.k_positions.push_back(share_k_[i]);
        }
        if (o.columns.empty()) return false;
        o.base = model_;
        hand_out(std::move(o), b);
        return true;
    }

    // The watcher hears of a run of the open step once; false when it
    // stops the search.
    bool watch_run(int32_t column)
    {
        if (counted_[column + 1]) return true;
        counted_[column + 1] = 1;
        counted_count_++;
        const quorbel_search_observer *w = s_.observer;
        if (w == nullptr || w->after_run == nullptr || w->after_run(w->context, index_, column) == 0)
            return true;
        stopped_ = true;
        return false;
    }

    void notify_step_start(int32_t step, int32_t runs) const
    {
        const quorbel_search_observer *w = s_.observer;
        if (w != nullptr && w->on_step_start != nullptr) w->on_step_start(w->context, index_, step, runs);
    }

    void notify_step(int32_t column, double weight) const
    {
        const quorbel_search_observer *w = s_.observer;
        if (w != nullptr && w->on_step != nullptr)
            w->on_step(w->context, index_, column, weight, quorbel_plan_best_rate(plan_.get()),
                       quorbel_plan_best_k_index(plan_.get()));
    }

    // Every run of the open step is in: the first run's end, or the step's.
    void advance()
    {
        if (!first_done_) {
            first_done_ = true;
            notify_step(-1, 0.0);
            if (dealing_.workers == 0) {
                open_next();
                return;
            }
            if (!step_open_) {
                done_ = true;
                return;
            }
        }
        close_step();
    }

    // The share loop: the step closes on its offers, or asks for the
    // shares its choice needs, which go out before it closes again.
    void close_step()
    {
        const int closed = quorbel_plan_close_step(plan_.get());
        if (closed == QUORBEL_PLAN_NEEDS_SHARES) {
            const uint32_t count = quorbel_plan_share_count(plan_.get());
            const uint32_t *columns = quorbel_plan_share_columns(plan_.get());
            const int32_t *k = quorbel_plan_share_k_positions(plan_.get());
            if (!within_memory([&] {
                    share_columns_.assign(columns, columns + count);
                    share_k_.assign(k, k + count);
                    share_state_.assign(count, share_waiting);
                })) {
                failed_ = true;
                return;
            }
            shares_in_ = 0;
            shares_phase_ = true;
            if (dealing_.workers > 0) size_ = batch_size(seconds_per_run_, count, dealing_.workers);
            return;
        }
        if (closed < 0) {
            failed_ = true;
            return;
        }
        if (closed == 0) {
            done_ = true;
            return;
        }
        const uint32_t column = static_cast<uint32_t>(quorbel_plan_last_column(plan_.get()));
        model_[column] = switched_;
        list_.switch_model(column, switched_);
        // The steps before are never read again: only the answers made
        // ahead for the step taken are kept.
        for (auto it = answers_.begin(); it != answers_.end();)
            it = it->first == model_ ? std::next(it) : answers_.erase(it);
        notify_step(static_cast<int32_t>(column), switched_);
        open_next();
    }

    void open_next()
    {
        step_open_ = quorbel_plan_open_step(plan_.get()) != 0;
        if (!step_open_) {
            done_ = true;
            return;
        }
        step_list_.clear();
        std::fill(counted_.begin(), counted_.end(), 0);
        counted_count_ = 0;
        if (!list_step_runs()) {
            failed_ = true;
            return;
        }
        size_step();
        // The answers made ahead for this step: offered, and heard of in
        // the step's order.
        const auto kept = answers_.find(model_);
        if (kept == answers_.end()) return;
        const Answers &a = kept->second;
        for (size_t i = 0; i < a.offer_columns.size(); i++)
            if (quorbel_plan_offer(plan_.get(), static_cast<uint32_t>(a.offer_columns[i]),
                                   a.offer_rates.data() + i * s_.k_count, exact_share{nullptr, 0}) != 0) {
                failed_ = true;
                return;
            }
        for (const int32_t column : step_list_)
            if (a.answered[column + 1] && !watch_run(column)) return;
    }

    const SelectionSettings &s_;
    const Dealing &dealing_;
    int32_t index_;
    int64_t &next_id_;
    Plan plan_;
    std::vector<double> model_;
    ModelList list_;
    double switched_ = 1.0;
    double seconds_per_run_ = 0.0;
    uint32_t size_ = 1;
    // The open step's runs (the first run's first while it is open with
    // them), and which of them the watcher has heard of (column + 1).
    std::vector<int32_t> step_list_;
    std::vector<char> counted_;
    size_t counted_count_ = 0;
    bool step_open_ = false;
    bool first_done_ = false;
    bool first_given_ = false;
    bool done_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    std::map<std::vector<double>, Answers> answers_;
    Answers scratch_;
    std::map<int64_t, Out> out_;
    // The shares the open step waits for.
    bool shares_phase_ = false;
    std::vector<int32_t> share_columns_;
    std::vector<int32_t> share_k_;
    std::vector<char> share_state_;
    size_t shares_in_ = 0;
};

SelectionDriver::SelectionDriver(const SelectionSettings &settings, const Dealing &dealing)
    : settings_(settings), dealing_(dealing)
{
}

SelectionDriver::~SelectionDriver() = default;

bool SelectionDriver::open_search(int32_t index, int32_t best_k_index)
{
    searches_[index].reset(new (std::nothrow) Search(settings_, dealing_, index, next_id_));
    current_ = index;
    return searches_[index] != nullptr && searches_[index]->start(best_k_index);
}

bool SelectionDriver::obtain() { return open_search(0, 0); }

SelectionDriver::Next SelectionDriver::next(DealtBatch &batch)
{
    for (;;) {
        if (ended_) return Next::failed;
        const Next n = searches_[current_]->next(batch);
        if (n != Next::done) return n;
        if (current_ == 0 && settings_.scaled_search) {
            const int32_t best_k = quorbel_plan_best_k_index(searches_[0]->plan());
            if ((between_ != nullptr && !between_(between_context_)) || !open_search(1, best_k)) {
                ended_ = true;
                return Next::failed;
            }
            continue;
        }
        scaled_won_ = settings_.scaled_search &&
                      quorbel_plan_scaled_wins(searches_[1]->plan(), searches_[0]->plan()) != 0;
        return Next::done;
    }
}

bool SelectionDriver::hand_runs(int64_t id, const RunsAnswer &answer)
{
    return searches_[current_]->hand_runs(id, answer);
}

bool SelectionDriver::hand_shares(int64_t id, const double *const *terms, const int32_t *pairs,
                                  uint32_t count)
{
    return searches_[current_]->hand_shares(id, terms, pairs, count);
}

void SelectionDriver::hand_failure(int64_t id, int status) { searches_[current_]->hand_failure(id, status); }

void SelectionDriver::hand_back(int64_t id) { searches_[current_]->hand_back(id); }

bool SelectionDriver::going() const { return !ended_ && searches_[current_]->going(); }

const quorbel_step_planner *SelectionDriver::plan_of(int32_t search) const
{
    return searches_[search] != nullptr ? searches_[search]->plan() : nullptr;
}

const quorbel_step_planner *SelectionDriver::outcome() const { return plan_of(scaled_won_ ? 1 : 0); }

}  // namespace quorbel
