# The four everyday commands. `make run` and `make test` install what is missing first, so on a
# fresh machine they are all the set-up there is.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: setup configure build run test bench fuzz format clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)
	@scripts/assemble-bundle $(BUILD)

run: setup build
	@scripts/run-app $(BUILD)

test: setup build
	@scripts/run-tests $(BUILD)

bench: setup build
	@scripts/run-benchmarks $(BUILD)

fuzz: setup
	@scripts/run-fuzz

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
