# Set-up and everyday targets. `make demo` and `make test` work on a fresh machine: each finds
# CPython 3.13, makes the virtual environment, installs what is needed, builds and runs.
SHELL := /bin/sh
VENV ?= .venv
PY := $(VENV)/bin/python
BUILD ?= build/dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

ASAN_ROOT ?= build/asan/pkg

.PHONY: all venv build demo test bench install-check test-asan clean

all: build

$(VENV)/.ready: requirements-dev.txt
	@PYBIN=$$(tools/find-python.sh) && "$$PYBIN" -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) -m pip install --quiet -r requirements-dev.txt
	@touch $@

venv: $(VENV)/.ready

build: $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
		-DCMAKE_BUILD_TYPE=Release -DVORN_INPLACE=ON -DPython_EXECUTABLE=$(abspath $(PY)) $(CMAKE_ARGS) >/dev/null
	$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(PY) examples/demo.py

test: build
	$(PY) -m pytest -q

bench: build
	$(PY) bench/run.py

# Builds and installs the package with pip into a throwaway environment and imports it.
install-check: $(VENV)/.ready
	rm -rf build/install-check
	$(PY) -m venv build/install-check/venv
	build/install-check/venv/bin/pip install --quiet .
	cd build/install-check && venv/bin/python ../../tools/import-all.py

# The whole test suite against modules built with AddressSanitizer and UndefinedBehaviorSanitizer,
# the sanitizer runtime preloaded into the interpreter. Any report fails the run.
test-asan: $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B build/asan -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON -DVORN_OUTPUT_ROOT=$(abspath $(ASAN_ROOT)) \
		-DPython_EXECUTABLE=$(abspath $(PY)) $(CMAKE_ARGS) >/dev/null
	$(VENV)/bin/cmake --build build/asan -j $(JOBS)
	cd vorn_frame_protocol && find . -name '*.py' -exec install -D -m 644 {} $(abspath $(ASAN_ROOT))/vorn_frame_protocol/{} \;
	tools/with-asan.sh $(PY) -P -m pytest -q -p no:cacheprovider --import-mode=append $(PYTEST_ARGS)

clean:
	rm -rf build
	find vorn_frame_protocol -name '*.so' -delete
