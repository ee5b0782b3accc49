# Sourced by the whole-run benchmark scripts: the binary to time, a scratch
# folder removed at exit, the clock, peak memory and medians.

# find_morvex [path]: bin becomes the absolute path of the named binary, or
# of the Release or plain build's; the runs happen in scratch folders.
find_morvex() {
  bin=${1:-}
  if [ -z "$bin" ]; then
    for b in "$here/../build-bench/morvex" "$here/../build/morvex"; do
      [ -x "$b" ] && { bin=$b; break; }
    done
  fi
  [ -n "$bin" ] && [ -x "$bin" ] || { echo "no morvex binary: build it (make bench) or name it" >&2; exit 2; }
  bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
  # The start-up file is looked for beside the binary; without it every run
  # fails, and a script that times it would stop without a word.
  [ -f "$(dirname "$bin")/mdl/mrvx.rc" ] ||
    { echo "no mdl/mrvx.rc beside $bin: copy the mdl folder of the source tree there" >&2; exit 2; }
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Wall time from the shell's clock; peak memory from GNU time when present.
now() { if [ -n "${EPOCHREALTIME:-}" ]; then echo "$EPOCHREALTIME"; else date +%s.%N; fi; }
gnu_time=
[ -x /usr/bin/time ] && gnu_time="/usr/bin/time -f %M -o $work/peak"
peak_kb() { if [ -n "$gnu_time" ]; then cat "$work/peak"; else echo 0; fi; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
