#!/usr/bin/env bash
# A manual page passes when mandoc's lint has nothing to say about it, even
# on style, and man renders it without a warning from the formatter.
set -euo pipefail
page=$1
name=$(basename "$page" .1)

mandoc -T lint -W style "$page"

rendered=$(mktemp)
warnings=$(mktemp)
trap 'rm -f "$rendered" "$warnings"' EXIT
MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=all -l "$page" >"$rendered" 2>"$warnings"
if [ -s "$warnings" ]; then
  echo "man -l $page warns:" >&2
  cat "$warnings" >&2
  exit 1
fi
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
  grep -q "^$heading\$" <(col -bx <"$rendered") || { echo "$page: no $heading section" >&2; exit 1; }
done
grep -Eq "^ +$name +- " <(col -bx <"$rendered") || { echo "$page: NAME does not name $name" >&2; exit 1; }
