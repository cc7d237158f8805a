#!/usr/bin/env bash
# Benchmarks of `zel_sync sync`: bench/sync.sh BUILD_DIR (a release build).
#
#   1. sync of a 20,000-file tree (~400 MB) into an empty public tree vs `cp -a` of the tree;
#   2. sync over a stale public tree (every file there, other content) vs `cp -a` over a stale
#      copy: the difference is what writing through a temporary file and a rename costs
#      against overwriting in place;
#   3. a no-op sync of identical trees vs `zel_sync check` on them;
#   4. sync of 200,000 small files (about 1 KB each, in 2,000 folders) into an empty public
#      tree vs `cp -a`, where the work per file counts and the bytes do not.
# Each case also runs zel_sync on one thread (ZEL_SYNC_THREADS=1).
#
# Every timed run starts from the same state (hyperfine --prepare, with dirty pages flushed so
# that one run's writeback does not land in the next). Trees are generated once under
# bench/out/sync (git-ignored). RUNS sets the number of timed runs (default 5).
set -euo pipefail
build=$(cd "${1:?usage: bench/sync.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out="$here/out/sync"
zel_sync="$build/sdk/cli/zel_sync"
[[ -x "$zel_sync" ]] || { echo "sync.sh: $zel_sync is not built" >&2; exit 1; }
runs=${RUNS:-5}

echo "== $(nproc) cores usable here; load: $(uptime | sed 's/.*load/load/')"
echo "== generating the trees (once)"
python3 - "$out" "$here" <<'PY'
import os, random, sys
out, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from gen_trees import hdl_text

stamp = os.path.join(out, ".done")
if not os.path.exists(stamp):
    rng = random.Random(7)
    files = [("ip.yml", b"# synthetic\nname: zel\nversion: 1\nsources:\n  - hdl/top.sv\n")]
    for i in range(19980):
        rel = f"lib{i % 20:02d}/grp{(i // 20) % 25:02d}/sub{(i // 500) % 4}/f{i:05d}.sv"
        files.append((rel, hdl_text(rng, rng.randint(4000, 16000))))
    block = hdl_text(rng, 1 << 20)
    for i in range(19):
        files.append((f"data/blob{i:02d}.bin", block * 10 + bytes([i])))
    # builtin, an identical public tree (no-op sync), and a stale public tree: the same names
    # with other bytes (the descriptor stays equal, so no splice is timed).
    trees = {"sdk/ip/corvane/zel": 0, "same": 0, "stale": 1}
    for tree, stale in trees.items():
        for rel, content in files:
            path = os.path.join(out, tree, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content + (b"~" if stale and rel != "ip.yml" else b""))
    os.makedirs(os.path.join(out, "sdk", "sdk", "cli"), exist_ok=True)
    open(stamp, "w").close()
PY

b="$out/sdk/ip/corvane/zel"
p="$out/cvr-zel"
copy="$out/cp-copy"
env_p="env CVR_SDK_ROOT=$out/sdk CVR_ZEL_PUBLIC_ROOT=$p"
env_same="env CVR_SDK_ROOT=$out/sdk CVR_ZEL_PUBLIC_ROOT=$out/same"
echo "   $(find "$b" -type f | wc -l) files, $(du -sh "$b" | cut -f1) in the builtin tree"

ratio() {  # json numerator-name denominator-name label
    python3 - "$@" <<'PY'
import json, sys
path, num, den, label = sys.argv[1:5]
r = {x["command"]: x for x in json.load(open(path))["results"]}
print(f"   {label}: {r[num]['mean'] / r[den]['mean']:.2f}x "
      f"({num} {r[num]['mean']:.3f} s, {den} {r[den]['mean']:.3f} s)")
PY
}

echo "== 1. sync into an empty public tree vs cp -a"
hyperfine --runs "$runs" --export-json "$out/empty.json" \
    --prepare "rm -rf $p && mkdir -p $p && cp $b/ip.yml $p/ && sync" \
    --prepare "rm -rf $copy && sync" \
    --prepare "rm -rf $p && mkdir -p $p && cp $b/ip.yml $p/ && sync" \
    -n "zel_sync sync" "$env_p $zel_sync sync" \
    -n "cp -a" "cp -a $b $copy" \
    -n "zel_sync sync, 1 thread" "$env_p ZEL_SYNC_THREADS=1 $zel_sync sync"
ratio "$out/empty.json" "zel_sync sync" "cp -a" "sync / cp -a (empty destination)"
ratio "$out/empty.json" "zel_sync sync, 1 thread" "cp -a" "sync on 1 thread / cp -a"

echo "== 2. sync over a stale public tree vs cp -a over a stale copy"
hyperfine --runs "$runs" --export-json "$out/stale.json" \
    --prepare "rm -rf $p && cp -a $out/stale $p && sync" \
    --prepare "rm -rf $copy && cp -a $out/stale $copy && sync" \
    -n "zel_sync sync" "$env_p $zel_sync sync" \
    -n "cp -a" "cp -a $b/. $copy"
ratio "$out/stale.json" "zel_sync sync" "cp -a" "sync / cp -a (every file replaced)"

echo "== 3. no-op sync vs check on identical trees"
hyperfine -N --warmup 2 --runs "$((runs * 3))" --export-json "$out/noop.json" \
    -n "zel_sync sync" "$env_same $zel_sync sync" \
    -n "zel_sync check" "$env_same $zel_sync check" \
    -n "zel_sync sync, 1 thread" "$env_same ZEL_SYNC_THREADS=1 $zel_sync sync" \
    -n "zel_sync check, 1 thread" "$env_same ZEL_SYNC_THREADS=1 $zel_sync check"
ratio "$out/noop.json" "zel_sync sync" "zel_sync check" "no-op sync / check"
ratio "$out/noop.json" "zel_sync sync, 1 thread" "zel_sync check, 1 thread" "on 1 thread"

echo "== 4. 200,000 small files: sync into an empty public tree vs cp -a"
python3 "$here/gen_trees.py" "$here/out/small-2" small
small="$here/out/small-2"
sb="$small/sdk/ip/corvane/zel"
env_small="env CVR_SDK_ROOT=$small/sdk CVR_ZEL_PUBLIC_ROOT=$p"
hyperfine --runs "$runs" --export-json "$out/small.json" \
    --prepare "rm -rf $p && mkdir -p $p && cp $sb/ip.yml $p/ && sync" \
    --prepare "rm -rf $copy && sync" \
    --prepare "rm -rf $p && mkdir -p $p && cp $sb/ip.yml $p/ && sync" \
    -n "zel_sync sync" "$env_small $zel_sync sync" \
    -n "cp -a" "cp -a $sb $copy" \
    -n "zel_sync sync, 1 thread" "$env_small ZEL_SYNC_THREADS=1 $zel_sync sync"
ratio "$out/small.json" "zel_sync sync" "cp -a" "sync / cp -a (200,000 small files)"
ratio "$out/small.json" "zel_sync sync, 1 thread" "cp -a" "sync on 1 thread / cp -a"

rm -rf "$p" "$copy"
