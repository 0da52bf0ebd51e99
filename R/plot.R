# Two pictures of a selection: the leave-one-out rate against k for the
# chosen model, and the rate along the selection path; for a numeric
# outcome, the root mean squared error, in the outcome's units.
plot.knn_selection <- function(x, which = 1:2, ...) {
  which <- pictures_wanted(which)
  regression <- isTRUE(x$regression)
  error <- if (regression) sqrt else identity
  error_label <- if (regression) "RMSE" else "error rate"
  if (length(which) == 2L) {
    old <- par(mfrow = c(1L, 2L))
    on.exit(par(old))
  }
  if (1L %in% which) {
    plot(x$k, error(x$rates), type = "b", pch = 19, xlab = "k (neighbours)",
         ylab = sprintf("leave-one-out %s", error_label),
         main = sprintf("%s of the chosen model", if (regression) "RMSE" else "Error rate"), ...)
    points(x$best_k, error(x$best_rate), pch = 1, cex = 2, col = "red")
  }
  if (2L %in% which) {
    path <- x$path
    path$rate <- error(path$rate)
    plot_path(path, sprintf("best %s", error_label), ...)
  }
  invisible(x)
}

# The rate along the selection path.  Each step is named on the axis by its
# number and change, written across the axis so that every step keeps its
# own place however long the names and however many the steps: the first
# search's steps below the picture, the scaled search's above it in its
# colour.  The names shrink to fit the steps' spacing, down to a size still
# read, below which only every few steps are named; they shrink a little
# further, if need be, to leave the picture half the figure's height.
plot_path <- function(path, error_label = "best error rate", ...) {
  searches <- unique(path$search)
  two <- length(searches) > 1L
  colours <- c(unscaled = "black", scaled = "blue")
  label <- function(p) sprintf("%d  %s", p$step, ifelse(p$change == no_change_label, "(no change)", p$change))
  # The lines that each search's names take at a size, below and above.
  name_lines <- function(size) {
    vapply(searches, function(s) {
      max(strwidth(label(path[path$search == s, ]), units = "inches", cex = size)) / par("csi")
    }, numeric(1))
  }
  steps <- max(path$step) + 1L
  spacing <- (par("fin")[1L] - 1.2) / steps / par("csi")
  size <- min(0.8, 0.9 * spacing)
  every <- if (size < 0.5) ceiling(0.5 / size) else 1L
  size <- max(size, 0.5)
  height <- par("fin")[2L] / par("csi") - if (two) 6.2 else 4.8
  size <- max(min(size, size * max(0.5 * height, 1) / sum(name_lines(size))), min(size, 0.65))
  # Names too long for any size are cut, so that the picture keeps at
  # least two lines' height.
  width <- name_lines(size)
  fits <- max(height - 2, 1) / sum(width)
  if (fits < 1) {
    label <- shortened(label, floor(fits * max(nchar(label(path)))))
    width <- name_lines(size)
  }
  old <- par(mar = c(width[1L] + 2.6, 4.1, if (two) width[2L] + 3.6 else 4.1, 2.1))
  on.exit(par(old))
  plot(range(path$step), range(path$rate), type = "n", xaxt = "n", xlab = "", ylab = error_label,
       ...)
  title(main = "Selection path", line = if (two) width[2L] + 1.6 else 2)
  mtext("step and change", side = 1, line = width[1L] + 1.4)
  for (s in searches) {
    p <- path[path$search == s, ]
    lines(p$step, p$rate, type = "b", pch = 19, col = colours[[s]])
    named <- p$step %% every == 0L | p$step == max(p$step)
    axis(if (s == searches[1L]) 1 else 3, at = p$step[named], labels = label(p)[named], las = 2,
         cex.axis = size, col.axis = colours[[s]], gap.axis = 0)
  }
  if (two) {
    legend(emptiest_corner(path$step, path$rate), legend = sprintf("%s (changes %s)", searches, c("below", "above")),
           col = colours[searches], lty = 1, pch = 19, bty = "n", cex = 0.8)
  }
}

# A labelling function whose names are cut to at most `most` characters,
# ".." marking a cut.
shortened <- function(label, most) {
  force(label)
  most <- max(most, 4L)
  function(p) {
    names <- label(p)
    ifelse(nchar(names) > most, paste0(substr(names, 1L, most - 2L), ".."), names)
  }
}

# The corner of the picture with the fewest of the points in its quarter,
# for a legend that hides none of them if it can.
emptiest_corner <- function(x, y) {
  scaled <- function(v) if (diff(range(v)) > 0) (v - min(v)) / diff(range(v)) else rep(0.5, length(v))
  x <- scaled(x)
  y <- scaled(y)
  corners <- c(topright = sum(x > 0.5 & y > 0.5), bottomleft = sum(x < 0.5 & y < 0.5),
               topleft = sum(x < 0.5 & y > 0.5), bottomright = sum(x > 0.5 & y < 0.5))
  names(which.min(corners))
}

# The pictures a plot method is asked for, in order: `which` holds 1, 2 or
# both.
pictures_wanted <- function(which) {
  if (!is.numeric(which) || length(which) < 1L || anyNA(which) || !all(which %in% 1:2)) {
    stop_arg("which", "1, 2 or both", describe(which))
  }
  intersect(1:2, which)
}
