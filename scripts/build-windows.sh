#!/usr/bin/env bash
# Cross-compiles vantu for 64-bit Windows on Debian and packs
# build/windows/vantu-<version>-windows-x64.zip: vantu.dll (with its import library and .def),
# stdfconv.exe, stdfgen.exe, the public headers and README-windows.txt.
#
# Installs what it needs from Debian (mingw-w64 with the posix thread model, zlib for mingw-w64,
# dpkg-dev for unpacking sources). minizip, bzip2, liblzma and zstd have no mingw-w64 packages:
# they are built from the source packages (zlib, bzip2, xz-utils, libzstd) of the same Debian
# archive the machine uses, fetched by `apt-get source` through a deb-src entry, with apt state
# kept under build/windows/apt (the system's apt setup is untouched).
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

# Fetches and unpacks Debian source package $1 into build/windows/sources/$1 (once); prints the
# unpacked folder.
fetch_source() {
  local package=$1 apt_dir=$out/apt dest=$out/sources/$1
  if [ ! -d "$dest" ] || [ -z "$(find "$dest" -mindepth 1 -maxdepth 1 -type d)" ]; then
    local archive codename keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    archive=$(debian_archive)
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
    echo "deb-src [signed-by=$keyring] $archive $codename main" >"$apt_dir/sources.list"
    local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
      -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists"
      -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
    if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -print -quit)" ]; then
      echo "Fetching the source index of $archive ($codename)" >&2
      apt-get "${apt_options[@]}" update -q >&2
    fi
    rm -rf "$dest"
    mkdir -p "$dest"
    (cd "$dest" && apt-get "${apt_options[@]}" source -q "$package" >&2)
  fi
  find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# cross_cc OBJECT_DIR SOURCE... [-- FLAGS...]: compiles C sources for Windows into OBJECT_DIR.
cross_cc() {
  local objects=$1
  shift
  local sources=() flags=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    sources+=("$1")
    shift
  done
  if [ $# -gt 0 ]; then
    shift
    flags=("$@")
  fi
  rm -rf "$objects"
  mkdir -p "$objects"
  local n=0 source
  for source in "${sources[@]}"; do
    n=$((n + 1))
    $triple-gcc-posix -O2 "${flags[@]}" -c "$source" -o "$objects/$n-$(basename "$source" .c).o" &
    if [ $((n % jobs)) -eq 0 ]; then wait; fi
  done
  wait
}

# pc_file NAME VERSION LIBS INCLUDE_SUBFOLDER: a pkg-config file in the prefix.
pc_file() {
  cat >"$deps/lib/pkgconfig/$1.pc" <<EOF
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include$4

Name: $1
Description: $1 from Debian's sources, built for $triple
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir}
EOF
}

build_minizip() {
  local source minizip
  source=$(fetch_source zlib)
  minizip=$source/contrib/minizip
  cross_cc "$out/objects/minizip" "$minizip"/{ioapi,unzip,zip}.c -- -I"$minizip"
  mkdir -p "$deps/include/minizip"
  rm -f "$deps/lib/libminizip.a"
  $triple-ar rcs "$deps/lib/libminizip.a" "$out/objects/minizip"/*.o
  cp "$minizip"/{ioapi.h,unzip.h,zip.h} "$deps/include/minizip/"
  pc_file minizip "$(basename "$source" | sed 's/^zlib-//')" "-lminizip -lz" /minizip
}

build_bzip2() {
  local source
  source=$(fetch_source bzip2)
  cross_cc "$out/objects/bzip2" \
    "$source"/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.c
  rm -f "$deps/lib/libbz2.a"
  $triple-ar rcs "$deps/lib/libbz2.a" "$out/objects/bzip2"/*.o
  cp "$source/bzlib.h" "$deps/include/"
}

build_zstd() {
  local source
  source=$(fetch_source libzstd)
  cross_cc "$out/objects/zstd" "$source"/lib/{common,compress,decompress}/*.c -- \
    -DZSTD_DISABLE_ASM -DZSTD_MULTITHREAD=0 -I"$source/lib" -I"$source/lib/common"
  rm -f "$deps/lib/libzstd.a"
  $triple-ar rcs "$deps/lib/libzstd.a" "$out/objects/zstd"/*.o
  cp "$source"/lib/{zstd.h,zstd_errors.h,zdict.h} "$deps/include/"
  pc_file libzstd "$(basename "$source" | sed 's/^libzstd-//')" "-lzstd" ""
}

# liblzma through xz's own CMake build, static (its users then define LZMA_API_STATIC, which the
# toolchain file does).
build_lzma() {
  local source
  source=$(fetch_source xz-utils)
  cmake -S "$source" -B "$out/objects/xz" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVANTU_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$out/objects/xz" -j "$jobs" --target liblzma >/dev/null
  cp "$out/objects/xz/liblzma.a" "$deps/lib/"
  cp -r "$source"/src/liblzma/api/{lzma.h,lzma} "$deps/include/"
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

mkdir -p "$out" "$deps/include" "$deps/lib/pkgconfig"
[ -f "$deps/lib/libminizip.a" ] || build_minizip
[ -f "$deps/lib/libbz2.a" ] || build_bzip2
[ -f "$deps/lib/libzstd.a" ] || build_zstd
[ -f "$deps/lib/liblzma.a" ] || build_lzma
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
