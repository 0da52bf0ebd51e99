/* Quorbel's public interface, for C and C++. */
#ifndef QUORBEL_H
#define QUORBEL_H

#include "matrix/matrix.h"
#include "matrix/matrix_ops.h"
#include "matrix/matrix_products.h"
#include "nn/nn.h"
#include "entry/knnvar.h"
#include "entry/dsort.h"
#include "entry/scaling.h"
#include "linalg/linalg.h"
#include "matrix_io/matrix_io.h"

#endif
