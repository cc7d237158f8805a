#!/usr/bin/env bash
# Proves the two Debian packages as a user meets them. Installs corvane-sdk-tools alone with
# apt-get (its dependencies resolve) and checks that it holds none of the development files;
# runs the installed programs on copies of the examples, asks them their version and the
# installed bash completion for words, finds the manual pages and checks the paths they name.
# Then installs corvane-sdk-dev and builds the consumers against /usr
# (tests/consumer/check_install.sh: find_package(CorvaneSdk), every installed header on its own,
# one component found without the outside packages it does not need, and pkg-config). Verifies the installed files
# against the packages' checksums, their copyright files and changelogs, then removes
# corvane-sdk-dev (corvane-sdk-tools still works) and corvane-sdk-tools, and checks that none of
# their files is left. Needs root.
# Usage: packaging/check_installed_package.sh build/package/*.deb   (the two packages)
#
# The packages are removed again however the check ends (the machine may be shared), and a
# package that is already installed is left alone: the check then fails before touching it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300)
tools=corvane-sdk-tools
dev=corvane-sdk-dev

fail() { echo "check_installed_package: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

(($# == 2)) || fail "usage: packaging/check_installed_package.sh TOOLS.deb DEV.deb (build/package/*.deb)"
declare -A debs=()
for deb in "$@"; do
    deb=$(realpath "$deb")
    debs[$(dpkg-deb -f "$deb" Package)]=$deb
done
[[ -n ${debs[$tools]:-} && -n ${debs[$dev]:-} ]] ||
    fail "give the packages $tools and $dev, not: ${!debs[*]}"
[[ $(id -u) -eq 0 ]] || fail "needs root (apt-get install)"
for name in "$tools" "$dev"; do
    installed "$name" && fail "$name is installed already; remove it first (apt-get remove $name)"
done

work=$(mktemp -d)
we_installed=()
cleanup() {
    local status=$? name
    for name in "$dev" "$tools"; do
        if [[ " ${we_installed[*]} " == *" $name "* ]] && installed "$name"; then
            echo "check_installed_package: removing $name" >&2
            "${apt_get[@]}" remove "$name" >/dev/null || status=1
        fi
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap 'echo "check_installed_package: failed (status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

# Every file and link of a package is gone once it is removed (shared directories stay).
check_removed() {
    local name=$1 left=0 file
    while IFS= read -r file; do
        if [[ -L $file || (-e $file && ! -d $file) ]]; then
            echo "left behind: $file" >&2
            left=1
        fi
    done <"$work/files-$name"
    ((left == 0)) || fail "files of $name are left after apt-get remove"
}

echo "+ apt-get install ${debs[$tools]}"
we_installed+=("$tools")
"${apt_get[@]}" install "${debs[$tools]}" >/dev/null
dpkg-query -L "$tools" >"$work/files-$tools"
dev_dirs=(/usr/include/corvane-sdk-tools /usr/lib/corvane-sdk-tools /usr/lib/cmake/CorvaneSdk
    "/usr/lib/$(gcc -dumpmachine)/pkgconfig/corvane-sdk.pc")
for dir in "${dev_dirs[@]}"; do
    [[ ! -e $dir ]] || fail "$tools alone installed $dir, which belongs to $dev"
done

# Only the installed copies: nothing from the build trees or a developer's PATH.
export PATH=/usr/bin:/bin
unset CVR_SDK_ROOT CVR_ZEL_PUBLIC_ROOT
[[ $(command -v zel_sync) == /usr/bin/zel_sync ]] || fail "zel_sync is not /usr/bin/zel_sync"

echo "+ zel_sync check / sync / check on a copy of examples/workspace"
cp -R "$top/examples/workspace" "$work/workspace"
cd "$work/workspace/corvane-sdk"
status=0
zel_sync check >"$work/check1" || status=$?
[[ $status -eq 1 ]] || fail "zel_sync check before the sync: status $status, not 1 (drift)"
grep -q 'DRIFT' "$work/check1" || fail "zel_sync check reported no drift: $(cat "$work/check1")"
zel_sync sync >/dev/null
zel_sync check >"$work/check2" || fail "zel_sync check after the sync failed: $(cat "$work/check2")"
grep -q '^ZEL drift gate: OK' "$work/check2" || fail "no OK line: $(cat "$work/check2")"

echo "+ mmap_locator, cvr linux mmap and prebuild_shim on a copy of examples/linux_project"
cp -R "$top/examples/linux_project" "$work/project"
cd "$work/project"
# An answer at all shows that the locator loaded its plug-in from the installed package tree.
located=$(mmap_locator)
[[ $located == "$work/project/sw/linux/system_memory_map.yml" ]] ||
    fail "mmap_locator printed '$located'"
cvr linux mmap >/dev/null
[[ -s sw/linux/gen/update_address_map.tcl ]] || fail "cvr linux mmap wrote no TCL script"
prebuild_shim
[[ -s sw/linux/gen/build_stamp.txt ]] || fail "prebuild_shim ran no pre_build hook"

echo "+ --version of the installed programs, and their bash completion"
version=$(dpkg-deb -f "${debs[$tools]}" Version)
for program in zel_sync cvr prebuild_shim; do
    said=$("$program" --version)
    # The programs say the upstream version; the package's adds the Debian revision.
    [[ "$version" == "${said#"$program "}-"* && $said == "$program "* ]] ||
        fail "$program --version said '$said' (package version $version)"
done
completions=/usr/share/bash-completion/completions
for program in zel_sync cvr; do
    [[ -f $completions/$program ]] || fail "no bash completion $completions/$program"
done
# What a user's Tab gives, asked of the installed files in a bare bash.
words=$(bash --norc --noprofile -c '
    source "$1/zel_sync"; source "$1/cvr"
    ask() { local f; f=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\).*/\1/p")
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
            COMPREPLY=(); "$f" "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"; echo "${COMPREPLY[*]}"; }
    ask zel_sync s; ask cvr linux ""' _ "$completions")
[[ $words == $'sync\nmmap' ]] || fail "bash completion gave '$words', not sync and mmap"

echo "+ man -w, and the paths the installed pages name"
pages=()
for page in zel_sync mmap_locator cvr prebuild_shim; do
    found=$(man -w "$page")
    [[ $found == "/usr/share/man/man1/$page.1.gz" ]] || fail "man -w $page found $found"
    pages+=("$found")
done
for page in zel_sync mmap_locator cvr prebuild_shim; do
    MANPAGER=cat MANWIDTH=80 man "$page" 2>&1 >/dev/null | { ! grep .; } || fail "man $page warned"
done
"$top/packaging/check_man_paths.sh" /usr "${pages[@]}"

echo "+ apt-get install ${debs[$dev]}"
we_installed+=("$dev")
"${apt_get[@]}" install "${debs[$dev]}" >/dev/null
dpkg-query -L "$dev" >"$work/files-$dev"
[[ $(dpkg-deb -f "${debs[$dev]}" Version) == "$version" ]] || fail "$dev is not version $version"

echo "+ the consumers against /usr (no C++ standard set): CMake package, one component, pkg-config"
"$top/tests/consumer/check_install.sh" /usr "$work/consumer"

echo "+ the installed files against the packages' checksums, their copyright files and changelogs"
for name in "$tools" "$dev"; do
    dpkg --verify "$name" || fail "dpkg --verify $name found files that differ from the package"
    doc=/usr/share/doc/$name
    head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$doc/copyright is not in the machine-readable format"
    # Both packages come from one source, whose name the changelog's entries carry.
    top_entry=$(zcat "$doc/changelog.Debian.gz" | sed -n 1p)
    [[ $top_entry == "$tools ($version) "* ]] ||
        fail "the top entry of $doc/changelog.Debian.gz is '$top_entry', not $tools $version"
done

echo "+ apt-get remove $dev: its files go, $tools still works"
cd /
"${apt_get[@]}" remove "$dev" >/dev/null
check_removed "$dev"
zel_sync --version >/dev/null || fail "zel_sync no longer runs once $dev is removed"

echo "+ apt-get remove $tools"
"${apt_get[@]}" remove "$tools" >/dev/null
check_removed "$tools"
for dir in "${dev_dirs[@]}" /usr/libexec/corvane-sdk-tools; do
    [[ ! -e $dir ]] || fail "left behind: $dir"
done
echo "check_installed_package: $tools and $dev install, work, build the consumer and remove cleanly"
