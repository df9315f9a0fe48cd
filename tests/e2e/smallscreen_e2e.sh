#!/usr/bin/env bash
# The real vl2 on a 1366x768 screen (smaller than its 1000x800 layout), under
# Xvfb with SDL's disk driver:
#  1. vl2.ini places the window at 2200,1300, off the screen: it opens on the
#     screen, whole, drawn at 768/800 of its size; a screenshot is taken;
#  2. the controls at the window's lower edge answer the mouse where they
#     show: PAN clicked at its left end and dragged by its thumb, MONO, RST
#     (their effect is in the program's list, written at once);
#     MAIN MENU and SPECTRUM in the title strip, the menu drawn whole over
#     a running spectrum, the window sending only the parts that move, and
#     SAVE AS through its panel's field and button;
#  3. closed without being moved, vl2.ini keeps 2200,1300;
#  4. started again and dragged by its title strip, the window follows the
#     mouse pixel for pixel, and close saves where it was left.
set -euo pipefail
APPBUILD=$1 XCLOSE=$2 SHOTS=$3
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/vl2small.XXXXXX)
XVFB_PID= PID=
cleanup() {
    [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/lib.sh"
SCREEN_SIZE=1366x768 start_xvfb

A=$WORK/app
mkdir -p "$A/programm"
cp "$APPBUILD/vl2" "$APPBUILD/demovl.mp3" "$A/"
sox -n -r 44100 -c 1 -b 16 "$A/tone.wav" synth 30 sine 1000 vol 0.5
printf 'posprog;2200;1300\r\ncurrentprog;show\r\nusb;0\r\n' >"$A/vl2.ini"
printf 'Tone;;%s;0;50;80;15;15;15;15;15;15;15;15;15;0;\r\n' "$A/tone.wav" >"$A/programm/show.vl1"
RAW=$WORK/out.raw
run() { start_vl2 "$A" "$WORK/vl2.log" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RAW"; }

# 1. On the screen, whole, scaled.
run
sleep 1
eval "$(xdotool getwindowgeometry --shell "$WIN")"
[ "$WIDTH"x"$HEIGHT" = 960x768 ] || fail "window ${WIDTH}x$HEIGHT, not 960x768"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1366 ] && [ $((Y + HEIGHT)) -le 768 ] ||
    fail "window at $X,$Y is not inside the screen"
import -display "$DISPLAY" -window root "$SHOTS/vl2-1366x768.png"
# The body colour reaches the window's last row: nothing below it is cut.
px=$(convert "$SHOTS/vl2-1366x768.png" -crop "1x1+$((X + 480))+$((Y + HEIGHT - 2))" -format '%[hex:p{0,0}]' info:)
[ "${px:0:6}" = "1A1D23" ] || fail "the window's last row shows #$px, not the body"
echo "ok: off-screen place brought onto the screen, scaled to 960x768"

# 2. Controls at the lower edge, by their place in the layout (1000x800).
at() { echo $((X + $1 * WIDTH / 1000)) $((Y + $2 * HEIGHT / 800)); }
row() { tr -d '\r' <"$A/programm/show.vl1"; }
field() { row | cut -d';' -f"$1"; }
wait_field() { # field value what
    for _ in $(seq 30); do [ "$(field "$1")" = "$2" ] && return 0; sleep 0.1; done
    fail "$3: field $1 is $(field "$1"), not $2 ($(row))"
}
# PAN (676,752 190x18) clicked near its left end: pan 2 or less.
xdotool mousemove $(at 678 761) click 1
for _ in $(seq 30); do [ "$(field 5)" -le 2 ] 2>/dev/null && break; sleep 0.1; done
[ "$(field 5)" -le 2 ] || fail "PAN clicked at its left end: pan $(field 5) ($(row))"
# Its thumb dragged to the right end, past the slider.
xdotool mousemove $(at 683 761) mousedown 1
for x in 720 780 840 900 960; do xdotool mousemove $(at $x 761); sleep 0.05; done
xdotool mouseup 1
wait_field 5 100 "PAN dragged to the right end"
# The wheel over it: three steps down.
xdotool mousemove $(at 771 761) click 5 click 5 click 5
wait_field 5 97 "three wheel steps down over PAN"
# MONO (876,748 54x26): the row's mono flag.
xdotool mousemove $(at 903 761) click 1
wait_field 4 1 "MONO clicked"
# RST (952,748 36x26): pan back to the middle.
xdotool mousemove $(at 970 761) click 1
wait_field 5 50 "RST clicked"
echo "ok: PAN, MONO and RST answer where they show"

# The title strip's labels, the menu over a running spectrum, a panel and
# its text field, all through the scaled view.
crop() { # name x y w h, in the layout's units
    import -display "$DISPLAY" -window root -crop \
        "$(($4 * WIDTH / 1000))x$(($5 * HEIGHT / 800))+$((X + $2 * WIDTH / 1000))+$((Y + $3 * HEIGHT / 800))" \
        "$WORK/$1.png"
}
differ() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 || true; }
xdotool mousemove $(at 45 15) click 1 # MAIN MENU
sleep 0.5
crop menu-still 4 34 130 400
xdotool mousemove $(at 45 15) click 1 # and closed again
sleep 0.5
crop closed 4 34 130 400
[ "$(differ menu-still closed)" -gt 1000 ] || fail "MAIN MENU does not open or close the menu"
crop spectrum-off 150 40 300 140
xdotool mousemove $(at 768 431) click 1 # the Velmora PLAY: the tone
sleep 0.3
xdotool mousemove $(at 120 15) click 1 # SPECTRUM
sleep 1
crop spectrum-on 150 40 300 140
[ "$(differ spectrum-off spectrum-on)" -gt 1000 ] || fail "SPECTRUM shows no spectrum"
# While the spectrum, the meters and the running title move, the window
# sends the X server the parts that changed, not a rectangle around all of
# them (the whole window 33 times a second would be 97 MB a second). The
# audio written to the disk driver's file is taken off.
io() { awk '/^wchar/ {print $2}' "/proc/$PID/io"; }
w0=$(io) a0=$(stat -c %s "$WORK/out.raw")
sleep 3
w1=$(io) a1=$(stat -c %s "$WORK/out.raw")
xrate=$(((w1 - w0 - (a1 - a0)) / 3))
echo "  sent to the X server while playing: $xrate bytes a second"
[ "$xrate" -lt 8000000 ] || fail "the scaled window sends $xrate bytes a second to the X server while playing"
# The menu over the running spectrum shows as it does over a still one.
xdotool mousemove $(at 45 15) click 1
sleep 1.5
crop menu-moving 4 34 130 400
[ "$(differ menu-still menu-moving)" -lt 50 ] || fail "the spectrum shows through the menu ($(differ menu-still menu-moving) pixels)"
# SAVE CURRENT PROGRAMM AS: the panel's field and button, typed into with
# the hotkeys on (S and A are the Velmora deck's STOP and PAUSE): the
# letters reach the field and the tone plays on.
xdotool key F1
xdotool mousemove $(at 72 170) click 1
sleep 0.5
xdotool mousemove $(at 499 369) click 1
sleep 0.3
xdotool key ctrl+a BackSpace
xdotool type --delay 40 "small as"
level=$(level_next 0.6)
awk "BEGIN {exit !($level > 0.02)}" || fail "typing into the scaled panel's field stopped the tone (rms $level)"
xdotool mousemove $(at 417 438) click 1
for _ in $(seq 30); do [ -e "$A/programm/small as.vl1" ] && break; sleep 0.1; done
[ -e "$A/programm/small as.vl1" ] || fail "SAVE AS through the scaled panel made no program: $(ls "$A/programm")"
xdotool key F1
echo "ok: the title strip's labels, the menu over the spectrum and the SAVE AS panel answer where they show"

# 3. Not moved: the saved place stays.
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
[ "$(tr -d '\r' <"$A/vl2.ini" | head -n 1)" = 'posprog;2200;1300' ] ||
    fail "vl2.ini changed without a move: $(head -n 1 "$A/vl2.ini")"
echo "ok: the saved place is kept"

# 4. Dragged 200 px left and 0 down by the title strip (157..933 wide).
run
sleep 1
eval "$(xdotool getwindowgeometry --shell "$WIN")"
X0=$X
read -r sx sy < <(at 600 12)
xdotool mousemove "$sx" "$sy" mousedown 1
for d in 20 60 100 150 200; do xdotool mousemove $((sx - d)) "$sy"; sleep 0.05; done
xdotool mouseup 1
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$WIN")"
[ $((X0 - X - 200)) -ge -2 ] && [ $((X0 - X - 200)) -le 2 ] || fail "dragged 200 px: window from $X0 to $X"
close_and_wait "$WIN" "$PID" || fail "vl2 exit code $?"
PID=
[ "$(tr -d '\r' <"$A/vl2.ini" | head -n 1)" = "posprog;$X;$Y" ] ||
    fail "moved to $X,$Y, vl2.ini has $(head -n 1 "$A/vl2.ini")"
echo "ok: a drag moves the window with the mouse and is saved"
