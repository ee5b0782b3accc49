# make run   builds morvex and runs it on the bundled example into out/
# make test  builds and runs the whole suite, plainly (g++) and under ASan+UBSan
#            (clang 14 where it is installed, as .ci/run sees to)
# make bench builds and runs the benchmarks
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/sm.mdl
# The plain build is the g++ build and the sanitizer build the clang build,
# so that one make test builds with both compilers the README names.
PLAIN_CC ?= $(shell command -v gcc 2>/dev/null)
PLAIN_CXX ?= $(shell command -v g++ 2>/dev/null)
PLAIN_COMPILERS = $(if $(PLAIN_CXX),-DCMAKE_C_COMPILER=$(PLAIN_CC) -DCMAKE_CXX_COMPILER=$(PLAIN_CXX))
ASAN_CC ?= $(shell command -v clang-14 2>/dev/null)
ASAN_CXX ?= $(shell command -v clang++-14 2>/dev/null)
ASAN_COMPILERS = $(if $(ASAN_CXX),-DCMAKE_C_COMPILER=$(ASAN_CC) -DCMAKE_CXX_COMPILER=$(ASAN_CXX))

.PHONY: build run test test-plain test-asan bench clean

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(PLAIN_COMPILERS) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	mkdir -p out
	./build/morvex -OutDir out/ $(EXAMPLE)

test: test-plain test-asan

test-plain: build
	ctest --test-dir build -j $(JOBS) --output-on-failure

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVEX_SANITIZE=ON $(ASAN_COMPILERS) >/dev/null
	cmake --build build-asan -j $(JOBS)
	# The sanitizers' frames are several times the plain build's: the
	# parser's deepest allowed nesting needs more than the default 8 MB.
	ulimit -s 65536 2>/dev/null || ulimit -s unlimited 2>/dev/null || true; \
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMORVEX_TESTS=OFF -DMORVEX_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/morvex_bench

clean:
	rm -rf build build-asan build-bench out
