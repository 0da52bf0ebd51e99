// A long list put in just the order the vote reads, not a whole order.
// The vote at k counts, class by class, the first k pairs of the list and
// then every pair after them at exactly the k-th distance; a class's tally
// adds the same vote each time, so it depends on how many of its pairs are
// counted, never on their order.  So the list need only hold, for each k
// of the run: the first k pairs in the first k slots (in any order among
// themselves), the k-th pair itself in slot k - 1, and right behind it the
// pairs at its distance.  Selecting each k's pair costs about the list's
// length, where a whole sort costs its length times its logarithm.  Slot
// 0 holds the nearest pair, which the messages tell.  Distances here are
// never NaN.  Internal to the engine.
#ifndef QUORBEL_NN_LISTS_PAIR_SELECT_H
#define QUORBEL_NN_LISTS_PAIR_SELECT_H

#include <cstdint>

namespace quorbel {

// Slots begin .. end - 1 of the two arrays rearranged so that slot nth
// holds the pair that the whole order puts there, those before it come
// before it and those after it after it.
void select_pair(double *distances, int32_t *records, uint32_t begin, uint32_t nth, uint32_t end);

// The `filled` pairs of a list arranged for the votes at the k of k_list
// (k_count of them), as above; with too many distinct k for selections to
// pay, put in order instead.
void arrange_for_votes(double *distances, int32_t *records, uint32_t filled, const int32_t *k_list,
                       int k_count);

}  // namespace quorbel

#endif
