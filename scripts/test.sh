#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds every test tree and runs its suite.
#
#   scripts/test.sh [ctest args]
#
#   plain    build/test  the whole suite, built with g++
#   address  build/asan  AddressSanitizer and UBSan, with the fuzzing harnesses
#   thread   build/tsan  ThreadSanitizer, on the in-memory desktop
#
# QUORVALE_SANITIZERS lists the sanitizer trees (default "address thread";
# empty for the plain tree alone, a quick loop). Extra arguments go to every
# tree's ctest and choose no trees. The run prints its plan first and ends
# with each tree's outcome: exit status, failed tests, and the suites its
# configure left out, which fail the run as a failed test does.
# QUORVALE_TEST_PORT moves the fake chat server's port, so that two
# checkouts can run their suites side by side. The default sits below
# Linux's ephemeral range (32768 and up): an outgoing connection of any
# process on the machine could otherwise hold it while the server restarts
# between tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVALE_TEST_BUILD:-$root/build/test}"
export QUORVALE_ASAN_BUILD="${QUORVALE_ASAN_BUILD:-$(dirname "$build")/asan}"
export QUORVALE_TSAN_BUILD="${QUORVALE_TSAN_BUILD:-$(dirname "$build")/tsan}"
logs="$(dirname "$build")/logs"

read -ra sanitizers <<<"${QUORVALE_SANITIZERS-address thread}"
for kind in "${sanitizers[@]}"; do
  case "$kind" in
    address | thread) ;;
    *) echo "test.sh: QUORVALE_SANITIZERS: no sanitizer tree \"$kind\" (address, thread)" >&2; exit 2 ;;
  esac
done
wanted() { [[ " ${sanitizers[*]} " == *" $1 "* ]]; }
tree_dir() {
  case "$1" in plain) echo "$build" ;; address) echo "$QUORVALE_ASAN_BUILD" ;; thread) echo "$QUORVALE_TSAN_BUILD" ;; esac
}

# The plan: the suites of one stage run at once, sharing the cores, the
# stages one after the other. The address tree's suite runs beside the plain
# tree's: much of each suite waits (on the tests that take the chat server's
# port, which run one at a time, and on the fake server's delays), and each
# tree has its own port and X displays. The thread tree's short suite
# follows both, with every core to itself.
first_stage=plain
wanted address && first_stage+=" address"
stages=("$first_stage")
wanted thread && stages+=(thread)
read -ra trees <<<"${stages[*]}"

echo "== plan"
when="suites first:"
for stage in "${stages[@]}"; do
  line=""
  for tree in $stage; do line+="${line:+ beside }the $tree tree ($(tree_dir "$tree"))"; done
  echo "$when $line"
  when="then:"
done
wanted address && echo "fuzzers: in the address tree, once the trees are built"
if (($#)); then echo "ctest arguments, in every tree: $*"; else echo "ctest arguments: none, every tree runs its whole suite"; fi

bash "$root/scripts/install-deps.sh" test

# The program under test trusts only a throwaway authority made here, and
# talks to the fake chat server on loopback.
"$root/tests/tls/make-ca.sh" "$build/pki"
# Line tables are enough debug information for the tests' stacks. The files
# of each target compile together (a unity build): they share their heavy
# headers (Asio, nlohmann/json, GoogleTest) and the templates made from them,
# which takes half the compile time. The configure output goes to a log; a
# suite it leaves out is named in the outcome.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_UNITY_BUILD=ON -DQUORVALE_DESKTOP=ON \
  -DQUORVALE_CA_BUNDLE="$build/pki/ca.pem" \
  -DQUORVALE_SERVER_ORIGIN="https://127.0.0.1:${QUORVALE_TEST_PORT:-28443}" >"$build/configure.log"
cmake --build "$build" -j "${QUORVALE_BUILD_JOBS:-$(nproc)}"
for tree in "${trees[@]}"; do
  [[ "$tree" == plain ]] || bash "$root/tests/sanitizers/run.sh" "$tree" build
done
# Each harness for a fixed number of runs on a fixed seed; a finding is told
# in the outcome, and the suites still run.
fuzz_status=""
if wanted address; then
  fuzz_status=0
  bash "$root/tests/fuzz/run.sh" || fuzz_status=$?
fi

# The tests each tree's ctest runs at once. The trees of a stage share the
# cores this run may use (nproc follows taskset), so that with what each
# test declares it takes (two for a browser or a whole program) the suites
# never start much more than the machine carries. Each tree runs two at
# least: most of a test's time is spent waiting, and one at a time left a
# two-core machine idle for most of a 20-minute suite. QUORVALE_TEST_JOBS
# sets it for every tree instead.
tree_jobs() { # number of trees in the stage
  local n="${QUORVALE_TEST_JOBS:-$(( $(nproc) / $1 ))}"
  ((n < 2)) && [[ -z "${QUORVALE_TEST_JOBS:-}" ]] && n=2
  ((n < 1)) && n=1
  ((n > 8)) && n=8
  echo "$n"
}

# WebKit's web-process sandbox stays on wherever this machine can run it:
# decided here, once, for every tree's suite.
eval "$(bash "$root/scripts/webkit-sandbox.sh" --environment)"

suite() { # tree jobs [ctest args]
  local tree="$1" jobs="$2"
  shift 2
  if [[ "$tree" == plain ]]; then
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 180 "$@"
  else
    QUORVALE_TEST_JOBS="$jobs" bash "$root/tests/sanitizers/run.sh" "$tree" test "$@"
  fi
}
# The plain tree's output goes straight to the terminal; the others' to logs
# printed after it.
mkdir -p "$logs"
for tree in "${trees[@]}"; do rm -f "$(tree_dir "$tree")/Testing/Temporary/LastTestsFailed.log"; done
declare -A status=()
for stage in "${stages[@]}"; do
  declare -A pid=()
  read -ra members <<<"$stage"
  jobs="$(tree_jobs "${#members[@]}")"
  echo "== running: ${members[*]}, each tree $jobs tests at once"
  for tree in "${members[@]}"; do
    status[$tree]=0
    [[ "$tree" == plain ]] || { suite "$tree" "$jobs" "$@" >"$logs/$tree.log" 2>&1 & pid[$tree]=$!; }
  done
  if [[ " $stage " == *" plain "* ]]; then suite plain "$jobs" "$@" || status[plain]=$?; fi
  for tree in "${!pid[@]}"; do wait "${pid[$tree]}" || status[$tree]=$?; done
done
for tree in "${trees[@]}"; do
  [[ "$tree" == plain ]] && continue
  echo "== the $tree tree (tests/sanitizers/run.sh $tree test), exit ${status[$tree]}"
  cat "$logs/$tree.log"
done

# The outcome of every tree comes last, where a log cut to its end still
# shows which tests failed and which suites never ran.
echo "== outcome"
result=0
for tree in "${trees[@]}"; do
  dir="$(tree_dir "$tree")"
  echo "the $tree tree: exit ${status[$tree]}"
  if ((status[$tree])); then
    result=${status[$tree]}
    failed="$dir/Testing/Temporary/LastTestsFailed.log"
    if [[ -s "$failed" ]]; then sed 's/^[0-9]*:/  failed: /' "$failed"; else echo "  no test failed: see its log above"; fi
  fi
  # Every tool a suite needs is installed above, so a suite left out is a
  # fault of this machine or of the tree's settings, not a choice.
  skipped="$dir/skipped-suites.txt"
  if [[ ! -f "$skipped" ]]; then
    echo "  skipped: not known, its configure wrote no $skipped"
    ((result)) || result=1
  elif [[ -s "$skipped" ]]; then
    sed 's/^/  skipped: /' "$skipped"
    ((result)) || result=1
  fi
done
if [[ -n "$fuzz_status" ]]; then
  echo "the fuzzers (address tree): exit $fuzz_status"
  ((fuzz_status == 0)) || result=$fuzz_status
fi
echo "the run: exit $result"
exit "$result"
