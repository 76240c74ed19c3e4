#!/usr/bin/env bash
# The private wine prefixes of the wine tests, one per worker.
#   wine_prefix.sh create PREFIX...  make each unless there, start its wineserver
#                                    (side by side)
#   wine_prefix.sh stop PREFIX...    end their wineservers
# Every COM name leads to a link under PREFIX/ports, which a test points at
# its own pty. Wine gives the machine's real serial ports (/dev/ttyS*,
# ttyUSB*, ttyACM*) the free COM numbers up to COM256, and the registry can
# name only COM1..COM255: so all of these are named, and COM256 is taken by a
# directory wine can't replace with a link. Every start checks that no COM
# name leads anywhere else.
set -euo pipefail

action=$1
shift
# Several prefixes: each is one run of this script, all at once.
if [ $# -gt 1 ]; then
    pids=()
    for prefix in "$@"; do
        bash "$0" "$action" "$prefix" & pids+=("$!")
    done
    failed=0
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    exit $failed
fi
prefix=$(realpath -m "$1")
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
ports=255
guard=com256

case $prefix in
*/wineprefix) ;;
*) echo "$0: the prefix's folder must be called wineprefix: $prefix" >&2; exit 2 ;;
esac

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY LD_PRELOAD

port_map()
{
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 $ports); do
        printf '"COM%d"="%s/ports/com%d"\r\n' "$n" "$prefix" "$n"
    done
}

create()
{
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix/ports"
    "$wine" wineboot -i </dev/null
    "$wineserver" -w
    # Made after wine has made the prefix (it must make dosdevices itself).
    rm -f "$prefix/dosdevices/$guard"
    mkdir "$prefix/dosdevices/$guard"
    echo "keeps wine from giving this COM name to a real serial port" >"$prefix/dosdevices/$guard/README"
    port_map >"$prefix/ports.new"
    "$wine" reg import 'Z:'"${prefix//\//\\}"'\ports.new' </dev/null
    "$wineserver" -w
    mv "$prefix/ports.new" "$prefix/ports.reg"
}

# Each COM name of the prefix leads to its test link, or is the guard.
check_ports()
{
    local entry name bad=0
    for entry in "$prefix"/dosdevices/com* "$prefix"/dosdevices/COM*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        name=${entry##*/}
        name=${name,,}
        if [ "$name" = "$guard" ] && [ -d "$entry" ] && [ ! -L "$entry" ]; then
            continue
        fi
        if [ "$(readlink "$entry" || true)" != "$prefix/ports/$name" ]; then
            echo "$name leads to '$(readlink -f "$entry")', not to a test link" >&2
            bad=1
        fi
    done
    for n in $(seq 1 $ports); do
        [ -L "$prefix/dosdevices/com$n" ] || { echo "com$n has no test link" >&2; bad=1; }
    done
    [ -d "$prefix/dosdevices/$guard" ] || { echo "$guard is not guarded" >&2; bad=1; }
    return $bad
}

case $action in
make)
    create
    ;;
create)
    # Kept from an earlier run when complete, mapped and guarded as now.
    # A first boot of wine now and then fails half-way (its own programs not
    # yet found): made once more from nothing before giving up.
    if ! port_map | cmp -s - "$prefix/ports.reg" || [ ! -d "$prefix/dosdevices/$guard" ]; then
        bash "$0" make "$prefix" || { echo "wine prefix: making it again" >&2; bash "$0" make "$prefix"; }
    fi
    # One server for all the tests; it ends by itself a minute after the last.
    "$wineserver" -p60 </dev/null >/dev/null 2>&1 || true  # fails when one runs already
    # Wine writes dosdevices/comN from the registry when its server starts.
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    check_ports
    echo "wine prefix ready: $prefix"
    ;;
stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
*)
    echo "usage: $0 create|make|stop PREFIX..." >&2
    exit 2
    ;;
esac
