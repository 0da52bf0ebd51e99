# knn_neighbours against a brute-force oracle in R that adds the terms
# w * (d * d) in variable order, as the engine does, so that the distances
# must be the same bits; ties at the k-th distance by hand; the paths of
# the engine and their threads; the conventions of FNN and RANN where
# they are installed; and the refusals.

# Every test record's k nearest training records by (distance, index),
# from the squared distances of the columns of positive weight.
oracle_neighbours <- function(train, test, k, weights = rep(1, ncol(train)), left_out = FALSE) {
  sums <- matrix(0, nrow(test), nrow(train))
  for (v in which(weights > 0)) {
    d <- outer(test[, v], train[, v], "-")
    sums <- sums + weights[v] * (d * d)
  }
  if (left_out) diag(sums) <- Inf
  index <- t(apply(sums, 1L, function(s) order(s)[seq_len(k)]))
  dim(index) <- c(nrow(test), k)
  list(nn.index = index, nn.dist = matrix(sums[cbind(rep(seq_len(nrow(test)), k), c(index))], nrow(test), k))
}

test_that("ties at the k-th distance go to the lower training index", {
  train <- matrix(c(1, 3, -1, 3, 1, 5), ncol = 1)
  got <- knn_neighbours(train, matrix(2), k = 5, distance = "squared")
  expect_identical(got$nn.index, matrix(c(1L, 2L, 4L, 5L, 3L), 1L))
  expect_identical(got$nn.dist, matrix(c(1, 1, 1, 1, 9), 1L))
  self <- knn_neighbours(train, k = 5)
  expect_identical(self$nn.index[2L, ], c(4L, 1L, 5L, 6L, 3L))
  expect_identical(self$nn.dist[2L, ], c(0, 2, 2, 2, 4))
})

test_that("lists and distances are the oracle's bits, with weights, subsets and scaling", {
  d <- two_class_data(31, 160, 4)
  x <- d$x
  x[, 3] <- round(x[, 3])   # ties
  test <- x[1:40, ] + 0.25
  w <- c(1, 0.5, 2, 0)
  expect_identical(knn_neighbours(x, test, k = 12, weights = w, distance = "squared")[1:2],
                   oracle_neighbours(x, test, 12, w))
  expect_identical(knn_neighbours(x, k = 159, distance = "squared")[1:2],
                   oracle_neighbours(x, x, 159, left_out = TRUE))
  # A subset by name needs only those columns of the test records.
  sub <- knn_neighbours(x, test[, c("x3", "x1")], k = 7, variables = c("x1", "x3"), distance = "squared")
  expect_identical(sub[1:2], oracle_neighbours(x, test, 7, c(1, 0, 1, 0)))
  expect_identical(sub$variables, c("x1", "x3"))
  # Roots of the same sums, and scaling by the factors it reports.
  expect_identical(knn_neighbours(x, test, k = 5)$nn.dist, sqrt(oracle_neighbours(x, test, 5)$nn.dist))
  for (scaling in c("sd", "mad")) {
    got <- knn_neighbours(as.data.frame(x), as.data.frame(test), k = 9, scaling = scaling, distance = "squared")
    f <- got$scale_factors
    expect_named(f, colnames(x))
    expect_identical(got[1:2], oracle_neighbours(sweep(x, 2L, f, "/"), sweep(test, 2L, f, "/"), 9))
  }
  expect_equal(unname(knn_neighbours(x, k = 1, scaling = "sd")$scale_factors), unname(apply(x, 2L, sd)))
})

test_that("every path and thread count gives the same lists", {
  # Small sets, the block scan and the index search; the option gives even
  # small runs their threads (and leaves the scan of small sets out).
  shapes <- list(list(n = 30, p = 3), list(n = 900, p = 12), list(n = 6000, p = 2))
  for (s in shapes) {
    d <- two_class_data(s$n, s$n, s$p)
    x <- round(d$x * 2) / 2
    test <- x[seq_len(min(200, s$n)), , drop = FALSE] + 0.125
    want <- list(knn_neighbours(x, k = 25, threads = 1), knn_neighbours(x, test, k = 25, threads = 1))
    old <- options(quorbel.threads_on_every_run = TRUE)
    for (threads in c(1L, 2L, 3L, 7L)) {
      expect_identical(list(knn_neighbours(x, k = 25, threads = threads),
                            knn_neighbours(x, test, k = 25, threads = threads)), want)
    }
    options(old)
  }
})

# Continuous data: no two neighbours of a record tie.
test_that("switching from FNN keeps the indices and the distances", {
  skip_if_not_installed("FNN")
  d <- two_class_data(33, 300, 3)
  test <- d$x[1:50, ] + 0.01
  ours <- knn_neighbours(d$x, test, k = 6)
  theirs <- FNN::get.knnx(d$x, test, k = 6)
  expect_identical(ours$nn.index, theirs$nn.index)
  expect_equal(ours$nn.dist, theirs$nn.dist, tolerance = 1e-12)
  expect_identical(knn_neighbours(d$x, k = 6)$nn.index, FNN::get.knn(d$x, k = 6)$nn.index)
})

test_that("switching from RANN keeps the indices and the distances", {
  skip_if_not_installed("RANN")
  d <- two_class_data(34, 300, 3)
  test <- d$x[1:50, ] + 0.01
  ours <- knn_neighbours(d$x, test, k = 6)
  theirs <- RANN::nn2(d$x, test, k = 6)
  expect_identical(ours$nn.index, theirs$nn.idx)
  expect_equal(ours$nn.dist, theirs$nn.dists, tolerance = 1e-12)
})

test_that("refusals name the argument", {
  x <- matrix(c(1, 2, 3, 4, 5, 6), 3, dimnames = list(NULL, c("a", "b")))
  expect_error(knn_neighbours(x, k = 3), "'k' must be at most 2 (the number of candidate neighbours); it holds 3",
               fixed = TRUE)
  expect_error(knn_neighbours(x, x, k = 1:2), "'k' must be a whole number", fixed = TRUE)
  expect_error(knn_neighbours(x, matrix(1, 1, 3)), "'test' must be of 2 variables like 'train'", fixed = TRUE)
  expect_error(knn_neighbours(x, variables = "c"), "'variables' must be NULL, or names or positions of columns of 'train' (2 columns); 'c' is not one",
               fixed = TRUE)
  expect_error(knn_neighbours(x, weights = c(1, 0), variables = "b"),
               "'weights' must be positive for at least one of the chosen variables; every one has weight 0", fixed = TRUE)
  expect_error(knn_neighbours(x, weights = c(1, -1)), "'weights' must be 2 finite non-negative numbers", fixed = TRUE)
  expect_error(knn_neighbours(x, distance = "manhattan"), "'distance' must be one of \"euclidean\", \"squared\"",
               fixed = TRUE)
  expect_error(knn_neighbours(x[1, , drop = FALSE]), "'train' must be a matrix with at least 2 records when 'test' is NULL",
               fixed = TRUE)
  expect_error(knn_neighbours(data.frame(a = "u")), "'train' must be numeric", fixed = TRUE)
})

test_that("lists found on workers, of test records or of the training records left out, are one process's", {
  skip_on_os("windows")
  set.seed(93)
  # Few distinct values: many records at distance 0 from each other, so
  # that a record's own is often beyond its first k + 1 at distance 0.
  x <- cbind(a = sample(0:2, 120, replace = TRUE), b = sample(0:1, 120, replace = TRUE),
             c = round(rnorm(120), 1))
  cluster <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cluster))
  cases <- list(list(k = 5), list(k = 30, weights = c(1, 1, 0)), list(k = 3, scaling = "sd"),
                list(k = 1, distance = "squared", scaling = "mad"), list(k = 4, test = TRUE),
                list(k = 119))
  for (case in cases) {
    find_on <- function(workers) {
      knn_neighbours(x, if (isTRUE(case$test)) x[1:40, ] + 0.05, k = case$k, weights = case$weights,
                     scaling = if (is.null(case$scaling)) "none" else case$scaling,
                     distance = if (is.null(case$distance)) "euclidean" else case$distance,
                     workers = workers)
    }
    expect_identical(find_on(cluster), find_on(NULL))
  }
})
