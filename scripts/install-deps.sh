#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# packages already present are skipped, so a warm machine pays only the dpkg query.
#   scripts/install-deps.sh               the build, the fonts and every test layer (Windows too)
#   scripts/install-deps.sh --run         what the run command needs: the build, the fonts and a
#                                         virtual X server for a machine without a display
#   scripts/install-deps.sh --build-only  the build and the fonts
set -euo pipefail
mode=${1:-all}
case $mode in all|--run|--build-only) ;; *) echo "unknown option $mode" >&2; exit 2 ;; esac

BUILD_PKGS=(
  cmake g++ pkg-config ninja-build brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libbrotli-dev libsodium-dev libhidapi-dev libxtst-dev libxi-dev libx11-dev libxext-dev libxdamage-dev
  libpng-dev libayatana-appindicator3-dev libgtest-dev libgmock-dev
)
# A machine may carry its own Node.js (with npm) outside Debian; only fall back to
# Debian's when there is none, since the two conflict.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then BUILD_PKGS+=(nodejs npm); fi
# What the running program draws with: Japanese text, and the colour emoji of the chat's own
# messages and choices. Needed by the run command as well, so never skipped.
FONT_PKGS=(fonts-ipafont-gothic fonts-noto-color-emoji)
# The run command on a machine without a display: Xvfb, and a session bus of the program's own.
RUN_PKGS=(xvfb xauth dbus-daemon)
TEST_PKGS=(
  xvfb xauth x11-utils x11-xserver-utils webkit2gtk-driver xdotool trayer minisign zenity
  dbus-daemon dbus-x11 at-spi2-core openssl
  xbindkeys xclip openbox xcompmgr
  # The paste target under each window manager a workstation may run, and a terminal as a target.
  xfwm4 icewm fluxbox xterm
  # The benchmarks' busy condition: a CPU load on every core beside the program.
  stress-ng
)

# The sanitizer build of the unit tests and the fuzz targets (libFuzzer comes with compiler-rt).
SANITIZE_PKGS=(clang libclang-rt-14-dev)

# The Windows build of the test command: the cross compiler, wine to run its tests, what builds
# libsodium, hidapi and libcurl from Debian's source packages (scripts/windows-deps.sh,
# dpkg-source to apply libcurl's patches), Debian's zlib for mingw-w64 (the screen capture's
# compression, and libpng's, which that script builds too), and NSIS, which builds the per-user
# installer. Installed apart: a machine that cannot get them still builds and runs every other
# layer, and the test command skips the Windows layer, naming what is missing.
WINDOWS_PKGS=(g++-mingw-w64-x86-64-posix wine wine64 autoconf automake libtool dpkg-dev libz-mingw-w64-dev nsis)

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
updated=0
# Installs the packages of "$@" that are missing; answers apt-get's status.
install_missing() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "[install-deps] installing: ${missing[*]}" >&2
  if ((!updated)); then
    $SUDO apt-get update -qq || return 1
    updated=1
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

want=("${BUILD_PKGS[@]}" "${FONT_PKGS[@]}")
case $mode in
  all) want+=("${TEST_PKGS[@]}" "${SANITIZE_PKGS[@]}") ;;
  --run) want+=("${RUN_PKGS[@]}") ;;
esac
install_missing "${want[@]}"
echo "[install-deps] the Debian packages for ${mode#--} are present" >&2

if [[ $mode == all ]]; then
  if ! install_missing "${WINDOWS_PKGS[@]}"; then
    echo "[install-deps] the Windows build's packages could not be installed (${WINDOWS_PKGS[*]}); the Windows layer will be skipped" >&2
  elif ! $SUDO "$(dirname "${BASH_SOURCE[0]}")/windows-deps.sh"; then
    echo "[install-deps] the Windows build's libraries could not be built (scripts/windows-deps.sh); the Windows layer will be skipped" >&2
  fi
fi

# SpeechMike hidraw nodes are root's by default: a udev rule opens them to the seated user.
# Only root can place it; without a running udev (a container) the file just waits there.
RULE_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/devices/udev/70-velquist-speechmike.rules"
RULE_DST=/etc/udev/rules.d/70-velquist-speechmike.rules
if [[ $(id -u) -eq 0 && -f "$RULE_SRC" ]] && ! cmp -s "$RULE_SRC" "$RULE_DST"; then
  install -D -m 0644 "$RULE_SRC" "$RULE_DST"
  echo "[install-deps] installed $RULE_DST" >&2
  if command -v udevadm >/dev/null && [[ -S /run/udev/control ]]; then
    udevadm control --reload-rules && udevadm trigger --subsystem-match=hidraw || true
  fi
fi
