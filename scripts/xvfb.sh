# The private X server of the scripts that need one (run.sh, bench.sh,
# wine-run), sourced by them:
#
#   source scripts/xvfb.sh
#   xvfb_start FOLDER [WxHxD]   starts Xvfb on a free display, waits until it
#                               answers; sets xvfb_display (":N") and xvfb_pid
#
# FOLDER gets the server's log (xvfb.log) and its display number (display).
# The server ignores our output and the terminal, so whoever reads our output
# does not wait for it; -noreset keeps it up when a passing client leaves.
# Fails, with the log on standard error, if it does not come up in 10 s.
xvfb_start() {
    local folder=$1 screen=${2:-1280x1024x24} deadline
    xvfb_display=
    xvfb_pid=
    rm -f "$folder/display"
    setsid Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$folder/display" </dev/null >"$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    deadline=$((SECONDS + 10))
    # The number comes as soon as the sockets listen; then it must answer.
    while ((SECONDS < deadline)) && kill -0 "$xvfb_pid" 2>/dev/null; do
        if grep -qE '^[0-9]+$' "$folder/display" 2>/dev/null; then
            if xdpyinfo -display ":$(head -n1 "$folder/display")" >/dev/null 2>&1; then
                xvfb_display=":$(head -n1 "$folder/display")"
                return 0
            fi
        fi
        sleep 0.05
    done
    echo "Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    kill "$xvfb_pid" 2>/dev/null || true
    return 1
}
