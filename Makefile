# Entry points: make run, make test, make bench; their steps: make deps, build-run, build-test,
# build-run-tests; make fuzz, ccache-stats. JOBS compilers and TEST_JOBS tests at a time.
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
JOBS ?= $(shell nproc)
# The tests spend about half their time waiting (peers starting, timers, the settings library's
# retries): three at a time per processor keep the processors busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))

# The compiler cache lives outside the clone so that fresh clones reuse it.
export CCACHE_DIR ?= $(HOME)/.cache/kolvanto-ccache
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 5G

OFFSCREEN := offscreen:configfile=$(ROOT)/scripts/offscreen-1280x1024.json
# Every tree the Makefile builds fails on a warning (a plain CMake build only shows them).
CMAKE_COMMON := -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DKV_WARNINGS_FAIL=ON
# The program users run, the workflows' second run and the benchmarks are one build: its type is
# named here once, its optimisation in cmake/toolchain.cmake.
SHIPPED := -DCMAKE_BUILD_TYPE=RelWithDebInfo
RUN_CONFIGURE := cmake -S $(ROOT) -B $(ROOT)/build/run $(CMAKE_COMMON) $(SHIPPED) -DKV_TESTS=OFF

.PHONY: run test bench deps build-test build-run build-run-tests

deps:
	@bash $(ROOT)/scripts/install-deps.sh

build-test: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DKV_SANITIZE=ON >/dev/null
	@QT_QPA_PLATFORM=$(OFFSCREEN) cmake --build $(ROOT)/build/test -j $(JOBS)

# The workflows run once more as users build the program (optimised, no sanitizer): a fault that
# the sanitizers' memory layout hides shows there. That tree builds every test program, so that
# the tests too are compiled optimised, where the compiler's analysis warns of more than at -O1.
build-run-tests: deps
	@cmake -S $(ROOT) -B $(ROOT)/build/run-tests $(CMAKE_COMMON) $(SHIPPED) \
	  -DKV_TEST_FOLDERS= >/dev/null
	@QT_QPA_PLATFORM=$(OFFSCREEN) cmake --build $(ROOT)/build/run-tests -j $(JOBS)

test: build-test
	@cd $(ROOT)/build/test && QT_QPA_PLATFORM=$(OFFSCREEN) \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  LSAN_OPTIONS=suppressions=$(ROOT)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory build-run-tests
	@cd $(ROOT)/build/run-tests && QT_QPA_PLATFORM=$(OFFSCREEN) ctest --output-on-failure -j $(TEST_JOBS) -L workflows

build-run: deps
	@$(RUN_CONFIGURE) >/dev/null
	@cmake --build $(ROOT)/build/run -j $(JOBS)
	@cmake --install $(ROOT)/build/run --prefix $(ROOT)/demo-root >/dev/null
	@python3 $(ROOT)/scripts/derma-maps.py $(ROOT)/demo-root/dpic

run: build-run
	@bash $(ROOT)/scripts/run-demo.sh $(ROOT)/demo-root $(START)

# The benchmarks run on the offscreen platform as the tests do; every one runs, also after one
# failed. The status says whether any failed or printed a goal line that is not met, and the
# end of the output repeats those lines. The benchmarks time the build `make run` builds: the
# run tree is configured (not built) to compare the compile commands of the program's code.
bench:
	@bash $(ROOT)/scripts/install-deps.sh --bench
	@cmake -S $(ROOT) -B $(ROOT)/build/bench $(CMAKE_COMMON) $(SHIPPED) -DKV_TESTS=OFF -DKV_BENCH=ON >/dev/null
	@QT_QPA_PLATFORM=$(OFFSCREEN) cmake --build $(ROOT)/build/bench -j $(JOBS)
	@$(RUN_CONFIGURE) >/dev/null
	@failed=""; missed=""; out=$$(mktemp); \
	python3 $(ROOT)/scripts/same-build.py $(ROOT)/build/run $(ROOT)/build/bench | tee "$$out"; \
	missed="$$(grep -F 'NOT MET' "$$out" | sed 's|^|  build: |')"$$'\n'; \
	for b in $(ROOT)/build/bench/bench/*_bench; do \
	  [ -x "$$b" ] || continue; \
	  QT_QPA_PLATFORM=$(OFFSCREEN) "$$b" 2>&1 | tee "$$out"; \
	  [ "$${PIPESTATUS[0]}" -eq 0 ] || failed="$$failed $$(basename "$$b")"; \
	  missed="$$missed$$(grep -F 'NOT MET' "$$out" | sed "s|^|  $$(basename "$$b"): |")"$$'\n'; \
	done; rm -f "$$out"; missed="$$(printf '%s' "$$missed" | sed '/^$$/d')"; \
	if [ -n "$$missed" ]; then printf 'make bench: goals not met:\n%s\n' "$$missed" >&2; fi; \
	if [ -n "$$failed" ]; then echo "make bench: failed:$$failed" >&2; fi; \
	[ -z "$$failed" ] && [ -z "$$missed" ]

.PHONY: ccache-stats
ccache-stats:
	@ccache -s 2>/dev/null || true

# Fuzz harnesses of the readers of outside bytes: built with clang and libFuzzer in a tree of
# their own and run FUZZ_SECONDS each on their seed files (fuzz/seeds/). Optional: without
# clang it says so and does nothing. Not part of `make test`; clang's warnings are shown there,
# not made errors as in the builds above.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	@if ! command -v clang++ >/dev/null 2>&1; then \
	  echo "make fuzz: clang is not installed (apt-get install clang); the fuzz harnesses are optional and were not built."; \
	  exit 0; fi; \
	cmake -S $(ROOT) -B $(ROOT)/build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_WARNINGS_FAIL=OFF \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	  -DKV_SANITIZE=ON -DKV_TESTS=OFF -DKV_FUZZ=ON >/dev/null && \
	cmake --build $(ROOT)/build/fuzz -j $(JOBS) --target kv_fuzz && \
	bash $(ROOT)/fuzz/run-fuzzers.sh $(ROOT)/build/fuzz $(FUZZ_SECONDS) $(FUZZERS)
