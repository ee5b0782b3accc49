#!/usr/bin/env bash
# A fuzz campaign: every target at once for SECONDS, WORKERS processes each,
# seeded from the golden cases, the examples and the start-up file.
#
#   fuzz/campaign.sh BUILD_DIR SECONDS [WORKERS] [OUT_DIR]
#
# BUILD_DIR is a build configured with -DMORVEX_FUZZ=ON (see fuzz/README.md).
# OUT_DIR (default fuzz-out) keeps per target its corpus, the crash files
# and the workers' logs; a later campaign with the same OUT_DIR goes on from
# that corpus. At the end the average rate of each worker is printed.
set -euo pipefail
build=$(cd "$1" && pwd)
secs=$2
workers=${3:-3}
out=${4:-fuzz-out}
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
mkdir -p "$seeds/model" "$seeds/termstream" "$seeds/comphep_reader"
n=0
for f in "$src"/tests/golden/*/*.mdl "$src"/tests/golden/*/stdin "$src"/examples/*.mdl "$src"/mdl/mrvx.rc \
         "$src"/fuzz/regressions/*.mdl; do
  n=$((n + 1))
  cp "$f" "$seeds/model/$n"
done
# Term streams written by the vertex-table statements.
for f in "$src"/tests/golden/*/expected/sel*; do
  n=$((n + 1))
  cp "$f" "$seeds/termstream/$n"
done
# The four CompHEP tables of a model, joined by lines "@@@".
for d in "$src"/tests/golden/*/expected; do
  for k in 1 2 3 4 5 6 7 8 9; do
    t=("$d/vars$k.mdl" "$d/func$k.mdl" "$d/prtcls$k.mdl" "$d/lgrng$k.mdl")
    [ -f "${t[0]}" ] && [ -f "${t[1]}" ] && [ -f "${t[2]}" ] && [ -f "${t[3]}" ] || continue
    n=$((n + 1))
    { cat "${t[0]}"; echo "@@@"; cat "${t[1]}"; echo "@@@"; cat "${t[2]}"; echo "@@@"; cat "${t[3]}"; } \
      > "$seeds/comphep_reader/$n"
  done
done

# target, seed folder, extra options. The parser target keeps to inputs of
# the seeds' size (median 0.4 KB, nine in ten under 1.2 KB): the few models
# of 16 KB would otherwise let the corpus grow to inputs that only repeat
# what the short ones test, at half the rate. The others take the
# largest seed as their limit.
run() {
  local t=$1 seed=$2
  shift 2
  mkdir -p "$out/$t/corpus"
  (cd "$out/$t" && "$build/fuzz/$t" -jobs="$workers" -workers="$workers" -max_total_time="$secs" \
     -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/$t/" "$@" \
     corpus "$seed" > campaign.log 2>&1) &
}
run parse_fuzz "$seeds/model" -max_len=2048
run model_fuzz "$seeds/model"
run termstream_fuzz "$seeds/termstream"
run comphep_reader_fuzz "$seeds/comphep_reader"
wait

for t in parse_fuzz model_fuzz termstream_fuzz comphep_reader_fuzz; do
  rates=$(grep -h "stat::average_exec_per_sec" "$out/$t"/fuzz-*.log 2>/dev/null | awk '{print $2}' | tr '\n' ' ')
  found=$(find "$out/$t" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'timeout-*' -o -maxdepth 1 -name 'oom-*' \
            -o -maxdepth 1 -name 'leak-*' | wc -l)
  echo "$t: inputs/s per worker: ${rates:-none}; crash, timeout, oom and leak files: $found"
done
