#!/usr/bin/env bash
# The gate's benchmarks, in one go: bench/run.sh BUILD_DIR (a release build).
#
# Tree timings with hyperfine (zel_sync check vs the read floor vs diff -rq vs a scripted
# gate), peak memory on a tree with one 200 MB file, then the Google Benchmark cases. Trees
# are generated once under bench/out/ (git-ignored).
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out="$here/out"
zel_sync="$build/sdk/cli/zel_sync"
floor="$build/read_floor"
mkdir -p "$out"

for kind in realistic big onebig; do
    echo "== generating the $kind tree pair (once)"
    python3 "$here/gen_trees.py" "$out/$kind" "$kind"
done

time_pair() {  # kind
    local dir="$out/$1" b="$out/$1/sdk/ip/corvane/zel" p="$out/$1/cvr-zel"
    local check="env CVR_SDK_ROOT=$dir/sdk CVR_ZEL_PUBLIC_ROOT=$p $zel_sync check"
    echo "== $1 tree: $(find "$b" -type f | wc -l) files per side, $(du -sh "$b" | cut -f1) per side"
    hyperfine -N --warmup 3 --runs "${RUNS:-15}" --export-json "$out/$1.json" \
        -n zel_sync "$check" \
        -n floor "$floor $b $p" \
        -n "diff -rq" "env LC_ALL=C diff -rq $b $p" \
        -n scripted "python3 $here/scripted_gate.py $b $p"
    python3 - "$out/$1.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
z = r["zel_sync"]
print(f"   ratios: zel_sync/floor {z / r['floor']:.2f}, zel_sync/diff -rq {z / r['diff -rq']:.2f}, "
      f"scripted/zel_sync {r['scripted'] / z:.1f}")
PY
}

time_pair realistic
time_pair big

echo "== peak memory: one 200 MB file on each side"
dir="$out/onebig"
CVR_SDK_ROOT="$dir/sdk" CVR_ZEL_PUBLIC_ROOT="$dir/cvr-zel" /usr/bin/time -v "$zel_sync" check 2>&1 >/dev/null |
    grep -E 'Maximum resident|Elapsed'

echo "== normalizer and diff"
"$build/zel_sync_bench" --benchmark_min_time=0.2
