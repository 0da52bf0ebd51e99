# scikit-learn's forward selection with KNeighborsRegressor on the
# BostonHousing split that bench/regression.R writes: standardised
# variables, k = 5, 5-fold cross-validated mean squared error, a step
# taken while it lowers the error (tol 0); time, chosen variables and
# held-out RMSE.  Usage: python3 regression_sklearn.py DATA.csv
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
names = [n for n in rows[0] if n not in ("medv", "held")]
x = np.array([[float(r[n]) for n in names] for r in rows])
y = np.array([float(r["medv"]) for r in rows])
held = np.array([r["held"] == "TRUE" for r in rows])

start = time.perf_counter()
model = make_pipeline(StandardScaler(), KNeighborsRegressor(n_neighbors=5))
selector = SequentialFeatureSelector(model, n_features_to_select="auto", tol=1e-12, direction="forward",
                                     scoring="neg_mean_squared_error", cv=5)
selector.fit(x[~held], y[~held])
chosen = selector.get_support()
model.fit(x[~held][:, chosen], y[~held])
elapsed = time.perf_counter() - start
rmse = float(np.sqrt(np.mean((model.predict(x[held][:, chosen]) - y[held]) ** 2)))
print("R3 BostonHousing scikit-learn SequentialFeatureSelector, KNeighborsRegressor k 5, 5-fold: "
      "%.2f s, chose %s, held-out RMSE %.3f" % (elapsed, " ".join(sorted(np.array(names)[chosen])), rmse))
