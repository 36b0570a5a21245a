#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a throwaway certificate authority and a server certificate for
# 127.0.0.1 and localhost under it, plus a second, unrelated authority whose
# certificates the program must refuse.   make-ca.sh OUTDIR
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
# Reuse a set made earlier while it stays valid for another day.
if [[ -f server.pem && -f ca.pem && -f rogue-server.pem ]] && openssl x509 -checkend 86400 -noout -in server.pem >/dev/null; then
  exit 0
fi

make_ca() { # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=$2" -keyout "$1-key.pem" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
make_server() { # name ca
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$1-key.pem" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2-key.pem" -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
make_ca ca "Quorvale Test Authority"
make_server server ca
make_ca rogue-ca "Unrelated Test Authority"
make_server rogue-server rogue-ca
