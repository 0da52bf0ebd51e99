/* In-place sort of doubles, taking every argument by pointer. */
#ifndef QUORBEL_ENTRY_DSORT_H
#define QUORBEL_ENTRY_DSORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sorts the first *count values ascending (*order 1 or 2) or descending
   (*order -1 or -2).  On bad input the values are untouched and *order
   becomes 1 (count below 1, or a null count or value array) or 2 (an order
   none of 1, 2, -1, -2); after a sort it is unchanged. */
void dsort_(double *values, int32_t *count, int32_t *order);

#ifdef __cplusplus
}
#endif

#endif
