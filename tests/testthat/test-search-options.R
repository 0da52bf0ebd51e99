# The options of a search beyond knnvar's rules: strict steps, the finer
# ranking of candidates of equal score, and the screen before the search.
# The search is checked against one written out here, on data without
# distance or vote ties (continuous values, two classes, odd k), where the
# leave-one-out rates are class::knn.cv's.

# The records' shares of their own class among their k nearest others,
# added up as a fraction: its numerator and denominator, whole numbers.
own_class_share <- function(x, y, k) {
  d <- as.matrix(stats::dist(x))
  diag(d) <- Inf
  own <- 0
  for (i in seq_along(y)) own <- own + sum(y[order(d[i, ])[seq_len(k)]] == y[i])
  c(own, k)
}

# Whether fraction a is above fraction b, exactly.
share_above <- function(a, b) a[1L] * b[2L] > b[1L] * a[2L]
share_equal <- function(a, b) a[1L] * b[2L] == b[1L] * a[2L]

# The search of knn_select written out: columns 0 (the class column, whose
# rates are the model's) to p tried in order, a candidate scored by its
# lowest rate (the last k among equal ones), ranked by score, then under
# the finer rule by its errors added over the k list and the own-class
# share at its k, both exactly, then by column (the later first).
reference_search <- function(x, y, ks, backward, strict, finer, max_steps = Inf) {
  p <- ncol(x)
  on <- rep(backward, p + 1L)
  switched <- !backward
  majority <- levels(y)[which.max(table(y))]
  rates_of <- function(w) {
    if (!any(w[-1L])) return(rep(mean(y != majority), length(ks)))
    vapply(ks, function(k) mean(class::knn.cv(x[, w[-1L], drop = FALSE], y, k = k) != y), numeric(1))
  }
  share_of <- function(w, k) {
    if (!any(w[-1L])) return(c(sum(table(y)[as.character(y)]), length(y)))
    own_class_share(x[, w[-1L], drop = FALSE], y, k)
  }
  model <- rates_of(on)
  best_k <- which(model == min(model))[1L]
  best_rate <- min(model)
  steps <- 0
  last <- -1L
  while (steps < max_steps && last != 0L) {
    best <- NULL
    for (j in which(on != switched) - 1L) {
      trial <- on
      trial[j + 1L] <- switched
      r <- if (j == 0L) model else rates_of(trial)
      c <- list(column = j, rates = r, score = min(r), k = max(which(r == min(r))),
                errors = sum(round(r * length(y))), weights = trial, share = NULL)
      if (is.null(best) || c$score < best$score) { best <- c; next }
      if (c$score > best$score) next
      if (finer && c$errors != best$errors) { if (c$errors < best$errors) best <- c; next }
      if (finer) {
        c$share <- share_of(c$weights, ks[c$k])
        if (is.null(best$share)) best$share <- share_of(best$weights, ks[best$k])
        if (!share_equal(c$share, best$share)) { if (share_above(c$share, best$share)) best <- c; next }
      }
      best <- c
    }
    if (is.null(best) || (if (strict) best$score >= best_rate else best$score > best_rate)) break
    on <- best$weights
    model <- best$rates
    best_rate <- best$score
    best_k <- best$k
    last <- best$column
    steps <- steps + 1
  }
  list(weights = as.numeric(on[-1L]), rates = model, best_k = ks[best_k])
}

test_that("strict steps and the finer ranking follow the search written out", {
  skip_if_not_installed("class")
  ks <- c(1L, 3L, 5L)
  cases <- expand.grid(seed = c(41, 42), backward = c(FALSE, TRUE), strict = c(FALSE, TRUE),
                       ties = c("column", "votes"), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    d <- two_class_data(case$seed, 30, 6)
    fit <- knn_select(d$x, d$y, k = ks, direction = if (case$backward) "backward" else "forward",
                      strict = case$strict, ties = case$ties, verbose = FALSE, threads = 1)
    expected <- reference_search(d$x, d$y, ks, case$backward, case$strict, case$ties == "votes")
    info <- paste(names(case), case, collapse = " ")
    expect_identical(unname(fit$weights), expected$weights, info = info)
    expect_identical(unname(fit$rates), expected$rates, info = info)
    expect_identical(fit$best_k, expected$best_k, info = info)
  }
})

test_that("candidates equal on errors and shares are decided by the column", {
  # a and b make the same errors at k = 3 and give their records' own
  # classes the same share, 77/156 of the votes, in fractions added in
  # another order: the later column wins in either order, on threads and
  # on workers alike.
  a <- c(0.5, 0.1, -0.5, 1.8, -0.4, 0.1, 1.4, 0, -1.8, -0.8, -0.7, 0, -1.5)
  b <- c(0.9, -0.1, -2.3, 1.1, 0.9, -1.4, -1.2, -1, -0.2, 1, 0.1, -0.3, 0.4)
  y <- factor(c("q", "q", "p", "q", "q", "p", "q", "p", "p", "p", "p", "p", "q"))
  options(quorbel.workers_for_short_searches = TRUE)
  on.exit(options(quorbel.workers_for_short_searches = NULL))
  for (x in list(cbind(a, b), cbind(b, a))) {
    fit <- knn_select(x, y, k = 3, strict = TRUE, ties = "votes", max_steps = 1, verbose = FALSE,
                      threads = 1)
    expect_identical(fit$path$change[2L], paste("+", colnames(x)[2L]))
    expect_identical(knn_select(x, y, k = 3, strict = TRUE, ties = "votes", max_steps = 1,
                                verbose = FALSE, workers = 2)$path, fit$path)
  }
})

test_that("a strict search takes no step at an unchanged rate", {
  d <- two_class_data(43, 40, 3)
  # Constant variables change no distance: the default search may take
  # them, a strict one never.
  x <- cbind(d$x, c1 = 1, c2 = 2)
  for (direction in c("forward", "backward")) {
    fit <- knn_select(x, d$y, k = c(1, 3), direction = direction, strict = TRUE, verbose = FALSE)
    rates <- fit$path$rate[fit$path$search == "unscaled"]
    expect_true(all(diff(rates) < 0), info = direction)
    expect_false(any(fit$path$column == 0L, na.rm = TRUE), info = direction)
  }
})

test_that("the options give the same selection on any number of threads and workers", {
  # Few records and many variables: many candidates share a score, and the
  # workers' batches must rank them as one search does, shares included.
  set.seed(47)
  d <- two_class_data(47, 40, 3)
  x <- cbind(d$x, matrix(rnorm(40 * 27), 40, 27, dimnames = list(NULL, paste0("n", 1:27))))
  options(quorbel.workers_for_short_searches = TRUE)
  on.exit(options(quorbel.workers_for_short_searches = NULL))
  for (settings in list(list(strict = TRUE), list(ties = "votes"), list(ties = "votes", direction = "backward"),
                        list(screen = 8, ties = "votes", strict = TRUE),
                        list(screen = 12, scaling = "sd", direction = "backward", ties = "votes"))) {
    one <- do.call(knn_select, c(list(x, d$y, k = c(1, 3, 5), verbose = FALSE, threads = 1), settings))
    old <- options(quorbel.threads_on_every_run = TRUE)
    many <- do.call(knn_select, c(list(x, d$y, k = c(1, 3, 5), verbose = FALSE, threads = 4), settings))
    options(old)
    expect_identical(many, one)
    if (.Platform$OS.type == "unix") {
      # Two workers: R CMD check allows no more.
      expect_identical(do.call(knn_select, c(list(x, d$y, k = c(1, 3, 5), verbose = FALSE, workers = 2L),
                                             settings)), one)
    }
  }
})

# The F statistic over the classes, from R's analysis of variance.
anova_f <- function(v, y) stats::anova(stats::lm(v ~ y))[["F value"]][1L]

test_that("the screen keeps the variables of highest F statistic and searches those alone", {
  d <- two_class_data(45, 50, 3)
  set.seed(45)
  x <- cbind(d$x, matrix(rnorm(50 * 7), 50, 7, dimnames = list(NULL, paste0("n", 1:7))))
  f <- apply(x, 2L, anova_f, y = d$y)
  for (m in c(1, 4, 9)) {
    fit <- knn_select(x, d$y, k = c(1, 3), screen = m, scaling = "mad", verbose = FALSE)
    kept <- names(sort(f, decreasing = TRUE))[seq_len(m)]
    expect_setequal(fit$screened, kept)
    expect_identical(fit$screened, colnames(x)[colnames(x) %in% kept])
    alone <- knn_select(x[, fit$screened, drop = FALSE], d$y, k = c(1, 3), scaling = "mad", verbose = FALSE)
    expect_identical(fit$weights[fit$screened], alone$weights)
    expect_true(all(fit$weights[!colnames(x) %in% kept] == 0))
    expect_identical(fit$rates, alone$rates)
    expect_identical(fit$scale_factors[fit$screened], alone$scale_factors)
    expect_identical(fit$path$change, alone$path$change)
    expect_identical(colnames(x)[fit$path$column[fit$path$column > 0 & !is.na(fit$path$column)]],
                     colnames(alone$x)[alone$path$column[alone$path$column > 0 & !is.na(alone$path$column)]])
  }
  # A screen of every variable, or more, is no screen.
  unscreened <- knn_select(x, d$y, k = 1, verbose = FALSE)
  for (m in c(10, 11)) {
    all_kept <- knn_select(x, d$y, k = 1, screen = m, verbose = FALSE)
    all_kept$screen <- NULL
    unscreened$screen <- NULL
    expect_identical(without_call(all_kept), without_call(unscreened))
  }
  expect_error(knn_select(x, d$y, screen = 0), "'screen' must be NULL, or a whole number of 1 or more")
  expect_error(knn_select(x, d$y, ties = "random"), "'ties' must be one of")
  expect_error(knn_select(x, d$y, strict = NA), "'strict' must be")
})

test_that("knn_assess screens and searches each fold's training part alone, as the loop written out", {
  d <- two_class_data(46, 60, 3)
  set.seed(46)
  x <- cbind(d$x, matrix(rnorm(60 * 9), 60, 9, dimnames = list(NULL, paste0("n", 1:9))))
  folds <- rep(1:4, 15)
  settings <- list(k = c(1, 3), screen = 4, strict = TRUE, ties = "votes")
  a <- do.call(knn_assess, c(list(x, d$y, folds = folds, verbose = FALSE), settings))
  predicted <- character(60)
  for (f in 1:4) {
    held <- folds == f
    fit <- do.call(knn_select, c(list(x[!held, ], d$y[!held], verbose = FALSE), settings))
    predicted[held] <- as.character(predict(fit, x[held, ], k = fit$best_k))
    expect_identical(a$chosen[f, ], fit$weights > 0)
    expect_identical(a$folds$inner_rate[f], fit$best_rate)
  }
  expect_identical(a$predictions[, 1], predicted)
  expect_identical(c(a$strict, a$ties, a$screen), c("TRUE", "votes", "4"))
  if (.Platform$OS.type == "unix") {
    on_workers <- do.call(knn_assess, c(list(x, d$y, folds = folds, verbose = FALSE, workers = 2), settings))
    expect_identical(on_workers, a)
  }
  # The held-out records take no part in the screen: a variable made to
  # separate the classes on the first fold's records alone changes nothing
  # of that fold's selection.
  leak <- x
  leak[folds == 1, "n1"] <- ifelse(d$y[folds == 1] == "a", -100, 100)
  b <- do.call(knn_assess, c(list(leak, d$y, folds = folds, verbose = FALSE), settings))
  expect_identical(b$chosen[1, ], a$chosen[1, ])
  expect_identical(b$folds$inner_rate[1], a$folds$inner_rate[1])
})

test_that("print says which options shaped the search", {
  d <- two_class_data(48, 30, 4)
  expect_false(any(grepl("^Search:", capture.output(print(knn_select(d$x, d$y, k = 1, verbose = FALSE))))))
  shown <- capture.output(print(knn_select(d$x, d$y, k = 1, screen = 2, strict = TRUE, ties = "votes",
                                           verbose = FALSE)))
  expect_true("Search: screened to 2 variables, strict steps, equal candidates ranked by their votes" %in% shown)
})
