#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the program beside Chromium's --app window, both showing the same
# front end with the same fake chat server and data, and prints one table
# with the ratios (program / Chromium). Run on demand:
#   bench/compare.sh [--runs N] [--quick] [other options of bench/compare/run.mjs]
# It builds a release program of its own in build/compare (the server's port
# 47551 and a throwaway authority are built into it; QUORVALE_COMPARE_PORT moves it, the
# inspector and the DevTools ports follow it) and runs everything in a
# private desktop. QUORVALE_COMPARE_BUILD moves the build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${QUORVALE_COMPARE_BUILD:-$root/build/compare}"
port="${QUORVALE_COMPARE_PORT:-47551}"

bash "$root/scripts/install-deps.sh" test
bash "$root/tests/tls/make-ca.sh" "$out/pki"

# The front end both engines show: the repository's, with the measuring aid
# loaded first in the page.
rm -rf "$out/assets"
mkdir -p "$out"
cp -r "$root/assets" "$out/assets"
cp "$root/bench/compare/probe.js" "$out/assets/bench-probe.js"
sed -i 's|<head>|<head>\n<script src="/bench-probe.js"></script>|' "$out/assets/index.html"
grep -q 'bench-probe.js' "$out/assets/index.html" || { echo "compare: the page has no <head> to put the probe in" >&2; exit 1; }

cmake -S "$root" -B "$out/program" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF -DQUORVALE_LEG_TRACE=ON \
  -DQUORVALE_ASSETS_DIR="$out/assets" \
  -DQUORVALE_CA_BUNDLE="$out/pki/ca.pem" \
  -DQUORVALE_SERVER_ORIGIN="https://127.0.0.1:$port" >/dev/null
cmake --build "$out/program" -j "${QUORVALE_COMPARE_JOBS:-4}" --target quorvale-chat
rm -rf "$out/install"
cmake --install "$out/program" --prefix "$out/install" >/dev/null

exec bash "$root/tests/support/with-desktop.sh" --wm --keyring -- \
  node "$root/bench/compare/run.mjs" --program "$out/install/bin/quorvale-chat" --install "$out/install" \
  --pki "$out/pki" --assets "$out/assets" --port "$port" --report "$out/compare.md" "$@"
