#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Kestrune on simulated devices, for a first look without hardware.
#
# Builds what is missing, then makes two private network namespaces joined
# by one veth pair: kestrune-devsim plays DEMO_DEVICES devices (default 24)
# on one end, Kestrune runs on the other end and shows on your display.
# Neither end is joined to any real interface, so no frame leaves the pair.
# Closing Kestrune stops the simulator and deletes both namespaces (also on
# Ctrl+C or an error).
#
# Needs root for the namespaces (it asks through sudo when run as a user).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib/segment.sh
. "$root/scripts/lib/segment.sh"
build_dir=${BUILD_DIR:-$root/build}
devices=${DEMO_DEVICES:-24}

if [ "$(id -u)" -ne 0 ]; then
  # Keep the user's display: the window opens there.
  xauth_file=${XAUTHORITY:-$HOME/.Xauthority}
  exec sudo env DISPLAY="${DISPLAY:-}" WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" \
    XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" XAUTHORITY="$xauth_file" \
    BUILD_DIR="$build_dir" DEMO_DEVICES="$devices" bash "$0" "$@"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display (DISPLAY or WAYLAND_DISPLAY) to show Kestrune on" >&2
  exit 1
fi

if [ ! -x "$build_dir/bin/kestrune" ] || [ ! -x "$build_dir/bin/kestrune-devsim" ]; then
  bash "$root/scripts/install-deps.sh"
  BUILD_DIR=$build_dir bash "$root/scripts/build.sh"
fi

# Unique names, so that several demos (or test runs) never collide.
suffix=$(printf '%x%04x' $$ $((RANDOM)))
tool_ns=kestrune-demo-tool-$suffix
device_ns=kestrune-demo-dev-$suffix
tool_if=kt${suffix:0:12}
device_if=kd${suffix:0:12}
log=$(mktemp /tmp/kestrune-demo-devsim.XXXXXX)
devsim_pid=""

cleanup() {
  set +e
  if [ -n "$devsim_pid" ]; then
    kill -TERM "$devsim_pid" 2>/dev/null
    wait "$devsim_pid" 2>/dev/null
  fi
  segment_delete "$tool_ns" "$device_ns"
  rm -f "$log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

segment_create "$tool_ns" "$device_ns" "$tool_if" "$device_if"

ip netns exec "$device_ns" "$build_dir/bin/kestrune-devsim" \
  --interface "$device_if" --devices "$devices" >"$log" 2>&1 &
devsim_pid=$!
segment_wait_simulator "$log" "$devsim_pid" || { echo "demo: no simulated devices" >&2; exit 1; }

echo "demo: $devices simulated devices on $device_if; Kestrune faces $tool_if."
echo "demo: press \"Scan Devices\"; close Kestrune to end the demo."
ip netns exec "$tool_ns" "$build_dir/bin/kestrune" "$@"
