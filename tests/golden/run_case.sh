#!/usr/bin/env bash
# Runs one golden case: morvex with the case's arguments in a scratch
# directory, then compares standard output and every expected file byte for
# byte. UPDATE_GOLDEN=1 rewrites the expected files instead.
#
# A case folder holds: args (one argument per line; may be absent), any input
# files, expected/stdout, expected/status (exit status, default 0), and
# expected/<file> for every file the run must write (expected/<dir>/<file>
# for one written into a folder). An optional file "stdin"
# is fed to standard input.
set -u
# Time stamps written into output files come from this fixed time.
export SOURCE_DATE_EPOCH=1000000000
bin=$1
case=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$case"/. "$work"/
rm -rf "$work/expected"
args=()
if [ -f "$case/args" ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case/args"
fi
input=/dev/null
[ -f "$case/stdin" ] && input="$case/stdin"
(cd "$work" && "$bin" "${args[@]}" < "$input" > "$work/.stdout" 2>&1)
status=$?
# The processing time of a file is wall-clock time: a slow build or a busy
# machine must not change the expected output.
# The banner names the build's version and date; its layout is still checked.
sed -E -e 's/^(File .* processed, )([0-9]+ min )?[0-9]+ sec\.$/\10 sec./' \
  -e 's/^(Welcome to Morvex {32}Version )[0-9A-Za-z.+~-]+  \([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\)$/\1VERSION  (DATE)/' \
  "$work/.stdout" > "$work/.stdout0"
mv "$work/.stdout0" "$work/.stdout"
want_status=0
[ -f "$case/expected/status" ] && want_status=$(cat "$case/expected/status")

if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
  mkdir -p "$case/expected"
  cp "$work/.stdout" "$case/expected/stdout"
  if [ "$status" != 0 ]; then echo "$status" > "$case/expected/status"; else rm -f "$case/expected/status"; fi
  while IFS= read -r n; do
    case $n in stdout|status) ;; *) cp "$work/$n" "$case/expected/$n" ;; esac
  done < <(cd "$case/expected" && find . -type f | sed 's|^\./||')
  exit 0
fi

fail=0
if ! diff -u "$case/expected/stdout" "$work/.stdout"; then fail=1; fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; fail=1
fi
# Expected files may sit in folders: expected/out/lgrng1.mdl is out/lgrng1.mdl.
while IFS= read -r n; do
  case $n in stdout|status) continue ;; esac
  if [ ! -f "$work/$n" ]; then echo "missing output file $n"; fail=1; continue; fi
  diff -u "$case/expected/$n" "$work/$n" || fail=1
done < <(cd "$case/expected" && find . -type f | sed 's|^\./||')
exit $fail
