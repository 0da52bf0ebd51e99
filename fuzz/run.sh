#!/usr/bin/env bash
# Builds every fuzz target (fuzz/fuzz_*.cpp) with clang, libFuzzer and the
# address and undefined-behaviour sanitizers in build-fuzz, then runs all of
# them side by side for SECONDS seconds each.  A target starts from a copy
# of its committed seeds (fuzz/corpus/<target>/); the inputs it finds go to
# build-fuzz/fuzz-work/<target>/, never into the repository.  Prints the
# executions and coverage each target reached, and exits non-zero on any
# crash, leak, timeout or sanitizer report.
#   bash fuzz/run.sh SECONDS
set -euo pipefail

seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: fuzz/run.sh SECONDS" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
work="$build/fuzz-work"

targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  targets+=("$(basename "$source" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz/run.sh: no fuzz targets (fuzz/fuzz_*.cpp)" >&2
  exit 2
fi

mkdir -p "$build"
build_log="$build/fuzz-build.log"
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUORBEL_FUZZ=ON -DQUORBEL_TESTS=OFF \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" -j"$(nproc)" --target fuzz_targets; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "fuzz/run.sh: the fuzz build failed" >&2
  exit 1
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

rm -rf "$work"
mkdir -p "$work"
pids=()
for target in "${targets[@]}"; do
  dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [ -d "$root/fuzz/corpus/$target" ]; then
    cp -R "$root/fuzz/corpus/$target/." "$dir/corpus/"
  fi
  # -close_fd_mask=3: the library's messages on stdout and stderr are not
  # findings; libFuzzer and the sanitizers still report on their own copy of
  # stderr.  -timeout=20 is timed by necessity, as a hang has no other sign:
  # the slowest input takes well under a second here (the final stats'
  # slowest_unit_time_sec is 0), so a machine a hundred times slower still
  # reports only a real hang.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" >"$dir/log" 2>&1 &
  pids+=($!)
done

status=0
for k in "${!targets[@]}"; do
  target="${targets[$k]}"
  log="$work/$target/log"
  code=0
  wait "${pids[$k]}" || code=$?
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)"
  runs="$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' || true)"
  echo "$target: ${runs:-?} executions; ${done_line:-no final report}"
  if [ "$code" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
    echo "$target: FAILED (exit $code); log $log, artifacts in $work/$target/artifacts/" >&2
    grep -E -A 30 'ERROR:|runtime error:|==[0-9]+==' "$log" | head -n 60 >&2 || true
    status=1
  fi
done
exit "$status"
