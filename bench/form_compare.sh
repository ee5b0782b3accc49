#!/usr/bin/env bash
# The level-1 expansion of a power of a long sum (BM_PowerOfSum/40/4:
# (a1 + ... + a20 + f1 + ... + f20)**4, 2,560,000 ordered monomials) beside
# FORM's expansion of the same power of 40 non-commuting functions, the
# same 2,560,000 ordered terms. Prints both times and peak memories and the
# two ratios morvex/FORM (below 1: morvex is faster, or leaner). Without
# FORM (Debian package "form") only the benchmark runs.
#
#   bench/form_compare.sh [path/to/morvex_bench]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-bench/bench/morvex_bench}
[ -x "$bench" ] || { echo "no benchmark binary at $bench: build it with make bench" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Wall time from the shell's clock; peak memory from GNU time when present.
now() { if [ -n "${EPOCHREALTIME:-}" ]; then echo "$EPOCHREALTIME"; else date +%s.%N; fi; }
gnu_time=
[ -x /usr/bin/time ] && gnu_time="/usr/bin/time -f %M -o $work/peak"
peak_kb() { if [ -n "$gnu_time" ]; then cat "$work/peak"; else echo 0; fi; }

# The median of three runs of each; peak RSS as the benchmark reports it
# (the process's maximum resident size) and as GNU time reports FORM's.
"$bench" --benchmark_filter='^BM_PowerOfSum/40/4$' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv > "$work/bench.csv" 2> /dev/null
read -r our_s our_mb < <(awk -F, '
  /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i } next }
  col["real_time"] && $1 ~ /_median"?$/ {
    t = $col["real_time"]; u = $col["time_unit"]; gsub(/"/, "", u)
    s = u == "ms" ? t / 1000 : u == "us" ? t / 1e6 : u == "ns" ? t / 1e9 : t
    printf "%.3f %.1f\n", s, $col["peak_rss_MB"]
  }' "$work/bench.csv")
printf 'morvex  BM_PowerOfSum/40/4: %.3f s, peak %.1f MB\n' "$our_s" "$our_mb"

if ! command -v form > /dev/null 2>&1; then
  echo "FORM is not installed (Debian package form): no comparison"
  exit 0
fi
{
  printf 'Functions '
  for k in $(seq 1 40); do [ "$k" -gt 1 ] && printf ','; printf 'a%d' "$k"; done
  printf ';\nLocal F = ('
  for k in $(seq 1 40); do [ "$k" -gt 1 ] && printf '+'; printf 'a%d' "$k"; done
  printf ')^4;\n.sort\n.end\n'
} > "$work/power.frm"
times=() peak=0
for r in 1 2 3; do
  s=$(now)
  (cd "$work" && $gnu_time form -q power.frm > form.log)
  t=$(awk -v s="$s" -v e="$(now)" 'BEGIN { print e - s }')
  kb=$(peak_kb)
  times+=("$t")
  [ "$kb" -gt "$peak" ] && peak=$kb
done
best=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)  # the median of three
grep -q 'Terms in output = *2560000' "$work/form.log" || echo "warning: FORM did not give 2560000 terms" >&2
awk -v t="$best" -v kb="$peak" -v s="$our_s" -v mb="$our_mb" 'BEGIN {
  printf "FORM    ordered expansion:  %.3f s, peak %.1f MB\n", t, kb / 1024
  printf "time ratio   morvex/FORM: %.2f\n", s / t
  if (kb > 0) printf "memory ratio morvex/FORM: %.2f\n", mb / (kb / 1024)
}'
