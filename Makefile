# Front door for people and CI; CMake does the building. A plain make builds the
# plug-in alone; the targets that run a tool or a benchmark ask CMake for them
# (-DFERNWICK_TOOLS=ON, -DFERNWICK_BENCH=ON), and the test targets get both
# with the tests.
#   make demo      install missing Debian packages, build, play the demo and the guitar corpus
#   make check     install missing Debian packages, build x86-64 and 64-bit Arm, run every test,
#                  also under the sanitizers, fuzz for two minutes, build and check the Debian
#                  packages, and run the README's commands on a fresh Debian 12 root
#   make modgui    draw the pedals' pictures, build, and render each pedal's screenshot and
#                  thumbnail in headless Chromium (bundle/modgui/)
#   make check-modgui  the preamp's and the cabinet's pedals in headless Chromium: their
#                  controls, jacks, text and pictures, and their screenshots against
#                  bundle/modgui/screenshot-fernwick.png and screenshot-cabinet.png
#   make check-format  every C and C++ file against .clang-format
#   make check-fresh   the README's commands on a fresh Debian 12 root (made once, kept in
#                  $(BUILD_FRESH)), the Debian package installed there when it is built
#   make deb       Debian packages for amd64 and arm64 in dist/, checked
#   make fuzz      fuzz for FUZZ_SECONDS (an hour by default)
#   make soak      render an hour of automated audio and report what it found
#   make install   copy the bundle to ~/.lv2 (or $(PREFIX)/lib/lv2), under $(DESTDIR)
#   make dist      release tarballs for x86-64 and 64-bit Arm in dist/, checked
#   make plots     the plots of docs/plots.md, from the project's own models, in docs/plots/
#   make bench     build, then time run and instantiate (medians of BENCH_REPETITIONS runs)
#   make bench-instructions   instructions per sample inside run, on x86-64 counted by
#                  callgrind, for 64-bit Arm by the project's qemu-aarch64 plug-in, with
#                  llvm-mca's cycles for Cortex-A53, A55 and A72 (a model, not a board);
#                  then the cabinet's, at blocks of 64 and 256
#   make bench-cabinet  time the cabinet against Debian's convolvers in one run, into
#                  bench/results/cabinet-peers.csv

BUILD ?= build
BUILD_ARM ?= build-aarch64
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
BUILD_FRESH ?= build-fresh
DIST ?= dist
PLOTS ?= docs/plots
PYTHON ?= /usr/bin/python3
VERSION := $(shell sed -n 's/^project.fernwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
FUZZ_SECONDS ?= 3600
JOBS ?= $(shell nproc)
BENCH_REPETITIONS ?= 5

ifeq ($(PREFIX),)
LV2DIR ?= $(HOME)/.lv2
else
LV2DIR ?= $(PREFIX)/lib/lv2
endif

BUNDLE = $(BUILD)/lv2/fernwick.lv2

.PHONY: all build build-arm demo check check-native check-arm check-sanitize check-threads check-fuzz \
        check-deb check-fresh check-modgui check-format modgui fuzz soak bench bench-instructions bench-cabinet install uninstall dist deb plots clean

all: build

# Configure once; afterwards the build re-runs CMake itself when needed. The
# targets for users configure without the tests, whose programs and libraries
# they do not install; the test targets switch them on.
build:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DFERNWICK_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

build-arm:
	@test -f $(BUILD_ARM)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD_ARM) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
	cmake --build $(BUILD_ARM) -j $(JOBS)

demo:
	tools/install-deps.sh demo
	cmake -S . -B $(BUILD) -DFERNWICK_TESTS=OFF -DFERNWICK_TOOLS=ON
	cmake --build $(BUILD) -j $(JOBS) --target demo_programs
	tools/demo.sh $(BUILD)

check:
	tools/install-deps.sh check
	$(MAKE) check-format check-native check-arm check-sanitize check-threads check-fuzz check-deb \
	  check-fresh check-modgui

# The code's layout as .clang-format sets it: a file that clang-format would
# change fails, and the message shows where.
check-format:
	tools/install-deps.sh format
	git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# Configured every time, so that a build set up before the test packages were
# installed (by make demo, say) finds them now; a tree without tests fails.
check-native:
	tools/install-deps.sh native
	cmake -S . -B $(BUILD) -DFERNWICK_TESTS=ON -DFERNWICK_HOST_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Test programs run under qemu-aarch64 (see the toolchain file).
check-arm:
	tools/install-deps.sh arm
	cmake -S . -B $(BUILD_ARM) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DFERNWICK_TESTS=ON
	cmake --build $(BUILD_ARM) -j $(JOBS)
	ctest --test-dir $(BUILD_ARM) --output-on-failure --no-tests=error -j $(JOBS)

# The unit and host-level tests again, with AddressSanitizer (leaks included)
# and UndefinedBehaviorSanitizer (float-to-integer overflow included).
check-sanitize:
	tools/install-deps.sh sanitize
	cmake -S . -B $(BUILD_ASAN) -DFERNWICK_SANITIZE=address,undefined,float-cast-overflow -DFERNWICK_TESTS=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure --no-tests=error -j $(JOBS)

# Instances on eight threads under ThreadSanitizer.
check-threads:
	tools/install-deps.sh sanitize
	cmake -S . -B $(BUILD_TSAN) -DFERNWICK_SANITIZE=thread -DFERNWICK_TESTS=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target fernwick fernwick_thread_tests
	ctest --test-dir $(BUILD_TSAN) --output-on-failure --no-tests=error -R ParallelInstances

check-fuzz: FUZZ_SECONDS = 120
check-fuzz fuzz:
	tools/install-deps.sh fuzz
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DFERNWICK_SANITIZE=address,undefined -DFERNWICK_FUZZ=ON -DFERNWICK_TESTS=OFF \
	  -DFERNWICK_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_plugin
	ctest --test-dir $(BUILD_FUZZ) --output-on-failure --no-tests=error -V -R fuzz

# A build configured before keeps its tests as they were.
soak:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DFERNWICK_TESTS=OFF
	cmake -S . -B $(BUILD) -DFERNWICK_TOOLS=ON
	cmake --build $(BUILD) -j $(JOBS) --target fernwick soak
	$(BUILD)/tools/soak

# Medians over repetitions: the machine may be busy with other work.
bench:
	tools/install-deps.sh bench
	cmake -S . -B $(BUILD) -DFERNWICK_TESTS=ON -DFERNWICK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench/fernwick_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true $(BENCH_ARGS)

bench-instructions:
	tools/install-deps.sh bench
	cmake -S . -B $(BUILD) -DFERNWICK_TESTS=ON -DFERNWICK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target fernwick fixed_pass fernwick_cabinet cabinet_pass
	bench/instructions.sh $(BUILD)/bench/fixed_pass
	cmake -S . -B $(BUILD_ARM) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DFERNWICK_BENCH=ON
	cmake --build $(BUILD_ARM) -j $(JOBS) --target fernwick fixed_pass run_counter fernwick_cabinet cabinet_pass
	@# Each form of the loop: the paired one that an in-order core picks, then
	@# the other, as an emulated Cortex-A53 and Cortex-A72 report themselves.
	for core in cortex-a53 cortex-a72; do echo "emulated $$core:"; \
	  QEMU="qemu-aarch64 -cpu $$core -L /usr/aarch64-linux-gnu" \
	  bench/arm/instructions.sh $(BUILD_ARM)/bench/fixed_pass $(BUILD_ARM)/bench/arm/run_counter.so || exit 1; done
	@# The cabinet has one form on every core.
	bench/cabinet/instructions.sh x86-64 $(BUILD)/bench/cabinet/cabinet_pass
	QEMU="qemu-aarch64 -cpu cortex-a72 -L /usr/aarch64-linux-gnu" bench/cabinet/instructions.sh aarch64 \
	  $(BUILD_ARM)/bench/cabinet/cabinet_pass $(BUILD_ARM)/bench/arm/run_counter.so

# The peers are Debian's packages, loaded through lilv as a host loads them;
# the table goes to the terminal and, with the date and the processor, to
# bench/results/cabinet-peers.csv. A benchmark, not a test: nothing checks
# the times.
bench-cabinet:
	tools/install-deps.sh bench
	cmake -S . -B $(BUILD) -DFERNWICK_TESTS=ON -DFERNWICK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target fernwick_cabinet cabinet_peers
	$(BUILD)/bench/cabinet/cabinet_peers --csv bench/results/cabinet-peers.csv $(BENCH_ARGS)

install: build
	install -d $(DESTDIR)$(LV2DIR)/fernwick.lv2
	install -m 644 $(BUNDLE)/manifest.ttl $(BUNDLE)/fernwick.ttl $(BUNDLE)/presets.ttl $(BUNDLE)/modgui.ttl \
	  $(BUNDLE)/LICENSE $(DESTDIR)$(LV2DIR)/fernwick.lv2/
	dest=$$(cd $(DESTDIR)$(LV2DIR)/fernwick.lv2 && pwd) && cd $(BUNDLE) && \
	  find modgui -type d -exec install -d -m 755 "$$dest/{}" \; && \
	  find modgui -type f -exec install -m 644 {} "$$dest/{}" \;
	install -m 755 $(BUNDLE)/fernwick.so $(DESTDIR)$(LV2DIR)/fernwick.lv2/
	if [ -f $(BUNDLE)/fernwick_ui.so ]; then install -m 755 $(BUNDLE)/fernwick_ui.so $(DESTDIR)$(LV2DIR)/fernwick.lv2/; fi
	@# The cabinet, where the build has it: its description, presets and pedal, and its library.
	if [ -f $(BUNDLE)/fernwick_cabinet.so ]; then \
	  install -m 644 $(BUNDLE)/cabinet.ttl $(BUNDLE)/cabinet-presets.ttl $(BUNDLE)/modgui-cabinet.ttl \
	    $(DESTDIR)$(LV2DIR)/fernwick.lv2/ && \
	  install -m 755 $(BUNDLE)/fernwick_cabinet.so $(DESTDIR)$(LV2DIR)/fernwick.lv2/; fi

uninstall:
	rm -rf $(DESTDIR)$(LV2DIR)/fernwick.lv2

# Each build packs its bundle as fernwick-VERSION-PROCESSOR.tar.gz; both are
# checked as a user unpacks them, then collected.
dist:
	tools/install-deps.sh dist
	$(MAKE) build build-arm
	uri=$$(LV2_PATH=$(abspath $(BUILD))/lv2 lv2ls | grep -vx ".*-cabinet") && \
	  tests/check_dist.sh $(BUILD)/fernwick-$(VERSION)-x86_64.tar.gz X86-64 "$$uri" $(BUNDLE)/fernwick.so && \
	  tests/check_dist.sh $(BUILD_ARM)/fernwick-$(VERSION)-aarch64.tar.gz AArch64 "$$uri" \
	    $(BUILD_ARM)/lv2/fernwick.lv2/fernwick.so
	mkdir -p $(DIST)
	cp $(BUILD)/fernwick-$(VERSION)-x86_64.tar.gz $(BUILD_ARM)/fernwick-$(VERSION)-aarch64.tar.gz $(DIST)/
	@echo "release tarballs:"; ls -l $(DIST)/fernwick-$(VERSION)-*.tar.gz

# Debian packages, fernwick-lv2 for amd64 and arm64, built from an export of
# the working tree (the amd64 one running its tests); each carries the same
# library as the release tarball of its architecture, and both are checked as
# a user installs them, lintian included.
DEBS = $(BUILD)/deb/fernwick-lv2_$(VERSION)_amd64.deb $(BUILD)/deb/fernwick-lv2_$(VERSION)_arm64.deb
deb check-deb:
	tools/install-deps.sh deb
	$(MAKE) build build-arm
	tools/deb.sh $(BUILD) $(DEB_TWICE)
	uri=$$(LV2_PATH=$(abspath $(BUILD))/lv2 lv2ls | grep -vx ".*-cabinet") && \
	  tests/check_deb.sh $(DEBS) $(BUNDLE)/fernwick.so $(BUILD_ARM)/fernwick-$(VERSION)-aarch64.tar.gz "$$uri"
	mkdir -p $(DIST)
	cp $(DEBS) $(DIST)/
	@echo "Debian packages:"; ls -l $(DIST)/fernwick-lv2_$(VERSION)_*.deb

# The README's commands as a user runs them, in a fresh Debian 12 root with a
# clone of HEAD (uncommitted changes are not seen): only make installed, then
# make demo and make check-native; g++, CMake and GoogleTest installed, then
# make demo; a packager's plain CMake build; and, when make deb has built it,
# the amd64 package installed with apt, its render compared with the build
# tree's. The root is made once and kept in $(BUILD_FRESH)/fresh, which make
# clean leaves alone.
# It makes namespaces and mounts, so it runs as root (through sudo if need be).
AS_ROOT = $(shell [ "$$(id -u)" -eq 0 ] || echo sudo --preserve-env=FRESH_DEBS,FRESH_REFERENCE_LV2)
check-fresh:
	tools/install-deps.sh fresh
	if [ -f $(BUILD)/deb/fernwick-lv2_$(VERSION)_amd64.deb ] && [ -d $(BUILD)/lv2 ]; then \
	  export FRESH_DEBS=$(abspath $(BUILD))/deb/fernwick-lv2_$(VERSION)_amd64.deb \
	    FRESH_REFERENCE_LV2=$(abspath $(BUILD))/lv2; \
	fi; \
	$(AS_ROOT) tools/check-fresh.sh $(BUILD_FRESH)

# The pedals' pictures (the preamp's and the cabinet's) are drawn as SVG and
# made PNGs in bundle/modgui/img/; the build copies them into the bundle, whose
# templates, stylesheets and Turtle then give each pedal's screenshot and
# thumbnail, copied in by a last build. The PNGs
# are kept in the tree, so a plain build needs none of these tools.
MODGUI_SVG = $(BUILD)/modgui/svg
modgui:
	tools/install-deps.sh modgui
	$(PYTHON) tools/modgui/draw_artwork.py $(MODGUI_SVG)
	mkdir -p bundle/modgui/img
	for svg in $(MODGUI_SVG)/*.svg; do \
	  rsvg-convert -o bundle/modgui/img/$$(basename $$svg .svg).png $$svg || exit 1; \
	done
	$(MAKE) build
	$(PYTHON) tools/modgui/render.py $(BUNDLE) bundle/modgui $(BUILD)/modgui
	$(MAKE) build
	@ls -l bundle/modgui/img/*.png bundle/modgui/*.png

check-modgui:
	tools/install-deps.sh modgui
	$(MAKE) build
	FERNWICK_BUNDLE=$(abspath $(BUNDLE)) $(PYTHON) -m unittest discover -v -s tests/modgui -t tests/modgui

# The data comes from the plug-in's own models (tools/plot_data), Debian's
# matplotlib draws it; the cost plot needs the benchmark's results, the
# circuit plot the circuit tests of a build that has them (make check).
plots:
	tools/install-deps.sh plots
	cmake -S . -B $(BUILD) -DFERNWICK_TESTS=OFF -DFERNWICK_TOOLS=ON
	cmake --build $(BUILD) -j $(JOBS) --target plot_data
	mkdir -p $(BUILD)/plots
	$(BUILD)/tools/plot_data $(BUILD)/plots
	if [ -x $(BUILD)/tests/fernwick_circuit_tests ]; then \
	  FERNWICK_CIRCUIT_DATA=$(abspath $(BUILD)/plots) $(BUILD)/tests/fernwick_circuit_tests \
	    --gtest_filter=WiredCircuit.ResponsesForThePlots; fi
	$(PYTHON) tools/plots.py $(BUILD)/plots $(PLOTS) bench/results/peers.csv

clean:
	rm -rf $(BUILD) $(BUILD_ARM) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ) $(DIST)
