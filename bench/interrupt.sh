#!/usr/bin/env bash
# How soon Ctrl-C takes effect, in every phase of a run (the record index's
# build or the entry bounds, the scan, the closing accounting), on the two
# shapes of the engine's paths: 10,000,000 records x 2 variables (the index
# search) and 200,000 x 30 (the block scan), each one leave-one-out run of
# every variable with k = 1, 3, 5, 7, 9, on each thread count given.
#
# First, natively (bench/cancel_gaps.cpp): the longest wait between two
# calls of the cancellation check over the whole run, which bounds the
# wait for Ctrl-C in any phase, and the time from a stop asked at points of
# the run to its return.  Then through R: an Rscript process makes the run
# (knn_select, backward, max_steps = 0) and SIGINT is sent at each delay;
# the time from the signal to the end of the process is printed with its
# last words (the R function stops with its interrupt condition).
#   bash bench/interrupt.sh [THREADS...]   (default 1 15)
# R needs the package installed (make r-install; R_LIBS=build/Rlib).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
counts=${*:-1 15}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORBEL_BENCH=ON -DQUORBEL_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target cancel_gaps >/dev/null

# Shapes: records, variables, and the delays (seconds into the run) at
# which a stop is asked, on one thread and on more: within the index's
# build or the entry bounds, early and late in the scan.
shapes=("10000000 2 3,10,20 1.5,3,5" "200000 30 0.3,5,30 0.3,2,5")

echo "load average at the start $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== The engine alone (cancel_gaps) =="
for shape in "${shapes[@]}"; do
  read -r n p one_delays many_delays <<<"$shape"
  for threads in $counts; do
    "$build/bench/cancel_gaps" "$n" "$p" "$threads" | head -1
    delays=$one_delays; [ "$threads" -gt 1 ] && delays=$many_delays
    for delay in ${delays//,/ }; do
      "$build/bench/cancel_gaps" "$n" "$p" "$threads" 1 "$delay" | head -1 | sed 's/.*; stop/  stop/'
    done
  done
done

echo "== Through R: SIGINT to an Rscript process making the run =="
for shape in "${shapes[@]}"; do
  read -r n p one_delays many_delays <<<"$shape"
  for threads in $counts; do
    delays=$one_delays; [ "$threads" -gt 1 ] && delays=$many_delays
    for delay in ${delays//,/ }; do
      log=$(mktemp)
      Rscript -e "suppressPackageStartupMessages(library(quorbel)); source('$root/bench/common.R');
        d <- generate($n, $p, min($p, 5), 3, 1.0, 21); cat('ready\n');
        knn_select(d\$x, d\$y, k = c(1, 3, 5, 7, 9), direction = 'backward', max_steps = 0,
                   verbose = FALSE, threads = $threads); cat('finished\n')" >"$log" 2>&1 &
      pid=$!
      until grep -q ready "$log"; do
        kill -0 "$pid" 2>/dev/null || { cat "$log"; exit 1; }
        sleep 0.05
      done
      sleep "$delay"
      sent=$(date +%s.%N)
      if ! kill -INT "$pid" 2>/dev/null; then
        echo "$n x $p, $threads threads: the run ended before the signal at $delay s"
        continue
      fi
      wait "$pid" || true
      ended=$(date +%s.%N)
      printf '%s x %s, %2d threads: SIGINT %s s into the run, process ended %.3f s later (%s); load %s\n' \
        "$n" "$p" "$threads" "$delay" "$(echo "$ended - $sent" | bc)" \
        "$(tr '\n' ' ' <"$log" | sed 's/ready //; s/ *$//')" "$(cut -d' ' -f1-3 /proc/loadavg)"
      rm -f "$log"
    done
  done
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
