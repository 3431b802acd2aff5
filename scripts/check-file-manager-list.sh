#!/usr/bin/env bash
# Checks that the list of file managers (host/plugins/file-managers.tsv) is the only one:
# - each row's plugin folder, suite and picture script exist, and every folder of host/plugins is
#   a row's or one of the folders the plugins share;
# - no script and no CMakeLists.txt names two file managers on a line of code: a set written by
#   hand, which a new row would not reach (comments may name them);
# - with BUILD-DIR (as CTest runs it, after the build): every CTest label is a file manager's, or
#   one of those below; and each file manager whose plugin is built (BUILT...) has tests under its
#   label. A suite whose label is in neither list would run with the tests that have no display.
# Prints each fault and fails if there is any.
# Usage: scripts/check-file-manager-list.sh [BUILD-DIR [BUILT...]]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/file-managers.sh
# The folders of host/plugins that hold no file manager's plugin but what the plugins share.
shared_folders=(common menus gdk gtk3 gtk4)
# The labels of tests that need no display, and those of the desktop and of Wayland.
display_free_labels=(threaded host fault service plugins)
display_labels=(desktop wayland)
# Files this check leaves alone: the Debian packages' build, which lists the packages it makes.
exempt=(scripts/package.sh)

status=0
fault() {
  echo "file managers: $*"
  status=1
}

mapfile -t names < <(fm_names)
[ ${#names[@]} -gt 0 ] || fault "host/plugins/file-managers.tsv lists no file manager"
folders=()
for fm in "${names[@]}"; do
  folder=$(fm_get "$fm" folder)
  folders+=("$folder")
  [ -f "host/plugins/$folder/CMakeLists.txt" ] || fault "$fm's folder host/plugins/$folder has no CMakeLists.txt"
  suite=$(fm_get "$fm" suite)
  [ -z "$suite" ] || [ -e "$suite" ] || fault "$fm's suite $suite does not exist"
  pictures=$(fm_get "$fm" pictures)
  [ -z "$pictures" ] || [ -x "scripts/$pictures" ] || fault "$fm's pictures script scripts/$pictures does not exist"
done
for dir in host/plugins/*/; do
  dir=$(basename "$dir")
  [[ " ${folders[*]} ${shared_folders[*]} " == *" $dir "* ]] ||
    fault "host/plugins/$dir is no row's folder in host/plugins/file-managers.tsv (and not a shared folder)"
done

# Two names on one line of code: words of letters, digits, "_" and "-" (nemo-caja is one word,
# the folder; trovik-caja is caja's).
while IFS= read -r file; do
  hits=$(awk -v names="${names[*]}" '
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) known[list[i]] = 1 }
    /^[[:space:]]*#/ { next }
    {
      split("", seen); count = 0
      words = split($0, w, /[^A-Za-z0-9_-]+/)
      for (i = 1; i <= words; i++) {
        word = w[i]; sub(/^trovik-/, "", word)
        if (word in known && !(word in seen)) { seen[word] = 1; count++ }
      }
      if (count >= 2) print "  " FILENAME ":" FNR ": " $0
    }' "$file")
  [ -z "$hits" ] || fault "a set of file managers written by hand (take it from the list):
$hits"
done < <({ ls scripts/*.sh .ci/run; git ls-files '*CMakeLists.txt' '*.cmake'; } | sort -u |
  grep -vxF -e scripts/file-managers.sh -e scripts/check-file-manager-list.sh "${exempt[@]/#/-e}")

if [ $# -ge 1 ]; then
  build=$1
  shift
  mapfile -t labels < <(ctest --test-dir "$build" --print-labels | sed -n 's/^ \+//p')
  [ ${#labels[@]} -gt 0 ] || fault "ctest in $build prints no label"
  for label in "${labels[@]}"; do
    [[ " ${names[*]} ${display_free_labels[*]} ${display_labels[*]} " == *" $label "* ]] ||
      fault "the CTest label \"$label\" is neither a file manager's (host/plugins/file-managers.tsv)" \
        "nor one that scripts/check-file-manager-list.sh knows: its tests would run without a display"
  done
  for fm in "$@"; do
    fm_known "$fm" || fault "\"$fm\" is built but not in host/plugins/file-managers.tsv"
    count=$(ctest --test-dir "$build" -N -L "^$fm\$" | sed -n 's/^Total Tests: //p')
    [ "${count:-0}" -gt 0 ] || fault "$fm's plugin is built, but no test carries the label $fm"
  done
fi
[ $status -ne 0 ] || echo "file managers: ok (${names[*]})"
exit $status
