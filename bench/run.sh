#!/usr/bin/env bash
# The gate's benchmarks, in one go: bench/run.sh BUILD_DIR (a release build).
#
# Tree timings with hyperfine: zel_sync check (on its pool of threads, and on one thread with
# ZEL_SYNC_THREADS=1) vs the read floor (one thread), a parallel read floor (4 threads), diff
# -rq and a scripted gate; the same on two cores (taskset -c 0,1); peak memory on a tree with
# one 200 MB file, then the Google Benchmark cases. Trees are generated once under bench/out/
# (git-ignored).
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out="$here/out"
zel_sync="$build/sdk/cli/zel_sync"
floor="$build/read_floor"
mkdir -p "$out"

echo "== $(nproc) cores usable here; load: $(uptime | sed 's/.*load/load/')"
for kind in realistic big onebig; do
    echo "== generating the $kind tree pair (once)"
    python3 "$here/gen_trees.py" "$out/$kind-2" "$kind"
done

time_pair() {  # kind [taskset cpu list]
    local dir="$out/$1-2" b="$out/$1-2/sdk/ip/corvane/zel" p="$out/$1-2/cvr-zel"
    local pin="" label="$1"
    [[ -n ${2:-} ]] && pin="taskset -c $2 " && label="$1, taskset -c $2"
    local env="env CVR_SDK_ROOT=$dir/sdk CVR_ZEL_PUBLIC_ROOT=$p"
    echo "== $label: $(find "$b" -type f | wc -l) files and $(find "$b" -type d | wc -l)" \
        "folders per side, $(du -sh "$b" | cut -f1) per side"
    hyperfine -N --warmup 3 --runs "${RUNS:-15}" --export-json "$out/$1.json" \
        -n zel_sync "$pin$env $zel_sync check" \
        -n "zel_sync, 1 thread" "$pin$env ZEL_SYNC_THREADS=1 $zel_sync check" \
        -n floor "$pin$floor $b $p" \
        -n "parallel floor" "$pin$floor -j 4 $b $p" \
        -n "diff -rq" "${pin}env LC_ALL=C diff -rq $b $p" \
        -n scripted "${pin}python3 $here/scripted_gate.py $b $p"
    python3 - "$out/$1.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
z, one = r["zel_sync"], r["zel_sync, 1 thread"]
print(f"   ratios: zel_sync/floor {z / r['floor']:.2f}, zel_sync/parallel floor "
      f"{z / r['parallel floor']:.2f}, zel_sync/diff -rq {z / r['diff -rq']:.2f}, "
      f"1 thread/floor {one / r['floor']:.2f}, zel_sync/1 thread {z / one:.2f}, "
      f"scripted/zel_sync {r['scripted'] / z:.1f}")
PY
}

time_pair realistic
time_pair big
time_pair big 0,1

echo "== peak memory: one 200 MB file on each side"
dir="$out/onebig-2"
CVR_SDK_ROOT="$dir/sdk" CVR_ZEL_PUBLIC_ROOT="$dir/cvr-zel" /usr/bin/time -v "$zel_sync" check 2>&1 >/dev/null |
    grep -E 'Maximum resident|Elapsed'

echo "== normalizer and diff"
"$build/zel_sync_bench" --benchmark_min_time=0.2
