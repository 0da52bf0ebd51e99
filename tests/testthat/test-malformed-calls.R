# Malformed calls of the R functions: each must either give the correct
# result or stop with an R error naming the offending argument, and print
# and warn nothing.  The native library writes its line about a refused
# argument block to the process's standard error, out of R's reach, but it
# then returns status -2, which R turns into an error that names no
# argument: a check missing in R fails the case either way.

rows <- c(1:10, 51:60, 101:110)
held <- c(11:15, 61:65, 111:115)
train <- iris[rows, 1:4]
test <- iris[held, 1:4]
xm <- as.matrix(train)
tm <- as.matrix(test)
cl <- iris$Species[rows]
test_cl <- iris$Species[held]
# A fit from a formula, so that predict reads the true classes of a data
# frame from its Species column.
fit <- knn_select(Species ~ ., data = iris[rows, ], k = 1:5, verbose = FALSE)

with_value <- function(m, row, col, value) {
  m[row, col] <- value
  m
}

# Runs a call and returns its value or error, with everything it printed or
# warned.
outcome <- function(call, env = parent.frame()) {
  warnings <- character()
  messages <- character()
  printed <- utils::capture.output(messages <- utils::capture.output(
    value <- withCallingHandlers(tryCatch(eval(call, env), error = identity),
                                 warning = function(w) {
                                   warnings <<- c(warnings, conditionMessage(w))
                                   invokeRestart("muffleWarning")
                                 }),
    type = "message"))
  list(value = value, noise = c(printed, messages, warnings))
}

expect_refused <- function(call, pattern, env = parent.frame()) {
  got <- outcome(call, env)
  label <- deparse1(call)
  expect_identical(got$noise, character(0), label = label)
  expect_s3_class(got$value, "error")
  if (inherits(got$value, "error")) {
    expect_match(conditionMessage(got$value), pattern, label = label)
  }
}

expect_same_result <- function(call, reference, env = parent.frame()) {
  got <- outcome(call, env)
  label <- deparse1(call)
  expect_identical(got$noise, character(0), label = label)
  expect_identical(got$value, eval(reference, env), label = label)
}

test_that("malformed calls of knn_test are refused with the argument named", {
  cases <- list(
    list(quote(knn_test("a", test, cl)), "'train' must"),
    list(quote(knn_test(list(1, 2), test, cl)), "'train' must"),
    list(quote(knn_test(matrix(as.character(xm), 30), test, cl)), "'train' must"),
    list(quote(knn_test(cbind(train, f = cl), test, cl)), "'train' must be numeric"),
    list(quote(knn_test(with_value(xm, 3, 2, NA), tm, cl)), "'train' must be free of missing"),
    list(quote(knn_test(with_value(xm, 3, 2, NaN), tm, cl)), "'train' must be free of missing"),
    list(quote(knn_test(with_value(xm, 30, 4, Inf), tm, cl)), "'train' must be free of missing"),
    list(quote(knn_test(xm[0, ], tm, cl[0])), "'train' must be a matrix with at least 1 record"),
    list(quote(knn_test(xm[, 0], tm, cl)), "'train' must be a matrix with at least one variable"),
    list(quote(knn_test(`colnames<-`(xm, c("a", "a", "b", "c")), tm, cl)), "'train' must be of distinct"),
    list(quote(knn_test(`colnames<-`(xm, c("a", NA, "b", "c")), tm, cl)), "'train' must be named"),
    list(quote(knn_test(xm, with_value(tm, 1, 1, -Inf), cl)), "'test' must be free of missing"),
    list(quote(knn_test(xm, tm[0, ], cl, k = 1)), "'test' must be a matrix with at least 1 record"),
    list(quote(knn_test(train, test[0, ], cl, k = 1)), "'test' must be a matrix with at least 1 record"),
    list(quote(knn_test(xm, tm[, 1:3], cl)), "'test' must be of 4 variables"),
    list(quote(knn_test(xm, `colnames<-`(tm, letters[1:4]), cl)), "'test' must be named like 'train'"),
    list(quote(knn_test(xm, NULL, cl)), "'test' must"),
    list(quote(knn_test(xm, as.list(test), cl)), "'test' must"),
    list(quote(knn_test(xm, cbind(tm, Sepal.Width = 1), cl)), "'test' must be of distinct"),
    list(quote(knn_test(xm, tm, cl[-1])), "'cl' must be of length 30"),
    list(quote(knn_test(xm, tm, NULL)), "'cl' must be given"),
    list(quote(knn_test(xm, tm, as.list(cl))), "'cl' must be a factor"),
    list(quote(knn_test(xm, tm, replace(cl, 4, NA))), "'cl' must be free of missing"),
    list(quote(knn_test(xm, tm, addNA(replace(cl, 4, NA)))), "'cl' must be free of missing"),
    list(quote(knn_test(xm, tm, cbind(cl))), "'cl' must be a vector"),
    list(quote(knn_test(xm, tm, data.frame(cl))), "'cl' must be a vector"),
    list(quote(knn_test(xm, tm, cl, test_cl[-1])), "'test_cl' must be of length 15"),
    list(quote(knn_test(xm, tm, cl, replace(as.character(test_cl), 2, "rosa"))), "'test_cl' must be classes that occur in 'cl'"),
    list(quote(knn_test(xm, tm, cl, replace(test_cl, 2, NA))), "'test_cl' must be free of missing"),
    list(quote(knn_test(xm, tm, cl, k = 0)), "'k' must be at least 1"),
    list(quote(knn_test(xm, tm, cl, k = 31)), "'k' must be at most 30"),
    list(quote(knn_test(xm, tm, cl, k = 1e12)), "'k' must be at most 30"),
    list(quote(knn_test(xm, tm, cl, k = Inf)), "'k' must be at most 30"),
    list(quote(knn_test(xm, tm, cl, k = -Inf)), "'k' must be at least 1"),
    list(quote(knn_test(xm, tm, cl, k = c(1, NaN))), "'k' must be a non-empty vector of whole numbers; it holds NA"),
    list(quote(knn_test(xm, tm, cl, k = NA)), "'k' must be a non-empty"),
    list(quote(knn_test(xm, tm, cl, k = 2.5)), "'k' must be whole numbers"),
    list(quote(knn_test(xm, tm, cl, k = "3")), "'k' must be a non-empty"),
    list(quote(knn_test(xm, tm, cl, k = integer(0))), "'k' must be a non-empty"),
    list(quote(knn_test(xm, tm, cl, k = list(1))), "'k' must be a non-empty"),
    list(quote(knn_test(xm, tm, cl, k = factor(3))), "'k' must be a non-empty"),
    list(quote(knn_test(xm, tm, cl, k = TRUE)), "'k' must be a non-empty"),
    list(quote(knn_test(xm, tm, cl, weights = c(1, 1, 1))), "'weights' must be 4 finite"),
    list(quote(knn_test(xm, tm, cl, weights = c(1, NA, 1, 1))), "'weights' must be 4 finite"),
    list(quote(knn_test(xm, tm, cl, weights = c(1, -1, 1, 1))), "'weights' must be 4 finite"),
    list(quote(knn_test(xm, tm, cl, weights = c(1, Inf, 1, 1))), "'weights' must be 4 finite"),
    list(quote(knn_test(xm, tm, cl, weights = rep("1", 4))), "'weights' must be 4 finite"),
    list(quote(knn_test(xm, tm, cl, scale_factors = c(0, 1, 1, 1))), "'scale_factors' must be 4 positive"),
    list(quote(knn_test(xm, tm, cl, prob = NA)), "'prob' must be TRUE or FALSE"),
    list(quote(knn_test(xm, tm, cl, prob = "yes")), "'prob' must be TRUE or FALSE"),
    list(quote(knn_test(xm, tm, cl, prob = c(TRUE, FALSE))), "'prob' must be TRUE or FALSE"),
    list(quote(knn_test(xm, tm, cl, foo = 1)), "unused argument.*foo"))
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("unusual but meaningful calls of knn_test give the plain call's result", {
  plain <- quote(knn_test(xm, tm, cl, test_cl, k = c(1, 3)))
  relabel <- function(r, levels, labels) {
    r$predictions <- factor(labels[as.integer(r$predictions)], levels = levels)
    r
  }
  cases <- list(
    list(quote(knn_test(train, test, as.character(cl), as.character(test_cl), k = c(1, 3))), plain),
    list(quote(knn_test(xm > 5, tm > 5, cl, test_cl, k = c(1, 3))),
         quote(knn_test(1 * (xm > 5), 1 * (tm > 5), cl, test_cl, k = c(1, 3)))),
    list(quote(knn_test(round(xm), round(tm), cl, test_cl, k = c(1, 3))),
         quote(knn_test(`storage.mode<-`(round(xm), "integer"), `storage.mode<-`(round(tm), "integer"),
                        cl, test_cl, k = c(1, 3)))),
    list(quote(knn_test(xm, test[4:1], cl, test_cl, k = c(1, 3))), plain),
    list(quote(knn_test(xm, cbind(extra = 0, tm), cl, test_cl, k = c(1, 3))), plain),
    list(quote(knn_test(xm, unname(tm), cl, test_cl, k = c(1, 3))), plain),
    list(quote(knn_test(xm, tm, cl, test_cl, k = c(1, 3.0), weights = c(a = 1, b = 1, c = 1, d = 1))), plain),
    # Unused levels stay levels of the predictions but win no vote.
    list(quote(knn_test(xm, tm, factor(cl, levels = c("none", levels(cl))), test_cl, k = c(1, 3))),
         quote(relabel(eval(plain), c("none", levels(cl)), levels(cl)))),
    # Numbers that are not whole are taken for measurements and refused;
    # as a factor they are labels like any other.
    list(quote(knn_test(xm, tm, factor(as.integer(cl) + 0.5), factor(as.integer(test_cl) + 0.5), k = c(1, 3))),
         quote(relabel(eval(plain), c("1.5", "2.5", "3.5"), c("1.5", "2.5", "3.5")))),
    # One training record: every record is its class.
    list(quote(knn_test(xm[12, , drop = FALSE], tm, cl[12])),
         quote(knn_test(xm[c(12, 12), ], tm, cl[c(12, 12)], k = 1))),
    list(quote(knn_test(xm, tm[3, , drop = FALSE], cl, k = 1)),
         quote({
           r <- knn_test(xm, tm, cl, k = 1)
           r$predictions <- r$predictions[3]
           r
         })))
  for (case in cases) expect_same_result(case[[1]], case[[2]])
  one <- knn_test(xm[12, , drop = FALSE], tm, cl[12])
  expect_true(all(one$predictions == cl[12]))
})

test_that("malformed calls of knn_select are refused with the argument named", {
  y <- cl
  cases <- list(
    list(quote(knn_select("a", y)), "'x' must"),
    list(quote(knn_select(as.list(train), y)), "'x' must"),
    list(quote(knn_select(matrix(as.character(xm), 30), y)), "'x' must"),
    list(quote(knn_select(cbind(train, f = y), y)), "'x' must be numeric"),
    list(quote(knn_select(with_value(xm, 5, 1, NA), y)), "'x' must be free of missing"),
    list(quote(knn_select(with_value(xm, 5, 1, NaN), y)), "'x' must be free of missing"),
    list(quote(knn_select(with_value(xm, 5, 1, -Inf), y)), "'x' must be free of missing"),
    list(quote(knn_select(xm[1, , drop = FALSE], y[1])), "'x' must be a matrix with at least 2 records"),
    list(quote(knn_select(xm[0, ], y[0])), "'x' must be a matrix with at least 2 records"),
    list(quote(knn_select(xm[, 0], y)), "'x' must be a matrix with at least one variable"),
    list(quote(knn_select(`colnames<-`(xm, c("a", "b", "a", "c")), y)), "'x' must be of distinct"),
    list(quote(knn_select(xm, y[-1])), "'y' must be of length 30"),
    list(quote(knn_select(xm, replace(y, 30, NA))), "'y' must be free of missing"),
    list(quote(knn_select(xm, NULL)), "'y' must be given"),
    list(quote(knn_select(xm, as.list(y))), "'y' must be a factor"),
    list(quote(knn_select(xm, y, k = 0)), "'k' must be at least 1"),
    list(quote(knn_select(xm, y, k = 30)), "'k' must be at most 29"),
    list(quote(knn_select(xm, y, k = 2^40)), "'k' must be at most 29"),
    list(quote(knn_select(xm, y, k = 1.5)), "'k' must be whole numbers"),
    list(quote(knn_select(xm, y, k = "1")), "'k' must be a non-empty"),
    list(quote(knn_select(xm, y, k = NA_real_)), "'k' must be a non-empty"),
    list(quote(knn_select(xm, y, direction = "sideways")), "'direction' must be one of"),
    list(quote(knn_select(xm, y, direction = NA)), "'direction' must be one of"),
    list(quote(knn_select(xm, y, direction = c("backward", "forward"))), "'direction' must be one of"),
    list(quote(knn_select(xm, y, scaling = "range")), "'scaling' must be one of"),
    list(quote(knn_select(xm, y, scaling = 1)), "'scaling' must be one of"),
    list(quote(knn_select(xm, y, max_steps = -1)), "'max_steps' must be"),
    list(quote(knn_select(xm, y, max_steps = 1.5)), "'max_steps' must be"),
    list(quote(knn_select(xm, y, max_steps = NA)), "'max_steps' must be"),
    list(quote(knn_select(xm, y, max_steps = "2")), "'max_steps' must be"),
    list(quote(knn_select(xm, y, max_steps = c(1, 2))), "'max_steps' must be"),
    list(quote(knn_select(xm, y, cache = NA)), "'cache' must be TRUE or FALSE"),
    list(quote(knn_select(xm, y, cache = "yes")), "'cache' must be TRUE or FALSE"),
    list(quote(knn_select(xm, y, verbose = c(TRUE, FALSE))), "'verbose' must be TRUE or FALSE"),
    list(quote(knn_select(xm, y, K = 3)), "unused argument.*'K'"),
    list(quote(knn_select(Species ~ ., k = 1)), "'data' must"),
    list(quote(knn_select(Species ~ ., data = "iris")), "'data' must"),
    list(quote(knn_select(Species ~ ., data = with_value(iris, 7, 2, NA))), "'data' must be free of missing"),
    list(quote(knn_select(Species ~ ., data = with_value(iris, 7, 5, NA))), "'formula' must be free of missing"),
    list(quote(knn_select(~ ., data = iris)), "'formula' must be of the form class ~ variables"),
    list(quote(knn_select(Species ~ Sepal.Length * Sepal.Width, data = iris)), "'formula' must be a sum of variables"),
    # A numeric outcome is a regression: a constant one, or vote shares of
    # one, are refused; and scalars named by their value.
    list(quote(knn_select(iris[2:4], rep(5.1, 150))),
         "'y' must be a numeric outcome that varies \\(or classes: give factor\\(\\) of it\\); every record holds 5.1$"),
    list(quote(knn_select(Sepal.Length ~ ., data = transform(iris[1:4], Sepal.Length = 2))),
         "'formula' must be a numeric outcome that varies .*; every record holds 2$"),
    list(quote(knn_test(xm, tm, xm[, 1], prob = TRUE)), "'prob' must be left at its default for a numeric outcome"),
    list(quote(knn_select(xm, cl, threads = 0)), "'threads' must be NULL or a whole number of 1 or more; it is 0$"),
    list(quote(knn_select(xm, cl, threads = 2.5)), "'threads' must be NULL or a whole number of 1 or more; it is 2.5$"),
    list(quote(knn_select(xm, cl, threads = "4")),
         "'threads' must be NULL or a whole number of 1 or more; it is \"4\" \\(a character string\\)$"),
    list(quote(knn_select(xm, cl, cache = NA)), "'cache' must be TRUE or FALSE; it is NA$"))
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("unusual but meaningful calls of knn_select give the plain call's result", {
  parts <- c("weights", "rates", "best_k", "levels", "path")
  plain <- quote(knn_select(xm, cl, k = 1:3, verbose = FALSE)[parts])
  cases <- list(
    list(quote(knn_select(train, as.character(cl), k = 1:3, verbose = FALSE)[parts]), plain),
    list(quote(knn_select(xm, factor(cl, levels = c(levels(cl), "none")), k = 1:3, verbose = FALSE)[parts]), plain),
    list(quote(knn_select(xm, cl, k = 1:3, max_steps = 1e12, verbose = FALSE)[parts]), plain),
    list(quote(knn_select(xm, cl, k = c(1, 2, 3), direction = "f", verbose = FALSE)[parts]), plain),
    list(quote(knn_select(Species ~ . - Sepal.Width, data = iris[rows, ], k = 1:3, verbose = FALSE)$weights),
         quote(knn_select(xm[, -2], cl, k = 1:3, verbose = FALSE)$weights)),
    list(quote(knn_select(xm > 5, cl, k = 1:3, verbose = FALSE)[parts]),
         quote(knn_select(1 * (xm > 5), cl, k = 1:3, verbose = FALSE)[parts])),
    list(quote(knn_select(unname(xm), cl, k = 1:3, verbose = FALSE)$weights),
         quote(setNames(knn_select(xm, cl, k = 1:3, verbose = FALSE)$weights, paste0("V", 1:4)))),
    # Whole numbers given as factor() are class codes; names that need
    # backticks in a formula are the variables' names.
    list(quote(knn_select(xm, factor(as.integer(cl) * 10), k = 1:3, verbose = FALSE)$path),
         quote(knn_select(xm, cl, k = 1:3, verbose = FALSE)$path)),
    list(quote(knn_select(`class of iris` ~ ., data = spaced, k = 1:3, verbose = FALSE)[c("weights", "rates")]),
         quote(lapply(knn_select(xm, cl, k = 1:3, verbose = FALSE)[c("weights", "rates")], spaced_names))),
    list(quote(knn_select(`class of iris` ~ `Sepal Length` + `Petal Width`, data = spaced, k = 1:3,
                          verbose = FALSE)$weights),
         quote(spaced_names(knn_select(xm[, c(1, 4)], cl, k = 1:3, verbose = FALSE)$weights))),
    list(quote(knn_select(`class of iris` ~ . - `Sepal Width`, data = spaced, k = 1:3, verbose = FALSE)$weights),
         quote(spaced_names(knn_select(xm[, -2], cl, k = 1:3, verbose = FALSE)$weights))))
  spaced <- setNames(cbind(train, cl), c(sub(".", " ", names(iris)[1:4], fixed = TRUE), "class of iris"))
  spaced_names <- function(v) setNames(v, sub(".", " ", names(v), fixed = TRUE))
  for (case in cases) expect_same_result(case[[1]], case[[2]])
  # Two records, no k given, one class: the only k fits and nothing is misclassified.
  two <- outcome(quote(knn_select(xm[1:2, ], cl[1:2], verbose = FALSE)))
  expect_identical(two$noise, character(0))
  expect_identical(two$value$k, 1L)
  expect_identical(two$value$levels, "setosa")
  expect_identical(two$value$best_rate, 0)
})

test_that("malformed calls of predict are refused with the argument named", {
  new <- iris[held, ]
  cases <- list(
    list(quote(predict(fit)), "'newdata' must"),
    list(quote(predict(fit, new[0, ])), "'newdata' must be a matrix with at least 1 record"),
    list(quote(predict(fit, tm[0, ])), "'newdata' must be a matrix with at least 1 record"),
    list(quote(predict(fit, new[setdiff(names(new), fit$variables[1])])),
         "'newdata' must be a data frame with the variables the model uses"),
    list(quote(predict(fit, unname(tm[, rep(1, 5)]))), "'newdata' must be of 4 columns"),
    list(quote(predict(fit, with_value(new, 2, fit$variables[1], NA))), "'newdata' must be free of missing"),
    list(quote(predict(fit, with_value(tm, 2, fit$variables[1], Inf))), "'newdata' must be free of missing"),
    list(quote(predict(fit, matrix(as.character(tm), 15))), "'newdata' must"),
    list(quote(predict(fit, as.list(test))), "'newdata' must"),
    list(quote(predict(fit, "a")), "'newdata' must"),
    list(quote(predict(fit, cbind(tm, tm[, fit$variables[1], drop = FALSE]))), "'newdata' must be of distinct"),
    list(quote(predict(fit, transform(new, Species = replace(as.character(Species), 1, "rosa")))),
         "'newdata\\$Species' must be classes that occur"),
    list(quote(predict(fit, transform(new, Species = replace(Species, 1, NA)))),
         "'newdata\\$Species' must be free of missing"),
    list(quote(predict(fit, new, k = 0)), "'k' must be at least 1"),
    list(quote(predict(fit, new, k = 31)), "'k' must be at most 30"),
    list(quote(predict(fit, new, k = NA)), "'k' must be a non-empty"),
    list(quote(predict(fit, new, kk = 3)), "unused argument.*'kk'"),
    list(quote(predict(fit, new, type = "response")), "'type' must be one of \"class\", \"prob\""),
    list(quote(predict(fit, new, type = NA)), "'type' must be one of"),
    list(quote(predict(fit, new, type = c("prob", "class"))), "'type' must be one of"))
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("unusual but meaningful calls of predict give the plain call's result", {
  new <- iris[held, ]
  plain <- quote(predict(fit, new))
  bare <- quote(predict(fit, tm))
  cases <- list(
    list(quote(predict(fit, new[5:1])), plain),
    list(quote(predict(fit, transform(new, Species = as.character(Species)))), plain),
    list(quote(predict(fit, transform(new, Species = factor(Species, levels = c("none", levels(Species)))))), plain),
    list(quote(predict(fit, cbind(extra = 1, new))), plain),
    list(quote(predict(fit, tm[, 4:1])), bare),
    list(quote(predict(fit, unname(tm))), bare),
    list(quote(predict(fit, tm > 2)), quote(predict(fit, 1 * (tm > 2)))),
    list(quote(predict(fit, new[1, ], k = 1)), quote(structure(predict(fit, new, k = 1)[1],
                                                                  rates = attr(predict(fit, new[1, ], k = 1), "rates")))))
  for (case in cases) expect_same_result(case[[1]], case[[2]])
  one <- predict(fit, new[1, ], k = 1)
  expect_identical(unname(attr(one, "rates")[["1"]]), as.numeric(one != new$Species[1]))
})

test_that("malformed calls of knn_assess are refused with the argument named", {
  cases <- list(
    list(quote(knn_assess(xm, cl, folds = 1)), "'folds' must be a whole number from 2 to 30"),
    list(quote(knn_assess(xm, cl, folds = 31)), "'folds' must be a whole number from 2 to 30"),
    list(quote(knn_assess(xm, cl, folds = 2.5)), "'folds' must be a whole number"),
    list(quote(knn_assess(xm, cl, folds = NA_real_)), "'folds' must be a whole number"),
    list(quote(knn_assess(xm, cl, folds = rep(1:2, 10))), "'folds' must be a number of folds, or 30 fold labels"),
    list(quote(knn_assess(xm, cl, folds = replace(rep(1:2, 15), 3, NA))), "'folds' must be free of missing"),
    list(quote(knn_assess(xm, cl, folds = rep(1, 30))), "'folds' must be labels of at least 2 folds"),
    list(quote(knn_assess(xm, cl, folds = list(1, 2))), "'folds' must be a number of folds"),
    list(quote(knn_assess(xm, cl, folds = c(rep(1, 29), 2))), "'folds' must be folds that leave at least 2"),
    list(quote(knn_assess(xm, cl, folds = rep(1:2, 15), repeats = 2)), "'repeats' must be 1 or 1"),
    list(quote(knn_assess(xm, cl, folds = rep(1:2, 15), seed = 1)), "'seed' must be NULL when the folds are given"),
    list(quote(knn_assess(xm, cl, repeats = 0)), "'repeats' must be a whole number of 1 or more"),
    list(quote(knn_assess(xm, cl, repeats = NA)), "'repeats' must be a whole number"),
    list(quote(knn_assess(xm, cl, seed = "a")), "'seed' must be NULL or a whole number"),
    list(quote(knn_assess(xm, cl, seed = 1.5)), "'seed' must be NULL or a whole number"),
    list(quote(knn_assess(xm, cl, k = 27)), "'k' must be at most 26"),
    list(quote(knn_assess(xm, cl, k = 0)), "'k' must be at least 1"),
    list(quote(knn_assess(xm, cl, direction = "sideways")), "'direction' must be one of"),
    list(quote(knn_assess(xm, cl, scaling = "z")), "'scaling' must be one of"),
    list(quote(knn_assess(xm, cl, max_steps = -1)), "'max_steps' must be a whole number"),
    list(quote(knn_assess(xm, cl, cache = NA)), "'cache' must be TRUE or FALSE"),
    list(quote(knn_assess(xm, cl, verbose = "yes")), "'verbose' must be TRUE or FALSE"),
    list(quote(knn_assess(xm, cl, workers = 0)), "'workers' must be NULL, a whole number"),
    list(quote(knn_assess(xm, cl, threads = 0)), "'threads' must be NULL or a whole number"),
    list(quote(knn_assess(xm, cl, threads = "2")), "'threads' must be NULL or a whole number"),
    list(quote(knn_assess(xm[1:2, ], cl[1:2])), "'x' must be a matrix with at least 3 records"),
    list(quote(knn_assess(xm, cl[-1])), "'y' must be of length 30"),
    list(quote(knn_assess(Species ~ ., iris[rows, ], fols = 3)), "unused argument.*'fols'"),
    list(quote(knn_assess(Species ~ .)), "'data' must be a data frame"))
  for (case in cases) expect_refused(case[[1]], case[[2]])
})
