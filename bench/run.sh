#!/usr/bin/env bash
# The gate's benchmarks, in one go: bench/run.sh BUILD_DIR (a release build).
#
# Tree timings with hyperfine: zel_sync check on its pool of threads vs the read floor (one
# thread), a parallel read floor (4 threads), diff -rq and a scripted gate, then zel_sync on
# one thread (ZEL_SYNC_THREADS=1) vs the floor; the same on two cores (taskset -c 0,1); check
# on 4, 8 and all cores' threads against the floor, on the 20,000-file tree and on a tree of
# 200,000 small files; peak memory on a tree with one 200 MB file, then the Google Benchmark
# cases; last, unless MILLION=0, bench/million.sh (peak memory and time of a check of a million
# small files beside diff -rq and rsync, about four minutes). Trees are generated once under
# bench/out/ (git-ignored).
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out="$here/out"
zel_sync="$build/sdk/cli/zel_sync"
floor="$build/read_floor"
mkdir -p "$out"

echo "== $(nproc) cores usable here; load: $(uptime | sed 's/.*load/load/')"
for kind in realistic big onebig small; do
    echo "== generating the $kind tree pair (once)"
    python3 "$here/gen_trees.py" "$out/$kind-2" "$kind"
done

# The roots reach zel_sync through the environment of hyperfine itself: a command such as
# `env VAR=... zel_sync` would charge the gate one more program start (about 1 ms, a sixth of a
# check on the realistic tree) that the floor does not pay. ZEL_SYNC_THREADS=1 is therefore a
# second hyperfine run, with the floor timed again beside it.
time_pair() {  # kind [taskset cpu list]
    local dir="$out/$1-2" b="$out/$1-2/sdk/ip/corvane/zel" p="$out/$1-2/cvr-zel"
    local pin="" label="$1" json="$out/$1${2:+-pinned}"
    [[ -n ${2:-} ]] && pin="taskset -c $2 " && label="$1, taskset -c $2"
    local roots=(env "CVR_SDK_ROOT=$dir/sdk" "CVR_ZEL_PUBLIC_ROOT=$p")
    echo "== $label: $(find "$b" -type f | wc -l) files and $(find "$b" -type d | wc -l)" \
        "folders per side, $(du -sh "$b" | cut -f1) per side"
    "${roots[@]}" hyperfine -N --warmup 3 --runs "${RUNS:-15}" --export-json "$json.json" \
        -n zel_sync "$pin$zel_sync check" \
        -n floor "$pin$floor $b $p" \
        -n "parallel floor" "$pin$floor -j 4 $b $p" \
        -n "diff -rq" "${pin}env LC_ALL=C diff -rq $b $p" \
        -n scripted "${pin}python3 $here/scripted_gate.py $b $p"
    "${roots[@]}" ZEL_SYNC_THREADS=1 hyperfine -N --warmup 3 --runs "${RUNS:-15}" \
        --export-json "$json-1.json" \
        -n "zel_sync, 1 thread" "$pin$zel_sync check" \
        -n "floor" "$pin$floor $b $p"
    python3 - "$json.json" "$json-1.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
one = {x["command"]: x["mean"] for x in json.load(open(sys.argv[2]))["results"]}
z, o = r["zel_sync"], one["zel_sync, 1 thread"]
print(f"   ratios: zel_sync/floor {z / r['floor']:.2f}, zel_sync/parallel floor "
      f"{z / r['parallel floor']:.2f}, zel_sync/diff -rq {z / r['diff -rq']:.2f}, "
      f"scripted/zel_sync {r['scripted'] / z:.1f}; second run: 1 thread/floor "
      f"{o / one['floor']:.2f}; across runs: zel_sync/1 thread {z / o:.2f}")
PY
}

# check with 4, 8 and as many threads as there are cores, each against the floor of one
# thread timed in the same hyperfine run.
time_threads() {  # kind
    local dir="$out/$1-2" b="$out/$1-2/sdk/ip/corvane/zel" p="$out/$1-2/cvr-zel"
    local cores json="$out/$1-threads.json" args=()
    cores=$(nproc)
    for t in 4 8 "$cores"; do
        args+=(-n "$t threads" "env ZEL_SYNC_THREADS=$t $zel_sync check")
    done
    echo "== $1: check on 4, 8 and $cores threads vs the floor"
    env "CVR_SDK_ROOT=$dir/sdk" "CVR_ZEL_PUBLIC_ROOT=$p" hyperfine -N --warmup 2 \
        --runs "${RUNS_THREADS:-10}" --export-json "$json" "${args[@]}" \
        -n "env floor" "env $floor $b $p"
    python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
floor = r.pop("env floor")
print("   ratios to the floor (each run starts through env): " +
      ", ".join(f"{name} {mean / floor:.2f}" for name, mean in r.items()))
PY
}

time_pair realistic
time_pair big
time_pair big 0,1
RUNS=${RUNS_SMALL:-5} time_pair small
time_threads big
time_threads small

echo "== peak memory: one 200 MB file on each side"
dir="$out/onebig-2"
CVR_SDK_ROOT="$dir/sdk" CVR_ZEL_PUBLIC_ROOT="$dir/cvr-zel" /usr/bin/time -v "$zel_sync" check 2>&1 >/dev/null |
    grep -E 'Maximum resident|Elapsed'

echo "== normalizer and diff"
"$build/zel_sync_bench" --benchmark_min_time=0.2

if [[ ${MILLION:-1} != 0 ]]; then
    "$here/million.sh" "$build"
fi
