#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package that building, testing and running Kestrune
# needs. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libpcap-dev libsqlite3-dev libfreexl-dev libgsf-1-dev
  # The ledger: the PostgreSQL client library, and the server the tests start.
  libpq-dev postgresql
  googletest libgtest-dev libgmock-dev
  xvfb xauth x11-utils xdotool trayer fonts-wqy-microhei
  iproute2 procps tshark util-linux
  # The demo test: a passive capture on the machine's own interfaces.
  tcpdump
  # Packaging: dependencies of the .deb, and the capture rights it grants.
  dpkg-dev libcap2-bin
  # The package test's checks: Debian's policy, the manual pages, AppStream.
  lintian man-db appstream
  # Fuzzing: clang and its fuzzer and sanitizer runtimes.
  clang libclang-rt-14-dev
  # The operator's spreadsheet program for the batch sheet; the tests also
  # convert workbooks with it headless. The full package, not the -nogui
  # one: the two conflict, and the operator needs the windows.
  libreoffice-calc
  # A second, independent .xls reader for the workbook tests.
  python3-xlrd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
