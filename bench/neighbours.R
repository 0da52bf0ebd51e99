# The neighbours themselves against FNN and RANN, in one R process: the
# 50,000 test records among 200,000 x 10 with k = 15, and the training set
# against itself on 1,000,000 x 5 with k = 15; on one core and on every
# core; knn_test and knn_loo voting with the same neighbours beside them; the share of
# records whose indices agree with the peers' where no two of a record's
# neighbours tie; and each call's peak memory beyond what the process held
# before it, against the output's own size and the data's.
#   Rscript bench/neighbours.R [RUNS] [PART]   (PART: test, self or both)
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L
part <- if (length(args) >= 2L) args[[2L]] else "both"
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), "common.R"))
suppressPackageStartupMessages(library(quorbel))
have_fnn <- requireNamespace("FNN", quietly = TRUE)
have_rann <- requireNamespace("RANN", quietly = TRUE)
cores <- parallel::detectCores()
cat(sprintf("load average at the start %s; %d cores\n", paste(readLines("/proc/loadavg"), collapse = ""), cores))

# The process's resident memory now and its peak since the last reset, in
# bytes (Linux: the peak is reset by writing 5 to clear_refs).
memory_kb <- function(field) {
  line <- grep(sprintf("^%s:", field), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}
peak_beyond <- function(expr_fun) {
  gc(FALSE)
  writeLines("5", "/proc/self/clear_refs")
  before <- memory_kb("VmRSS")
  value <- expr_fun()
  list(bytes = memory_kb("VmHWM") - before, value = value)
}

# Records whose k neighbours' distances are all distinct, and among
# them the share whose indices equal the peer's.
agreement <- function(ours, theirs_index) {
  distinct <- apply(ours$nn.dist, 1L, function(d) !anyDuplicated(d))
  mean(rowSums(ours$nn.index[distinct, , drop = FALSE] == theirs_index[distinct, , drop = FALSE]) == ncol(theirs_index))
}

report <- function(label, seconds, base = NA_real_) {
  cat(sprintf("  %-44s %8.2f s%s\n", label, seconds,
              if (is.na(base)) "" else sprintf("   %6.1fx", base / seconds)))
}

memory_line <- function(peak, output_bytes, data_bytes) {
  cat(sprintf("  peak beyond the process's memory before the call, every core: %.1f MB; output %.1f MB, data %.1f MB: (peak - data) / output = %.2f\n",
              peak / 2^20, output_bytes / 2^20, data_bytes / 2^20, (peak - data_bytes) / output_bytes))
}

if (part %in% c("test", "both")) {
  cat("\n== 50,000 test records among 200,000 x 10, k = 15 ==\n")
  set.seed(2027)
  train <- matrix(rnorm(200000 * 10), 200000, 10)
  test <- matrix(rnorm(50000 * 10), 50000, 10)
  y <- factor(sample(0:1, 200000, replace = TRUE))
  k <- 15L
  one <- median_time(function() knn_neighbours(train, test, k = k, threads = 1L), runs)
  all <- median_time(function() knn_neighbours(train, test, k = k, threads = cores), runs)
  vote_one <- median_time(function() knn_test(train, test, y, k = k, threads = 1L), runs)
  vote_all <- median_time(function() knn_test(train, test, y, k = k, threads = cores), runs)
  peers <- list()
  if (have_rann) peers$`RANN::nn2` <- median_time(function() RANN::nn2(train, test, k = k), 1L)
  if (have_fnn) peers$`FNN::get.knnx` <- median_time(function() FNN::get.knnx(train, test, k = k), 1L)
  fastest_peer <- if (length(peers)) min(vapply(peers, `[[`, 0, "seconds")) else NA_real_
  cat("  (ratios against the faster peer)\n")
  for (name in names(peers)) report(name, peers[[name]]$seconds, fastest_peer)
  report("knn_neighbours, 1 thread", one$seconds, fastest_peer)
  report(sprintf("knn_neighbours, %d threads", cores), all$seconds, fastest_peer)
  report("knn_test voting at k = 15, 1 thread", vote_one$seconds, fastest_peer)
  report(sprintf("knn_test voting at k = 15, %d threads", cores), vote_all$seconds, fastest_peer)
  if (have_rann) cat(sprintf("  index agreement with RANN::nn2 (records without ties): %.4f\n",
                             agreement(one$value, peers$`RANN::nn2`$value$nn.idx)))
  if (have_fnn) cat(sprintf("  index agreement with FNN::get.knnx (records without ties): %.4f\n",
                            agreement(one$value, peers$`FNN::get.knnx`$value$nn.index)))
  peak <- peak_beyond(function() knn_neighbours(train, test, k = k, threads = cores))
  memory_line(peak$bytes, 50000 * k * 12, (200000 + 50000) * 10 * 8)
}

if (part %in% c("self", "both")) {
  cat("\n== 1,000,000 x 5 against itself, k = 15 ==\n")
  rm(list = intersect(ls(), c("train", "test", "one", "all", "peers", "peak")))
  gc(FALSE)
  set.seed(2028)
  x <- matrix(rnorm(1e6 * 5), 1e6, 5)
  k <- 15L
  one <- median_time(function() knn_neighbours(x, k = k, threads = 1L), runs)
  all <- median_time(function() knn_neighbours(x, k = k, threads = cores), runs)
  y <- factor(sample(0:1, 1e6, replace = TRUE))
  vote_one <- median_time(function() knn_loo(x, y, k = k, threads = 1L), runs)
  vote_all <- median_time(function() knn_loo(x, y, k = k, threads = cores), runs)
  fnn <- if (have_fnn) median_time(function() FNN::get.knn(x, k = k), 1L)
  base <- if (have_fnn) fnn$seconds else NA_real_
  if (have_fnn) report("FNN::get.knn", fnn$seconds, base)
  report("knn_neighbours, 1 thread", one$seconds, base)
  report(sprintf("knn_neighbours, %d threads", cores), all$seconds, base)
  report("knn_loo voting at k = 15, 1 thread", vote_one$seconds, base)
  report(sprintf("knn_loo voting at k = 15, %d threads", cores), vote_all$seconds, base)
  if (have_fnn) cat(sprintf("  index agreement with FNN::get.knn (records without ties): %.4f\n",
                            agreement(one$value, fnn$value$nn.index)))
  rm(one, all, fnn, vote_one, vote_all)
  peak <- peak_beyond(function() knn_neighbours(x, k = k, threads = cores))
  memory_line(peak$bytes, 1e6 * k * 12, 1e6 * 5 * 8)
}
cat(sprintf("load average at the end %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
