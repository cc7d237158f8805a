#!/usr/bin/env bash
# Runs the mirror gate's whole cycle on a copy of the example workspace: check (drift),
# sync --dry-run, sync, check (OK). Usage: examples/run_demo.sh BUILD_DIR
#
# The shipped files are never touched: the workspace is copied to a fresh temporary directory
# and removed again afterwards.
set -euo pipefail
build_dir=$(cd "${1:?usage: examples/run_demo.sh BUILD_DIR}" && pwd)
zel_sync="$build_dir/sdk/cli/zel_sync"
here=$(cd "$(dirname "$0")" && pwd)
[[ -x "$zel_sync" ]] || { echo "run_demo: $zel_sync is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$here/workspace/." "$work/"
# The gate must find both trees from the working directory alone.
unset CVR_SDK_ROOT CVR_ZEL_PUBLIC_ROOT

show() { printf '+ %s\n' "$*"; }
show cp -R examples/workspace/. "$work/"
show cd "$work/corvane-sdk"
cd "$work/corvane-sdk"
show zel_sync check
status=0
"$zel_sync" check || status=$?
echo
case $status in
    0) echo "zel_sync check: status 0 (no drift)" ;;
    1) echo "zel_sync check: status 1 (drift found: the example workspace carries one finding of every kind)" ;;
    *) echo "zel_sync check: status $status" >&2; exit "$status" ;;
esac

# The rest of the cycle: see what a sync would do, do it, and check again.
echo
show zel_sync sync --dry-run
"$zel_sync" sync --dry-run
echo
show zel_sync sync
"$zel_sync" sync
echo
show zel_sync check
"$zel_sync" check
echo
echo "zel_sync check: status 0 after the sync (the public ip.yml kept its own header, version,"
echo "test_dir and tests; review the public checkout's changes and commit there)"
