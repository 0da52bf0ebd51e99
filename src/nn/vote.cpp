// The vote: turns the sorted neighbour list into one predicted class per k.
#include "console_output.h"
#include "nn/class_code.h"
#include "nn/engine_state.h"
#include "nn/nn.h"
#include "nn/vote.h"

#include <cstdio>
#include <cstdlib>

namespace quorbel {

// Set only while both tally arrays below are held. They outlive a pollx call and are reused by the
// next, keeping the size of the class_count that obtained them, so a call with more classes must
// come after one with vote_mode 1.
int vote_ready = 0;
double *vote_tallies = nullptr;
double *extended_tallies = nullptr;

}  // namespace quorbel

namespace {

using namespace quorbel;

int obtain_tallies(int class_count, FILE *stream, int vote_debug)
{
    if (vote_ready) {
        if (vote_debug) output_printf("Poll: initized!\n");
        return 0;
    }
    if (vote_debug) output_printf("Poll: not initized!\n");
    if (alloc_some_doubles(&vote_tallies, class_count) != 0) {
        if (stream) fprintf(stream, "Couldn't get %i doubles for poll results; abort\n", class_count);
        return -1;
    }
    if (alloc_some_doubles(&extended_tallies, class_count) != 0) {
        if (stream) fprintf(stream, "Couldn't get %i ints for poll results; abort\n", class_count);
        // Give back the first array, so that a failure leaves nothing held and vote_ready still 0;
        // the next call then starts afresh.
        free(vote_tallies);
        vote_tallies = nullptr;
        return -1;
    }
    vote_ready = 1;
    return 0;
}

// Does nothing when no tallies are held, so repeated calls are harmless. Clearing vote_ready makes
// the next voting call obtain arrays again, for its own class_count.
void release_tallies()
{
    if (!vote_ready) return;
    free(vote_tallies);
    free(extended_tallies);
    vote_tallies = extended_tallies = nullptr;
    vote_ready = 0;
}

// Votes a neighbour of class y casts: 1, or 1 / class_weights(y, y).
inline double votes_of(int32_t y, const Matrix *class_weights)
{
    if (class_weights == nullptr) return 1.0;
    // A class weight of 4 makes each neighbour of that class count 0.25. y indexes the diagonal
    // unchecked, so callers test class_in_range first.
    return 1.0 / class_weights->data[static_cast<size_t>(y) * class_weights->ncol + y];
}

// The lowest class with the strictly greatest tally; -1 with no class.
int32_t winner_of(const double *tallies, int class_count)
{
    // Starting below 0 lets a tally of 0 win: when no neighbour voted, class 0 is predicted, and
    // -1 is left for a class_count of 0. Because the comparison is strict, tallies 2, 3, 3 give
    // class 1, not class 2.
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

// Prediction for one k.  Slots beyond the list and neighbours whose class
// lies outside 0 .. class_count-1 (empty slots hold -1) cast no vote.
int32_t vote_for_k(int k, const int32_t *classes, const double *distances, int class_count,
                   int list_length, const Matrix *class_weights, int vote_debug,
                   double *vote_tallies, double *extended_tallies)
{
    // The tallies here are the parameters, which hide the globals of the same names, so the
    // function writes only what its caller hands it.
    for (int y = 0; y < class_count; y++) vote_tallies[y] = 0.0;
    const int counted = k < list_length ? k : list_length;
    for (int s = 0; s < counted; s++) {
        const int32_t y = classes[s];
        if (vote_debug) output_printf("k is %li; Classes %i is %li\n", static_cast<long>(k), s, static_cast<long>(y));
        if (class_in_range(y, class_count)) vote_tallies[y] += votes_of(y, class_weights);
    }
    for (int y = 0; y < class_count; y++) extended_tallies[y] = vote_tallies[y];

    // Every further neighbour at exactly the k-th distance votes too.
    if (k >= 1 && k < list_length && distances[k] == distances[k - 1]) {
        // With distances 1, 2, 2, 3 and k = 2, slots 0 and 1 have voted; slot 2 is also at 2 and
        // joins, slot 3 ends the loop. The test above keeps k - 1 and k inside the list, so k = 0
        // or a k that takes the whole list adds nobody.
        for (int s = k; s < list_length && distances[s] == distances[k - 1]; s++) {
            const int32_t y = classes[s];
            if (class_in_range(y, class_count)) extended_tallies[y] += votes_of(y, class_weights);
        }
    }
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
    // s is not reset between the ks: for the k list 1, 3 the first round counts slot 0 and the
    // second only slots 1 and 2. This is why the ks must not decrease.
    int s = 0;
    for (int i = 0; i < k_count; i++) {
        const int k = k_list[i];
        const int counted = k < list_length ? k : list_length;
        for (; s < counted; s++) {
            const int32_t y = classes[s];
            if (class_in_range(y, class_count))
                vote_tallies[y] += weighted ? votes_of(y, class_weights) : 1.0;
        }
        // The votes of tied neighbours go into a copy. Added to vote_tallies they would be counted
        // twice, since a larger k reaches the same slots again through s.
        for (int y = 0; y < class_count; y++) extended_tallies[y] = vote_tallies[y];
        if (k >= 1 && k < list_length && distances[k] == distances[k - 1]) {
            for (int t = k; t < list_length && distances[t] == distances[k - 1]; t++) {
                const int32_t y = classes[t];
                if (class_in_range(y, class_count))
                    extended_tallies[y] += weighted ? votes_of(y, class_weights) : 1.0;
            }
        }
        predicted_by_k[i] = winner_of(extended_tallies, class_count);
    }
}

// Equal neighbours in the list pass: a repeated k adds no slots and gets the same prediction
// again. An empty list or a single k passes as well.
bool increasing(const int32_t *k_list, int k_count)
{
    for (int i = 1; i < k_count; i++)
        if (k_list[i] < k_list[i - 1]) return false;
    return true;
}

}  // namespace

namespace quorbel {

// Works only on the arrays passed in, not on the shared tallies, so callers with buffers of their
// own do not disturb each other. tallies and extended each need room for class_count doubles, and
// their contents on entry do not matter.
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
    // The ks go down somewhere, so each one is counted from the first slot again; predictions keep
    // the order of k_list.
    for (int i = 0; i < k_count; i++)
        predicted_by_k[i] = vote_for_k(k_list[i], classes, distances, class_count, list_length,
                                       class_weights, 0, tallies, extended);
}

}  // namespace quorbel

extern "C" {

int pollx(int32_t *nearest_classes, double *nearest_distances, int32_t *k_list, int k_count,
          int class_count, int largest_k, int list_length, Matrix *class_weights,
          int32_t *predicted_by_k, int vote_mode, FILE *stream, int vote_debug)
{
    (void)largest_k;
    // Releasing comes before any other argument is used, so this call needs no lists and writes no
    // predictions.
    if (vote_mode == 1) {
        release_tallies();
        return 0;
    }
    // On failure predicted_by_k is left unwritten.
    if (obtain_tallies(class_count, stream, vote_debug) != 0) return -1;
    if (!vote_debug) {
        vote_list(nearest_classes, nearest_distances, k_list, k_count, class_count, list_length,
                  class_weights, predicted_by_k, vote_tallies, extended_tallies);
        return 0;
    }
    // The trace prints every slot counted for every k, which the continued tallies of vote_list
    // would not visit again, so each k is voted from the start even when the list is in order.
    for (int i = 0; i < k_count; i++)
        predicted_by_k[i] = vote_for_k(k_list[i], nearest_classes, nearest_distances, class_count,
                                       list_length, class_weights, vote_debug, vote_tallies,
                                       extended_tallies);
    return 0;
}

}  // extern "C"
