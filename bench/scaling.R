# The scaling run of the engine benchmarks (BM_ScalingRun, in the CSV that
# Google Benchmark writes with --benchmark_out): a table of the median times
# against the records, per data and variables in use, of the two ways a run
# finds its lists (the index search and the block scan) and of the whole
# run with the path the engine chooses; the ratio of the two paths at each
# size, the path chosen, the growth exponent between 16,000 and 128,000
# records, and a log-log plot of the times.
#
# Usage: Rscript scaling.R CSV PNG

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L) stop("usage: Rscript scaling.R CSV PNG")

# Google Benchmark puts its context lines before the CSV header.
lines <- readLines(args[[1L]])
results <- utils::read.csv(text = lines[seq(grep("^name,", lines)[1L], length(lines))],
                           stringsAsFactors = FALSE)
results <- results[grepl("^\"?BM_ScalingRun/.*_median\"?$", results$name), ]
field <- function(key, default) {
  found <- regmatches(results$name, regexec(paste0(key, ":([0-9]+)"), results$name))
  vapply(found, function(m) if (length(m) == 2L) as.integer(m[[2L]]) else default, integer(1))
}
seconds_per_unit <- c(ns = 1e-9, us = 1e-6, ms = 1e-3, s = 1)
runs <- data.frame(data = ifelse(field("rounded", 0L) == 1L, "tied", "continuous"),
                   used = field("used", NA_integer_), records = field("records", NA_integer_),
                   path = c("whole run", "index", "block scan")[field("path", 0L) + 1L],
                   seconds = results$real_time * seconds_per_unit[results$time_unit],
                   index_chosen = if (is.null(results$index.chosen)) NA else results$index.chosen == 1,
                   stringsAsFactors = FALSE)
paths <- intersect(c("index", "block scan", "whole run"), unique(runs$path))
sizes <- sort(unique(runs$records))

time_of <- function(data, used, path, records) {
  hit <- runs$seconds[runs$data == data & runs$used == used & runs$path == path & runs$records == records]
  if (length(hit) == 1L) hit else NA_real_
}
exponent <- function(data, used, path, from = 16000, to = 128000) {
  log(time_of(data, used, path, to) / time_of(data, used, path, from)) / log(to / from)
}
format_time <- function(s) ifelse(is.na(s), "-", ifelse(s < 1, sprintf("%.4f", s), sprintf("%.2f", s)))

cat("Seconds per leave-one-out run (k = 1, 3, 5, 7, 9; 3 classes), median.  index and block scan:\n")
cat("the neighbour search of the run by that path; whole run: do_nn with the path it chooses\n")
cat("(the row 'chosen').  Exponent: log(t(128000) / t(16000)) / log(8).\n\n")
for (data in unique(runs$data)) {
  header <- sprintf("%-11s %4s %-11s %s %9s", data, "used", "path",
                    paste(sprintf("%9d", sizes), collapse = " "), "exponent")
  cat(header, "\n", strrep("-", nchar(header)), "\n", sep = "")
  for (used in sort(unique(runs$used[runs$data == data]))) {
    for (path in paths) {
      times <- vapply(sizes, function(n) time_of(data, used, path, n), numeric(1))
      cat(sprintf("%-11s %4d %-11s %s %9.2f\n", "", used, path,
                  paste(sprintf("%9s", format_time(times)), collapse = " "), exponent(data, used, path)))
    }
    if (all(c("index", "block scan") %in% paths)) {
      ratio <- vapply(sizes, function(n) time_of(data, used, "block scan", n) / time_of(data, used, "index", n),
                      numeric(1))
      cat(sprintf("%-11s %4s %-11s %s\n", "", "", "block/index",
                  paste(ifelse(is.na(ratio), sprintf("%9s", "-"), sprintf("%8.1fx", ratio)), collapse = " ")))
    }
    chosen <- vapply(sizes, function(n) {
      hit <- runs$index_chosen[runs$data == data & runs$used == used & runs$records == n]
      hit <- hit[!is.na(hit)]
      if (length(hit) == 0L) "-" else if (hit[1L]) "index" else "block"
    }, character(1))
    cat(sprintf("%-11s %4s %-11s %s\n", "", "", "chosen", paste(sprintf("%9s", chosen), collapse = " ")))
  }
  cat("\n")
}

# One panel per kind of data; a colour per number of variables in use, a
# line type per path (the whole run follows the path it chooses, and is
# left out of the plot).
used_levels <- sort(unique(runs$used))
colours <- setNames(c("black", "red3", "blue3", "darkgreen", "darkorange3", "purple", "deepskyblue3",
                      "goldenrod3")[seq_along(used_levels)],
                    used_levels)
drawn <- setdiff(paths, "whole run")
line_types <- setNames(c(1L, 2L)[seq_along(drawn)], drawn)
png(args[[2L]], width = 1400, height = 700, res = 110)
kinds <- unique(runs$data)
par(mfrow = c(1L, length(kinds)), mar = c(4.5, 5, 3, 1))
for (data in kinds) {
  shown <- runs[runs$data == data, ]
  plot(range(sizes), range(runs$seconds), log = "xy", type = "n", xaxt = "n", yaxt = "n",
       xlab = "records", ylab = "seconds to find the lists of one leave-one-out run",
       main = sprintf("%s data", data))
  axis(1, at = sizes, labels = format(sizes, big.mark = ",", scientific = FALSE))
  decades <- 10^seq(-4, 3)
  axis(2, at = decades, labels = format(decades, scientific = FALSE, drop0trailing = TRUE), las = 1)
  for (used in sort(unique(shown$used))) {
    for (path in drawn) {
      line <- shown[shown$used == used & shown$path == path, ]
      line <- line[order(line$records), ]
      lines(line$records, line$seconds, col = colours[[as.character(used)]], lty = line_types[[path]],
            type = "b", pch = 19, cex = 0.6)
    }
  }
  # The growth of n and of n^2 from the smallest time, for reference.
  base <- min(shown$seconds[shown$records == min(sizes)])
  lines(sizes, base * (sizes / min(sizes))^2, col = "grey60", lty = 4L)
  lines(sizes, base * (sizes / min(sizes))^1.3, col = "grey60", lty = 5L)
  legend("topleft", bty = "n", cex = 0.8,
         legend = c(sprintf("%d variable%s", sort(unique(shown$used)), ifelse(sort(unique(shown$used)) == 1L, "", "s")),
                    drawn, "n^2", "n^1.3"),
         col = c(colours[as.character(sort(unique(shown$used)))], rep("black", length(drawn)), "grey60", "grey60"),
         lty = c(rep(1L, length(unique(shown$used))), line_types, 4L, 5L))
}
invisible(dev.off())
cat(sprintf("plot: %s\n", args[[2L]]))
