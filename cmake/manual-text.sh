#!/bin/sh
# Renders a manual page as plain text with CR LF line endings, for Windows.
# usage: manual-text.sh page.1 out.txt
set -e
LC_ALL=C.UTF-8 mandoc -T utf8 -O width=78 "$1" | LC_ALL=C.UTF-8 col -bx | sed 's/$/\r/' >"$2.part"
mv "$2.part" "$2"
