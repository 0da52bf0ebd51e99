// A regression run that returns its predictions: the run of an instance
// whose outcome kind is a regression (Engine::regression), with each test
// record's mean outcome at the first k.  Internal to the engine.
#ifndef QUORBEL_NN_FITTED_RUN_H
#define QUORBEL_NN_FITTED_RUN_H

#include "matrix/matrix.h"

#include <cstdint>
#include <cstdio>

namespace quorbel {

struct Engine;

// One run on regression instance e, as do_nn: rates[i] the mean squared
// error at k_list[i], added in record order; fitted (test records, may be
// null) the predictions at k_list[0]; record_terms (may be null) each
// record's squared errors, as Run::record_terms holds them.  Returns
// do_nn's statuses; -1 on an instance of classes (nothing run).
int do_nn_fitted(Engine &e, int mode, Matrix *train, Matrix *test, Matrix *weights,
                 int32_t *k_list, int k_count, int leave_one_out, double *rates, double *fitted,
                 int verbosity, FILE *stream, double *record_terms = nullptr);

}  // namespace quorbel

#endif
