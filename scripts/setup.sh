#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs before building: Debian packages, then the npm
# packages of every Node project in the repository (from their lock files).
# Usage: scripts/setup.sh [--run | --build-only]   (see scripts/install-deps.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh "$@"

npm_ci() {
  local dir=$1
  [[ -f "$dir/package.json" ]] || return 0
  # Reinstall only when the lock file changed since the last install.
  local stamp="$dir/node_modules/.vq-lock-stamp"
  if [[ -f "$dir/package-lock.json" && -f "$stamp" ]] && cmp -s "$dir/package-lock.json" "$stamp"; then
    return 0
  fi
  echo "[setup] npm ci in $dir" >&2
  if [[ -f "$dir/package-lock.json" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    mkdir -p "$dir/node_modules" && cp "$dir/package-lock.json" "$stamp"
  else
    (cd "$dir" && npm install --no-audit --no-fund --loglevel=error)
  fi
}

npm_ci web
case ${1:-} in
  --build-only) ;;
  --run) npm_ci service-standin ;;
  *) npm_ci service-standin; npm_ci e2e ;;
esac
