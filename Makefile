# make          install what is missing, build the front end and a release back end into build/
# make run      build and start the program
# make test     build with AddressSanitizer and UBSan into build-test/ and run every test
# make bench    run the benchmarks
# make fuzz     build the fuzz targets of the archive, translation-model and Share record readers and of the thumbnailer
#               with clang into build-fuzz/ and run each FUZZ_SECONDS
# make install  install the release build's thumbnailer and its key file under PREFIX (default /usr/local; GNOME Files
#               runs thumbnailers sandboxed with only /usr visible, so a prefix outside /usr gives no thumbnails)
# make format   format the C++ sources of app/ (and the front end, with its own formatter when it has one)
JOBS ?= $(shell nproc)
# One job more than cores: a compile or a test waiting on the disk, a link or a child leaves no core idle.
JOBS_BESIDE = $(shell echo $$(( $(JOBS) + 1 )))
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_DIR ?= $(HOME)/.cache/pagelin-ccache
# Relative paths in the cache key, so a fresh clone elsewhere reuses what an earlier build compiled.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps web build run install test test-build format format-check bench fuzz clean

CXX_SOURCES = $(shell find app -path app/web -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print | sort)

all: build

deps:
	@bash scripts/install-deps

web: deps
	cd app/web && npm run --silent build

build: deps web
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAGELIN_TESTS=OFF
	cmake --build build -j $(JOBS)

run: build
	./build/pagelin

install: build
	cmake --install build --prefix $(PREFIX)

# Line tables (-g1) are all a sanitizer's report needs, and a fifth cheaper to build than full debug information.
# -Og compiles in about a third less time than -O1 with the sanitizers' checks in the code, and keeps every check.
test-build: deps web
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" \
	  -DPAGELIN_SANITIZE=ON -DPAGELIN_TESTS=ON
	cmake --build build-test -j $(JOBS_BESIDE)

test: test-build
	bash scripts/check-os-fence
	python3 scripts/check-docs
	cd build-test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS_BESIDE)
	cd app/web && npm run --silent lint
	cd app/web && npx vitest run
	cd app/web && npm run --silent format:check
	cd app/web && PAGELIN_CLI=$(CURDIR)/build-test/pagelin-cli npx vitest run --config vitest.e2e.config.ts
	# Browser tests of servers that bind every interface or a fixed port run where loopback is the only interface.
	cd app/web && if unshare -n true 2>/dev/null; then unshare -n sh -c 'ip link set lo up && \
	  PAGELIN_CLI=$(CURDIR)/build-test/pagelin-cli npx vitest run --config vitest.e2e.config.ts e2e/sharing.e2e.ts \
	  e2e/share.e2e.ts e2e/plugins.e2e.ts'; \
	  else echo "e2e/sharing.e2e.ts, e2e/share.e2e.ts and e2e/plugins.e2e.ts skipped: no network namespace can be made here"; fi
	# The room's page stream adds an interface of its own, so it gets a namespace of its own.
	cd app/web && if unshare -n true 2>/dev/null; then unshare -n sh -c 'ip link set lo up && \
	  PAGELIN_CLI=$(CURDIR)/build-test/pagelin-cli npx vitest run --config vitest.e2e.config.ts e2e/togetherPages.e2e.ts'; \
	  else echo "e2e/togetherPages.e2e.ts skipped: no network namespace can be made here"; fi
	$(MAKE) --no-print-directory format-check

format:
	clang-format -i $(CXX_SOURCES)
	cd app/web && if node -e 'process.exit(require("./package.json").scripts?.format ? 0 : 1)'; then \
	  npm run --silent format; fi

format-check:
	clang-format --dry-run -Werror $(CXX_SOURCES)
	@echo "format-check: $(words $(CXX_SOURCES)) C++ files formatted"

bench: deps web
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAGELIN_TESTS=OFF -DPAGELIN_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bash scripts/bench

fuzz: deps
	cmake -S app/archive/fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build build-fuzz -j $(JOBS)
	cmake -S app/engines/offline_mt/runner/fuzz -B build-fuzz/marian -G Ninja -DCMAKE_C_COMPILER=clang-16 \
	  -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build build-fuzz/marian -j $(JOBS)
	cmake -S app/thumbnail/fuzz -B build-fuzz/thumbnail -G Ninja -DCMAKE_C_COMPILER=clang-16 \
	  -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build build-fuzz/thumbnail -j $(JOBS)
	cmake -S app/share/fuzz -B build-fuzz/share -G Ninja -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build build-fuzz/share -j $(JOBS)
	bash scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-test build-bench build-fuzz
