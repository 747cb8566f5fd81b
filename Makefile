# A thin layer over CMake. README.md says what each target does.

JOBS ?= $(shell nproc)
export FUZZ_SECONDS ?= 60
BUILD := cmake --build --preset default --parallel $(JOBS) --target
SOURCES = $(shell find base uefi pei dxe platform sim tools tests -name '*.h' -o -name '*.cpp')

.PHONY: run test qemu images boardsim lint format bench fuzz clean configure

run: boardsim
	build/bin/boardsim boards/desktop-ddr4.toml --boots cold,fast

test: configure
	$(BUILD) all
	ctest --preset default --parallel $(JOBS)

qemu: configure
	$(BUILD) qemu_files
	/usr/bin/python3 tools/pc.py $(QEMU_OPTIONS)

images boardsim: configure
	$(BUILD) $@

lint: configure
	clang-format-19 --dry-run --Werror $(SOURCES)
	$(BUILD) generated
	run-clang-tidy-19 -quiet -p build -j $(JOBS) '\.cpp$$' > build/tidy.log 2>&1 || { grep -A3 'error:' build/tidy.log; exit 1; }

bench: configure
	$(BUILD) all
	/usr/bin/python3 -B tools/bench.py --jobs $(JOBS) $(if $(SEEDS),--seeds $(SEEDS))

fuzz: configure
	cmake --preset fuzz
	cmake --build --preset fuzz --parallel $(JOBS)
	ctest --preset fuzz --parallel $(JOBS)

format:
	clang-format-19 -i $(SOURCES)

clean:
	rm -rf build build-fuzz

configure:
	@tools/install_packages.sh
	@test -f build/build.ninja || cmake --preset default
