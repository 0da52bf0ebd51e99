# The hosts that tools/test-hosts made for this run (make test-hosts), and
# clusters of worker processes on them.
source(file.path("..", "testthat", "helper-data.R"))

test_hosts <- strsplit(Sys.getenv("QUORBEL_HOSTS"), " ", fixed = TRUE)[[1L]]
skip_without_hosts <- function() {
  skip_if(length(test_hosts) == 0L, "no test hosts: run under tools/test-hosts (make test-hosts)")
}

# per_host workers on each host, in host order, started over the test
# hosts' own rshcmd and reaching the master at its address on the bridge.
hosts_cluster <- function(per_host = 3L, ...) {
  parallel::makePSOCKcluster(rep(test_hosts, each = per_host), master = Sys.getenv("QUORBEL_HOSTS_MASTER"),
                             rshcmd = Sys.getenv("QUORBEL_HOSTS_RSHCMD"), ...)
}

# Bytes this host has sent on an interface.
sent_bytes <- function(interface) {
  as.numeric(readLines(file.path("/sys/class/net", interface, "statistics", "tx_bytes")))
}

# Makes the training set held by a worker end its process, or cut its
# host's link at the switch, when a run first reads it; with the link cut
# the worker goes on and answers into the void.  The binding lives among
# the data that a search lets go of when it ends.
sabotage_worker <- function(cl, what, address = "") {
  sabotage <- function(what, tool, address) {
    held <- NULL
    makeActiveBinding("sets", function(value) {
      if (!missing(value)) return(held <<- value)
      if (what == "die") quit(save = "no")
      if (!is.null(address)) system2(tool, c("cut", address))
      address <<- NULL
      held
    }, asNamespace("quorbel")$worker_search)
    TRUE
  }
  environment(sabotage) <- globalenv()
  invisible(parallel::clusterCall(cl, sabotage, what, Sys.getenv("QUORBEL_HOSTS_TOOL"), address))
}
