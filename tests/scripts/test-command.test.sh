#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test.sh as a plan: which trees it builds and runs, which suites run
# beside which, what its ctest arguments change, and its outcome block. The
# installer, the builds, the fuzzers and the suites are stand-ins; a suite
# passes or fails, and a tree's configure leaves suites out, as each case
# says through FAKE_* variables.
source "$(dirname "${BASH_SOURCE[0]}")/support.sh"

# The stand-ins of every suite: "start TREE ARGS" and "end TREE" in the
# record. The plain tree's and the one FAKE_BESIDE names each wait (10 s at
# most) for the other to start, so that a plan running them one after the
# other shows in the record.
suite_stand_in='
tree="$1"; shift
echo "start $tree $*" >>"$RECORD"
partner=""
if [[ "$tree" == plain ]]; then partner="${FAKE_BESIDE:-}"; elif [[ "$tree" == "${FAKE_BESIDE:-}" ]]; then partner=plain; fi
if [[ -n "$partner" ]]; then
  # By the clock, not by a count of tries: on a loaded machine each try
  # starts processes that take their time. The clock since boot, which no
  # setting of the wall clock moves.
  read -r up _ </proc/uptime
  deadline=$(( ${up%.*} + 10 ))
  until grep -q "^start $partner" "$RECORD" || { read -r up _ </proc/uptime; (( ${up%.*} >= deadline )); }; do sleep 0.05; done
fi
echo "end $tree" >>"$RECORD"
failed="FAKE_FAILED_$tree"
if [[ -n "${!failed:-}" ]]; then
  mkdir -p "$dir/Testing/Temporary"
  echo "${!failed}" >"$dir/Testing/Temporary/LastTestsFailed.log"
  exit 8
fi'
# What a tree's configure leaves out, from FAKE_SKIPPED_<tree>.
configure_stand_in='
skipped="FAKE_SKIPPED_$tree"
mkdir -p "$dir"
if [[ -n "${!skipped:-}" ]]; then echo "${!skipped}" >"$dir/skipped-suites.txt"; else : >"$dir/skipped-suites.txt"; fi'

make_root() {
  root="$scratch/$case_name"
  record="$root/record"
  mkdir -p "$root/scripts"
  cp "$source_root/scripts/test.sh" "$root/scripts/"
  stand_in "$root/scripts/install-deps.sh" <<<'echo "install-deps $*" | tee -a "$RECORD"'
  stand_in "$root/scripts/webkit-sandbox.sh" <<<'echo "unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"'
  stand_in "$root/tests/tls/make-ca.sh" <<<'mkdir -p "$1"'
  stand_in "$root/tests/fuzz/run.sh" <<<'echo "fuzz $*" >>"$RECORD"; exit "${FAKE_FUZZ_STATUS:-0}"'
  stand_in "$root/bin/cmake" <<EOF2
if [[ "\$1" == --build ]]; then echo "build plain" >>"\$RECORD"; exit 0; fi
while [[ "\$1" != -B ]]; do shift; done
tree=plain dir="\$2"
echo "configure plain" >>"\$RECORD"
$configure_stand_in
EOF2
  stand_in "$root/bin/ctest" <<EOF2
shift; dir="\$1"; shift 6
set -- plain "\$@"
$suite_stand_in
EOF2
  stand_in "$root/tests/sanitizers/run.sh" <<EOF2
tree="\$1" step="\$2"; shift 2
case "\$tree" in address) dir="\$QUORVALE_ASAN_BUILD" ;; thread) dir="\$QUORVALE_TSAN_BUILD" ;; esac
if [[ "\$step" == build ]]; then
  echo "build \$tree" >>"\$RECORD"
  $configure_stand_in
  exit 0
fi
set -- "\$tree" "\$@"
$suite_stand_in
EOF2
  : >"$record"
}

# run_case NAME [VAR=value...] -- [test.sh args]: sets root, record, status.
run_case() {
  case_name="$1"
  shift
  make_root
  local vars=()
  while (($#)) && [[ "$1" != -- ]]; do vars+=("$1"); shift; done
  shift
  status=0
  env -u QUORVALE_SANITIZERS -u QUORVALE_TEST_BUILD -u QUORVALE_ASAN_BUILD -u QUORVALE_TSAN_BUILD \
    PATH="$root/bin:$PATH" RECORD="$record" QUORVALE_TEST_JOBS=2 "${vars[@]}" \
    bash "$root/scripts/test.sh" "$@" >"$root/output" 2>&1 </dev/null || status=$?
  output="$root/output"
}
outcome() { sed -n '/^== outcome$/,$p' "$output" >"$root/outcome"; echo "$root/outcome"; }

# By default all three trees, with the ctest arguments in each: the plan
# says so first; the address tree's suite runs beside the plain tree's, the
# thread tree's after both.
run_case ctest-arguments FAKE_BESIDE=address -- -R placement
expect_status 0 "$status"
expect_in "$output" "suites first: the plain tree ($root/build/test) beside the address tree ($root/build/asan)"
expect_in "$output" "then: the thread tree ($root/build/tsan)"
expect_in "$output" "ctest arguments, in every tree: -R placement"
expect_before "$output" "== plan" "install-deps"
for tree in plain address thread; do expect_in "$record" "start $tree -R placement"; done
expect_before "$record" "start address" "end plain"
expect_before "$record" "start plain" "end address"
expect_before "$record" "end plain" "start thread"
expect_before "$record" "end address" "start thread"
expect_before "$record" "build thread" "fuzz"
expect_before "$record" "fuzz" "start plain"
for tree in plain address thread; do expect_in "$(outcome)" "the $tree tree: exit 0"; done
expect_in "$(outcome)" "the fuzzers (address tree): exit 0"

# Without sanitizer trees: the plain tree alone, the quick loop.
run_case plain-only QUORVALE_SANITIZERS= -- -R placement
expect_status 0 "$status"
expect_in "$record" "start plain -R placement"
for step in "build address" "build thread" "fuzz" "start address" "start thread"; do expect_not_in "$record" "$step"; done
expect_not_in "$output" "the address tree"
expect_not_in "$output" "the thread tree"

# A suite that a tree's configure left out fails the run and is named under
# its tree, though every test that ran passed.
for tree in plain address thread; do
  run_case "skipped-in-$tree" FAKE_BESIDE=address "FAKE_SKIPPED_$tree=tests/e2e: End-to-end tests need a loopback server origin" --
  expect_status 1 "$status"
  sed -n "/^the $tree tree:/,/^the /p" "$(outcome)" >"$root/tree-outcome"
  expect_in "$root/tree-outcome" "  skipped: tests/e2e: End-to-end tests need a loopback server origin"
done

# A failed test fails the run with its tree's status and is named; a
# fuzzer's finding does too, and every suite still runs.
run_case failed-test FAKE_BESIDE=address FAKE_FAILED_thread="12:window_tests.Restore" --
expect_status 8 "$status"
expect_in "$(outcome)" "the thread tree: exit 8"
expect_in "$(outcome)" "  failed: window_tests.Restore"
run_case fuzz-finding FAKE_BESIDE=address FAKE_FUZZ_STATUS=1 --
expect_status 1 "$status"
for tree in plain address thread; do expect_in "$record" "end $tree"; done
expect_in "$(outcome)" "the fuzzers (address tree): exit 1"

# A tree it does not know: nothing is installed or built.
run_case unknown-tree QUORVALE_SANITIZERS="address memory" --
expect_status 2 "$status"
expect_in "$output" "QUORVALE_SANITIZERS: no sanitizer tree \"memory\""
[[ ! -s "$record" ]] || { fail "it ran something:"; sed 's/^/    /' "$record" >&2; }

# The record those outcomes read, as this checkout's configure writes it:
# with no loopback origin the end-to-end and commands-in-flight suites are
# named with their reasons, and a configure that can hold them empties it.
case_name=configure-record
tree="$scratch/configure-record"
"$source_root/tests/tls/make-ca.sh" "$tree/pki"
status=0
cmake -S "$source_root" -B "$tree" -G Ninja -DQUORVALE_SERVER_ORIGIN=https://chat.example.com \
  -DQUORVALE_CA_BUNDLE="$tree/pki/ca.pem" >"$tree/configure.log" 2>&1 || status=$?
expect_status 0 "$status"
expect_in "$tree/skipped-suites.txt" "tests/e2e: End-to-end tests need a loopback server origin"
expect_in "$tree/skipped-suites.txt" "tests/app: Commands-in-flight tests need a loopback server origin"
cmake -S "$source_root" -B "$tree" -DQUORVALE_SERVER_ORIGIN=https://127.0.0.1:28443 >"$tree/configure.log" 2>&1 || status=$?
expect_status 0 "$status"
[[ -f "$tree/skipped-suites.txt" && ! -s "$tree/skipped-suites.txt" ]] || fail "the record after a loopback configure:
$(cat "$tree/skipped-suites.txt" 2>&1)"

report
