# Entry points. `make demo` and `make test` do all set-up on a fresh machine first.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10
BUILD ?= build
SETTINGS ?= config/dev.json

.PHONY: setup lint demo test test-asan test-tsan test-fuzz bench fuzz clean

setup:
	bash scripts/setup.sh

$(BUILD)/release/build.ninja:
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARBOR_TESTS=OFF

demo: setup $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release --target harbor -j $(JOBS)
	bash scripts/demo.sh $(BUILD)/release

test: setup lint test-asan test-tsan test-fuzz

lint:
	python3 scripts/lint_coroutines.py
	python3 scripts/lint_layers.py
	python3 -B -m unittest discover -s scripts/tests -p '*_test.py'

test-asan:
	cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARBOR_SANITIZE=address -DHARBOR_WERROR=ON
	cmake --build $(BUILD)/asan -j $(JOBS)
	ctest --test-dir $(BUILD)/asan -j $(JOBS) --output-on-failure --timeout 300

test-tsan:
	cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARBOR_SANITIZE=thread -DHARBOR_THREAD_TESTS_ONLY=ON
	cmake --build $(BUILD)/tsan --target harbor_thread_tests -j $(JOBS)
	ctest --test-dir $(BUILD)/tsan -L threads -j $(JOBS) --output-on-failure --timeout 300

test-fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

bench: setup
	bash scripts/bench.sh

fuzz: setup
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
