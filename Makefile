# Set-up and everyday targets. `make demo` and `make test` work on a fresh machine: each finds
# CPython 3.13, makes the virtual environment, installs what is needed, builds and runs.
SHELL := /bin/sh
VENV ?= .venv
PY := $(VENV)/bin/python
BUILD ?= build/dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

ASAN_ROOT ?= build/asan/pkg
# The throwaway environment the package is installed into with pip.
INSTALLED := build/installed
INSTALLED_PY := $(abspath $(INSTALLED))/venv/bin/python
# Fuzzing: inputs in all (shared out over the targets by weight), engine processes at a time,
# further campaign options (see fuzz/campaign.py --help).
FUZZ_RUNS ?= 40000
FUZZ_JOBS ?= 3
FUZZ_ARGS ?=
FUZZ_SHIM := build/fuzz/libcoverage_shim.so
# Rounds of each operation in the stability checks.
STABILITY_ROUNDS ?= 20000
# Benchmark options (see bench/run.py --help) and the sweep's (bench/sweep.py --help).
BENCH_ARGS ?=
SWEEP_ARGS ?=

.PHONY: all venv build demo test bench bench-sweep bench-build install-check test-installed asan-build test-asan fuzz \
	fuzz-replay stability clean

all: build

$(VENV)/.ready: requirements-dev.txt
	@PYBIN=$$(tools/find-python.sh) && "$$PYBIN" -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) -m pip install --quiet -r requirements-dev.txt
	@touch $@

venv: $(VENV)/.ready

build: $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
		-DCMAKE_BUILD_TYPE=Release -DVORN_INPLACE=ON -DVORN_PROBES=ON -DVORN_BENCH_FLOORS=ON \
		-DPython_EXECUTABLE=$(abspath $(PY)) $(CMAKE_ARGS) >/dev/null
	$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(PY) examples/demo.py

test: build
	$(PY) -m pytest -q

# The benchmarks run against a release build without the test builds' counters, as pip builds
# it, into $(BENCH_ROOT), beside the floor routines (build/bench/floor).
BENCH_ROOT ?= build/bench/pkg
bench-build: $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B build/bench -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
		-DCMAKE_BUILD_TYPE=Release -DVORN_BENCH_FLOORS=ON -DVORN_OUTPUT_ROOT=$(abspath $(BENCH_ROOT)) \
		-DPython_EXECUTABLE=$(abspath $(PY)) $(CMAKE_ARGS) >/dev/null
	$(VENV)/bin/cmake --build build/bench -j $(JOBS)
	cd vorn_frame_protocol && find . -name '*.py' -exec install -D -m 644 {} $(abspath $(BENCH_ROOT))/vorn_frame_protocol/{} \;

bench: bench-build
	BUILD=build/bench VORN_PACKAGE_ROOT=$(abspath $(BENCH_ROOT)) $(PY) -P bench/run.py $(BENCH_ARGS)
	VORN_PACKAGE_ROOT=$(abspath $(BENCH_ROOT)) VORN_IMPORT_FLOOR=$(abspath build/bench/floor/empty) \
		$(PY) -P bench/sweep.py $(SWEEP_ARGS)

# Every public operation of every class and function, package beside baseline in a warm
# process, and the import of every module; ratios below 1.0 listed at the end.
bench-sweep: bench-build
	VORN_PACKAGE_ROOT=$(abspath $(BENCH_ROOT)) VORN_IMPORT_FLOOR=$(abspath build/bench/floor/empty) \
		$(PY) -P bench/sweep.py $(SWEEP_ARGS)

# Builds and installs the package with pip (`pip install .`, not editable) into a throwaway
# environment and imports every module of it from outside the source tree.
install-check: $(VENV)/.ready
	rm -rf $(INSTALLED)
	$(PY) -m venv $(INSTALLED)/venv
	$(INSTALLED_PY) -m pip install --quiet .
	cd $(INSTALLED) && venv/bin/python ../../tools/import-all.py

# The whole test suite against the package install-check installed, run by that environment's
# interpreter. -P, --import-mode=append and no PYTHONPATH keep the source tree off the import
# path, so the package is the one in site-packages; tests of the test builds' own modules skip.
test-installed: install-check
	$(INSTALLED_PY) -m pip install --quiet -r requirements-dev.txt
	$(INSTALLED_PY) -m pip check
	env -u PYTHONPATH VORN_INSTALLED=1 \
		VORN_PACKAGE_ROOT="$$($(INSTALLED_PY) -c 'import sysconfig; print(sysconfig.get_path("platlib"))')" \
		$(INSTALLED_PY) -P -m pytest -q -p no:cacheprovider --import-mode=append $(PYTEST_ARGS)

# Every module built with AddressSanitizer and UndefinedBehaviorSanitizer into $(ASAN_ROOT).
asan-build: $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B build/asan -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON -DVORN_PROBES=ON -DVORN_OUTPUT_ROOT=$(abspath $(ASAN_ROOT)) \
		-DPython_EXECUTABLE=$(abspath $(PY)) $(CMAKE_ARGS) >/dev/null
	$(VENV)/bin/cmake --build build/asan -j $(JOBS)
	cd vorn_frame_protocol && find . -name '*.py' -exec install -D -m 644 {} $(abspath $(ASAN_ROOT))/vorn_frame_protocol/{} \;

# The whole test suite against the sanitizer build, the sanitizer runtime preloaded into the
# interpreter. Any report fails the run.
test-asan: asan-build
	tools/with-asan.sh $(PY) -P -m pytest -q -p no:cacheprovider --import-mode=append $(PYTEST_ARGS)

$(VENV)/.fuzz-ready: $(VENV)/.ready requirements-fuzz.txt
	$(PY) -m pip install --quiet -r requirements-fuzz.txt
	@touch $@

$(FUZZ_SHIM): fuzz/coverage_shim.c
	@mkdir -p $(dir $@)
	$(CC) -shared -fPIC -O2 -o $@ $< -ldl

# Coverage-guided fuzzing of every decoding entry point against the sanitizer build, each input
# also run over subclassed streams and through the pure-Python baseline, outcomes compared.
# A long campaign: make fuzz FUZZ_RUNS=1000000
fuzz: asan-build $(VENV)/.fuzz-ready $(FUZZ_SHIM)
	tools/with-asan.sh $(PY) -P fuzz/campaign.py --runs $(FUZZ_RUNS) --jobs $(FUZZ_JOBS) \
		--shim $(FUZZ_SHIM) $(FUZZ_ARGS)

# Runs saved inputs again and shows what broke: make fuzz-replay INPUT=fuzz/crashes/<file>
fuzz-replay: asan-build
	tools/with-asan.sh $(PY) -P fuzz/run.py --replay $(INPUT)

# The reference and memory stability checks with more rounds than the test suite gives them.
stability: build
	VORN_STABILITY_ROUNDS=$(STABILITY_ROUNDS) $(PY) -m pytest -q tests/test_stability.py

clean:
	rm -rf build
	find vorn_frame_protocol -name '*.so' -delete
