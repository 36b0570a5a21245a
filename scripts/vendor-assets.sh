#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copies the third-party files of the front end into assets/ from their npm
# packages, at pinned versions checked against pinned digests. An authoring
# tool: the copied files are committed, and neither the build nor the tests
# run this. Run it again only to move to a new version (change the pins).
#
#   scripts/vendor-assets.sh [ASSETS_DIR]    (default: assets/ of this checkout)
#
# What comes from where:
#   brand/fraunces-latin-var.woff2   @fontsource-variable/fraunces files/fraunces-latin-opsz-normal.woff2
#                                    (Latin subset; axes weight 100-900 and optical size 9-144)
#   brand/OFL.txt                    @fontsource-variable/fraunces LICENSE (SIL Open Font License 1.1)
#   icons/fluent/*-20-*.svg          @fluentui/svg-icons icons/<name>_20_<style>.svg
#   icons/fluent/LICENSE             the MIT licence that @fluentui/svg-icons declares; the
#                                    package carries no licence file, so its text is written here
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
assets="${1:-$root/assets}"

FRAUNCES=@fontsource-variable/fraunces@5.3.0
FRAUNCES_INTEGRITY=sha512-9BYGySn4AHEJdgp9Z28tQ3X+laJMEOITXkQarZXeloWQZDq5oOvXJ3kDA8c7MGIfpogIaZfjrQBqmda8POOCKA==
FLUENT=@fluentui/svg-icons@1.1.343
FLUENT_INTEGRITY=sha512-+rlKFnM2MkAg2G0qMD3BM/K3jC+Jc+VAKgxE7x9cpCPDDNpwKaOSD0DntUkVXrZGOjBvfmID0DoRslsXbC8X5Q==

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Fetches one package tarball, refuses it unless its digest is the pinned
# one, and unpacks it into $work/<dir>.
fetch() { # fetch SPEC INTEGRITY DIR
  local spec="$1" integrity="$2" dir="$work/$3" file got
  file="$(cd "$work" && npm pack --silent "$spec")"
  got="sha512-$(openssl dgst -sha512 -binary "$work/$file" | base64 -w0)"
  if [[ "$got" != "$integrity" ]]; then
    echo "vendor-assets: $spec has digest $got, expected $integrity" >&2
    exit 1
  fi
  mkdir -p "$dir"
  tar -xzf "$work/$file" -C "$dir" --strip-components=1
}

fetch "$FRAUNCES" "$FRAUNCES_INTEGRITY" fraunces
fetch "$FLUENT" "$FLUENT_INTEGRITY" fluent

mkdir -p "$assets/brand" "$assets/icons/fluent"
install -m 644 "$work/fraunces/files/fraunces-latin-opsz-normal.woff2" "$assets/brand/fraunces-latin-var.woff2"
install -m 644 "$work/fraunces/LICENSE" "$assets/brand/OFL.txt"
for icon in pin_20_regular pin_20_filled reorder_20_regular; do
  install -m 644 "$work/fluent/icons/$icon.svg" "$assets/icons/fluent/${icon//_/-}.svg"
done

license="$(node -p 'require(process.argv[1]).license' "$work/fluent/package.json")"
if [[ "$license" != MIT ]]; then
  echo "vendor-assets: $FLUENT now declares the licence '$license'; write its text by hand" >&2
  exit 1
fi
cat >"$assets/icons/fluent/LICENSE" <<'LICENSE'
MIT License

Copyright (c) 2020 Microsoft Corporation

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
LICENSE
echo "vendor-assets: copied $FRAUNCES and $FLUENT into $assets"
