# The assessment of a whole selection by cross-validation: each fold's
# search sees only the other folds, and the chosen model predicts the fold
# held out.  Checked against the same loop written by hand, for its folds
# (stratified, reproducible) and on worker processes.

# Two informative variables, three of noise, a third class.
assess_data <- function(seed, n) {
  set.seed(seed)
  y <- factor(sample(c("a", "b", "c"), n, replace = TRUE))
  x <- matrix(rnorm(n * 5), n, 5, dimnames = list(NULL, paste0("x", 1:5)))
  x[, 1] <- x[, 1] + 1.2 * (y == "b")
  x[, 2] <- round(x[, 2] - 1.5 * (y == "c"), 1)
  list(x = x, y = y)
}

# The assessment written out: the selection on the other folds, the
# prediction of the held-out one at the chosen k.
by_hand <- function(x, y, folds, ...) {
  predicted <- character(length(y))
  inner <- numeric(max(folds))
  chosen <- matrix(FALSE, max(folds), ncol(x), dimnames = list(NULL, colnames(x)))
  for (f in seq_len(max(folds))) {
    held <- folds == f
    fit <- knn_select(x[!held, ], y[!held], verbose = FALSE, ...)
    predicted[held] <- as.character(predict(fit, x[held, ], k = fit$best_k))
    inner[f] <- fit$best_rate
    chosen[f, ] <- fit$weights > 0
  }
  list(predicted = predicted, inner = inner, chosen = chosen,
       outer = vapply(seq_len(max(folds)), function(f) mean(predicted[folds == f] != y[folds == f]),
                      numeric(1)))
}

test_that("the assessment is the loop written by hand, fold for fold", {
  cases <- list(
    list(data = assess_data(1, 60), folds = 4, k = c(1, 3, 5), direction = "forward", scaling = "none", max_steps = Inf),
    list(data = assess_data(2, 45), folds = 5, k = 1:4, direction = "backward", scaling = "sd", max_steps = Inf),
    list(data = assess_data(3, 50), folds = 3, k = c(2, 7), direction = "forward", scaling = "mad", max_steps = 2))
  for (case in cases) {
    set.seed(100)
    folds <- sample(rep_len(seq_len(case$folds), nrow(case$data$x)))
    a <- knn_assess(case$data$x, case$data$y, k = case$k, direction = case$direction,
                    scaling = case$scaling, max_steps = case$max_steps, folds = folds, verbose = FALSE)
    h <- by_hand(case$data$x, case$data$y, folds, k = case$k, direction = case$direction,
                 scaling = case$scaling, max_steps = case$max_steps)
    expect_identical(a$predictions[, 1], h$predicted)
    expect_identical(a$folds$outer_rate, h$outer)
    expect_identical(a$folds$inner_rate, h$inner)
    expect_identical(a$chosen, h$chosen)
    expect_identical(a$selection_frequency, colMeans(h$chosen))
    expect_identical(a$outer_rate, mean(h$predicted != case$data$y))
    expect_identical(a$inner_rate, mean(h$inner))
    expect_identical(a$outer_sd, sd(h$outer))
    expect_identical(as.vector(a$confusion),
                     as.vector(table(case$data$y, factor(h$predicted, levels = levels(case$data$y)))))
    expect_identical(a$fold_table[, 1], as.integer(folds))
  }
})

test_that("drawn folds are stratified, reproducible from a seed, and leave the caller's stream alone", {
  d <- assess_data(4, 71)
  set.seed(9)
  before <- .Random.seed
  a <- knn_assess(d$x, d$y, k = 1:3, folds = 6, repeats = 3, seed = 42, verbose = FALSE)
  expect_identical(.Random.seed, before)
  b <- knn_assess(d$x, d$y, k = 1:3, folds = 6, repeats = 3, seed = 42, verbose = FALSE)
  expect_identical(a, b)
  expect_identical(dim(a$fold_table), c(71L, 3L))
  expect_false(identical(a$fold_table[, 1], a$fold_table[, 2]))
  for (r in 1:3) {
    counts <- table(d$y, a$fold_table[, r])
    expect_true(all(apply(counts, 1, function(row) diff(range(row))) <= 1))
    expect_lte(diff(range(colSums(counts))), 1)
  }
  expect_identical(a$outer_rate, mean(a$repeat_rates))
  expect_identical(nrow(a$folds), 18L)
  expect_identical(sum(a$confusion), 3L * 71L)
  # Without a seed the folds come from the caller's stream.
  set.seed(42)
  c <- knn_assess(d$x, d$y, k = 1:3, folds = 6, repeats = 3, verbose = FALSE)
  expect_identical(c$fold_table, a$fold_table)
})

test_that("given fold labels, the formula method and a training part without a class", {
  d <- assess_data(5, 40)
  labels <- rep(c("z", "y", "x", "w"), 10)
  a <- knn_assess(d$x, d$y, k = 1:3, folds = labels, verbose = FALSE)
  b <- knn_assess(d$x, d$y, k = 1:3, folds = match(labels, c("w", "x", "y", "z")), verbose = FALSE)
  expect_identical(without_call(a), without_call(b))
  two <- knn_assess(d$x, d$y, k = 1:3, folds = cbind(labels, rev(labels)), verbose = FALSE)
  expect_identical(ncol(two$fold_table), 2L)
  expect_identical(two$folds[two$folds$`repeat` == 1L, ], a$folds)
  frame <- data.frame(d$x, class = d$y)
  expect_identical(without_call(knn_assess(class ~ ., data = frame, k = 1:3, folds = labels, verbose = FALSE)),
                   without_call(a))
  # A class held out whole cannot be predicted: its records count as errors.
  y <- factor(c(rep("a", 18), rep("b", 18), "c", "c"))
  x <- matrix(c(rep(0, 18), rep(5, 18), 9, 9) + rnorm(38, sd = 0.1), ncol = 1)
  only <- knn_assess(x, y, k = 1, folds = c(rep(1:2, 18), 1, 1), verbose = FALSE)
  expect_identical(only$confusion["c", "c"], 0L)
  expect_identical(sum(only$confusion["c", ]), 2L)
})

test_that("workers reach the serial assessment exactly", {
  skip_on_os("windows")
  d <- assess_data(6, 60)
  serial <- knn_assess(d$x, d$y, k = 1:4, scaling = "sd", folds = 5, repeats = 2, seed = 3,
                       verbose = FALSE)
  expect_identical(knn_assess(d$x, d$y, k = 1:4, scaling = "sd", folds = 5, repeats = 2, seed = 3,
                              verbose = FALSE, workers = 2), serial)
  cluster <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cluster))
  expect_identical(knn_assess(d$x, d$y, k = 1:4, scaling = "sd", folds = 5, repeats = 2, seed = 3,
                              verbose = FALSE, workers = cluster), serial)
  # Threads within the folds' runs change nothing.
  old <- options(quorbel.threads_on_every_run = TRUE)
  expect_identical(knn_assess(d$x, d$y, k = 1:4, scaling = "sd", folds = 5, repeats = 2, seed = 3,
                              verbose = FALSE, threads = 2), serial)
  options(old)
  # The cluster takes new calls afterwards.
  expect_identical(parallel::clusterEvalQ(cluster, 1 + 1), list(2, 2))
})

test_that("a worker lost in the middle costs its fold: one warning, the serial assessment; all lost, the folds done", {
  skip_on_os("windows")
  d <- assess_data(8, 50)
  assess_on <- function(workers) {
    knn_assess(d$x, d$y, k = 1:3, folds = 4, seed = 5, verbose = FALSE, workers = workers)
  }
  serial <- assess_on(NULL)
  forked <- parallel::makeForkCluster(2L)
  pids <- unlist(parallel::clusterCall(forked, Sys.getpid))
  on.exit(for (node in forked) close(node$con))
  # The worker's process ends when a fold first reads the data it holds.
  sabotage <- function() {
    makeActiveBinding("assessment", function(value) if (missing(value)) tools::pskill(Sys.getpid(), tools::SIGKILL),
                      asNamespace("quorbel")$worker_search)
    TRUE
  }
  environment(sabotage) <- globalenv()
  parallel::clusterCall(forked[2L], sabotage)
  caught <- with_warnings(assess_on(forked))
  made <- caught$value
  warnings <- caught$warnings
  expect_identical(made, serial)
  expect_length(warnings, 1L)
  expect_match(conditionMessage(warnings[[1L]]),
               sprintf("^quorbel: worker 2 \\(host [^,]+, process %d\\) was lost", pids[2L]))
  parallel::clusterCall(forked[1L], sabotage)
  failure <- tryCatch(suppressWarnings(assess_on(forked)), quorbel_workers_lost = function(e) e)
  expect_s3_class(failure, "quorbel_workers_lost")
  expect_identical(failure$done, vector("list", 4L))
})

test_that("print, summary and plot show the outer rate beside the inner one", {
  d <- assess_data(7, 50)
  a <- knn_assess(d$x, d$y, k = 1:3, folds = 5, seed = 1, verbose = FALSE)
  printed <- capture.output(print(a))
  expect_match(printed[1], "forward selection assessed by 5-fold cross-validation")
  expect_match(printed[2], sprintf("Outer error rate \\(held-out folds\\): %.4f", a$outer_rate))
  expect_match(printed[3], sprintf("Inner leave-one-out rate .*: %.4f", a$inner_rate))
  expect_true(any(grepl("Selection frequency", capture.output(summary(a)))))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(a), a)
  expect_identical(plot(a, which = 2), a)
  expect_error(plot(a, which = 3), "'which' must be 1, 2 or both")
})
