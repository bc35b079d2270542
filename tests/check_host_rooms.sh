#!/bin/sh
# SPDX-License-Identifier: MIT
# fxhost's rooms include one way: program -> views -> exchange -> input ->
# driver, line; capture sits on the line, web and mqtt on the views; every
# room may write its events through log. From exchange/ the views take only
# its value types.
# Usage: check_host_rooms.sh HOST_DIR
host=${1:?host directory}
status=0

allowed() {
    case $1 in
    log) echo "log" ;;
    line) echo "line log" ;;
    capture) echo "capture line log" ;;
    driver) echo "driver log" ;;
    input) echo "input driver line log" ;;
    exchange) echo "exchange input driver line log" ;;
    views) echo "views exchange/results.h exchange/writes.h input driver line log" ;;
    web) echo "web views exchange/results.h exchange/writes.h input driver line log" ;;
    mqtt) echo "mqtt views exchange/results.h exchange/writes.h input driver line log" ;;
    detect) echo "detect views exchange input driver line log" ;;
    program) echo "program detect web mqtt views exchange capture input driver line log" ;;
    *) echo "" ;;
    esac
}

for dir in "$host"/*/; do
    room=$(basename "$dir")
    rules=$(allowed "$room")
    if [ -z "$rules" ]; then
        echo "host/$room: a room without include rules" >&2
        status=1
        continue
    fi
    for file in "$dir"*.h "$dir"*.cpp; do
        [ -f "$file" ] || continue
        for target in $(sed -n 's|^#include "host/\([^"]*\)".*|\1|p' "$file"); do
            ok=0
            for rule in $rules; do
                case $target in
                "$rule"/* | "$rule") ok=1 ;;
                esac
            done
            if [ $ok = 0 ]; then
                echo "host/$room/$(basename "$file") includes host/$target" >&2
                status=1
            fi
        done
    done
done
[ $status = 0 ] && echo "host rooms: every include runs one way"
exit $status
