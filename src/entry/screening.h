/* The screen a wide selection can run before its search: one score per
   variable, from that variable alone, by which the R functions keep the
   best few.  Computed here rather than in R so that the order of the sums
   (and so the ranking, bit for bit) is the same on every platform: R's own
   sums carry extended precision where the CPU has it.  Internal: not part
   of the public headers. */
#ifndef QUORBEL_ENTRY_SCREENING_H
#define QUORBEL_ENTRY_SCREENING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The one-way analysis-of-variance F statistic of every variable of the
   training set (records x columns, column by column, column 0 the class
   codes 0 .. class_count-1; a record of another code is left out): the
   spread of the class means over the spread within the classes, each over
   its degrees of freedom (with two classes, the square of the two-sample t
   statistic).  scores[v - 1] receives variable v's.  A variable that no
   class spread separates scores 0; one constant within every class but
   not across them scores +Inf; fewer than two classes, or no more records
   than classes, score 0.  Sums run over the records in order.  Returns 0,
   or -1 when memory was not available. */
int variable_screen_scores(const double *train_data, const int32_t *train_dim, int32_t class_count,
                           double *scores);

/* The screen of a numeric outcome (column 0 of the training set, as
   above): each variable's absolute correlation with it, |Sxy| /
   sqrt(Sxx Syy) over the deviations from the means, each mean and each
   sum over the records in order.  A variable or an outcome that is
   constant scores 0.  scores[v - 1] receives variable v's.  Returns 0. */
int variable_correlation_scores(const double *train_data, const int32_t *train_dim, double *scores);

#ifdef __cplusplus
}
#endif

#endif
