/* The own-class vote share of a search's candidate, held exactly.  A
   record's share of its own class is its own class's tally over the sum of
   its tallies, both whole numbers (a vote without class weights counts
   neighbours), so the sum of the shares over the records is a sum of
   fractions: it is kept as its numerators summed per denominator, and two
   such sums are compared exactly, so that equal shares are equal whatever
   order their records' fractions came in.  Internal: not part of the
   public headers. */
#ifndef QUORBEL_ENTRY_EXACT_SHARES_H
#define QUORBEL_ENTRY_EXACT_SHARES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A candidate's share sum: pairs (denominator, numerator) of whole numbers
   held as doubles, terms[2 * i] and terms[2 * i + 1], the denominators
   increasing and distinct; terms null while the share is not counted. */
typedef struct {
    const double *terms;
    int32_t pairs;
} exact_share;

/* The share sum of a run whose vote tallies are tallies (record_count x
   class_count, column by column: record j's tally of class y at
   j + y * record_count), classes each record's class code as row 0 of the
   training view holds them.  A record whose class lies outside
   0 .. class_count-1, or whose tallies add to 0, adds nothing.  terms has
   room for 2 * record_count doubles; returns the pairs written, or -1
   when memory is short. */
int32_t own_class_share_terms(const double *tallies, int32_t record_count, int32_t class_count,
                              const double *classes, double *terms);

/* The sign of a's sum less b's: -1, 0 or 1 (both counted); 2 when memory
   for the comparison is short. */
int compare_exact_shares(exact_share a, exact_share b);

#ifdef __cplusplus
}
#endif

#endif
