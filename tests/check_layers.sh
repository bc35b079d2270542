#!/bin/sh
# SPDX-License-Identifier: MIT
# Every layer includes one way, by its #include lines. The driver:
# core -> vars -> protocol -> address (vars may use protocol, never core;
# protocol neither vars nor core; address nothing of the rest). Beside it,
# fxsim, fxhost and the examples see the driver through the host interface
# alone (include/fx3u_driver.h), and the tools' shared libraries (serial,
# net, cli) nothing of the tools. Benchmarks never reach into tests/.
# fxhost's own rooms are check_host_rooms.sh's.
# Usage: check_layers.sh SOURCE_DIR
src=${1:?source directory}
status=0

# The top-level folders a layer may include from, its own first.
allowed() {
    case $1 in
    address) echo "address" ;;
    protocol) echo "protocol address" ;;
    vars) echo "vars protocol address" ;;
    core) echo "core vars protocol address" ;;
    serial) echo "serial" ;;
    net) echo "net" ;;
    cli) echo "cli" ;;
    sim) echo "sim serial net cli" ;;
    host) echo "host serial net cli" ;;
    examples) echo "examples" ;;
    bench) echo "bench sim core vars protocol address" ;;
    esac
}

for layer in address protocol vars core serial net cli sim host examples bench; do
    rules=$(allowed "$layer")
    for file in $(find "$src/$layer" -name '*.h' -o -name '*.cpp' | sort); do
        dir=$(dirname "$file")
        for target in $(sed -n 's|^#include "\([^"]*\)".*|\1|p' "$file"); do
            case $target in
            */*)
                top=${target%%/*}
                ok=0
                for rule in $rules; do
                    [ "$top" = "$rule" ] && ok=1
                done
                ;;
            *)
                # A name alone: beside the file, the host interface or the
                # generated version header.
                ok=0
                { [ -f "$dir/$target" ] || [ -f "$src/include/$target" ] \
                    || [ "$target" = fx3u_version.h ]; } && ok=1
                ;;
            esac
            if [ $ok = 0 ]; then
                echo "${file#"$src"/} includes $target" >&2
                status=1
            fi
        done
    done
done
[ $status = 0 ] && echo "layers: every include runs one way"
exit $status
