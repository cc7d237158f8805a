#!/usr/bin/env bash
# Checks that installed manual pages name the install they belong to: every path that the
# FILES and SEE ALSO sections of each PAGE (compressed, as installed) name lies below PREFIX
# and exists, and no placeholder of the page sources is left in any page. The pages together
# must name at least one path, so that pages which lost their paths cannot pass.
# Usage: packaging/check_man_paths.sh PREFIX PAGE.1.gz...
set -euo pipefail
fail() { echo "check_man_paths: $*" >&2; exit 1; }
(($# >= 2)) || fail "usage: packaging/check_man_paths.sh PREFIX PAGE.1.gz..."
prefix=$1
shift
[[ $prefix == /* ]] || fail "PREFIX must be absolute: $prefix"
[[ $prefix == / ]] || prefix=${prefix%/}

# The paths in the roff source of the FILES and SEE ALSO sections: words that start with a
# slash, once font changes, \-, \& and \% are undone, without trailing punctuation.
section_paths() {
    zcat "$1" | awk '
        /^\.SH/ { section = $0; sub(/^\.SH[ \t]+/, "", section); gsub(/"/, "", section); next }
        section == "FILES" || section == "SEE ALSO" { print }' |
        sed -e 's/\\f[BIRP]//g; s/\\f([A-Z][A-Z]//g; s/\\-/-/g; s/\\&//g; s/\\%//g' |
        grep -o '\(^\|[[:space:]]\)/[^[:space:]]*' | sed -e 's/^[[:space:]]*//; s/[.,;:)]*$//' || true
}

named=0
for page in "$@"; do
    [[ -f $page ]] || fail "no manual page $page"
    left=$(zcat "$page" | grep -o '@[A-Z_]*@' | sort -u | tr '\n' ' ') || true
    [[ -z $left ]] || fail "$page: placeholders left: $left"
    while IFS= read -r path; do
        [[ -n $path ]] || continue
        named=$((named + 1))
        [[ $path == "$prefix"/* ]] || fail "$page names $path, which is not below $prefix"
        [[ -e $path || -L $path ]] || fail "$page names $path, which does not exist"
        echo "  $(basename "$page"): $path"
    done < <(section_paths "$page")
done
((named > 0)) || fail "the pages name no path below $prefix at all: $*"
echo "check_man_paths: every path the pages name is below $prefix and exists"
