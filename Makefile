# The README's commands: `make demo` and `make test`, and their helpers.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RLIB := $(CURDIR)/build/Rlib
FUZZ_SECONDS ?= 60
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
                 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: all demo test native native-build native-asan r-install r-tests r-check readme-example \
        fuzz fuzz-quick bench bench-parallel memcheck clean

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

# The package is built from a clean copy (R CMD build honours .Rbuildignore)
# and installed into a private library, so nothing is written to the tree.
r-install:
	@tools/ensure-deps build r
	mkdir -p build/rpkg $(RLIB)
	cd build/rpkg && rm -f quorbel_*.tar.gz && R CMD build --no-build-vignettes --no-manual $(CURDIR) >/dev/null
	R CMD INSTALL --no-multiarch -l $(RLIB) build/rpkg/quorbel_*.tar.gz >build/rpkg/install.log 2>&1 \
	  || (cat build/rpkg/install.log; exit 1)

r-tests: r-install
	R_LIBS=$(RLIB) Rscript -e 'testthat::test_dir("tests/testthat", package = "quorbel", load_package = "installed", stop_on_failure = TRUE)'

# R's own package check, on the built tarball, without the PDF manual.  The
# tarball is built again with its vignette, which the check rebuilds.
r-check: r-install
	cd build/rpkg && rm -f quorbel_*.tar.gz && R CMD build --no-manual $(CURDIR) >/dev/null
	cd build/rpkg && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual quorbel_*.tar.gz >check.log 2>&1 \
	  || (cat check.log; exit 1)
	@if grep -qE '^Status: .*(ERROR|WARNING)' build/rpkg/check.log; then cat build/rpkg/check.log; exit 1; fi
	@grep -E '^(\* checking .*(NOTE|WARNING|ERROR)|Status:)' build/rpkg/check.log || true

# The README's R example, run as written (its plot goes to a PNG in build/).
readme-example: r-install
	awk '/^```r$$/{on=1; next} /^```$$/{on=0} on' README.md > build/readme-example.R
	cd build && R_LIBS=$(RLIB) Rscript readme-example.R >readme-example.log 2>&1 \
	  || (cat readme-example.log; exit 1)
	@test -s build/selection.png

demo: r-install
	@R_LIBS=$(RLIB) Rscript demo/iris.R

fuzz-quick:
	@tools/ensure-deps build fuzz
	bash fuzz/run.sh $(FUZZ_SECONDS)

fuzz:
	@tools/ensure-deps build fuzz
	bash fuzz/run.sh 600

bench:
	@tools/ensure-deps build r bench
	bash bench/run.sh

# Searches with their candidate runs on worker processes against the serial
# search (bench/parallel.R); MAX_STEPS limits the large forward selection.
MAX_STEPS ?= Inf
bench-parallel: r-install
	R_LIBS=$(RLIB) Rscript bench/parallel.R $(MAX_STEPS)

# The R test suite under valgrind's memcheck; the summary goes to
# build/memcheck.log.
memcheck: r-install
	@tools/ensure-deps memcheck
	R_LIBS=$(RLIB) R -d "valgrind --leak-check=full --track-origins=yes --log-file=build/memcheck.log" \
	  --vanilla --slave -e 'testthat::test_dir("tests/testthat", package = "quorbel", load_package = "installed", stop_on_failure = TRUE, reporter = "summary")'
	@tools/memcheck-summary build/memcheck.log

test: native native-asan r-tests readme-example r-check fuzz-quick
	@echo "All test suites passed."

clean:
	rm -rf build build-asan build-fuzz
