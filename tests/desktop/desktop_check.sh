#!/usr/bin/env bash
# The desktop check: starts CFConvert in a real X server (Xvfb), drives it like
# a person with keys (xdotool), saves screenshots of each step, and checks the
# window's title and client size, the v2 files and the log of the run. A
# screen reader's view of the main window and the path dialog (AT-SPI, on a
# session bus of the check's own) is listed, and an unnamed control fails it.
# The screen reader itself (Orca, speech off, its debug log on) must speak a
# control's hint with the control, the path dialog's folder and its files, a
# run's outcome (also while another window has the focus, and after "No" to
# "Overwrite file?"), and a wait's reason. On a 1024x600 screen the whole
# window shows under a large desktop font and a user's scale factor.
#
# Usage: bash tests/desktop/desktop_check.sh [BUILD_DIR] [SHOT_DIR]
#        (defaults: build/ and BUILD_DIR/desktop-check/)
set -euo pipefail
# A session bus of its own, which the accessibility bus needs; it ends with the check.
if [ -z "${CFC_DESKTOP_CHECK_BUS:-}" ]; then
  CFC_DESKTOP_CHECK_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
shots="${2:-$build/desktop-check}"
program="$build/ui/CFConvert"
mkdir -p "$shots"

scratch="$(mktemp -d)"
display=":$((90 + RANDOM % 400))"
xvfb_pid=""
small_pid=""
app_pid=""
atspi_pid=""
orca_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$orca_pid" ] && kill "$orca_pid" 2>/dev/null || true
  [ -f "$scratch/orca.debug" ] && grep -a 'SPEECH OUTPUT' "$scratch/orca.debug" >"$shots/orca-speech.txt" || true
  [ -n "$atspi_pid" ] && kill "$atspi_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$small_pid" ] && kill "$small_pid" 2>/dev/null || true
  [ -n "${CFC_KEEP_SCRATCH:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "desktop check: FAILED: $*" >&2; exit 1; }
step() { echo "desktop check: $*"; }

# A home where v1 ran under Wine: its data folder in the Wine prefix (hidden),
# where the path dialog starts; and a working folder with a "data" sub-folder
# for the v2 files.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" ODBCINI="$scratch/home/.odbc.ini"
unset WINEPREFIX
v1data="$HOME/.wine/drive_c/CineFiler/Data"
mkdir -p "$v1data" "$scratch/work/data"
cp "$root/tests/fixtures/catalog.mdb" "$root/tests/fixtures/empty.mdb" "$v1data/"
# Files after catalog.mdb that keep the run busy for a few seconds after its
# questions, while a person presses keys and clicks.
for n in $(seq -w 1 200); do cp "$root/tests/fixtures/empty.mdb" "$v1data/later$n.mdb"; done
# A link, so that the program still finds its second reader beside its own folder.
ln -s "$(realpath "$program")" "$scratch/work/CFConvert"

# -noreset: by default the server resets when its last client leaves (xdpyinfo
# below, the accessibility bus launcher), and a client that connects meanwhile
# is refused.
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
# The accessibility bus, through which a screen reader sees the program.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$scratch/atspi.log" 2>&1 &
atspi_pid=$!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# accessible WINDOW_TITLE NAME: lists the window as a screen reader finds it
# into SHOT_DIR/NAME.txt; fails on a control without a name.
accessible() {
  /usr/bin/python3 "$root/tests/desktop/accessible_listing.py" CFConvert "$1" "$shots/$2.txt" ||
    fail "a screen reader finds a control of \"$1\" without a name (listing: $shots/$2.txt)"
  step "accessible listing $2.txt: every control named"
}

shot() { import -window root "$shots/$1.png"; step "screenshot $1.png"; }

# spoken TEXT SECONDS: true once the screen reader has spoken TEXT (a fixed
# string) since the last mark_speech, waiting up to SECONDS for it.
speech_mark=0
mark_speech() { speech_mark="$(wc -l <"$scratch/orca.debug")"; }
# spoken_lines TEXT: the lines spoken since the last mark_speech that hold TEXT.
# (Not grep -q: it would end the pipeline early, and pipefail take the
# writer's SIGPIPE for a miss.)
spoken_lines() { tail -n +"$((speech_mark + 1))" "$scratch/orca.debug" | grep -a 'SPEECH OUTPUT' | grep -aF -- "$1"; }
# speech_delay TEXT SINCE: seconds from SINCE (date +%s.%N) to when TEXT was
# first spoken after the last mark_speech.
speech_delay() {
  local at
  at="$(spoken_lines "$1" | head -n 1 | cut -d' ' -f1)"
  python3 -c "import sys, datetime as d; t = d.datetime.strptime(sys.argv[1], '%H:%M:%S.%f').time(); \
s = float(sys.argv[2]); day = d.datetime.fromtimestamp(s).date(); \
print('%.1f s' % (d.datetime.combine(day, t).timestamp() - s))" "$at" "$2"
}
spoken() {
  local tries=$(($2 * 10))
  for _ in $(seq 1 "$tries"); do
    spoken_lines "$1" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Every caption and text fits its control with this X server's fonts.
QT_QPA_PLATFORM=xcb "$build/tests/window_test" --gtest_filter='Window.EveryCaptionFits*' \
  >"$scratch/layout.log" 2>&1 || { cat "$scratch/layout.log" >&2; fail "a caption does not fit its control"; }
step "every caption fits its control, also under a desktop theme's font"
# The coloured texts on a dark desktop palette, for a person to look at.
CFC_SCREENSHOTS="$shots" QT_QPA_PLATFORM=xcb "$build/tests/window_test" \
  --gtest_filter='Window.DarkPaletteKeepsTheColouredTextsReadable' >"$scratch/dark.log" 2>&1 ||
  { cat "$scratch/dark.log" >&2; fail "a coloured text is hard to read on a dark palette"; }
step "screenshots dark-palette.png, dark-palette-complete.png"
# find_window TITLE: the id of the visible window with that exact title, after waiting for it.
find_window() {
  local id=""
  for _ in $(seq 1 100); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# press WINDOW KEYS...: focus the window and type the keys.
press() {
  local window="$1"; shift
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 0.2
  xdotool key --clearmodifiers "$@"
  sleep 0.4
}

(cd "$scratch/work" && QT_QPA_PLATFORM=xcb exec ./CFConvert >"$scratch/app.log" 2>&1) &
app_pid=$! # the subshell became the program (exec): its own pid

main="$(find_window "CineFiler Data File Conversion Utility")" || fail "the main window did not open"
sleep 0.5
geometry="$(xwininfo -id "$main" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
[ "$geometry" = "606x370" ] || fail "client size is $geometry, not 606x370"
step "main window open, client size $geometry"
shot 1-start
accessible "CineFiler Data File Conversion Utility" accessible-main-window

# The screen reader, with speech off: what it would say is in its debug log.
# The log is written to a terminal (script(1) gives it one), which Python
# writes line by line; a file it would keep back in a buffer. Its debug level
# is lowered from "all" to "info": the speech is still logged, not the trace
# of every event, which made the reader fall seconds behind a run and drop
# events as a deluge (over 100 waiting), the run's outcome among them. How
# long the outcome took to be spoken is printed.
sed 's/debug\.debugLevel = debug\.LEVEL_ALL/debug.debugLevel = debug.LEVEL_INFO/' "$(command -v orca)" >"$scratch/orca"
grep -q 'debug.debugLevel = debug.LEVEL_INFO' "$scratch/orca" || fail "the screen reader's debug level could not be lowered"
script -qfec "/usr/bin/python3 '$scratch/orca' --replace --disable speech --user-prefs '$HOME/.orca-prefs' --debug-file /dev/stdout" \
  "$scratch/orca.debug" >/dev/null 2>&1 </dev/null &
orca_pid=$!
# Ready once it has started its event loop.
for _ in $(seq 1 150); do grep -aq 'ORCA: Starting' "$scratch/orca.debug" 2>/dev/null && break; sleep 0.1; done
grep -aq 'ORCA: Starting' "$scratch/orca.debug" 2>/dev/null || fail "the screen reader did not start"
# A tab through the window: each control is spoken with its hint.
mark_speech
press "$main" Tab
spoken "Select file locations push button" 3 && spoken "Click to select the locations for the old and new (converted) files" 3 ||
  fail "the screen reader did not speak Select with its hint"
mark_speech
press "$main" Tab
spoken "Reset push button" 3 && spoken "Click to clear all selections and reset to startup 'defaults'" 3 ||
  fail "the screen reader did not speak Reset with its hint"
mark_speech
press "$main" alt+a
spoken "All available v1 files in a selected path" 3 &&
  spoken "Choose the type of conversion to perform & click 'Select' button to continue..." 3 ||
  fail "the screen reader did not speak the mode option with its hint"
step "the screen reader speaks each control with its hint"

mark_speech
press "$main" alt+s
dialog="$(find_window " Paths for CineFiler data file Conversion")" || fail "the path dialog did not open"
spoken "$v1data/" 3 || fail "the screen reader did not speak the dialog's folder with its tree"
step "the screen reader spoke the dialog's folder with its tree"
sleep 1
shot 2-path-dialog
accessible " Paths for CineFiler data file Conversion" accessible-path-dialog
# Tab reaches the list of the files Okay will list: each is spoken.
mark_speech
press "$dialog" Tab
spoken "catalog.mdb" 3 || fail "the screen reader did not speak the dialog's list of files"
step "the screen reader spoke the dialog's list of files"
press "$dialog" alt+o
sleep 1
shot 3-files-listed

# A second window of the program, in a folder of its own, which takes the
# focus while the run goes on: the run's outcome must be spoken all the same.
mkdir -p "$scratch/other"
(cd "$scratch/other" && QT_QPA_PLATFORM=xcb exec "$scratch/work/CFConvert" >"$scratch/other.log" 2>&1) &
other_pid=$!
other=""
for _ in $(seq 1 100); do
  other="$(xdotool search --all --pid "$other_pid" --onlyvisible --name '^CineFiler Data File Conversion Utility$' 2>/dev/null |
    head -n 1 || true)"
  [ -n "$other" ] && break
  sleep 0.1
done
[ -n "$other" ] || fail "the second window did not open"
sleep 1 # it takes the focus as it opens: the keys below go to the main window after that
# Out of the way of the clicks on the main window (both open centred).
xdotool windowmove "$other" 0 0

# click X Y: a click at client position X,Y of the main window.
click() {
  xdotool mousemove --window "$main" "$1" "$2" click 1
}

mark_speech
press "$main" alt+s
questions=0
pressed_during_run=0
for _ in $(seq 1 600); do
  question="$(xdotool search --onlyvisible --name '^Please verify data:$' 2>/dev/null | head -n 1 || true)"
  if [ -n "$question" ]; then
    [ "$questions" -eq 0 ] && { sleep 0.5; shot 4-suffix-question; }
    questions=$((questions + 1))
    press "$question" Return
    continue
  fi
  grep -q 'Procedure Finished' "$scratch/work/Convert.log" 2>/dev/null && break
  # After the questions the run goes on through the later files: a person
  # presses Return, clicks the greyed Close and double-clicks Start meanwhile.
  if [ "$questions" -eq 9 ] && [ "$pressed_during_run" -eq 0 ]; then
    pressed_during_run=1
    press "$main" Return
    click 250 321
    xdotool mousemove --window "$main" 148 286 click --repeat 2 --delay 80 1
    grep -q 'Procedure Finished' "$scratch/work/Convert.log" &&
      fail "the run ended before the input was given: it cannot show what input during a run does"
    step "pressed Return, clicked Close and double-clicked Start during the run"
    xdotool windowfocus --sync "$other"
    sleep 0.3
    grep -q 'Procedure Finished' "$scratch/work/Convert.log" &&
      fail "the run ended before another window had the focus"
    step "another window has the focus while the run goes on"
  fi
  sleep 0.2
done
ran_until="$(date +%s.%N)"
sleep 1
grep -q 'Procedure Finished' "$scratch/work/Convert.log" || fail "the run did not finish"
[ "$pressed_during_run" -eq 1 ] || fail "the run ended before input could be given during it"
grep -q "Converted filename: $v1data/later200.mdb" "$scratch/work/Convert.log" ||
  fail "the run did not convert every file"
step "answered $questions suffix questions"
spoken "Conversion complete!" 30 || fail "the screen reader did not speak the run's outcome while another window was active"
[ "$(spoken_lines 'Conversion complete!' | wc -l)" -eq 1 ] ||
  fail "the screen reader spoke the run's outcome more than once"
step "the screen reader spoke the run's outcome once while another window was active, $(speech_delay "Conversion complete!" "$ran_until") after the run's end"
# Back in the window: Close is spoken with the outcome, not with its hint.
mark_speech
xdotool windowfocus --sync "$main"
spoken "Conversion complete!" 5 || fail "back in the window, the screen reader did not speak the outcome with Close"
spoken_lines "Click to discard all and exit this program" >/dev/null &&
  fail "back in the window, the screen reader spoke Close's hint instead of the outcome"
kill "$other_pid"
step "back in the window, the screen reader spoke Close with the outcome"
sleep 0.5
shot 5-conversion-complete
# Nothing of that input acts after the run: no close notice, no path dialog.
sleep 1
if xdotool search --onlyvisible --name '^For your information\.\.\.$' >/dev/null 2>&1 ||
   xdotool search --onlyvisible --name '^ Paths for CineFiler data file Conversion$' >/dev/null 2>&1; then
  shot 5-input-replayed
  fail "input given during the run acted after it"
fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended: input given during the run acted after it"
step "input given during the run was dropped"

[ -s "$scratch/work/data/catalog.cdb" ] || fail "catalog.cdb was not written"
[ -s "$scratch/work/data/empty.cdb" ] || fail "empty.cdb was not written"
rows="$(sqlite3 "$scratch/work/data/catalog.cdb" 'SELECT count(*) FROM Recordings')"
[ "$rows" = "16" ] || fail "catalog.cdb holds $rows records, not 16"
grep -q "Converted filename: $v1data/catalog.mdb \[16 records\]" "$scratch/work/Convert.log" ||
  fail "the log lacks the converted line of catalog.mdb"
[ "$questions" -eq 9 ] || fail "$questions suffix questions, not 9"

# One file whose new file exists: "No" to "Overwrite file?" ends the run with
# nothing converted, and the screen reader speaks that outcome, not the hint
# of a control the focus passes on the way.
press "$main" alt+d
press "$main" alt+s
dialog="$(find_window " Paths for CineFiler data file Conversion")" || fail "the single-file path dialog did not open"
sleep 0.5
press "$dialog" Down
press "$dialog" alt+o
sleep 0.5
mark_speech
press "$main" alt+s
overwrite="$(find_window 'Overwrite file\?')" || fail "no question whether to overwrite catalog.cdb"
press "$overwrite" alt+n
spoken "No file was converted." 10 || fail "after No to Overwrite file?, the screen reader did not speak the outcome"
sleep 1
spoken_lines "Click to discard all and exit this program" >/dev/null &&
  fail "after No to Overwrite file?, the screen reader spoke Close's hint"
[ "$(sqlite3 "$scratch/work/data/catalog.cdb" 'SELECT count(*) FROM Recordings')" = "16" ] ||
  fail "catalog.cdb changed after No to Overwrite file?"
step "after No to Overwrite file?, the screen reader spoke \"No file was converted.\""

# The run leaves the focus on Close, and Return presses the focused button.
press "$main" Return
notice="$(find_window 'For your information...')" || fail "Return on the focused Close did not close"
press "$notice" Return
for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
wait "$app_pid" || fail "the program ended with a non-zero exit code"
app_pid=""
step "the run passed"

# A desktop font of 16 points (the default: 11) scales the whole window by
# 1.45: GTK's font setting, read through Qt's GTK platform theme. A run of the
# two files left there, for a person to look at the window at its end.
rm -f "$v1data"/later*.mdb "$scratch/work/data/"*.cdb
runs_before="$(grep -c 'Procedure Finished' "$scratch/work/Convert.log")"
mkdir -p "$scratch/large-font/gtk-3.0"
printf '[Settings]\ngtk-font-name=Sans 16\n' >"$scratch/large-font/gtk-3.0/settings.ini"
(cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/large-font" QT_QPA_PLATFORMTHEME=gtk3 QT_QPA_PLATFORM=xcb \
  exec ./CFConvert >"$scratch/large-font.log" 2>&1) &
app_pid=$!
large="$(find_window "CineFiler Data File Conversion Utility")" || fail "the window did not open under a large font"
sleep 0.5
geometry="$(xwininfo -id "$large" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
shot 5-large-desktop-font
[ "$geometry" = "879x537" ] || fail "under a desktop font of 16 points the client size is $geometry, not 879x537"
press "$large" alt+s
dialog="$(find_window " Paths for CineFiler data file Conversion")" || fail "the path dialog did not open under a large font"
sleep 1
shot 5-large-font-path-dialog
press "$dialog" alt+o
sleep 1
# Another conversion holds the v1 data source for a while: the window waits,
# and the screen reader says why within 2 s.
flock "$ODBCINI.cfconvert-lock" sleep 4 &
holder_pid=$!
sleep 0.3
mark_speech
pressed="$(date +%s.%N)"
press "$large" alt+s
shot 5-large-font-wait
spoken "Waiting for another conversion to finish with the v1 data source..." 2 ||
  fail "the screen reader did not speak the wait's reason within 2 s"
step "the screen reader spoke the wait's reason $(speech_delay "Waiting for another conversion" "$pressed") after Start"
wait "$holder_pid"
for _ in $(seq 1 300); do
  question="$(xdotool search --onlyvisible --name '^Please verify data:$' 2>/dev/null | head -n 1 || true)"
  [ -n "$question" ] && { press "$question" Return; continue; }
  [ "$(grep -c 'Procedure Finished' "$scratch/work/Convert.log")" -gt "$runs_before" ] && break
  sleep 0.2
done
[ "$(grep -c 'Procedure Finished' "$scratch/work/Convert.log")" -gt "$runs_before" ] || fail "the run under a large font did not finish"
sleep 1
shot 5-large-font-complete
press "$large" alt+c
notice="$(find_window 'For your information...')" || fail "Close after the run under a large font showed no notice"
press "$notice" Return
for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program under a large font did not end"
app_pid=""
step "a desktop font of 16 points scales the window to $geometry"

# A small laptop's screen (1024x600): a desktop font of 20 points asks for a
# scale of 1.82, a user's QT_SCALE_FACTOR for 2, and either would put the
# window past the screen's edges. The scale is capped so that all of it shows.
small=":$((${display#:} + 1))"
Xvfb "$small" -screen 0 1024x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
small_pid=$!
for _ in $(seq 1 50); do DISPLAY="$small" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -p "$scratch/font-20/gtk-3.0"
printf '[Settings]\ngtk-font-name=Sans 20\n' >"$scratch/font-20/gtk-3.0/settings.ini"
for how in font-20 scale-2; do
  if [ "$how" = font-20 ]; then set -- XDG_CONFIG_HOME="$scratch/font-20" QT_QPA_PLATFORMTHEME=gtk3; else set -- QT_SCALE_FACTOR=2; fi
  (cd "$scratch/work" && exec env DISPLAY="$small" QT_QPA_PLATFORM=xcb "$@" ./CFConvert >"$scratch/$how.log" 2>&1) &
  app_pid=$!
  fitted="$(DISPLAY="$small" find_window "CineFiler Data File Conversion Utility")" ||
    fail "the window did not open on the small screen ($how)"
  sleep 0.5
  read -r x y w h < <(DISPLAY="$small" xwininfo -id "$fitted" |
    awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
  DISPLAY="$small" import -window root "$shots/7-small-screen-$how.png"
  step "screenshot 7-small-screen-$how.png"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1024 ] && [ $((y + h)) -le 600 ] ||
    fail "on a 1024x600 screen ($how) the window is ${w}x${h} at ($x, $y): not all of it shows"
  DISPLAY="$small" press "$fitted" alt+c
  for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program on the small screen did not end ($how)"
  app_pid=""
  step "on a 1024x600 screen ($how) the window is ${w}x${h} at ($x, $y): all of it shows"
done
kill "$small_pid"
small_pid=""

# Installed, the program starts from its desktop entry, in the home folder.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
entry="$scratch/prefix/share/applications/cfconvert.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
[ -f "$scratch/prefix/share/icons/hicolor/scalable/apps/cfconvert.svg" ] || fail "the icon is not installed"
command="$(sed -n 's/^Exec=//p' "$entry")"
# A stand-in for the desktop's opener records what Help asks it to show.
mkdir -p "$scratch/opener"
printf '#!/bin/sh\necho "$@" >"%s/opened"\n' "$scratch" >"$scratch/opener/xdg-open"
chmod +x "$scratch/opener/xdg-open"
(cd "$HOME" && PATH="$scratch/prefix/bin:$scratch/opener:$PATH" QT_QPA_PLATFORM=xcb exec $command \
  >"$scratch/installed.log" 2>&1) &
app_pid=$! # the program's own pid
installed="$(find_window "CineFiler Data File Conversion Utility")" || fail "the installed program did not open"
sleep 0.5
shot 6-installed-start
# Without v1's CineFilr.chm, Help opens the program's own help page.
press "$installed" alt+h
for _ in $(seq 1 50); do [ -s "$scratch/opened" ] && break; sleep 0.1; done
[ "$(cat "$scratch/opened" 2>/dev/null)" = "$(realpath "$scratch/prefix/share/cfconvert/cfconvert-help.html")" ] ||
  fail "Help did not open the installed help page (opened: $(cat "$scratch/opened" 2>/dev/null))"
step "Help opened the installed help page"
press "$installed" alt+c
for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the installed program did not end"
app_pid=""
step "the installed program started from its desktop entry ($command)"
echo "desktop-check: 3 passed, 0 failed"
