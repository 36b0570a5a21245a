#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs whatever is missing. Usage: install-deps.sh [run|test]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=packages.sh
source "$here/packages.sh"
wanted=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}")
if [[ "${1:-run}" == test ]]; then wanted+=("${TEST_PACKAGES[@]}"); fi
command -v node >/dev/null && command -v npm >/dev/null || wanted+=("${NODE_PACKAGES[@]}")

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages for the fake chat server tooling and browser/web-view tests.
root="$(cd "$here/.." && pwd)"
if [[ -f "$root/tests/package.json" ]]; then
  if [[ ! -d "$root/tests/node_modules" || "$root/tests/package-lock.json" -nt "$root/tests/node_modules" ]]; then
    (cd "$root/tests" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
