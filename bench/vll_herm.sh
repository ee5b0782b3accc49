#!/usr/bin/env bash
# Whole runs of the Standard Model grown by N vector-like lepton
# generations (bench/vll_model.sh), with and without the CheckHerm line,
# interleaved run by run. For each N: the vertex rows written, the median
# wall times of both, their ratio, the peak memory, the microseconds per
# row of the run with CheckHerm and of CheckHerm alone (the difference),
# and the local exponent of time against rows from the N before (1 for a
# run linear in the rows).
#
#   bench/vll_herm.sh [path/to/morvex] [N ...]     (N: 1 2 4 ... 256)
#   RUNS=9 bench/vll_herm.sh ...                   (runs of each: 5)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
find_morvex "${1:-}"
[ $# -gt 0 ] && shift
sizes=${*:-1 2 4 8 16 32 64 128 256}
runs=${RUNS:-5}

# One run of model $1 in its own directory; appends its seconds to
# $work/t_$1 and keeps the largest peak in $peak.
run_once() {
  local d=$work/run s t kb
  rm -rf "$d" && mkdir "$d"
  s=$(now)
  (cd "$d" && $gnu_time "$bin" "$work/$1.mdl" > out.txt)
  t=$(awk -v s="$s" -v e="$(now)" 'BEGIN { print e - s }')
  echo "$t" >> "$work/t_$1"
  kb=$(peak_kb)
  [ "$kb" -gt "$peak" ] && peak=$kb
  if [ "$1" = herm ] && grep -q 'CheckHerm' "$d/out.txt"; then
    echo "warning: CheckHerm reported inconsistent or missing vertices" >&2
  fi
  return 0
}

printf '%4s %7s %9s %9s %6s %8s %9s %9s %8s\n' N rows herm_s noherm_s ratio peak_MB us/row herm_us/row exponent
prev_rows= prev_t=
for n in $sizes; do
  "$here/vll_model.sh" "$n" > "$work/herm.mdl"
  "$here/vll_model.sh" "$n" noherm > "$work/noherm.mdl"
  : > "$work/t_herm"; : > "$work/t_noherm"
  peak=0
  for r in $(seq 1 "$runs"); do
    for m in herm noherm; do run_once $m; done
  done
  rows=$(($(wc -l < "$work/run/lgrng1.mdl") - 3))
  th=$(median < "$work/t_herm") tn=$(median < "$work/t_noherm")
  awk -v n="$n" -v v="$rows" -v th="$th" -v tn="$tn" -v kb="$peak" -v pv="$prev_rows" -v pt="$prev_t" 'BEGIN {
    e = (pv != "" && v > pv && pt > 0) ? sprintf("%.2f", log(th / pt) / log(v / pv)) : "-"
    printf "%4d %7d %9.3f %9.3f %6.2f %8.1f %9.2f %9.2f %8s\n", n, v, th, tn, th / tn, kb / 1024, 1e6 * th / v, 1e6 * (th - tn) / v, e
  }'
  prev_rows=$rows prev_t=$th
done
