#!/usr/bin/env bash
# The private wine prefix the wine tests share.
#   wine_prefix.sh create PREFIX   make it unless there, start a wineserver
#   wine_prefix.sh stop PREFIX     end that wineserver
# COM1..COM20 lead to links under PREFIX/ports, which each test points at its
# own pty. Wine gives the machine's real serial ports the first free COM
# numbers, so naming all these keeps every one of them out of the tests' reach.
set -euo pipefail

action=$1
prefix=$(realpath -m "$2")
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
ports=20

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
    port_map >"$prefix/ports.new"
    "$wine" reg import 'Z:'"${prefix//\//\\}"'\ports.new' </dev/null
    "$wineserver" -w
    mv "$prefix/ports.new" "$prefix/ports.reg"
}

case $action in
create)
    # Kept from an earlier run when complete and mapped as now.
    port_map | cmp -s - "$prefix/ports.reg" || create
    # One server for all the tests; it ends by itself a minute after the last.
    "$wineserver" -p60 </dev/null >/dev/null 2>&1 || true  # fails when one runs already
    # Wine writes dosdevices/comN from the registry when its server starts.
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    for n in $(seq 1 $ports); do
        target=$(readlink "$prefix/dosdevices/com$n" || true)
        if [ "$target" != "$prefix/ports/com$n" ]; then
            echo "com$n leads to '$target', not to the test link" >&2
            exit 1
        fi
    done
    echo "wine prefix ready: $prefix"
    ;;
stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
*)
    echo "usage: $0 create|stop PREFIX" >&2
    exit 2
    ;;
esac
