# Backward elimination on real data sets from mlbench, timed through the R
# package on one core: letter recognition (20,000 records x 16 integer
# variables of 0 to 15, 26 classes), the satellite images (6,435 x 36,
# 6 classes) and the space shuttle (58,000 x 9, 7 classes), k = 1, 3, 5.
# Each elimination is timed once, with its candidate runs and how far the
# process's resident memory rose above what it held before the call; then
# one leave-one-out run of 100,000 records x 30 normal variables (k = 1, 3,
# 5, 7, 9, 3 classes), the median of RUNS.  The data sets need the mlbench
# package (Suggests); without it this part says so and ends.
#
# Usage: Rscript real_data.R [RUNS]

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L

memory_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) / 1024
}
restart_peak <- function() {
  tryCatch(writeLines("5", "/proc/self/clear_refs"), error = function(e) NULL)
}

eliminate <- function(name, x, y, ks) {
  gc(FALSE)
  before <- memory_mb("VmRSS")
  restart_peak()
  t0 <- proc.time()[["elapsed"]]
  selection <- knn_select(x, y, k = ks, direction = "backward", verbose = FALSE)
  seconds <- proc.time()[["elapsed"]] - t0
  peak <- memory_mb("VmHWM") - before
  work <- quorbel_work(selection, as.numeric(nrow(x)), backward = TRUE)
  cat(sprintf("%-34s %7.1f s   %d candidate runs (%.3f s each)   %d variables kept, best rate %.4f at k = %d   memory +%.0f MB\n",
              name, seconds, work$runs, seconds / work$runs, length(selection$variables),
              selection$best_rate, selection$best_k, peak))
}

cat(machine_line(), "\n", sep = "")
cat(sprintf("R %s, quorbel %s; eliminations timed once; one core\n\n", getRversion(),
            packageVersion("quorbel")))

if (requireNamespace("mlbench", quietly = TRUE)) {
  sets <- new.env()
  utils::data(list = c("LetterRecognition", "Satellite", "Shuttle"), package = "mlbench", envir = sets)
  letter <- sets$LetterRecognition
  eliminate("letter 20000x16, k = 1, 3, 5", as.matrix(letter[, -1L]), letter$lettr, c(1L, 3L, 5L))
  satellite <- sets$Satellite
  eliminate("satellite 6435x36, k = 1, 3, 5", as.matrix(satellite[, -37L]), satellite$classes, c(1L, 3L, 5L))
  shuttle <- sets$Shuttle
  eliminate("shuttle 58000x9, k = 1, 3, 5", as.matrix(shuttle[, -10L]), shuttle$Class, c(1L, 3L, 5L))
} else {
  cat("mlbench is not installed: the eliminations on real data are left out\n")
}

wide <- generate(100000, 30, 5, 3, 1.0, 24)
one <- median_time(function() knn_select(wide$x, wide$y, k = c(1L, 3L, 5L, 7L, 9L), direction = "backward",
                                         max_steps = 0, verbose = FALSE))
cat(sprintf("%-34s %7.1f s   rate %.4f\n", "one run 100000x30, k = 1 .. 9", one$seconds,
            one$value$best_rate))
cat(sprintf("\nload average at the end %s\n", load_average()))
