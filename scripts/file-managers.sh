# shellcheck shell=bash
# The list of file managers (host/plugins/file-managers.tsv) for the scripts: source this file.
#   fm_names                 the names, one a line, in the table's order
#   fm_known NAME            whether NAME is one of them
#   fm_get NAME COLUMN       NAME's field in COLUMN (as the "#:" line names it), "" for "-";
#                            a list's commas are kept (fm_list splits them)
#   fm_list NAME COLUMN      the same field, one item a line
#   fm_where COLUMN VALUE    the names whose COLUMN is VALUE
#   fm_labels                the CTest labels of their suites as one regular expression (a|b|c)
#   fm_usage                 the names as a usage line shows them (a|b|c)
# Each fails with a message naming the table when a column or a name is not in it.
fm_table="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/host/plugins/file-managers.tsv"
[ -r "$fm_table" ] || { echo "no list of file managers at $fm_table" >&2; return 1; }

# awk over the table with the column COLUMN's number in "c" (0 when there is none).
fm_awk() {
  local column=$1
  shift
  awk -v want="$column" '
    /^#:/ {
      sub(/^#:[ \t]*/, ""); n = split($0, names, /[ \t]+/)
      for (i = 1; i <= n; i++) if (names[i] == want) c = i
      if (!c) { print "file-managers.tsv has no column \"" want "\"" > "/dev/stderr"; exit 2 }
      next
    }
    /^#/ || NF == 0 { next }
    '"$1"'
  ' "$fm_table"
}
fm_names() { fm_awk name '{ print $1 }'; }
fm_known() { [[ $'\n'$(fm_names)$'\n' == *$'\n'"$1"$'\n'* ]]; }
fm_get() {
  fm_known "$1" || { echo "file-managers.tsv has no file manager \"$1\"" >&2; return 2; }
  fm_awk "$2" '$1 == "'"$1"'" { print ($c == "-" ? "" : $c) }'
}
fm_list() { fm_get "$1" "$2" | tr ',' '\n' | sed '/^$/d'; }
fm_where() { fm_awk "$1" '$c == "'"$2"'" { print $1 }'; }
fm_labels() { fm_names | paste -sd'|'; }
fm_usage() { fm_labels; }
