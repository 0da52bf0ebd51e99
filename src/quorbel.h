/* Quorbel's public interface, for C and C++.

   Calls into one loaded copy of the library must not overlap: the engine
   (do_nn, pollx, knnvar and the settings of nn.h), the scaling's
   accumulator and the least squares' work matrices are one per process.
   Call from one thread at a time; an engine entry called while another
   call is running, from another thread, does nothing and returns
   QUORBEL_CALL_OVERLAPS (nn.h; knnvar puts it in *status). */
#ifndef QUORBEL_H
#define QUORBEL_H

#include "matrix/matrix.h"
#include "matrix/matrix_ops.h"
#include "matrix/matrix_products.h"
#include "nn/nn.h"
#include "entry/knnvar.h"
#include "entry/neighbours.h"
#include "entry/dsort.h"
#include "entry/scaling.h"
#include "linalg/linalg.h"
#include "matrix_io/matrix_io.h"

#endif
