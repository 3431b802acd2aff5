#!/usr/bin/env bash
# Runs a command under a real Wayland compositor drawn by its X11 backend on the X display in
# DISPLAY (start it inside scripts/with-desktop.sh: the compositor's output is then a window that
# fills the private Xvfb, which xdotool drives and xwd photographs). The compositor is started and
# stopped by its process id, and the command starts once its socket is there. The command sees
# WAYLAND_DISPLAY (and XDG_RUNTIME_DIR, a folder of its own), TROVIK_COMPOSITOR (which compositor),
# and the X display the compositor drew on in TROVIK_OUTPUT_DISPLAY. With --xwayland the
# compositor also runs Xwayland, and DISPLAY names Xwayland's display (unset without it: the
# command sees a session with Wayland only).
#
# The compositors (--compositor NAME, or TROVIK_COMPOSITOR; weston when neither says):
#   weston   weston --backend=x11-backend.so
#   mutter   mutter --nested --wayland (its window's size from MUTTER_DEBUG_DUMMY_MODE_SPECS)
#   kwin     kwin_wayland --x11-display, run from a copy of the binary without its file
#            capability (cap_sys_resource, which a container's bounding set may lack: the exec
#            would fail with "Operation not permitted")
#   sway     sway with WLR_BACKENDS=x11, as the unprivileged user trovik-wayland (sway refuses to
#            run as root; the user is made when missing). sway names its socket itself: it is
#            linked into the command's runtime folder. Its Xwayland lets root's clients in.
# A compositor that cannot start fails the command's run (exit 1), with its log.
# Usage: scripts/with-wayland.sh [--compositor NAME] [--xwayland] COMMAND [ARGS...]
set -euo pipefail
xwayland=0
compositor="${TROVIK_COMPOSITOR:-weston}"
while [ $# -gt 0 ]; do
  case "$1" in
    --xwayland) xwayland=1; shift ;;
    --compositor) compositor="${2:-}"; shift 2 ;;
    --compositor=*) compositor="${1#--compositor=}"; shift ;;
    *) break ;;
  esac
done
usage="usage: $0 [--compositor weston|mutter|kwin|sway] [--xwayland] COMMAND [ARGS...]"
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
case "$compositor" in
  weston) binary=weston ;;
  mutter) binary=mutter ;;
  kwin) binary=kwin_wayland ;;
  sway) binary=sway ;;
  *) echo "$0: unknown compositor '$compositor'; $usage" >&2; exit 2 ;;
esac
[ -n "${DISPLAY:-}" ] || { echo "$0: no X display for the compositor's output: run inside scripts/with-desktop.sh" >&2; exit 2; }
command -v "$binary" >/dev/null || { echo "$0: $binary is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

runtime=$(mktemp -d)  # mktemp makes it 0700, as Wayland wants
chmod 700 "$runtime"
log="$runtime/compositor.log"
: >"$log"
compositor_pid=""
own_runtime=""  # the compositor's own runtime folder, when it runs as another user
cleanup() {
  if [ -n "$compositor_pid" ]; then
    kill "$compositor_pid" 2>/dev/null || true
    wait "$compositor_pid" 2>/dev/null || true
  fi
  # What is left is not the command's result: a folder that cannot go (a mount a client left
  # behind) does not change the exit status.
  rm -rf "$runtime" 2>/dev/null || true
  [ -z "$own_runtime" ] || rm -rf "$own_runtime" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# Waits until the check succeeds, at most the given number of seconds; fails when the compositor
# died or did not come up in time, with its log.
wait_for() {  # wait_for SECONDS CHECK...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    kill -0 "$compositor_pid" 2>/dev/null || { echo "$0: $compositor stopped:" >&2; cat "$log" >&2; return 1; }
    [ $SECONDS -lt $deadline ] || { echo "$0: $compositor did not come up in time:" >&2; cat "$log" >&2; return 1; }
    sleep 0.05
  done
}

socket="wayland-trovik-$$"
width=$(xdpyinfo 2>/dev/null | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1/p')
height=$(xdpyinfo 2>/dev/null | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\2/p')
width=${width:-1280} height=${height:-800}
# No compositor reads a configuration of the user's: the test's desktop is its own.
mkdir -p "$runtime/config"
xdisplay_file="$runtime/xwayland-display"  # where a compositor's first client writes DISPLAY

case "$compositor" in
  weston)
    args=(--backend=x11-backend.so --socket="$socket" --idle-time=0 --width="$width"
          --height="$height" --log="$log")
    [ $xwayland -eq 1 ] && args+=(--xwayland)
    # Its panel shows no clock (a minute that turns over between two screenshots would count as
    # a change on screen), and its only launcher runs nothing (by default it opens a terminal,
    # which a stray click at the panel would put over the windows under test).
    printf '[shell]\nclock-format=none\n\n[launcher]\nicon=/usr/share/weston/terminal.png\npath=/bin/true\n' \
      >"$runtime/config/weston.ini"
    XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config" \
      weston "${args[@]}" </dev/null >>"$log" 2>&1 &
    compositor_pid=$!
    wait_for 30 test -S "$runtime/$socket"
    if [ $xwayland -eq 1 ]; then
      # weston writes the display it listens on for Xwayland into its log.
      xwayland_listening() { grep -q 'xserver listening on display' "$log"; }
      wait_for 30 xwayland_listening
      sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" | head -n1 >"$xdisplay_file"
    fi
    ;;
  mutter)
    args=(--nested --wayland --wayland-display="$socket")
    [ $xwayland -eq 1 ] || args+=(--no-x11)
    # Its settings in memory (none of the user's dconf), its nested window the X display's size.
    XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config" GSETTINGS_BACKEND=memory \
      MUTTER_DEBUG_DUMMY_MODE_SPECS="${width}x${height}" \
      mutter "${args[@]}" </dev/null >>"$log" 2>&1 &
    compositor_pid=$!
    wait_for 30 test -S "$runtime/$socket"
    if [ $xwayland -eq 1 ]; then
      # mutter says which display its Xwayland takes (it starts Xwayland when a client comes).
      xwayland_listening() { grep -q 'Using public X11 display' "$log"; }
      wait_for 30 xwayland_listening
      sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log" | head -n1 >"$xdisplay_file"
      # Its Xwayland lets in the clients that hold the cookie mutter wrote.
      mutter_cookie() { compgen -G "$runtime/.mutter-Xwaylandauth.*" >/dev/null; }
      wait_for 30 mutter_cookie
      XAUTHORITY=$(compgen -G "$runtime/.mutter-Xwaylandauth.*" | head -n1)
      export XAUTHORITY
    fi
    ;;
  kwin)
    # A copy of the binary, named as KWin expects (its Qt platform plugin checks), without the file
    # capability that the copy does not take along anyway.
    mkdir "$runtime/bin"
    cp "$(command -v kwin_wayland)" "$runtime/bin/kwin_wayland"
    setcap -r "$runtime/bin/kwin_wayland" 2>/dev/null || true
    args=(--x11-display "$DISPLAY" --socket "$socket" --width "$width" --height "$height"
          --no-lockscreen)
    # KWin's first client writes the display of its Xwayland (KWin gives it to its clients).
    if [ $xwayland -eq 1 ]; then
      printf '#!/bin/sh\nprintf %%s "$DISPLAY" >"%s"\n' "$xdisplay_file" >"$runtime/bin/say-display"
      chmod +x "$runtime/bin/say-display"
      args+=(--xwayland "$runtime/bin/say-display")
    fi
    XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config" QT_QPA_PLATFORM= \
      "$runtime/bin/kwin_wayland" "${args[@]}" </dev/null >>"$log" 2>&1 &
    compositor_pid=$!
    wait_for 60 test -S "$runtime/$socket"
    [ $xwayland -eq 0 ] || wait_for 60 test -s "$xdisplay_file"
    ;;
  sway)
    user=trovik-wayland
    if ! id -u "$user" >/dev/null 2>&1; then
      [ "$(id -u)" -eq 0 ] || { echo "$0: sway runs as the user $user, whom only root can make" >&2; exit 1; }
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    fi
    own_runtime=$(mktemp -d)
    chown "$user:" "$own_runtime"
    chmod 700 "$own_runtime"
    {
      echo 'output * resolution '"${width}x${height}"' position 0 0'
      echo 'default_border none'
      echo 'focus_follows_mouse no'
      if [ $xwayland -eq 1 ]; then
        echo 'xwayland force'
        # Its Xwayland lets in root's clients too (the tests'), then says its display.
        echo "exec sh -c 'xhost +si:localuser:root >/dev/null && printf %s \"\$DISPLAY\" >$own_runtime/display'"
      else
        echo 'xwayland disable'
      fi
    } >"$own_runtime/config"
    chown "$user:" "$own_runtime/config"
    # sway is this process's child (setpriv execs it): its process id is the one stopped.
    setpriv --reuid="$user" --regid="$user" --clear-groups \
      env -i PATH="$PATH" HOME="$own_runtime" XDG_RUNTIME_DIR="$own_runtime" DISPLAY="$DISPLAY" \
      WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 \
      sway --config "$own_runtime/config" </dev/null >>"$log" 2>&1 &
    compositor_pid=$!
    sway_socket() { ls "$own_runtime" | grep -m1 -x 'wayland-[0-9]*' >/dev/null && test -S "$own_runtime/$(ls "$own_runtime" | grep -m1 -x 'wayland-[0-9]*')"; }
    wait_for 30 sway_socket
    ln -s "$own_runtime/$(ls "$own_runtime" | grep -m1 -x 'wayland-[0-9]*')" "$runtime/$socket"
    if [ $xwayland -eq 1 ]; then
      wait_for 30 test -s "$own_runtime/display"
      cp "$own_runtime/display" "$xdisplay_file"
    fi
    ;;
esac

export TROVIK_OUTPUT_DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket"
export TROVIK_COMPOSITOR="$compositor"
if [ $xwayland -eq 1 ]; then
  DISPLAY=$(cat "$xdisplay_file")
  export DISPLAY
else
  unset DISPLAY
fi
status=0
"$@" || status=$?
if [ $status -ne 0 ]; then
  # What the compositor saw is the first thing to read when a session's tests fail: keep its log.
  kept=$(mktemp --tmpdir "trovik-$compositor-XXXXXX.log")
  cp "$log" "$kept" 2>/dev/null || true
  echo "$0: the command failed (exit $status); $compositor's log is kept in $kept" >&2
fi
exit $status
