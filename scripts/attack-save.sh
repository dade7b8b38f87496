#!/bin/sh
# Attacks the save of a picture set as a hostile tester would, with the headless
# program: kills it with SIGKILL at random moments of a save over an old set, plants
# links where a save might write, and runs two savers of one name at once. After each
# round a fresh program loads the name, and the files are compared with a whole old
# and a whole new set.
#
# Usage: scripts/attack-save.sh [PROGRAM] [ROUNDS]
# Prints the counts of old, new and mixed sets found (mixed must be 0) and of rounds
# that left files of a save behind after the next load (must be 0).
set -eu

program=${1:-build/vexaplot}
rounds=${2:-300}
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
work=$(mktemp -d "${TMPDIR:-/tmp}/attack-save-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Start-up without a load, trace on, the given maximum count, the default view.
startup() {
  printf 'key e\nkey n\nkey y\nline %s\nline\nline\nline\n' "$1"
}
# Saves under pic as often as asked, then quits.
saver_script() {
  startup "$1"
  i=0
  while [ "$i" -lt "$2" ]; do
    printf 'key s\nline pic\n'
    i=$((i + 1))
  done
  printf 'key q\n'
}
# Loads pic at start-up and quits; a failed load is reported and the dialogue goes on.
loader_script() {
  printf 'key e\nkey y\nline pic\nkey q\n'
}

run_in() {  # folder script-file
  (cd "$1" && "$program" --headless --script "$2" >/dev/null 2>&1) || true
}

same_set() {  # folder reference-folder
  for extension in prm 000 001 002 003; do
    cmp -s "$1/pic.$extension" "$2/pic.$extension" || return 1
  done
}

classify() {  # folder: prints old, new or mixed
  if same_set "$1" "$work/old"; then
    echo old
  elif same_set "$1" "$work/new"; then
    echo new
  else
    echo mixed
  fi
}

strays() {  # folder: files other than the five of the set
  find "$1" -mindepth 1 -maxdepth 1 ! -name 'pic.prm' ! -name 'pic.00[0-3]' ! -name 'victim' |
    wc -l
}

saver_script 25 1 >"$work/save-old.txt"
saver_script 40 1 >"$work/save-new.txt"
saver_script 40 30 >"$work/save-new-often.txt"
saver_script 60 30 >"$work/save-third-often.txt"
loader_script >"$work/load.txt"
mkdir "$work/old" "$work/new"
run_in "$work/old" "$work/save-old.txt"
run_in "$work/new" "$work/save-new.txt"
for dir in old new; do
  [ -f "$work/$dir/pic.003" ] || { echo "the reference save in $dir failed" >&2; exit 1; }
done

# A run of the saver, timed, to choose the moments of the kills.
start=$(date +%s%N)
mkdir "$work/timing"
cp "$work/old"/pic.* "$work/timing/"
run_in "$work/timing" "$work/save-new.txt"
span_us=$((($(date +%s%N) - start) / 1000))

old=0 new=0 mixed=0 stray_rounds=0 inside=0
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  dir="$work/round"
  rm -rf "$dir"
  mkdir "$dir"
  cp "$work/old"/pic.* "$dir/"
  delay_us=$(awk -v seed="$round$$" -v span="$span_us" 'BEGIN { srand(seed); print int(rand() * span) }')
  (cd "$dir" && exec "$program" --headless --script "$work/save-new.txt" >/dev/null 2>&1) &
  pid=$!
  sleep "$(awk -v us="$delay_us" 'BEGIN { printf "%.6f", us / 1000000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Files of the save's own beside the set: the kill came in the middle of the save.
  [ "$(strays "$dir")" -eq 0 ] || inside=$((inside + 1))
  run_in "$dir" "$work/load.txt"
  case $(classify "$dir") in
    old) old=$((old + 1)) ;;
    new) new=$((new + 1)) ;;
    *) mixed=$((mixed + 1)) ;;
  esac
  [ "$(strays "$dir")" -eq 0 ] || stray_rounds=$((stray_rounds + 1))
done
echo "kill -9 at random moments of a run that saves once: $rounds rounds, $inside of them" \
  "inside the save: old $old, new $new, mixed $mixed; files of a save left after the next" \
  "load: $stray_rounds"

# Links planted where a save might write: at the names older builds used and at many
# names of the save's own pattern. The file they point to must stay as it is.
dir="$work/links"
mkdir "$dir"
cp "$work/old"/pic.* "$dir/"
echo "not to be overwritten" >"$dir/victim"
for extension in prm 000 001 002 003; do
  ln -s victim "$dir/pic.$extension.tmp-0000"
  ln -s victim "$dir/pic.$extension.old-0000"
done
i=0
while [ "$i" -lt 200 ]; do
  ln -s victim "$dir/.vxw-$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n' | cut -c1-8)"
  i=$((i + 1))
done
run_in "$dir" "$work/save-new.txt"
victim_kept=no
[ "$(cat "$dir/victim")" = "not to be overwritten" ] && [ ! -L "$dir/victim" ] && victim_kept=yes
echo "planted links: set $(classify "$dir"), link target unchanged: $victim_kept"

# Two savers of one name at once, each saving again and again.
pairs=${PAIRS:-50}
whole=0 broken=0
mkdir "$work/third"
saver_script 60 1 >"$work/save-third.txt"
run_in "$work/third" "$work/save-third.txt"
i=0
while [ "$i" -lt "$pairs" ]; do
  i=$((i + 1))
  dir="$work/pair"
  rm -rf "$dir"
  mkdir "$dir"
  (cd "$dir" && "$program" --headless --script "$work/save-new-often.txt" >/dev/null 2>&1) &
  first=$!
  (cd "$dir" && "$program" --headless --script "$work/save-third-often.txt" >/dev/null 2>&1) &
  second=$!
  wait "$first" "$second" || true
  if same_set "$dir" "$work/new" || same_set "$dir" "$work/third"; then
    [ "$(strays "$dir")" -eq 0 ] && whole=$((whole + 1)) || broken=$((broken + 1))
  else
    broken=$((broken + 1))
  fi
done
echo "two savers at once: $pairs pairs: whole set $whole, mixed or with leftovers $broken"
[ "$mixed" -eq 0 ] && [ "$stray_rounds" -eq 0 ] && [ "$victim_kept" = yes ] && [ "$broken" -eq 0 ]
