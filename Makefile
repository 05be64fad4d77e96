# Every target installs what is missing first (quick when all is there).
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# The test build fetches the agents' installers from a name no resolver
# knows; its tests serve fake installers there through a loopback proxy.
TEST_INSTALLER_BASE ?= http://velorin-installers.test
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: all deps build test run scan install clean

all: build

deps:
	@tools/install-deps.sh

# `make`, `make run`, `make scan` and `make install` build the programs and
# the desktop module they load, never the tests: only `make test` does.
build: deps
	@cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVELORIN_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

test: deps
	@cmake -S . -B $(TEST_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DVELORIN_SANITIZE=ON \
		-DVELORIN_BUILD_TESTS=ON -DVELORIN_INSTALLER_BASE=$(TEST_INSTALLER_BASE) >/dev/null
	@cmake --build $(TEST_BUILD) -j$(JOBS)
	@ctest --test-dir $(TEST_BUILD) --output-on-failure -j$(JOBS)

run: build
	$(BUILD)/velorin

# Only the report goes to standard output (`make scan > report.json`); the
# build's own output goes to standard error.
scan:
	@$(MAKE) --no-print-directory build >&2
	@$(BUILD)/velorin --scan-json

# The programs go in stripped of their debugging data. The launcher entry
# names the installed program by its absolute path. PREFIX reaches the
# shell as an environment variable, never as text of the recipe, so a
# prefix may hold spaces and quotes.
install: build
	cmake --install "$(BUILD)" --strip --prefix "$$(realpath -m -- "$$VELORIN_PREFIX")"
install: export VELORIN_PREFIX = $(PREFIX)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
