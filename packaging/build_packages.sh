#!/usr/bin/env bash
# Builds the Debian packages as a distribution does (./dev package runs it): makes the source
# package of this checkout and builds it with dpkg-buildpackage (debian/rules: debhelper's CMake
# build system, the distribution's hardening flags, the prefix /usr).
# Usage: packaging/build_packages.sh [--binary-only] OUT_DIR
#
# OUT_DIR is made afresh. The checkout's files (git's list of them: tracked ones and new ones
# that .gitignore does not leave out; everything but build/ outside git) become the upstream
# tarball OUT_DIR/<source>_<version>.orig.tar.gz, all but debian/; it is unpacked in OUT_DIR
# with debian/ added, and built there, so that the build writes nothing into the checkout. The
# tarball holds the files in name order, owned by root, with the time of the changelog's top
# entry, and no write bit for group and others: it is the same from every clone at any time.
# OUT_DIR then holds the two .deb files, the source package (.dsc, the two tarballs) and the
# .changes and .buildinfo; with --binary-only, the .deb files, .changes and .buildinfo alone.
#
# DEB_BUILD_OPTIONS is passed on as given (nocheck: no tests, and the build profile nocheck);
# JOBS=N adds parallel=N when it names no parallel= of its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "build_packages: $*" >&2; exit 1; }
binary_only=0
if [[ ${1:-} == --binary-only ]]; then
    binary_only=1
    shift
fi
(($# == 1)) || fail "usage: packaging/build_packages.sh [--binary-only] OUT_DIR"
out=$(realpath -m "$1")
case $out/ in
    "$top"/build/?*) ;;
    "$top"/*) fail "OUT_DIR must lie below build/ or outside the checkout: $out" ;;
esac

changelog=$top/debian/changelog
source=$(dpkg-parsechangelog -l "$changelog" -S Source)
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
upstream=${version%-*}
epoch=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)

# The checkout's files, NUL-terminated, relative to its top.
checkout_files() {
    if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        local file
        git -C "$top" ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                # A file deleted but not yet committed is no longer part of the sources.
                [[ -e $top/$file || -L $top/$file ]] && printf '%s\0' "$file"
            done
    else
        (cd "$top" && find . -path ./build -prune -o ! -type d -printf '%P\0')
    fi
}
tar_files() {
    tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode=go-w \
        -C "$top" "$@" --null -T - -cf -
}

rm -rf "$out"
mkdir -p "$out"
tree=$out/$source-$upstream
checkout_files | grep -zv '^debian/' | tar_files --transform "s,^,$source-$upstream/," |
    gzip -9n >"$out/${source}_$upstream.orig.tar.gz"
tar -xzf "$out/${source}_$upstream.orig.tar.gz" -C "$out"
checkout_files | grep -z '^debian/' | tar_files | tar -xf - -C "$tree"

options=${DEB_BUILD_OPTIONS:-}
if [[ -n ${JOBS:-} && " $options " != *" parallel="* ]]; then
    options="${options:+$options }parallel=$JOBS"
fi
build=(-us -uc)
((binary_only)) && build+=(-b)
# nocheck as a build profile too, so that the test packages (Build-Depends <!nocheck>) are not
# required of a build that runs no tests.
[[ " $options " == *" nocheck "* ]] && build+=(-Pnocheck)
echo "build_packages: dpkg-buildpackage ${build[*]} in $tree (DEB_BUILD_OPTIONS=$options)"
(cd "$tree" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage "${build[@]}")
rm -rf "$tree"
ls "$out"/*.deb
