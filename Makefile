# The front door. The CMake presets do the work; every target installs what it lacks first.
JOBS ?= 6

.PHONY: all deps build test sanitize bench fuzz lint demo format clean install-check

all: test

deps:
	@scripts/install-deps

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

test: build
	ctest --preset dev

sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@for b in build/bench/bench/*_bench; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2 || true; done

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/*_fuzz; do [ -x "$$f" ] && "$$f" -max_total_time=20 -rss_limit_mb=2048 || exit 1; done

lint: build
	scripts/lint

format:
	git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

# Makes the sample designs and assembles each into build/demo/, the RBF beside its design (a PMSF
# gives a PR bitstream).
demo: build
	@mkdir -p build/demo
	@designs="$$(build/dev/samples/make_sample_designs build/demo)" && for sof in $$designs; do \
		rbf="$${sof%.sof}"; rbf="$${rbf%.pmsf}.rbf"; \
		echo "== $$sof"; build/assemble "$$sof" "$$rbf" || exit 1; done

# Installs into a temporary prefix and builds and runs the example against the installed package.
install-check: deps
	JOBS=$(JOBS) scripts/check-install

clean:
	rm -rf build
