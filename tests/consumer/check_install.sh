#!/usr/bin/env bash
# Builds what an outside project builds against an install of the libraries below PREFIX (/usr
# for the Debian package), and runs it:
#   1. tests/consumer with find_package(CorvaneSdk): the gate as a library, and every installed
#      header compiled on its own;
#   2. tests/consumer/one_component with find_package(CorvaneSdk COMPONENTS soc_probe) while
#      pkg-config, OpenSSL and Threads cannot be found: a library that needs none of them is
#      found without them, and one that does (zel_sync) is refused at the configure;
#   3. tests/consumer/main.cpp built with g++ and nothing but what
#      `pkg-config --cflags --libs corvane-sdk-zel_sync` says; corvane-sdk names every module.
# Usage: tests/consumer/check_install.sh PREFIX WORK_DIR
set -euo pipefail
fail() { echo "check_install: $*" >&2; exit 1; }
(($# == 2)) || fail "usage: tests/consumer/check_install.sh PREFIX WORK_DIR"
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake_args=(-G Ninja -DCMAKE_PREFIX_PATH="$prefix")
# The install's modules are in lib/pkgconfig or, in the Debian package, lib/<triplet>/pkgconfig.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$(gcc -dumpmachine)/pkgconfig"

echo "+ tests/consumer with find_package(CorvaneSdk), every installed header on its own"
cmake -S "$here" -B "$work/consumer" "${cmake_args[@]}" >"$work/consumer.log" ||
    fail "the consumer's configure failed: $(cat "$work/consumer.log")"
found=$(sed -n 's/^CorvaneSdk_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")
[[ $found == "$prefix/lib/cmake/CorvaneSdk" ]] ||
    fail "find_package(CorvaneSdk) found '$found', not $prefix/lib/cmake/CorvaneSdk"
grep -- '-- installed headers' "$work/consumer.log"
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

echo "+ find_package(CorvaneSdk COMPONENTS soc_probe) without pkg-config, OpenSSL and Threads"
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON)
cmake -S "$here/one_component" -B "$work/soc_probe" "${cmake_args[@]}" "${hidden[@]}" \
    >"$work/soc_probe.log" 2>&1 || fail "the soc_probe configure failed: $(cat "$work/soc_probe.log")"
cmake --build "$work/soc_probe" >/dev/null
"$work/soc_probe/one_component"
status=0
cmake -S "$here/one_component" -B "$work/zel_sync" "${cmake_args[@]}" "${hidden[@]}" \
    -DCOMPONENT=zel_sync >"$work/zel_sync.log" 2>&1 || status=$?
((status != 0)) || fail "COMPONENTS zel_sync was found without Threads"
grep -q 'Threads' "$work/zel_sync.log" ||
    fail "the refused zel_sync configure does not name Threads: $(cat "$work/zel_sync.log")"
echo "one component: COMPONENTS zel_sync refused without Threads, as it must be"

echo "+ pkg-config: tests/consumer/main.cpp built with corvane-sdk-zel_sync's flags alone"
flags=$(pkg-config --cflags --libs corvane-sdk-zel_sync) || fail "pkg-config corvane-sdk-zel_sync failed"
echo "pkg-config --cflags --libs corvane-sdk-zel_sync: $flags"
# shellcheck disable=SC2086 # the flags are words
g++ -std=c++20 -o "$work/pkg-config-consumer" "$here/main.cpp" $flags
"$work/pkg-config-consumer"
modules=$(pkg-config --print-requires corvane-sdk | wc -l)
libraries=$(find "$prefix/lib" -path '*/pkgconfig/corvane-sdk-*.pc' | wc -l)
((modules == libraries && modules > 0)) ||
    fail "corvane-sdk requires $modules modules, but $libraries corvane-sdk-*.pc are installed"
pkg-config --exists --print-errors corvane-sdk
echo "check_install: the CMake package and the pkg-config modules below $prefix build and run the consumers"
