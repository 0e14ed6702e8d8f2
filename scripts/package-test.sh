#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package, installs it, and checks it as a user would: only
# the capture helper holds a capability (cap_net_raw, root:kestrune 0750); a
# member of the group kestrune scans 20 simulated devices in a private network
# namespace and delivers a logo to them from the installed command line, starts
# the installed window headless with its files in the user's data folder, and
# on a virtual display scans the 20 devices from the window and delivers
# another logo to them through its dialogs; a user outside the group gets the
# note and exit code 2; Qt plugins the user puts in the path run inside both
# programs without any capability; purge leaves nothing under /usr.
# Needs root; removes the package, the users and the namespaces again, also on
# failure.
#   BUILD_DIR=build bash scripts/package-test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib/segment.sh
. "$root/scripts/lib/segment.sh"
build_dir=${BUILD_DIR:-$root/build}
suffix=$$
user=kestrune-pkg
outsider=kestrune-out
tool_ns=kpkg-tool-$suffix dev_ns=kpkg-dev-$suffix
tool_if=kpkgt$suffix dev_if=kpkgd$suffix
work=$(mktemp -d /tmp/kestrune-pkg-XXXXXX)
sim_pid="" gui_pid="" xvfb_pid=""

cleanup() {
  if [ -n "$gui_pid" ]; then stop_started "$gui_pid" kestrune; kill "$gui_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then stop_started "$xvfb_pid" Xvfb; kill "$xvfb_pid" 2>/dev/null || true; fi
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  ip netns del "$tool_ns" 2>/dev/null || true
  ip netns del "$dev_ns" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kestrune >/dev/null 2>&1 || true
  userdel -r "$user" >/dev/null 2>&1 || true
  userdel -r "$outsider" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

fail() { echo "package test: $*" >&2; exit 1; }
# The PID of the program named $2 among the descendants of $1, a process this
# script started in the background; empty when it is not (or no longer) there.
# runuser stays the program's parent and passes on no signal, so a stop signal
# must go to the program itself; other processes of the same name are not ours.
started_program() {
  local -a level=("$1") next
  local pid
  while [ ${#level[@]} -gt 0 ]; do
    next=()
    for pid in "${level[@]}"; do
      [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$2" ] && { echo "$pid"; return 0; }
      mapfile -t -O "${#next[@]}" next < <(pgrep -P "$pid" || true)
    done
    level=("${next[@]}")
  done
}
# Sends the stop signal to the program $2 that the background process $1 runs.
stop_started() {
  local pid
  pid=$(started_program "$1" "$2")
  [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
}

(cd "$build_dir" && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build_dir"/kestrune_*_amd64.deb | head -n 1)
group_existed=no
getent group kestrune >/dev/null && group_existed=yes
echo "package test: $(basename "$deb")"
# What Debian asks of a package: lintian without errors or warnings, manual
# pages that render, AppStream metadata that validates, a small download.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian finds faults in the package"; }
size=$(stat -c %s "$deb")
echo "package test: lintian clean, $((size / 1024)) KiB"
[ "$size" -lt $((4 * 1024 * 1024)) ] || fail "the package is $size bytes, more than 4 MiB"
appstreamcli validate --no-net "$root/packaging/org.kestrune.Kestrune.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the AppStream metadata does not validate"; }
for page in kestrune kestrune-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l \
    "$root/packaging/man/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page $page.1 does not render cleanly: $warnings"
done
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the package does not install"; }

# No capability on anything that links Qt; the helper alone has cap_net_raw.
for program in kestrune kestrune-cli kestrune-xlsread; do
  caps=$(getcap "/usr/lib/kestrune/$program")
  [ -z "$caps" ] || fail "$program carries a capability: $caps"
done
helper=/usr/lib/kestrune/kestrune-capture
getent group kestrune >/dev/null || fail "the group kestrune was not made"
[ "$(stat -c '%U:%G %a' "$helper")" = "root:kestrune 750" ] ||
  fail "the helper is $(stat -c '%U:%G %a' "$helper"), not root:kestrune 750"
helper_caps=$(getcap "$helper" | awk '{print $2}')
[ "$helper_caps" = "cap_net_raw=ep" ] || fail "the helper's capabilities are '$helper_caps'"
echo "package test: only $helper has a capability ($helper_caps, root:kestrune 750)"
dpkg -L kestrune | while IFS= read -r file; do
  [ -f "$file" ] && [ ! -L "$file" ] && [ "$file" != "$helper" ] && getcap "$file"
done >"$work/caps.txt" || true
[ ! -s "$work/caps.txt" ] || fail "files of the package besides the helper have capabilities: $(cat "$work/caps.txt")"
for file in /usr/bin/kestrune /usr/bin/kestrune-cli /usr/share/applications/kestrune.desktop \
  /usr/share/icons/hicolor/256x256/apps/kestrune.png /usr/lib/kestrune/Skin/main_bk.png \
  /usr/lib/kestrune/ExcelTemplate/Template.xls /usr/lib/kestrune/IniTemplate/Config.ini \
  /usr/lib/kestrune/kestrune-xlsread; do
  [ -e "$file" ] || fail "$file is not installed"
done

id "$user" >/dev/null 2>&1 || useradd -m -s /bin/sh "$user"
usermod -a -G kestrune "$user"
id "$outsider" >/dev/null 2>&1 || useradd -m -s /bin/sh "$outsider"
home=$(getent passwd "$user" | cut -d: -f6)
runtime="$work/runtime"
mkdir -p "$runtime" && chown "$user" "$runtime" && chmod 700 "$runtime"
chmod 755 "$work"

# The private segment: the installed program on one end, simulated devices on the other.
segment_create "$tool_ns" "$dev_ns" "$tool_if" "$dev_if" || fail "no private segment"
# Each device writes the files it receives to received/, the latest of each kind.
mkdir -p "$work/received"
ip netns exec "$dev_ns" "$build_dir/bin/kestrune-devsim" --interface "$dev_if" --devices 20 \
  --out "$work/received" >"$work/devsim.log" 2>&1 &
sim_pid=$!
segment_wait_simulator "$work/devsim.log" "$sim_pid" || fail "the simulator did not start"

as_user() {
  ip netns exec "$tool_ns" runuser -u "$user" -- env HOME="$home" XDG_RUNTIME_DIR="$runtime" "$@"
}
as_outsider() {
  ip netns exec "$tool_ns" runuser -u "$outsider" -- \
    env HOME="$(getent passwd "$outsider" | cut -d: -f6)" "$@"
}

# Outside the group: the note that says how to join, exit code 2, no scan.
status=0
as_outsider /usr/bin/kestrune-cli scan --interface "$tool_if" >"$work/outsider.out" \
  2>"$work/outsider.err" || status=$?
[ "$status" = 2 ] || fail "a user outside the group got exit code $status"
note="kestrune-cli: Capturing needs membership of the group kestrune: sudo adduser $outsider kestrune, then log in again"
[ "$(cat "$work/outsider.err")" = "$note" ] ||
  fail "a user outside the group was told: $(cat "$work/outsider.err")"
[ ! -s "$work/outsider.out" ] || fail "a user outside the group got devices"
if as_outsider "$helper" "$tool_if" 2>/dev/null; then fail "the helper ran for a user outside the group"; fi
echo "package test: a user outside the group is told how to join and gets exit code 2"

# The workbook reader the program starts reads the installed template for the user.
as_user /usr/lib/kestrune/kestrune-xlsread /usr/lib/kestrune/ExcelTemplate/Template.xls \
  >"$work/template.stream" || fail "the installed workbook reader does not read the template"
[ "$(head -c 4 "$work/template.stream")" = KWB1 ] || fail "the workbook reader wrote no workbook"

found=$(as_user /usr/bin/kestrune-cli scan --interface "$tool_if") || fail "the scan failed: $found"
count=$(printf '%s\n' "$found" | grep -c '^02:6B:73:' || true)
echo "package test: the installed command line, run by $user, found $count devices"
[ "$count" = 20 ] || fail "expected 20 devices, found: $found"

# A delivery to all of them from the command line: a logo that fits the box.
# The window delivers another later: a device takes a repeat of the same
# file within seconds for a resend and answers it with no second result.
make_logo() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
width, height, green = 100, 40, int(sys.argv[2])
row = b"\0" + bytes(c for x in range(width) for c in (x * 2 % 256, green, (200 - x) % 256))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
              chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))
PY
  chmod 644 "$1"
}
make_logo "$work/logo.png" 80
make_logo "$work/window-logo.png" 160
results="$home/results.csv"
# Exit code 0: every delivery succeeded.
as_user /usr/bin/kestrune-cli deliver --interface "$tool_if" --logo "$work/logo.png" --all \
  --results "$results" >"$work/deliver.log" 2>&1 || { cat "$work/deliver.log"; fail "the delivery failed"; }
# One row per device and kind: time,mac,kind,status,status_text,outcome,...
delivered=$(grep -c '^[^,]*,02:6B:73:[^,]*,logo,2,Operate success,success,' "$results" || true)
echo "package test: the installed command line delivered a logo to $delivered devices"
[ "$delivered" = 20 ] || { cat "$results"; fail "expected 20 deliveries"; }

# The window, headless, for the same user: its files go to the user's data folder.
as_user env QT_QPA_PLATFORM=offscreen /usr/bin/kestrune >"$work/gui.log" 2>&1 &
gui_pid=$!
data="$home/.local/share/kestrune"
for _ in $(seq 100); do [ -e "$data/data.mdb" ] && break; sleep 0.1; done
[ -e "$data/data.mdb" ] || { cat "$work/gui.log"; fail "the window made no database in $data"; }
for folder in ModifyXml ModifyPicture ModifyExcel IniTemplate; do
  [ -d "$data/$folder" ] || fail "$data/$folder was not laid out"
done
# The command line's delivery above logged its results in the user's state folder.
ls "$home/.local/state/kestrune/Log/"*/Success.txt >/dev/null 2>&1 ||
  fail "no result log in $home/.local/state/kestrune/Log"
# The per-device files hold passwords: the user's alone.
for path in "$data" "$data/ModifyXml" "$data/ModifyPicture" "$data/ModifyExcel"; do
  [ "$(stat -c %a "$path")" = 700 ] || fail "$path is $(stat -c %a "$path"), not 700"
done
[ "$(stat -c %a "$data/data.mdb")" = 600 ] || fail "data.mdb is $(stat -c %a "$data/data.mdb")"
# The stop signal goes to the program itself; runuser then reports its status.
program_pid=$(started_program "$gui_pid" kestrune)
[ -n "$program_pid" ] || fail "the window is not running"
kill -TERM "$program_pid"
status=0
wait "$gui_pid" || status=$?
gui_pid=""
[ "$status" = 0 ] || { cat "$work/gui.log"; fail "the window ended with $status"; }
[ ! -e "$data/data.mdb" ] || fail "data.mdb was left behind"
echo "package test: the installed window started for $user, kept its files in $data and ended cleanly"

# The window scans and delivers for the same user on a virtual display, driven
# with the mouse and keyboard as an operator would: "Scan Devices"; on the
# devices page every device ticked, "Device Customization", a logo chosen
# through the file dialog, "Apply" and the confirmation's "Ok". Positions are
# in the window's pixels (817 x 540, fixed). The English texts are asked for:
# the notes are found by their title.
as_user Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.out" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/xvfb.out" ] && break; sleep 0.1; done
display=":$(head -n 1 "$work/xvfb.out")"
[ "$display" != ":" ] || { cat "$work/xvfb.log"; fail "no virtual display"; }
xdo() { as_user env DISPLAY="$display" xdotool "$@"; }
# The visible window titled $1, waited for up to $2 tenths of a second; empty if none.
window_titled() {
  local id=""
  for _ in $(seq "$2"); do
    id=$(xdo search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  printf '%s' "$id"
}
# Whether no window titled $1 shows within $2 tenths of a second.
window_gone() {
  for _ in $(seq "$2"); do
    [ -z "$(xdo search --onlyvisible --name "^$1\$" 2>/dev/null || true)" ] && return 0
    sleep 0.1
  done
  return 1
}
as_user env DISPLAY="$display" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 LANGUAGE= /usr/bin/kestrune \
  >"$work/gui-scan.log" 2>&1 &
gui_pid=$!
window=$(window_titled Kestrune 100)
[ -n "$window" ] || { cat "$work/gui-scan.log"; fail "the window did not show"; }
sleep 1
# The middle of "Scan Devices": the adapter page at (247, 126), the button at (53, 182), 218 x 24.
xdo mousemove --window "$window" 409 320 click 1
# The program holds its database locked: it is read as a file, without locks.
rows=0
for _ in $(seq 30); do
  sleep 0.5
  rows=$(timeout 5 python3 -c 'import sqlite3, sys
print(sqlite3.connect("file:" + sys.argv[1] + "?immutable=1", uri=True, timeout=0)
      .execute("select count(*) from ap_info").fetchone()[0])' "$data/data.mdb" 2>/dev/null || echo 0)
  [ "$rows" = 20 ] && break
done
[ "$rows" = 20 ] || { cat "$work/gui-scan.log"; fail "the window's scan found $rows devices, not 20"; }
echo "package test: the installed window, run by $user, scanned and found 20 devices"

# The devices page shows once the scan has settled. Its "Device Customization"
# (the page at (0, 48), the button at (24, 24), 140 x 24) with nothing ticked
# answers "Please select the devices!"; on the adapter page that spot is bare
# background. So it is pressed until the note shows, and the note's "Ok" (at
# (332, 128), 67 x 27) closes it.
note=""
for _ in $(seq 30); do
  xdo mousemove --window "$window" 94 84 click 1
  note=$(window_titled Note 10)
  [ -n "$note" ] && break
done
[ -n "$note" ] || { cat "$work/gui-scan.log"; fail "the devices page did not show after the scan"; }
xdo mousemove --window "$note" 365 141 click 1
window_gone Note 50 || fail "the note did not close"
# The grid's header check box (the grid at (24, 92) of the page, its first
# column 63 wide, the header row 38 high) ticks every device; "Device
# Customization" then opens the dialog at (198, 142), whose logo "Select" (at
# (191, 56), 99 x 28) opens the file dialog. The path is typed into it.
xdo mousemove --window "$window" 55 159 click 1
xdo mousemove --window "$window" 94 84 click 1
xdo mousemove --window "$window" 438 212 click 1
chooser=$(window_titled Open 50)
if [ -z "$chooser" ]; then
  [ -z "$(window_titled Note 1)" ] || fail "ticking every device selected none"
  cat "$work/gui-scan.log"
  fail "the logo's file dialog did not open"
fi
xdo windowfocus --sync "$chooser"
xdo type --delay 20 "$work/window-logo.png"
xdo key Return
window_gone Open 50 || fail "the file dialog did not take $work/window-logo.png"
# The logo's file line makes the dialog 34 pixels taller: it moves up to
# (198, 125), and "Apply" is at (332, 250), 67 x 27. It asks first.
xdo mousemove --window "$window" 563 388 click 1
confirm=$(window_titled Note 50)
[ -n "$confirm" ] || { cat "$work/gui-scan.log"; fail "Apply asked for no confirmation"; }
xdo mousemove --window "$confirm" 365 141 click 1
# Every device's outcome in the user's journal, from the window, for exactly
# these bytes; and the simulator received them whole.
window_sha=$(sha256sum "$work/window-logo.png" | cut -d ' ' -f 1)
delivered=0
for _ in $(seq 60); do
  delivered=$(python3 - "$home/.local/state/kestrune/Log" "$window_sha" <<'PY'
import glob, json, sys
devices = set()
for path in glob.glob(sys.argv[1] + "/*/Outcomes.jsonl"):
    for line in open(path, encoding="utf-8"):
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        if (entry.get("program"), entry.get("kind"), entry.get("outcome"), entry.get("sha256")) == \
                ("kestrune", "logo", "success", sys.argv[2]):
            devices.add(entry.get("mac"))
print(len(devices))
PY
  )
  [ "$delivered" = 20 ] && break
  sleep 0.5
done
received=0
for file in "$work/received"/*; do
  cmp -s "$file" "$work/window-logo.png" && received=$((received + 1))
done
stop_started "$gui_pid" kestrune
wait "$gui_pid" || true
gui_pid=""
stop_started "$xvfb_pid" Xvfb
wait "$xvfb_pid" || true
xvfb_pid=""
[ "$delivered" = 20 ] ||
  { cat "$work/gui-scan.log"; fail "the window's journal shows the logo delivered to $delivered devices, not 20"; }
[ "$received" = 20 ] || fail "the simulator received the window's logo on $received devices, not 20"
echo "package test: the installed window, run by $user, delivered a logo to $delivered devices"

# Qt plugins of the user's own, put in the path by the user, run inside both
# programs: each writes the process's effective capabilities when loaded. One
# plugin per kind, each claiming the key the program asks for; the plugin is
# no working plugin of its kind, so a window given it as its platform ends.
plugins="$work/plugins"
mkdir -p "$plugins/src"
cat >"$plugins/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(kcap CXX)
find_package(Qt6 REQUIRED COMPONENTS Core)
set(CMAKE_AUTOMOC ON)
foreach(kind_line IN LISTS KINDS)
  string(REPLACE "|" ";" parts "${kind_line}")
  list(GET parts 0 kind)
  list(GET parts 1 iid)
  list(GET parts 2 key)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${kind})
  file(WRITE ${CMAKE_BINARY_DIR}/${kind}/kcap.json "{ \"Keys\": [ \"${key}\" ] }\n")
  configure_file(${CMAKE_SOURCE_DIR}/plugin.cpp.in ${CMAKE_BINARY_DIR}/${kind}/kcap_${kind}.cpp @ONLY)
  add_library(kcap_${kind} MODULE ${CMAKE_BINARY_DIR}/${kind}/kcap_${kind}.cpp)
  target_link_libraries(kcap_${kind} PRIVATE Qt6::Core)
  set_target_properties(kcap_${kind} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${OUT}/${kind})
endforeach()
CMAKE
cat >"$plugins/src/plugin.cpp.in" <<'CPP'
#include <QObject>
#include <cerrno>
#include <fstream>
#include <string>
__attribute__((constructor)) static void ReportCapabilities()
{
    // Built in, so that a plugin named on the command line alone reports too.
    const char* out = "@REPORT@";
    std::ifstream status("/proc/self/status");
    std::string line, effective = "unknown";
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0)
            effective = line.substr(line.find_first_not_of(" \t", 7));
    std::ofstream(out, std::ios::app)
        << "@kind@ " << program_invocation_short_name << " " << effective << "\n";
}
class KcapPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "@iid@" FILE "kcap.json")
};
#include "kcap_@kind@.moc"
CPP
kinds="imageformats|org.qt-project.Qt.QImageIOHandlerFactoryInterface|png"
kinds="$kinds;platforms|org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3|kcap"
kinds="$kinds;platformthemes|org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1|kcap"
kinds="$kinds;styles|org.qt-project.Qt.QStyleFactoryInterface|kcap"
kinds="$kinds;generic|org.qt-project.Qt.QGenericPluginFactoryInterface|kcap"
kinds="$kinds;platforminputcontexts|org.qt-project.Qt.QPlatformInputContextFactoryInterface.5.1|kcap"
report="$work/capeff.txt"
cmake -S "$plugins/src" -B "$plugins/build" -DKINDS="$kinds" -DOUT="$plugins/path" -DREPORT="$report" \
  >"$work/plugins.log" 2>&1 && cmake --build "$plugins/build" >>"$work/plugins.log" 2>&1 ||
  { cat "$work/plugins.log"; fail "the test plugins did not build"; }
chmod -R a+rX "$plugins"
touch "$report" && chown "$user" "$report"

# The command line reads the logo through Qt's image plugins.
as_user env QT_PLUGIN_PATH="$plugins/path" /usr/bin/kestrune-cli deliver \
  --interface "$tool_if" --logo "$work/logo.png" --all --wait 2 >"$work/plugin-cli.log" 2>&1 || true
# The window with every kind of plugin a user can name through the environment.
as_user env QT_PLUGIN_PATH="$plugins/path" QT_QPA_PLATFORM=offscreen \
  QT_QPA_PLATFORMTHEME=kcap QT_STYLE_OVERRIDE=kcap QT_QPA_GENERIC_PLUGINS=kcap QT_IM_MODULE=kcap \
  timeout 15 /usr/bin/kestrune >"$work/plugin-gui.log" 2>&1 &
gui_pid=$!
for _ in $(seq 150); do grep -q '^imageformats kestrune ' "$report" && break; sleep 0.1; done
stop_started "$gui_pid" kestrune
wait "$gui_pid" || true
gui_pid=""
# And without any environment: a platform plugin named on the command line.
as_user timeout 15 /usr/bin/kestrune -platformpluginpath "$plugins/path/platforms" -platform kcap \
  >"$work/plugin-platform.log" 2>&1 || true
echo "package test: plugins loaded (kind, program, CapEff):"
sed 's/^/package test:   /' "$report"
for expected in "imageformats kestrune-cli" "imageformats kestrune" "platforms kestrune" \
  "generic kestrune" "platformthemes kestrune"; do
  grep -q "^$expected " "$report" ||
    { cat "$work"/plugin-*.log; fail "no $expected plugin was loaded"; }
done
if grep -v ' 0000000000000000$' "$report" | grep .; then
  fail "a plugin ran with capabilities"
fi

# Root, whom the README's commands invite, writes nothing under /usr either:
# its files go to root's own folders like anyone's.
root_home=$(mktemp -d /tmp/kestrune-root-XXXXXX)
# Other bytes than the user's logo: the devices take a repeat of the same
# file within seconds for a resend and answer it with no second result.
cp "$work/logo.png" "$work/root-logo.png" && printf 'root' >>"$work/root-logo.png"
ip netns exec "$tool_ns" env HOME="$root_home" XDG_RUNTIME_DIR="$root_home" \
  /usr/bin/kestrune-cli deliver --interface "$tool_if" --logo "$work/root-logo.png" --all \
  >"$work/deliver-root.log" 2>&1 || { cat "$work/deliver-root.log"; fail "root's delivery failed"; }
ls "$root_home/.local/state/kestrune/Log/"*/Success.txt >/dev/null 2>&1 ||
  fail "root's delivery logged nowhere in its own state folder"
rm -rf "$root_home"

# Purge: nothing of the package under /usr, and the group it made is gone.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kestrune >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; fail "the package does not purge"; }
[ ! -e /usr/lib/kestrune ] || fail "/usr/lib/kestrune is left after purge"
for file in /usr/bin/kestrune /usr/bin/kestrune-cli /usr/share/applications/kestrune.desktop; do
  [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file is left after purge"
done
if [ "$group_existed" = no ] && getent group kestrune >/dev/null; then
  fail "the group kestrune is left after purge"
fi
left=$(find /usr -path '*kestrune*' 2>/dev/null | head -n 5)
[ -z "$left" ] || fail "purge left files under /usr: $left"
echo "package test: purge left nothing under /usr and removed the group it made"
