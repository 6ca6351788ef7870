#!/usr/bin/env bash
# Makes the Windows release: builds the release-windows preset (velquist.exe, WebView2Loader.dll
# and the per-user installer build/release-windows/velquist-<version>-setup.exe), signs the
# installer with the release key (scripts/sign-release.sh) and prints the release manifest's
# `windows-x86_64` entry.
# Usage: scripts/release-windows.sh SECRET_KEY PUBLIC_KEY_FILE ENDPOINT PACKAGE_URL
#   SECRET_KEY       the release's minisign secret key (unencrypted, or minisign asks for its
#                    password on the terminal)
#   PUBLIC_KEY_FILE  its public-key file, built into the program (VQ_UPDATER_PUBKEY_FILE)
#   ENDPOINT         the HTTPS address of the release manifest (VQ_UPDATER_ENDPOINT)
#   PACKAGE_URL      the HTTPS address the installer will be served from; its last segment must
#                    be the installer's file name, velquist-<version>-setup.exe
# The update access token, when the release has one, comes from VQ_UPDATER_TOKEN.
set -euo pipefail
if (($# != 4)); then
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
key=$1 pubkey=$2 endpoint=$3 url=$4
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(velquist VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake --preset release-windows -DVQ_UPDATER_ENDPOINT="$endpoint" -DVQ_UPDATER_PUBKEY_FILE="$(realpath "$pubkey")" \
  -DVQ_UPDATER_TOKEN="${VQ_UPDATER_TOKEN:-}" >/dev/null
cmake --build --preset release-windows
package="build/release-windows/velquist-$version-setup.exe"
[[ -f $package ]] || { echo "$0: $package was not built (is makensis installed? scripts/install-deps.sh)" >&2; exit 1; }
entry=$(scripts/sign-release.sh "$key" "$package" "$version" "$url")
echo "[release-windows] $package and $package.minisig; the manifest's entry:" >&2
printf '"windows-x86_64": %s\n' "$entry"
