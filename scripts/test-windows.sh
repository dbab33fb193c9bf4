#!/usr/bin/env bash
# The Windows phase of the tests: builds the Windows package (scripts/build-windows.sh), unpacks
# it and runs its programs under Wine beside the Linux build in LINUX_BUILD (default build/test,
# which must hold stdfconv, stdfgen and libvantu). Every datalog the Windows stdfconv.exe and a
# small C host that loads vantu.dll by name write must equal, byte for byte, the Linux build's;
# the default output path, the substitution file beside the DLL, damaged and bad inputs, an output
# held open by another process and a growing input are checked too. Without Wine the phase is
# skipped with a line that says so. Wine's prefix lives in a temporary folder of the run.
#
#   scripts/test-windows.sh [LINUX_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
linux=$(cd "${1:-build/test}" && pwd)

if ! command -v wine >/dev/null 2>&1; then
  echo "SKIPPED: Windows tests under Wine (wine is not installed; apt-get install wine wine64)"
  exit 0
fi

./scripts/build-windows.sh
version=$(sed -n 's/^project(vantu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$root/build/windows/vantu-$version-windows-x64.zip
for tool in stdfconv stdfgen; do
  [ -x "$linux/$tool" ] || cmake --build "$linux" -j "$(nproc)" --target stdfconv stdfgen
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vantu-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The same local time on both sides (the datalog's Date and Time cells).
export TZ=UTC
unset VANTUHOME
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

win=$work/vantu  # the unpacked package
mkdir -p "$win" "$work/run"
(cd "$win" && cmake -E tar xf "$package")
x86_64-w64-mingw32-gcc-posix -O2 -Wall -o "$win/load_host.exe" tests/windows/load_host.c
# The Linux host: with the sanitizers when the library was built with them (their run-time must
# come first in the process).
host_flags=()
if ldd "$linux/libvantu.so" | grep -q libasan; then host_flags=(-fsanitize=address,undefined); fi
cc -O1 -Wall "${host_flags[@]}" -o "$work/load_host" tests/windows/load_host.c -ldl
linux_host() { "$work/load_host" "$linux/libvantu.so" "$@"; }
win_host() { wine "$win/load_host.exe" "$win/vantu.dll" "$@"; }

echo "Windows phase: starting Wine in $WINEPREFIX"
wine "$win/stdfconv.exe" --version
wineserver -p || true  # one server for every further run of this phase

failures=0
pass() { echo "  ok      $1"; }
fail() {
  echo "  FAILED  $1"
  failures=$((failures + 1))
}
# same WHAT FILE_A FILE_B: both exist and hold the same bytes.
same() {
  if [ -f "$2" ] && [ -f "$3" ] && cmp -s "$2" "$3"; then pass "$1"; else fail "$1 ($2 vs $3)"; fi
}
# status WHAT EXPECTED ACTUAL
status() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: status $3, expected $2"; fi
}
code_of() {
  set +e
  "$@" >>"$work/run/log" 2>&1
  echo $?
  set -e
}

cd "$work/run"

echo "Generated lots (the end-to-end cases) and the real lot: stdfconv.exe against stdfconv"
gen() { "$linux/stdfgen" -o "$@" >/dev/null; }
gen wafers.stdf --parts 57 --tests 12 --sites 4 --parts-per-wafer 25 --mpr 2 --ftr 3 --dtr --seed 11
gen big-endian.stdf.gz --byte-order 1 --gzip --full --parts 30 --tests 8 --sites 1 --seed 5
gen many-sites.stdf --parts 300 --tests 40 --sites 16 --ftr 1 --seed 3
lots=(wafers.stdf big-endian.stdf.gz many-sites.stdf)
# The other compressed forms, where their command-line tools are installed.
for form in bzip2:bz2 xz:xz zstd:zst; do
  if command -v "${form%%:*}" >/dev/null 2>&1; then
    "${form%%:*}" -c <wafers.stdf >"wafers.stdf.${form#*:}"
    lots+=("wafers.stdf.${form#*:}")
  fi
done
# The real lot: in VANTU_TEST_DATA_DIR, else where the Linux build's tests look for it.
cached=$(sed -n 's/^VANTU_TEST_DATA_DIR:PATH=//p' "$linux/CMakeCache.txt" 2>/dev/null || true)
data_dir=${VANTU_TEST_DATA_DIR:-$cached}
real=${data_dir:-$root/../shared/data}/lot2.stdf.gz
if [ -f "$real" ]; then
  cp "$real" lot2.stdf.gz
  gzip -dc lot2.stdf.gz >lot2.stdf
  cmake -E tar cf lot2.zip --format=zip lot2.stdf
  lots+=(lot2.stdf lot2.stdf.gz lot2.zip)
else
  echo "  (the real lot $real is absent: generated lots only)"
fi
for lot in "${lots[@]}"; do
  expected=$(code_of "$linux/stdfconv" "$lot" "$lot.linux.csv")
  actual=$(code_of wine "$win/stdfconv.exe" "$lot" "$lot.win.csv")
  status "stdfconv.exe $lot: exit status" "$expected" "$actual"
  same "stdfconv.exe $lot: datalog bytes" "$lot.linux.csv" "$lot.win.csv"
done

echo "The C host: LoadStdf, LoadStdfLimits, LoadStdfSimple found with GetProcAddress"
status "VantuVersion" "$version" "$(win_host version | tr -d '\r')"
for lot in "${lots[@]}"; do
  linux_host load "$lot.load.linux.csv" "$lot.msg.linux.csv" "$lot" >/dev/null 2>&1 || true
  win_host load "$lot.load.win.csv" "$lot.msg.win.csv" "$lot" >/dev/null 2>&1 || true
  same "LoadStdf $lot: datalog bytes" "$lot.load.linux.csv" "$lot.load.win.csv"
  same "LoadStdf $lot: messages file bytes" "$lot.msg.linux.csv" "$lot.msg.win.csv"
done
linux_host load all.load.linux.csv all.msg.linux.csv "${lots[@]}" >/dev/null 2>&1 || true
win_host load all.load.win.csv all.msg.win.csv "${lots[@]}" >/dev/null 2>&1 || true
same "LoadStdf of every lot into one datalog" all.load.linux.csv all.load.win.csv
linux_host limits limits.linux.csv "${lots[@]}" >/dev/null 2>&1 || true
win_host limits limits.win.csv "${lots[@]}" >/dev/null 2>&1 || true
same "LoadStdfLimits" limits.linux.csv limits.win.csv
win_host simple wafers.stdf simple.win.csv >simple.out 2>&1 || true
same "LoadStdfSimple with an output name" wafers.stdf.linux.csv simple.win.csv

echo "The default output path under APPDATA"
appdata=$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')
kelmor=$(winepath -u "$appdata\\kelmor" | tr -d '\r')
rm -f "$kelmor/wafers.stdf.csv"
wine "$win/stdfconv.exe" wafers.stdf >default.out 2>&1 || true
if grep -qF "output file is $appdata\\kelmor\\wafers.stdf.csv" default.out; then
  pass "stdfconv.exe names $appdata\\kelmor\\wafers.stdf.csv"
else
  fail "stdfconv.exe default path: $(head -c 300 default.out)"
fi
same "the datalog at the default path" wafers.stdf.linux.csv "$kelmor/wafers.stdf.csv"
rm -f "$kelmor/wafers.stdf.csv"
win_host simple wafers.stdf >host-default.out 2>&1 || true
if grep -qF "output is $appdata\\kelmor\\wafers.stdf.csv" host-default.out &&
  grep -q '^status 0' host-default.out; then
  pass "LoadStdfSimple with an empty buffer writes the default path into it"
else
  fail "LoadStdfSimple default path: $(head -c 300 host-default.out)"
fi
same "LoadStdfSimple's datalog at the default path" wafers.stdf.linux.csv \
  "$kelmor/wafers.stdf.csv"

echo "The test substitution file beside vantu.dll (CR-LF lines)"
mkdir -p beside linux-home
cp "$win/vantu.dll" "$win/stdfconv.exe" beside/
printf 'CONT_,Contact_\r\nIDDQ,Iddq\r\n' >beside/test_substitution_file.csv
printf 'CONT_,Contact_\nIDDQ,Iddq\n' >linux-home/test_substitution_file.csv
wine beside/stdfconv.exe wafers.stdf subst.win.csv >subst.out 2>&1 || true
VANTUHOME=$work/run/linux-home/ "$linux/stdfconv" wafers.stdf subst.linux.csv >/dev/null 2>&1 ||
  true
if grep -q '"Contact_VDD_1::' subst.win.csv && grep -q '"Iddq_1::' subst.win.csv; then
  pass "test names rewritten by the file beside the DLL"
else
  fail "no rewritten test name in subst.win.csv"
fi
same "datalog with substitutions" subst.linux.csv subst.win.csv

echo "Damaged and bad inputs"
head -c 20000 many-sites.stdf >cut.stdf
expected=$(code_of "$linux/stdfconv" cut.stdf cut.linux.csv)
actual=$(code_of wine "$win/stdfconv.exe" cut.stdf cut.win.csv)
status "a cut input: exit status (3, damaged)" 3 "$actual"
status "a cut input: the Linux build agrees" "$expected" "$actual"
same "a cut input: datalog bytes" cut.linux.csv cut.win.csv
win_host load cut.load.csv cut.msg.csv cut.stdf >cut.host.out 2>&1 || true
if grep -q '^status 7: cut.stdf is cut short at byte' cut.host.out; then
  pass "LoadStdfLastStatus gives the damaged status"
else
  fail "LoadStdfLastStatus after a cut input: $(head -c 300 cut.host.out)"
fi
mkdir -p a-directory
long=$(printf 'x%.0s' $(seq 1 300)).stdf
for input in missing.stdf a-directory 'Q:\no-drive\lot.stdf' "$long" $'caf\xe9.stdf'; do
  : >bad.out
  actual=$(
    set +e
    wine "$win/stdfconv.exe" "$input" bad.csv >bad.out 2>&1
    echo $?
  )
  if [ "$actual" = 1 ] && grep -q 'stdfconv: cannot' bad.out; then
    pass "input ${input:0:40}: status 1 and a message"
  else
    fail "input ${input:0:40}: status $actual, $(head -c 200 bad.out)"
  fi
done

echo "Paths: drive letters and backslashes, replacing an existing datalog"
mkdir -p out
drive=$(winepath -w "$work/run/wafers.stdf" | tr -d '\r')
wine "$win/stdfconv.exe" "$drive" 'out\by-drive.csv' >/dev/null 2>&1 || true
same "input as $drive, output with a backslash" wafers.stdf.linux.csv out/by-drive.csv
echo "an older datalog" >out/replaced.csv
wine "$win/stdfconv.exe" wafers.stdf 'out/replaced.csv' >/dev/null 2>&1 || true
same "an existing datalog is replaced" wafers.stdf.linux.csv out/replaced.csv
echo "held open" >out/held.csv
: >log
actual=$(code_of wine "$win/load_host.exe" hold 'out\held.csv' \
  "$(winepath -w "$win/stdfconv.exe" | tr -d '\r')" wafers.stdf 'out\held.csv')
if [ "$actual" = 1 ] && grep -q 'the datalog stays in' log &&
  [ "$(cat out/held.csv)" = "held open" ]; then
  pass "an output held open elsewhere: status 1, the old file kept"
else
  fail "an output held open elsewhere: status $actual"
fi
same "an output held open elsewhere: the datalog stays in .tmp" wafers.stdf.linux.csv \
  out/held.csv.tmp

echo "Options: --max-memory, --follow, -o -, -d"
"$linux/stdfconv" -o mem.linux.csv --max-memory 64K many-sites.stdf >/dev/null 2>&1 || true
wine "$win/stdfconv.exe" -o mem.win.csv --max-memory 64K many-sites.stdf >/dev/null 2>&1 || true
same "--max-memory 64K (parts in a temporary file)" mem.linux.csv mem.win.csv
"$linux/stdfconv" -o stdout.linux.csv many-sites.stdf >/dev/null 2>&1 || true
wine "$win/stdfconv.exe" -o - many-sites.stdf >stdout.win.csv 2>/dev/null || true
same "-o - (the datalog on standard output)" stdout.linux.csv stdout.win.csv
wine "$win/stdfconv.exe" -q -d batch wafers.stdf many-sites.stdf >/dev/null 2>&1 || true
same "-d: the first input" wafers.stdf.linux.csv batch/wafers.stdf.csv
same "-d: the second input" many-sites.stdf.linux.csv batch/many-sites.stdf.csv
size=$(stat -c %s many-sites.stdf)
head -c $((size / 2)) many-sites.stdf >growing.stdf
timeout 120 wine "$win/stdfconv.exe" --follow -o follow.win.csv growing.stdf >/dev/null 2>&1 &
follower=$!
sleep 3
tail -c +$((size / 2 + 1)) many-sites.stdf >>growing.stdf
if wait "$follower"; then pass "--follow: ends at the MRR"; else fail "--follow: exit status"; fi
"$linux/stdfconv" -o follow.linux.csv growing.stdf >/dev/null 2>&1 || true
same "--follow: datalog of the grown input" follow.linux.csv follow.win.csv

printf 'CONT_VDD_1::1000\tIDDQ_1::1010\r\n' >tests.win.txt
printf 'CONT_VDD_1::1000\tIDDQ_1::1010\n' >tests.linux.txt
"$linux/stdfconv" -q -o tests.linux.csv --tests tests.linux.txt many-sites.stdf >/dev/null 2>&1 || true
wine "$win/stdfconv.exe" -q -o tests.win.csv --tests tests.win.txt many-sites.stdf >/dev/null 2>&1 ||
  true
same "--tests with a CR-LF file: the two listed tests" tests.linux.csv tests.win.csv
if [ -f tests.win.txt ]; then
  pass "--tests: the user's file is kept"
else
  fail "--tests: the user's file is gone"
fi

wintemp=$(winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')" | tr -d '\r')
left=$(find "$wintemp" -maxdepth 1 \( -name 'van*.tmp' -o -name 'vtu*.tmp' \) | wc -l)
status "temporary files left in %TEMP% (tests copy, -o - spool, --max-memory)" 0 "$left"

echo "stdfgen.exe"
wine "$win/stdfgen.exe" -o wafers.win.stdf --parts 57 --tests 12 --sites 4 \
  --parts-per-wafer 25 --mpr 2 --ftr 3 --dtr --seed 11 >/dev/null 2>&1 || true
same "stdfgen.exe writes the Linux generator's bytes" wafers.stdf wafers.win.stdf
wine "$win/stdfgen.exe" -o gz.win.stdf.gz --byte-order 1 --gzip --full --parts 30 --tests 8 \
  --sites 1 --seed 5 >/dev/null 2>&1 || true
gzip -dc gz.win.stdf.gz >gz.win.stdf 2>/dev/null || true
gzip -dc big-endian.stdf.gz >gz.linux.stdf
same "stdfgen.exe --gzip: the same records" gz.linux.stdf gz.win.stdf

if [ "$failures" -gt 0 ]; then
  echo "Windows phase: $failures check(s) FAILED"
  exit 1
fi
echo "Windows phase: every check passed"
