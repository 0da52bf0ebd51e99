# What a retry loop's tryCatch(error = ) and an outer tryCatch(interrupt = )
# each see of one call: the class of an interrupt that passed the first and
# reached the second, "swallowed as an error" for one the first caught.
interrupt_seen_by <- function(call) {
  tryCatch(tryCatch({ force(call); "finished" }, error = function(e) "swallowed as an error"),
           interrupt = function(e) class(e))
}

expect_interrupt <- function(call, info = NULL) {
  expect_identical(interrupt_seen_by(call), c("quorbel_interrupt", "interrupt", "condition"),
                   info = info)
}
