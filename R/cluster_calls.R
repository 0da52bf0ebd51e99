# Calls to the workers of a cluster from the parallel package, with a record
# of the calls in flight.  Every result a worker owes is read before the
# search lets go of the cluster, whether the search ends, fails or is
# interrupted, so that a cluster given by the caller can take new calls
# afterwards.  The calls go through parallel's node-level interface, the one
# its clusterApply functions are built on, which lets one worker get a new
# candidate as soon as it answers.
#
# That interface (sendCall, recvResult, recvOneResult) is not exported by
# parallel, so node_call fetches it from the namespace, the one place to
# adapt should parallel change it.  The exported functions either wait for
# a whole list of calls (clusterApply, parLapply) or deal out a fixed list
# themselves (clusterApplyLB), so none lets the search decide, between two
# answers, what the worker that answered does next.  Each answer is read inside
# suspendInterrupts, so that Ctrl-C cannot fall between reading it and
# recording it; the wait itself stays interruptible because R's
# socketSelect enables interrupts while it waits (R_SelectEx), which is how
# Ctrl-C reaches a search whose process only waits for its workers.
#
# parallel's own wait for any answer (recvOneResult) waits without end, so
# a worker whose host's link is cut, whose packets are lost without a word,
# would hold the search for ever.  On the sockets of a socket or fork
# cluster the wait here is bounded instead by the cluster's timeout
# (makePSOCKcluster(timeout =), 30 days unless the caller sets it), counted
# from the call that worker owes, the bound parallel's clusterCall keeps by
# reading with that timeout; and the answer is read from the one worker
# that has it, so that a worker whose connection failed is the one named.

# The workers of one search: the cluster, whether this call started it (and
# forked it with the training sets), which workers owe a result, each
# worker's host and process id, and whether the cluster was found broken.
open_workers <- function(cluster, owned) {
  workers <- new.env(parent = emptyenv())
  workers$cluster <- cluster
  workers$owned <- owned
  workers$inherited <- owned && inherits(cluster[[1L]], "forknode")
  workers$pending <- rep(FALSE, length(cluster))
  workers$sent_at <- rep(NA_real_, length(cluster))
  workers$nodes <- NULL
  workers$broken <- FALSE
  workers
}

node_call <- function(name) utils::getFromNamespace(name, "parallel")

# Sends fun(args) to worker i.
send_to_worker <- function(workers, i, fun, args) {
  suspendInterrupts({
    tryCatch(node_call("sendCall")(workers$cluster[[i]], fun, args),
             error = function(e) stop_for_lost_worker(workers, i, conditionMessage(e)))
    workers$pending[i] <- TRUE
    workers$sent_at[i] <- elapsed_seconds()
  })
}

# The next answer of any worker that owes one: its worker and value.
# Only the wait for an answer can be interrupted, so an interrupt never
# loses an answer that was read.
receive_from_any <- function(workers) {
  answer <- read_next_answer(workers)
  if (inherits(answer$value, "try-error")) {
    drain_workers(workers)
    stop_for_worker_error(workers, answer$worker, as.character(answer$value))
  }
  answer
}

read_next_answer <- function(workers) {
  busy <- which(workers$pending)
  ready <- wait_for_any(workers, busy)
  suspendInterrupts({
    if (is.na(ready)) {
      answer <- tryCatch(node_call("recvOneResult")(workers$cluster[busy]),
                         error = function(e) stop_for_lost_worker(workers, NA, conditionMessage(e)))
      worker <- busy[answer$node]
      value <- answer$value
    } else {
      worker <- ready
      value <- tryCatch(node_call("recvResult")(workers$cluster[[worker]]),
                        error = function(e) stop_for_lost_worker(workers, worker, conditionMessage(e)))
    }
    workers$pending[worker] <- FALSE
  })
  list(worker = worker, value = value)
}

# The first of the busy workers with an answer to read, once one has it.
# A worker that owes an answer for longer than its connection's timeout is
# lost.  NA for a cluster whose nodes are not sockets, which parallel waits
# for.
wait_for_any <- function(workers, busy) {
  connections <- lapply(workers$cluster[busy], function(node) node$con)
  if (!all(vapply(connections, inherits, logical(1), "sockconn"))) return(NA_integer_)
  limits <- vapply(connections, socketTimeout, numeric(1))
  repeat {
    left <- workers$sent_at[busy] + limits - elapsed_seconds()
    if (any(left <= 0)) stop_for_silent_workers(workers, busy[left <= 0], limits[left <= 0])
    ready <- socketSelect(connections, timeout = min(left))
    if (any(ready)) return(busy[which.max(ready)])
  }
}

elapsed_seconds <- function() proc.time()[["elapsed"]]

# Reads every answer still owed.  A lost worker or another interrupt leaves
# the cluster marked broken instead.
drain_workers <- function(workers) {
  while (any(workers$pending) && !workers$broken) {
    tryCatch(read_next_answer(workers),
             error = function(e) workers$broken <- TRUE, interrupt = function(e) workers$broken <- TRUE)
  }
}

# fun(...) on every worker; the values in worker order.
call_every_worker <- function(workers, fun, ...) {
  args <- list(...)
  for (i in seq_along(workers$cluster)) send_to_worker(workers, i, fun, args)
  values <- vector("list", length(workers$cluster))
  while (any(workers$pending)) {
    answer <- receive_from_any(workers)
    values[answer$worker] <- list(answer$value)
  }
  values
}

# Ends the search's use of the cluster.  One that this call started is
# stopped, and its workers still busy with a run (after an interrupt or an
# error) are ended rather than left to finish it.  One given by the caller is
# drained, lets go of the search's data and stays running.
close_workers <- function(workers) {
  if (workers$owned) {
    busy <- which(workers$pending)
    try(parallel::stopCluster(workers$cluster), silent = TRUE)
    for (i in busy) if (!is.null(workers$nodes)) tools::pskill(workers$nodes[[i]]$pid)
    return(invisible())
  }
  # A broken cluster was reported by the error that ended the search.
  if (workers$broken) return(invisible())
  drain_workers(workers)
  if (workers$broken) {
    warning("quorbel: the cluster was left with calls in flight; stop it and make a new one",
            call. = FALSE)
  } else {
    try(call_every_worker(workers, release_search_data), silent = TRUE)
  }
  invisible()
}

# Loads this package on every worker, from the library this session loaded
# it from when that library is there, and checks that every worker has the
# same version.  Keeps each worker's host and process id, for messages.
prepare_workers <- function(workers) {
  library_path <- dirname(getNamespaceInfo("quorbel", "path"))
  version <- as.character(utils::packageVersion("quorbel"))
  # The function is sent before the package is loaded on the worker, so it
  # must not refer to the package's namespace.
  load_package <- function(library_path) {
    where <- list(host = Sys.info()[["nodename"]], pid = Sys.getpid())
    tryCatch({
      if (dir.exists(library_path) &&
          !(normalizePath(library_path) %in% normalizePath(.libPaths()))) {
        .libPaths(c(library_path, .libPaths()))
      }
      loadNamespace("quorbel")
      c(where, version = as.character(utils::packageVersion("quorbel")))
    }, error = function(e) c(where, error = conditionMessage(e)))
  }
  environment(load_package) <- globalenv()
  workers$nodes <- call_every_worker(workers, load_package, library_path)
  for (i in seq_along(workers$nodes)) {
    node <- workers$nodes[[i]]
    if (!is.null(node$error)) {
      stop_for_worker_error(workers, i, sprintf("quorbel could not be loaded (%s)", node$error))
    }
    if (!identical(node$version, version)) {
      stop_for_worker_error(workers, i, sprintf(
        "it has quorbel %s and this session %s; install the same version on every host",
        node$version, version))
    }
  }
  invisible(workers)
}

describe_worker <- function(workers, i) {
  node <- workers$nodes[[i]]
  if (is.null(node)) return(sprintf("worker %d", i))
  sprintf("worker %d (host %s, process %d)", i, node$host, as.integer(node$pid))
}

stop_for_worker_error <- function(workers, i, message) {
  stop(sprintf("quorbel: %s failed: %s", describe_worker(workers, i), sub("\n$", "", message)),
       call. = FALSE)
}

# A worker whose connection failed has usually ended, or its host has; NA
# when parallel's own wait could not say which.
stop_for_lost_worker <- function(workers, i, message) {
  workers$broken <- TRUE
  stop(sprintf("quorbel: %s of the cluster cannot be reached (%s); the cluster cannot be used any more: stop it and make a new one",
               if (is.na(i)) "a worker" else describe_worker(workers, i), message), call. = FALSE)
}

# Workers that owe an answer for longer than the cluster's timeout: their
# process, their host or the link to it is gone, or too slow to wait for.
stop_for_silent_workers <- function(workers, silent, limits) {
  workers$broken <- TRUE
  stop(sprintf("quorbel: %s did not answer within %s s, the cluster's timeout; the cluster cannot be used any more: stop it and make a new one",
               paste(vapply(silent, function(i) describe_worker(workers, i), character(1)), collapse = ", "),
               format(max(limits))), call. = FALSE)
}
