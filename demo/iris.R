# Quorbel on R's iris data: a test-set evaluation for every k of 1..15,
# then forward selection and backward elimination under leave-one-out.
library(quorbel)

set.seed(1)
held_out <- sample(nrow(iris), 50)
train <- iris[-held_out, ]
test <- iris[held_out, ]
variables <- names(iris)[1:4]

cat("== Test-set evaluation: 100 training records, 50 test records ==\n")
evaluation <- knn_test(train[variables], test[variables], cl = train$Species,
                       test_cl = test$Species, k = 1:15)
print(evaluation)
cat("First predictions (k = 1):", format(head(evaluation$predictions, 8)), "\n")
cat("Their true species:       ", format(head(test$Species, 8)), "\n\n")

cat("== Forward selection on all 150 records, k = 1..15 ==\n")
forward <- knn_select(Species ~ ., data = iris, k = 1:15, direction = "forward", verbose = FALSE)
summary(forward)

cat("\n== Backward elimination ==\n")
backward <- knn_select(Species ~ ., data = iris, k = 1:15, direction = "backward", verbose = FALSE)
summary(backward)

cat("\n== Backward elimination, also tried on variables scaled by their MAD ==\n")
scaled <- knn_select(Species ~ ., data = iris, k = 1:15, direction = "backward",
                     scaling = "mad", verbose = FALSE)
summary(scaled)
