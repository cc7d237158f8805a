#!/usr/bin/env bash
# Short, bounded libFuzzer run for CTest: fuzzer work-corpus seconds [seed-dir]
set -euo pipefail
fuzzer=$1 work=$2 seconds=$3 seeds=${4:-}
mkdir -p "$work"
if [[ -n "$seeds" && -d "$seeds" ]]; then
  cp -f "$seeds"/* "$work"/ 2>/dev/null || true
fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work"
