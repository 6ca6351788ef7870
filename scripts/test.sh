#!/usr/bin/env bash
# Installs what is missing, builds the test build, and runs every test layer:
# C++ unit tests (ctest), the same under AddressSanitizer and UBSan with the fuzz targets,
# front-end unit tests (Vitest), the service stand-in's tests and the end-to-end tests of the
# real program under Xvfb, then the Windows build (mingw-w64) with its tests under wine. Exits
# non-zero on any failure.
#
# Four lines of layers run side by side: the test build and its C++ unit tests, the sanitizer
# build with its tests and fuzzing, the front-end checks and the Windows build. None is niced:
# beside other work at the normal priority (a busy workstation) a niced line all but stops. The
# end-to-end files, which drive the real program and hold timing bounds, come last with the
# machine to themselves. Each layer's output is printed whole when it ends, with its time.
set -uo pipefail
cd "$(dirname "$0")/.."
total_start=$SECONDS
logs=build/test-logs
rm -rf "$logs" && mkdir -p "$logs"

# One layer: its output in a log of its own, printed with the outcome when it ends. The outcome
# is left in $logs/<name>.failed for the summary, since layers run in subshells.
layer() {
  local name=$1
  shift
  local file
  file="$logs/$(tr -c 'A-Za-z0-9\n' '-' <<<"$name")"
  echo "=== $name: started"
  local start=$SECONDS rc
  "$@" >"$file.log" 2>&1
  rc=$?
  local outcome="ok"
  ((rc == 0)) || { outcome="FAILED"; echo "$name" >"$file.failed"; }
  # One layer's output at a time, whole.
  {
    flock 9
    echo "=== $name"
    cat "$file.log"
    echo "=== $name: $outcome ($((SECONDS - start)) s)"
  } 9>>"$logs/.print-lock"
  return $rc
}
# A layer that cannot run because one before it failed.
not_run() {
  echo "=== $1: not run ($2 failed)"
  echo "$1" >"$logs/$(tr -c 'A-Za-z0-9\n' '-' <<<"$1").failed"
}

# A set-up that fails still lets every layer run with what the machine has; each then fails or is
# skipped on its own account (the Windows layer names what it misses).
layer "set-up" scripts/setup.sh

build() { cmake --preset test >/dev/null && cmake --build --preset test; }
sanitize_build() { cmake --preset sanitize >/dev/null && cmake --build --preset sanitize; }
# In a subshell of its own: the layer's caller goes on in the repository's root.
front_end() { (cd web && if npm run | grep -q '^  check$'; then npm run --silent check; else npm test --silent; fi); }

# The Windows build (mingw-w64): the portable core and the Win32 seams, their tests run under
# wine on a private Xvfb. A machine without the cross compiler or wine says so and goes on.
windows_layer() {
  local prefix="$PWD/build/windows/wine-prefix"
  # The wine prefixes are made (or brought up to date) while the programs build: programs started
  # together on a prefix not yet made failed at once while wine made it, and the one that runs in
  # a prefix of its own (cmake/windows.cmake: wine-prefix-threads) would make it at its start.
  # No Mono or Gecko: their first-run download prompts would wait on a screen nobody sees.
  mkdir -p build/windows
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" xvfb-run -a -s "-nolisten tcp" bash -c '
    for p in "$1" "$1-threads"; do (WINEPREFIX="$p" wineboot --init >/dev/null 2>&1; WINEPREFIX="$p" wineserver -w) & done
    wait' _ "$prefix" &
  local prefixes=$!
  cmake --preset windows >/dev/null && cmake --build --preset windows
  local built=$?
  wait "$prefixes"
  ((built == 0)) || return 1
  # The test programs side by side, one per core (quiet: 65 s against 91 s one after another; the
  # one wine server they all talk to bounds the gain). They wait on round trips to the wine server
  # far more than they compute: at a higher priority than the other lines' builds and tests they
  # are run as soon as they are ready, and take little from the others (on a machine busy on every
  # core the program whose test starts 11,000 threads took 207 s, 43 s quiet). Where raising the
  # priority is not allowed, nice says so and they run at the normal one.
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    nice -n -5 bash -c 'ctest --preset windows -j "$1"' _ "$(nproc)"
  local rc=$?
  # Every prefix the programs ran in (cmake/windows.cmake gives one program a prefix of its own).
  for p in "$prefix" "$prefix"-*; do [[ -d $p ]] && WINEPREFIX="$p" wineserver -k 2>/dev/null; done
  return $rc
}
# What the Windows layer needs that this machine lacks, one item a line.
windows_missing() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || echo "mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix)"
  command -v wine >/dev/null || echo "wine"
  command -v xvfb-run >/dev/null || echo "xvfb-run"
  command -v makensis >/dev/null || echo "NSIS (makensis)"
  local prefix=/opt/velquist-mingw
  [[ -f $prefix/.libsodium-version && -f $prefix/.hidapi-version && -f $prefix/.curl-version &&
    -f $prefix/.libpng1.6-version && -f $prefix/.brotli-version ]] ||
    echo "Windows builds of libsodium, hidapi, libcurl, libpng and Brotli's decoder in $prefix (scripts/windows-deps.sh)"
  [[ -f /usr/x86_64-w64-mingw32/lib/libz.a ]] || echo "zlib for mingw-w64 (libz-mingw-w64-dev)"
  local webview2
  webview2=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([^]]*\)\]".*/\1/p' cmake/webview2/webview2-sdk.csproj)
  [[ -f $prefix/nuget/microsoft.web.webview2/$webview2/build/native/include/WebView2.h ]] ||
    echo "WebView2 SDK $webview2 in $prefix/nuget (NuGet's Microsoft.Web.WebView2, restored by scripts/windows-deps.sh with dotnet)"
}

# The test build first, then its unit tests.
(
  if layer "build" build; then
    layer "C++ unit tests" ctest --preset test --output-on-failure -j "$(nproc)"
  else
    not_run "C++ unit tests" build
    not_run "end-to-end tests" build
    echo build >"$logs/.test-build-failed"
  fi
) &
pids=($!)
(
  if layer "sanitizer build (ASan and UBSan, clang)" sanitize_build; then
    # Each test case is a process of its own: the cases, and the fuzzing beside them, side by side.
    layer "C++ unit tests under ASan and UBSan" ctest --preset sanitize -j "$(nproc)" &
    layer "fuzzing (libFuzzer, about a minute)" scripts/fuzz.sh 60
    wait
  else
    not_run "C++ unit tests under ASan and UBSan" "sanitizer build"
    not_run "fuzzing" "sanitizer build"
  fi
) &
pids+=($!)
(
  layer "front-end checks and unit tests" front_end
  if [[ -f service-standin/package.json ]]; then
    layer "service stand-in tests" bash -c "cd service-standin && npm test --silent"
  fi
) &
pids+=($!)
(
  missing=$(windows_missing)
  if [[ -z $missing ]]; then
    layer "Windows build and tests (mingw-w64, under wine)" windows_layer
  else
    echo "=== Windows build and tests: skipped, this machine has no $(paste -sd ';' <<<"$missing" | sed 's/;/, no /g') (scripts/install-deps.sh installs them; see the set-up's output for why it did not)"
  fi
) &
pids+=($!)
for p in "${pids[@]}"; do wait "$p"; done

# Then the files that run the program, with the machine to themselves.
if [[ ! -f $logs/.test-build-failed && -f e2e/package.json ]]; then
  layer "end-to-end tests" bash -c "cd e2e && VQ_BINARY='$PWD/build/test/velquist' npm test --silent"
fi

echo "=== all layers: $((SECONDS - total_start)) s"
shopt -s nullglob dotglob
failed=()
for f in "$logs"/*.failed; do
  failed+=("$(cat "$f")")
  # A failed layer's last lines once more at the end, where a reader of only the output's tail
  # looks (a layer's whole log is printed above, among the others').
  if [[ -f ${f%.failed}.log ]]; then
    echo "=== $(cat "$f"), the end of its log:"
    tail -n 80 "${f%.failed}.log"
  fi
done
if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "$(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')" >&2
  exit 1
fi
echo "all tests passed"
