# The four everyday commands. `make run` and `make test` install what is missing first, so on a
# fresh machine they are all the set-up there is. The checks beside them: `make test-sanitize`
# (every test with ASan and UBSan, in build-asan), `make test-tsan` (unit and integration tests
# with TSan, in build-tsan) and `make lint` (clang-tidy with .clang-tidy over build's sources).
# Packaging: `make package` (the Debian package, in build/), `make install` (PREFIX, default
# /usr/local; DESTDIR honoured); `make e2e` runs the end-to-end tests through WebDriver.
BUILD ?= build
JOBS  ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup configure build program run test test-sanitize test-tsan lint bench fuzz format clean \
        package install e2e

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)
	@scripts/assemble-bundle $(BUILD)

# Only what running needs: the program, its two helpers and its icons (no tests, benchmarks or
# fuzzers, which `make build` and `make test` add).
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target vemo-agent vemo-image-decoder vemo-transfer icons
	@scripts/assemble-bundle $(BUILD)

run: setup program
	@scripts/run-app $(BUILD)

test: setup build
	@scripts/run-tests $(BUILD)

package: setup build
	cd $(BUILD) && cpack --config CPackConfig.cmake
	@ls $(BUILD)/*.deb

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

e2e: setup build
	@scripts/run-e2e $(BUILD)

test-sanitize: setup
	@JOBS=$(JOBS) scripts/run-sanitized address

test-tsan: setup
	@JOBS=$(JOBS) scripts/run-sanitized thread

lint: setup configure
	@scripts/setup lint
	@scripts/lint $(BUILD)

bench: setup build
	@scripts/run-benchmarks $(BUILD)

fuzz: setup
	@scripts/run-fuzz

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan build-tsan
