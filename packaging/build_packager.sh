#!/usr/bin/env bash
# The build a distribution makes, from which the Debian packages are made (./dev package runs
# it): a plain configure without presets, RelWithDebInfo, g++, the prefix /usr, the project's
# defaults (warnings do not stop it) and the distribution's hardening flags.
# Usage: packaging/build_packager.sh [BUILD_DIR]   (default: build/packager; JOBS=N caps the jobs)
#
# The flags are what dpkg-buildflags gives with every hardening feature on (hardening=+all adds
# -Wl,-z,now to its defaults), or where it is missing the same set by hand. Debian 12's leaves
# out stack-clash protection and, on x86, control-flow protection, which newer ones give: those
# are added when missing. CMake reads no CPPFLAGS, so they go in front of the compiler flags.
# All of them are passed at every configure, so that a cache from an earlier one cannot keep
# other flags. The libraries stay in lib/ (not Debian's lib/<triplet>/, which GNUInstallDirs
# picks for the prefix /usr), where the packages have always put them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/packager}

if command -v dpkg-buildflags >/dev/null; then
    export DEB_BUILD_MAINT_OPTIONS="hardening=+all${DEB_BUILD_MAINT_OPTIONS:+ $DEB_BUILD_MAINT_OPTIONS}"
    CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
    CFLAGS=$(dpkg-buildflags --get CFLAGS)
    CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
else
    CPPFLAGS="-D_FORTIFY_SOURCE=2"
    CFLAGS="-fstack-protector-strong"
    CXXFLAGS=$CFLAGS
    LDFLAGS="-Wl,-z,relro,-z,now"
fi
extra=(-fstack-clash-protection)
case $(gcc -dumpmachine) in x86_64-* | i?86-*) extra+=(-fcf-protection) ;; esac
for flag in "${extra[@]}"; do
    [[ " $CFLAGS " == *" $flag"[\ =]* ]] || CFLAGS+=" $flag"
    [[ " $CXXFLAGS " == *" $flag"[\ =]* ]] || CXXFLAGS+=" $flag"
done
echo "packager build: CFLAGS=$CPPFLAGS $CFLAGS"
echo "                CXXFLAGS=$CPPFLAGS $CXXFLAGS"
echo "                LDFLAGS=$LDFLAGS"

# A fresh cache each time, as a distribution configures: a cache from another prefix would let
# GNUInstallDirs put back the library folder of that prefix over the one given here.
rm -f "$build/CMakeCache.txt"
CC=gcc CXX=g++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" ${JOBS:+-j "$JOBS"}
