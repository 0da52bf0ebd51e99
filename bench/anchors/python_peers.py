"""One search of a shape by a Python peer of the anchors, printing the line
anchors.py reads: FAISS's exact flat index (IndexFlatL2, on 32-bit floats as
it computes) or scikit-learn's NearestNeighbors, brute force or kd-tree.
Every test record's k nearest (k + 1 under leave-one-out, the record itself
dropped) and their majority vote, ties to the lowest class; timed from the
points in the peer's layout to the last vote.

    python3 python_peers.py DIR THREADS faiss|sklearn-brute|sklearn-kd
"""
import os
import sys
import time

import numpy as np
from threadpoolctl import threadpool_limits


def read_shape(folder):
    with open(os.path.join(folder, "shape.txt")) as f:
        n_train, n_test, p, classes, k, loo = (int(v) for v in f.read().split())

    def values(name, n):
        return np.fromfile(os.path.join(folder, name), dtype=np.float64).reshape(p, n).T.copy()

    train_x = values("train_x.f64", n_train)
    train_y = np.fromfile(os.path.join(folder, "train_y.i32"), dtype=np.int32)
    if loo:
        return train_x, train_y, train_x, train_y, classes, k, True
    test_x = values("test_x.f64", n_test)
    test_y = np.fromfile(os.path.join(folder, "test_y.i32"), dtype=np.int32)
    return train_x, train_y, test_x, test_y, classes, k, False


def error_rate(found, train_y, test_y, classes, k, loo):
    if loo:
        own = found == np.arange(found.shape[0])[:, None]
        # Drop the record itself, or the farthest where ties hid it.
        own[~own.any(axis=1), -1] = True
        found = found[~own].reshape(found.shape[0], k)
    labels = train_y[found]
    votes = np.zeros((found.shape[0], classes), dtype=np.int64)
    for c in range(classes):
        votes[:, c] = (labels == c).sum(axis=1)
    return float(np.mean(votes.argmax(axis=1) != test_y))


def peak_mb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main():
    folder, threads, tool = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    train_x, train_y, test_x, test_y, classes, k, loo = read_shape(folder)
    wanted = k + 1 if loo else k
    with threadpool_limits(limits=threads):
        start = time.perf_counter()
        if tool == "faiss":
            import faiss
            faiss.omp_set_num_threads(threads)
            train32 = np.ascontiguousarray(train_x, dtype=np.float32)
            test32 = train32 if loo else np.ascontiguousarray(test_x, dtype=np.float32)
            index = faiss.IndexFlatL2(train32.shape[1])
            index.add(train32)
            _, found = index.search(test32, wanted)
        else:
            from sklearn.neighbors import NearestNeighbors
            algorithm = "brute" if tool == "sklearn-brute" else "kd_tree"
            model = NearestNeighbors(n_neighbors=wanted, algorithm=algorithm, n_jobs=threads)
            model.fit(train_x)
            found = model.kneighbors(test_x, return_distance=False)
        error = error_rate(found, train_y, test_y, classes, k, loo)
        seconds = time.perf_counter() - start
    print("seconds=%.6f peak_mb=%.1f error=%.6f" % (seconds, peak_mb(), error))


if __name__ == "__main__":
    main()
