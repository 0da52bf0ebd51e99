// What each thread of a run needs to vote the lists it found: a list of
// the run's length, the predictions and the vote's tallies, all of its
// own, obtained on the caller's thread before the threads start.  The
// outcome of each record goes to the run's held votes, which the caller
// accounts in record order afterwards (rates are sums in that order, and
// the messages follow it).
#ifndef QUORBEL_NN_RECORD_VOTES_H
#define QUORBEL_NN_RECORD_VOTES_H

#include "matrix/matrix.h"
#include "nn/index_search/held_votes.h"
#include "nn/buffers.h"
#include "nn/lists/run_lists.h"
#include "nn/outcome/mean_outcome.h"
#include "nn/outcome/vote.h"
#include "nn/shares/run_shares.h"

#include <cstdint>
#include <cstdlib>

namespace quorbel {

// The vote of a run, as every thread casts it.
struct VoteSetup {
    const int32_t *k_list;
    int k_count;
    int class_count;
    int list_length;
    const Matrix *class_weights;
    const RunShares *shares;  // the class vote shares the run fills, if wanted
    const RunLists *lists;    // the lists the run returns instead, if wanted
    // A regression's training outcomes (the class row), whose means are
    // its predictions; null in a run of classes.
    const double *outcomes;
};

struct VoteRoom {
    double *distances = nullptr;  // the run's list: list_length slots
    int32_t *records = nullptr;
    int32_t *classes = nullptr;
    int32_t *predicted = nullptr;  // per k
    double *fitted = nullptr;      // per k, a regression's
    double *tallies = nullptr;     // per class
    double *extended = nullptr;
    double *shares = nullptr;      // per class

    VoteRoom() = default;
    VoteRoom(const VoteRoom &) = delete;
    VoteRoom &operator=(const VoteRoom &) = delete;

    bool obtain_for(const VoteSetup &v)
    {
        const size_t slots = static_cast<size_t>(v.list_length);
        const size_t classes_n = static_cast<size_t>(v.class_count);
        // Each worker writes its room at every record.
        return obtain_own_lines(distances, slots) && obtain_own_lines(records, slots) &&
               obtain_own_lines(classes, slots) &&
               obtain_own_lines(predicted, static_cast<size_t>(v.k_count)) &&
               obtain_own_lines(fitted, static_cast<size_t>(v.k_count)) &&
               obtain_own_lines(tallies, classes_n) && obtain_own_lines(extended, classes_n) &&
               obtain_own_lines(shares, classes_n);
    }

    // Votes the list in the room (or, in a regression, averages its
    // outcomes) and holds the outcome as test record j's (or, in a run
    // that returns its lists, stores the list as j's).
    void vote_and_hold(const VoteSetup &v, HeldVotes &held, uint32_t j)
    {
        if (v.lists->wanted()) return store_run_list(*v.lists, j, records, distances);
        if (v.outcomes != nullptr) {
            mean_outcomes(v.outcomes, records, distances, v.k_list, v.k_count, v.list_length, fitted);
            return held.hold_means(j, fitted, records[0], distances[0]);
        }
        vote_list(classes, distances, v.k_list, v.k_count, v.class_count, v.list_length,
                  v.class_weights, predicted, tallies, extended);
        held.hold(j, predicted, records[0], distances[0]);
        if (v.shares->wanted()) store_list_shares(*v.shares, j, classes, distances, v.list_length, shares);
    }

    ~VoteRoom()
    {
        free(distances);
        free(records);
        free(classes);
        free(predicted);
        free(fitted);
        free(tallies);
        free(extended);
        free(shares);
    }
};

}  // namespace quorbel

#endif
