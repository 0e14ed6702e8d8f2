# shellcheck shell=bash
# SPDX-License-Identifier: Apache-2.0
# A private segment for the scripts that run Kestrune on simulated devices:
# two network namespaces joined by one veth pair, and the wait for the
# simulator on its end. Source it; needs root.
#
#   segment_create TOOL_NS DEVICE_NS TOOL_IF DEVICE_IF
#   ip netns exec DEVICE_NS kestrune-devsim --interface DEVICE_IF ... >LOG 2>&1 &
#   segment_wait_simulator LOG $! || exit 1
#   segment_delete TOOL_NS DEVICE_NS      (in the script's cleanup)
#
# Interface names stay within the kernel's 15 characters.

# Both namespaces with loopback up, and the pair between them. The pair is
# born inside the tool namespace with its peer already in the device
# namespace: it never exists beside the machine's own interfaces.
segment_create() {
  local tool_ns=$1 device_ns=$2 tool_if=$3 device_if=$4
  ip netns add "$tool_ns" &&
    ip netns add "$device_ns" &&
    ip -n "$tool_ns" link add "$tool_if" type veth peer name "$device_if" netns "$device_ns" &&
    ip -n "$tool_ns" link set lo up &&
    ip -n "$device_ns" link set lo up &&
    ip -n "$tool_ns" link set "$tool_if" up &&
    ip -n "$device_ns" link set "$device_if" up
}

# Deleting a namespace deletes its end of the pair, and with it the peer.
segment_delete() {
  local ns
  for ns in "$@"; do
    ip netns del "$ns" 2>/dev/null || true
  done
}

# Waits up to 10 s for the simulator's READY line in LOG. Fails, with the log
# on stderr, when the simulator ends first or never gets ready.
segment_wait_simulator() {
  local log=$1 pid=$2
  for _ in $(seq 100); do
    grep -q '^READY' "$log" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the simulator ended early:" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.1
  done
  grep -q '^READY' "$log" && return 0
  echo "the simulator did not start within 10 s:" >&2
  cat "$log" >&2
  return 1
}
