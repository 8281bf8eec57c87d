#!/usr/bin/env bash
# Measures Velkor beside the tools a player would otherwise use, in one
# sitting, and prints two tables: start-up to the mapped window and peak
# memory against feh showing the same GIF, against a bare Qt label showing it
# and against a bare Qt main window with Velkor's four menus and the picture
# (the toolkit's share: the floor), switching maps and notes against decoding
# the GIF alone, the notes
# routines, and what an idle Velkor costs; then large notes opened in the real
# window, each in a process of its own for its peak memory.
#
# Runs the Release tree that `cmake --workflow --preset bench` built in
# build/bench/ (make bench builds it first). Needs Xvfb, feh and valgrind.
# VELKOR_BENCH_RUNS (default 21) start-ups per program;
# VELKOR_BENCH_IDLE_SECONDS (default 60) for the idle figures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
runs=${VELKOR_BENCH_RUNS:-21}
idle_seconds=${VELKOR_BENCH_IDLE_SECONDS:-60}

for tool in Xvfb feh valgrind; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/packages/bench.txt)" >&2; exit 1; }
done

if [[ ! -x $build/app/velkor || ! -x $build/bench/velkor_bench || ! -x $build/bench/velkor-bare-window ]]; then
    echo "bench: $build is not built; run make bench" >&2
    exit 1
fi

work=$(mktemp -d "$build/bench-run-XXXXXX")
pids=()
cleanup() {
    # The programs first, the X server last.
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The player's map folder: the demo pictures and notes.
maps=$work/maps
mkdir -p "$maps"
cp "$root"/demo/*.gif "$maps"/
cp "$root"/demo/*.txt "$maps"/ 2>/dev/null || true

# --- In-process: medians of repeated runs, wall time in microseconds -------
echo "In-process benchmarks ..." >&2
(cd "$work" && "$build/bench/velkor_bench" --benchmark_filter=-BM_OpenNotes --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true --benchmark_format=json) >"$work/inprocess.json" 2>"$work/inprocess.err" || {
    cat "$work/inprocess.err" >&2
    exit 1
}
inprocess() { # benchmark name [real_time|cpu_time] -> median in microseconds
    awk -v name="\"$1_median\"," -v key="\"${2:-real_time}\":" '$1 == "\"name\":" { found = ($2 == name) }
        found && $1 == key { sub(",", "", $2); print $2; exit }' "$work/inprocess.json"
}

# --- Large notes in the real window, each in a process of its own, so that
# its peak memory is what those notes cost (with the window and the bench) --
notes_rows=(OneLine1MB Lines4MiB Lines64MiB MostLinesEmpty MostLines4MiB MostLinesMixed4MiB
    EmptyLinesLf4MiB EmptyLinesCr4MiB LetterLines4MiB ParagraphSeparators4MiB)
echo "Large notes, each alone ..." >&2
for row in "${notes_rows[@]}"; do
    (cd "$work" && "$build/bench/velkor_bench" --benchmark_filter="^BM_OpenNotes_$row/" \
        --benchmark_repetitions=3 --benchmark_out="$work/notes.$row.json" --benchmark_out_format=json) \
        >/dev/null 2>"$work/notes.err" || {
        cat "$work/notes.err" >&2
        exit 1
    }
done
notes_median() { # row [real_time|cpu_time] -> median in milliseconds
    awk -v key="\"${2:-real_time}\":" '$1 == "\"name\":" { found = ($2 ~ /_median",$/) }
        found && $1 == key { sub(",", "", $2); print $2; exit }' "$work/notes.$1.json"
}
notes_peak() { # row -> the highest peak of its repetitions, in KB
    awk '$1 == "\"run_type\":" { iteration = ($2 == "\"iteration\",") }
        iteration && $1 == "\"peak_kb\":" { sub(",", "", $2); if ($2 + 0 > max) max = $2 + 0 }
        END { print max }' "$work/notes.$1.json"
}
notes_outcome() { # row -> "shown", or the reason the pane gave
    awk -F'"' '$2 == "label" { print $4; exit }' "$work/notes.$1.json"
}

# --- A private X server ------------------------------------------------------
source "$root/scripts/xvfb.sh"
xvfb_start "$work" || exit 1
pids+=("$xvfb_pid")
export DISPLAY=$xvfb_display
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- Start-up to MapNotify and peak memory, programs in turns ---------------
echo "Start-up: $runs runs each ..." >&2
(cd "$maps" && "$build/bench/velkor-mapwait" -n "$runs" -w 2 -H 500 -- \
    "$build/app/velkor" -- feh battleaxe.gif -- "$build/bench/velkor-bare-qt" battleaxe.gif -- \
    "$build/bench/velkor-bare-window" battleaxe.gif) >"$work/startup"
startup() { # program, key -> value
    awk -v program="$1" -v key="$2" '$1 ~ program { for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }' \
        "$work/startup"
}

# --- Instructions to the mapped window: what the clock says on a busy machine
# drifts, this does not. Counted with callgrind, each thread apart; the first
# is the GUI thread. Ended at the MapNotify, like the start-up runs.
echo "Instructions to the mapped window (callgrind) ..." >&2
instructions() { # name program [args] -> "gui total" in instructions
    local out=$work/callgrind.$1
    shift
    (cd "$maps" && "$build/bench/velkor-mapwait" -n 1 -w 0 -H 0 -t 300000 -- \
        valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out" "$@") \
        >/dev/null 2>"$work/callgrind.err" || { cat "$work/callgrind.err" >&2; exit 1; }
    awk '$1 == "totals:" { if (FILENAME ~ /-01$/) gui = $2; total += $2 }
        END { print gui, total }' "$out"-*
}
read -r v_ir_gui v_ir < <(instructions velkor "$build/app/velkor")
read -r f_ir_gui f_ir < <(instructions feh feh battleaxe.gif)
read -r q_ir_gui q_ir < <(instructions bare-qt "$build/bench/velkor-bare-qt" battleaxe.gif)
read -r w_ir_gui w_ir < <(instructions bare-window "$build/bench/velkor-bare-window" battleaxe.gif)

# --- Idle: CPU time and wake-ups over all threads --------------------------
cpu_ns() { # pid -> CPU time of all its threads in nanoseconds
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}
switches() { # pid -> context switches of all its threads; each idle one is a wake-up
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { sum += $2 } END { print sum }'
}
echo "Idle: ${idle_seconds} s ..." >&2
(cd "$maps" && exec "$build/app/velkor") &
velkor_pid=$!
pids+=($velkor_pid)
(cd "$maps" && exec feh battleaxe.gif) &
feh_pid=$!
pids+=($feh_pid)
sleep 3 # both shown and settled
velkor_cpu0=$(cpu_ns $velkor_pid) velkor_sw0=$(switches $velkor_pid)
velkor_gui_sw0=$(awk '/ctxt_switches/ { sum += $2 } END { print sum }' /proc/$velkor_pid/status)
feh_cpu0=$(cpu_ns $feh_pid) feh_sw0=$(switches $feh_pid)
sleep "$idle_seconds"
velkor_cpu=$(($(cpu_ns $velkor_pid) - velkor_cpu0)) velkor_sw=$(($(switches $velkor_pid) - velkor_sw0))
feh_cpu=$(($(cpu_ns $feh_pid) - feh_cpu0)) feh_sw=$(($(switches $feh_pid) - feh_sw0))
velkor_threads=$(ls /proc/$velkor_pid/task | wc -l)
velkor_gui_sw=$(($(awk '/ctxt_switches/ { sum += $2 } END { print sum }' /proc/$velkor_pid/status) - velkor_gui_sw0))

# --- The table ---------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
us() { awk -v v="$1" 'BEGIN { if (v >= 1000) printf "%.2f ms", v / 1000; else printf "%.1f us", v }'; }
mb() { awk -v v="$1" 'BEGIN { printf "%.1f MB", v / 1024 }'; }

v_map=$(startup '/app/velkor$' map_ms) f_map=$(startup '^feh' map_ms) q_map=$(startup bare-qt map_ms)
w_map=$(startup bare-window map_ms)
v_rss=$(startup '/app/velkor$' maxrss_kb) f_rss=$(startup '^feh' maxrss_kb) q_rss=$(startup bare-qt maxrss_kb)
w_rss=$(startup bare-window maxrss_kb)
mi() { awk -v v="$1" 'BEGIN { printf "%.1f M", v / 1e6 }'; }
both_mi() { echo "$(mi "$1") ($(mi "$2") all threads)"; }
idle_ms() { awk -v ns="$1" -v s="$idle_seconds" 'BEGIN { printf "%.1f ms (%.3f %% of a core)", ns / 1e6, ns / 1e7 / s }'; }
per_s() { awk -v n="$1" -v s="$idle_seconds" 'BEGIN { printf "%.2f", n / s }'; }
timed() { # benchmark -> "wall (CPU cpu)"
    echo "$(us "$(inprocess "$1")") (CPU $(us "$(inprocess "$1" cpu_time)"))"
}
floor_cpu=$(inprocess BM_DecodeGif cpu_time)
against_floor() { # benchmark label -> a table row against the decoder alone
    echo "| $2 | $(timed "$1") | GIF decode alone | $(timed BM_DecodeGif) | $(ratio "$(inprocess "$1" cpu_time)" "$floor_cpu") |"
}
alone() { echo "| $2 | $(timed "$1") | | | |"; }
ms() { awk -v v="$1" 'BEGIN { printf "%.1f ms", v }'; }
lines() { grep -o 'maxNotesLines = [0-9]*' "$root/platform/textfile.h" | grep -o '[0-9]*$'; }
notes() { # row label -> a row of the large-notes table
    echo "| $2 | $(notes_outcome "$1") | $(ms "$(notes_median "$1")") (CPU $(ms "$(notes_median "$1" cpu_time)")) | $(mb "$(notes_peak "$1")") |"
}

cat <<EOF

Velkor $(git -C "$root" describe --always --dirty 2>/dev/null || echo) on $(nproc) cores, $(date -u +%Y-%m-%d), load $(cut -d' ' -f1-3 /proc/loadavg)
Medians; in-process times are wall clock with CPU time in brackets, their ratios by CPU time.

| Measure | Velkor | Peer | Peer's figure | Velkor / peer |
|---|---|---|---|---|
| Start-up to the window mapped with the first map ($runs runs) | ${v_map} ms | feh | ${f_map} ms | $(ratio "$v_map" "$f_map") |
| Start-up, against a bare Qt window with the picture | ${v_map} ms | Qt label | ${q_map} ms | $(ratio "$v_map" "$q_map") |
| Start-up, against a bare Qt main window with the four menus and the picture (the floor) | ${v_map} ms | Qt main window | ${w_map} ms | $(ratio "$v_map" "$w_map") |
| Instructions to the window mapped, GUI thread | $(both_mi "$v_ir_gui" "$v_ir") | feh | $(both_mi "$f_ir_gui" "$f_ir") | $(ratio "$v_ir_gui" "$f_ir_gui") |
| Instructions, against the bare Qt window | $(both_mi "$v_ir_gui" "$v_ir") | Qt label | $(both_mi "$q_ir_gui" "$q_ir") | $(ratio "$v_ir_gui" "$q_ir_gui") |
| Instructions, against the floor, GUI thread | $(both_mi "$v_ir_gui" "$v_ir") | Qt main window | $(both_mi "$w_ir_gui" "$w_ir") | $(ratio "$v_ir_gui" "$w_ir_gui") |
| Peak resident memory | $(mb "$v_rss") | feh | $(mb "$f_rss") | $(ratio "$v_rss" "$f_rss") |
| Peak resident memory, against the bare Qt window | $(mb "$v_rss") | Qt label | $(mb "$q_rss") | $(ratio "$v_rss" "$q_rss") |
| Peak resident memory, against the floor | $(mb "$v_rss") | Qt main window | $(mb "$w_rss") | $(ratio "$v_rss" "$w_rss") |
$(against_floor BM_SwitchMap "Switch map in view 0, with repaint")
$(against_floor BM_SwitchNotes "Switch notes in view 1, with repaint")
$(alone BM_RefreshView/view:0 "RefreshView, view 0 (map picture)")
$(alone BM_RefreshView/view:1 "RefreshView, view 1 (Axis notes)")
$(alone BM_RefreshView/view:2 "RefreshView, view 2 (Allied notes)")
$(alone BM_ReadTextFile/bytes:4096 "ReadTextFile, 4 KB")
$(alone BM_ReadTextFile/bytes:1048576 "ReadTextFile, 1 MB")
$(alone BM_SaveTactics/bytes:4096 "Save notes, 4 KB, flushed to disk")
$(alone BM_SaveTactics/bytes:1048576 "Save notes, 1 MB, flushed to disk")
| Idle CPU over ${idle_seconds} s | $(idle_ms "$velkor_cpu") | feh | $(idle_ms "$feh_cpu") | $(ratio "$velkor_cpu" "$feh_cpu") |
| Idle wake-ups (context switches) per second, ${velkor_threads} threads | $(per_s "$velkor_sw") (GUI thread $(per_s "$velkor_gui_sw")) | feh | $(per_s "$feh_sw") | $(ratio "$velkor_sw" "$feh_sw") |

Large notes opened in the real window (offscreen), each in a process of its
own: shown (or reported in the pane), drawn, one key typed and drawn again,
that is until the window answers; medians of 3, and the process's peak
resident memory, window and bench included.

| Notes | In the pane | Time | Peak memory |
|---|---|---|---|
$(notes OneLine1MB "One line of 1 MB")
$(notes Lines4MiB "4 MiB of ordinary lines (the largest file read)")
$(notes Lines64MiB "64 MiB of ordinary lines")
$(notes MostLinesEmpty "$(lines) empty lines (the most lines read)")
$(notes MostLines4MiB "$(lines) lines filling 4 MiB")
$(notes MostLinesMixed4MiB "$(lines) lines filling 4 MiB, LF and CR LF by turns")
$(notes EmptyLinesLf4MiB "4 MiB of LF (empty lines)")
$(notes EmptyLinesCr4MiB "4 MiB of CR (empty lines)")
$(notes LetterLines4MiB "4 MiB of x LF (one letter a line)")
$(notes ParagraphSeparators4MiB "4 MiB of U+2029")
EOF
