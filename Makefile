# The front door. The CMake presets do the work; every target installs what it lacks first, and only
# that: the package groups of scripts/packages/ that it uses.
JOBS ?= 6

.PHONY: all deps configure build test sanitize bench fuzz tsan lint demo format clean install-check

all: test

deps:
	@scripts/install-deps build

configure: deps
	cmake --preset dev >/dev/null

build: configure
	cmake --build --preset dev -j $(JOBS)

test: build
	@scripts/install-deps test
	ctest --preset dev

sanitize: deps
	@scripts/install-deps test
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize

bench: deps
	@scripts/install-deps bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@for b in build/bench/bench/*_bench; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2 || true; done

# Each target runs FUZZ_SECONDS on its corpus (build/fuzz/fuzz/corpus/NAME) and its seeds; a finding
# is left beside the corpus as build/fuzz/fuzz/corpus/NAME-crash-... (or -leak-, -oom-, -timeout-).
FUZZ_SECONDS ?= 5
FUZZ_LIMITS = -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20
# Expressions reach a few hundred KB in a description's attribute; libFuzzer's own 4 KB default would
# never try the long ones.
FUZZ_EXPRESSION_MAX_LEN = 262144
# The sanitizers print a finding's frames through the symbolizer of the clang that built the targets.
fuzz: deps
	@scripts/install-deps fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target ruroze_fuzz
	@symbolizer=$$(clang++ -print-prog-name=llvm-symbolizer); \
	export ASAN_SYMBOLIZER_PATH=$$symbolizer UBSAN_SYMBOLIZER_PATH=$$symbolizer; \
	for f in build/fuzz/fuzz/*_fuzz; do n=$$(basename "$$f" _fuzz); c=build/fuzz/fuzz/corpus/$$n; \
		length=; [ "$$n" = expression ] && length=-max_len=$(FUZZ_EXPRESSION_MAX_LEN); \
		mkdir -p $$c && "$$f" -max_total_time=$(FUZZ_SECONDS) $(FUZZ_LIMITS) $$length -artifact_prefix=$$c- \
		$$c build/fuzz/fuzz/seeds/$$n || exit 1; done

# The tests that run workers: whole assemblies, the generator's thread manager, and the section
# builds, hashing, encryption, sector data and family checks that the workers share.
TSAN_SUITES = AssemblyEndToEnd FbgenThreadMgr SectionBuild HashChain SectorData RiverstoneSectorData \
	EncryptedGeneration HostServices BitstreamDecoding FbgenGenerator BitstreamEncryption ZekEncryption \
	EncryptionComment EncryptionHandoff PrFrames AutoCreateRun FamilyGeneration AssembledBitstream \
	TolvenChecks RiverstoneChecks RiverstoneMulticast RiverstoneOrder Pof HostDigest
blank :=
TSAN_FILTER = $(subst $(blank) $(blank),:,$(addsuffix .*,$(TSAN_SUITES)))
tsan: deps
	@scripts/install-deps test
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target ruroze_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/ruroze_tests --gtest_filter='$(TSAN_FILTER)'

lint: build
	@scripts/install-deps lint
	scripts/lint

format:
	@scripts/install-deps lint
	git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

# Makes the sample designs and assembles each into build/demo/, the RBF beside its design (a PMSF
# gives a PR bitstream). It builds only what it runs: the libraries, the programmer folder and firmware
# of the sample devices, the design maker and the example host; the tests are left to make test.
DEMO_TARGETS = assemble make_sample_designs
demo: configure
	cmake --build --preset dev -j $(JOBS) --target $(DEMO_TARGETS)
	@mkdir -p build/demo
	@designs="$$(build/dev/samples/make_sample_designs build/demo)" && for sof in $$designs; do \
		rbf="$${sof%.sof}"; rbf="$${rbf%.pmsf}.rbf"; \
		echo "== $$sof"; build/assemble "$$sof" "$$rbf" || exit 1; done

# Installs into a temporary prefix and builds and runs the example against the installed package.
install-check: deps
	@scripts/install-deps install
	JOBS=$(JOBS) scripts/check-install

clean:
	rm -rf build
