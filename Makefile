# The commands a person types. CMake does the building underneath, in build/.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo boot-demo bench deps clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A demo disk image (made once, kept in demo/) and SETUP on it in this terminal.
demo: deps
	$(MAKE) build
	@scripts/make-demo-image demo/disk.img
	$(BUILD)/quillmark-setup demo/disk.img

# What SETUP and the boot code cost, against peers measured in the same run;
# the table is printed and kept in bench/RESULTS.md.
bench: deps
	@bench/install-deps
	$(MAKE) build
	python3 bench/bench.py --build $(BUILD) --results bench/RESULTS.md

clean:
	rm -rf $(BUILD)
