#!/usr/bin/env bash
# The lterm of the quartic potential of N self-conjugate scalars,
# (f1 + ... + fN)**4, as whole runs of the program: for each N the N^4
# monomials, the C(N+3, 4) vertices, the best wall time of a few runs, the
# peak memory, monomials per second, and the time per monomial between
# successive N (the slope of time against monomials; flat when the run is
# linear in the monomials).
#
#   bench/lterm_quartic.sh [path/to/morvex] [N ...]     (N: 10 20 40)
#   RUNS=5 bench/lterm_quartic.sh ...                   (runs per N: 3)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
find_morvex "${1:-}"
[ $# -gt 0 ] && shift
sizes=${*:-10 20 40}
runs=${RUNS:-3}

printf '%4s %10s %9s %8s %8s %12s %12s\n' N monomials vertices time_s peak_MB monomials/s us/monomial
prev_m= prev_t=
slopes=""
for n in $sizes; do
  {
    echo "model Quartic$n/1."
    for k in $(seq 1 "$n"); do echo "scalar f$k/f$k."; done
    printf 'lterm ('
    for k in $(seq 1 "$n"); do [ "$k" -gt 1 ] && printf '+'; printf 'f%d' "$k"; done
    echo ')**4.'
  } > "$work/m$n.mdl"
  best= peak=0
  for r in $(seq 1 "$runs"); do
    s=$(now)
    $gnu_time "$bin" -OutDir "$work/" "$work/m$n.mdl" > /dev/null
    t=$(awk -v s="$s" -v e="$(now)" 'BEGIN { print e - s }')
    kb=$(peak_kb)
    best=$(awk -v a="${best:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  m=$((n * n * n * n))
  v=$(($(wc -l < "$work/lgrng1.mdl") - 3))
  want=$(( (n + 3) * (n + 2) * (n + 1) * n / 24 ))
  [ "$v" -eq "$want" ] || echo "warning: $v vertices, expected $want" >&2
  awk -v n="$n" -v m="$m" -v v="$v" -v t="$best" -v kb="$peak" \
    'BEGIN { printf "%4d %10d %9d %8.3f %8.1f %12.0f %12.3f\n", n, m, v, t, kb / 1024, m / t, 1e6 * t / m }'
  if [ -n "$prev_m" ]; then
    slopes+=$(awk -v a="$prev_m" -v b="$m" -v s="$prev_t" -v t="$best" -v n0="$prev_n" -v n1="$n" \
      'BEGIN { printf "slope N=%d..%d: %.3f us per monomial\\n", n0, n1, 1e6 * (t - s) / (b - a) }')
  fi
  prev_m=$m prev_t=$best prev_n=$n
done
printf '%b' "$slopes"
