#!/usr/bin/env bash
# The quartic potential lam*(f1 + ... + f40)**4 of 40 self-conjugate
# scalars (2,560,000 ordered monomials, 123,410 vertices) as whole runs:
#
#   commuting  lterm lam*(f1+...+f40)**4.  written for CompHEP, FeynArts
#              (-feynarts) and LaTeX (-tex); like terms collected
#   ordered    let S = f1+...+f40. lterm lam*S**4.  the same table, the
#              monomials expanded in order after the substitution
#
# beside FORM: the same power of 40 Symbols with every term printed to a
# file (expand and print), and of 40 non-commuting Functions without
# printing (the ordered expansion alone, as bench/form_compare.sh runs it).
# All runs cold, as whole processes, RUNS times each, interleaved. Prints
# the median wall time and peak memory of each, and the ratios: FeynArts
# and LaTeX against CompHEP, CompHEP against FORM's expand-and-print, the
# ordered run against FORM's ordered expansion. Without FORM (Debian
# package "form") only morvex runs.
#
#   bench/quartic_compare.sh [path/to/morvex]
#   RUNS=9 bench/quartic_compare.sh ...             (runs of each: 5)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
find_morvex "${1:-}"
runs=${RUNS:-5}

sum() { for k in $(seq 1 40); do [ "$k" -gt 1 ] && printf '+'; printf '%s%d' "$1" "$k"; done; }
{
  echo "model Quartic40/1."
  for k in $(seq 1 40); do echo "scalar f$k/f$k."; done
  echo "parameter lam = 0.1."
} > "$work/head.mdl"
{ cat "$work/head.mdl"; echo "lterm lam*($(sum f))**4."; } > "$work/commuting.mdl"
{ cat "$work/head.mdl"; echo "let S = $(sum f)."; echo "lterm lam*S**4."; } > "$work/ordered.mdl"

# One timed whole process in its own folder $work/$1; appends its wall
# seconds and peak kB to $work/$1.t and $work/$1.m.
timed() {
  local name=$1 s t
  shift
  rm -rf "${work:?}/$name" && mkdir "$work/$name"
  s=$(now)
  (cd "$work/$name" && $gnu_time "$@" > out.txt 2>&1)
  t=$(awk -v s="$s" -v e="$(now)" 'BEGIN { print e - s }')
  echo "$t" >> "$work/$name.t"
  peak_kb >> "$work/$name.m"
}

have_form=0
if command -v form > /dev/null 2>&1; then
  have_form=1
  printf 'Symbols lam,%s;\nLocal F = lam*(%s)^4;\nPrint;\n.end\n' "$(sum f | tr + ,)" "$(sum f)" > "$work/print.frm"
  printf 'Functions %s;\nLocal F = (%s)^4;\n.end\n' "$(sum a | tr + ,)" "$(sum a)" > "$work/ordered.frm"
fi

for r in $(seq 1 "$runs"); do
  timed comphep "$bin" "$work/commuting.mdl"
  timed feynarts "$bin" -feynarts "$work/commuting.mdl"
  timed latex "$bin" -tex "$work/commuting.mdl"
  timed ordered "$bin" "$work/ordered.mdl"
  if [ "$have_form" = 1 ]; then
    timed form_print sh -c "exec form -q '$work/print.frm' > terms.txt"
    timed form_ordered form -q "$work/ordered.frm"
  fi
done
rows=$(($(wc -l < "$work/comphep/lgrng1.mdl") - 3))
[ "$rows" -eq 123410 ] || echo "warning: $rows rows, expected 123410" >&2
cmp -s <(tail -n +2 "$work/comphep/lgrng1.mdl") <(tail -n +2 "$work/ordered/lgrng1.mdl") ||
  echo "warning: the ordered run wrote another table" >&2

declare -A T M
row() {
  T[$1]=$(median < "$work/$1.t")
  M[$1]=$(median < "$work/$1.m")
  awk -v l="$2" -v t="${T[$1]}" -v kb="${M[$1]}" 'BEGIN { printf "%-40s %8.3f s   peak %7.1f MB\n", l, t, kb / 1024 }'
}
ratio() { awk -v l="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
  'BEGIN { printf "%-40s time %.2f, memory %.2f\n", l, a / b, (d > 0 ? c / d : 0) }'; }
echo "medians of $runs cold whole-process runs each"
row comphep "morvex commuting quartic, CompHEP"
row feynarts "morvex commuting quartic, -feynarts"
row latex "morvex commuting quartic, -tex"
row ordered "morvex ordered quartic (let), CompHEP"
if [ "$have_form" = 1 ]; then
  grep -q 'Terms in output = *123410' "$work/form_print/terms.txt" || echo "warning: FORM did not print 123410 terms" >&2
  row form_print "FORM Symbols, expand and print"
  row form_ordered "FORM Functions, ordered expansion"
fi
ratio "-feynarts / CompHEP:" "${T[feynarts]}" "${T[comphep]}" "${M[feynarts]}" "${M[comphep]}"
ratio "-tex / CompHEP:" "${T[latex]}" "${T[comphep]}" "${M[latex]}" "${M[comphep]}"
if [ "$have_form" = 1 ]; then
  ratio "CompHEP / FORM expand and print:" "${T[comphep]}" "${T[form_print]}" "${M[comphep]}" "${M[form_print]}"
  ratio "ordered / FORM ordered expansion:" "${T[ordered]}" "${T[form_ordered]}" "${M[ordered]}" "${M[form_ordered]}"
fi
