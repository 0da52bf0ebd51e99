/* What each status of the engine, its entries and the package's jobs
   means (quorbel_status, nn/nn.h): one table, read by the R glue for
   every status it turns into an error. */
#ifndef QUORBEL_ENTRY_STATUS_MESSAGES_H
#define QUORBEL_ENTRY_STATUS_MESSAGES_H

#ifdef __cplusplus
extern "C" {
#endif

/* The meaning of status, in words for the user; "an unknown status" for
   a code the table does not hold. */
const char *quorbel_status_message(int status);

#ifdef __cplusplus
}
#endif

#endif
