// One record's vote at one k, counted into the caller's buffer: the pure
// form of the vote, which keeps no state of its own, so that any thread can
// call it with a buffer of its own.  The engine's runs use it for the class
// vote shares they can return beside the predictions.
#ifndef QUORBEL_NN_SHARES_VOTE_SHARES_H
#define QUORBEL_NN_SHARES_VOTE_SHARES_H

#include "matrix/matrix.h"

#include <cstdint>
#include <cstdio>

namespace quorbel {

// The tallies of the vote at k over a sorted neighbour list of list_length
// slots (classes and distances, nearest first): the k nearest slots and
// every following one at exactly the k-th distance, a neighbour of class y
// casting 1 vote, or 1 / class_weights(y, y) when class_weights is given;
// a slot whose class lies outside 0 .. class_count-1 (an empty slot holds
// -1) casts none.  Writes class_count tallies to the caller's buffer and
// returns the class the vote predicts: the lowest class with the greatest
// tally, the prediction of pollx at that k (-1 when class_count < 1).
int32_t tally_votes_at_k(int k, const int32_t *classes, const double *distances, int list_length,
                         int class_count, const Matrix *class_weights, double *tallies);

// The same vote as shares: each class's tally divided by the sum of the
// tallies, written to shares (class_count doubles, the caller's); all 0
// when no slot votes.  Returns the predicted class, as tally_votes_at_k.
int32_t vote_shares_at_k(int k, const int32_t *classes, const double *distances, int list_length,
                         int class_count, const Matrix *class_weights, double *shares);

// Divides class_count tallies by their sum, in place (all 0 when the sum
// is not above 0).
void shares_of_tallies(double *tallies, int class_count);

// The classification run of do_nn on instance e (same modes, arguments and
// results) that
// also fills shares when it is not null: a matrix of test records x
// classes stored column by column (record j's share of class y at
// j + y * test->ncol), holding each record's vote shares at the k of
// k_list[share_position].  A training set of a single class gives that
// class a share of 1; the naive model (every weight 0) gives each class its
// share of the training records, so that the predicted class always has the
// greatest share (the lowest class among equal ones) when no class weights
// are given.  Returns do_nn's status; -1 also when share_position is
// outside 0 .. k_count-1 with shares given (nothing is run).  With
// undivided, shares receives the vote's tallies instead, not divided by
// their sum (the naive model's: the class counts).  record_terms, when not
// null, receives each record's terms of the rates (Run::record_terms).
struct Engine;

int do_nn_with_shares(Engine &e, int mode, Matrix *train, Matrix *test, Matrix *weights,
                      int32_t *k_list, int k_count, int leave_one_out, int class_count, Matrix *costs,
                      Matrix *class_weights, double *rates, Matrix *confusion,
                      int want_predictions, int32_t *predictions, int verbosity, FILE *stream,
                      int share_position, double *shares, bool undivided = false,
                      double *record_terms = nullptr);

}  // namespace quorbel

#endif
