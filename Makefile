# Thin wrapper around scripts/bootstrap, CMake presets and CTest.
.PHONY: run test soak sync-soak dev bench build bootstrap clean

# CI: warnings are errors, and debug information is line tables only (CI debugs
# from sanitizer reports and backtraces, and compiles everything from nothing).
CI_FLAGS := $(if $(CI),-DBRIMLA_WERROR=ON -DBRIMLA_LINE_TABLES=ON,)

bootstrap:
	@scripts/bootstrap

build/dev/build.ninja: | bootstrap
	cmake --preset dev $(CI_FLAGS)

build/asan/build.ninja: | bootstrap
	cmake --preset asan $(CI_FLAGS)

build: bootstrap build/dev/build.ninja
	cmake --build --preset dev

# Opens the window; without a display, serves the interface on loopback instead.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec build/dev/brimla; \
	else echo "No display: serving the interface for a browser instead."; exec build/dev/brimla-devhost; fi

test: build build/asan/build.ninja build/fuzz/build.ninja
	cmake --build --preset asan
	ctest --preset asan --parallel 2
	ctest --preset dev --label-exclude unit
	cmake --build --preset fuzz
	ctest --preset fuzz --parallel 2

# The devhost's crash test at length: many rounds of SIGKILL under random writes.
soak: build
	BRIMLA_CRASH_ROUNDS=$${BRIMLA_CRASH_ROUNDS:-300} build/dev/devhost_e2e --gtest_filter='DevhostCrash.*'

# The sync's convergence test at length: two instances and a phone, many random rounds.
sync-soak: build
	cmake --build --preset dev --target brimla_sync_tests
	BRIMLA_SYNC_ROUNDS=$${BRIMLA_SYNC_ROUNDS:-300} build/dev/brimla_sync_tests --gtest_filter='SyncConvergence.*'

# The interface with hot reload against the real backend.
dev: build
	scripts/dev

bench: build
	cmake --build --preset dev --target benchmarks
	scripts/bench

clean:
	rm -rf build

# ------------------------------------------------------------ fuzzing, packaging
.PHONY: fuzz package
FUZZ_SECONDS ?= 600

build/fuzz/build.ninja: | bootstrap
	cmake --preset fuzz $(CI_FLAGS)

# Each fuzzer in turn for FUZZ_SECONDS (`make test` gives them 5 s each).
fuzz: bootstrap build/fuzz/build.ninja
	cmake --build --preset fuzz
	BRIMLA_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset fuzz --timeout $$(($(FUZZ_SECONDS) + 300))

# The Debian package, written to build/dev/.
package: build
	cmake --build --preset dev --target package

# ------------------------------------------------------------------ releases
.PHONY: release release-key
RELEASE_KEY ?= $(HOME)/.minisign/brimla.key

# make release VERSION=x.y.z SIGNING_KEY=path/to/minisign.key BASE_URL=https://.../
#   [NOTES="..." | NOTES_FILE=file] [BRIMLA_UPDATE_PUBKEY=...]: builds in release mode
#   (build/release) and writes the package, its signature and brimla.json there.
# The values reach the script through the environment, so no quoting of make's applies.
release: bootstrap
	@scripts/release publish --version "$$VERSION" --key "$$SIGNING_KEY" --base-url "$$BASE_URL" \
	  --notes "$${NOTES-}" --notes-file "$${NOTES_FILE-}" --pubkey "$${BRIMLA_UPDATE_PUBKEY-}"

# A minisign key pair for signing releases, by default in ~/.minisign/ (PASSWORD=1:
# protected by a password, asked for at every signing); prints the public key.
release-key: bootstrap
	@scripts/release key "$(RELEASE_KEY)" $(if $(PASSWORD),--password)
