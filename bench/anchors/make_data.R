# The anchors' data sets, written once for every tool to read (see
# anchors.py): for each shape a folder with shape.txt ("n_train n_test
# variables classes k leave_one_out"), the training values variable by
# variable as doubles (train_x.f64), their classes from 0 (train_y.i32) and,
# for a test set, test_x.f64 and test_y.i32.
#
# Usage: Rscript make_data.R DIR [SHAPE...]

script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "..", "common.R"))

args <- commandArgs(trailingOnly = TRUE)
root <- args[[1L]]
wanted <- args[-1L]

write_set <- function(name, x, y, k, test_x = NULL, test_y = NULL) {
  dir <- file.path(root, name)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  storage.mode(x) <- "double"
  writeBin(as.vector(x), file.path(dir, "train_x.f64"))
  writeBin(as.integer(y) - 1L, file.path(dir, "train_y.i32"))
  loo <- is.null(test_x)
  if (!loo) {
    storage.mode(test_x) <- "double"
    writeBin(as.vector(test_x), file.path(dir, "test_x.f64"))
    writeBin(as.integer(test_y) - 1L, file.path(dir, "test_y.i32"))
  }
  writeLines(sprintf("%d %d %d %d %d %d", nrow(x), if (loo) nrow(x) else nrow(test_x), ncol(x),
                     nlevels(y), k, as.integer(loo)), file.path(dir, "shape.txt"))
}

# A test set drawn with its training set from one design, then split.
test_set <- function(name, p, seed) {
  d <- generate(250000, p, 5, 3, 1.0, seed)
  train <- seq_len(200000)
  write_set(name, d$x[train, ], d$y[train], 15L, d$x[-train, ], d$y[-train])
}

mlbench_set <- function(name, set, class_column, k) {
  e <- new.env()
  utils::data(list = set, package = "mlbench", envir = e)
  d <- e[[set]]
  write_set(name, as.matrix(d[, -class_column]), d[[class_column]], k)
}

shapes <- list(
  test10 = function() test_set("test10", 10, 41),
  test50 = function() test_set("test50", 50, 42),
  loo200k = function() { d <- generate(200000, 5, 5, 3, 1.0, 43); write_set("loo200k", d$x, d$y, 15L) },
  loo1m = function() { d <- generate(1000000, 5, 5, 3, 1.0, 44); write_set("loo1m", d$x, d$y, 15L) },
  W1 = function() { d <- generate(2000, 30, 5, 3, 1.0, 1); write_set("W1", d$x, d$y, 9L) },
  letter = function() mlbench_set("letter", "LetterRecognition", 1L, 5L),
  satellite = function() mlbench_set("satellite", "Satellite", 37L, 5L)
)
for (name in wanted) {
  if (file.exists(file.path(root, name, "shape.txt"))) next
  if (name %in% c("letter", "satellite") && !requireNamespace("mlbench", quietly = TRUE)) next
  shapes[[name]]()
}
