// The term of one variable in a distance, w * (d * d), written once for
// every path that measures distances: a scalar form and a lane form.
//
// The invariant every path keeps, and on which bit-identical results rest:
// the distance of training record l to test record j is the sum, starting
// from 0.0 and adding in increasing variable order over the variables in
// use (the weights that are not 0; a zero weight's term is left out, never
// added), of the terms
//     w * (d * d),   d = x - q,
// x and q the two records' values, each operation rounded on its own (the
// build keeps multiply-add contraction off).  Hence:
//  - the sign of d does not matter: q - x is -(x - q) exactly, and so the
//    pair (j, l) of a set against itself has the term of (l, j);
//  - the difference cache stores d * d as squared_difference makes it, so a
//    term weighted from the cache is the term made from the data;
//  - the index search's bounds square a gap g to a box in place of d and
//    weigh it the same way, operation for operation, which keeps them at
//    or below every distance of the box (index_search.h);
//  - with every weight exactly 1, w * s is s, so a path may skip the
//    product (lane_weigh<true>);
//  - a lane form puts records side by side, one record per lane, and never
//    the terms of one sum, so each lane adds the scalar sequence.
// A change of the metric is made here, and nowhere else.
#ifndef QUORBEL_NN_DISTANCES_DISTANCE_TERM_H
#define QUORBEL_NN_DISTANCES_DISTANCE_TERM_H

// The lane forms are inlined into the (possibly AVX2) function that uses
// them, so no vector crosses a call, whose convention differs with the CPU
// features of the clone.
#define QUORBEL_LANE_FORM inline __attribute__((always_inline))

namespace quorbel {

inline double square(double d)
{
    return d * d;
}

// d * d with d = x - q.
inline double squared_difference(double x, double q)
{
    return square(x - q);
}

// A term from its square (from the data or from the difference cache).
inline double weighted_square(double w, double square)
{
    return w * square;
}

inline double distance_term(double w, double x, double q)
{
    return weighted_square(w, squared_difference(x, q));
}

// The lane forms, for GCC vectors of doubles: x holds one value per lane,
// q is a vector of the same kind or one double for every lane, w a double
// or a vector.  Every vector they take is a reference, so it must be an
// object of its own, aligned as its type asks: a vector read in place from
// unaligned memory (four_lanes.h) is first copied into one.

template <class Lanes, class Value>
QUORBEL_LANE_FORM void lane_squared_difference(Lanes &square, const Lanes &x, const Value &q)
{
    const Lanes d = x - q;
    square = d * d;
}

// Turns a vector of squares into terms; with unit weights (every weight
// exactly 1) the square is the term.
template <bool unit, class Lanes, class Weight>
QUORBEL_LANE_FORM void lane_weigh(Lanes &square, const Weight &w)
{
    if (!unit) square = w * square;
}

template <bool unit, class Lanes, class Value, class Weight>
QUORBEL_LANE_FORM void lane_distance_term(Lanes &term, const Lanes &x, const Value &q, const Weight &w)
{
    lane_squared_difference(term, x, q);
    lane_weigh<unit>(term, w);
}

}  // namespace quorbel

#endif
