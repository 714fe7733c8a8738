#!/usr/bin/env bash
# Window tests: the real GTK/WebKitGTK window under a virtual X display with a real window manager
# (openbox), so that closing goes through the window manager's close request as a user's would.
#   1. probe: downloads of a blob twice (second gets " (1)"), owner-only; window.open of a listed https
#      address handed to the desktop browser, never a view inside the program; navigation away refused;
#      an unlisted address and a browser that cannot start are both reported to the page.
#   2. smoke: the real program opens its window, the page loads and reads the state, the screenshot
#      is not one flat colour, and closing the window ends the program with status 0 within 6 s.
# Screenshots are kept in $HALVANE_ARTIFACTS/window/.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${HALVANE_BUILD:-$ROOT/build}
ART=${HALVANE_ARTIFACTS:-$ROOT/test-artifacts}/window
PROGRAM=${HALVANE_PROGRAM:-$BUILD/halvane}
PROBE=${HALVANE_WINDOW_PROBE:-$BUILD/halvane-window-probe}
TITLE="KAVEL | Halvane v3.4.2"
mkdir -p "$ART"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# The web process sandbox needs user namespaces that a root CI container may not grant; the product
# keeps it on, only this runner turns it off.
if [ "$(id -u)" = 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
# No accessibility bus or desktop portal on the virtual display.
export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 WEBKIT_DISABLE_COMPOSITING_MODE=1

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok - $*"; }

exec 5> "$WORK/display"
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$WORK/display")"
openbox > "$WORK/openbox.log" 2>&1 &
PIDS+=($!)
sleep 1

wait_window() {  # title, seconds -> prints window id
  local deadline=$((SECONDS + $2)) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --name "^$(printf '%s' "$1" | sed 's/[|.]/\\&/g')\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

not_flat() {  # png -> fails when the picture is one flat colour
  local colours
  colours=$(convert "$1" -format '%k' info:)
  [ "$colours" -gt 1 ] || fail "$1 is one flat colour"
}

free_port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }

# ---- 1. probe ------------------------------------------------------------------------------
if [ -x "$PROBE" ]; then
  port=$(free_port)
  (cd "$ROOT/tests/window/fixtures" && exec python3 -m http.server "$port" --bind 127.0.0.1) > "$WORK/http.log" 2>&1 &
  PIDS+=($!)
  mkdir -p "$WORK/probe-home" "$WORK/probe-dl"
  for _ in $(seq 50); do curl -fs "http://127.0.0.1:$port/probe.html" > /dev/null && break; sleep 0.1; done
  HOME="$WORK/probe-home" "$PROBE" "http://127.0.0.1:$port/probe.html" "http://127.0.0.1:$port" \
    "$WORK/probe-profile" "$WORK/probe-dl" > "$WORK/probe.out" 2> "$WORK/probe.err" &
  probe=$!
  PIDS+=($probe)
  win=$(wait_window "Halvane window probe" 20) || fail "probe window did not appear"
  sleep 2
  for i in 1 2 3 4; do
    xdotool mousemove --window "$win" 300 300 click 1
    sleep 1.5
  done
  [ -f "$WORK/probe-dl/review report.pdf" ] || fail "first download missing: $(ls "$WORK/probe-dl")"
  [ -f "$WORK/probe-dl/review report (1).pdf" ] || fail "second download missing: $(ls "$WORK/probe-dl")"
  grep -q 'probe 1' "$WORK/probe-dl/review report.pdf" || fail "first download has the wrong content"
  grep -q 'probe 2' "$WORK/probe-dl/review report (1).pdf" || fail "second download has the wrong content"
  for f in "$WORK/probe-dl"/*; do
    [ "$(stat -c %a "$f")" = 600 ] || fail "$f is not owner-only ($(stat -c %a "$f"))"
  done
  pass "two blob downloads saved, the second as ' (1)', owner-only"
  grep -qx 'external https://www.cms.gov/medicare/quality/home-health' "$WORK/probe.out" \
    || fail "window.open was not handed to the browser: $(cat "$WORK/probe.out")"
  [ "$(xdotool search --pid "$probe" --onlyvisible 2>/dev/null | wc -l)" -le 1 ] || fail "a second view was opened"
  [ "$(wmctrl -l | grep -c .)" -eq 1 ] || fail "more than one window: $(wmctrl -l)"
  pass "window.open goes to the desktop browser, no view inside the program"
  grep -q 'example.org' "$WORK/probe.out" && fail "navigation away was handed out"
  reported() {  # what the probe page reported to its web server (the server logs each request)
    local deadline=$((SECONDS + 5))
    while [ $SECONDS -lt $deadline ]; do grep -q "$1" "$WORK/http.log" && return 0; sleep 0.2; done
    return 1
  }
  xdotool mousemove --window "$win" 300 300 click 1
  reported 'GET /reported-refused?address=https%3A%2F%2Fexample.org%2Felsewhere&detail= ' \
    || fail "an unlisted address was not reported to the page: $(grep reported "$WORK/http.log")"
  grep -q 'example.org/elsewhere' "$WORK/probe.out" && fail "an unlisted address was handed to the browser"
  pass "an address that is not a reference link stays inside, and the page is told"
  xdotool mousemove --window "$win" 300 300 click 1
  reported 'GET /reported-no-browser?address=https%3A%2F%2Fwww.cms.gov%2Fno-browser-probe&detail=no%20desktop%20browser%20in%20this%20probe ' \
    || fail "a browser that could not start was not reported to the page: $(grep reported "$WORK/http.log")"
  pass "a browser that cannot start is reported to the page with the address"
  import -window "$win" "$ART/probe.png"
  not_flat "$ART/probe.png"
  wmctrl -c "Halvane window probe"
  rc=0; timeout 6 tail --pid="$probe" -f /dev/null || rc=$?
  [ $rc -eq 0 ] || fail "probe did not end after the close request"
  wait "$probe" || fail "probe exited with $?: $(cat "$WORK/probe.err")"
  pass "probe closed through the window manager, exit 0"

  # Closing by SIGTERM (a session logout, `kill`) ends the program as a close does, without GLib
  # complaining about its signal source.
  HOME="$WORK/probe-home" "$PROBE" "http://127.0.0.1:$port/probe.html" "http://127.0.0.1:$port" \
    "$WORK/probe-profile" "$WORK/probe-dl" > "$WORK/term.out" 2> "$WORK/term.err" &
  probe=$!
  PIDS+=($probe)
  wait_window "Halvane window probe" 20 > /dev/null || fail "probe window did not appear for the SIGTERM test"
  sleep 1
  kill -TERM "$probe"
  status=0; timeout 6 tail --pid="$probe" -f /dev/null || status=$?
  [ $status -eq 0 ] || fail "probe still running 6 s after SIGTERM"
  status=0; wait "$probe" || status=$?
  [ $status -eq 0 ] || fail "probe exited with $status after SIGTERM: $(cat "$WORK/term.err")"
  grep -q 'CRITICAL\|WARNING' "$WORK/term.err" && fail "SIGTERM left GLib messages: $(cat "$WORK/term.err")"
  pass "SIGTERM closes the window, exit 0, no GLib message"

  # The start-up error dialog carries the error icon in front of its text.
  "$PROBE" --message "Halvane start-up error" "the profile is in use by another instance" > /dev/null 2> "$WORK/msg.err" &
  probe=$!
  PIDS+=($probe)
  dialog=$(wait_window "Halvane start-up error" 20) || fail "the error dialog did not appear"
  sleep 1
  import -window "$dialog" "$ART/error-dialog.png"
  # Adwaita's error icon is the only red on the dialog: count pixels close to its red.
  red=$(convert "$ART/error-dialog.png" -alpha off -fuzz 15% -fill '#00ff00' -opaque '#d42929' -fill black +opaque '#00ff00' \
    -fill white -opaque '#00ff00' -format '%[fx:int(mean*w*h+0.5)]' info:)
  [ "$red" -gt 100 ] || fail "no error icon on the dialog ($red red pixels; see $ART/error-dialog.png)"
  xdotool windowactivate --sync "$dialog" key Return
  status=0; timeout 6 tail --pid="$probe" -f /dev/null || status=$?
  [ $status -eq 0 ] || fail "the error dialog did not close on Return"
  pass "the start-up error dialog shows the error icon ($red red pixels) and closes on Return"
else
  echo "skip - window probe not built ($PROBE)"
fi

# ---- 2. smoke test of the real program --------------------------------------------------------
[ -x "$PROGRAM" ] || fail "program not built: $PROGRAM"
mkdir -p "$WORK/app/appdata" "$WORK/app/home" "$WORK/app/local"
# strace records what the server reads from its sockets, so the test can see the page's requests
# without any logging in the product.
APPDATA="$WORK/app/appdata" HOME="$WORK/app/home" LOCALAPPDATA="$WORK/app/local" \
  XDG_CONFIG_HOME="$WORK/app/home/.config" XDG_DATA_HOME="$WORK/app/home/.local/share" \
  strace -f -qq -e trace=read,recvfrom,recvmsg -s 256 -o "$WORK/trace.txt" "$PROGRAM" \
  > "$WORK/app.out" 2> "$WORK/app.err" &
app=$!
PIDS+=($app)
win=$(wait_window "$TITLE" 30) || fail "no window titled '$TITLE': $(cat "$WORK/app.err")"
deadline=$((SECONDS + 30))
until grep -q 'POST /api/get_state ' "$WORK/trace.txt" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the page never asked for get_state"
  sleep 0.3
done
grep -q 'GET / HTTP/1.1\|GET /?desktop=1&native=1 HTTP/1.1' "$WORK/trace.txt" || fail "the start page was never requested"
pass "window '$TITLE' shows the served page, which read the state"
sleep 3
geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
import -window "$win" "$ART/app-window.png"
not_flat "$ART/app-window.png"
pass "screenshot $ART/app-window.png ($geometry) is not flat"
[ -d "$WORK/app/local/KAVEL/OASIS-E2/WebViewProfile" ] || fail "web profile folder missing"
[ "$(stat -c %a "$WORK/app/local/KAVEL/OASIS-E2/WebViewProfile")" = 700 ] || fail "web profile folder not owner-only"
pass "web profile under LOCALAPPDATA, owner-only"
start=$SECONDS
wmctrl -c "$TITLE"
rc=0; timeout 6 tail --pid="$app" -f /dev/null || rc=$?
[ $rc -eq 0 ] || fail "program still running 6 s after the close request"
status=0; wait "$app" || status=$?
[ $status -eq 0 ] || fail "program exited with status $status: $(cat "$WORK/app.err")"
pass "closed through the window manager; exit 0 after $((SECONDS - start)) s"
