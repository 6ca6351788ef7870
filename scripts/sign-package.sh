#!/usr/bin/env bash
# Signs a release package with minisign: writes PACKAGE.minisig beside it and prints the Base64 of
# that signature file, which is what the release manifest's `signature` field carries. The
# trusted comment (signed together with the signature) names the package's file and version.
# Usage: scripts/sign-package.sh SECRET_KEY PACKAGE VERSION
# The secret key must be unencrypted, or minisign asks for its password on the terminal.
set -euo pipefail
if (($# != 3)); then
  echo "usage: $0 SECRET_KEY PACKAGE VERSION" >&2
  exit 2
fi
key=$1 package=$2 version=$3
comment=$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$(basename "$package")" "$version")
minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "$comment" </dev/null >/dev/null
base64 -w0 "$package.minisig"
echo
