# The suite's two commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
GEN := -G Ninja
RELEASE := build/release
ASAN := build/asan
FUZZ := build/fuzz

.PHONY: setup build build-asan run test bench fuzz clean format

setup:
	@bash tools/setup.sh

$(RELEASE)/build.ninja: | setup
	cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | setup
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_BENCH=OFF

build: setup $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

build-asan: setup $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

run: build
	cd $(RELEASE)/suite && ./vamdo.exe

test: build build-asan
	ctest --test-dir $(RELEASE) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

bench: build
	$(RELEASE)/bench/conversion_bench
	$(RELEASE)/bench/midi_bench

$(FUZZ)/build.ninja: | setup
	CXX=clang++ cmake -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSUITE_FUZZ=ON -DSUITE_SANITIZE=ON -DSUITE_BENCH=OFF

# FUZZ_SECONDS for each of the three builds (song, pattern, MIDI); FUZZ_FORK workers each.
fuzz: setup $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_conversion_song fuzz_conversion_pattern \
	  fuzz_conversion_midi
	for kind in song pattern midi; do \
	  mkdir -p $(FUZZ)/fuzz/corpus/$$kind && \
	  $(FUZZ)/fuzz/fuzz_conversion_$$kind -max_total_time=$${FUZZ_SECONDS:-600} \
	    -fork=$${FUZZ_FORK:-0} -max_len=70000 -timeout=10 -artifact_prefix=$(FUZZ)/fuzz/$$kind- \
	    $(FUZZ)/fuzz/corpus/$$kind fuzz/corpus/$$kind || exit 1; \
	done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
