# Process sessions for scripts that start programs which must not outlive them (a virtual display, the client
# with its web processes). Source it; a session's id is its leader's pid (start the leader with setsid).
# shellcheck shell=bash disable=SC2317

# "PID PPID STATE COMMAND" of every process of a session; the leader is listed by its pid too, in case it has not
# made its session yet.
session_processes() { ps -o pid=,ppid=,stat=,args= -s "$1" -p "$1" || true; }
session_alive() { session_processes "$1" | awk '$3 !~ /^Z/'; }

# Waits up to 3 s for every process of a session to be gone.
session_gone() {
    for _ in $(seq 1 30); do
        if [ -z "$(session_alive "$1")" ]; then return 0; fi
        sleep 0.1
    done
    return 1
}
session_signal() { session_alive "$1" | awk '{print $1}' | xargs -r kill -s "$2" 2>/dev/null || true; }

# Ends a session: its leader first (a client's web processes end when it is gone), then whatever is left, with
# TERM and at last KILL. Fails, naming what is left, when anything of it is still alive; `$2` labels the message.
end_session() {
    local left
    kill "$1" 2>/dev/null || true
    session_gone "$1" || { session_signal "$1" TERM; session_gone "$1"; } ||
        { session_signal "$1" KILL; session_gone "$1"; } || true
    wait "$1" 2>/dev/null || true
    left=$(session_alive "$1")
    if [ -n "$left" ]; then
        printf '%s: still running:\n%s\n' "$2" "$left" >&2
        return 1
    fi
}

# Starts Xvfb in a session of its own and waits until it accepts clients. Xvfb picks a free display number itself
# and writes it to fd 3. Stores the session's id in the variable named `$1` at once (so that a cleanup trap finds
# it however this ends) and the display number in `display_number`; `$2` is a folder for its files. Fails, showing
# what Xvfb said, when no display comes up.
start_virtual_display() {
    setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$2/display" 2>"$2/xvfb.log" &
    printf -v "$1" '%s' "$!"
    local leader=$!
    for _ in $(seq 1 300); do
        if [ -s "$2/display" ] || ! kill -0 "$leader" 2>/dev/null; then break; fi
        sleep 0.1
    done
    display_number=""
    read -r display_number <"$2/display" 2>/dev/null || true
    if [ -z "$display_number" ]; then
        echo "no virtual display; Xvfb said:" >&2
        cat "$2/xvfb.log" >&2
        return 1
    fi
}
