#!/usr/bin/env bash
# Memory and time of `zel_sync check` on a million small files: bench/million.sh BUILD_DIR (a
# release build). bench/run.sh runs it last unless MILLION=0.
#
# The tree pair (1,000,000 files of 100 B to 2 KB per side, spread over 5,745 folders as
# a large source tree spreads them, 7.8 GB on disk for both sides) is generated once under
# bench/out/million-2 (git-ignored) in about 25 seconds. Peak memory is the maximum resident set
# (`/usr/bin/time -f %M`) of one run of each command on warm caches, zel_sync on its own pool of
# threads and on one; wall times are hyperfine means of RUNS_MILLION runs (default 3, after one
# warm-up) of zel_sync check, `LC_ALL=C diff -rq` and `rsync -rcn --delete` (which reads every
# byte to checksum it, as the check does), all in the same run. The whole script takes about
# two minutes on the shared 15-core VM, most of it diff and rsync; the trees take 7.8 GB and two
# million inodes.
set -euo pipefail
build=$(cd "${1:?usage: bench/million.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
kind=${MILLION_KIND:-million}  # spread100k: the first 100,000 files of the same plan
dir="$here/out/$kind-2"
zel_sync="$build/sdk/cli/zel_sync"
[[ -x "$zel_sync" ]] || { echo "million.sh: $zel_sync is not built" >&2; exit 1; }
b="$dir/sdk/ip/corvane/zel" p="$dir/cvr-zel"

echo "== $(nproc) cores usable here; load: $(uptime | sed 's/.*load/load/')"
echo "== generating the $kind tree pair (once)"
python3 "$here/gen_trees.py" "$dir" "$kind"
files=$(find "$b" -type f | wc -l)
echo "== $kind: $files files and $(find "$b" -type d | wc -l) folders per side," \
    "$(du -sh "$b" | cut -f1) per side"

export CVR_SDK_ROOT="$dir/sdk" CVR_ZEL_PUBLIC_ROOT="$p"
# The peak resident set of one run of a command, in KiB; the command must end with 0 (the trees
# are identical).
peak_kib() {
    local log
    log=$(mktemp)
    if ! /usr/bin/time -f %M -o "$log" "$@" >/dev/null; then
        echo "million.sh: $* did not end with 0 on identical trees" >&2
        rm -f "$log"
        exit 1
    fi
    tail -n 1 "$log"
    rm -f "$log"
}

# Warm the caches once (the listing and the file contents) before the first peak is taken.
"$zel_sync" check >/dev/null
declare -A peak
peak[zel_sync]=$(peak_kib "$zel_sync" check)
peak["zel_sync, 1 thread"]=$(ZEL_SYNC_THREADS=1 peak_kib "$zel_sync" check)
peak["diff -rq"]=$(LC_ALL=C peak_kib diff -rq "$b" "$p")
peak["rsync -rcn --delete"]=$(peak_kib rsync -rcn --delete "$b/" "$p/")

json="$here/out/$kind.json"
hyperfine -N --warmup 1 --runs "${RUNS_MILLION:-3}" --export-json "$json" \
    -n zel_sync "$zel_sync check" \
    -n "diff -rq" "env LC_ALL=C diff -rq $b $p" \
    -n "rsync -rcn --delete" "rsync -rcn --delete $b/ $p/"

args=()
for name in zel_sync "zel_sync, 1 thread" "diff -rq" "rsync -rcn --delete"; do
    args+=("$name" "${peak[$name]}")
done
python3 - "$json" "$files" "${args[@]}" <<'PY'
import json, sys
means = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
files = int(sys.argv[2])
peaks = dict(zip(sys.argv[3::2], sys.argv[4::2]))
z = means["zel_sync"]
print(f"   {'command':<22}{'peak memory':>14}{'bytes a file':>14}{'mean wall time':>16}"
      f"{'zel_sync / it':>15}")
for name, kib in peaks.items():
    peak = int(kib) * 1024
    wall = f"{means[name]:.2f} s" if name in means else ""
    ratio = f"{z / means[name]:.2f}" if name in means else ""
    print(f"   {name:<22}{peak / 1e6:>11.1f} MB{peak / files:>14.0f}{wall:>16}{ratio:>15}")
PY
