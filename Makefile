# The README's commands: `make demo` and `make test`, and their helpers.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RLIB := $(CURDIR)/build/Rlib
FUZZ_SECONDS ?= 60
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
                 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A caller with an empty environment (env -i) passes no PATH, without which
# the compilers and cmake cannot find their own parts: give the system's.
export PATH ?= /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# R's tools run under the one UTF-8 locale every Debian system has, whatever
# the caller's environment holds (a fresh machine or container has none).
export LC_ALL := C.UTF-8
export LANGUAGE := en

.PHONY: all demo test native native-build native-asan r-sources r-install r-tests r-check \
        native-tsan readme-example fuzz fuzz-quick bench bench-anchors bench-million bench-parallel memcheck fresh-check clean \
        cross-check cross-tables test-long test-hosts bench-hosts

all: native-build

native-build:
	@tools/ensure-deps build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j$(JOBS)

native: native-build
	cd build && ctest -j$(JOBS) --output-on-failure

native-asan:
	@tools/ensure-deps build
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORBEL_SANITIZE=ON
	cmake --build build-asan -j$(JOBS)
	cd build-asan && $(SANITIZER_ENV) ctest -j$(JOBS) --output-on-failure

# The suites that run the engine on several threads, under ThreadSanitizer:
# the thread tests, the selection's candidates side by side, calls that
# overlap from two threads, the regression runs on 7 threads, and the
# differential tables on 7 threads (the random table on 2 as well).
TSAN_SUITES := test_threads test_engine_differential test_selection_threads test_engine_instances \
               test_cancellation_phases test_regression
native-tsan:
	@tools/ensure-deps build
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBEL_TSAN=ON
	cmake --build build-tsan -j$(JOBS) --target $(TSAN_SUITES)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./test_threads
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./test_selection_threads
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./test_engine_instances
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./test_cancellation_phases
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./test_regression --gtest_filter='*/7_threads'
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ./test_engine_differential --gtest_filter='*/7_threads:*Random*/2_threads:-*ManyVariables*'

# The R build lists its objects (src/Makevars.in); they must be the sources.
r-sources:
	@tools/check-r-sources

# The package is built from a clean copy (R CMD build honours .Rbuildignore)
# and installed into a private library, so nothing is written to the tree
# outside build/.  The tests' install leaves the vignette out, which takes
# the longest to build; `make demo` installs it too (BUILD_VIGNETTES empty).
BUILD_VIGNETTES ?= --no-build-vignettes
r-install: r-sources
	@tools/ensure-deps build r
	mkdir -p build/rpkg $(RLIB)
	cd build/rpkg && rm -f quorbel_*.tar.gz && R CMD build $(BUILD_VIGNETTES) --no-manual $(CURDIR) >build.log 2>&1 \
	  || (cat build.log; exit 1)
	R CMD INSTALL --no-multiarch -l $(RLIB) build/rpkg/quorbel_*.tar.gz >build/rpkg/install.log 2>&1 \
	  || (cat build/rpkg/install.log; exit 1)

r-tests: r-install
	NOT_CRAN=true R_LIBS=$(RLIB) Rscript -e 'testthat::test_dir("tests/testthat", package = "quorbel", load_package = "installed", stop_on_failure = TRUE)'

# R's own package check as CRAN runs it, on a tarball built again with its
# vignette (which the check rebuilds), offline and without the PDF manual.
# Any WARNING or ERROR fails, and so does any NOTE but those that say more
# of the machine than of the package: the checks that need the network (the
# clock check), and the examples' timing, which holds their time to a few
# seconds, so that a loaded or slow machine gives the NOTE whatever the
# examples do (the note is still printed).  The NOTEs the Status line
# counts must all be such.
CHECK_NETWORK_NOTES := checking for future file timestamps
r-check: r-install
	@tools/ensure-deps check
	cd build/rpkg && rm -f quorbel_*.tar.gz && R CMD build --no-manual $(CURDIR) >build.log 2>&1 \
	  || (cat build.log; exit 1)
	cd build/rpkg && rm -rf quorbel.Rcheck && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FORCE_SUGGESTS_=false \
	  R CMD check --as-cran --no-manual quorbel_*.tar.gz >check.log 2>&1 || (cat check.log; exit 1)
	@grep -E '^(\* checking .*(NOTE|WARNING|ERROR)|Status:)' build/rpkg/check.log || true
	@sed -n '/^Examples with CPU/,/^\*/p' build/rpkg/check.log | sed '$$d'
	@notes=$$(sed -nE 's/^Status:.* ([0-9]+) NOTEs?$$/\1/p' build/rpkg/check.log); \
	 network=$$(grep -cE '^\* ($(CHECK_NETWORK_NOTES)) \.\.\. NOTE$$' build/rpkg/check.log); \
	 timing=$$(awk '/^\* checking examples \.\.\. (\[[^]]*\] )?NOTE$$/ { getline; \
	                if ($$0 ~ /^Examples with CPU \(user \+ system\) or elapsed time > /) n++ } \
	                END { print n + 0 }' build/rpkg/check.log); \
	 if ! grep -qE '^Status: ' build/rpkg/check.log || grep -qE '^Status: .*(ERROR|WARNING)' build/rpkg/check.log \
	    || [ "$${notes:-0}" -ne "$$((network + timing))" ]; then \
	  cat build/rpkg/check.log; \
	  echo "R CMD check --as-cran: an ERROR, a WARNING or a NOTE of the package itself"; exit 1; fi

# The README's R example, run as written (its plot goes to a PNG in build/).
readme-example: r-install
	awk '/^```r$$/{on=1; next} /^```$$/{on=0} on' README.md > build/readme-example.R
	cd build && R_LIBS=$(RLIB) Rscript readme-example.R >readme-example.log 2>&1 \
	  || (cat readme-example.log; exit 1)
	@test -s build/selection.png

demo: BUILD_VIGNETTES :=
demo: r-install
	@R_LIBS=$(RLIB) Rscript demo/iris.R
	@echo 'The vignette: R_LIBS=$(RLIB) R, then vignette("selecting-variables", package = "quorbel")'

fuzz-quick:
	@tools/ensure-deps build fuzz
	bash fuzz/run.sh $(FUZZ_SECONDS)

fuzz:
	@tools/ensure-deps build fuzz
	bash fuzz/run.sh 600

bench:
	@tools/ensure-deps build r bench
	bash bench/run.sh

# The anchors alone: Quorbel against nanoflann, FAISS and scikit-learn on
# the same shapes (ROUNDS alternating rounds, SHAPES a comma-separated part
# of bench/anchors/anchors.py's list).
ROUNDS ?= 3
SHAPES ?= test10,test50,loo200k,loo1m,W1,letter,satellite
bench-anchors:
	@tools/ensure-deps build r bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORBEL_BENCH=ON -DQUORBEL_TESTS=OFF >/dev/null
	cmake --build build-bench -j$(JOBS) --target quorbel_anchor nanoflann_anchor >/dev/null
	/usr/bin/python3 bench/anchors/anchors.py build-bench build-bench/anchors --rounds $(ROUNDS) --shapes $(SHAPES)

# Whole leave-one-out runs on a million records, 1 to 10 variables in use,
# each timed once (several minutes in all).
bench-million:
	@tools/ensure-deps build bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORBEL_BENCH=ON -DQUORBEL_TESTS=OFF >/dev/null
	cmake --build build-bench -j$(JOBS) --target quorbel_bench >/dev/null
	build-bench/bench/quorbel_bench --benchmark_filter=BM_MillionRun

# Searches with their candidate runs on worker processes against the serial
# search (bench/parallel.R, then the wide data of bench/wide_data.R);
# MAX_STEPS limits the large selections.
MAX_STEPS ?= Inf
bench-parallel: r-install
	R_LIBS=$(RLIB) Rscript bench/parallel.R $(MAX_STEPS)
	R_LIBS=$(RLIB) Rscript bench/wide_data.R

# Searches on 4 hosts of 3 workers each (network namespaces of this
# machine, tools/test-hosts; root only) against 12 local workers, with the
# bytes sent and what each worker holds (bench/hosts.R); then a worker
# killed and a link cut in a search, and knn_test's records shared out
# (bench/hosts_faults.R).
bench-hosts: r-install
	@tools/ensure-deps hosts delay bench
	tools/test-hosts run 4 -- env R_LIBS=$(RLIB) Rscript bench/hosts.R
	tools/test-hosts run 4 -- env R_LIBS=$(RLIB) Rscript bench/hosts_faults.R

# The R test suite under valgrind's memcheck; the summary goes to
# build/memcheck.log.
memcheck: r-install
	@tools/ensure-deps memcheck
	R_LIBS=$(RLIB) R -d "valgrind --leak-check=full --track-origins=yes --log-file=build/memcheck.log" \
	  --vanilla --slave -e 'testthat::test_dir("tests/testthat", package = "quorbel", load_package = "installed", stop_on_failure = TRUE, reporter = "summary")'
	@tools/memcheck-summary build/memcheck.log

# Linux on aarch64 and Windows on x86-64, built with Debian's cross
# compilers and run under qemu-user and wine: every native suite, and the
# table of runs' results compared bit for bit with this machine's build
# with and without its AVX2 clones (tools/cross-check).  The emulated
# suites take several minutes, so make test runs only the tables
# (cross-tables) and make test-long everything.
cross-check:
	@tools/ensure-deps build cross
	JOBS=$(JOBS) tools/cross-check

cross-tables:
	@tools/ensure-deps build cross
	JOBS=$(JOBS) tools/cross-check tables

test: native native-asan native-tsan r-tests test-hosts readme-example r-check fuzz-quick cross-tables
	@echo "All test suites passed."

# Searches on 4 hosts of 3 workers each, the hosts network namespaces of
# this machine (tools/test-hosts, root only): results against the serial
# search and 12 local workers, a killed worker and a cut link.  The guard
# ends a run that hangs; tools/test-hosts removes the hosts whatever ends it.
HOSTS_R := env NOT_CRAN=true R_LIBS=$(RLIB) Rscript
test-hosts: r-install
	@tools/ensure-deps hosts
	timeout 900 tools/test-hosts run 4 -- $(HOSTS_R) -e 'testthat::test_dir("tests/hosts", package = "quorbel", load_package = "installed", stop_on_failure = TRUE)'

test-long: test cross-check
	@echo "All test suites passed, on every platform."

# A new user's machine: a minimal Debian 12 root, a clean export of HEAD,
# `bash .ci/run` and `make demo` in it (about ten minutes; root only).
fresh-check:
	tools/fresh-check

clean:
	rm -rf build build-asan build-tsan build-fuzz build-cross
