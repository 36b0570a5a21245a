#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzzing harnesses with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them from their seed corpora.
#
#   tests/fuzz/run.sh                  every harness for a fixed number of runs
#                                      on a fixed seed (what CI does)
#   tests/fuzz/run.sh --time 3600 url  a long session of the named harnesses
#                                      (all without names), an hour each; what
#                                      they find grows build/asan/corpus/<name>
#
# A finding stops its harness and leaves the input that broke it in the
# build folder (crash-*, leak-*, timeout-*); `build/asan/tests/fuzz/fuzz_<name> <file>`
# replays it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export QUORVALE_ASAN_BUILD="${QUORVALE_ASAN_BUILD:-$root/build/asan}"
build="$QUORVALE_ASAN_BUILD"
runs=20000
seconds=""
names=()
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --time) seconds="$2"; shift ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done
if ((${#names[@]} == 0)); then
  for dir in "$here"/corpus/*/; do names+=("$(basename "$dir")"); done
fi

# The harnesses live in the AddressSanitizer tree of the suite.
bash "$root/tests/sanitizers/run.sh" address configure
cmake --build "$build" --target fuzzers -j "${QUORVALE_BUILD_JOBS:-$(nproc)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
passed=0 failed=0
scratch="$(mktemp -d /tmp/quorvale-fuzz.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
for name in "${names[@]}"; do
  harness="$build/tests/fuzz/fuzz_$name"
  [[ -x "$harness" ]] || { echo "run.sh: no harness $name" >&2; exit 2; }
  if [[ -n "$seconds" ]]; then
    # A long session keeps what it learns for the next one.
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    args=(-max_total_time="$seconds" -print_final_stats=1)
  else
    # A fresh corpus and a fixed seed: the same runs every time.
    corpus="$scratch/$name"
    mkdir -p "$corpus"
    args=(-runs="$runs" -seed=1)
  fi
  echo "== fuzz_$name"
  if (cd "$build" && "$harness" "${args[@]}" -max_len=4096 -timeout=10 "$corpus" "$here/corpus/$name" 2>"$scratch/$name.log"); then
    tail -n 1 "$scratch/$name.log"
    passed=$((passed + 1))
  else
    tail -n 40 "$scratch/$name.log" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
