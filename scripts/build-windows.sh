#!/usr/bin/env bash
# Cross-compiles vantu for 64-bit Windows on Debian and packs
# build/windows/vantu-<version>-windows-x64.zip: vantu.dll (with its import library and .def),
# stdfconv.exe, stdfgen.exe, the public headers and README-windows.txt.
#
# Installs what it needs from Debian (mingw-w64 with the posix thread model, zlib for mingw-w64,
# dpkg-dev for unpacking sources). minizip has no mingw-w64 package: it is built from the zlib
# source package of the same Debian archive the machine uses, fetched by `apt-get source` through
# a deb-src entry and apt state kept under build/windows/apt (the system's apt setup is untouched).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/windows
deps=$out/deps
jobs=$(nproc)
triple=x86_64-w64-mingw32

# --- Debian packages --------------------------------------------------------------------------
packages=(cmake make pkg-config g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev nlohmann-json3-dev dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- minizip from Debian's zlib sources ---------------------------------------------------------
# The archive and release of the machine's own Debian entries (one-line or deb822 format).
debian_archive() {
  local uri=""
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' |
    grep -v -- '-security' | head -n 1 || true)
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk '$1 == "URIs:" { for (i = 2; i <= NF; i++) print $i }' | grep -v -- '-security' |
      head -n 1 || true)
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

build_minizip() {
  local apt_dir=$out/apt src_dir=$out/zlib-source
  local archive codename
  archive=$(debian_archive)
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb-src [signed-by=$keyring] $archive $codename main" >"$apt_dir/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  echo "Fetching the zlib source package from $archive ($codename)"
  apt-get "${apt_options[@]}" update -q
  rm -rf "$src_dir"
  mkdir -p "$src_dir"
  (cd "$src_dir" && apt-get "${apt_options[@]}" source -q zlib)
  local minizip
  minizip=$(find "$src_dir" -maxdepth 4 -type d -path '*/contrib/minizip' | head -n 1)
  if [ -z "$minizip" ]; then
    echo "build-windows.sh: no contrib/minizip in the zlib source package" >&2
    exit 1
  fi

  local objects=$out/minizip-objects
  rm -rf "$objects"
  mkdir -p "$objects" "$deps/include/minizip" "$deps/lib/pkgconfig"
  for unit in ioapi unzip zip; do
    $triple-gcc-posix -O2 -c "$minizip/$unit.c" -o "$objects/$unit.o" -I"$minizip"
  done
  rm -f "$deps/lib/libminizip.a"
  $triple-ar rcs "$deps/lib/libminizip.a" "$objects"/*.o
  cp "$minizip"/{ioapi.h,unzip.h,zip.h} "$deps/include/minizip/"
  cat >"$deps/lib/pkgconfig/minizip.pc" <<EOF
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include/minizip

Name: minizip
Description: minizip from Debian's zlib sources, built for $triple
Version: $(basename "$(dirname "$(dirname "$minizip")")" | sed 's/^zlib-//')
Libs: -L\${libdir} -lminizip -lz
Cflags: -I\${includedir}
EOF
}

# nlohmann_json is header-only: its headers and a package file of its own in the prefix, so that
# the cross build sees no other header of the build machine.
prepare_json() {
  local dir=$deps/lib/cmake/nlohmann_json
  rm -rf "$deps/include/nlohmann"
  mkdir -p "$deps/include" "$dir"
  cp -r /usr/include/nlohmann "$deps/include/"
  local version
  version=$(dpkg-query -W -f '${Version}' nlohmann-json3-dev | sed 's/-.*//')
  cat >"$dir/nlohmann_jsonConfig.cmake" <<EOF
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$deps/include")
endif()
EOF
  cat >"$dir/nlohmann_jsonConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
EOF
}

mkdir -p "$out"
[ -f "$deps/lib/libminizip.a" ] || build_minizip
prepare_json

# --- vantu ----------------------------------------------------------------------------------------
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export VANTU_WINDOWS_DEPS=$deps
cmake -S . -B "$out/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVANTU_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DVANTU_BUILD_TESTS=OFF -DVANTU_BUILD_BENCH=OFF -DVANTU_BUILD_FUZZ=OFF \
  -DVANTU_BUILD_PYTHON=OFF >/dev/null
cmake --build "$out/build" -j "$jobs" --target vantu stdfconv stdfgen

version=$(sed -n 's/^project(vantu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vantu-$version-windows-x64
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"
cmake --install "$out/build" --prefix "$out/install" --component Development >/dev/null
cp -r "$out/install/include" "$stage/"
cp "$out/build/vantu.dll" "$out/build/vantu.dll.a" "$out/build/vantu.def" \
  "$out/build/stdfconv.exe" "$out/build/stdfgen.exe" "$stage/"
# An import library in the format of Microsoft's linker too, made from the .def.
$triple-dlltool -d "$stage/vantu.def" -D vantu.dll -l "$stage/vantu.lib"
$triple-strip --strip-unneeded "$stage"/*.dll "$stage"/*.exe
sed -n '/^<!-- windows-readme-begin -->$/,/^<!-- windows-readme-end -->$/p' README.md |
  sed '1d;$d' | sed 's/$/\r/' >"$stage/README-windows.txt"
(cd "$stage" && cmake -E tar cf "../$name.zip" --format=zip -- *)
echo "Windows package: $out/$name.zip"
