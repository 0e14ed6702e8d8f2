#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/demo.sh as an operator uses it, headless: on an X server of this
# test's own, the demo opens Kestrune facing simulated devices, "Scan Devices"
# is clicked until the devices have answered, then the close button. The demo
# must end by itself, leave no namespace or interface behind, and no frame of
# EtherType 0x6262 may reach the machine's own interfaces meanwhile: a passive
# capture (no promiscuous mode, nothing sent) watches each of them for the
# whole run. Needs root, as the demo does.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${KESTRUNE_BUILD_DIR:-$root/build}
devices=5

fail() {
  echo "demo_test: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root for the demo's namespaces"
for tool in Xvfb xdotool tcpdump ip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh)"
done

work=$(mktemp -d /tmp/kestrune-demo-test.XXXXXX)
xvfb_pid=""
demo_pid=""
capture_pids=()
cleanup() {
  set +e
  [ -n "$demo_pid" ] && kill -TERM "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  for pid in "${capture_pids[@]}"; do
    kill -INT "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The machine's own interfaces that are up, as they are before the demo:
# every one but the veth ends of this project's other test runs (the tests'
# segments ks*, the package test's kpkg*, other demos' kt*/kd*), whose frames
# are theirs. A veth of any other name (a container's uplink) is watched.
own=$(ip -d -o link show up | awk -F': ' '{
  split($2, n, "@")
  if (!($0 ~ /veth/ && n[1] ~ /^(ks|kpkg|kt|kd)/)) print n[1]
}')
[ -n "$own" ] || fail "no interface of the machine found"
for name in $own; do
  tcpdump -p -n -U -i "$name" -w "$work/$name.pcap" 'ether proto 0x6262' \
    2>"$work/$name.capture" &
  capture_pids+=($!)
done
for name in $own; do
  for _ in $(seq 100); do
    grep -q 'listening on' "$work/$name.capture" && break
    sleep 0.1
  done
  grep -q 'listening on' "$work/$name.capture" ||
    fail "the capture on $name did not start: $(cat "$work/$name.capture")"
done

Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display")
mkdir -m 0700 "$work/run"

DISPLAY=$DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/run BUILD_DIR=$build_dir \
  DEMO_DEVICES=$devices bash "$root/scripts/demo.sh" >"$work/demo.out" 2>&1 &
demo_pid=$!

# The demo names the tool's interface; its namespace carries the same suffix.
tool_if=""
for _ in $(seq 300); do
  tool_if=$(sed -n 's/.*Kestrune faces \([^.]*\)\.$/\1/p' "$work/demo.out")
  [ -n "$tool_if" ] && break
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended early: $(cat "$work/demo.out")"
  sleep 0.1
done
[ -n "$tool_if" ] || fail "the demo did not start: $(cat "$work/demo.out")"
suffix=${tool_if#kt}
tool_ns=kestrune-demo-tool-$suffix

window=""
for _ in $(seq 150); do
  for id in $(xdotool search --onlyvisible --class kestrune 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry "$id")
    if grep -q 'Geometry: 817x540' <<<"$geometry"; then
      window=$(sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p' <<<"$geometry")
    fi
  done
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the main window did not show"
read -r wx wy <<<"$window"

# "Scan Devices" until every simulated device has answered on the tool's
# side of the pair (its receive counter, read from the kernel).
received() {
  ip netns exec "$tool_ns" cat "/sys/class/net/$tool_if/statistics/rx_packets" 2>/dev/null || echo 0
}
for _ in $(seq 60); do
  [ "$(received)" -ge "$devices" ] && break
  xdotool mousemove $((wx + 53 + 109)) $((wy + 182 + 12)) click 1
  sleep 0.5
done
[ "$(received)" -ge "$devices" ] || fail "the scan got $(received) answers from $devices devices"
answers=$(received)
# The scan settles four seconds after the last new answer.
sleep 5

# The close button ends Kestrune, and with it the demo.
for _ in $(seq 30); do
  kill -0 "$demo_pid" 2>/dev/null || break
  xdotool mousemove $((wx + 784 + 8)) $((wy + 16 + 8)) click 1
  sleep 1
done
kill -0 "$demo_pid" 2>/dev/null && fail "closing Kestrune did not end the demo"
wait "$demo_pid"
status=$?
demo_pid=""
[ "$status" -eq 0 ] || fail "the demo ended with $status: $(cat "$work/demo.out")"

ip netns list | grep -q -- "-$suffix" && fail "a namespace of the demo is left: $(ip netns list)"
ip -o link show | grep -q -- "${suffix:0:12}" && fail "an interface of the demo is left"

for pid in "${capture_pids[@]}"; do
  kill -INT "$pid"
  wait "$pid"
done
capture_pids=()
leaked=0
for name in $own; do
  grep -q ' packets captured' "$work/$name.capture" ||
    fail "the capture on $name did not run to the end: $(cat "$work/$name.capture")"
  frames=$(tcpdump -n -r "$work/$name.pcap" 2>/dev/null | wc -l)
  if [ "$frames" -ne 0 ]; then
    echo "demo_test: $frames frames of EtherType 0x6262 on $name" >&2
    leaked=1
  fi
done
[ "$leaked" -eq 0 ] || exit 1
echo "demo_test: $answers answers seen by the tool's side; the demo left nothing behind; no frame on:" $own
