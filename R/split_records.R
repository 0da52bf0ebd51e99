# One run's records across the workers of a cluster: each worker holds the
# training set (sent once per call) and classifies shares of the test
# records against all of it, answering with each record's outcome: its
# terms of every k's rate, its prediction and its vote shares.  The
# records' terms are then added in record order, as one run adds them, so
# the rates, the best k, the predictions and the shares are those of one
# run over the whole test set, bit for bit, however the records were
# shared out.  knn_neighbours' lists are shared out so too.  A share, like
# a batch of a search, goes to the next worker free, and again to another
# when its worker is lost.

# The shares of n records for a number of workers: [first, end) pairs in
# record order, about four a worker so that a slow worker does not hold
# the run, none empty.
record_shares <- function(n, worker_count) {
  count <- min(n, 4L * worker_count)
  ends <- unique(as.integer(round(seq(0, n, length.out = count + 1L))))
  list(first = ends[-length(ends)], end = ends[-1L])
}

# The test-set job's list (error_rates, best_k_index, predictions, shares,
# status), its run split over the workers: a cluster, or a number of local
# workers started for the call.  train and test are the engine's data
# sets (engine_data), options the engine's named options.
test_set_on_cluster <- function(workers, train, test, class_count, k, weights, scale_factors, options) {
  owned <- !inherits(workers, "cluster")
  cluster <- if (owned) suspendInterrupts(start_local_cluster(workers, NULL)) else workers
  workers <- open_workers(cluster, owned)
  on.exit(close_workers(workers))
  prepare_workers(workers)
  options$record_terms <- 1L
  call_every_worker(workers, hold_test_set_data, train, class_count, k, weights, scale_factors, options)
  dealt <- deal_record_shares(workers, nrow(test), function(records) list(test[records, , drop = FALSE]),
                              classify_share)
  if (!is.null(dealt$failed)) return(list(status = dealt$failed$status))
  combine_shares(dealt$answers, options$shares != 0L)
}

# Deals the shares of a run's records (record_shares) to the workers as
# calls of fun on the arguments that arguments(records) gives for each,
# a lost worker's share again to the next worker free (idle_workers).
# Returns the answers in record order, or as failed the first answer
# whose status is not 0.
deal_record_shares <- function(workers, records, arguments, fun) {
  shares <- record_shares(records, length(workers$cluster))
  answers <- vector("list", length(shares$first))
  workers$progress <- function() answers
  next_share <- 1L
  done <- 0L
  while (done < length(answers)) {
    for (worker in idle_workers(workers)) {
      if (next_share > length(answers)) break
      share <- seq.int(shares$first[next_share] + 1L, length.out = shares$end[next_share] - shares$first[next_share])
      send_to_worker(workers, worker, fun, arguments(share), tag = next_share)
      next_share <- next_share + 1L
    }
    answer <- receive_from_any(workers)
    if (answer$value$status != 0L) return(list(failed = answer$value))
    answers[answer$tag] <- list(answer$value)
    done <- done + 1L
  }
  list(answers = answers)
}

# The outcome of the whole test set from its shares' outcomes, in record
# order.
combine_shares <- function(answers, with_shares) {
  terms <- do.call(cbind, lapply(answers, function(a) a$record_terms))
  rates <- .Call("quorbel_rates_of_terms", terms, PACKAGE = "quorbel")
  list(error_rates = rates$error_rates, best_k_index = rates$best_k_index,
       predictions = unlist(lapply(answers, function(a) a$predictions)),
       fitted = unlist(lapply(answers, function(a) a$fitted)),
       shares = if (with_shares) do.call(rbind, lapply(answers, function(a) a$shares)),
       status = 0L)
}

# knn_neighbours' native list (index, distance, scale_factors, status),
# its test records shared out over the workers: a cluster, or a number of
# local workers started for the call.  Each record's list depends on that
# record alone, so the shares' lists, bound in record order, are the whole
# run's.  Without a test set each share is a run of the training set's own
# records against all of them, each with one neighbour more: its own
# record, at distance 0, is dropped from its list (or, when more than
# k + 1 records at distance 0 come before it, the list's first k are the
# answer), which leaves exactly the list that leaves it out.
neighbours_on_cluster <- function(workers, train, test, query) {
  owned <- !inherits(workers, "cluster")
  cluster <- if (owned) suspendInterrupts(start_local_cluster(workers, NULL)) else workers
  workers <- open_workers(cluster, owned)
  on.exit(close_workers(workers))
  left_out <- is.null(test)
  prepare_workers(workers)
  if (left_out) query$k <- query$k + 1L
  call_every_worker(workers, hold_neighbour_data, train, query)
  dealt <- deal_record_shares(workers, if (left_out) nrow(train) else nrow(test),
                              function(rows) list(if (left_out) rows else test[rows, , drop = FALSE], left_out),
                              neighbours_of_share)
  if (!is.null(dealt$failed)) return(dealt$failed)
  answers <- dealt$answers
  list(index = do.call(rbind, lapply(answers, function(a) a$index)),
       distance = do.call(rbind, lapply(answers, function(a) a$distance)),
       scale_factors = answers[[1L]]$scale_factors, status = 0L)
}

# On a worker: the training set and the query of knn_neighbours, held
# until the call lets go of the cluster.
hold_neighbour_data <- function(train, query) {
  worker_search$neighbours <- list(train = train, query = query)
  TRUE
}

# On a worker: the lists of one share, the test records given, or (with
# left_out) the training records of those rows, each without itself.
neighbours_of_share <- function(test, left_out) {
  held <- worker_search$neighbours
  if (is.null(held)) stop("this worker holds no training set for the neighbours")
  q <- held$query
  rows <- if (left_out) test
  if (left_out) test <- held$train[rows, , drop = FALSE]
  out <- .Call("quorbel_neighbours", held$train, test, q$k, q$weights, q$options, PACKAGE = "quorbel")
  if (out$status != 0L || !left_out) return(out)
  keep <- t(vapply(seq_along(rows), function(r) {
    listed <- out$index[r, ]
    at <- match(rows[r], listed, nomatch = length(listed))
    seq_along(listed)[-at]
  }, integer(q$k - 1L)))
  pick <- cbind(rep(seq_along(rows), q$k - 1L), as.vector(keep))
  list(index = matrix(out$index[pick], length(rows)), distance = matrix(out$distance[pick], length(rows)),
       scale_factors = out$scale_factors, status = 0L)
}

# On a worker: the training set and settings of the call, held until it
# lets go of the cluster.
hold_test_set_data <- function(train, class_count, k, weights, scale_factors, options) {
  worker_search$test_set <- list(train = train, class_count = class_count, k = k, weights = weights,
                                 scale_factors = scale_factors, options = options)
  TRUE
}

# On a worker: one share of the test records (engine data) classified
# against the held training set; the native list, without the sets.
classify_share <- function(test) {
  held <- worker_search$test_set
  if (is.null(held)) stop("this worker holds no training set for the test records")
  out <- .Call("quorbel_run", held$train, test, held$class_count, held$k, held$weights,
               held$scale_factors, held$options, PACKAGE = "quorbel")
  out[c("record_terms", "predictions", "shares", "fitted", "status")]
}
