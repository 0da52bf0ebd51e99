# The records of a formula over a data frame as the search takes them, and
# new records coded the same way for predict().  The formula's variables
# go through model.frame (with subset and na.action) and model.matrix: a
# numeric variable is one column, a factor, character or logical variable
# the columns of its contrasts, by default treatment contrasts, one
# indicator per level beyond the first.  The intercept's column is left
# out, since a constant adds nothing to a distance.

# The design of `class ~ variables` over data: the variables' matrix x (one
# column per coded column, named by the variable's plain name and the
# level, as "colourred"), the classes y, the formula's terms, the coding
# that predict() needs, and the records na.action left out (NULL: none).
formula_design <- function(formula, data, data_missing, subset, na.action, env) {
  if (data_missing) stop_arg("data", "a data frame holding the variables of 'formula'", "it is missing")
  if (is.matrix(data)) data <- as.data.frame(data)
  if (!(is.list(data) || is.environment(data))) {
    stop_arg("data", "a data frame holding the variables of 'formula'", describe(data))
  }
  action <- na_action_function(na.action, env)
  frame <- formula_frame(formula, data, subset, env)
  model_terms <- attr(frame, "terms")
  check_formula_terms(model_terms)
  if (identical(action, stats::na.fail)) refuse_missing_values(frame) else frame <- action(frame)
  left_out <- attr(frame, "na.action")

  coded <- stats::model.matrix(model_terms, frame)
  in_terms <- attr(coded, "assign") > 0L
  labels <- attr(model_terms, "term.labels")
  # A frame column per variable of the formula, the class's first; a term
  # is one variable (no interactions).
  term_variable <- match(labels, rownames(attr(model_terms, "factors")))
  term_of <- attr(coded, "assign")[in_terms]
  x <- coded[, in_terms, drop = FALSE]
  # model.matrix names a column by its term, in backticks where the name
  # needs them (`a b`); the result names it by the variable's plain name.
  colnames(x) <- paste0(names(frame)[term_variable[term_of]],
                        substring(colnames(x), nchar(labels[term_of]) + 1L))
  variable_calls <- as.list(attr(model_terms, "variables"))[-c(1L, 2L)]
  list(x = as_variable_matrix(x, "data"),
       y = as_outcome(stats::model.response(frame), nrow(frame), "formula"),
       terms = model_terms,
       na.action = left_out,
       coding = list(terms = stats::delete.response(model_terms),
                     term_variable = term_variable - 1L,
                     term_of = term_of,
                     xlevels = stats::.getXlevels(model_terms, frame),
                     contrasts = attr(coded, "contrasts"),
                     # The data's columns each variable reads, and its
                     # value in the first record, which stands in for the
                     # variables a model does not use when new records lack
                     # them.
                     reads = lapply(variable_calls, function(v) intersect(all.vars(v), names(data))),
                     prototype = frame[1L, -1L, drop = FALSE]))
}

# The model frame of the formula's records (those of subset), missing
# values kept for na.action.  The formula and data are evaluated here once;
# subset, as in model.frame, in data and then the formula's environment.
formula_frame <- function(formula, data, subset, env) {
  call <- quote(stats::model.frame(formula = formula, data = data, na.action = stats::na.pass,
                                   drop.unused.levels = TRUE))
  if (!is.null(subset)) call$subset <- subset
  eval(call, list2env(list(formula = formula, data = data), parent = env))
}

check_formula_terms <- function(model_terms) {
  if (attr(model_terms, "response") != 1L) {
    stop_arg("formula", "of the form class ~ variables", "it has no class on the left")
  }
  # A product of variables is not a variable of the data; `. - v` leaves v
  # out.
  order <- attr(model_terms, "order")
  if (any(order > 1L)) {
    stop_arg("formula", "a sum of variables, without interactions",
             sprintf("it holds %s", sQuote(attr(model_terms, "term.labels")[order > 1L][1L])))
  }
}

# na.action as a function: given, or named.
na_action_function <- function(na.action, env) {
  if (is.character(na.action) && length(na.action) == 1L && !is.na(na.action)) {
    na.action <- get0(na.action, envir = env, mode = "function")
  }
  if (!is.function(na.action)) {
    stop_arg("na.action", "a function such as na.fail or na.omit, or its name", describe(na.action))
  }
  na.action
}

# na.fail's refusal, naming the record and the variable: a neighbour's
# distance needs every value.  A missing class is refused with the classes.
refuse_missing_values <- function(frame) {
  for (name in names(frame)[-1L]) {
    missing <- is.na(frame[[name]])
    if (is.matrix(missing)) missing <- rowSums(missing) > 0
    if (any(missing)) {
      stop_arg("data", "free of missing values in the variables of 'formula' (na.action = na.omit leaves such records out)",
               sprintf("row %s of variable %s holds NA", rownames(frame)[which(missing)[1L]], sQuote(name)))
    }
  }
}

# New records' values of a formula fit's chosen columns (`used`, one flag
# per column of its x), coded as the training records were: the variables
# behind those columns are read from newdata by name, factors with the
# training levels; the other variables of the formula need not be there.
formula_records <- function(coding, newdata, used) {
  prototype <- coding$prototype
  needed <- unique(coding$term_variable[coding$term_of[used]])
  reads <- unique(unlist(coding$reads[needed]))
  absent <- setdiff(reads, names(newdata))
  if (length(absent)) {
    stop_arg("newdata", sprintf("a data frame with the variables the model uses (%s)", quoted_names(reads)),
             sprintf("%s missing", quoted_names(absent)))
  }
  # The variables as the training frame computed them (predvars: a
  # poly() with the training coefficients).
  calls <- attr(coding$terms, "predvars")
  if (is.null(calls)) calls <- attr(coding$terms, "variables")
  calls <- as.list(calls)[-1L]
  n <- nrow(newdata)
  values <- lapply(seq_along(prototype), function(v) {
    if (!(v %in% needed)) {
      stand_in <- prototype[[v]]
      return(if (is.matrix(stand_in)) stand_in[rep(1L, n), , drop = FALSE] else stand_in[rep(1L, n)])
    }
    value <- eval(calls[[v]], newdata, environment(coding$terms))
    like_training(value, prototype[[v]], coding$xlevels[[names(prototype)[v]]], names(prototype)[v], n)
  })
  frame <- structure(stats::setNames(values, names(prototype)), class = "data.frame",
                     row.names = if (.row_names_info(newdata) > 0L) row.names(newdata) else .set_row_names(n))
  attr(frame, "terms") <- coding$terms
  coded <- stats::model.matrix(coding$terms, frame, contrasts.arg = coding$contrasts)
  records <- coded[, attr(coded, "assign") > 0L, drop = FALSE][, used, drop = FALSE]
  if (.row_names_info(newdata) <= 0L) rownames(records) <- NULL
  records
}

# A variable of new records as the training records had it: a factor with
# the training levels (a level they lack is refused), a logical, or numbers
# (TRUE and FALSE as 1 and 0), one value per record, none missing.
like_training <- function(value, training, levels, name, n) {
  shown <- sprintf("newdata$%s", name)
  if (NROW(value) != n) {
    stop_arg(shown, sprintf("one value per record (%d)", n), sprintf("it has %d", NROW(value)))
  }
  if (!is.null(levels)) {
    if (!(is.factor(value) || is.character(value) || is.logical(value))) {
      stop_arg(shown, "a factor or character vector, as in the training data", describe(value))
    }
    text <- as.character(value)
    value <- factor(text, levels = levels, ordered = is.ordered(training))
    unknown <- unique(text[!is.na(text) & is.na(value)])
    if (length(unknown)) {
      stop_arg(shown, sprintf("of the training levels (%s)", quoted_names(levels)),
               sprintf("%s %s not", quoted_names(unknown), if (length(unknown) == 1L) "is" else "are"))
    }
  } else if (is.logical(training)) {
    if (!is.logical(value)) stop_arg(shown, "logical, as in the training data", describe(value))
  } else {
    if (is.factor(value) || !(is.numeric(value) || is.logical(value))) {
      stop_arg(shown, "numeric, as in the training data", describe(value))
    }
    # TRUE and FALSE count as 1 and 0, as in the training matrix.
    if (is.logical(value)) storage.mode(value) <- "double"
  }
  missing <- is.na(value)
  if (is.matrix(missing)) missing <- rowSums(missing) > 0
  if (any(missing)) {
    stop_arg("newdata", "free of missing values in the variables the model uses",
             sprintf("row %d of variable %s holds NA", which(missing)[1L], sQuote(name)))
  }
  value
}
