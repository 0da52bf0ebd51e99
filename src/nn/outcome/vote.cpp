// The vote: turns the sorted neighbour list into one predicted class per k.
#include "console_output.h"
#include "nn/class_code.h"
#include "nn/engine_guard.h"
#include "nn/engine_state.h"
#include "nn/nn.h"
#include "nn/outcome/counted_slots.h"
#include "nn/outcome/vote.h"
#include "nn/shares/vote_shares.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace quorbel;

// The vote's steps are a few operations on a handful of slots, made for
// every record of every run: they are inlined into the loops that use
// them, which their calls would otherwise cost as much as.
#define QUORBEL_VOTE_STEP QUORBEL_OUTCOME_STEP

int obtain_tallies(Engine &e, int class_count, FILE *stream, int vote_debug)
{
    if (e.vote_ready) {
        // Held tallies serve the classes they were obtained for.
        if (class_count > e.vote_class_count) {
            error_printf("pollx: the vote's tallies are held for %d classes; this vote asks for %d: "
                         "release them (vote_mode 1) first\n",
                         e.vote_class_count, class_count);
            return -2;
        }
        if (vote_debug) output_printf("Poll: initized!\n");
        return 0;
    }
    if (vote_debug) output_printf("Poll: not initized!\n");
    if (alloc_some_doubles(&e.vote_tallies, class_count) != 0) {
        if (stream) fprintf(stream, "Couldn't get %i doubles for poll results; abort\n", class_count);
        return -1;
    }
    if (alloc_some_doubles(&e.extended_tallies, class_count) != 0) {
        if (stream) fprintf(stream, "Couldn't get %i ints for poll results; abort\n", class_count);
        free(e.vote_tallies);
        e.vote_tallies = nullptr;
        return -1;
    }
    e.vote_ready = 1;
    e.vote_class_count = class_count;
    return 0;
}

// Votes a neighbour of class y casts: 1, or 1 / class_weights(y, y).
template <bool weighted>
QUORBEL_VOTE_STEP double votes_of(int32_t y, const Matrix *class_weights)
{
    if (!weighted) return 1.0;
    return 1.0 / class_weights->data[static_cast<size_t>(y) * class_weights->ncol + y];
}

// The lowest class with the strictly greatest tally; -1 with no class.
QUORBEL_VOTE_STEP int32_t winner_of(const double *tallies, int class_count)
{
    double best = -1.0;
    int32_t winner = -1;
    for (int32_t y = 0; y < class_count; y++) {
        if (tallies[y] > best) {
            best = tallies[y];
            winner = y;
        }
    }
    return winner;
}

// Adds the votes of slots from .. to-1 of the list to tallies, in slot
// order.  Neighbours whose class lies outside 0 .. class_count-1 (empty
// slots hold -1) cast no vote.
template <bool weighted>
QUORBEL_VOTE_STEP void add_votes(int from, int to, const int32_t *classes, int class_count,
               const Matrix *class_weights, double *tallies)
{
    for (int s = from; s < to; s++) {
        const int32_t y = classes[s];
        if (class_in_range(y, class_count)) tallies[y] += votes_of<weighted>(y, class_weights);
    }
}

// The vote at k into tallies, which hold the counts of the first `from`
// slots already; extended receives them with the neighbours tied at the
// k-th distance added.
template <bool weighted>
QUORBEL_VOTE_STEP void vote_at_k(int k, int from, const int32_t *classes, const double *distances, int class_count,
               int list_length, const Matrix *class_weights, double *tallies, double *extended)
{
    const int counted = nearest_counted(k, list_length);
    add_votes<weighted>(from, counted, classes, class_count, class_weights, tallies);
    for (int y = 0; y < class_count; y++) extended[y] = tallies[y];
    add_votes<weighted>(counted, tied_end(k, distances, list_length), classes, class_count,
                        class_weights, extended);
}

// Prediction for one k, with the trace of the slots it counts.
int32_t vote_for_k(int k, const int32_t *classes, const double *distances, int class_count,
                   int list_length, const Matrix *class_weights, int vote_debug,
                   double *vote_tallies, double *extended_tallies)
{
    for (int y = 0; y < class_count; y++) vote_tallies[y] = 0.0;
    if (vote_debug)
        for (int s = 0; s < nearest_counted(k, list_length); s++)
            output_printf("k is %li; Classes %i is %li\n", static_cast<long>(k), s,
                          static_cast<long>(classes[s]));
    if (class_weights != nullptr)
        vote_at_k<true>(k, 0, classes, distances, class_count, list_length, class_weights,
                        vote_tallies, extended_tallies);
    else
        vote_at_k<false>(k, 0, classes, distances, class_count, list_length, class_weights,
                         vote_tallies, extended_tallies);
    return winner_of(extended_tallies, class_count);
}

// The same predictions for a k list in increasing order, without trace:
// the tallies of each k continue those of the one before, since they add
// the same slots in the same order.
template <bool weighted>
void vote_in_increasing_order(const int32_t *k_list, int k_count, const int32_t *classes,
                              const double *distances, int class_count, int list_length,
                              const Matrix *class_weights, int32_t *predicted_by_k,
                              double *vote_tallies, double *extended_tallies)
{
    for (int y = 0; y < class_count; y++) vote_tallies[y] = 0.0;
    int counted = 0;
    for (int i = 0; i < k_count; i++) {
        const int k = k_list[i];
        vote_at_k<weighted>(k, counted, classes, distances, class_count, list_length,
                            class_weights, vote_tallies, extended_tallies);
        counted = nearest_counted(k, list_length);
        predicted_by_k[i] = winner_of(extended_tallies, class_count);
    }
}

bool increasing(const int32_t *k_list, int k_count)
{
    for (int i = 1; i < k_count; i++)
        if (k_list[i] < k_list[i - 1]) return false;
    return true;
}

}  // namespace

namespace quorbel {

void vote_list(const int32_t *classes, const double *distances, const int32_t *k_list, int k_count,
               int class_count, int list_length, const Matrix *class_weights,
               int32_t *predicted_by_k, double *tallies, double *extended)
{
    if (increasing(k_list, k_count)) {
        if (class_weights != nullptr)
            vote_in_increasing_order<true>(k_list, k_count, classes, distances, class_count,
                                           list_length, class_weights, predicted_by_k, tallies,
                                           extended);
        else
            vote_in_increasing_order<false>(k_list, k_count, classes, distances, class_count,
                                            list_length, class_weights, predicted_by_k, tallies,
                                            extended);
        return;
    }
    for (int i = 0; i < k_count; i++)
        predicted_by_k[i] = vote_for_k(k_list[i], classes, distances, class_count, list_length,
                                       class_weights, 0, tallies, extended);
}

int32_t tally_votes_at_k(int k, const int32_t *classes, const double *distances, int list_length,
                         int class_count, const Matrix *class_weights, double *tallies)
{
    for (int y = 0; y < class_count; y++) tallies[y] = 0.0;
    // The nearest and the tied slots go into one tally: the same terms in
    // the same order as the vote's extended tallies.
    if (class_weights != nullptr)
        add_votes<true>(0, tied_end(k, distances, list_length), classes, class_count,
                        class_weights, tallies);
    else
        add_votes<false>(0, tied_end(k, distances, list_length), classes, class_count,
                         class_weights, tallies);
    return winner_of(tallies, class_count);
}

int32_t vote_shares_at_k(int k, const int32_t *classes, const double *distances, int list_length,
                         int class_count, const Matrix *class_weights, double *shares)
{
    const int32_t winner =
        tally_votes_at_k(k, classes, distances, list_length, class_count, class_weights, shares);
    shares_of_tallies(shares, class_count);
    return winner;
}

void shares_of_tallies(double *tallies, int class_count)
{
    double total = 0.0;
    for (int y = 0; y < class_count; y++) total += tallies[y];
    if (!(total > 0.0)) {
        for (int y = 0; y < class_count; y++) tallies[y] = 0.0;
        return;
    }
    for (int y = 0; y < class_count; y++) tallies[y] /= total;
}

int engine_vote(Engine &e, const int32_t *nearest_classes, const double *nearest_distances,
                const int32_t *k_list, int k_count, int class_count, int list_length,
                const Matrix *class_weights, int32_t *predicted_by_k, FILE *stream, int vote_debug)
{
    const int obtained = obtain_tallies(e, class_count, stream, vote_debug);
    if (obtained != 0) return obtained;
    if (!vote_debug) {
        vote_list(nearest_classes, nearest_distances, k_list, k_count, class_count, list_length,
                  class_weights, predicted_by_k, e.vote_tallies, e.extended_tallies);
        return 0;
    }
    for (int i = 0; i < k_count; i++)
        predicted_by_k[i] = vote_for_k(k_list[i], nearest_classes, nearest_distances, class_count,
                                       list_length, class_weights, vote_debug, e.vote_tallies,
                                       e.extended_tallies);
    return 0;
}

void release_engine_tallies(Engine &e)
{
    if (!e.vote_ready) return;
    free(e.vote_tallies);
    free(e.extended_tallies);
    e.vote_tallies = e.extended_tallies = nullptr;
    e.vote_ready = 0;
}

}  // namespace quorbel

extern "C" {

int pollx(int32_t *nearest_classes, double *nearest_distances, int32_t *k_list, int k_count,
          int class_count, int largest_k, int list_length, Matrix *class_weights,
          int32_t *predicted_by_k, int vote_mode, FILE *stream, int vote_debug)
{
    (void)largest_k;
    const EngineCall call;
    if (!call.held()) return refuse_overlapping_call("pollx");
    if (vote_mode == 1) {
        release_engine_tallies(default_engine);
        return 0;
    }
    return engine_vote(default_engine, nearest_classes, nearest_distances, k_list, k_count,
                       class_count, list_length, class_weights, predicted_by_k, stream, vote_debug);
}

}  // extern "C"
