#!/usr/bin/env bash
# Leaving the program: the time from Enter on the closing question ("確認是否要離開程式") to the end of the
# process, less the closing box's own wait (2 s before its shutdown work starts), over several runs; prints
# min/median/max in milliseconds. Each run starts the built program through scripts/run under its own Xvfb,
# waits for the main window, asks it to close as the window manager does, and answers the question by Enter.
#
#   QX_BUILD_DIR      build folder (default: build); qx, testserver and xshot built
#   QX_BENCH_RUNS     runs (default: 5)
#   QX_BENCH_SETTLE   seconds the main window runs before it is closed (default: 10)
#   QX_BENCH_CONSENT  0: keep the consent already given (default: each run shows the consent page, as a first
#                     start does, so that the web engine runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QX_BUILD_DIR:-$root/build}"
runs="${QX_BENCH_RUNS:-5}"
box_wait_ms=2000

work="$(mktemp -d)"
run_pid=""
cleanup() {
    [ -n "$run_pid" ] && kill -TERM "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds="$1"
    shift
    local end=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

window_titled() { DISPLAY="$display" wmctrl -l | awk -v t="$1" 'index($0, t) { print $1; exit }' | grep .; }
active_is() { [ "$(DISPLAY="$display" xdotool getactivewindow)" = "$(($1))" ]; }

results=()
for ((run = 1; run <= runs; run++)); do
    note="$build/qx/USER/UPDATE/UpdateNote.ini"
    [ "${QX_BENCH_CONSENT:-1}" = 0 ] || [ ! -f "$note" ] || sed -i '/^licenseCheck=/d' "$note"
    runtime="$work/runtime.$run"
    mkdir -m 0700 "$runtime"
    log="$work/run.$run.log"
    env -u DISPLAY XDG_RUNTIME_DIR="$runtime" QX_BUILD_DIR="$build" QX_RUN_NO_BUILD=1 \
        QX_RUN_SCREENS="$work/screens.$run" "$root/scripts/run" >"$log" 2>&1 &
    run_pid=$!
    wait_for 30 grep -q 'under Xvfb on :' "$log" || { cat "$log" >&2; exit 1; }
    display="$(sed -n 's/.*under Xvfb on \(:[0-9]*\).*/\1/p' "$log" | head -1)"
    wait_for 30 pgrep -P "$run_pid" -x qx || { echo "leaving: the program did not start" >&2; exit 1; }
    qx_pid="$(pgrep -P "$run_pid" -x qx | head -1)"
    wait_for 180 window_titled 'QX 證券期貨' || { echo "leaving: no main window" >&2; exit 1; }
    main="$(window_titled 'QX 證券期貨')"
    sleep "${QX_BENCH_SETTLE:-10}" # the main window runs: its connections and periodic work under way
    DISPLAY="$display" wmctrl -i -c "$main"
    wait_for 30 window_titled '關閉程式' || { echo "leaving: no closing question" >&2; exit 1; }
    question="$(window_titled '關閉程式')"
    wait_for 10 active_is "$question" || DISPLAY="$display" xdotool windowactivate --sync $((question))
    start=$(date +%s%N)
    DISPLAY="$display" xdotool key Return
    while kill -0 "$qx_pid" 2>/dev/null; do sleep 0.005; done
    end=$(date +%s%N)
    results+=($(((end - start) / 1000000 - box_wait_ms)))
    echo "run $run: ${results[-1]} ms after the box's wait"
    wait "$run_pid" 2>/dev/null || true
    run_pid=""
done
sorted=($(printf '%s\n' "${results[@]}" | sort -n))
echo "leaving, ms after the closing box's ${box_wait_ms} ms wait ($runs runs):" \
    "min ${sorted[0]} median ${sorted[$((runs / 2))]} max ${sorted[$((runs - 1))]}"
