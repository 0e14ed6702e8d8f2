#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Screenshots of the adapter page, the scanning state, the devices page with
# 20 simulated devices, a note and the grid menu, of the anti-theft page and its
# template dialogs, and of the customization and cropping dialogs delivering to
# three devices, in English and Chinese, taken under Xvfb by the end-to-end
# tests (which build their own private segments; need root). They land in
# BUILD_DIR/screenshots and are copied to docs/ for the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
out=$build_dir/screenshots

tests=(app_e2e_test antitheft_e2e_test customization_e2e_test)
cmake --build "$build_dir" --target "${tests[@]}" \
  kestrune-devsim kestrune_data kestrune_excel_template
rm -rf "$out"
mkdir -p "$out"
for test in "${tests[@]}"; do
  KESTRUNE_BUILD_DIR=$build_dir KESTRUNE_SOURCE_DIR=$root KESTRUNE_SCREENSHOT_DIR=$out \
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/tests/$test"
done
mkdir -p "$root/docs"
for name in adapter-page scanning devices-page note grid-menu adapter-page-zh devices-page-zh \
  note-zh grid-menu-zh antitheft-page antitheft-page-off save-template load-template \
  antitheft-page-zh antitheft-page-off-zh save-template-zh load-template-zh \
  customization-empty customization-both crop-dialog crop-dialog-fit customization-delivered; do
  cp "$out/$name.png" "$root/docs/$name.png"
done
echo "screenshots: $out and docs/"
