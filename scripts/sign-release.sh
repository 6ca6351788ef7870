#!/usr/bin/env bash
# Signs a release package for the updater and prints its manifest entry.
# Usage: scripts/sign-release.sh SECRET_KEY PACKAGE VERSION [URL]
#
# The signature's trusted comment names the version and the package's file name
# (shell/src/updater/release_comment.h holds the format): the updater installs a package only
# when both equal what the manifest offers and the version is newer than the running one, so an
# old signed package cannot be offered again as a new version. The signature file is written
# beside the package (PACKAGE.minisig); the entry printed is the manifest's platform entry, the
# signature as the Base64 of that file. With URL the entry carries it; the URL's last path
# segment must then be the package's file name.
set -euo pipefail

if [[ $# -lt 3 || $# -gt 4 ]]; then
  echo "usage: $0 SECRET_KEY PACKAGE VERSION [URL]" >&2
  exit 2
fi
key=$1 package=$2 version=$3 url=${4:-}
file=$(basename -- "$package")
if [[ ! $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]]; then
  echo "$0: the version is not a semantic version: $version" >&2
  exit 2
fi
if [[ ! $file =~ ^[A-Za-z0-9_][A-Za-z0-9._-]*$ ]]; then
  echo "$0: the package's file name must be letters, digits, '.', '_' and '-': $file" >&2
  exit 2
fi
if [[ -n $url ]]; then
  url_file=${url%%[?#]*}
  url_file=${url_file##*/}
  if [[ $url_file != "$file" ]]; then
    echo "$0: the address names the file '$url_file', not '$file'" >&2
    exit 2
  fi
fi

comment=$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$file" "$version")
minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "$comment" >&2
signature=$(base64 -w0 "$package.minisig")
if [[ -n $url ]]; then
  printf '{"url":"%s","signature":"%s"}\n' "$url" "$signature"
else
  printf '{"signature":"%s"}\n' "$signature"
fi
