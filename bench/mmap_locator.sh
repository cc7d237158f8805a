#!/usr/bin/env bash
# Start-up of mmap_locator, which the embedded-Linux Makefiles run on every build, measured on
# the example project against /bin/true (a bare process start) and `python3 -c pass` (an
# interpreter's bare start, the floor of a scripted locator).
#
#   bench/mmap_locator.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
locator=$build/sdk/generators/linux/mmap_locator
[[ -x $locator ]] || { echo "no $locator; build the release preset first" >&2; exit 1; }
[[ -f $build/sdk/project_config.so ]] || { echo "no loader plug-in in $build/sdk" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$top/examples/linux_project" "$work/project"
cd "$work/project"
echo "locator prints: $("$locator")"

out=$top/bench/out
mkdir -p "$out"
# The interpreter itself, not a version-manager shim in front of it (a shell script that would
# add its own start-up to the floor).
python=$(python3 -c 'import sys; print(sys.executable)')
hyperfine -N --warmup 50 --runs 500 --export-json "$out/mmap_locator.json" \
    -n /bin/true /bin/true \
    -n 'python3 -c pass' "$python -c pass" \
    -n mmap_locator "$locator"

python3 - "$out/mmap_locator.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
loc = r["mmap_locator"]
print(f"mmap_locator: {loc*1e3:.2f} ms mean")
print(f"  {loc / r['/bin/true']:.2f}x /bin/true ({r['/bin/true']*1e3:.2f} ms)")
print(f"  {loc / r['python3 -c pass']:.3f}x python3 -c pass ({r['python3 -c pass']*1e3:.2f} ms)")
PY
