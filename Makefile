# The user's entry: `make run` opens the window sorvane on the help start page (the server
# starts with it; `make web` opens the host browser zqweb instead), `make server` serves the base alone, `make test` runs every test, `make install
# PREFIX=<folder>` lays out the programs there, `make package` makes the Debian package; each
# installs what is missing and builds first.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: deps configure build test check run web server bench clean install package

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Qt-free tests under AddressSanitizer and UndefinedBehaviorSanitizer in build-check/,
# clang-tidy's bugprone checks over the changed files, and the format check.
check: deps
	@JOBS=$(JOBS) scripts/check

# Lays out the programs under $(PREFIX) (see launchers/install.cmake); builds only what it
# lays out, no tests.
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target install_programs
	@cmake --install "$(BUILD)" --prefix "$(PREFIX)"

# The Debian package of the same layout under /usr, for this build's architecture, in
# $(BUILD)/ (see launchers/package.cmake).
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target install_programs
	@cd "$(BUILD)" && cpack -G DEB

# Opens sorvane on the help start page; without a display it serves the base instead.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target sorvane_program sorvane zqserv zqchrome zqview
	@scripts/install-native-hosts $(BUILD)/bin/zqchrome
	@scripts/run $(BUILD)

# The same with the host browser zqweb and the library's side bar in it.
web: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zqweb sorvane zqserv zqchrome zqview
	@scripts/install-native-hosts $(BUILD)/bin/zqchrome
	@scripts/run $(BUILD) zqweb

# Starts the server alone in the foreground on the default base; Ctrl-C stops it.
server: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zqserv zqchrome zqview
	@scripts/install-native-hosts $(BUILD)/bin/zqchrome
	@$(BUILD)/bin/zqserv

# Builds the benchmarks alone (Release, a build tree of their own) and runs
# them: each figure beside its reference, summed up at the end (bench/run).
bench: deps
	@bench/setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target sorvane_benchmarks
	@bench/run $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
