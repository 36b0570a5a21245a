#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs every test.
# Extra arguments go to ctest (for example -R placement).
# QUORVALE_TEST_PORT moves the fake chat server's port, so that two
# checkouts can run their suites side by side. The default sits below
# Linux's ephemeral range (32768 and up): an outgoing connection of any
# process on the machine could otherwise hold it while the server restarts
# between tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVALE_TEST_BUILD:-$root/build/test}"

bash "$root/scripts/install-deps.sh" test

# The program under test trusts only a throwaway authority made here, and
# talks to the fake chat server on loopback.
"$root/tests/tls/make-ca.sh" "$build/pki"
# Line tables are enough debug information for the tests' stacks. The files
# of each target compile together (a unity build): they share their heavy
# headers (Asio, nlohmann/json, GoogleTest) and the templates made from them,
# which takes half the compile time.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_UNITY_BUILD=ON \
  -DQUORVALE_CA_BUNDLE="$build/pki/ca.pem" \
  -DQUORVALE_SERVER_ORIGIN="https://127.0.0.1:${QUORVALE_TEST_PORT:-28443}" >/dev/null
cmake --build "$build" -j "${QUORVALE_BUILD_JOBS:-$(nproc)}"

# The whole suite also runs in sanitizer trees (tests/sanitizers/run.sh):
# `address`, everything under AddressSanitizer and UndefinedBehaviorSanitizer,
# with every fuzzing harness run briefly (a fixed number of runs on a fixed
# seed) from the same tree; `thread`, the program's own code under
# ThreadSanitizer. QUORVALE_SANITIZERS lists the trees to run (default both;
# empty for none, for a quick loop on the plain tree). Extra arguments go to
# every tree's ctest; with them, only the trees QUORVALE_SANITIZERS names run.
export QUORVALE_ASAN_BUILD="${QUORVALE_ASAN_BUILD:-$(dirname "$build")/asan}"
export QUORVALE_TSAN_BUILD="${QUORVALE_TSAN_BUILD:-$(dirname "$build")/tsan}"
if (($# == 0)); then
  read -ra sanitizers <<<"${QUORVALE_SANITIZERS-address thread}"
else
  read -ra sanitizers <<<"${QUORVALE_SANITIZERS-}"
fi
for kind in "${sanitizers[@]}"; do
  case "$kind" in
    address | thread) ;;
    *) echo "test.sh: QUORVALE_SANITIZERS: no sanitizer tree \"$kind\" (address, thread)" >&2; exit 2 ;;
  esac
done
for kind in "${sanitizers[@]}"; do
  bash "$root/tests/sanitizers/run.sh" "$kind" build
done
if [[ " ${sanitizers[*]} " == *" address "* ]]; then
  bash "$root/tests/fuzz/run.sh"
fi

jobs="${QUORVALE_TEST_JOBS:-$(nproc)}"; ((jobs > 8)) && jobs=8
# WebKit's web-process sandbox stays on wherever this machine can run it.
eval "$(bash "$root/scripts/webkit-sandbox.sh" --environment)"
# The address tree's suite runs beside the plain tree's: much of each suite
# waits (on the desktop tests, which run one at a time, and on the fake
# server's delays), and each tree has its own port and X displays. The thread
# tree's short suite follows both, so that no more than two suites share a
# small machine: a third starved the address tree's desktop tests.
# Their output follows the plain tree's.
logs="$(dirname "$build")/logs"
mkdir -p "$logs"
declare -A trees=([plain]="$build" [address]="$QUORVALE_ASAN_BUILD" [thread]="$QUORVALE_TSAN_BUILD")
for tree in "${trees[@]}"; do rm -f "$tree/Testing/Temporary/LastTestsFailed.log"; done
declare -A pids=()
for kind in "${sanitizers[@]}"; do
  [[ "$kind" == address ]] || continue
  bash "$root/tests/sanitizers/run.sh" "$kind" test "$@" >"$logs/$kind.log" 2>&1 &
  pids[$kind]="$!"
done
declare -A statuses=([plain]=0)
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 180 "$@" || statuses[plain]=$?
for kind in "${!pids[@]}"; do
  statuses[$kind]=0
  wait "${pids[$kind]}" || statuses[$kind]=$?
done
for kind in "${sanitizers[@]}"; do
  [[ -z "${pids[$kind]:-}" ]] || continue
  statuses[$kind]=0
  bash "$root/tests/sanitizers/run.sh" "$kind" test "$@" >"$logs/$kind.log" 2>&1 || statuses[$kind]=$?
done
for kind in "${sanitizers[@]}"; do
  echo "== the $kind tree (tests/sanitizers/run.sh $kind test), exit ${statuses[$kind]}"
  cat "$logs/$kind.log"
done
# The outcome of every tree comes last, where a log cut to its end still
# shows which tests failed.
echo "== outcome"
status=0
for kind in plain "${sanitizers[@]}"; do
  echo "the $kind tree: exit ${statuses[$kind]}"
  ((statuses[$kind] == 0)) && continue
  status=${statuses[$kind]}
  failed="${trees[$kind]}/Testing/Temporary/LastTestsFailed.log"
  if [[ -s "$failed" ]]; then sed 's/^[0-9]*:/  failed: /' "$failed"; else echo "  no test failed: see its log above"; fi
done
exit "$status"
