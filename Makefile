# Two entry points do all the set-up: `make run` starts the terminal, `make test` builds and runs every
# test (the plain build and the ASan+UBSan build).
JOBS ?= $(shell nproc)
BUILD ?= build
SANBUILD ?= build-asan
CMAKE_FLAGS ?=

.PHONY: all deps test-deps bench-deps build run test test-plain test-asan bench install clean fuzz

all: build

deps:
	@tools/install-deps.sh

test-deps:
	@tools/install-deps.sh --test

bench-deps:
	@tools/install-deps.sh --bench

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_WERROR=ON $(CMAKE_FLAGS)

$(SANBUILD)/build.ninja:
	cmake -S . -B $(SANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON -DZX_BENCH=OFF -DZX_WERROR=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/zxpulse $(ARGS)

test: test-deps test-plain test-asan

test-plain: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: $(SANBUILD)/build.ninja
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -LE e2e

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && echo "== $$b" && "$$b"; done

# The libFuzzer targets (clang, ASan+UBSan): each runs FUZZ_RUNS inputs in total over FUZZ_JOBS
# processes, from its corpus in $(FUZZBUILD)/corpus/<target>; a failing input stops it and is kept there.
FUZZBUILD ?= build-fuzz
FUZZ_RUNS ?= 10000000
FUZZ_JOBS ?= 4
FUZZ_TARGETS ?= fuzz_receive_path fuzz_telnet fuzz_emulator fuzz_dir_page fuzz_receiver fuzz_script_line

$(FUZZBUILD)/build.ninja:
	@tools/install-deps.sh --fuzz
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DZX_FUZZ=ON -DZX_SANITIZE=ON -DZX_BENCH=OFF -DZX_WERROR=ON $(CMAKE_FLAGS)

fuzz: $(FUZZBUILD)/build.ninja
	@tools/install-deps.sh --fuzz
	cmake --build $(FUZZBUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZBUILD)/corpus/$$t $(FUZZBUILD)/logs/$$t; \
	  echo "== $$t: $(FUZZ_RUNS) runs over $(FUZZ_JOBS) jobs"; \
	  runs=$$(( $(FUZZ_RUNS) / $(FUZZ_JOBS) )); \
	  pids=; for j in $$(seq 1 $(FUZZ_JOBS)); do \
	    ( cd $(FUZZBUILD)/logs/$$t && ASAN_OPTIONS=detect_leaks=0 ../../tests/$$t -runs=$$runs -seed=$$j \
	      -print_final_stats=1 -artifact_prefix=$(CURDIR)/$(FUZZBUILD)/corpus/$$t/ \
	      $(CURDIR)/$(FUZZBUILD)/corpus/$$t > job$$j.log 2>&1 ) & pids="$$pids $$!"; \
	  done; \
	  fail=0; for p in $$pids; do wait $$p || fail=1; done; \
	  total=0; for j in $$(seq 1 $(FUZZ_JOBS)); do \
	    n=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZBUILD)/logs/$$t/job$$j.log); \
	    total=$$(( total + $${n:-0} )); done; \
	  echo "   $$t: $$total inputs run, $$( [ $$fail = 0 ] && echo 'none failed' || echo 'FAILED: see' $(FUZZBUILD)/logs/$$t )"; \
	  [ $$fail = 0 ] || exit 1; \
	done

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(SANBUILD)
