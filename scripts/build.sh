#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds Kestrune. BUILD_DIR (default build) and
# KESTRUNE_SANITIZE=1 (AddressSanitizer and UndefinedBehaviorSanitizer) or
# KESTRUNE_TSAN=1 (ThreadSanitizer) may be set; BUILD_TARGETS limits the build
# to the named targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
sanitize=${KESTRUNE_SANITIZE:-0}
tsan=${KESTRUNE_TSAN:-0}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DKESTRUNE_SANITIZE=$([ "$sanitize" = 1 ] && echo ON || echo OFF) \
  -DKESTRUNE_TSAN=$([ "$tsan" = 1 ] && echo ON || echo OFF) \
  -DKESTRUNE_WERROR=$werror >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
