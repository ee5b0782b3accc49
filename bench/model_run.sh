#!/usr/bin/env bash
# A whole run of a model to all four tables (lgrng1.mdl, vars1.mdl,
# func1.mdl, prtcls1.mdl): the best and the median wall time of a few runs
# and the peak memory. The model is examples/sm.mdl, the bundled Standard
# Model, unless another is named (bench/sm_like.mdl is a smaller one).
#
#   bench/model_run.sh [path/to/morvex] [model.mdl]
#   RUNS=9 bench/model_run.sh ...                      (runs: 5)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
find_morvex "${1:-}"
model=${2:-$here/../examples/sm.mdl}
runs=${RUNS:-5}
cp "$model" "$work/m.mdl"

times=() peak=0
for r in $(seq 1 "$runs"); do
  rm -f "$work"/*1.mdl
  s=$(now)
  (cd "$work" && $gnu_time "$bin" m.mdl > out.txt)
  t=$(awk -v s="$s" -v e="$(now)" 'BEGIN { print e - s }')
  kb=$(peak_kb)
  times+=("$t")
  [ "$kb" -gt "$peak" ] && peak=$kb
done
for f in lgrng1.mdl vars1.mdl func1.mdl prtcls1.mdl; do
  [ -s "$work/$f" ] || echo "warning: $f not written" >&2
done
if grep -q 'Error' "$work/out.txt"; then echo "warning: the run reported errors" >&2; fi
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
best=$(echo "$sorted" | head -1)
median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
rows=$(($(wc -l < "$work/lgrng1.mdl") - 3))
printf '%s: %d vertex rows; best %.3f s, median %.3f s of %d runs; peak %.1f MB\n' \
  "$(basename "$model")" "$rows" "$best" "$median" "$runs" "$(echo "$peak / 1024" | bc -l)"
