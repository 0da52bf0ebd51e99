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
# cluster the wait here is bounded instead, counted from the call that
# worker owes, and the answer is read from the one worker that has it, so
# that a worker whose connection failed is the one named.  The bound is the
# option quorbel.worker_timeout (seconds) when the caller sets it, else the
# cluster's timeout (makePSOCKcluster(timeout =), 30 days unless the caller
# sets it), the bound parallel's clusterCall keeps by reading with that
# timeout.  The cluster's timeout also ends a worker left waiting that long
# for its next call (parallel's worker loop reads with it), so a bound of
# its own, well below the cluster's, lets the other workers wait out a
# silent one.

# A worker is lost when its connection fails (its process ended, or its
# host did) or when it owes an answer for longer than the timeout (its
# host's link is cut, or it hangs).  A lost worker is named once, in a
# warning; the work item it held is dealt again, before any new one, to
# the next worker free, and it gets nothing more in this call.  Items are
# known by a tag of the caller's, which comes back with their answer
# whichever worker made it, so a caller accounts answers by item, never
# by worker.  Only when every worker is lost does the call fail, with a
# condition that carries what the caller had done so far.

# The workers of one call: the cluster, whether this call started it (and
# forked it with the training sets), which workers owe a result and the
# item each holds, the items of lost workers waiting to be dealt again,
# each worker's host and process id, which workers are lost, and whether
# the cluster was found broken.  progress, set by the caller, gives what it
# has done so far, for the condition of a call that lost every worker.
open_workers <- function(cluster, owned) {
  workers <- new.env(parent = emptyenv())
  workers$cluster <- cluster
  workers$owned <- owned
  workers$inherited <- owned && inherits(cluster[[1L]], "forknode")
  workers$pending <- rep(FALSE, length(cluster))
  workers$lost <- rep(FALSE, length(cluster))
  workers$items <- vector("list", length(cluster))
  workers$requeued <- list()
  workers$sent_at <- rep(NA_real_, length(cluster))
  workers$nodes <- NULL
  workers$broken <- FALSE
  workers$progress <- function() NULL
  workers$timeout <- worker_timeout()
  workers
}

# The option quorbel.worker_timeout, checked before any call goes out:
# NULL, or seconds.
worker_timeout <- function() {
  given <- getOption("quorbel.worker_timeout")
  if (is.null(given)) return(NULL)
  if (!is.numeric(given) || length(given) != 1L || is.na(given) || given <= 0) {
    stop_arg("getOption(\"quorbel.worker_timeout\")", "NULL or a number of seconds above 0", describe(given))
  }
  as.numeric(given)
}

node_call <- function(name) utils::getFromNamespace(name, "parallel")

# Sends fun(args) to worker i, an item known by tag.  An item that may go
# to any worker (movable) is dealt again when worker i is lost before it
# answers; one meant for worker i alone (its share of the data, say) is
# dropped with it.
send_to_worker <- function(workers, i, fun, args, tag = NULL, movable = TRUE) {
  item <- list(fun = fun, args = args, tag = tag, movable = movable)
  suspendInterrupts({
    sent <- tryCatch({
      node_call("sendCall")(workers$cluster[[i]], fun, args)
      TRUE
    }, error = function(e) conditionMessage(e))
    if (isTRUE(sent)) {
      workers$pending[i] <- TRUE
      workers$items[i] <- list(item)
      workers$sent_at[i] <- elapsed_seconds()
    } else {
      lose_workers(workers, i, sprintf("it could not be sent a call: %s", sent), list(item))
    }
  })
}

# The workers free for a new item, once the items of lost workers have been
# dealt again to the first of them.
idle_workers <- function(workers) {
  repeat {
    free <- which(!workers$pending & !workers$lost)
    if (!length(free) || !length(workers$requeued)) return(free)
    item <- workers$requeued[[1L]]
    workers$requeued <- workers$requeued[-1L]
    send_to_worker(workers, free[1L], item$fun, item$args, item$tag)
  }
}

# The next answer of any worker that owes one: its worker, value and tag.
# Only the wait for an answer can be interrupted, so an interrupt never
# loses an answer that was read.  A worker lost meanwhile is named and its
# item dealt again; a worker's error ends the call.
receive_from_any <- function(workers) {
  repeat {
    idle_workers(workers)
    # Nothing in the making with items still owed: no worker is left.
    if (!any(workers$pending)) stop_for_every_worker_lost(workers)
    answer <- read_next_answer(workers)
    if (is.null(answer)) next
    if (inherits(answer$value, "try-error")) {
      drain_workers(workers)
      stop_for_worker_error(workers, answer$worker, as.character(answer$value))
    }
    return(answer)
  }
}

# The next answer, or NULL when a worker was lost instead.
read_next_answer <- function(workers) {
  busy <- which(workers$pending)
  ready <- wait_for_any(workers, busy)
  if (is.null(ready)) return(NULL)
  suspendInterrupts({
    if (is.na(ready)) {
      answer <- tryCatch(node_call("recvOneResult")(workers$cluster[busy]),
                         error = function(e) stop_for_lost_worker(workers, conditionMessage(e)))
      worker <- busy[answer$node]
      value <- answer$value
    } else {
      worker <- ready
      value <- tryCatch(node_call("recvResult")(workers$cluster[[worker]]),
                        error = function(e) structure(conditionMessage(e), class = "lost_connection"))
      if (inherits(value, "lost_connection")) {
        lose_workers(workers, worker, sprintf("its connection failed: %s", unclass(value)))
        return(NULL)
      }
    }
    workers$pending[worker] <- FALSE
    tag <- workers$items[[worker]]$tag
    workers$items[worker] <- list(NULL)
  })
  list(worker = worker, value = value, tag = tag)
}

# The first of the busy workers with an answer to read, once one has it;
# NULL once workers that owe an answer for longer than their connection's
# timeout have been found and lost.  NA for a cluster whose nodes are not
# sockets, which parallel waits for.
wait_for_any <- function(workers, busy) {
  connections <- lapply(workers$cluster[busy], function(node) node$con)
  if (!all(vapply(connections, inherits, logical(1), "sockconn"))) return(NA_integer_)
  limits <- answer_limits(workers, connections)
  repeat {
    left <- workers$sent_at[busy] + limits$seconds - elapsed_seconds()
    if (any(left <= 0)) {
      silent <- left <= 0
      lose_workers(workers, busy[silent], sprintf("it did not answer within %s s, %s",
                                                  format(max(limits$seconds[silent])), limits$named))
      return(NULL)
    }
    ready <- socketSelect(connections, timeout = min(left))
    if (any(ready)) return(busy[which.max(ready)])
  }
}

elapsed_seconds <- function() proc.time()[["elapsed"]]

# How long a worker may owe an answer, per connection, and what sets it.
answer_limits <- function(workers, connections) {
  if (is.null(workers$timeout)) {
    return(list(seconds = vapply(connections, socketTimeout, numeric(1)), named = "the cluster's timeout"))
  }
  list(seconds = rep(workers$timeout, length(connections)), named = "the worker timeout")
}

# Workers found lost, named in one warning; the movable items they held
# (or the one that could not be sent) wait for the next free worker.
lose_workers <- function(workers, lost, reason, unsent = list()) {
  held <- c(workers$items[lost[workers$pending[lost]]], unsent)
  workers$pending[lost] <- FALSE
  workers$items[lost] <- list(NULL)
  workers$lost[lost] <- TRUE
  workers$requeued <- c(workers$requeued, Filter(function(item) item$movable, held))
  warning(structure(class = c("quorbel_worker_lost", "warning", "condition"), list(
    message = sprintf("quorbel: %s %s lost (%s); %s to the other workers, and %s nothing more in this call",
                      describe_workers(workers, lost), if (length(lost) > 1L) "were" else "was", reason,
                      if (length(lost) > 1L) "their work goes" else "its work goes",
                      if (length(lost) > 1L) "they get" else "it gets"),
    call = NULL, workers = lost)))
  invisible()
}

# Reads every answer still owed, and forgets the items waiting for a
# worker: the call is ending, so a worker lost meanwhile is only left out,
# without a warning.  An interrupt, or a failure parallel cannot pin on one
# worker, leaves the cluster marked broken instead.
drain_workers <- function(workers) {
  workers$requeued <- list()
  while (any(workers$pending) && !workers$broken) {
    tryCatch(suppressWarnings(read_next_answer(workers)),
             error = function(e) workers$broken <- TRUE, interrupt = function(e) workers$broken <- TRUE)
  }
}

# fun(...) on every worker not lost; the values in worker order (NULL for
# a worker lost before it answered).
call_every_worker <- function(workers, fun, ...) {
  args <- list(...)
  for (i in which(!workers$lost)) send_to_worker(workers, i, fun, args, tag = i, movable = FALSE)
  values <- vector("list", length(workers$cluster))
  while (any(workers$pending)) {
    answer <- receive_from_any(workers)
    values[answer$worker] <- list(answer$value)
  }
  if (all(workers$lost)) stop_for_every_worker_lost(workers)
  values
}

# Ends the call's use of the cluster.  One that this call started is
# stopped, and its workers still busy with a run (after an interrupt or an
# error) or lost are ended rather than left to finish it.  One given by the
# caller is drained and its workers not lost let go of the call's data and
# stay running; a lost one is left as it is, for the caller to drop.
close_workers <- function(workers) {
  if (workers$owned) {
    ended <- which(workers$pending | workers$lost)
    try(parallel::stopCluster(workers$cluster[!workers$lost]), silent = TRUE)
    for (i in which(workers$lost)) try(close(workers$cluster[[i]]$con), silent = TRUE)
    for (i in ended) if (!is.null(workers$nodes[[i]])) tools::pskill(workers$nodes[[i]]$pid)
    return(invisible())
  }
  # A broken cluster was reported by the error that ended the search.
  if (workers$broken) return(invisible())
  drain_workers(workers)
  if (workers$broken) {
    warning("quorbel: the cluster was left with calls in flight; stop it and make a new one",
            call. = FALSE)
  } else if (!all(workers$lost)) {
    try(suppressWarnings(call_every_worker(workers, release_search_data)), silent = TRUE)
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
  for (i in which(!workers$lost)) {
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

describe_workers <- function(workers, which) {
  paste(vapply(which, function(i) describe_worker(workers, i), character(1)), collapse = ", ")
}

# A worker whose connection failed, on a cluster whose nodes are not
# sockets: parallel's own wait cannot say which one, so none can be left
# out and the cluster is not used any more.
stop_for_lost_worker <- function(workers, message) {
  workers$broken <- TRUE
  stop(sprintf("quorbel: a worker of the cluster cannot be reached (%s); the cluster cannot be used any more: stop it and make a new one",
               message), call. = FALSE)
}

# Every worker lost: the call cannot go on.  The condition (class
# quorbel_workers_lost) carries the lost workers' numbers and, as `done`,
# what the caller had done so far (its progress function's value).
stop_for_every_worker_lost <- function(workers) {
  stop(structure(class = c("quorbel_workers_lost", "error", "condition"), list(
    message = sprintf("quorbel: every worker of the cluster was lost (%s); the work done so far is the condition's 'done'",
                      describe_workers(workers, which(workers$lost))),
    call = NULL, workers = which(workers$lost), done = workers$progress())))
}
