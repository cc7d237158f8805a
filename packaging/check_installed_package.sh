#!/usr/bin/env bash
# Proves the Debian package as a user meets it: installs it with apt-get (the dependencies
# resolve), runs the installed programs on copies of the examples, builds tests/consumer
# against /usr with find_package, asks the programs their version and the installed bash
# completion for words, finds the manual pages and checks the paths they name,
# verifies the installed files against the package's checksums, then removes the package and
# checks that none of its files is left. Needs root. Usage: packaging/check_installed_package.sh DEB
#
# The package is removed again however the check ends (the machine may be shared), and a
# package that is already installed is left alone: the check then fails before touching it.
set -euo pipefail
deb=$(realpath "${1:?usage: packaging/check_installed_package.sh PACKAGE.deb}")
top=$(cd "$(dirname "$0")/.." && pwd)
name=$(dpkg-deb -f "$deb" Package)
apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300)

fail() { echo "check_installed_package: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; }

[[ $(id -u) -eq 0 ]] || fail "needs root (apt-get install)"
installed && fail "$name is installed already; remove it first (apt-get remove $name)"

work=$(mktemp -d)
we_installed=0
cleanup() {
    local status=$?
    if ((we_installed)) && installed; then
        echo "check_installed_package: removing $name" >&2
        "${apt_get[@]}" remove "$name" >/dev/null || status=1
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap 'echo "check_installed_package: failed (status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

echo "+ apt-get install $deb"
we_installed=1
"${apt_get[@]}" install "$deb" >/dev/null
dpkg-query -L "$name" >"$work/files"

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
version=$(dpkg-deb -f "$deb" Version)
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

echo "+ tests/consumer against /usr"
cmake -S "$top/tests/consumer" -B "$work/consumer" -G Ninja >/dev/null
sdk_dir=$(sed -n 's/^sdk_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")
[[ $sdk_dir == /usr/lib/cmake/sdk ]] || fail "find_package(sdk) found $sdk_dir, not /usr/lib/cmake/sdk"
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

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

echo "+ the installed files against the package's checksums, its copyright file and changelog"
dpkg --verify "$name" || fail "dpkg --verify $name found files that differ from the package"
doc=/usr/share/doc/$name
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$doc/copyright is not in the machine-readable format"
top_entry=$(zcat "$doc/changelog.Debian.gz" | sed -n 1p)
[[ $top_entry == "$name ($version) "* ]] ||
    fail "the top entry of $doc/changelog.Debian.gz is '$top_entry', not $name $version"

echo "+ apt-get remove $name"
cd /
"${apt_get[@]}" remove "$name" >/dev/null
left=0
while IFS= read -r file; do
    # Shared directories (/usr, /usr/bin, ...) stay; every file and link of the package goes.
    if [[ -L $file || (-e $file && ! -d $file) ]]; then
        echo "left behind: $file" >&2
        left=1
    fi
done <"$work/files"
for dir in /usr/include/corvane-sdk-tools /usr/lib/corvane-sdk-tools \
    /usr/libexec/corvane-sdk-tools /usr/lib/cmake/sdk; do
    [[ ! -e $dir ]] || { echo "left behind: $dir" >&2; left=1; }
done
((left == 0)) || fail "files of $name are left after apt-get remove"
echo "check_installed_package: $name installs, works, builds the consumer and removes cleanly"
