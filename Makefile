# The commands a person types. CMake does the building underneath, in build/.
BUILD   ?= build
# The unit tests built once more under AddressSanitizer and UBSan.
SANITIZE_BUILD ?= build-sanitize
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test sanitize-test demo boot-demo bench deps clean install deb

PREFIX  ?= /usr/local
DESTDIR ?=

# sfdisk, mkfs.fat and losetup live in the sbin directories, which the PATH
# of a user other than root leaves out on Debian.
export PATH := $(PATH):/usr/local/sbin:/usr/sbin:/sbin

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The project's own test builds treat every compiler warning as an error;
# other builds (make, a packager's) only show them.
TEST_FLAGS = -DQM_WERROR=ON

# A test without a limit of its own gets ten minutes: a hang fails the run
# instead of stalling it, and a build that found no tests fails too. Then the
# unit tests run once more, built with AddressSanitizer and UBSan, which turn
# a read past a buffer or a leak that passes by chance into a failure.
test: deps
	cmake -S . -B $(BUILD) $(TEST_FLAGS) $(CMAKE_FLAGS)
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error --timeout 600 -j $(JOBS)
	$(MAKE) sanitize-test

$(SANITIZE_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_BUILD) -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" $(TEST_FLAGS) $(CMAKE_FLAGS)

sanitize-test: $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest -L unit --output-on-failure --no-tests=error --timeout 600 -j $(JOBS)

# A demo disk image (made once, kept in demo/) and SETUP on it in this
# terminal. Only the program is built, none of the tests.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quillmark-setup
	@scripts/make-demo-image demo/disk.img
	$(BUILD)/quillmark-setup demo/disk.img

# The demo disk booted under SeaBIOS in this terminal, so the boot menu that
# SETUP installed with `make demo` comes up as at power-on. The drive gets
# the logical geometry its partition table was made with (255 heads, 63
# sectors, scripts/qmdisk.py). Leave QEMU with Alt-2 (or Esc 2) and "quit" in
# its monitor; the hint is printed before QEMU takes the terminal.
DEMO_IMAGE ?= demo/disk.img
boot-demo: deps
	@test -f $(DEMO_IMAGE) || { echo "boot-demo: no $(DEMO_IMAGE): run 'make demo' first" >&2; exit 1; }
	@python3 scripts/qmdisk.py has-boot-manager $(DEMO_IMAGE) || { \
	  echo "boot-demo: $(DEMO_IMAGE) has no boot manager yet: run 'make demo' and choose Install, Boot menu" >&2; exit 1; }
	@geometry=$$(python3 scripts/qmdisk.py qemu-geometry $(DEMO_IMAGE)) || exit 1; \
	  echo "boot-demo: to leave QEMU, press Alt-2 (its monitor), then type quit and Enter."; \
	  echo "boot-demo: (Esc 2 works too, where the terminal sends the two keys at once.)"; \
	  exec qemu-system-i386 -machine pc -m 16M -display curses -nic none -no-reboot \
	    -drive if=none,id=demo,file=$(DEMO_IMAGE),format=raw \
	    -device ide-hd,drive=demo,bus=ide.0,unit=0,$$geometry

# What SETUP and the boot code cost, against peers measured in the same run;
# the table is printed and kept in bench/RESULTS.md.
bench: $(BUILD)/CMakeCache.txt
	@scripts/install-deps bench
	cmake --build $(BUILD) -j $(JOBS) --target quillmark-setup qm_boot_images
	python3 bench/bench.py --build $(BUILD) --results bench/RESULTS.md

# The program, its manual page and its bash completion, under
# $(DESTDIR)$(PREFIX) as packagers expect (CMake's install rules, which the
# Debian package uses too).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, built by dpkg-buildpackage from a copy of the tree in
# $(BUILD)/deb/ (the tree itself stays as it is); the .deb lands in $(BUILD)/.
# DEB_BUILD_OPTIONS=nocheck leaves the unit tests out.
deb:
	scripts/build-deb $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
