# make run   - install what the program needs, build it, start kvnview
# make build - build the program, the tests and the benchmarks
# make test  - install what is missing, build, run all tests
# make test SAN=1 builds with AddressSanitizer and UBSan (as CI does).
# make bench-check - build the benchmarks, run each once, shortest run time

BUILD   ?= build
SAN     ?= 0
JOBS    ?= $(shell nproc)
CONFIG  ?= sys/config.kvn
# The start-up script of "make run": the example program of sys/example
# loaded on the simulator, stopped at main.  A configuration of one's own
# ("make run CONFIG=...") or "STARTUP=" starts bare.
ifeq ($(origin CONFIG),file)
  STARTUP ?= $(CURDIR)/sys/example/start.cmm
endif
comma := ,

# Debian packages that building and running the program need: the
# compiler and its linker (lld links in about half the time; the build takes
# it when it is there), CMake, Ninja, the X and Motif libraries, libjpeg,
# libiberty, on x86-64 the emitter of the simulator's translator (xbyak,
# header only; other hosts interpret), the fixed fonts and the X tools that
# "make run" puts the fonts on the server's path with.
XBYAK_PACKAGE = $(if $(filter x86_64,$(shell uname -m)),libxbyak-dev)
RUN_PACKAGES = cmake ninja-build g++ lld \
  libmotif-dev libxmu-dev libxpm-dev libxt-dev libx11-dev libxext-dev libjpeg-dev libiberty-dev $(XBYAK_PACKAGE) \
  xfonts-base xfonts-75dpi xfonts-100dpi x11-utils x11-xserver-utils
# What the tests and the benchmarks need besides: GoogleTest and Google
# Benchmark, clang and its fuzzer runtime for the sanitizer build and the
# fuzz targets, the X server and tools the display tests drive, and the
# peers the tests compare against.
TEST_PACKAGES = clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libxfixes-dev \
  libjpeg-turbo-progs libfftw3-dev \
  xvfb x11-apps xdotool xclip imagemagick \
  qemu-system-misc qemu-user gdbserver socat pigz openssl srecord ghdl iverilog mupdf sigrok-cli openocd rsync gdb openjdk-17-jdk-headless \
  ghostscript enscript binutils-powerpc-linux-gnu gcc-powerpc-linux-gnu
PACKAGES = $(RUN_PACKAGES) $(TEST_PACKAGES)
# kvnview-win: the MinGW-w64 cross compiler (its POSIX threads model) and
# wine to run the cross-built tests, without wine's recommended packages (no
# 32-bit wine, no i386 architecture), and FontForge, which turns the fixed
# fonts of the X distribution into the program's font file.
WIN_PACKAGES = g++-mingw-w64-x86-64-posix wine wine64 fontforge-nox

# The sanitizer build is made with clang: it compiles in little more than
# half the processor time of g++, and the fuzz targets in tests/fuzz need it
# (SAN_CC=gcc SAN_CXX=g++ make test SAN=1 builds it with GCC instead).
SAN_CC  ?= clang
SAN_CXX ?= clang++
# Its debug information is the line tables (-g1): enough for the sanitizers'
# reports and the backtraces of failing tests, in much less time to compile
# and link than all of it ("SAN_DEBUG=-g make test SAN=1" keeps all).
SAN_DEBUG ?= -g1

# The sanitizer build leaves out the benchmark programs: nothing runs them
# there, and the plain build ("make test", "make bench") builds them.  It is
# a unity build, of the libraries and of the test programs (their sources
# that share names compile alone: cmake/unity_tests.cmake and
# cmake/unity_alone.cmake); the plain build compiles every source alone.
ifeq ($(SAN),1)
  BUILD := $(BUILD)-san
  CMAKE_FLAGS += -DKVN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=$(SAN_CC) -DCMAKE_CXX_COMPILER=$(SAN_CXX) -DKVN_BENCH=OFF \
    "-DCMAKE_C_FLAGS_DEBUG=$(SAN_DEBUG)" "-DCMAKE_CXX_FLAGS_DEBUG=$(SAN_DEBUG)" \
    -DCMAKE_UNITY_BUILD=ON -DKVN_UNITY_TESTS=ON
endif

.PHONY: all deps deps-run build build-run build-win test test-win32 run bench bench-check clean

all: build

# Installs the packages of the list that are missing.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq $(2) $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))
	$(call install_missing,$(WIN_PACKAGES),--no-install-recommends)

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

# "make run" configures a new build tree without the tests and the
# benchmarks (GoogleTest and Google Benchmark need not be installed);
# "make build" and "make test" add them to a tree configured so.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(if $(filter build-run,$(BUILD_GOAL)),-DKVN_TESTS=OFF)

build: BUILD_GOAL = build
build: $(BUILD)/build.ninja
	@if grep -q '^KVN_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -DKVN_TESTS=ON; \
	fi
	cmake --build $(BUILD) -j $(JOBS)

# The program and its system directory (the help database and the copy of
# sys/), nothing else.
build-run: BUILD_GOAL = build-run
build-run: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kvnview kvn_sys

# The tests of the real program on an X server of its own (label x11) spend
# most of their time waiting: for the server and the program to start, for
# typed keys and for what the program draws.  They run after the others, more
# of them at once than there are processors (X11_JOBS): twice as many, at
# most 16 (each takes about 0.4 GB with its server and program).
# The fuzz targets (label fuzz) each run for a fixed time, however much of a
# processor they get: they run four times as many at once, at most 16
# (FUZZ_JOBS).
X11_JOBS ?= $(shell j=$$(( $(JOBS) * 2 )); [ $$j -le 16 ] || j=16; echo $$j)
FUZZ_JOBS ?= $(shell j=$$(( $(JOBS) * 4 )); [ $$j -le 16 ] || j=16; echo $$j)
test: deps build
	cd $(BUILD) && status=0; \
	ctest --output-on-failure -j $(JOBS) -LE '^(x11|fuzz|win32)$$' $(CTEST_FLAGS) || status=$$?; \
	ctest --output-on-failure -j $(FUZZ_JOBS) -L '^fuzz$$' $(CTEST_FLAGS) || status=$$?; \
	ctest --output-on-failure -j $(X11_JOBS) -L '^x11$$' $(CTEST_FLAGS) || status=$$?; \
	cd $(CURDIR) && $(MAKE) --no-print-directory test-win32 || status=$$?; \
	exit $$status

# kvnview-win: the cross build (cmake/mingw-w64.cmake) in a tree of its own,
# made to compile fast (a unity build without debug information), and its
# tests under wine (label win32; they make their wine prefix in the tree and
# share one wineserver for the run).
WIN_BUILD ?= build-win
WIN_CMAKE_FLAGS = -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON
build-win: deps
	@[ -f $(WIN_BUILD)/build.ninja ] || cmake -S . -B $(WIN_BUILD) -G Ninja $(WIN_CMAKE_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)

test-win32: build-win
	cd $(WIN_BUILD) && ctest --output-on-failure -L '^win32$$' $(CTEST_FLAGS)

# The system directory is the build's copy of sys/ with the built help
# database.  The display needs the "kvn-*" fixed fonts: when the X server does
# not know them, the alias directory sys/fonts is put on its font path (a
# server that forgets it once xset leaves, or one on another machine, is
# fine too: kvnview then opens the standard fonts the aliases name itself).
run: deps-run build-run
	@if [ -n "$$DISPLAY" ] && ! timeout 10 xlsfonts -fn kvn-lsys-16 2>/dev/null | grep -q kvn-lsys-16; then \
	  timeout 10 xset +fp $(CURDIR)/sys/fonts && timeout 10 xset fp rehash; \
	fi
	KVNSYS=$(CURDIR)/$(BUILD)/sys $(BUILD)/kvnview -c $(CONFIG)$(if $(STARTUP),$(comma)$(STARTUP))

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVN_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do [ -x $$b ] && $$b; done

# Every benchmark once with the shortest run time: one that no longer runs
# fails, as one that no longer builds does.  Each is a test of the label
# bench, so "make test" runs them too.  This target builds them in a tree of
# its own, made to compile fast (clang, -O1, no debug information, a unity
# build of the libraries; the figures of such a run mean nothing, "make
# bench" measures), for CI, whose other tree is the sanitizer build, which
# has no benchmarks.
BCHECK_FLAGS = -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1
bench-check: deps
	@[ -f $(BUILD)-bcheck/build.ninja ] || cmake -S . -B $(BUILD)-bcheck -G Ninja $(BCHECK_FLAGS)
	cmake --build $(BUILD)-bcheck -j $(JOBS) --target kvn_benchmarks
	cd $(BUILD)-bcheck && ctest --output-on-failure -j $(JOBS) -L '^bench$$' $(CTEST_FLAGS)

clean:
	rm -rf $(BUILD) $(BUILD)-san $(BUILD)-bench $(BUILD)-bcheck $(WIN_BUILD)
