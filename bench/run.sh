#!/usr/bin/env bash
# The benchmarks: builds with the benchmarks switched on in build-bench,
# runs the Google Benchmark cases of the engine and its scaling run (whose
# table and plot, build-bench/scaling.png, come from bench/scaling.R),
# installs the R package into a private library there and runs the
# comparison with the class package, the large workloads, the backward
# eliminations on mlbench's data sets, the regressions (bench/regression.R),
# the search's options on wide data and
# the anchors against the fastest exact kNN searches (bench/anchors).  The runs on a million records take
# several minutes and are left to `make bench-million`.
#   bash bench/run.sh [RUNS]    (RUNS: timed runs per figure in R, default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
runs=${1:-3}

echo "load average at the start $(cut -d' ' -f1-3 /proc/loadavg)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORBEL_BENCH=ON -DQUORBEL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorbel_bench quorbel_anchor >/dev/null
cmake --build "$build" -j"$(nproc)" --target nanoflann_anchor >/dev/null 2>&1 || true

echo
echo "== Engine kernels and runs (Google Benchmark, median of 5) =="
"$build/bench/quorbel_bench" --benchmark_filter='-(BM_ScalingRun|BM_MillionRun)' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true 2>&1 |
  grep -v "_mean\|_stddev\|_cv\|number of inputs is very large"

echo
echo "== How a run grows with the records (Google Benchmark, median of 3) =="
"$build/bench/quorbel_bench" --benchmark_filter=BM_ScalingRun --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$build/scaling.csv" \
  --benchmark_out_format=csv >"$build/scaling.log" 2>&1 || { cat "$build/scaling.log"; exit 1; }
Rscript "$root/bench/scaling.R" "$build/scaling.csv" "$build/scaling.png"

echo
echo "== quorbel against class, one R process =="
mkdir -p "$build/rpkg" "$build/Rlib"
(cd "$build/rpkg" && rm -f quorbel_*.tar.gz &&
  R CMD build --no-build-vignettes --no-manual "$root" >build.log 2>&1) ||
  { cat "$build/rpkg/build.log"; exit 1; }
R CMD INSTALL --no-multiarch -l "$build/Rlib" "$build"/rpkg/quorbel_*.tar.gz \
  >"$build/rpkg/install.log" 2>&1 || { cat "$build/rpkg/install.log"; exit 1; }
R_LIBS="$build/Rlib" Rscript "$root/bench/vs_class.R" "$root/bench/plain_loop.c" "$runs"

echo
echo "== Large data, one R process =="
R_LIBS="$build/Rlib" Rscript "$root/bench/large_data.R" "$runs"

echo
echo "== Backward elimination on real data (mlbench), one R process =="
R_LIBS="$build/Rlib" Rscript "$root/bench/real_data.R" "$runs"

echo
echo "== Numeric outcomes: regression runs, FNN, caret and scikit-learn (bench/regression.R) =="
R_LIBS="$build/Rlib" Rscript "$root/bench/regression.R" "$runs"

echo
echo "== The search's options on wide data and on mlbench's data sets =="
R_LIBS="$build/Rlib" Rscript "$root/bench/wide_options.R"

echo
echo "== Against the fastest exact kNN searches (bench/anchors, median of $runs rounds) =="
/usr/bin/python3 "$root/bench/anchors/anchors.py" "$build" "$build/anchors" --rounds "$runs"

echo
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
