#!/usr/bin/env bash
# Installs what is missing, builds the test build, and runs every test layer:
# C++ unit tests (ctest), front-end unit tests (Vitest), the service stand-in's tests and the
# end-to-end tests of the real program under Xvfb, then the Windows build (mingw-w64) with its
# tests under wine. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

failed=()
step() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    echo "=== $name: ok ($((SECONDS - start)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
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

# The Windows build (mingw-w64): the portable core and the Win32 seams, their tests run under
# wine on a private Xvfb. A machine without the cross compiler or wine says so and goes on.
windows_layer() {
  cmake --preset windows >/dev/null && cmake --build --preset windows || return 1
  local prefix="$PWD/build/windows/wine-prefix"
  # No Mono or Gecko: their first-run download prompts would wait on a screen nobody sees.
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" ctest --preset windows
  local rc=$?
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  return $rc
}
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null && command -v xvfb-run >/dev/null; then
  step "Windows build and tests (mingw-w64, under wine)" windows_layer
else
  echo "=== Windows build and tests: skipped, this machine has no mingw-w64 cross compiler or no wine (scripts/install-deps.sh installs both)"
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all tests passed"
