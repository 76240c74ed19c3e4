#!/usr/bin/env bash
# Every link inside the README (#anchor) leads to one of its headings, with
# the anchor GitHub makes of it: lower case, punctuation dropped, spaces to
# hyphens. Headings inside fenced blocks are not headings.
#
# usage: check-readme-links.sh README.md
set -euo pipefail

readme=$1
anchors=$(awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$readme" |
  tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9_ -]//g; s/ /-/g')
[ -n "$anchors" ] || { echo "no headings in $readme" >&2; exit 1; }

bad=0
while read -r link; do
  if ! grep -qxF -- "$link" <<<"$anchors"; then
    echo "$readme: (#$link) leads to no heading" >&2
    bad=1
  fi
done < <(grep -oE '\]\(#[^)]+\)' "$readme" | sed -E 's/^\]\(#//; s/\)$//' | sort -u)
exit "$bad"
