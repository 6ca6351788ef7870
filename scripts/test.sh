#!/usr/bin/env bash
# Installs what is missing, builds the test build, and runs every test layer:
# C++ unit tests (ctest), front-end unit tests (Vitest), the service stand-in's tests and the
# end-to-end tests of the real program under Xvfb. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

failed=()
step() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

build() { cmake --preset test >/dev/null && cmake --build --preset test; }
step "build" build
if [[ " ${failed[*]} " == *" build "* ]]; then
  echo "build failed; tests not run" >&2
  exit 1
fi
step "C++ unit tests" ctest --preset test --output-on-failure
# Type check, lint and unit tests when the front end defines them together as "check".
step "front-end checks and unit tests" bash -c "cd web && if npm run | grep -q '^  check$'; then npm run --silent check; else npm test --silent; fi"
if [[ -f service-standin/package.json ]]; then
  step "service stand-in tests" bash -c "cd service-standin && npm test --silent"
fi
if [[ -f e2e/package.json ]]; then
  step "end-to-end tests" bash -c "cd e2e && VQ_BINARY='$PWD/build/test/velquist' npm test --silent"
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all tests passed"
