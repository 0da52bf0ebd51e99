#!/usr/bin/env bash
# How soon Ctrl-C takes effect inside a run: an R process makes the
# leave-one-out run on 100,000 records x 30 variables (bench/threads.R's
# T1) with the given number of threads; SIGINT is sent DELAY seconds into
# the run (by default 8 s on one thread, 1 s on more: the run takes some
# 17 s on one thread and 2 to 3 s on 15), and the time from the signal to
# the end of the process is printed, with the process's own last words.
#   bash bench/interrupt.sh [THREADS...]   (default 1 15)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
counts=${*:-1 15}
for threads in $counts; do
  log=$(mktemp)
  Rscript -e "suppressPackageStartupMessages(library(quorbel)); source('$root/bench/common.R');
    d <- generate(100000, 30, 5, 3, 1.0, 21); cat('ready\n');
    knn_select(d\$x, d\$y, k = c(1, 3, 5, 7, 9), direction = 'backward', max_steps = 0,
               verbose = FALSE, threads = $threads); cat('finished\n')" >"$log" 2>&1 &
  pid=$!
  if [ "$threads" -gt 1 ]; then delay=${DELAY:-1}; else delay=${DELAY:-8}; fi
  until grep -q ready "$log"; do sleep 0.05; done
  sleep "$delay"
  sent=$(date +%s.%N)
  kill -INT "$pid" 2>/dev/null || { echo "$threads threads: the run ended before the signal"; continue; }
  wait "$pid" || true
  ended=$(date +%s.%N)
  printf '%2d threads: SIGINT %s s into the run, process ended %.3f s later (%s); load %s\n' \
    "$threads" "$delay" "$(echo "$ended - $sent" | bc)" "$(tr '\n' ' ' <"$log" | sed 's/ready //; s/ *$//')" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  rm -f "$log"
done
