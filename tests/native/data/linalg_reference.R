# Reference values for the linear algebra tests, computed by R's own
# routines: lm.fit (Householder QR), qr, chol and solve.
#
#   Rscript tests/native/data/linalg_reference.R
#
# writes linalg_reference.txt next to this script.  Format: '#' lines are
# comments; "case NAME" opens a problem and "end" closes it; in between,
# each matrix is a header line "NAME NROW NCOL" followed by NROW lines of
# NCOL numbers (%.17g, so every double reads back exactly).
set.seed(20240611)

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
out_path <- file.path(dirname(normalizePath(script)), "linalg_reference.txt")

write_matrix <- function(con, name, m) {
  m <- as.matrix(m)
  writeLines(sprintf("%s %d %d", name, nrow(m), ncol(m)), con)
  for (i in seq_len(nrow(m)))
    writeLines(paste(sprintf("%.17g", m[i, ]), collapse = " "), con)
}

# R's qr may give R a negative diagonal; flipping the signs of those rows of
# R and columns of Q gives the factorisation with a positive diagonal.
positive_qr <- function(x) {
  f <- qr(x)
  stopifnot(f$rank == ncol(x), identical(f$pivot, seq_len(ncol(x))))
  s <- sign(diag(qr.R(f)))
  list(q = qr.Q(f) %*% diag(s, ncol(x)), r = diag(s, ncol(x)) %*% qr.R(f))
}

write_case <- function(con, name, x, y) {
  fit <- lm.fit(x, y)
  stopifnot(fit$rank == ncol(x))
  xtx <- crossprod(x)
  xtx_inv <- solve(xtx)
  f <- positive_qr(x)
  p <- ncol(x)
  # A general (non-symmetric) matrix for the sweep inverse.
  a <- matrix(rnorm((p + 1)^2), p + 1) + diag(p + 2, p + 1)
  writeLines(sprintf("case %s", name), con)
  write_matrix(con, "X", x)
  write_matrix(con, "y", y)
  write_matrix(con, "beta", fit$coefficients)
  write_matrix(con, "variance", diag(xtx_inv))
  write_matrix(con, "XtX", xtx)
  write_matrix(con, "XtX_inverse", xtx_inv)
  write_matrix(con, "XyXy", crossprod(cbind(x, y)))
  write_matrix(con, "chol", chol(xtx))
  write_matrix(con, "Q", f$q)
  write_matrix(con, "R", f$r)
  write_matrix(con, "A", a)
  write_matrix(con, "A_inverse", solve(a))
  writeLines("end", con)
}

con <- file(out_path, "w")
writeLines(c("# Written by linalg_reference.R; do not edit.",
             sprintf("# %s", R.version.string)), con)

# Small: intercept and one variable.
n <- 12
x <- cbind(1, runif(n, 0, 5))
write_case(con, "line", x, drop(x %*% c(0.5, 1.5)) + rnorm(n, sd = 0.3))

# Intercept and two variables, 60 rows.
n <- 60
x <- cbind(1, rnorm(n), runif(n, -2, 2))
write_case(con, "plane", x, drop(x %*% c(1, -2, 0.75)) + rnorm(n))

# Five columns of different scales, 80 rows.
n <- 80
x <- cbind(1, rnorm(n, 10, 3), runif(n), rnorm(n, sd = 0.1), rexp(n))
write_case(con, "scales", x, drop(x %*% c(3, 0.2, -1, 5, 0.5)) + rnorm(n, sd = 0.5))

# Four correlated columns without an intercept, 120 rows.
n <- 120
z <- matrix(rnorm(n * 4), n)
x <- z %*% matrix(c(1, 0.5, 0.2, 0, 0, 1, 0.4, 0.3, 0, 0, 1, 0.6, 0, 0, 0, 1), 4)
write_case(con, "correlated", x, drop(x %*% c(-1, 2, 0.5, 1.25)) + rnorm(n, sd = 2))

close(con)
