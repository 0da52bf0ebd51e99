# Two pictures of a selection: the leave-one-out rate against k for the
# chosen model, and the rate along the selection path.
plot.knn_selection <- function(x, which = 1:2, ...) {
  which <- pictures_wanted(which)
  if (length(which) == 2L) {
    old <- par(mfrow = c(1L, 2L))
    on.exit(par(old))
  }
  if (1L %in% which) {
    plot(x$k, x$rates, type = "b", pch = 19, xlab = "k (neighbours)",
         ylab = "leave-one-out error rate", main = "Error rate of the chosen model", ...)
    points(x$best_k, x$best_rate, pch = 1, cex = 2, col = "red")
  }
  if (2L %in% which) {
    path <- x$path
    searches <- unique(path$search)
    colours <- c(unscaled = "black", scaled = "blue")
    # Room above the points for the slanted labels of the changes.
    span <- range(path$rate)
    plot(range(path$step) + c(0, 0.5), span + c(0, 0.25 * max(diff(span), 0.01)), type = "n",
         xlab = "step", ylab = "best error rate", main = "Selection path", xaxt = "n", ...)
    axis(1, at = unique(path$step))
    for (s in searches) {
      p <- path[path$search == s, ]
      lines(p$step, p$rate, type = "b", pch = 19, col = colours[[s]])
      labels <- ifelse(p$change == no_change_label, "(no change)", p$change)
      text(p$step, p$rate, labels, srt = 30, adj = c(-0.1, -0.4), cex = 0.75, col = colours[[s]],
           xpd = TRUE)
    }
    if (length(searches) > 1L) legend("topright", legend = searches, col = colours[searches], lty = 1, bty = "n")
  }
  invisible(x)
}

# The pictures a plot method is asked for, in order: `which` holds 1, 2 or
# both.
pictures_wanted <- function(which) {
  if (!is.numeric(which) || length(which) < 1L || anyNA(which) || !all(which %in% 1:2)) {
    stop_arg("which", "1, 2 or both", describe(which))
  }
  intersect(1:2, which)
}
