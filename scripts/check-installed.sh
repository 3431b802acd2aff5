#!/usr/bin/env bash
# Checks the packages the way a user gets them: scripts/package.sh, then a minimal Debian 12 root
# (debootstrap --variant=minbase bookworm, from this machine's own Debian mirror), into which
# `apt-get install` puts trovik and trovik-thunar with Thunar. A normal user of that root starts a
# session bus with dbus-run-session (the bus itself started with no DISPLAY, no XAUTHORITY and no
# language, and no activation environment update) and Thunar on it, on a private Xvfb. Then:
#   - Trovik's "Copy Path" is found in Thunar's contextual menu by its title (AT-SPI) and chosen;
#   - xclip reads the path of the selected file from the CLIPBOARD;
#   - the confirmation panel (trovik-desktop's notification window) is seen on the display;
#   - once the session has ended, the copy still pastes, and trovik-desktop leaves when another
#     program takes the CLIPBOARD;
#   - `apt-get purge` leaves no file of Trovik's behind.
# Each check prints PASS or FAIL; the exit status is 1 when one failed. When the root cannot be
# made (not root, no debootstrap, no mirror reached) it says what it skipped and why, and exits 77.
#
# The pristine root is kept in $TROVIK_ROOT_CACHE (default ~/.cache/trovik), outside the tree,
# with the packages apt downloads; each run works on an overlay of it (a copy where overlays cannot
# be mounted), so the cache stays as debootstrap made it.
#
# Usage: scripts/check-installed.sh [--no-build]   (--no-build: the packages in build-package/)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
skip() {
  echo "SKIPPED: the installed-package check: $*" >&2
  exit 77
}
failures=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ "$(id -u)" -eq 0 ] || skip "it needs root (debootstrap, chroot and mounts)"
[ "${1:-}" = --no-build ] || scripts/package.sh >/dev/null
shopt -s nullglob
debs=("$repo"/build-package/trovik_*.deb "$repo"/build-package/trovik-thunar_*.deb)
[ ${#debs[@]} -eq 2 ] || { echo "no trovik and trovik-thunar packages in build-package/" >&2; exit 1; }

cache=${TROVIK_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trovik}
base=$cache/bookworm-minbase
mkdir -p "$cache/apt-archives/partial"

# This machine's own Debian sources (deb822 stanzas or one-line entries naming bookworm), for
# debootstrap's mirror and for the root's apt, so that the root gets the same package versions
# the packages were built against.
sources=$(python3 - /etc/apt/sources.list /etc/apt/sources.list.d/* <<'EOF'
import sys, re
stanzas = []
for path in sys.argv[1:]:
    try:
        text = open(path).read()
    except OSError:
        continue
    if path.endswith(".sources"):
        for block in re.split(r"\n\s*\n", text):
            fields = {}
            for line in block.splitlines():
                if line.startswith("#") or ":" not in line or line[0].isspace():
                    continue
                key, value = line.split(":", 1)
                fields[key.strip()] = value.strip()
            if fields.get("Types", "").split()[:1] == ["deb"] and "bookworm" in fields.get("Suites", ""):
                for uri in fields.get("URIs", "").split():
                    for suite in fields["Suites"].split():
                        stanzas.append((uri, suite, fields.get("Components", "main")))
    else:
        for line in text.splitlines():
            words = re.sub(r"\[[^]]*\]", "", line).split()
            if len(words) >= 3 and words[0] == "deb" and words[2].startswith("bookworm"):
                stanzas.append((words[1], words[2], " ".join(words[3:]) or "main"))
for uri, suite, components in stanzas:
    print(f"deb {uri} {suite} {components}")
EOF
)
mirror=$(awk '$3 == "bookworm" {print $2; exit}' <<<"$sources")
[ -n "$mirror" ] || skip "no Debian 12 (bookworm) source in /etc/apt/sources.list*"

if [ ! -d "$base" ]; then
  command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup.sh installs it)"
  echo "Making the Debian 12 root in $base from $mirror (once; reused after)"
  rm -rf "$base.partial"
  if ! debootstrap --variant=minbase bookworm "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 5 "$cache/debootstrap.log" >&2
    rm -rf "$base.partial"
    skip "debootstrap could not make the root from $mirror (log: $cache/debootstrap.log)"
  fi
  mv "$base.partial" "$base"
fi

work=$(mktemp -d /var/tmp/trovik-installed.XXXXXX)
root=$work/root
mounted=()
xvfb_pid=""
# Whatever still runs in the root (a bus, a file manager, a clipboard owner) is ended by its
# process id.
end_root_processes() {
  local link pid
  for link in /proc/[0-9]*/root; do
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] || continue
    pid=${link#/proc/}
    kill -9 "${pid%/root}" 2>/dev/null || true
  done
}
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  end_root_processes
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if ! grep -q " $work" /proc/mounts; then rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM
mount_in() {  # mount_in TARGET MOUNT-ARGS...
  local target=$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

mkdir -p "$work/upper" "$work/overlay-work" "$root"
if mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$root" 2>/dev/null; then
  mounted+=("$root")
else
  echo "no overlay mount here: working on a copy of the root"
  cp -a "$base/." "$root"
fi
mount_in "$root/proc" -t proc proc
mount_in "$root/sys" --rbind /sys
mount_in "$root/dev" --rbind /dev
mount_in "$root/run" -t tmpfs tmpfs
mount_in "$root/tmp" -t tmpfs tmpfs
mount_in "$root/var/cache/apt/archives" --bind "$cache/apt-archives"
mount_in "$root/debs" --bind "$repo/build-package"
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

# The packages, with Thunar (trovik-thunar's Depends) and what the check reads the session with.
tools=(xclip xdotool x11-utils python3-pyatspi at-spi2-core)
log=$work/apt.log
root_debs=()
for deb in "${debs[@]}"; do root_debs+=("/debs/${deb##*/}"); done
if in_root apt-get update >"$log" 2>&1 &&
  in_root apt-get install -y --no-install-recommends "${root_debs[@]}" "${tools[@]}" >>"$log" 2>&1; then
  pass "apt-get install ./trovik_*.deb ./trovik-thunar_*.deb with Thunar into a fresh Debian 12 root"
else
  tail -n 15 "$log" >&2
  fail "apt-get install of the packages (log above)"
  exit 1
fi
installed=$(in_root dpkg-query -L trovik trovik-thunar | sort -u)

# A normal user, and a private Xvfb (its socket reached from the root by its abstract name).
in_root useradd --create-home --shell /bin/bash ada
uid=$(in_root id -u ada)
install -d -m 700 -o "$uid" -g "$uid" "$root/run/user/$uid"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; exit 1; }
display=":$(head -n1 "$work/display")"

# The user's session: the bus knows nothing of the display or the language; Thunar does.
cat >"$root/tmp/session.py" <<'EOF'
# Runs as the user, on the session bus of dbus-run-session: starts Thunar on a folder of one file,
# selects it, opens the contextual menu, chooses Trovik's "Copy Path" found by its title through
# AT-SPI, then reports what the CLIPBOARD holds and whether trovik-desktop's panel was mapped.
import os, subprocess, sys, time
import pyatspi

home = os.environ["HOME"]
folder = os.path.join(home, "Sample")
os.makedirs(folder)
item = os.path.join(folder, "Q3 report.pdf")
open(item, "w").close()

def report(name, ok, detail=""):
    print(("PASS: " if ok else "FAIL: ") + name + (f" ({detail})" if detail else ""), flush=True)
    return ok

def until(deadline, probe):
    """probe() until it gives something true or the deadline passes; its last answer."""
    end = time.monotonic() + deadline
    while True:
        answer = probe()
        if answer or time.monotonic() > end:
            return answer
        time.sleep(0.05)

def x(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout

thunar = subprocess.Popen(["thunar", folder], stderr=open("/tmp/thunar.log", "w"))
window = until(60, lambda: x("xdotool", "search", "--onlyvisible", "--class", "Thunar").split())
if not report("Thunar's window shows", bool(window)):
    sys.exit(1)
x("xdotool", "windowfocus", "--sync", window[0])

def copy_path_item():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name.lower() != "thunar":
            continue
        found = pyatspi.findDescendant(
            app, lambda a: a.getRole() == pyatspi.ROLE_MENU_ITEM and a.name == "Copy Path"
            and a.getState().contains(pyatspi.STATE_SHOWING))
        if found:
            return found
    return None

# Everything in the view selected (the one file), then its contextual menu from the keyboard.
def open_menu():
    x("xdotool", "mousemove", "--window", window[0], "400", "300", "click", "1")
    x("xdotool", "key", "ctrl+a", "shift+F10")
    return until(5, copy_path_item)
menu_item = until(30, open_menu)
if not report("Trovik's \"Copy Path\" is in Thunar's contextual menu (AT-SPI)", bool(menu_item)):
    sys.exit(1)
menu_item.queryAction().doAction(0)

clipboard = until(20, lambda: x("xclip", "-o", "-selection", "clipboard") == item)
report("xclip reads the file's path from the CLIPBOARD", clipboard,
       "CLIPBOARD: " + repr(x("xclip", "-o", "-selection", "clipboard")))

def panel():
    for line in x("xwininfo", "-root", "-children").splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x"):
            continue
        props = x("xprop", "-id", words[0], "_NET_WM_WINDOW_TYPE", "_NET_WM_PID")
        if "_NET_WM_WINDOW_TYPE_NOTIFICATION" not in props or "IsViewable" not in x(
                "xwininfo", "-id", words[0]):
            continue
        pid = props.split("_NET_WM_PID(CARDINAL) = ")[-1].strip()
        try:
            if open(f"/proc/{pid}/comm").read().strip() == "trovik-desktop":
                return words[0]
        except OSError:
            pass
    return None
shown = until(10, panel)
report("the confirmation panel of trovik-desktop shows", bool(shown))

if not clipboard:
    print("Thunar's standard error:\n" + open("/tmp/thunar.log").read(), flush=True)
subprocess.run(["thunar", "-q"])
thunar.wait(timeout=30)
EOF
# (Into a file: what the session leaves running, such as a clipboard owner, keeps a pipe open.)
chroot --userspec="$uid:$uid" "$root" env -i HOME=/home/ada USER=ada LOGNAME=ada \
  PATH=/usr/bin:/bin XDG_RUNTIME_DIR="/run/user/$uid" \
  dbus-run-session -- env DISPLAY="$display" LANG=C.UTF-8 python3 /tmp/session.py \
  >"$work/session.log" 2>&1 </dev/null || true
session=$(cat "$work/session.log")
printf '%s\n' "$session" | grep -E '^(PASS|FAIL): ' || true
printf '%s\n' "$session" | grep -vE '^(PASS|FAIL): ' | sed 's/^/  | /' | tail -n 20
failures=$((failures + $(grep -c '^FAIL: ' <<<"$session" || true)))
grep -q '^PASS: the confirmation panel' <<<"$session" || [ -n "$(grep '^FAIL' <<<"$session")" ] ||
  fail "the session ended before its checks (output above)"
# With the session gone (and with it the service), the helper serves the copy until another
# program takes the CLIPBOARD, and then leaves.
helpers() {
  local link pid
  for link in /proc/[0-9]*/root; do
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] || continue
    pid=${link#/proc/}
    pid=${pid%/root}
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = trovik-desktop ] && echo "$pid"
  done
  return 0
}
until_true() {  # until_true SECONDS COMMAND...: runs COMMAND until it succeeds or time is up
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}
clipboard_is() { [ "$(DISPLAY=$display xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
no_helper() { [ -z "$(helpers)" ]; }
if grep -q '^PASS: xclip reads' <<<"$session"; then
  until_true 10 clipboard_is "/home/ada/Sample/Q3 report.pdf" &&
    pass "the copy still pastes after the session has ended" ||
    fail "the copy is gone with the session"
  printf taken | DISPLAY=$display xclip -selection clipboard -i -loops 1
  until_true 10 no_helper && pass "trovik-desktop leaves once another program takes the CLIPBOARD" ||
    fail "trovik-desktop stays after the CLIPBOARD was taken: $(helpers)"
  clipboard_is taken || true  # the one paste that ends xclip
else
  echo "NOT CHECKED: the copy after the session and the helper's leaving (no copy was made)"
fi
end_root_processes
kill "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# Purge: no file the packages installed, nor any other named for Trovik outside the user's home
# (the user's own settings are the user's), is left.
if in_root apt-get purge -y trovik trovik-thunar >>"$log" 2>&1; then
  umount -l "$root/debs"
  left=$(while read -r path; do
    [ "$path" = / ] || [ ! -e "$root$path" ] || [ -d "$root$path" ] || echo "$path"; done <<<"$installed"
    find "$root" -xdev \( -path "$root/home" -o -path "$root/tmp" \) -prune -o -iname '*trovik*' -print |
      sed "s|^$root||")
  [ -z "$left" ] && pass "apt-get purge trovik trovik-thunar leaves no file of Trovik's" ||
    fail "apt-get purge left: $(tr '\n' ' ' <<<"$left")"
else
  tail -n 10 "$log" >&2
  fail "apt-get purge trovik trovik-thunar"
fi

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "the installed packages passed every check"
