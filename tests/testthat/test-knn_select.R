# knn_select: its rates against class::knn.cv, its interfaces, the path and
# the progress lines, Ctrl-C, predict, and the scaled search's factors.

loo_rates <- function(x, y, ks) {
  vapply(ks, function(k) mean(class::knn.cv(x, y, k = k) != y), numeric(1))
}

test_that("the rates of the chosen variables equal class::knn.cv's leave-one-out rates", {
  skip_if_not_installed("class")
  ks <- c(1L, 3L, 5L, 9L)
  for (case in list(c(11, 60, 4, 0), c(12, 90, 3, 1), c(13, 45, 5, 1))) {
    d <- two_class_data(case[1], case[2], case[3])
    fit <- knn_select(d$x, d$y, k = ks, direction = if (case[4] == 1) "backward" else "forward",
                      verbose = FALSE)
    chosen <- fit$weights > 0
    expect_equal(names(fit$weights)[chosen], fit$variables)
    if (any(chosen)) {
      expected <- loo_rates(d$x[, chosen, drop = FALSE], d$y, ks)
      expect_equal(unname(fit$rates), expected, tolerance = 0)
      expect_equal(fit$best_rate, min(expected))
    }
  }
})

test_that("the formula and data frame interfaces agree with the matrix interface", {
  a <- knn_select(Species ~ ., data = iris, k = c(1, 5), verbose = FALSE)
  b <- knn_select(iris[1:4], iris$Species, k = c(1, 5), verbose = FALSE)
  c <- knn_select(as.matrix(iris[1:4]), as.character(iris$Species), k = c(1, 5), verbose = FALSE)
  expect_identical(a$weights, b$weights)
  expect_identical(b$rates, c$rates)
  expect_identical(a$levels, levels(iris$Species))
})

test_that("the path ends at the reported model and the step limit holds", {
  fit <- knn_select(Species ~ ., data = iris, k = 1:5, verbose = FALSE)
  last <- fit$path[nrow(fit$path), ]
  expect_equal(last$rate, fit$best_rate)
  expect_equal(last$best_k, fit$best_k)
  expect_identical(fit$path$change[1], "start")
  one <- knn_select(Species ~ ., data = iris, k = 1:5, max_steps = 1, verbose = FALSE)
  expect_equal(nrow(one$path), 2L)
  none <- knn_select(Species ~ ., data = iris, k = 1:5, max_steps = 0, verbose = FALSE)
  expect_length(none$variables, 0L)
})

test_that("the difference cache gives the same selection", {
  d <- two_class_data(21, 70, 4)
  for (direction in c("forward", "backward")) {
    plain <- knn_select(d$x, d$y, k = c(1, 3), direction = direction, verbose = FALSE)
    cached <- knn_select(d$x, d$y, k = c(1, 3), direction = direction, cache = TRUE, verbose = FALSE)
    expect_identical(cached[c("weights", "rates", "best_k")], plain[c("weights", "rates", "best_k")])
  }
})

test_that("knn_select checks its arguments and leaves the caller's data alone", {
  d <- two_class_data(22, 20, 2)
  x <- d$x
  fit <- knn_select(x, d$y, k = 1:3, scaling = "sd", verbose = FALSE)
  expect_identical(x, d$x)
  expect_error(knn_select(d$x[1, , drop = FALSE], d$y[1]), "at least 2 records")
  expect_error(knn_select(d$x, d$y, k = 20), "'k' must be at most 19")
  expect_error(knn_select(d$x, d$y, direction = "sideways"), "'direction' must be one of")
  expect_error(knn_select(d$x, d$y, max_steps = -1), "'max_steps' must be")
  expect_error(knn_select(d$x, d$y, cache = NA), "'cache' must be TRUE or FALSE")
  expect_error(knn_select(Species ~ ., k = 1), "'data' must be a data frame")
})

test_that("predict uses the chosen variables and best k, and reports rates when it can", {
  set.seed(3)
  i <- sample(150, 50)
  fit <- knn_select(Species ~ ., data = iris[-i, ], k = c(1, 3, 5), verbose = FALSE)
  p <- predict(fit, iris[i, ])
  expect_s3_class(p, "factor")
  expect_identical(levels(p), levels(iris$Species))
  direct <- knn_test(iris[-i, 1:4], iris[i, 1:4], iris$Species[-i], iris$Species[i],
                     k = fit$best_k, weights = fit$weights)
  expect_identical(as.vector(p), as.vector(direct$predictions))
  expect_equal(attr(p, "rates")[[as.character(fit$best_k)]], direct$best_rate)
  plain <- predict(fit, as.matrix(iris[i, 1:4]))
  expect_null(attr(plain, "rates"))
  expect_error(predict(fit, iris[i, setdiff(names(iris), fit$variables[1])]), fit$variables[1])
})

test_that("print, summary and plot work", {
  fit <- knn_select(Species ~ ., data = iris, k = 1:5, scaling = "mad", verbose = FALSE)
  expect_output(print(fit), "Chosen variables")
  expect_output(print(summary(fit)), "Selection path")
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  expect_invisible(plot(fit))
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
  expect_error(plot(fit, which = 3), "'which' must be 1, 2 or both")
  # Long paths with long names, one search or two, on small and large
  # figures: the names shrink or thin out, and nothing warns.
  d <- two_class_data(45, 40, 70)
  colnames(d$x) <- sprintf("a rather long variable name %02d", seq_len(70))
  long <- knn_select(d$x, d$y, k = 1, direction = "backward", scaling = "sd", max_steps = 60, verbose = FALSE)
  expect_gt(nrow(long$path), 40L)
  for (size in list(c(4, 3), c(12, 6))) {
    grDevices::pdf(NULL, width = size[1], height = size[2])
    expect_silent(plot(long))
    expect_silent(plot(long, which = 2))
    grDevices::dev.off()
  }
})

test_that("a scaled selection's factors applied by knn_test equal scaling in R", {
  set.seed(31)
  n <- 80
  y <- factor(sample(c("p", "q", "r"), n, replace = TRUE))
  x <- cbind(small = 0.01 * (as.integer(y) + runif(n)), big = 100 * runif(n),
             mid = as.integer(y) + rnorm(n))
  new <- cbind(small = 0.01 * (1:20 %% 3 + runif(20)), big = 100 * runif(20), mid = rnorm(20))
  new_y <- factor(c("p", "q", "r")[1:20 %% 3 + 1], levels = levels(y))
  for (scaling in c("sd", "mad")) {
    fit <- knn_select(x, y, k = c(1, 3, 5), direction = "backward", scaling = scaling, verbose = FALSE)
    expect_named(fit$scale_factors, colnames(x))
    spread <- if (scaling == "sd") apply(x, 2, sd) else apply(x, 2, function(v) median(abs(v - median(v))))
    expect_equal(unname(fit$scale_factors), unname(spread), tolerance = 1e-12)
    expect_true(fit$scaled)
    expect_equal(fit$x_used, sweep(x, 2, fit$scale_factors, "/"), tolerance = 0)
    expect_true(all(c("unscaled", "scaled") %in% fit$path$search))
    native <- knn_test(x, new, y, new_y, k = c(1, 3, 5), weights = fit$weights,
                       scale_factors = fit$scale_factors)
    in_r <- knn_test(sweep(x, 2, fit$scale_factors, "/"), sweep(new, 2, fit$scale_factors, "/"),
                     y, new_y, k = c(1, 3, 5), weights = fit$weights)
    expect_identical(native$rates, in_r$rates)
    expect_identical(native$predictions, in_r$predictions)
    p <- predict(fit, new)
    expect_identical(as.vector(p), as.vector(knn_test(x, new, y, k = fit$best_k, weights = fit$weights,
                                                     scale_factors = fit$scale_factors)$predictions))
  }
})

test_that("an interrupted search stops cleanly and the next call is unaffected", {
  d <- two_class_data(41, 60, 5)
  fresh <- knn_select(d$x, d$y, k = c(1, 3), direction = "backward", cache = TRUE, verbose = FALSE)
  old <- options(quorbel.interrupt_after_runs = 4L)
  expect_interrupt(knn_select(d$x, d$y, k = c(1, 3), direction = "backward", cache = TRUE,
                              verbose = FALSE))
  options(old)
  again <- knn_select(d$x, d$y, k = c(1, 3), direction = "backward", cache = TRUE, verbose = FALSE)
  expect_identical(again[c("weights", "rates", "best_k", "path")], fresh[c("weights", "rates", "best_k", "path")])
})

# The runs a backward search makes, from the columns its accepted steps
# switched off in order: its first run, then in every step it tried (the
# rejected last step included) one per column still switched on, except the
# class column (column 0), whose candidate has the model's own rates; the
# step right after the one that switched the class column off repeats the
# step before it and makes no run.
backward_runs <- function(columns, switched) {
  runs <- 1L
  for (step in seq_len(length(switched) + 1L) - 1L) {
    if (step > 0L && switched[step] == 0L) next
    class_candidate <- !(0L %in% switched[seq_len(step)])
    runs <- runs + columns - step - class_candidate
  }
  runs
}

# The message stream of a call, redrawn lines and all, as one string.
message_stream <- function(expr) {
  paste(capture.output(invisible(expr), type = "message"), collapse = "\n")
}

test_that("progress off a terminal is a line per accepted step and one per search", {
  set.seed(42)
  y <- factor(sample(c("a", "b"), 60, replace = TRUE))
  x <- matrix(rnorm(60 * 12), 60, 12)
  x[, 1] <- x[, 1] + 2 * (y == "b")
  x[, 2] <- 50 * x[, 2]
  # Progress is text on the message stream, not a message condition.
  expect_message(out <- capture.output(fit <- knn_select(x, y, k = c(1, 3), direction = "backward",
                                                         scaling = "sd", verbose = TRUE),
                                       type = "message"), NA)
  expected <- unlist(lapply(c("unscaled", "scaled"), function(search) {
    path <- fit$path[fit$path$search == search, ]
    taken <- path[!is.na(path$column), ]
    name <- if (search == "scaled") "scaled backward" else "backward"
    runs <- backward_runs(13L, taken$column)
    c(sprintf("quorbel: %s step %d of at most 13: %s, best %.4f at k = %d (", name, taken$step,
              taken$change, taken$rate, taken$best_k),
      sprintf("quorbel: %s search done after %d step%s and %d runs; best %.4f at k = %d, T elapsed",
              name, nrow(taken), if (nrow(taken) == 1L) "" else "s", runs, path$rate[nrow(path)],
              path$best_k[nrow(path)]))
  }))
  expect_gt(length(out), 4L)
  expect_length(out, length(expected))
  expect_identical(substr(without_times(out), 1L, nchar(expected)), expected)
  expect_identical(capture.output(invisible(knn_select(x, y, k = 1, verbose = FALSE)), type = "message"),
                   character(0))
})

test_that("the step lines count the runs against a bound that honours the step limit", {
  d <- two_class_data(43, 50, 12)
  out <- capture.output(fit <- knn_select(d$x, d$y, k = c(1, 3), max_steps = 3, verbose = TRUE),
                        type = "message")
  steps <- grep("step [0-9]+ of", out, value = TRUE)
  expect_length(steps, 3L)
  # The first run, then 12 runs, 11 and 10 (the class column needs none).
  expect_match(steps, "^quorbel: forward step [1-3] of at most 3: ")
  expect_match(steps[1], "\\(12 runs; 13 of at most 34 so far; [0-9]+s\\)$")
  expect_match(steps[3], "\\(10 runs; 34 of at most 34 so far; [0-9]+s\\)$")
  expect_match(out[4], "^quorbel: forward search done after 3 steps and 34 runs; ")
})

test_that("progress on a terminal is one line redrawn in place, ended by the search's end", {
  old <- options(quorbel.progress_terminal = TRUE, width = 60)
  columns <- Sys.getenv("COLUMNS", NA)
  Sys.unsetenv("COLUMNS")
  on.exit({
    options(old)
    if (!is.na(columns)) Sys.setenv(COLUMNS = columns)
  })
  d <- two_class_data(42, 40, 6)
  out <- message_stream(fit <- knn_select(d$x, d$y, k = 1, direction = "backward", verbose = TRUE))
  expect_false(grepl("\n.", out))
  drawn <- strsplit(out, "\r")[[1]][-1]
  expect_gte(length(drawn), 2L)
  expect_match(drawn[1], "^quorbel: backward, first run, [0-9]+s *$")
  path <- fit$path
  expect_identical(without_times(drawn[length(drawn)]),
                   sprintf("quorbel: backward search done after %d steps and %d runs; best %.4f at k = 1, T elapsed",
                           nrow(path) - 1L, backward_runs(7L, path$column[-1L]), path$rate[nrow(path)]))
  # Redrawn lines stay within the width; each blanks what the one before
  # it left.
  expect_true(all(nchar(drawn[-length(drawn)]) <= 59L))
})

test_that("the redrawn line takes its width from COLUMNS, else from R's width option", {
  old <- options(quorbel.progress_terminal = TRUE, width = 60)
  columns <- Sys.getenv("COLUMNS", NA)
  on.exit({
    options(old)
    if (is.na(columns)) Sys.unsetenv("COLUMNS") else Sys.setenv(COLUMNS = columns)
    assign("label", "", envir = quorbel:::search_progress)
  })
  # A long label makes the first line, drawn at once, longer than 60.
  assign("label", strrep("long label ", 5), envir = quorbel:::search_progress)
  d <- two_class_data(42, 40, 3)
  first_line <- function() {
    out <- message_stream(knn_select(d$x, d$y, k = 1, max_steps = 1, verbose = TRUE))
    without_times(strsplit(out, "\r")[[1]][2])
  }
  whole <- "quorbel: long label long label long label long label long label : forward, first run, T"
  for (case in list(list(columns = "120", drawn = whole), list(columns = "", drawn = substr(whole, 1, 59)),
                    list(columns = "wide", drawn = substr(whole, 1, 59)))) {
    Sys.setenv(COLUMNS = case$columns)
    expect_identical(first_line(), case$drawn, info = case$columns)
  }
})

test_that("the terminal's own width is read from the terminal that standard error writes to", {
  skip_on_cran()
  skip_if_not(Sys.info()[["sysname"]] == "Linux" && nzchar(Sys.which("script")), "needs util-linux's script")
  skip_if_not(identical(suppressWarnings(system2("script", c("-qc", "true", "/dev/null"), stdout = FALSE,
                                                 stderr = FALSE)), 0L),
              "no pseudo-terminal to be had here")
  rscript <- file.path(R.home("bin"), "Rscript")
  code <- 'invisible(loadNamespace("quorbel")); cat(.Call("quorbel_console_width", PACKAGE = "quorbel"))'
  libraries <- sprintf("R_LIBS=%s", shQuote(paste(.libPaths(), collapse = ":")))
  # In a terminal of 150 columns, and with standard error sent elsewhere.
  in_terminal <- system2("script", c("-qc", shQuote(sprintf("stty cols 150 rows 40; %s -e %s", shQuote(rscript),
                                                            shQuote(code))), "/dev/null"),
                         stdout = TRUE, env = libraries)
  expect_match(in_terminal[length(in_terminal)], "^150$")
  elsewhere <- system2(rscript, c("-e", shQuote(code)), stdout = TRUE, stderr = FALSE, env = libraries)
  expect_identical(elsewhere, "NA")
})

test_that("each fold of an assessment shows its search under the fold's name", {
  d <- two_class_data(44, 45, 4)
  out <- capture.output(a <- knn_assess(d$x, d$y, k = c(1, 3), folds = 3, seed = 2, verbose = TRUE),
                        type = "message")
  expect_length(out, 3L)
  expect_true(all(mapply(grepl, sprintf("^quorbel: fold %d of 3: forward search done after [0-9]+ steps? and [0-9]+ runs; best ",
                                         1:3), out)), label = paste(out, collapse = "\n"))
  two <- capture.output(knn_assess(d$x, d$y, k = 1, folds = 2, repeats = 2, seed = 2, scaling = "sd",
                                   verbose = TRUE), type = "message")
  expect_true(all(mapply(grepl, sprintf("^quorbel: repeat %d, fold %d of 2: %sforward search done",
                                         rep(1:2, each = 4), rep(rep(1:2, each = 2), 2), c("", "scaled ")),
                         two)), label = paste(two, collapse = "\n"))
  expect_length(two, 8L)
})

test_that("the path names each change, and the step that changes no variable says so", {
  for (direction in c("forward", "backward")) {
    fit <- knn_select(Species ~ ., data = iris, k = 1:5, direction = direction, verbose = FALSE)
    path <- fit$path
    sign <- if (direction == "forward") "+" else "-"
    moved <- !is.na(path$column) & path$column > 0L
    expect_identical(path$change[moved], paste(sign, names(iris)[path$column[moved]]))
    expect_identical(path$change[is.na(path$column)], "start")
    expect_true(all(path$change[path$column %in% 0L] == "(no variable changes)"))
    expect_false(any(grepl("class", path$change)))
  }
  forward <- knn_select(Species ~ ., data = iris, k = 1:5, verbose = FALSE)
  expect_identical(forward$path$change[nrow(forward$path)], "(no variable changes)")
  # The scaled search starts with the class column on: it never switches it.
  scaled <- knn_select(Species ~ ., data = iris, k = 1:5, scaling = "sd", verbose = FALSE)$path
  expect_identical(scaled$change[scaled$search == "unscaled"], forward$path$change)
  expect_false(any(scaled$column[scaled$search == "scaled"] %in% 0L))
})

test_that("the default k list fits the number of candidate neighbours", {
  d <- two_class_data(51, 30, 2)
  for (case in list(c(2, 1), c(5, 4), c(11, 10), c(30, 10))) {
    n <- case[1]
    y <- factor(rep(c("a", "b"), length.out = n))
    expect_identical(knn_select(d$x[seq_len(n), ], y, verbose = FALSE)$k, seq_len(case[2]),
                     label = sprintf("knn_select's k on %d records", n))
    expect_identical(knn_test(d$x[seq_len(n - 1), , drop = FALSE], d$x, y[seq_len(n - 1)])$k,
                     seq_len(min(10, n - 1)), label = sprintf("knn_test's k on %d records", n - 1))
  }
  expect_error(knn_select(d$x[1:2, ], d$y[1:2], k = 1:10), "'k' must be at most 1")
})

test_that("predict divides by a selection's scale factors as the scaled search did, also by a zero spread", {
  set.seed(31)
  n <- 80
  y <- factor(sample(c("p", "q", "r"), n, replace = TRUE))
  x <- cbind(small = 0.01 * (as.integer(y) + runif(n)), big = 100 * runif(n),
             mid = as.integer(y) + rnorm(n), flat = 3)
  new <- cbind(small = 0.01 * (1:20 %% 3 + runif(20)), big = 100 * runif(20), mid = rnorm(20), flat = 3)
  fit <- knn_select(x, y, k = c(1, 3, 5), direction = "backward", scaling = "sd", verbose = FALSE)
  expect_true(fit$scaled)
  expect_identical(fit$scale_factors[["flat"]], 0)
  divisors <- c(fit$scale_factors[1:3], flat = 1)
  expect_equal(fit$x_used, sweep(x, 2, divisors, "/"), tolerance = 0)
  expected <- knn_test(sweep(x, 2, divisors, "/"), sweep(new, 2, divisors, "/"), y, k = fit$best_k,
                       weights = fit$weights)$predictions
  expect_identical(predict(fit, new), expected)
})

test_that("summary shows the scale factors of the chosen variables and says where the rest are", {
  d <- two_class_data(5, 40, 60)
  d$x[, 3] <- 40 * d$x[, 3]
  for (scaling in c("sd", "mad")) {
    fit <- knn_select(d$x, d$y, k = c(1, 3), scaling = scaling, max_steps = 2, verbose = FALSE)
    printed <- capture.output(summary(fit))
    heading <- grep("^Scale factors", printed)
    expect_length(heading, 1L)
    expect_identical(printed[heading],
                     sprintf("Scale factors (%s) of the chosen variables%s:", scaling,
                             if (fit$scaled) "" else ", which the unscaled model does not use"))
    shown <- printed[(heading + 1L):length(printed)]
    expect_identical(shown, c(capture.output(print(signif(fit$scale_factors[fit$variables], 4))),
                              "(all 60 in $scale_factors of the selection)"))
  }
  none <- knn_select(d$x[, 1:2], d$y, k = 1, scaling = "sd", max_steps = 0, verbose = FALSE)
  printed <- capture.output(summary(none))
  expect_identical(printed[length(printed) - 1:0],
                   c("none: no variable was chosen", "(all 2 in $scale_factors of the selection)"))
})

test_that("predict reads the true classes from a formula fit's class column and from no other", {
  set.seed(3)
  i <- sample(150, 50)
  site <- factor(sample(c("north", "south"), 150, replace = TRUE))
  frame <- cbind(iris, site = site, cls = iris$Species)
  by_formula <- knn_select(Species ~ Sepal.Length + Sepal.Width + Petal.Length + Petal.Width,
                           data = frame[-i, ], k = c(1, 3), verbose = FALSE)
  by_expression <- knn_select(factor(cls) ~ Sepal.Length + Sepal.Width + Petal.Length + Petal.Width,
                              data = frame[-i, ], k = c(1, 3), verbose = FALSE)
  by_xy <- knn_select(iris[-i, 1:4], iris$Species[-i], k = c(1, 3), verbose = FALSE)
  rates <- knn_test(iris[-i, 1:4], iris[i, 1:4], iris$Species[-i], iris$Species[i],
                    k = c(1, 3), weights = by_formula$weights)$rates
  cases <- list(
    "class column and an unrelated factor" = list(by_formula, frame[i, ], rates),
    "an unrelated factor, no class column" = list(by_formula, frame[i, c(1:4, 6)], NULL),
    "an unrelated character column" = list(by_formula, transform(frame[i, 1:4], site = as.character(site[i])), NULL),
    "a class expression's column" = list(by_expression, frame[i, ], rates),
    "a fit from x and y, class column present" = list(by_xy, frame[i, ], NULL))
  for (name in names(cases)) {
    case <- cases[[name]]
    p <- predict(case[[1]], case[[2]])
    expect_identical(as.vector(p), as.vector(predict(case[[1]], as.matrix(iris[i, 1:4]))), info = name)
    expect_equal(attr(p, "rates"), case[[3]], info = name)
  }
})

test_that("the progress line's bound on the runs holds on wide data", {
  # 46,343 columns (the class column's included): 1 + p(p + 1) / 2 runs at
  # most, past the int range of p(p + 1).
  set.seed(8)
  p <- 46342L
  x <- matrix(rnorm(3 * p), 3, p)
  y <- factor(c("a", "b", "a"))
  messages <- capture.output(fit <- knn_select(x, y, k = 1, max_steps = 1, verbose = TRUE),
                             type = "message")
  expect_true(any(grepl("at most", messages)))
  expect_false(any(grepl("at most (0|-)", messages)))
})

test_that("the progress of an interrupted search ends with a line that says so", {
  old <- options(quorbel.interrupt_after_runs = 7L)
  on.exit(options(old))
  out <- capture.output(type = "message", caught <- tryCatch(
    knn_select(iris[1:4], iris$Species, k = 1:3, verbose = TRUE), interrupt = function(e) e))
  expect_s3_class(caught, "quorbel_interrupt")
  expect_match(out[length(out)], "^quorbel: forward search stopped after 1 step and 7 runs; best ")
})
