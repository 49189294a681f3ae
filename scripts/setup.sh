#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine, idempotently:
# the MinGW-w64 cross toolchain, Wine, Asio, GoogleTest, nghttp2 (native and a
# static MinGW build from Debian's source package, cached under .deps/).
# Run as root. A second run only checks and returns.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
mkdir -p "$deps"

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64
  libasio-dev googletest libgtest-dev libnghttp2-dev
  cmake ninja-build dpkg-dev curl nghttp2-client iproute2 util-linux
  clang libclang-rt-14-dev nlohmann-json3-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# nghttp2 as a static library for MinGW, built once from Debian's own source.
prefix="$deps/nghttp2-mingw"
if [ ! -f "$prefix/lib/libnghttp2.a" ]; then
  src_list=/etc/apt/sources.list.d/zorvent-deb-src.sources
  if ! grep -rqs -E '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    cat > "$src_list" <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
    apt-get update -qq
  fi
  work="$deps/nghttp2-src"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get -o APT::Sandbox::User=root source -qq nghttp2 >/dev/null 2>&1)
  srcdir=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'nghttp2-*' | head -n 1)
  cmake -S "$srcdir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DHAVE_CLOCK_GETTIME=0 >/dev/null
  cmake --build "$work/build" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
fi
echo "setup: dependencies ready"
