#!/usr/bin/env bash
# The bundled Standard Model in Feynman gauge as whole runs, with the BRST
# check (-key brst=check: every term replaced by its BRST variation) and
# without it, interleaved run by run: the median wall times, the peak
# memories and the ratio with/without.
#
#   bench/brst_check.sh [path/to/morvex] [model.mdl]
#   RUNS=9 bench/brst_check.sh ...                    (runs of each: 5)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
find_morvex "${1:-}"
model=${2:-$here/../examples/sm.mdl}
runs=${RUNS:-5}
cp "$model" "$work/m.mdl"

timed() {  # name args...: one whole run in $work/$name
  local name=$1 s t
  shift
  rm -rf "${work:?}/$name" && mkdir "$work/$name"
  s=$(now)
  (cd "$work/$name" && $gnu_time "$bin" "$@" ../m.mdl > out.txt 2>&1) || true
  t=$(awk -v s="$s" -v e="$(now)" 'BEGIN { print e - s }')
  echo "$t" >> "$work/$name.t"
  peak_kb >> "$work/$name.m"
}
for r in $(seq 1 "$runs"); do
  timed brst -key gauge=Feynman -key brst=check
  timed plain -key gauge=Feynman
done
[ -s "$work/brst/lgrng1.mdl" ] || echo "warning: the BRST run wrote no vertex table" >&2
tb=$(median < "$work/brst.t") tp=$(median < "$work/plain.t")
mb=$(median < "$work/brst.m") mp=$(median < "$work/plain.m")
awk -v tb="$tb" -v tp="$tp" -v mb="$mb" -v mp="$mp" -v r="$runs" -v m="$(basename "$model")" 'BEGIN {
  printf "%s, Feynman gauge, medians of %d runs each\n", m, r
  printf "with -key brst=check   %8.3f s   peak %7.1f MB\n", tb, mb / 1024
  printf "without                %8.3f s   peak %7.1f MB\n", tp, mp / 1024
  printf "ratio with/without: time %.1f, memory %.1f\n", tb / tp, (mp > 0 ? mb / mp : 0)
}'
