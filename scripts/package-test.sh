#!/usr/bin/env bash
# Builds the Debian package, installs it, and checks it as a user would: the
# capture rights given, the installed command line run by an unprivileged user
# in a private network namespace finding 20 simulated devices, and the
# installed window starting headless for that user with its files in the
# user's data folder. Needs root; removes the package, the user and the
# namespaces again, also on failure.
#   BUILD_DIR=build bash scripts/package-test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
suffix=$$
user=kestrune-pkg
tool_ns=kpkg-tool-$suffix dev_ns=kpkg-dev-$suffix
tool_if=kpkgt$suffix dev_if=kpkgd$suffix
work=$(mktemp -d /tmp/kestrune-pkg-XXXXXX)
sim_pid="" gui_pid=""

cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  ip netns del "$tool_ns" 2>/dev/null || true
  ip netns del "$dev_ns" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kestrune >/dev/null 2>&1 || true
  userdel -r "$user" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build_dir" && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build_dir"/kestrune_*_amd64.deb | head -n 1)
echo "package test: $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the package does not install"; }

for program in kestrune kestrune-cli; do
  caps=$(getcap "/usr/lib/kestrune/$program")
  echo "package test: $caps"
  echo "$caps" | grep -q 'cap_net_admin,cap_net_raw=eip' || fail "$program lacks the capture rights"
done
for file in /usr/bin/kestrune /usr/bin/kestrune-cli /usr/share/applications/kestrune.desktop \
  /usr/share/icons/hicolor/256x256/apps/kestrune.png /usr/lib/kestrune/Skin/main_bk.png \
  /usr/lib/kestrune/ExcelTemplate/Template.xls /usr/lib/kestrune/IniTemplate/Config.ini \
  /usr/lib/kestrune/kestrune-xlsread; do
  [ -e "$file" ] || fail "$file is not installed"
done

id "$user" >/dev/null 2>&1 || useradd -m -s /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
runtime="$work/runtime"
mkdir -p "$runtime" && chown "$user" "$runtime" && chmod 700 "$runtime"
chmod 755 "$work"

# The private segment: the installed program on one end, simulated devices on the other.
ip netns add "$tool_ns"
ip netns add "$dev_ns"
ip link add "$tool_if" type veth peer name "$dev_if"
ip link set "$tool_if" netns "$tool_ns"
ip link set "$dev_if" netns "$dev_ns"
ip -n "$tool_ns" link set "$tool_if" up
ip -n "$dev_ns" link set "$dev_if" up
ip netns exec "$dev_ns" "$build_dir/bin/kestrune-devsim" --interface "$dev_if" --devices 20 \
  >"$work/devsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q READY "$work/devsim.log" && break; sleep 0.1; done
grep -q READY "$work/devsim.log" || fail "the simulator did not start"

as_user() {
  ip netns exec "$tool_ns" runuser -u "$user" -- env HOME="$home" XDG_RUNTIME_DIR="$runtime" "$@"
}

# The workbook reader the program starts reads the installed template for the user.
as_user /usr/lib/kestrune/kestrune-xlsread /usr/lib/kestrune/ExcelTemplate/Template.xls \
  >"$work/template.stream" || fail "the installed workbook reader does not read the template"
[ "$(head -c 4 "$work/template.stream")" = KWB1 ] || fail "the workbook reader wrote no workbook"

found=$(as_user /usr/bin/kestrune-cli scan --interface "$tool_if") || fail "the scan failed: $found"
count=$(printf '%s\n' "$found" | grep -c '^02:6B:73:' || true)
echo "package test: the installed command line, run by $user, found $count devices"
[ "$count" = 20 ] || fail "expected 20 devices, found: $found"

# The window, headless, for the same user: its files go to the user's data folder.
as_user env QT_QPA_PLATFORM=offscreen /usr/bin/kestrune >"$work/gui.log" 2>&1 &
gui_pid=$!
data="$home/.local/share/kestrune"
for _ in $(seq 100); do [ -e "$data/data.mdb" ] && break; sleep 0.1; done
[ -e "$data/data.mdb" ] || { cat "$work/gui.log"; fail "the window made no database in $data"; }
for folder in Log ModifyXml ModifyPicture ModifyExcel IniTemplate; do
  [ -d "$data/$folder" ] || fail "$data/$folder was not laid out"
done
# The stop signal goes to the program itself; runuser then reports its status.
program_pid=$(pgrep -u "$user" -x kestrune | head -n 1)
[ -n "$program_pid" ] || fail "the window is not running"
kill -TERM "$program_pid"
status=0
wait "$gui_pid" || status=$?
gui_pid=""
[ "$status" = 0 ] || { cat "$work/gui.log"; fail "the window ended with $status"; }
[ ! -e "$data/data.mdb" ] || fail "data.mdb was left behind"
echo "package test: the installed window started for $user, kept its files in $data and ended cleanly"
