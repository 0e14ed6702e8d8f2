#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a library includes more of Qt than its layer may: src/link is
# plain C++ (no Qt at all); src/app, src/records and src/ledger use Qt Core only;
# src/payloads Qt Core and Gui, never Widgets; the grid control in src/ui/grid
# and the skinned controls in src/ui/controls Core, Gui and Widgets and nothing
# else. Qt's module include folders sit side by side, so an include such as
# <QtWidgets/QWidget> would otherwise compile in a library that links only Qt
# Core or Gui. CMake keeps Qt's include folders away from src/link, so there the
# compiler fails first; this double-checks.
# It also fails when the grid or the controls include a header of src/ui from
# outside their own folder (a dialog, a page, the window). CMake gives them no
# include path into src/ui, but a relative include ("../X.h") reaches it.
#   scripts/check-layers.sh [QT_INCLUDE_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qt_include=${1:-$(pkg-config --variable=includedir Qt6Core 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)}
status=0

check() {  # folder, then the Qt modules it may include (none: no Qt at all)
  local folder=$1 file line header module found
  shift
  local modules=("$@")
  for file in "$root/$folder"/*.cpp "$root/$folder"/*.h; do
    [ -f "$file" ] || continue
    while IFS= read -r line; do
      header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' <<<"$line")
      case "$header" in
        Q*) ;;
        *) continue ;;
      esac
      if [ ${#modules[@]} -eq 0 ]; then
        echo "${file#"$root"/}: <$header>: no Qt in this library"; status=1
        continue
      fi
      found=
      for module in "${modules[@]}"; do
        if [[ "$header" == */* ]]; then
          [[ "$header" == "$module"/* ]] && found=1
        elif [ -e "$qt_include/$module/$header" ]; then
          found=1
        fi
      done
      [ -n "$found" ] || { echo "${file#"$root"/}: <$header>: only ${modules[*]} here"; status=1; }
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" || true)
  done
}

check src/link
check src/app QtCore
check src/records QtCore
check src/ledger QtCore
check src/payloads QtCore QtGui
# A folder of src/ui that includes no header of src/ui outside itself.
check_ui_leaf() {
  local folder=$1 file header other
  for file in "$root/$folder"/*.cpp "$root/$folder"/*.h; do
    [ -f "$file" ] || continue
    while IFS= read -r header; do
      # The first match is the header the include means: the folder's own first.
      for other in "$root/$folder/$header" "$root"/src/ui/"$header" "$root"/src/ui/*/"$header"; do
        [ -e "$other" ] || continue
        other=$(realpath "$other")
        case "$other" in
          "$root/$folder"/*) ;;
          *) echo "${file#"$root"/}: \"$header\": ${other#"$root"/} is outside $folder"; status=1 ;;
        esac
        break
      done
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
  done
}

check src/ui/grid QtCore QtGui QtWidgets
check src/ui/controls QtCore QtGui QtWidgets
check_ui_leaf src/ui/grid
check_ui_leaf src/ui/controls
exit $status
