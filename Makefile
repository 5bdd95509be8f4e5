# The suite's two commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
GEN := -G Ninja
RELEASE := build/release
ASAN := build/asan
FUZZ := build/fuzz
# The trees of `make` are the project's own: every warning an error there.
WERROR := -DSUITE_WERROR=ON

.PHONY: setup build build-asan run run-vamre run-vammid run-zenset test check-format lint bench fuzz screens \
  score install clean format

setup:
	@bash build_helpers/setup.sh

$(RELEASE)/build.ninja: | setup
	cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)

$(ASAN)/build.ninja: | setup
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_BENCH=OFF \
	  $(WERROR)

build: setup $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

build-asan: setup $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

run: build
	cd $(RELEASE)/suite && ./vamdo.exe

run-vamre: build
	cd $(RELEASE)/suite && ./vamre.exe

run-vammid: build
	cd $(RELEASE)/suite && ./vammid.exe

# Save writes into the program files of the suite folder.
run-zenset: build
	cd $(RELEASE)/suite && ./zenset.exe

# Every C++ file of the tree as .clang-format lays it out (untracked new files too).
SOURCES = $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

check-format:
	clang-format --dry-run --Werror $(SOURCES)

test: check-format build build-asan
	ctest --test-dir $(RELEASE) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# Rewrites the README's screen pictures from the programs' screens.
screens: build
	SUITE_WRITE_SCREENS=1 $(RELEASE)/tests/docs/screen_pictures_test

# Rewrites the README's score pictures: the demo song as vamtool musicxml writes it (with
# the README's clefs, all bars on one page) as MuseScore 3 and Verovio render it.
SCORE_DIR := $(RELEASE)/score_picture
score: build
	rm -rf $(SCORE_DIR) && mkdir -p $(SCORE_DIR) && cp $(RELEASE)/suite/DEMO.SNG $(SCORE_DIR)/
	cd $(SCORE_DIR) && ../suite/vamtool musicxml --clefs 2=Treble,Bass --clefs 3=Bass \
	  --staves 16 DEMO.SNG
	cd $(SCORE_DIR) && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$(CURDIR)/$(SCORE_DIR) \
	  mscore3 -r 80 -T 20 -o score.png DEMO.musicxml
	cp $(SCORE_DIR)/score-1.png doc/score.png
	node tests/verovio/check_scores.js --svg $(SCORE_DIR) $(SCORE_DIR)/DEMO.musicxml
	rsvg-convert -b white -w 1100 -o doc/score-verovio.png $(SCORE_DIR)/DEMO.svg

# Program files and demo files in $(PREFIX)/lib/tessolo, links in $(PREFIX)/bin, manual
# pages in $(PREFIX)/share/man/man1; DESTDIR is honoured.
install: build
	cmake --install $(RELEASE) --prefix $(PREFIX)

bench: build
	$(RELEASE)/bench/conversion_bench
	$(RELEASE)/bench/midi_bench
	$(RELEASE)/bench/musicxml_bench
	$(RELEASE)/bench/startup_bench

$(FUZZ)/build.ninja: | setup
	CXX=clang++ cmake -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSUITE_FUZZ=ON -DSUITE_SANITIZE=ON -DSUITE_BENCH=OFF

# FUZZ_SECONDS for each of the five targets (song, pattern, MIDI, keys, stream); FUZZ_FORK
# workers each. The MIDI and stream targets validate the scores they make against the
# MusicXML schema, which for a score of many megabytes takes seconds under the sanitizers:
# they have a minute an input.
fuzz: setup $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_conversion_song fuzz_conversion_pattern \
	  fuzz_conversion_midi fuzz_keys fuzz_stream
	for kind in song pattern midi; do \
	  mkdir -p $(FUZZ)/fuzz/corpus/$$kind && \
	  $(FUZZ)/fuzz/fuzz_conversion_$$kind -max_total_time=$${FUZZ_SECONDS:-600} \
	    -fork=$${FUZZ_FORK:-0} -max_len=70000 -timeout=$$( [ $$kind = midi ] && echo 60 || echo 10) \
	    -artifact_prefix=$(FUZZ)/fuzz/$$kind- \
	    $(FUZZ)/fuzz/corpus/$$kind fuzz/corpus/$$kind || exit 1; \
	done
	mkdir -p $(FUZZ)/fuzz/corpus/keys
	$(FUZZ)/fuzz/fuzz_keys -max_total_time=$${FUZZ_SECONDS:-600} -fork=$${FUZZ_FORK:-0} \
	  -max_len=512 -timeout=10 -artifact_prefix=$(FUZZ)/fuzz/keys- \
	  $(FUZZ)/fuzz/corpus/keys fuzz/corpus/keys
	mkdir -p $(FUZZ)/fuzz/corpus/stream
	$(FUZZ)/fuzz/fuzz_stream -max_total_time=$${FUZZ_SECONDS:-600} -fork=$${FUZZ_FORK:-0} \
	  -max_len=4096 -timeout=60 -artifact_prefix=$(FUZZ)/fuzz/stream- \
	  $(FUZZ)/fuzz/corpus/stream fuzz/corpus/stream

format:
	clang-format -i $(SOURCES)

# clang-tidy with the tree's .clang-tidy over the project's own sources.
lint: build
	run-clang-tidy -p $(RELEASE) -j $(JOBS) -quiet '$(CURDIR)/(platform|screen|convert|config|vamtool|tests|bench|fuzz|build_helpers)/'


clean:
	rm -rf build
