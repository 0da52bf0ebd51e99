// The slots of a sorted list that the outcome at k reads, for the vote and
// the mean alike: the first k (fewer when the list is shorter), then every
// further slot at exactly the k-th distance.  Internal to the engine.
#ifndef QUORBEL_NN_OUTCOME_COUNTED_SLOTS_H
#define QUORBEL_NN_OUTCOME_COUNTED_SLOTS_H

namespace quorbel {

// The outcome's steps are a few operations on a handful of slots, made
// for every record of every run: inlined into the loops that use them.
#define QUORBEL_OUTCOME_STEP inline __attribute__((always_inline))

// The end of the first k slots (fewer when the list is shorter).
QUORBEL_OUTCOME_STEP int nearest_counted(int k, int list_length)
{
    return k < list_length ? k : list_length;
}

// The end of those slots that every further one at exactly the k-th
// distance extends.
QUORBEL_OUTCOME_STEP int tied_end(int k, const double *distances, int list_length)
{
    int end = nearest_counted(k, list_length);
    if (k >= 1 && k < list_length)
        while (end < list_length && distances[end] == distances[k - 1]) end++;
    return end;
}

}  // namespace quorbel

#endif
