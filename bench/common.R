# What the R benchmarks share: the generated data (and the wide design),
# the timing by median and the machine's description.  Sourced by every R
# benchmark, which sets `runs` (timed runs per figure) or passes `times`.

# The figures of one core keep to one thread per run, whatever the machine
# (runs use every core by default); bench/threads.R asks for its own.
if (is.null(getOption("quorbel.threads"))) options(quorbel.threads = 1L)

# Records of `classes` classes; the first `informative` variables are shifted
# by a class-dependent amount, the others are noise.
generate <- function(n, p, informative, classes, shift, seed) {
  set.seed(seed)
  y <- factor(sample(seq_len(classes) - 1L, n, replace = TRUE))
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, sprintf("v%02d", seq_len(p))))
  centres <- matrix(rnorm(classes * informative, sd = shift), classes, informative)
  x[, seq_len(informative)] <- x[, seq_len(informative)] + centres[as.integer(y), , drop = FALSE]
  list(x = x, y = y)
}

# The wide design of the vignette: 47 records of class 0 then 25 of
# class 1, 7,129 normal variables, the first 20 shifted by `shift` (1) in
# class 1; with `fresh`, also test_x and test_y, that many fresh records
# drawn from the same design (classes in the training proportions).
wide_data <- function(n0 = 47L, n1 = 25L, p = 7129L, shifted = 20L, seed = 2026L, shift = 1,
                      fresh = 0L) {
  set.seed(seed)
  y <- factor(rep(0:1, c(n0, n1)))
  x <- matrix(rnorm((n0 + n1) * p), n0 + n1, p)
  x[y == "1", seq_len(shifted)] <- x[y == "1", seq_len(shifted)] + shift
  if (fresh == 0L) return(list(x = x, y = y))
  test_y <- factor(sample(levels(y), fresh, replace = TRUE, prob = c(n0, n1)), levels = levels(y))
  test_x <- matrix(rnorm(fresh * p), fresh, p)
  test_x[test_y == "1", seq_len(shifted)] <- test_x[test_y == "1", seq_len(shifted)] + shift
  list(x = x, y = y, test_x = test_x, test_y = test_y)
}

# The median elapsed time of `times` calls of expr_fun, and the last value.
median_time <- function(expr_fun, times = runs) {
  elapsed <- numeric(times)
  value <- NULL
  for (i in seq_len(times)) {
    gc(FALSE)
    t0 <- proc.time()[["elapsed"]]
    value <- expr_fun()
    elapsed[i] <- proc.time()[["elapsed"]] - t0
  }
  list(seconds = stats::median(elapsed), value = value)
}

# The candidate runs and distance terms of a quorbel search, from the
# steps it accepted: each step runs every variable that can still change
# (the class column's candidate has the model's rates and needs no run),
# and the search ends with one more round of candidates unless none is
# left; the round right after a step on the class column repeats the one
# before it and makes no run.  A run with u variables switched on adds u
# terms per pair of distinct records; `used` holds each candidate run's u.
quorbel_work <- function(selection, n, backward) {
  p <- length(selection$weights)
  on <- rep(backward, p + 1L)
  # The column of each accepted step (0 for the class column).
  columns <- selection$path$column[selection$path$change != "start"]
  runs <- 0L
  used <- integer(0)
  terms <- sum(on[-1L]) * n * (n - 1)  # the first run
  round <- function() {
    candidates <- which(on[-1L] != !backward) + 1L
    for (j in candidates) {
      trial <- on
      trial[j] <- !backward
      runs <<- runs + 1L
      used <<- c(used, sum(trial[-1L]))
      terms <<- terms + sum(trial[-1L]) * n * (n - 1)
    }
  }
  last <- -1L
  for (column in columns) {
    if (last != 0L) round()
    on[column + 1L] <- !backward
    last <- column
  }
  if (last != 0L) round()
  list(runs = runs, terms = terms, used = used)
}

load_average <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1:3], collapse = " ")

# The CPU, the number of cores and the load average, on one line.
machine_line <- function() {
  cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
  sprintf("%s, %d cores; load average %s", sub("^model name\\s*:\\s*", "", cpu[1L]), length(cpu),
          load_average())
}

# The searches of the benchmarks on the test hosts (bench/hosts.R,
# bench/hosts_faults.R), each a function giving x, y, k and direction, or
# NULL when its data set's package is not installed.
host_searches <- list(
  W1 = function() {
    d <- generate(2000, 30, 5, 3, 1.0, 1)
    list(x = d$x, y = d$y, k = c(1, 3, 5, 7, 9), direction = "forward")
  },
  satellite = function() {
    if (!requireNamespace("mlbench", quietly = TRUE)) return(NULL)
    s <- new.env(); utils::data("Satellite", package = "mlbench", envir = s)
    list(x = as.matrix(s$Satellite[, -37L]), y = s$Satellite$classes, k = c(1, 3, 5), direction = "backward")
  },
  letter = function() {
    if (!requireNamespace("mlbench", quietly = TRUE)) return(NULL)
    s <- new.env(); utils::data("LetterRecognition", package = "mlbench", envir = s)
    list(x = as.matrix(s$LetterRecognition[, -1L]), y = s$LetterRecognition$lettr, k = c(1, 3, 5),
         direction = "forward")
  },
  shuttle = function() {
    if (!requireNamespace("mlbench", quietly = TRUE)) return(NULL)
    s <- new.env(); utils::data("Shuttle", package = "mlbench", envir = s)
    list(x = as.matrix(s$Shuttle[, -10L]), y = s$Shuttle$Class, k = c(1, 3, 5), direction = "forward")
  }
)
