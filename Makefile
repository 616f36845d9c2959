# Front door for people and CI; CMake does the building.
#   make demo      install missing Debian packages, build, play the demo
#   make check     install missing Debian packages, build x86-64 and 64-bit Arm, run every test
#   make install   copy the bundle to ~/.lv2 (or $(PREFIX)/lib/lv2), under $(DESTDIR)

BUILD ?= build
BUILD_ARM ?= build-aarch64
JOBS ?= $(shell nproc)

ifeq ($(PREFIX),)
LV2DIR ?= $(HOME)/.lv2
else
LV2DIR ?= $(PREFIX)/lib/lv2
endif

BUNDLE = $(BUILD)/lv2/fernwick.lv2

.PHONY: all build build-arm demo check check-native check-arm install uninstall clean

all: build

# Configure once; afterwards the build re-runs CMake itself when needed.
build:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

build-arm:
	@test -f $(BUILD_ARM)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD_ARM) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
	cmake --build $(BUILD_ARM) -j $(JOBS)

demo:
	tools/install-deps.sh demo
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target fernwick make_phrase
	tools/demo.sh $(BUILD)

check:
	tools/install-deps.sh check
	$(MAKE) check-native check-arm

# Configured every time, so that a build set up before the test packages were
# installed (by make demo, say) finds them now; a tree without tests fails.
check-native:
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Test programs run under qemu-aarch64 (see the toolchain file).
check-arm:
	cmake -S . -B $(BUILD_ARM) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
	cmake --build $(BUILD_ARM) -j $(JOBS)
	ctest --test-dir $(BUILD_ARM) --output-on-failure --no-tests=error -j $(JOBS)

install: build
	install -d $(DESTDIR)$(LV2DIR)/fernwick.lv2
	install -m 644 $(BUNDLE)/manifest.ttl $(BUNDLE)/fernwick.ttl $(DESTDIR)$(LV2DIR)/fernwick.lv2/
	install -m 755 $(BUNDLE)/fernwick.so $(DESTDIR)$(LV2DIR)/fernwick.lv2/

uninstall:
	rm -rf $(DESTDIR)$(LV2DIR)/fernwick.lv2

clean:
	rm -rf $(BUILD) $(BUILD_ARM)
