#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the suite under a sanitizer, in a clang tree of its own:
#
#   tests/sanitizers/run.sh address [configure|build|test] [ctest args]
#       build/asan: the whole suite, the program and the fuzzing harnesses
#       under AddressSanitizer and UndefinedBehaviorSanitizer
#   tests/sanitizers/run.sh thread [configure|build|test] [ctest args]
#       build/tsan: the suites of the program's own code (the in-memory
#       desktop, no GTK or WebKit) under ThreadSanitizer
#
# Without a step it builds and tests. Every finding is fatal: a
# finding in any process the tests start (the program, its helpers, the
# test executables) is written under the tree's sanitizer-reports/, which
# fails the run and is printed. Tests that run none of the program's native
# code (label no-native: the front end in Node and Chromium, the fake
# server's contract) run only in the plain tree.
#
# Each tree builds its own chat server origin into the program, one port
# above QUORVALE_TEST_PORT (address) or two (thread), so the trees can run
# their suites beside the plain one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
kind="${1:-}"
shift || true
step=all
case "${1:-}" in configure | build | test) step="$1"; shift ;; esac
base_port="${QUORVALE_TEST_PORT:-28443}"
case "$kind" in
  address)
    build="${QUORVALE_ASAN_BUILD:-$root/build/asan}"
    port=$((base_port + 1))
    # The fuzzing harnesses share the tree: the same objects, instrumented
    # for coverage too, serve them and the tests.
    settings=(-DQUORVALE_FUZZ=ON -DQUORVALE_DESKTOP=ON)
    # Unoptimised: two thirds of the compile time of -O1, and nothing
    # optimised away from the checks. Its programs reach the tests'
    # conditions later, so their time limits are three times as long.
    optimise=-O0
    time_scale=3
    ;;
  thread)
    build="${QUORVALE_TSAN_BUILD:-$root/build/tsan}"
    port=$((base_port + 2))
    settings=(-DQUORVALE_SANITIZE=thread -DQUORVALE_DESKTOP=OFF)
    # ThreadSanitizer slows unoptimised code the most.
    optimise=-O1
    time_scale=3
    ;;
  *) echo "usage: run.sh address|thread [configure|build|test] [ctest args]" >&2; exit 2 ;;
esac
# The tests' waits (tests/support/time_scale.hpp, the desktop scripts'
# wait_for, the page tests' until) and CTest's limits stretch by this factor;
# nothing is retried.
time_scale="${QUORVALE_TEST_TIME_SCALE:-$time_scale}"

if [[ "$step" != test ]]; then
  bash "$root/scripts/install-deps.sh" test
  "$root/tests/tls/make-ca.sh" "$build/pki"
  # Line tables only: enough for the reports' stacks, and quick to build; a
  # unity build, as in scripts/test.sh. The configure output goes to a log:
  # scripts/test.sh names the suites it left out (skipped-suites.txt).
  CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_CXX_FLAGS="$optimise -gline-tables-only" -DCMAKE_C_FLAGS="$optimise -gline-tables-only" \
    -DQUORVALE_CA_BUNDLE="$build/pki/ca.pem" -DQUORVALE_SERVER_ORIGIN="https://127.0.0.1:$port" \
    -DQUORVALE_TEST_TIME_SCALE="$time_scale" "${settings[@]}" >"$build/configure.log"
  [[ "$step" == configure ]] && exit 0
  cmake --build "$build" -j "${QUORVALE_BUILD_JOBS:-$(nproc)}"
fi
[[ "$step" == build ]] && exit 0

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
supp="$here/suppressions"
symbolizer="$(command -v llvm-symbolizer)"
export ASAN_SYMBOLIZER_PATH="$symbolizer" UBSAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="log_path=$reports/report:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
# Allocations are traced by frame pointers: tracing each one through the
# unwind tables instead makes the program several times slower, and its
# window too slow for the desktop tests.
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/report:print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="log_path=$reports/report:halt_on_error=1:second_deadlock_stack=1"
# WebKit's web-process sandbox stays on wherever this machine can run it.
eval "$(bash "$root/scripts/webkit-sandbox.sh" --environment)"
export QUORVALE_TEST_TIME_SCALE="$time_scale"
jobs="${QUORVALE_TEST_JOBS:-$(nproc)}"; ((jobs > 8)) && jobs=8
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -LE no-native "$@" || status=$?
shopt -s nullglob
found=("$reports"/*)
if ((${#found[@]})); then
  for file in "${found[@]}"; do echo "== $file" >&2; cat "$file" >&2; done
  echo "sanitizers ($kind): ${#found[@]} report(s) above" >&2
  status=1
fi
exit "$status"
