#!/usr/bin/env bash
# Runs a command under weston, a real Wayland compositor, drawn by its X11 backend on the X display
# in DISPLAY (start it inside scripts/with-desktop.sh: weston's output is then a window on the
# private Xvfb, which xdotool drives and xwd photographs). weston is started and stopped by its
# process id, and the command starts once its socket is there. The command sees WAYLAND_DISPLAY
# (and XDG_RUNTIME_DIR); the X display weston drew on stays in TROVIK_OUTPUT_DISPLAY. With
# --xwayland weston also runs Xwayland, and DISPLAY names Xwayland's display (unset without it:
# the command sees a session with Wayland only).
# Usage: scripts/with-wayland.sh [--xwayland] COMMAND [ARGS...]
set -euo pipefail
xwayland=0
if [ "${1:-}" = --xwayland ]; then
  xwayland=1
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--xwayland] COMMAND [ARGS...]" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "$0: no X display for weston's output: run inside scripts/with-desktop.sh" >&2; exit 2; }
command -v weston >/dev/null || { echo "$0: weston is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

runtime=$(mktemp -d)  # mktemp makes it 0700, as Wayland wants
chmod 700 "$runtime"
weston_pid=""
cleanup() {
  if [ -n "$weston_pid" ]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT INT TERM

# Waits until the check succeeds, at most the given number of seconds; fails when weston died.
wait_for() {  # wait_for SECONDS CHECK...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    kill -0 "$weston_pid" 2>/dev/null || { echo "$0: weston stopped:" >&2; cat "$runtime/weston.log" >&2; return 1; }
    [ $SECONDS -lt $deadline ] || { echo "$0: weston did not come up in time:" >&2; cat "$runtime/weston.log" >&2; return 1; }
    sleep 0.05
  done
}

socket="wayland-trovik-$$"
width=$(xdpyinfo 2>/dev/null | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1/p')
height=$(xdpyinfo 2>/dev/null | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\2/p')
args=(--backend=x11-backend.so --socket="$socket" --idle-time=0 --width="${width:-1280}"
      --height="${height:-800}" --log="$runtime/weston.log")
[ $xwayland -eq 1 ] && args+=(--xwayland)
# weston reads no configuration of the user's: the test's desktop is its own. Its panel shows no
# clock (a minute that turns over between two screenshots would count as a change on screen), and
# its only launcher runs nothing (by default it opens a terminal, which a stray click at the panel
# would put over the windows under test).
mkdir -p "$runtime/config"
printf '[shell]\nclock-format=none\n\n[launcher]\nicon=/usr/share/weston/terminal.png\npath=/bin/true\n' \
  >"$runtime/config/weston.ini"
XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config" \
  weston "${args[@]}" </dev/null >"$runtime/weston.out" 2>&1 &
weston_pid=$!
wait_for 30 test -S "$runtime/$socket"

export TROVIK_OUTPUT_DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket"
if [ $xwayland -eq 1 ]; then
  # weston writes the display it listens on for Xwayland into its log.
  xwayland_listening() { grep -q 'xserver listening on display' "$runtime/weston.log"; }
  wait_for 30 xwayland_listening
  DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log" | head -n1)
  export DISPLAY
else
  unset DISPLAY
fi
status=0
"$@" || status=$?
if [ $status -ne 0 ]; then
  # What weston saw is the first thing to read when a session's tests fail: keep its log.
  kept=$(mktemp --tmpdir trovik-weston-XXXXXX.log)
  cp "$runtime/weston.log" "$kept" 2>/dev/null && cat "$runtime/weston.out" >>"$kept" 2>/dev/null
  echo "$0: the command failed (exit $status); weston's log is kept in $kept" >&2
fi
exit $status
