#!/usr/bin/env bash
# Checks that two builds of the Debian packages gave the same bytes: every .deb of DIR_A has a
# twin of the same name in DIR_B, and the two are identical, and DIR_B has no other. For a pair
# that differs it says which members and which installed files differ.
# Usage: packaging/compare_packages.sh DIR_A DIR_B
set -euo pipefail
fail() { echo "compare_packages: $*" >&2; exit 1; }
(($# == 2)) || fail "usage: packaging/compare_packages.sh DIR_A DIR_B"
a=$1
b=$2
names() { (cd "$1" && ls ./*.deb 2>/dev/null | sed 's|^\./||') || true; }
[[ -n $(names "$a") ]] || fail "no .deb in $a"
[[ $(names "$a") == "$(names "$b")" ]] ||
    fail "the builds made other packages: $(names "$a" | xargs) and $(names "$b" | xargs)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differ=0
for deb in $(names "$a"); do
    if cmp -s "$a/$deb" "$b/$deb"; then
        echo "  same bytes: $deb ($(stat -c %s "$a/$deb") bytes, sha256 $(sha256sum <"$a/$deb" | cut -c1-16)...)"
        continue
    fi
    differ=1
    echo "  DIFFERENT: $deb" >&2
    for side in a b; do
        dir=${!side}
        mkdir -p "$work/$side"
        dpkg-deb -R "$dir/$deb" "$work/$side/${deb%.deb}"
        dpkg-deb -c "$dir/$deb" >"$work/$side/${deb%.deb}.list"
    done
    diff "$work/a/${deb%.deb}.list" "$work/b/${deb%.deb}.list" >&2 || true
    diff -rq "$work/a/${deb%.deb}" "$work/b/${deb%.deb}" >&2 || true
done
((differ == 0)) || fail "the two builds differ (see above)"
echo "compare_packages: the packages of $a and $b are byte for byte the same"
