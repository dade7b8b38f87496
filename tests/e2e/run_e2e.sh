#!/usr/bin/env bash
# The real window, driven as a person drives it: an Xvfb display of its own, real X key
# and pointer events from xdotool, and screenshots of the window taken with ImageMagick's
# import. Every screen the window shows is compared, pixel for pixel, with the screenshot
# a headless run writes for the same input.
#
# Each session below is one description, in the headless script language plus a few
# words for the window's side, from which both the headless script and the X events are
# made, so that the two cannot drift apart:
#   key K, type TEXT, line [TEXT], mouse X Y, click
#                    input, sent to the window as X events and written to the script
#   repeat N K       key K, N times
#   line-then-q TEXT line TEXT and a q at once, for a q that must reach the drawing
#   idle N           the script only: the pause a person makes (the window needs none)
#   check NAME       the window must come to show what the headless run shows here
#   changed [picture]
#                    the window only: wait until its screen (or the picture right of
#                    the panel) changes, where the screen does not settle
#   rotate K         R, then K once the colours turn; the number of steps the window
#                    made is found among the headless run's, and the script takes it
#   saved NAME       the window's saved picture files must equal the headless run's
#   pointer X Y      the window only: the real pointer is still at X Y of the display,
#                    since the window never moves it
#   fullscreen K     the window only: key K fills the display, K again brings back the
#                    window at its size
#   shaped NAME      the window only, in the monitor's 4:3 shape: F12 writes the screen
#                    sharp-scaled to 1280 x 960, which must equal the headless screenshot
#                    scaled so by ImageMagick, and the title must say so
#
# The record session is recorded with --record, and has instead of checks
#   shot NAME        F12, which while recording takes its screenshot when the program
#                    next waits for input; the window must show that picture
# after which the recording is replayed headless and in a window, and must write the
# same screenshots at the same moments and save the same picture files.
#
# Usage: run_e2e.sh VEXAPLOT ARTIFACT_FOLDER
# Exit status 0 when everything matched, 77 when Xvfb, xdotool or ImageMagick is missing,
# 1 otherwise, with the screenshots kept in ARTIFACT_FOLDER.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 VEXAPLOT ARTIFACT_FOLDER" >&2
  exit 2
fi
for tool in Xvfb xdotool import convert compare identify; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: $tool is not installed; skipping the end-to-end tests"
    exit 77
  fi
done
binary="$(realpath "$1")"
artifacts="$2"
if [ -z "$artifacts" ]; then
  echo "e2e: no artifact folder" >&2
  exit 2
fi

# The whole run must end well inside the test's own time limit, and so must every wait.
readonly run_limit=180
readonly wait_limit=45

rm -rf "$artifacts"
mkdir -p "$artifacts"
artifacts="$(realpath "$artifacts")"
work="$(mktemp -d "${TMPDIR:-/tmp}/vexaplot-e2e.XXXXXX")"
xvfb_pid=""
window_pid=""
openbox_pid=""

cleanup() {
  local status=$?
  if [ -n "$window_pid" ]; then kill "$window_pid" 2>/dev/null || true; fi
  if [ -n "$openbox_pid" ]; then kill "$openbox_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    # The logs of every run go with the screenshots.
    find "$work" -name '*.log' -exec cp --parents {} "$artifacts" \; 2>/dev/null || true
    echo "e2e: FAILED; screenshots and logs are in $artifacts" >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "e2e: $*" >&2
  exit 1
}

note() {
  echo "e2e: $*"
}

check_time() {
  if [ "$SECONDS" -gt "$run_limit" ]; then fail "the run took longer than $run_limit s"; fi
}

# ---- The display.

start_xvfb() {
  # Xvfb picks a free display itself and writes its number once it accepts clients.
  # Without -noreset it would start afresh whenever its last client goes, and put the
  # pointer back in the middle of the screen.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local waited=0
  while [ ! -s "$work/display" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    [ "$waited" -lt 150 ] || fail "Xvfb did not report its display"
    sleep 0.1
    waited=$((waited + 1))
  done
  export DISPLAY=":$(head -n 1 "$work/display")"
  # The pointer waits outside every window until a session moves it.
  xdotool mousemove 1599 999
  note "Xvfb on $DISPLAY"
}

# ---- The window.

wid=""
scale=1
window_dir=""

# Starts the window in a folder of its own and waits for it to be shown with the focus.
start_window() {
  window_dir="$1"
  scale="$2"
  shift 2
  mkdir -p "$window_dir"
  # The pointer starts outside the window, so that the window sees no move before the
  # session makes one.
  xdotool mousemove 1599 999
  # In a sanitizer build the libraries behind the window (D-Bus, the GL driver) keep
  # some memory to the end of the process, which LeakSanitizer would report as the
  # window's; every other check of the sanitizers stays on.
  # Square pixels unless the session asks for the monitor's shape.
  local shape_options=(--square-pixels) height=350
  if [ "$window_shape" = monitor ]; then
    shape_options=()
    height=480
  fi
  (cd "$window_dir" &&
    ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
      exec "$binary" --scale "$scale" "${shape_options[@]}" "$@" </dev/null >window.log 2>&1) &
  window_pid=$!
  wid="$(timeout 20 xdotool search --sync --onlyvisible --all --pid "$window_pid" \
    --name '^Vexaplot' | head -n 1)" || true
  [ -n "$wid" ] || fail "the window did not appear: $(cat "$window_dir/window.log")"
  timeout 10 xdotool windowfocus --sync "$wid" || fail "the window did not take the focus"
  # At an integer scale the screen fills the window exactly.
  window_size="$((640 * scale))x$((height * scale))"
  [ "$(window_geometry)" = "$window_size" ] ||
    fail "the window is $(window_geometry), not 640 x $height at scale $scale"
}

window_shape=square
window_size=""
window_geometry() {
  xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: *//p'
}

# Waits until the window has the size $1.
wait_geometry() {
  local start=$SECONDS
  while [ $((SECONDS - start)) -lt "$wait_limit" ]; do
    [ "$(window_geometry)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits for the window's program to end; returns its exit status.
wait_window_end() {
  local waited=0
  while kill -0 "$window_pid" 2>/dev/null; do
    [ "$waited" -lt $((wait_limit * 10)) ] || fail "the window did not end"
    sleep 0.1
    waited=$((waited + 1))
  done
  local status=0
  wait "$window_pid" || status=$?
  window_pid=""
  return "$status"
}

# The X events for one script key name: a printable character is typed (the window
# takes characters from the text the keyboard layout gives), a named key is pressed.
send_key() {
  local name="$1" modifiers=""
  while [[ "$name" =~ ^(Shift|Ctrl|Alt)\+(.+)$ ]]; do
    case "${BASH_REMATCH[1]}" in
      Shift) modifiers+="shift+" ;;
      Ctrl) modifiers+="ctrl+" ;;
      Alt) modifiers+="alt+" ;;
    esac
    name="${BASH_REMATCH[2]}"
  done
  local keysym
  case "$name" in
    Enter) keysym=Return ;;
    Esc) keysym=Escape ;;
    Backspace) keysym=BackSpace ;;
    Tab) keysym=Tab ;;
    Space) keysym=space ;;
    Left | Right | Up | Down | Home | End) keysym="$name" ;;
    PgUp) keysym=Prior ;;
    PgDn) keysym=Next ;;
    Ins) keysym=Insert ;;
    Del) keysym=Delete ;;
    F[0-9] | F1[0-2]) keysym="$name" ;;
    ?)
      if [ -z "$modifiers" ]; then
        xdotool type -- "$name"
        return
      fi
      keysym="$name"
      ;;
    *) fail "no X key for '$1'" ;;
  esac
  xdotool key -- "$modifiers$keysym"
}

# ---- Pictures.

# The window shows the driver's pointer over the screen, which a headless screenshot
# never has. Its 11 x 17 rectangle is masked in both pictures at every place it can be:
# where the program puts it after each picture (0, 16) and wherever the session moved it.
masks=()

# A picture prepared for comparison with a window capture: scaled up to the window's
# size by repeating every pixel (exact for an integer scale), then masked.
prepare_reference() {
  mask_arguments
  convert "$1" -sample "$((100 * scale))%" "${mask_args[@]}" "$2"
}
prepare_capture() {
  mask_arguments
  convert "$1" "${mask_args[@]}" "$2"
}
mask_args=()
mask_arguments() {
  mask_args=()
  local rect x y
  for rect in "${masks[@]}"; do
    read -r x y <<<"$rect"
    local x0=$((x * scale)) y0=$((y * scale))
    local x1=$(((x + 11) * scale - 1)) y1=$(((y + 17) * scale - 1))
    mask_args+=(-fill "#ff00ff" -draw "rectangle $x0,$y0 $x1,$y1")
  done
}

# Takes a capture of the window into $1; false when the window is gone.
capture() {
  kill -0 "$window_pid" 2>/dev/null || return 1
  import -window "$wid" "png:$1" 2>/dev/null
}

# Whether two prepared pictures are equal in every pixel.
same_picture() {
  compare -metric AE "$1" "$2" null: >/dev/null 2>&1
}

# Keeps what the window showed, the reference, and an image of where they differ.
keep_failure() {
  local name="$1" window="$2" reference="$3"
  cp "$window" "$artifacts/$name-window.png"
  cp "$reference" "$artifacts/$name-headless.png"
  compare "$window" "$reference" -compose src "$artifacts/$name-diff.png" 2>/dev/null || true
  local count
  count="$(compare -metric AE "$window" "$reference" null: 2>&1 || true)"
  echo "e2e: $name: $count pixels differ" >&2
}

# Polls the window until it shows the prepared reference $2; false after the limit.
# The last capture is left in $1.
wait_for_picture() {
  local shot="$1" reference="$2" limit="${3:-$wait_limit}"
  local start=$SECONDS
  while [ $((SECONDS - start)) -lt "$limit" ]; do
    capture "$work/raw.png" || return 1
    prepare_capture "$work/raw.png" "$shot"
    if same_picture "$shot" "$reference"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# ---- A session from its description.

session=""
script=""        # the headless script so far
headless_dir=""
headless_options=()
last_capture=""
checks=0

headless_run() {
  # Runs the script so far, then the extra lines given, in the session's headless folder.
  printf '%s' "$script" >"$headless_dir/script.txt"
  printf '%s\n' "$@" >>"$headless_dir/script.txt"
  (cd "$headless_dir" && "$binary" --headless "${headless_options[@]}" --script script.txt \
    </dev/null >>headless.log 2>&1) || fail "$session: the headless run failed"
}

do_check() {
  local name="$session-$1"
  checks=$((checks + 1))
  headless_run "screenshot $headless_dir/$1.png"
  prepare_reference "$headless_dir/$1.png" "$work/reference.png"
  if ! wait_for_picture "$work/shot.png" "$work/reference.png"; then
    keep_failure "$name" "$work/shot.png" "$work/reference.png"
    fail "$name: the window did not show what the headless run shows"
  fi
  cp "$work/raw.png" "$artifacts/$name.png"
  cp "$work/shot.png" "$work/last.png"
  last_capture="$work/last.png"
  note "$name: the window shows the headless picture"
}

# Waits until the window's picture differs from the last one looked at: the whole
# screen, or with "picture" only the part right of the panel, where no prompt shows.
do_changed() {
  local start=$SECONDS crop=()
  [ -n "$last_capture" ] || fail "$session: changed before any check"
  if [ "${1:-}" = picture ]; then
    crop=(-crop "$((470 * scale))x$((350 * scale))+$((170 * scale))+0" +repage)
  fi
  convert "$last_capture" "${crop[@]}" "$work/before.png"
  while [ $((SECONDS - start)) -lt "$wait_limit" ]; do
    capture "$work/raw.png" || fail "$session: the window ended"
    prepare_capture "$work/raw.png" "$work/now.png"
    convert "$work/now.png" "${crop[@]}" "$work/now-part.png"
    if ! same_picture "$work/now-part.png" "$work/before.png"; then
      cp "$work/now.png" "$work/last.png"
      last_capture="$work/last.png"
      return
    fi
    sleep 0.05
  done
  fail "$session: the window did not change"
}

do_rotate() {
  local stop="$1" k
  # Every colour turns one place a step, so the screen repeats after 15 steps; the
  # headless run shows all of them.
  local lines=("key r")
  for k in $(seq 1 15); do lines+=("screenshot $headless_dir/turn-$k.png" "idle 1"); done
  headless_run "${lines[@]}"
  for k in $(seq 1 15); do
    prepare_reference "$headless_dir/turn-$k.png" "$work/turn-$k.png"
  done
  send_key r
  do_changed
  send_key "$stop"
  # The window has stopped when two captures far enough apart for several steps are the
  # same; that picture must be one of the fifteen.
  local start=$SECONDS
  while [ $((SECONDS - start)) -lt "$wait_limit" ]; do
    capture "$work/raw.png" || fail "$session: the window ended"
    prepare_capture "$work/raw.png" "$work/a.png"
    sleep 0.7
    capture "$work/raw.png" || fail "$session: the window ended"
    prepare_capture "$work/raw.png" "$work/b.png"
    if same_picture "$work/a.png" "$work/b.png"; then
      for k in $(seq 1 15); do
        if same_picture "$work/b.png" "$work/turn-$k.png"; then
          note "$session-rotation: the window stopped after $k steps (modulo 15)"
          script+="key r"$'\n'
          [ "$k" -gt 1 ] && script+="idle $((k - 1))"$'\n'
          script+="key $stop"$'\n'
          return
        fi
      done
      keep_failure "$session-rotation" "$work/b.png" "$work/turn-1.png"
      fail "$session: the colours stopped in a state the headless run never shows"
    fi
  done
  fail "$session: the colours did not stop turning"
}

do_saved() {
  local name="$1" extension start=$SECONDS
  for extension in prm 000 001 002 003; do
    [ -s "$headless_dir/$name.$extension" ] ||
      fail "$session: the headless run saved no $name.$extension"
    while ! cmp -s "$window_dir/$name.$extension" "$headless_dir/$name.$extension"; do
      [ $((SECONDS - start)) -lt "$wait_limit" ] ||
        fail "$session: the window's $name.$extension differs from the headless run's"
      sleep 0.1
    done
  done
  note "$session: the saved files $name.* are the headless run's"
}

do_fullscreen() {
  send_key "$1"
  wait_geometry 1600x1000 || fail "$session: $1 did not fill the display ($(window_geometry))"
  send_key "$1"
  wait_geometry "$window_size" || fail "$session: $1 did not bring the window back"
  note "$session: $1 toggled fullscreen"
}

do_shaped() {
  local label="$session-$1" name start=$SECONDS
  headless_run "screenshot $headless_dir/$1.png"
  # Each pixel doubled, then the rows filtered linearly from 700 to 960.
  convert "$headless_dir/$1.png" -sample 200% -filter Triangle -resize '1280x960!' \
    "$work/reference.png"
  # The window may still be drawing (a sanitizer build draws slowly): F12 again until a
  # shot shows the finished screen.
  while :; do
    send_key F12
    name="$(wait_screenshot $((${#shots[@]} + 1)))"
    shots+=("$name")
    [ "$(identify -format %wx%h "$window_dir/$name")" = 1280x960 ] ||
      fail "$label: F12 wrote $(identify -format %wx%h "$window_dir/$name"), not 1280 x 960"
    if compare -metric AE -fuzz 1% "$window_dir/$name" "$work/reference.png" null: \
      >/dev/null 2>&1; then
      break
    fi
    if [ $((SECONDS - start)) -ge "$wait_limit" ]; then
      keep_failure "$label" "$window_dir/$name" "$work/reference.png"
      fail "$label: the 4:3 screenshot is not the headless screen sharp-scaled"
    fi
    sleep 1
  done
  xdotool getwindowname "$wid" | grep -q "saved $name" ||
    fail "$label: the title does not say that $name was saved"
  cp "$window_dir/$name" "$artifacts/$label.png"
  note "$label: $name is the screen in the 4:3 shape"
}

do_pointer() {
  local x y location
  read -r x y <<<"$1"
  location="$(xdotool getmouselocation | sed -E 's/^x:([0-9]+) y:([0-9]+).*/\1 \2/')"
  [ "$location" = "$x $y" ] || fail "$session: the pointer moved to $location, not left at $x $y"
}

# Sends one step of a description to the window and adds it to the script.
drive() {
  local command="$1" rest="$2" x y n
  case "$command" in
    "" | "#"*) ;;
    key)
      send_key "$rest"
      script+="key $rest"$'\n'
      ;;
    repeat)
      read -r n rest <<<"$rest"
      for _ in $(seq 1 "$n"); do drive key "$rest"; done
      ;;
    type)
      xdotool type -- "$rest"
      script+="type $rest"$'\n'
      ;;
    line)
      if [ -n "$rest" ]; then xdotool type -- "$rest"; fi
      xdotool key Return
      script+="line $rest"$'\n'
      ;;
    line-then-q)
      # The line, its Enter and a q in one burst of X events, so that the q is in the
      # window before the drawing that the Enter starts can end.
      xdotool type -- "$rest"
      xdotool key Return q
      script+="line $rest"$'\n'"key q"$'\n'
      ;;
    mouse)
      read -r x y <<<"$rest"
      xdotool mousemove --window "$wid" "$((x * scale))" "$((y * scale))"
      masks+=("$x $y")
      script+="mouse $x $y"$'\n'
      ;;
    click)
      xdotool click 1
      script+="click"$'\n'
      ;;
    idle) script+="idle $rest"$'\n' ;;
    changed) do_changed "$rest" ;;
    check) do_check "$rest" ;;
    rotate) do_rotate "$rest" ;;
    saved) do_saved "$rest" ;;
    pointer) do_pointer "$rest" ;;
    fullscreen) do_fullscreen "$rest" ;;
    shaped) do_shaped "$rest" ;;
    shot) do_shot "$rest" ;;
    *) fail "$session: unknown step '$command'" ;;
  esac
}

# Starts a session: its folders, and its window with these options.
begin_session() {
  session="$1"
  local session_scale="$2"
  shift 2
  headless_options=()
  masks=()
  local option
  for option in "$@"; do
    if [ "$option" = "--no-mouse" ]; then headless_options+=(--no-mouse); fi
  done
  if [ ${#headless_options[@]} -eq 0 ]; then masks=("0 16"); fi
  headless_dir="$work/$session/headless"
  mkdir -p "$headless_dir"
  script=""
  last_capture=""
  shots=()
  start_window "$work/$session/window" "$session_scale" "$@"
  note "$session: window $wid at scale $scale"
}

# Sends the description on standard input, step by step, then Q, which ends the program
# with status 0.
drive_session() {
  local command rest
  while read -r command rest <&9; do
    check_time
    drive "$command" "$rest"
  done 9<&0 </dev/null
  send_key q
  wait_window_end || fail "$session: the window ended with status $?"
}

# run_session NAME SCALE [OPTION]... < description
run_session() {
  begin_session "$@"
  drive_session
  note "$session: done"
}

# ---- The record session.

shots=()

# Waits until the window has written its n-th F12 screenshot; prints its name.
wait_screenshot() {
  local n="$1" start=$SECONDS name=""
  while [ $((SECONDS - start)) -lt "$wait_limit" ]; do
    name="$(sed -n 's/^vexaplot: screenshot saved as //p' "$window_dir/window.log" |
      sed -n "${n}p")"
    if [ -n "$name" ]; then
      echo "$name"
      return
    fi
    kill -0 "$window_pid" 2>/dev/null || fail "$session: the window ended early"
    sleep 0.1
  done
  fail "$session: F12 wrote no screenshot"
}

do_shot() {
  local label="$session-$1" name
  send_key F12
  name="$(wait_screenshot $((${#shots[@]} + 1)))"
  shots+=("$name")
  # The window shows what F12 wrote, apart from the pointer.
  prepare_reference "$window_dir/$name" "$work/reference.png"
  if ! wait_for_picture "$work/shot.png" "$work/reference.png"; then
    keep_failure "$label" "$work/shot.png" "$work/reference.png"
    fail "$label: the window does not show the screen F12 wrote"
  fi
  cp "$work/raw.png" "$artifacts/$label.png"
  cp "$work/shot.png" "$work/last.png"
  last_capture="$work/last.png"
  note "$label: $name"
}

# record_session NAME < description: the session recorded, then replayed headless and
# in a window, each in a folder of its own.
record_session() {
  # One thread draws slowly enough for the q typed after the drawing began to reach it;
  # the replays draw the same picture whatever their thread count.
  begin_session "$1" 1 --threads 1 --record session.txt
  drive_session
  local recording="$window_dir/session.txt"
  [ -s "$recording" ] || fail "$session: no recording was written"
  cp "$recording" "$artifacts/$session-session.txt"
  grep -q '^key-after-evals [0-9]* q$' "$recording" ||
    fail "$session: the q during the drawing was not recorded as one"

  local replay name extension dir
  for replay in headless window; do
    dir="$work/$session/replay-$replay"
    mkdir -p "$dir"
    cp "$recording" "$dir/"
    if [ "$replay" = headless ]; then
      (cd "$dir" && "$binary" --headless --script session.txt </dev/null >replay.log 2>&1) ||
        fail "$session: the headless replay failed"
    else
      local recorded_dir="$window_dir"
      start_window "$dir" 1 --script session.txt
      wait_window_end || fail "$session: the window replay ended with status $?"
      window_dir="$recorded_dir"
    fi
    for name in "${shots[@]}"; do
      [ -s "$dir/$name" ] || fail "$session: the $replay replay wrote no $name"
      if ! same_picture "$dir/$name" "$window_dir/$name"; then
        keep_failure "$session-replay-$replay-${name%.png}" "$window_dir/$name" "$dir/$name"
        fail "$session: the $replay replay's $name differs from the session's"
      fi
    done
    for extension in prm 000 001 002 003; do
      cmp -s "$dir/rec.$extension" "$window_dir/rec.$extension" ||
        fail "$session: the $replay replay saved another rec.$extension"
    done
    note "$session: the $replay replay wrote the same ${#shots[@]} screenshots and files"
  done
}

# ---- The sessions.

start_xvfb

# Without a mouse, at the exact size: the dialogue, a picture, a zoom by keyboard, a
# rotation, a save, another picture, and the load that brings the first back.
run_session keyboard 1 --no-mouse <<'EOF'
check start
key e
key n
key n
line 60
line
line
line
check picture
repeat 19 Ctrl+Right
repeat 8 PgDn
check cursor
key Enter
key Shift+F10
key Shift+F10
key Enter
check zoom-keyboard
rotate x
check rotated
key s
line e2e
check saved
saved e2e
key n
line -0.77
line 0.08
line 0.06
check other-view
key l
line e2e
check loaded
EOF

# With the mouse, at twice the size: a zoom box started by a click, moved by the
# pointer, and taken by a click.
run_session mouse 2 <<'EOF'
key e
key n
key n
line 50
line
line
line
check picture
pointer 1599 999
mouse 330 120
click
changed
idle 10
mouse 345 135
changed
idle 10
click
check zoom-mouse
EOF

# Fullscreen needs a window manager to grant it; the session runs under openbox when it
# is installed.
if command -v openbox >/dev/null 2>&1; then
  openbox >"$work/openbox.log" 2>&1 &
  openbox_pid=$!
  sleep 1
  run_session fullscreen 1 <<'EOF'
key e
key n
key n
line 40
line
line
line
check picture
fullscreen Alt+Enter
fullscreen F11
check picture-again
EOF
  kill "$openbox_pid" 2>/dev/null || true
  wait "$openbox_pid" 2>/dev/null || true
  openbox_pid=""
else
  note "openbox is not installed: fullscreen is not tried"
fi

# In the monitor's 4:3 shape: F12 writes what the window shows, sharp-scaled.
window_shape=monitor
run_session shape 1 --no-mouse <<'EOF'
key e
key n
key n
line 40
line
line
line
shaped picture
EOF
window_shape=square

# Recorded: the dialogue, a picture, zooms by mouse and by keyboard at the pointer, a
# rotation made slower and stopped, a save, and a drawing stopped by a q typed right
# after the Enter that starts it (its count of evaluations must come back exactly in the
# replays). The q follows the Enter at once rather than after the picture has begun to
# change, since a picture is drawn faster than a capture of the window shows it; the
# window holds it until the program looks for a key, which the drawing does first.
record_session record <<'EOF'
key e
key n
key n
line 100
line
line
line
shot picture
mouse 345 135
click
changed
click
shot mouse-zoom
mouse 240 140
key Enter
key Shift+F10
key F10
key F10
key Enter
shot keyboard-zoom
key r
changed
key Down
key x
shot rotation
key s
line rec
shot save
key c
line 1024
shot count
key n
line -1.0
line -0.35
line-then-q 0.7
shot stopped
EOF

note "all $checks checks and the recorded session passed in $SECONDS s"
