#!/usr/bin/env bash
# The level-1 expansion of a power of a long sum (BM_PowerOfSum/40/4:
# (a1 + ... + a20 + f1 + ... + f20)**4, 2,560,000 ordered monomials) beside
# FORM's expansion of the same power of 40 non-commuting functions, the
# same 2,560,000 ordered terms:
#
#   Functions a1,...,a40;  Local F = (a1+...+a40)^4;  .end
#
# Both sides run cold, as whole processes (a fresh morvex_bench process for
# one iteration of the benchmark; form -q on the program above), RUNS times
# each, interleaved. FORM runs its plain program, and the same program with
# each WorkSpace of WORKSPACES (a "#: WorkSpace" line in front); the best
# median of these is its best setting. Prints the medians of wall time and
# peak memory of each, and the ratios morvex/FORM of both, for the plain
# program and for FORM's best WorkSpace (below 1: morvex is faster, or
# leaner). Without FORM (Debian package "form") only morvex runs.
#
#   bench/form_compare.sh [path/to/morvex_bench]
#   RUNS=9 WORKSPACES="50M 200M" bench/form_compare.sh ...   (5; 10M 50M 200M 500M)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench=${1:-$here/../build-bench/bench/morvex_bench}
[ -x "$bench" ] || { echo "no benchmark binary at $bench: build it with make bench" >&2; exit 2; }
runs=${RUNS:-5}
[ "$runs" -ge 1 ] || runs=1
workspaces=${WORKSPACES:-10M 50M 200M 500M}

# One timed whole process; appends its wall seconds and peak kB to the
# files $1.t and $1.m. The command's output goes to $work/$1.out.
timed() {
  local name=$1 s t
  shift
  s=$(now)
  (cd "$work" && $gnu_time "$@" > "$work/$name.out" 2>&1)
  t=$(awk -v s="$s" -v e="$(now)" 'BEGIN { print e - s }')
  echo "$t" >> "$work/$name.t"
  peak_kb >> "$work/$name.m"
}

have_form=0
if command -v form > /dev/null 2>&1; then
  have_form=1
  {
    printf 'Functions '
    for k in $(seq 1 40); do [ "$k" -gt 1 ] && printf ','; printf 'a%d' "$k"; done
    printf ';\nLocal F = ('
    for k in $(seq 1 40); do [ "$k" -gt 1 ] && printf '+'; printf 'a%d' "$k"; done
    printf ')^4;\n.end\n'
  } > "$work/plain.frm"
  for ws in $workspaces; do
    { echo "#: WorkSpace $ws"; cat "$work/plain.frm"; } > "$work/ws_$ws.frm"
  done
else
  echo "FORM is not installed (Debian package form): morvex alone"
fi

for r in $(seq 1 "$runs"); do
  timed morvex "$bench" --benchmark_filter='^BM_PowerOfSum/40/4$' --benchmark_min_time=0.01
  if [ "$have_form" = 1 ]; then
    timed form_plain form -q plain.frm
    for ws in $workspaces; do timed "form_ws_$ws" form -q "ws_$ws.frm"; done
  fi
done
grep -q 'monomials=2.56M' "$work/morvex.out" || echo "warning: the benchmark did not give 2.56M monomials" >&2

row() {  # name label: prints the medians, sets med_t med_m
  med_t=$(median < "$work/$1.t")
  med_m=$(median < "$work/$1.m")
  awk -v l="$2" -v t="$med_t" -v kb="$med_m" 'BEGIN { printf "%-28s %8.3f s   peak %7.1f MB\n", l, t, kb / 1024 }'
}
echo "medians of $runs cold whole-process runs each"
row morvex "morvex BM_PowerOfSum/40/4"
our_t=$med_t our_m=$med_m
[ "$have_form" = 1 ] || exit 0
for f in "$work"/form_*.out; do
  grep -q 'Terms in output = *2560000' "$f" || echo "warning: FORM did not give 2560000 terms ($(basename "$f" .out))" >&2
done
row form_plain "FORM, plain program"
plain_t=$med_t plain_m=$med_m
best= best_t=
for ws in $workspaces; do
  t=$(median < "$work/form_ws_$ws.t")
  if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best=$ws best_t=$t; fi
done
row "form_ws_$best" "FORM, best WorkSpace $best"
ws_t=$med_t ws_m=$med_m
awk -v t="$our_t" -v m="$our_m" -v pt="$plain_t" -v pm="$plain_m" -v wt="$ws_t" -v wm="$ws_m" -v ws="$best" 'BEGIN {
  printf "morvex/FORM plain program:     time %.2f, memory %.2f\n", t / pt, (pm > 0 ? m / pm : 0)
  printf "morvex/FORM WorkSpace %-8s time %.2f, memory %.2f\n", ws ":", t / wt, (wm > 0 ? m / wm : 0)
}'
