#!/usr/bin/env bash
# Installs the Debian packages vantu builds with; runs apt-get only for what is missing.
set -euo pipefail
packages=(build-essential cmake pkg-config zlib1g-dev libminizip-dev libbz2-dev liblzma-dev
  libzstd-dev libisal-dev libxlsxwriter-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang-19 libclang-rt-19-dev
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-pybind11
  pybind11-dev python3-numpy python3-pandas python3-dask python3-distributed python3-openpyxl
  python3-pytest python3-matplotlib chromium r-base-dev r-cran-testthat wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
