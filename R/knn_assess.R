# The error of a selected model measured honestly: stratified v-fold
# cross-validation of the whole selection.  In each fold the search runs
# afresh on the other folds only, and the model it chooses (its variables,
# scaling and best k) predicts the held-out fold, which took no part in the
# choice.  The selection's own leave-one-out rate, measured on the records
# that chose the variables, is kept beside it: the gap between the two is
# the selection's optimism.  For a numeric outcome the errors are mean
# squared errors, in the outcome's units squared.

knn_assess <- function(x, ...) UseMethod("knn_assess")

knn_assess.formula <- function(formula, data, subset, na.action = na.fail, ...) {
  parsed <- formula_design(formula, if (missing(data)) NULL else data, missing(data),
                           if (missing(subset)) NULL else substitute(subset), na.action, parent.frame())
  assessment <- knn_assess.default(parsed$x, parsed$y, ...)
  assessment$call <- generic_call(match.call(), "knn_assess")
  # With the formula's terms, formula() and update() see the variables that
  # "." stood for.
  assessment$terms <- parsed$terms
  assessment
}

knn_assess.default <- function(x, y, k = NULL, direction = c("forward", "backward"),
                               scaling = c("none", "sd", "mad"), max_steps = Inf,
                               strict = FALSE, ties = c("column", "votes"), screen = NULL,
                               cache = FALSE, folds = 10, repeats = 1, seed = NULL,
                               verbose = interactive(), workers = NULL, threads = NULL, ...) {
  check_no_extra_arguments(...)
  x <- as_variable_matrix(x, "x", min_records = 3L)
  check_variable_names(x, "x")
  if (is.null(colnames(x))) colnames(x) <- paste0("V", seq_len(ncol(x)))
  y <- as_outcome(y, nrow(x), "y")
  if (!is_regression(y)) y <- droplevels(y)
  names(y) <- NULL
  settings <- list(direction = check_choice(direction, c("forward", "backward"), "direction"),
                   scaling = check_choice(scaling, c("none", "sd", "mad"), "scaling"),
                   max_steps = max_steps, strict = check_flag(strict, "strict"),
                   ties = check_choice(ties, c("column", "votes"), "ties"),
                   screen = check_screen(screen), cache = check_flag(cache, "cache"))
  check_max_steps(max_steps)
  verbose <- check_flag(verbose, "verbose")
  workers <- check_workers(workers)
  # A fold's runs use the threads asked for; by default those of
  # knn_select here, and one thread on a worker.
  settings$threads <- resolve_threads(threads, workers)
  fold_table <- assessment_folds(folds, repeats, seed, y)
  # Every training part must leave each of its records k candidates.
  smallest <- min(apply(fold_table, 2L, function(f) nrow(x) - max(tabulate(f))))
  if (smallest < 2L) {
    stop_arg("folds", "folds that leave at least 2 records to train on",
             sprintf("one leaves %d", smallest))
  }
  settings$k <- if (is.null(k)) seq_len(min(10L, smallest - 1L)) else check_k(k, smallest - 1L)

  tasks <- fold_tasks(fold_table)
  outcomes <- if (is.null(workers)) {
    lapply(seq_len(nrow(tasks)), function(t) {
      # Each fold's search shows its progress under the fold's name.
      search_progress$label <- sprintf("%sfold %d of %d",
                                       if (ncol(fold_table) > 1L) sprintf("repeat %d, ", tasks$repeat_[t]) else "",
                                       tasks$fold[t], max(fold_table[, tasks$repeat_[t]]))
      on.exit(search_progress$label <- "")
      assess_fold(x, y, fold_table[, tasks$repeat_[t]] == tasks$fold[t], settings, verbose)
    })
  } else {
    folds_on_cluster(x, y, fold_table, tasks, settings, workers, verbose)
  }
  assessment <- assessment_result(x, y, fold_table, tasks, outcomes, settings)
  assessment$call <- generic_call(match.call(), "knn_assess")
  assessment
}

# The folds of each repeat as an integer matrix, records x repeats, fold
# numbers from 1: drawn (stratified by class) for a number of folds, or
# the labels given, one column per repeat.
assessment_folds <- function(folds, repeats, seed, y) {
  n <- length(y)
  if (!is.numeric(repeats) || length(repeats) != 1L || is.na(repeats) || repeats < 1 ||
      repeats != round(repeats) || repeats >= int_limit) {
    stop_arg("repeats", "a whole number of 1 or more", describe(repeats))
  }
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || is.na(seed) ||
                         seed != round(seed) || abs(seed) >= int_limit)) {
    stop_arg("seed", "NULL or a whole number", describe(seed))
  }
  if (is.numeric(folds) && length(folds) == 1L && is.null(dim(folds)) && !is.factor(folds)) {
    if (is.na(folds) || folds < 2 || folds != round(folds) || folds > n) {
      stop_arg("folds", sprintf("a whole number from 2 to %d (the records), or a fold per record", n),
               sprintf("it is %s", format(folds)))
    }
    return(with_seed(seed, vapply(seq_len(repeats), function(r) stratified_folds(y, as.integer(folds)),
                                  integer(n))))
  }
  given_folds(folds, repeats, seed, n)
}

# Fold labels given by the caller: a vector (one repeat) or a matrix with a
# column per repeat, a label per record, at least two folds in each.
given_folds <- function(folds, repeats, seed, n) {
  if (!is.atomic(folds) || is.null(folds) || length(folds) == 0L ||
      (!is.null(dim(folds)) && length(dim(folds)) != 2L)) {
    stop_arg("folds", "a number of folds, or a fold label per record", describe(folds))
  }
  labels <- if (is.matrix(folds)) folds else matrix(folds, ncol = 1L)
  if (nrow(labels) != n) {
    stop_arg("folds", sprintf("a number of folds, or %d fold labels (one per record)", n),
             sprintf("it has %d %s", nrow(labels), if (is.matrix(folds)) "rows" else "labels"))
  }
  if (anyNA(labels)) stop_arg("folds", "free of missing values", sprintf("it holds %d NA", sum(is.na(labels))))
  if (!is.null(seed)) stop_arg("seed", "NULL when the folds are given", "it is not")
  if (repeats != 1 && repeats != ncol(labels)) {
    stop_arg("repeats", sprintf("1 or %d (the columns of 'folds') when the folds are given", ncol(labels)),
             sprintf("it is %s", format(repeats)))
  }
  numbered <- apply(labels, 2L, function(f) {
    f <- if (is.factor(f)) as.character(f) else f
    match(f, sort(unique(f)))
  })
  numbered <- matrix(as.integer(numbered), nrow = n)
  few <- apply(numbered, 2L, max) < 2L
  if (any(few)) stop_arg("folds", "labels of at least 2 folds", "one repeat has a single fold")
  numbered
}

# Stratified folds: each class's records, in random order, are dealt to the
# folds in turn, each class continuing where the one before left off, so
# that every fold holds about its share of each class and the fold sizes
# differ by one at most.  A numeric outcome is stratified by its order:
# each run of v records in increasing outcome (the earlier record first
# among equal outcomes) is a class.
stratified_folds <- function(y, v) {
  if (is_regression(y)) y <- factor(ceiling(rank(y, ties.method = "first") / v))
  fold <- integer(length(y))
  next_fold <- 0L
  for (level in levels(y)) {
    members <- which(y == level)
    members <- members[sample.int(length(members))]
    fold[members] <- (next_fold + seq_along(members) - 1L) %% v + 1L
    next_fold <- (next_fold + length(members)) %% v
  }
  fold
}

# The value of expr drawn from the given seed, the caller's random number
# stream left as it was; without a seed, from the caller's stream.
with_seed <- function(seed, expr) {
  if (is.null(seed)) return(expr)
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  saved <- if (had) get(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", saved, envir = globalenv())
          else if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
            rm(".Random.seed", envir = globalenv()))
  set.seed(seed)
  expr
}

# One task per fold of each repeat, repeats in order.
fold_tasks <- function(fold_table) {
  counts <- apply(fold_table, 2L, max)
  data.frame(repeat_ = rep(seq_along(counts), counts),
             fold = unlist(lapply(counts, seq_len), use.names = FALSE))
}

# One fold: the selection on the records outside it, then the chosen model's
# predictions of the held-out records.  The screen, when asked for, is part
# of the selection: it sees the fold's training part only, so that the
# held-out records take no part in choosing the variables.
assess_fold <- function(x, y, held, settings, verbose = FALSE) {
  fit <- knn_select.default(x[!held, , drop = FALSE], y[!held], k = settings$k,
                            direction = settings$direction, scaling = settings$scaling,
                            max_steps = settings$max_steps, strict = settings$strict,
                            ties = settings$ties, screen = settings$screen, cache = settings$cache,
                            verbose = verbose, threads = settings$threads)
  predicted <- predict(fit, x[held, , drop = FALSE], k = fit$best_k, threads = settings$threads)
  list(chosen = fit$weights > 0, best_k = fit$best_k, inner_rate = fit$best_rate,
       scaled = fit$scaled,
       predicted = if (is_regression(y)) as.double(predicted) else as.character(predicted))
}

# The folds on the workers of a cluster: each worker holds the data once,
# and takes the next fold as soon as it answers; the fold of a lost worker
# goes to the next worker free.  Each fold's outcome depends on its records
# only, so the result is the serial one.  Should every worker be lost, the
# error's `done` holds the outcomes of the folds done, in task order (NULL
# for the others).
folds_on_cluster <- function(x, y, fold_table, tasks, settings, workers, verbose) {
  owned <- !inherits(workers, "cluster")
  cluster <- if (owned) suspendInterrupts(start_local_cluster(workers, NULL)) else workers
  workers <- open_workers(cluster, owned)
  on.exit(close_workers(workers))
  outcomes <- vector("list", nrow(tasks))
  workers$progress <- function() outcomes
  prepare_workers(workers)
  call_every_worker(workers, hold_assessment_data, x, y, settings)
  next_task <- 1L
  done <- 0L
  while (done < nrow(tasks)) {
    for (worker in idle_workers(workers)) {
      if (next_task > nrow(tasks)) break
      held <- fold_table[, tasks$repeat_[next_task]] == tasks$fold[next_task]
      send_to_worker(workers, worker, assess_held_fold, list(held), tag = next_task)
      next_task <- next_task + 1L
    }
    answer <- receive_from_any(workers)
    outcomes[answer$tag] <- list(answer$value)
    done <- done + 1L
    if (verbose) message(sprintf("quorbel: %d of %d folds done", done, nrow(tasks)))
  }
  outcomes
}

# On a worker: the data of the assessment, held until it lets go of the
# cluster, and one fold of it.
hold_assessment_data <- function(x, y, settings) {
  worker_search$assessment <- list(x = x, y = y, settings = settings)
  TRUE
}

assess_held_fold <- function(held) {
  data <- worker_search$assessment
  if (is.null(data)) stop("this worker holds no data for the assessment")
  assess_fold(data$x, data$y, held, data$settings)
}

assessment_result <- function(x, y, fold_table, tasks, outcomes, settings) {
  n <- nrow(x)
  repeats <- ncol(fold_table)
  regression <- is_regression(y)
  predicted <- matrix(if (regression) NA_real_ else NA_character_, n, repeats)
  for (t in seq_len(nrow(tasks))) {
    held <- fold_table[, tasks$repeat_[t]] == tasks$fold[t]
    predicted[held, tasks$repeat_[t]] <- outcomes[[t]]$predicted
  }
  # Each held-out record's error: a misclassification counts 1, a
  # regression's prediction its squared error.
  wrong <- if (regression) (predicted - y)^2 else predicted != as.character(y)
  tasks$records <- vapply(seq_len(nrow(tasks)), function(t) {
    sum(fold_table[, tasks$repeat_[t]] == tasks$fold[t])
  }, integer(1))
  tasks$outer_rate <- vapply(seq_len(nrow(tasks)), function(t) {
    mean(wrong[fold_table[, tasks$repeat_[t]] == tasks$fold[t], tasks$repeat_[t]])
  }, numeric(1))
  tasks$inner_rate <- vapply(outcomes, function(o) o$inner_rate, numeric(1))
  tasks$best_k <- vapply(outcomes, function(o) o$best_k, integer(1))
  tasks$scaled <- vapply(outcomes, function(o) o$scaled, logical(1))
  chosen <- do.call(rbind, lapply(outcomes, function(o) o$chosen))
  dimnames(chosen) <- list(NULL, colnames(x))
  tasks$variables <- rowSums(chosen)
  names(tasks)[1L] <- "repeat"
  repeat_rates <- colMeans(wrong)
  if (!regression) {
    predictions <- factor(predicted, levels = levels(y))
    dim(predictions) <- NULL
  }
  structure(list(outer_rate = mean(repeat_rates),
                 outer_sd = if (nrow(tasks) > 1L) stats::sd(tasks$outer_rate) else NA_real_,
                 repeat_rates = repeat_rates,
                 inner_rate = mean(tasks$inner_rate),
                 folds = tasks,
                 confusion = if (!regression) {
                   table(true = factor(rep(as.character(y), repeats), levels = levels(y)),
                         predicted = predictions)
                 },
                 regression = regression,
                 selection_frequency = colMeans(chosen),
                 chosen = chosen,
                 predictions = matrix(predicted, n, repeats),
                 fold_table = fold_table,
                 y = y,
                 k = settings$k,
                 direction = settings$direction,
                 scaling = settings$scaling,
                 max_steps = settings$max_steps,
                 strict = settings$strict,
                 ties = settings$ties,
                 screen = settings$screen),
            class = "knn_assessment")
}

print.knn_assessment <- function(x, ...) {
  folds <- max(x$fold_table)
  repeats <- ncol(x$fold_table)
  regression <- isTRUE(x$regression)
  cat(sprintf("k-nearest-neighbour %s%s assessed by %d-fold cross-validation%s\n",
              if (regression) "regression, " else "",
              if (x$direction == "forward") "forward selection" else "backward elimination",
              folds, if (repeats > 1L) sprintf(", %d repeats", repeats) else ""))
  if (regression) {
    cat(sprintf("Outer mean squared error (held-out folds): %s, RMSE %s (sd over %d folds %s)\n",
                format(signif(x$outer_rate, 4)), format(signif(sqrt(x$outer_rate), 4)),
                nrow(x$folds), format(signif(x$outer_sd, 4))))
    cat(sprintf("Inner leave-one-out mean squared error (mean over the folds' selections): %s\n",
                format(signif(x$inner_rate, 4))))
  } else {
    cat(sprintf("Outer error rate (held-out folds): %.4f (sd over %d folds %.4f)\n", x$outer_rate,
                nrow(x$folds), x$outer_sd))
    cat(sprintf("Inner leave-one-out rate (mean over the folds' selections): %.4f\n", x$inner_rate))
  }
  often <- utils::head(sort(x$selection_frequency[x$selection_frequency > 0], decreasing = TRUE), 8L)
  cat(sprintf("Most often chosen: %s\n", if (length(often)) {
    paste(sprintf("%s (%d%%)", names(often), round(100 * often)), collapse = ", ")
  } else if (regression) "none (mean outcome in every fold)" else "none (majority class in every fold)"))
  invisible(x)
}

summary.knn_assessment <- function(object, ...) {
  structure(list(assessment = object), class = "summary.knn_assessment")
}

print.summary.knn_assessment <- function(x, ...) {
  a <- x$assessment
  print(a)
  if (length(a$repeat_rates) > 1L) {
    cat(sprintf("\nOuter %s by repeat:\n", if (isTRUE(a$regression)) "mean squared error" else "error rate"))
    print(signif(stats::setNames(a$repeat_rates, seq_along(a$repeat_rates)), 4))
  }
  cat("\nFolds:\n")
  folds <- a$folds
  folds$outer_rate <- signif(folds$outer_rate, 4)
  folds$inner_rate <- signif(folds$inner_rate, 4)
  print(folds, row.names = FALSE)
  if (!is.null(a$confusion)) {
    cat("\nHeld-out predictions:\n")
    print(a$confusion)
  }
  cat("\nSelection frequency (share of the folds' selections):\n")
  chosen <- sort(a$selection_frequency[a$selection_frequency > 0], decreasing = TRUE)
  if (length(chosen)) print(round(utils::head(chosen, 20L), 2)) else cat("no variable was chosen\n")
  if (length(chosen) > 20L) cat(sprintf("... and %d more variables\n", length(chosen) - 20L))
  invisible(x)
}

# Two pictures of an assessment: how often each variable was chosen, and
# each fold's outer rate against its inner one.
plot.knn_assessment <- function(x, which = 1:2, top = 30, ...) {
  which <- pictures_wanted(which)
  if (!is.numeric(top) || length(top) != 1L || is.na(top) || top < 1) {
    stop_arg("top", "a number of 1 or more", describe(top))
  }
  if (length(which) == 2L) {
    old <- par(mfrow = c(1L, 2L))
    on.exit(par(old))
  }
  if (1L %in% which) {
    chosen <- sort(x$selection_frequency[x$selection_frequency > 0], decreasing = TRUE)
    chosen <- utils::head(chosen, floor(top))
    if (length(chosen)) {
      barplot(rev(chosen), horiz = TRUE, las = 1, xlim = c(0, 1), cex.names = 0.7,
              xlab = "share of the folds' selections", main = "Selection frequency", ...)
    } else {
      plot.new()
      title(main = "Selection frequency")
      text(0.5, 0.5, "no variable was chosen")
    }
  }
  if (2L %in% which) {
    span <- range(0, x$folds$inner_rate, x$folds$outer_rate)
    plot(x$folds$inner_rate, x$folds$outer_rate, xlim = span, ylim = span, pch = 19,
         xlab = sprintf("inner leave-one-out %s", if (isTRUE(x$regression)) "mean squared error" else "rate"),
         ylab = sprintf("outer (held-out) %s", if (isTRUE(x$regression)) "mean squared error" else "rate"),
         main = "Outer against inner error", ...)
    abline(0, 1, lty = 2)
    points(x$inner_rate, x$outer_rate, pch = 4, cex = 2, col = "red")
  }
  invisible(x)
}
