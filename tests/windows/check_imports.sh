#!/usr/bin/env bash
# quorvane.exe must run alone on Windows: it may import only DLLs that every
# Windows has (kernel32, the registry's advapi32, setupapi for the ports'
# names, and the C runtime), none of the toolchain's.
set -euo pipefail
exe=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "no imports found in $exe" >&2; exit 1; }
status=0
while read -r dll; do
    case ${dll,,} in
    kernel32.dll | advapi32.dll | setupapi.dll | msvcrt.dll | api-ms-win-crt-*.dll) echo "ok: $dll" ;;
    *) echo "not a system DLL: $dll" >&2; status=1 ;;
    esac
done <<<"$dlls"
exit $status
