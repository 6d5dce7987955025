# Named stages of a long script and a summary of the minutes each took. Source it; call `stage NAME` before
# each stage and `print_stage_summary STATUS` once at the end (from an EXIT trap, so that a failed or
# interrupted run still shows where its time went and which stage it ended in).
# shellcheck shell=bash

stage_names=()
stage_seconds=()
stage_started=""
stages_started=$SECONDS

stage_close() {
    if [ -n "$stage_started" ]; then
        stage_seconds+=("$((SECONDS - stage_started))")
        stage_started=""
    fi
}

stage() {
    stage_close
    stage_names+=("$1")
    stage_started=$SECONDS
    printf '\n=== %s\n' "$1"
}

minutes() { awk -v s="$1" 'BEGIN { printf "%5.1f min", s / 60 }'; }

print_stage_summary() {
    local status=$1 index last mark
    stage_close
    last=$((${#stage_names[@]} - 1))
    printf '\n=== time by stage\n'
    for index in "${!stage_names[@]}"; do
        mark=""
        if [ "$status" -ne 0 ] && [ "$index" -eq "$last" ]; then mark="  <- failed here (exit $status)"; fi
        printf '%s  %s%s\n' "$(minutes "${stage_seconds[$index]}")" "${stage_names[$index]}" "$mark"
    done
    printf '%s  in all\n' "$(minutes "$((SECONDS - stages_started))")"
}
