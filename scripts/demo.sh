#!/usr/bin/env bash
# Installs what is needed, builds trovik-host and runs a short demo through every way into the
# extension: both contextual menus, each submenu item, the toolbar click with each modifier, the
# Finder script fallback, a refused automation and the settings writer. Pictures of the HUD and
# the toolbar image land in demo-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target trovik-host

host="$PWD/build/trovik-host"
out="$PWD/demo-out"
rm -rf "$out"
mkdir -p "$out/home" "$out/files/Photos"
touch "$out/files/Report 2026.pdf" "$out/files/it's here.txt" "$out/files/notes.md"
cd "$out/files"
export LANG=en_US.UTF-8 LC_ALL= LANGUAGE=
# A home of the demo's own, so that the real settings file is never touched.
trovik() { "$host" --user-home "$out/home" "$@"; }
# Each step prints its command as a shell reads it back (every word quoted as needed by printf
# %q), so that it can be pasted into a terminal as it is, from the folder printed first.
step() {
  printf '\n\033[1m== %s\033[0m\n$' "$1"
  printf ' %q' "$host" --user-home "$out/home" "${@:2}"
  printf '\n'
  trovik "${@:2}"
}
printf '$ cd %q\n' "$PWD"

step "The contextual menu for selected items (default: plain paths)" \
  --select "Report 2026.pdf" --select Photos menu items
step "The containing application switches the default to shell-quoted paths" \
  settings set-shell true
step "The contextual menu for a window's folder now offers plain paths in its submenu" \
  --target . menu container
step "Main item: copies in the default style" \
  --select "Report 2026.pdf" --select "it's here.txt" --hud-png "$out/hud-copied.png" choose "Copy Path"
step "Submenu: plain paths" --select "Report 2026.pdf" --select Photos choose "Copy Path As/Plain Paths"
step "Submenu: shell-quoted paths" --select "it's here.txt" choose "Copy Path As/Shell-Quoted Paths"
step "Submenu: names only" --select "Report 2026.pdf" --select notes.md choose "Copy Path As/Names Only"
step "Toolbar click, no modifier: the default style" --select notes.md --select Photos menu toolbar
step "Toolbar click with Option: the other of paths and shell" --option --select "Report 2026.pdf" menu toolbar
step "Toolbar click with Shift: names" --shift --select "Report 2026.pdf" menu toolbar
step "Toolbar click with Option and Shift: Option wins" --option --shift --select notes.md menu toolbar
step "Toolbar click with Command: ignored, the default style" --command --select notes.md menu toolbar
step "Toolbar click with Control: ignored, the default style" --control --select notes.md menu toolbar
step "No selection reported (an iCloud folder): Finder is asked by script" \
  --finder-select "/Users/demo/Library/Mobile Documents/com~apple~CloudDocs/Plan.key" \
  --finder-select "/Users/demo/Library/Mobile Documents/com~apple~CloudDocs/Drafts/" action copyPaths:
step "The user refused automation: a warning, then the privacy settings open" \
  --automation deny --mouse 1900,1070 --hud-png "$out/hud-warning.png" action copyPaths:
step "The containing application switches back to plain paths" settings set-shell false
step "The toolbar item" toolbar
step "The toolbar image at 1x, 2x and 3x" toolbar-image "$out"
step "The same copy, as JSON for scripts" --json --select "Report 2026.pdf" --select Photos action copyPaths:
LANG=de_DE.UTF-8 trovik --select "Report 2026.pdf" --select Photos --hud-png "$out/hud-german.png" action copyPaths: >/dev/null

printf '\nPictures: %s\n' "$(cd "$out" && ls *.png | tr '\n' ' ')"
# (The README's pictures of the panel come from scripts/hud-screenshots.sh, with paths of a
# demo user instead of this folder's.)
