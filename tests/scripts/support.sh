# SPDX-License-Identifier: MIT
# Shared by the script tests: each case gets a scratch checkout holding a
# copy of the command under test, where the scripts and tools it calls are
# stand-ins that append each call to $RECORD; and checks that say what they
# expected. Sourced, not run.
set -euo pipefail
source_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch="$(mktemp -d /tmp/quorvale-script-test.XXXXXX)"
started=()
finish() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap finish EXIT
failures=0
case_name=""

# stand_in FILE: an executable script whose body is read from standard input.
stand_in() {
  mkdir -p "$(dirname "$1")"
  { echo '#!/usr/bin/env bash'; echo 'set -euo pipefail'; cat; } >"$1"
  chmod +x "$1"
}

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}
# expect_status WANTED GOT
expect_status() {
  [[ "$2" == "$1" ]] || fail "exit status $2, expected $1"
}
# expect_in FILE TEXT: TEXT is in FILE, on one line.
expect_in() {
  grep -qF -- "$2" "$1" || { fail "no \"$2\" in $(basename "$1"):"; sed 's/^/    /' "$1" >&2 || true; }
}
expect_not_in() {
  ! grep -qF -- "$2" "$1" || { fail "\"$2\" in $(basename "$1"):"; sed 's/^/    /' "$1" >&2 || true; }
}
# expect_before FILE FIRST THEN: the first line holding FIRST comes before
# every line holding THEN.
expect_before() {
  local first then
  first="$(grep -nF -- "$2" "$1" | head -n 1 | cut -d: -f1 || true)"
  then="$(grep -nF -- "$3" "$1" | head -n 1 | cut -d: -f1 || true)"
  if [[ -z "$first" || -z "$then" ]] || ((first > then)); then
    fail "\"$2\" does not come before \"$3\" in $(basename "$1"):"
    sed 's/^/    /' "$1" >&2 || true
  fi
}

report() {
  if ((failures)); then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "every check passed"
}
