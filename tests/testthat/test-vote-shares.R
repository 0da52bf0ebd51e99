# Class vote shares: each record's share of the votes at the chosen k, the
# k nearest and every further neighbour at exactly the k-th distance among
# the largest k + 15 nearest, counted afresh here in R on small-integer data
# (every distance exact, so heavy ties), and the predicted class as the
# greatest share with the lowest class first among equal ones.

# The shares of each test record, counted from the whole distance matrix:
# neighbours in order of distance, training order among equal ones, as the
# engine's list keeps them.
counted_shares <- function(train, test, cl, k, largest_k, weights = rep(1, ncol(train))) {
  kept <- largest_k + 15L
  t(vapply(seq_len(nrow(test)), function(j) {
    d <- colSums(weights * (t(train) - test[j, ])^2)
    order_ <- order(d, seq_along(d))[seq_len(min(kept, length(d)))]
    near <- d[order_]
    counted <- seq_len(min(k, length(near)))
    if (k < length(near)) counted <- c(counted, k + which(cumprod(near[-seq_len(k)] == near[k]) == 1))
    tally <- tabulate(as.integer(cl)[order_[counted]], nlevels(cl))
    tally / sum(tally)
  }, numeric(nlevels(cl))))
}

small_integer_data <- function(seed, n, p, classes) {
  set.seed(seed)
  list(x = matrix(sample(0:2, n * p, replace = TRUE), n, p,
                  dimnames = list(NULL, paste0("v", seq_len(p)))),
       y = factor(sample(letters[seq_len(classes)], n, replace = TRUE)))
}

test_that("shares equal a fresh count, heavy ties included, and the greatest is the prediction", {
  cases <- list(c(seed = 1, n = 60, p = 2, classes = 2), c(seed = 2, n = 90, p = 1, classes = 3),
                c(seed = 3, n = 120, p = 3, classes = 4), c(seed = 4, n = 40, p = 2, classes = 5))
  for (case in cases) {
    d <- small_integer_data(case[["seed"]], case[["n"]], case[["p"]], case[["classes"]])
    half <- seq_len(case[["n"]] %/% 2)
    for (ks in list(1L, 4L, c(7L, 2L), c(2L, 19L))) {
      fit <- knn_test(d$x[half, , drop = FALSE], d$x[-half, , drop = FALSE], d$y[half], k = ks,
                      prob = TRUE)
      want <- counted_shares(d$x[half, , drop = FALSE], d$x[-half, , drop = FALSE], d$y[half],
                             ks[1], max(ks))
      expect_equal(unname(fit$prob), want, tolerance = 1e-15)
      expect_identical(colnames(fit$prob), levels(d$y))
      expect_equal(rowSums(fit$prob), rep(1, nrow(fit$prob)), tolerance = 1e-12)
      expect_identical(max.col(fit$prob, ties.method = "first"), as.integer(fit$predictions))
      plain <- knn_test(d$x[half, , drop = FALSE], d$x[-half, , drop = FALSE], d$y[half], k = ks)
      expect_identical(fit[names(fit) != "prob"], plain[names(plain) != "prob"])
      expect_null(plain$prob)
    }
  }
})

test_that("shares come with weights, scale factors, a single class and the naive model", {
  d <- small_integer_data(5, 80, 3, 3)
  tr <- 1:50
  w <- c(2, 0, 1)
  fit <- knn_test(d$x[tr, ], d$x[-tr, ], d$y[tr], k = 5, weights = w, prob = TRUE)
  expect_equal(unname(fit$prob), counted_shares(d$x[tr, ], d$x[-tr, ], d$y[tr], 5L, 5L, w),
               tolerance = 1e-15)
  scaled <- knn_test(d$x[tr, ], d$x[-tr, ], d$y[tr], k = 5, scale_factors = c(0.5, 1, 1), prob = TRUE)
  expect_equal(unname(scaled$prob),
               counted_shares(d$x[tr, ] * rep(c(2, 1, 1), each = 50), d$x[-tr, ] * rep(c(2, 1, 1), each = 30),
                              d$y[tr], 5L, 5L),
               tolerance = 1e-15)
  one <- knn_test(d$x[tr, ], d$x[-tr, ], factor(rep("b", 50), levels = c("a", "b")), k = 3, prob = TRUE)
  expect_identical(unname(one$prob), cbind(rep(0, 30), rep(1, 30)))
  naive <- knn_test(d$x[tr, ], d$x[-tr, ], d$y[tr], k = 3, weights = c(0, 0, 0), prob = TRUE)
  share <- as.vector(table(d$y[tr])) / 50
  expect_equal(unname(naive$prob), matrix(share, 30, 3, byrow = TRUE), tolerance = 0)
  expect_identical(max.col(naive$prob, ties.method = "first"), as.integer(naive$predictions))
})

test_that("the winning share is class::knn's on data without vote ties", {
  skip_if_not_installed("class")
  train <- two_class_data(11, 120, 3)
  test <- two_class_data(12, 50, 3)
  for (k in c(1L, 5L, 9L)) {
    fit <- knn_test(train$x, test$x, train$y, k = k, prob = TRUE)
    peer <- class::knn(train$x, test$x, train$y, k = k, prob = TRUE)
    expect_identical(fit$predictions, factor(as.character(peer), levels = levels(train$y)))
    expect_equal(apply(fit$prob, 1, max), attr(peer, "prob"), tolerance = 1e-15)
  }
})

test_that("predict gives the shares at its k, and classes by default as before", {
  d <- small_integer_data(6, 90, 3, 3)
  fit <- knn_select(d$x[1:60, ], d$y[1:60], k = 1:6, scaling = "sd", verbose = FALSE)
  new <- d$x[61:90, ]
  shares <- predict(fit, new, type = "prob")
  expect_identical(dim(shares), c(30L, 3L))
  expect_identical(colnames(shares), levels(d$y))
  expect_identical(max.col(shares, ties.method = "first"), as.integer(predict(fit, new)))
  expect_identical(predict(fit, new, type = "class"), predict(fit, new))
  at_five <- predict(fit, new, k = 5, type = "p")
  expect_identical(max.col(at_five, ties.method = "first"), as.integer(predict(fit, new, k = 5)))
  # The chosen variables, with the fit's scaling, counted afresh.
  used <- fit$weights > 0
  factors <- if (fit$scaled) fit$scale_factors else rep(1, 3)
  scale <- function(m) sweep(m, 2, factors, "/")
  expect_equal(unname(at_five),
               counted_shares(scale(d$x[1:60, ]), scale(new), d$y[1:60], 5L, 6L, as.numeric(used)),
               tolerance = 1e-15)
  framed <- predict(fit, data.frame(new, truth = d$y[61:90]), type = "prob")
  expect_identical(unname(framed[, ]), unname(shares))
  # A fit from x and y takes no column of newdata for the true classes.
  expect_null(attr(framed, "rates"))
})

test_that("shares are the same bits on two threads as on one, on every path", {
  old <- options(quorbel.threads_on_every_run = TRUE)
  on.exit(options(old))
  d <- small_integer_data(8, 400, 2, 3)
  tr <- 1:300
  for (weights in list(c(1, 1), c(0.5, 2))) {
    one <- knn_test(d$x[tr, ], d$x[-tr, ], d$y[tr], k = c(3, 9), weights = weights, prob = TRUE,
                    threads = 1)
    two <- knn_test(d$x[tr, ], d$x[-tr, ], d$y[tr], k = c(3, 9), weights = weights, prob = TRUE,
                    threads = 2)
    expect_identical(two, one)
  }
  fit <- knn_select(d$x[tr, ], d$y[tr], k = 1:5, verbose = FALSE, threads = 1)
  expect_identical(predict(fit, d$x[-tr, ], type = "prob", threads = 2),
                   predict(fit, d$x[-tr, ], type = "prob", threads = 1))
})
