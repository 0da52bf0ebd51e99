# The formula methods take what model.frame takes (factors and logicals
# coded by model.matrix, subset, na.action), and predict codes new records
# as the training records were coded.

# Classes that follow a factor, beside a logical and noise.
coded_data <- function(seed, n) {
  set.seed(seed)
  colour <- factor(sample(c("blue", "green", "red"), n, replace = TRUE))
  class <- factor(ifelse(colour == "red" | runif(n) < 0.15, "hot", "cold"))
  data.frame(class = class, size = rnorm(n) + (class == "hot"), colour = colour,
             flag = runif(n) < 0.5, noise = rnorm(n))
}

# The coding the methods promise, done here by model.matrix directly: the
# intercept's column left out.
coded_matrix <- function(data) {
  coded <- model.matrix(class ~ ., data)[, -1L, drop = FALSE]
  attr(coded, "assign") <- attr(coded, "contrasts") <- NULL
  coded
}

test_that("factor, character and logical variables become model.matrix's columns without the intercept", {
  d <- coded_data(1, 90)
  expected <- knn_select(coded_matrix(d), d$class, k = c(1, 3, 5), direction = "backward", verbose = FALSE)
  expect_identical(names(expected$weights), c("size", "colourgreen", "colourred", "flagTRUE", "noise"))
  as_text <- transform(d, colour = as.character(colour))
  for (data in list(d, as_text)) {
    fit <- knn_select(class ~ ., data = data, k = c(1, 3, 5), direction = "backward", verbose = FALSE)
    expect_identical(without_call(fit)[c("weights", "rates", "best_k", "path")],
                     expected[c("weights", "rates", "best_k", "path")])
  }
  assessed <- knn_assess(class ~ ., data = d, k = c(1, 3), folds = 3, seed = 1, verbose = FALSE)
  expect_identical(assessed$outer_rate,
                   knn_assess(coded_matrix(d), d$class, k = c(1, 3), folds = 3, seed = 1, verbose = FALSE)$outer_rate)
  # The weights are one per coded column.
  weights <- c(1, 0, 2, 1, 0.5)
  loo <- knn_loo(class ~ ., data = as_text, k = c(1, 3, 5), weights = weights, predict_k = 3, prob = TRUE)
  plain <- knn_loo(coded_matrix(d), d$class, k = c(1, 3, 5), weights = weights, predict_k = 3, prob = TRUE)
  expect_identical(loo[names(plain)], unclass(plain))
  expect_identical(deparse(formula(loo)), "class ~ size + colour + flag + noise")
  expect_error(knn_loo(class ~ ., data = d, kk = 3), "unused argument(s): 'kk'", fixed = TRUE)
})

test_that("predict codes new records with the training levels and needs only the model's variables", {
  d <- coded_data(2, 120)
  train <- 1:80
  fit <- knn_select(class ~ ., data = d[train, ], k = c(1, 3), verbose = FALSE)
  expect_identical(fit$variables, c("size", "colourred", "flagTRUE"))
  # The oracle codes all records at once, so both parts share the levels.
  coded <- coded_matrix(d)
  expected <- predict(knn_select(coded[train, ], d$class[train], k = c(1, 3), verbose = FALSE),
                      coded[-train, ])
  new <- d[-train, ]
  new_rows <- new[c(2, 1, 3:40), ]
  cases <- list(
    "as given" = new,
    "the variables the model uses alone" = new[c("flag", "colour", "size")],
    "levels in another order" = transform(new, colour = factor(colour, levels = c("red", "green", "blue"))),
    "a factor of fewer levels" = transform(new, colour = droplevels(replace(colour, colour == "blue", "red"))),
    "characters" = transform(new, colour = as.character(colour)),
    "missing values where the model does not look" = transform(new, noise = NA))
  oracle <- list(expected, expected, expected,
                 predict(knn_select(coded[train, ], d$class[train], k = c(1, 3), verbose = FALSE),
                         coded_matrix(transform(d, colour = replace(colour, colour == "blue", "red")))[-train, ]),
                 expected, expected)
  for (i in seq_along(cases)) {
    p <- predict(fit, cases[[i]])
    expect_identical(as.vector(p), as.vector(oracle[[i]]), info = names(cases)[i])
  }
  expect_identical(as.vector(predict(fit, new_rows)), as.vector(expected)[c(2, 1, 3:40)])
  expect_error(predict(fit, transform(new, colour = replace(as.character(colour), 1, "purple"))),
               "'newdata\\$colour' must be of the training levels \\(.*blue.*green.*red.*\\); .*purple.* is not$")
  expect_error(predict(fit, new["size"]), "'newdata' must be a data frame with the variables the model uses .*colour.*missing$")
  expect_error(predict(fit, transform(new, colour = as.integer(colour))), "'newdata\\$colour' must be a factor or character")
  expect_error(predict(fit, transform(new, colour = replace(colour, 4, NA))),
               "'newdata' must be free of missing values in the variables the model uses; row 4 of variable .colour. holds NA")
})

test_that("subset and na.action choose the records as model.frame does", {
  with_gaps <- iris
  with_gaps$Sepal.Width[c(3, 70)] <- NA
  complete <- iris[-c(3, 70), ]
  cases <- list(
    list(quote(knn_select(Species ~ ., data = iris, subset = 1:100, k = 1:3, verbose = FALSE)),
         quote(knn_select(Species ~ ., data = iris[1:100, ], k = 1:3, verbose = FALSE))),
    list(quote(knn_select(Species ~ ., data = iris, subset = Sepal.Length > 5, k = 1:3, verbose = FALSE)),
         quote(knn_select(Species ~ ., data = iris[iris$Sepal.Length > 5, ], k = 1:3, verbose = FALSE))),
    list(quote(knn_select(Species ~ ., data = with_gaps, na.action = na.omit, k = 1:3, verbose = FALSE)),
         quote(knn_select(Species ~ ., data = complete, k = 1:3, verbose = FALSE))),
    list(quote(knn_select(Species ~ ., data = with_gaps, na.action = "na.omit", k = 1:3, verbose = FALSE)),
         quote(knn_select(Species ~ ., data = complete, k = 1:3, verbose = FALSE))),
    list(quote(knn_assess(Species ~ ., data = with_gaps, subset = -(1:10), na.action = na.omit, k = 1:3,
                          folds = 3, seed = 1, verbose = FALSE)),
         quote(knn_assess(Species ~ ., data = complete[-(1:9), ], k = 1:3, folds = 3, seed = 1, verbose = FALSE))),
    list(quote(knn_loo(Species ~ ., data = with_gaps, subset = Sepal.Length > 5, na.action = na.omit, k = 1:3)),
         quote(knn_loo(Species ~ ., data = complete[complete$Sepal.Length > 5, ], k = 1:3))),
    list(quote(knn_loo(Species ~ Petal.Width + Sepal.Width, data = with_gaps, subset = 1:100, na.action = "na.omit",
                       k = 1:3)),
         quote(knn_loo(complete[1:98, c("Petal.Width", "Sepal.Width")], droplevels(complete$Species[1:98]),
                       k = 1:3))))
  parts <- c("weights", "rates", "best_k", "path", "y", "outer_rate", "selected", "predictions")
  for (case in cases) {
    given <- eval(case[[1]])
    plain <- eval(case[[2]])
    expect_identical(given[intersect(parts, names(given))], plain[intersect(parts, names(plain))],
                     label = deparse(case[[1]]))
  }
  omitted <- knn_select(Species ~ ., data = with_gaps, na.action = na.omit, k = 1:3, verbose = FALSE)
  expect_identical(unname(c(omitted$na.action)), c(3L, 70L))
  expect_identical(unname(c(knn_loo(Species ~ ., data = with_gaps, na.action = na.omit, k = 1:3)$na.action)),
                   c(3L, 70L))
  expect_error(knn_loo(Species ~ ., data = with_gaps, k = 1:3),
               "'data' must be free of missing values .*na.omit.*; row 3 of variable .Sepal.Width. holds NA$")
  expect_error(knn_select(Species ~ ., data = with_gaps, k = 1:3, verbose = FALSE),
               "'data' must be free of missing values .*na.omit.*; row 3 of variable .Sepal.Width. holds NA$")
  expect_error(knn_select(Species ~ ., data = iris, na.action = 3, verbose = FALSE),
               "'na.action' must be a function such as na.fail or na.omit, or its name; it is 3$")
  expect_error(knn_select(Species ~ ., data = iris, subset = 1, verbose = FALSE), "'x' must be a matrix with at least 2 records")
})
