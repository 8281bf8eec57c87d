#!/usr/bin/env bash
# Starts the built Velkor with the demo folder as its current directory.
#
# With a display it simply runs there. Without one (DISPLAY unset, as on a
# server or in CI) it starts a private Xvfb, waits for the main window, saves
# a screenshot of the screen to build/dev/velkor-screenshot.png, prints that path
# and stops both again after a few seconds.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
velkor="${VELKOR_BIN:-$root/build/dev/app/velkor}"
demo="$root/demo"
shot="$root/build/dev/velkor-screenshot.png"

if [[ ! -x $velkor ]]; then
    echo "run: $velkor is not built yet; run 'make run'" >&2
    exit 1
fi

if [[ -n ${DISPLAY:-} ]]; then
    cd "$demo"
    exec "$velkor"
fi

work="$(mktemp -d)"
xvfb_pid=
velkor_pid=
stop() {
    local pid
    for pid in $velkor_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

source "$root/scripts/xvfb.sh"
xvfb_start "$work" 1024x768x24 || exit 1
export DISPLAY=$xvfb_display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# Qt wants a private runtime folder and complains when there is none.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "run: no display set; started Xvfb on $DISPLAY"

(cd "$demo" && exec "$velkor") &
velkor_pid=$!

window=
deadline=$((SECONDS + 20))
while ((SECONDS < deadline)); do
    window="$(xwininfo -root -tree 2>/dev/null | awk '/ "Velkor": / { print $1; exit }')"
    if [[ -n $window ]] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        break
    fi
    window=
    if ! kill -0 "$velkor_pid" 2>/dev/null; then
        wait "$velkor_pid" && status=0 || status=$?
        velkor_pid=
        echo "run: Velkor ended (exit status $status) before its window appeared" >&2
        kill -0 "$xvfb_pid" 2>/dev/null || echo "run: Xvfb had ended too" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ -z $window ]]; then
    echo "run: the Velkor window did not appear within 20 seconds" >&2
    exit 1
fi

echo "run: the Velkor window is up ($window)"
sleep 2 # let it paint
import -window root "$shot"
echo "run: screenshot saved to $shot"
sleep 2
echo "run: stopping Velkor and Xvfb"
