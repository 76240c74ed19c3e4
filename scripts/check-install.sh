#!/usr/bin/env bash
# The README's Installing commands, as a newcomer runs them after ./run.sh:
# on a copy of the tree whose build/ holds only what run.sh builds. The
# install goes to a scratch DESTDIR; the package is made and looked into.
#
# usage: scripts/check-install.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "check-install: $*" >&2
  exit 1
}

# The commands the README gives, word for word.
for command in 'sudo cmake --install build' '(cd build && cpack -G DEB)'; do
  grep -qF -- "$command" "$root/README.md" || fail "the README no longer says: $command"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$tree")

"$tree/scripts/build.sh" "$tree/build" >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  fail "the build run.sh makes failed"
}

(cd "$tree" && DESTDIR=$work/root cmake --install build >"$work/install.log" 2>&1) || {
  cat "$work/install.log" >&2
  fail "cmake --install build failed after run.sh's build"
}
for file in bin/quorvel share/man/man1/quorvel.1.gz \
  share/bash-completion/completions/quorvel; do
  [ -s "$work/root/usr/local/$file" ] || fail "cmake --install put no /usr/local/$file"
done

(cd "$tree/build" && cpack -G DEB >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed after run.sh's build"
}
debs=("$tree"/build/packages/quorvel_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no Debian package"
contents=$(dpkg-deb -c "${debs[0]}")
for file in ./usr/bin/quorvel ./usr/share/man/man1/quorvel.1.gz; do
  [[ $contents == *" $file"* ]] || fail "the package has no $file"
done
# A page of ours that the manual refers to must come in the package.
while read -r page section; do
  [[ $contents == *" ./usr/share/man/man$section/$page.$section.gz"* ]] ||
    fail "quorvel(1) refers to $page($section), which the package does not hold"
done < <(sed -nE 's/^\.[BI]R (quorv[a-z]+) \(([0-9])\).*/\1 \2/p' "$root/man/quorvel.1")
echo "check-install: the README's Installing commands work after run.sh's build"
