#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for FUZZ_SECONDS (default 60)
# from its committed corpus. New inputs go to a scratch folder; an input that
# crashes a target or breaks one of its expectations is kept in
# tests/fuzz/regressions/<target>/ (commit it: every test run replays it).
# FUZZ_TARGETS limits the run to some targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-$(cd "$root/tests/fuzz/corpus" && ls)}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja \
  -DKESTRUNE_SANITIZE=ON -DKESTRUNE_FUZZ=ON -DKESTRUNE_WERROR=$werror >/dev/null
build=()
for t in $targets; do build+=(--target "${t}_fuzz"); done
cmake --build "$build_dir" -j"$(nproc)" "${build[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks of system libraries, as in the sanitizer test run.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for t in $targets; do
  mkdir -p "$scratch/$t" "$root/tests/fuzz/regressions/$t"
  echo "fuzzing $t for ${seconds}s"
  # Per-target libFuzzer flags (NAME.flags says why in its commit and README).
  flags=()
  [ -f "$root/tests/fuzz/$t.flags" ] && read -r -a flags <"$root/tests/fuzz/$t.flags"
  options=$ASAN_OPTIONS
  supp="$root/tests/fuzz/$t.asan.supp"
  [ -f "$supp" ] && options="$options:suppressions=$supp"
  if ! (cd "$scratch" && ASAN_OPTIONS=$options "$build_dir/fuzz/${t}_fuzz" -max_total_time="$seconds" \
        -print_final_stats=1 "${flags[@]}" -artifact_prefix="$root/tests/fuzz/regressions/$t/" \
        "$scratch/$t" "$root/tests/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1); then
    echo "fuzz target $t failed; its input is kept in tests/fuzz/regressions/$t/"
    tail -n 40 "$scratch/$t.log"
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^Done' "$scratch/$t.log" || true
  fi
done
exit $failed
