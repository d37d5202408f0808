# Entry points. `make demo` and `make test` do all set-up on a fresh machine first.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10
BUILD ?= build
SETTINGS ?= config/dev.json
# Each step of a test run prints its wall time and the machine load.
TIMED = bash scripts/timed.sh

.PHONY: setup lint demo test test-asan test-tsan test-fuzz bench fuzz clean

setup:
	$(TIMED) setup bash scripts/setup.sh

$(BUILD)/release/build.ninja:
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARBOR_TESTS=OFF

demo: setup $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release --target harbor -j $(JOBS)
	bash scripts/demo.sh $(BUILD)/release

test: setup lint test-asan test-tsan test-fuzz

lint:
	$(TIMED) lint-coroutines python3 scripts/lint_coroutines.py
	$(TIMED) lint-layers python3 scripts/lint_layers.py
	$(TIMED) lint-tests python3 -B -m unittest discover -s scripts/tests -p '*_test.py'

test-asan:
	cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARBOR_SANITIZE=address -DHARBOR_WERROR=ON
	$(TIMED) asan-build cmake --build $(BUILD)/asan -j $(JOBS)
	$(TIMED) asan-tests ctest --test-dir $(BUILD)/asan -j $(JOBS) --output-on-failure --timeout 300

test-tsan:
	cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARBOR_SANITIZE=thread -DHARBOR_THREAD_TESTS_ONLY=ON
	$(TIMED) tsan-build cmake --build $(BUILD)/tsan --target harbor_thread_tests -j $(JOBS)
	$(TIMED) tsan-tests ctest --test-dir $(BUILD)/tsan -L threads -j $(JOBS) --output-on-failure --timeout 300

test-fuzz:
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

bench: setup
	bash scripts/bench.sh

fuzz: setup
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)
	bash scripts/fuzz_bindings.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
