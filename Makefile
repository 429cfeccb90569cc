# The project's commands. `make test` is what CI runs.
# Compiles at once: one per core, and no more than the memory available holds
# at 1.5 GB each, the most one unit may take (scripts/build-jobs). Tests run
# one per core.
JOBS ?= $(shell bash scripts/build-jobs)
TEST_JOBS ?= $(shell nproc)

.PHONY: deps deps-i386 test build release i386 bench fuzz format clean demo soak install install-trees uninstall mutants

deps:
	@bash scripts/install-deps

# The 32-bit tool chain and libraries beside the 64-bit ones.
deps-i386:
	@bash scripts/install-deps i386

# Installs what is missing, configures the dev preset (ASan + UBSan) and the
# 32-bit i386 preset (the client library for 32-bit applications, also under
# ASan + UBSan), builds both and runs every test of both. Fails when a test
# fails or when no test exists, and (the test build.unit_memory) when a unit
# took more than 1.5 GB to compile; prints the heaviest units after the
# build.
test: deps deps-i386
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)
	cmake --preset i386 >/dev/null
	cmake --build --preset i386 -j $(JOBS)
	@python3 scripts/unit-memory build/dev
	ctest --preset dev -j $(TEST_JOBS)
	ctest --preset i386 -j $(TEST_JOBS)

# The 32-bit tree alone: builds build/i386 and runs its tests.
i386: deps-i386
	cmake --preset i386 >/dev/null
	cmake --build --preset i386 -j $(JOBS)
	ctest --preset i386 -j $(TEST_JOBS)

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# Builds the deliverables without sanitizers (the release and i386-release
# presets) and installs them (install-trees): the service's programs into
# /opt/TOLXzel/bin, the other programs, libqorlin (64-bit in PREFIX's lib,
# 32-bit in its lib/i386-linux-gnu) with its pkg-config file, QRLN.h, the
# manual pages and the systemd unit under PREFIX, the command guard of both
# word sizes under /opt/TOLXzel/lib, the configuration templates under
# /opt/TOLXzel/share, the service's configuration and data folders under
# /etc/opt/TOLXzel and /var/opt/TOLXzel; everything below DESTDIR when it is
# given.
PREFIX ?= /usr/local
INSTALLED_TREES ?= build/release build/i386-release
install: deps deps-i386
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target deliverables
	cmake --preset i386-release >/dev/null
	cmake --build --preset i386-release -j $(JOBS) --target deliverables
	@$(MAKE) --no-print-directory install-trees

# Installs the built INSTALLED_TREES: every file is made beside its place and
# renamed over it (scripts/install-file), so that an upgrade under running
# applications leaves each with the files it started with; the objects are
# stripped before the rename, their debug information kept under
# /usr/lib/debug/.build-id, and the debug files of the objects replaced are
# taken away. Into the running system (no DESTDIR), the loader's cache is
# renewed (ldconfig) where the library folder is one it searches.
install-trees:
	@for tree in $(INSTALLED_TREES); do \
	    DESTDIR="$(DESTDIR)" cmake --install "$$tree" --prefix "$(PREFIX)" --strip || exit 1; \
	done

# Removes what `make install` put in place: the files that the install
# manifests of the two trees list (cmake writes them at each install, the
# paths without DESTDIR, which is put in front here as at the install; cmake
# ends its last line without a line end, which the loop reads as well), with
# the debug file of each object (and the build-id folder it leaves empty),
# the link beside the daemon, and then the folders the installs recorded as
# made by them that are left empty (scripts/install-file --remove-folders).
# What the administrator and the daemon made stays: /etc/opt/TOLXzel with
# the configuration and credential files, /var/opt/TOLXzel with the logs,
# caches and the main configuration file, /var/tmp/nimbet-0, the set-up
# tool's /var/tmp/zel-install-logs, and every folder that was there before
# the install or still holds a file. From the running system (no DESTDIR),
# as root, the loader's cache is renewed: it names the removed libraries no
# more.
uninstall:
	@for manifest in $(foreach tree,$(INSTALLED_TREES),$(tree)/install_manifest.txt); do \
	    if [ -f "$$manifest" ]; then \
	        while IFS= read -r file || [ -n "$$file" ]; do \
	            DESTDIR="$(DESTDIR)" bash scripts/install-file --remove "$$file" || exit 1; \
	        done < "$$manifest"; \
	    fi; \
	done
	@if [ -L "$(DESTDIR)/opt/TOLXzel/bin/qorlincmd" ]; then rm -f "$(DESTDIR)/opt/TOLXzel/bin/qorlincmd"; fi
	@DESTDIR="$(DESTDIR)" bash scripts/install-file --remove-folders
	@if [ -z "$(DESTDIR)" ] && [ "$$(id -u)" = 0 ]; then \
	    "$$(command -v ldconfig || echo /sbin/ldconfig)" && echo "Renewed the loader's cache (ldconfig)"; \
	fi

# Runs every benchmark of the release build and prints each figure next to
# its goal (MISSED where one is not reached); a report, so it ends with 0.
bench: release
	@bash scripts/install-deps bench
	@python3 bench/run-benches build/release

# The long soak against the real daemon and test Vault (ten minutes of load,
# outages, 200 kills of each write, hostile clients, a search of the daemon's
# core); its short form is part of `make test` (the tests named Soak*). It runs
# on the release build: without sanitizers the processes run faster and the
# daemon's core can be taken (the debugger's gcore writes it).
soak:
	@bash scripts/install-deps soak
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target keyward_soak
	build/release/tests/soak/keyward_soak --long

# Builds every fuzz target with clang's libFuzzer and runs each for
# FUZZ_SECONDS seconds, starting from its committed corpus.
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/install-deps fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# One command for a fresh machine: installs what is missing, builds the test
# Vault, the daemon, the credential-file tool and the command-line client,
# and runs the whole road once (scripts/demo); prints the fetched password.
# It compiles JOBS units at once, as `make test` does.
demo:
	@JOBS="$(JOBS)" bash scripts/demo

# One-place faults in the code that decides who is served and what is kept,
# each built in a copy and held to the tests that cover it; prints the
# faults that no test catches (scripts/mutants; MUTANTS passes its options).
MUTANTS ?=
mutants: deps deps-i386
	@python3 scripts/mutants --jobs $(JOBS) $(MUTANTS)

format:
	@find src tests bench \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 | xargs -0 -r clang-format -i

clean:
	rm -rf build
