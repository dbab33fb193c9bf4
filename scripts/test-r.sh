#!/usr/bin/env bash
# The R package: installs it from r/ into a temporary library, runs its testthat tests (with the
# stdfgen and stdfconv of the same build folder), then R CMD check --no-manual on its source
# tarball, which must end without ERROR or WARNING. Skips with a line when R is absent.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v R >/dev/null 2>&1 || ! command -v Rscript >/dev/null 2>&1; then
  echo "R package tests skipped: R is not installed (scripts/setup-deps.sh installs r-base-dev)"
  exit 0
fi
if ! Rscript -e 'quit(status = !requireNamespace("testthat", quietly = TRUE))' >/dev/null 2>&1; then
  echo "R package tests skipped: testthat is not installed (Debian package r-cran-testthat)"
  exit 0
fi
root=$(pwd)
build="${VANTU_BUILD_DIR:-$root/build/r}"
export VANTU_BUILD_DIR="$build" VANTU_SOURCE_DIR="$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib"
echo "R package: installing into a temporary library"
R CMD INSTALL --clean --no-multiarch -l "$work/lib" r >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
cmake --build "$build" --target stdfgen stdfconv -j "${VANTU_BUILD_JOBS:-2}" >/dev/null
export VANTU_STDFGEN="$build/stdfgen" VANTU_STDFCONV="$build/stdfconv"
echo "R package: testthat tests"
R_LIBS="$work/lib" Rscript -e 'testthat::test_dir("r/tests/testthat", package = "vantu",
  load_package = "installed", reporter = "summary", stop_on_failure = TRUE)'
# The tests ran above against the same sources; the check covers the rest of the package.
echo "R package: R CMD check --no-manual"
(cd "$work" && R CMD build --no-build-vignettes "$root/r" >build.log 2>&1) ||
  { cat "$work/build.log"; exit 1; }
# The check looks packages up in the repositories R is set to: an empty local one keeps it off
# the network.
mkdir -p "$work/repo/src/contrib"
: >"$work/repo/src/contrib/PACKAGES"
echo "options(repos = c(local = \"file://$work/repo\"))" >"$work/profile.R"
(cd "$work" && R_LIBS="$work/lib" R_PROFILE="$work/profile.R" _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check --no-manual --no-tests vantu_*.tar.gz >check.log 2>&1) || true
if ! grep -q '^Status: ' "$work/check.log" || grep -Eq '^Status: .*(ERROR|WARNING)' "$work/check.log"; then
  cat "$work/check.log"
  cat "$work"/vantu.Rcheck/00install.out 2>/dev/null || true
  echo "R CMD check failed"
  exit 1
fi
grep '^Status: ' "$work/check.log"
echo "R package tests passed."
