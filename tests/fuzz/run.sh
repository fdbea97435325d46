#!/usr/bin/env bash
# run.sh FUZZER SEEDS WORK [libFuzzer options...]: runs one fuzz target from its seed corpus.
# New inputs and any crashing input go to WORK (emptied first), never into the seeds; the
# seed is fixed so a run is repeated exactly.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work/found" "$work/crashes"
exec "$fuzzer" -seed=1 -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" "$@" "$work/found" "$seeds"
