#!/bin/sh
# Renders a manual page as plain text with CR LF line endings, for Windows.
# ASCII alone ("Nao", not "Não"): `type` shows the bytes in the console's
# code page (437 or 850), where UTF-8 turns to "N├úo".
# usage: manual-text.sh page.1 out.txt
set -e
LC_ALL=C mandoc -T ascii -O width=78 "$1" | LC_ALL=C col -bx | sed 's/$/\r/' >"$2.part"
mv "$2.part" "$2"
