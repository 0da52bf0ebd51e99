# scikit-learn's forward selection with KNeighborsRegressor on a split
# that bench/regression.R (BostonHousing) or bench/regression_large.R
# writes: standardised variables, k = 5, 5-fold cross-validated mean
# squared error, a step taken while it lowers the error (tol 0), one core
# (n_jobs=1); time, chosen variables and held-out RMSE.
# Usage: python3 regression_sklearn.py DATA.csv [OUTCOME [LABEL]]
#   (OUTCOME: the outcome's column, default medv; LABEL: the line's start)
import csv
import sys
import time

import numpy as np
from sklearn.feature_selection import SequentialFeatureSelector
from sklearn.neighbors import KNeighborsRegressor
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

with open(sys.argv[1]) as f:
    rows = list(csv.DictReader(f))
outcome = sys.argv[2] if len(sys.argv) > 2 else "medv"
label = sys.argv[3] if len(sys.argv) > 3 else "R3 BostonHousing"
names = [n for n in rows[0] if n not in (outcome, "held")]
x = np.array([[float(r[n]) for n in names] for r in rows])
y = np.array([float(r[outcome]) for r in rows])
held = np.array([r["held"] == "TRUE" for r in rows])

start = time.perf_counter()
model = make_pipeline(StandardScaler(), KNeighborsRegressor(n_neighbors=5))
selector = SequentialFeatureSelector(model, n_features_to_select="auto", tol=1e-12, direction="forward",
                                     scoring="neg_mean_squared_error", cv=5, n_jobs=1)
selector.fit(x[~held], y[~held])
chosen = selector.get_support()
model.fit(x[~held][:, chosen], y[~held])
elapsed = time.perf_counter() - start
rmse = float(np.sqrt(np.mean((model.predict(x[held][:, chosen]) - y[held]) ** 2)))
print("%s scikit-learn SequentialFeatureSelector, KNeighborsRegressor k 5, 5-fold: "
      "%.2f s, chose %s, held-out RMSE %.3f" % (label, elapsed, " ".join(sorted(np.array(names)[chosen])), rmse))
