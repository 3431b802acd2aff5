#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh left in build-package/ (or in the folder
# given) with Debian's and freedesktop.org's own tools:
#   - lintian --pedantic on every binary package: no error and no warning (notes and pedantic
#     remarks are printed and counted);
#   - appstreamcli validate --pedantic --no-net on each AppStream file the packages install:
#     nothing to remark at all;
#   - desktop-file-validate on the settings application's desktop entry: nothing to remark;
#   - each man page renders with man -l, with no warning from groff;
#   - dpkg-deb -c: each file manager's plugin lies where that file manager looks for it (its
#     extension library's pkg-config variable; Qt's plugin folder for Dolphin), with its
#     AppStream add-on, and the D-Bus activation file names the service program the package holds.
# Exits 1 naming each failure, 0 when all pass.
# Usage: scripts/check-packages.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build-package}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

shopt -s nullglob
debs=("$folder"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "no packages in $folder: run scripts/package.sh" >&2; exit 1; }
source scripts/file-managers.sh
mapfile -t file_managers < <(fm_names)  # host/plugins/file-managers.tsv
for package in trovik "${file_managers[@]/#/trovik-}"; do
  [ -e "$(ls "$folder/${package}"_*.deb 2>/dev/null | head -n1)" ] || fail "no $package package"
done

# lintian, which warns when run as root but checks the same.
lintian_out=$(lintian --pedantic --display-info --display-experimental --show-overrides --no-tag-display-limit "${debs[@]}" 2>&1 |
  grep -v '^running with root privileges' || true)
count() { printf '%s\n' "$lintian_out" | grep -c "^$1: " || true; }
errors=$(count E) warnings=$(count W) infos=$(count I) pedantic=$(count P) experimental=$(count X)
overridden=$(count O)
echo "lintian on ${#debs[@]} packages: $errors errors, $warnings warnings, $infos notes," \
  "$pedantic pedantic, $experimental experimental, $overridden overridden"
printf '%s\n' "$lintian_out" | grep -E '^[EWIPXO]: ' || true
[ "$errors" -eq 0 ] && [ "$warnings" -eq 0 ] && pass "lintian: no error, no warning" ||
  fail "lintian: $errors errors, $warnings warnings"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done

metainfo=("$unpacked"/usr/share/metainfo/*.xml)
[ ${#metainfo[@]} -eq 6 ] || fail "${#metainfo[@]} AppStream files, not one for trovik and each file manager"
for file in "${metainfo[@]}"; do
  out=$(appstreamcli validate --pedantic --no-net --no-color "$file" 2>&1) &&
    ! printf '%s\n' "$out" | grep -qE '^[EWIP]: ' &&
    pass "appstreamcli validate ${file##*/}" ||
    fail "appstreamcli validate ${file##*/}: $out"
done

desktop=$unpacked/usr/share/applications/trovik-settings.desktop
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] &&
  pass "desktop-file-validate trovik-settings.desktop" ||
  fail "desktop-file-validate trovik-settings.desktop: ${out:-missing}"

pages=("$unpacked"/usr/share/man/man*/*)
[ ${#pages[@]} -gt 0 ] || fail "no man page"
for page in "${pages[@]}"; do
  name=${page##*/}
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$unpacked/man.err") || true
  if [ -s "$unpacked/man.err" ] || ! grep -q '^NAME' <<<"$text" ||
    ! grep -q '^SYNOPSIS' <<<"$text"; then
    fail "man -l $name: $(cat "$unpacked/man.err")"
  else
    pass "man -l $name renders ($(wc -l <<<"$text") lines)"
  fi
done
# Every program in the user's PATH has its page.
for program in "$unpacked"/usr/bin/*; do
  [ -e "$unpacked/usr/share/man/man1/${program##*/}.1.gz" ] || fail "no man page for ${program##*/}"
done

# Where each file manager looks for its plugins.
where() {
  case $1 in
    thunar) pkg-config --variable=extensionsdir thunarx-3 ;;
    nautilus) pkg-config --variable=extensiondir libnautilus-extension-4 ;;
    nemo) pkg-config --variable=extensiondir libnemo-extension ;;
    caja) pkg-config --variable=extensiondir libcaja-extension ;;
    dolphin) echo "$(qmake -query QT_INSTALL_PLUGINS 2>/dev/null ||
      /usr/lib/qt5/bin/qmake -query QT_INSTALL_PLUGINS)/kf5/kfileitemaction" ;;
  esac
}
for fm in "${file_managers[@]}"; do
  deb=$(ls "$folder/trovik-${fm}"_*.deb 2>/dev/null | head -n1) || true
  [ -n "$deb" ] || continue
  dir=$(where "$fm")
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  if grep -qx "\.$dir/trovik-$fm\.so" <<<"$listing" &&
    grep -qx "\./usr/share/metainfo/app\.trovik\.$fm\.metainfo\.xml" <<<"$listing"; then
    pass "trovik-$fm holds $dir/trovik-$fm.so and its AppStream add-on"
  else
    fail "trovik-$fm: no $dir/trovik-$fm.so or no metainfo in: $(tr '\n' ' ' <<<"$listing")"
  fi
done
service=$unpacked/usr/share/dbus-1/services/org.trovik.Extension.service
exec_line=$(sed -n 's/^Exec=//p' "$service" 2>/dev/null)
[ -n "$exec_line" ] && [ -x "$unpacked$exec_line" ] &&
  pass "the D-Bus activation file starts $exec_line, which trovik holds" ||
  fail "the D-Bus activation file's Exec=${exec_line:-(none)} is not in trovik"

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all package checks passed"
