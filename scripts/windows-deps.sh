#!/usr/bin/env bash
# The Windows build's libraries that Debian does not ship for mingw-w64, built from Debian's own
# source packages with the cross compiler into a prefix of their own: libsodium (Base64, the
# answer streams' ids, minisign), hidapi's Windows back end (the SpeechMike), libcurl (the HTTP
# client: HTTP and HTTPS only, TLS by Schannel and so the system's certificate store), libpng
# (the screen capture's PNG) and Brotli's decoder (the embedded front end's files). Idempotent:
# a library already built from the same source version is left as it is.
# The WebView2 SDK (its headers and WebView2Loader.dll) comes from NuGet, restored with the
# machine's dotnet client into PREFIX/nuget (restore_webview2 below).
# Usage: scripts/windows-deps.sh [PREFIX]   (default /opt/velquist-mingw)
set -euo pipefail
prefix=${1:-/opt/velquist-mingw}
host=x86_64-w64-mingw32
list=/etc/apt/sources.list.d/velquist-src.sources

# Debian's source index, kept in a list of its own so that the binary lists are left alone.
source_index() {
  if [[ ! -f $list ]]; then
    cat >"$list" <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
  fi
  apt-get update -qq -o Dir::Etc::sourcelist="$list" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0
}

source_version() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2; exit}'; }

# Unpacks the upstream tarball of Debian source package $1 into $2 and prints its folder.
fetch_source() {
  local pkg=$1 work=$2 version=$3
  # --only-source: "brotli" also names a binary package, of another version.
  (cd "$work" && apt-get source --download-only --only-source "$pkg=$version" >/dev/null 2>&1)
  tar -xzf "$work"/"${pkg}"_*.orig.tar.gz -C "$work"
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1
}

# Unpacks Debian source package $1 with Debian's patches applied (libcurl's carry its security
# fixes) into $2 and prints its folder.
fetch_patched_source() {
  local pkg=$1 work=$2 version=$3
  (cd "$work" && apt-get source --download-only "$pkg=$version" >/dev/null 2>&1 &&
    dpkg-source -x ./"${pkg}"_*.dsc "$work/src" >/dev/null)
  echo "$work/src"
}

build_libsodium() {
  local src=$1
  (cd "$src" && { [[ -x configure ]] || ./autogen.sh -s >/dev/null 2>&1 || autoreconf -fi >/dev/null; } &&
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static CC=$host-gcc-posix >/dev/null &&
    make -j"$(nproc)" >/dev/null && make install >/dev/null)
}

# hidapi's Windows back end is one C file; built as a static library with its two headers.
build_hidapi() {
  local src=$1
  mkdir -p "$prefix/lib" "$prefix/include/hidapi"
  $host-gcc-posix -O2 -I"$src/hidapi" -I"$src/windows" \
    -c "$src/windows/hid.c" -o "$src/hid.o"
  $host-ar rcs "$prefix/lib/libhidapi.a" "$src/hid.o"
  cp "$src/hidapi/hidapi.h" "$src/windows/hidapi_winapi.h" "$prefix/include/hidapi/"
}

# libcurl as a static library, built by its own CMake files: HTTP and HTTPS alone (HTTP_ONLY),
# Schannel, the Win32 calls' Unicode forms (so that file names such as the cookie jar's are taken
# as UTF-8), and none of the optional libraries (compression, IDN, HTTP/2, SSH, PSL).
build_curl() {
  local src=$1
  local toolchain
  toolchain="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/mingw-w64.toolchain.cmake"
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DENABLE_UNICODE=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_DISABLE_LDAP=ON >/dev/null
  ninja -C "$src/build" -j3 libcurl >/dev/null
  cmake --install "$src/build" >/dev/null
}

# libpng (the screen capture's PNG framing) as a static library over Debian's zlib for mingw-w64.
build_libpng1_6() {
  local src=$1
  (cd "$src" && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CC=$host-gcc-posix >/dev/null && make -j"$(nproc)" >/dev/null && make install >/dev/null)
}

# Brotli's decoder alone (the program only reads the front end it carries): its common and
# decoder C files as one static library with the public headers.
build_brotli() {
  local src=$1
  mkdir -p "$prefix/lib" "$prefix/include" "$src/obj"
  local f
  for f in "$src"/c/common/*.c "$src"/c/dec/*.c; do
    $host-gcc-posix -O2 -I"$src/c/include" -c "$f" -o "$src/obj/$(basename "$(dirname "$f")")_$(basename "$f" .c).o"
  done
  rm -f "$prefix/lib/libbrotlidec.a"
  $host-ar rcs "$prefix/lib/libbrotlidec.a" "$src"/obj/*.o
  cp -r "$src/c/include/brotli" "$prefix/include/"
}

fetch_for() {
  case $1 in
    curl) fetch_patched_source "$@" ;;
    *) fetch_source "$@" ;;
  esac
}

[[ -n $(source_version libsodium) && -n $(source_version hidapi) && -n $(source_version curl) &&
  -n $(source_version libpng1.6) && -n $(source_version brotli) ]] || source_index
for pkg in libsodium hidapi curl libpng1.6 brotli; do
  version=$(source_version "$pkg")
  stamp="$prefix/.$pkg-version"
  [[ -f $stamp && $(cat "$stamp") == "$version" ]] && continue
  work=$(mktemp -d)
  echo "[windows-deps] building $pkg $version for $host" >&2
  src=$(fetch_for "$pkg" "$work" "$version")
  "build_${pkg//./_}" "$src"
  rm -rf "$work"
  echo "$version" >"$stamp"
done

# The WebView2 SDK: the package that cmake/webview2/webview2-sdk.csproj pins, into
# $prefix/nuget/<id>/<version>, where cmake/windows.cmake looks for it. Restore's own files go
# to a scratch folder, never beside the project in the repository. A machine without dotnet, or
# whose NuGet source lacks the package, still gets the libraries above; the test command's
# Windows layer then names what is missing.
restore_webview2() {
  local project
  project="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/webview2/webview2-sdk.csproj"
  local version
  version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([^]]*\)\]".*/\1/p' "$project")
  [[ -f $prefix/nuget/microsoft.web.webview2/$version/build/native/include/WebView2.h ]] && return 0
  if ! command -v dotnet >/dev/null; then
    echo "[windows-deps] no dotnet client: the WebView2 SDK $version is not installed" >&2
    return 1
  fi
  local work
  work=$(mktemp -d)
  echo "[windows-deps] restoring Microsoft.Web.WebView2 $version from NuGet" >&2
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$project" --packages "$prefix/nuget" -p:MSBuildProjectExtensionsPath="$work/obj/" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; rm -rf "$work"; return 1; }
  rm -rf "$work"
}
restore_webview2
