#!/usr/bin/env bash
# Makes the packages and checks them the way a user meets them: the Debian
# package of quorvel passes lintian, installs with apt, runs, and brings its
# manual page, licence, changelog and bash completion, and is removed again;
# the Windows zip holds quorvane.exe at its top with a quick start, the
# licence and the manual as CR LF text.
#
# usage: scripts/check-packages.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail

linux_build=$(realpath "$1")
windows_build=$(realpath "$2")

fail() {
  echo "check-packages: $*" >&2
  exit 1
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# --- Debian package ---------------------------------------------------------
rm -rf "$linux_build/packages"
(cd "$linux_build" && cpack -G DEB >/dev/null)
debs=("$linux_build"/packages/quorvel_*.deb)
[ -f "${debs[0]}" ] || fail "no Debian package was made"
deb=${debs[0]}
echo "check-packages: $deb"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package names no libc6 dependency"

# Debian's own checks: no tag at all, informational ones included.
if ! command -v lintian >/dev/null; then
  $sudo apt-get install -y -qq --no-install-recommends lintian >/dev/null ||
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends lintian >/dev/null; }
fi
# gcc 12 keeps the 16-byte pieces it builds short texts from side by side,
# with no NUL between them, so lintian may read a "word" across two texts
# ("withthe"). A spelling tag counts only when its word is in our sources.
real_tags() {
  local tag word
  while IFS= read -r tag; do
    case "$tag" in
      [EWIPX]:*spelling-error-in-binary*)
        word=$(awk '{print $4}' <<<"$tag")
        git -C "$(dirname "$0")/.." grep -qiw -- "$word" -- common linux windows board || continue ;;
      [EWIPX]:*) ;;
      *) continue ;;
    esac
    echo "$tag"
  done
}
tags=$(lintian --display-info --pedantic --fail-on none "$deb" 2>/dev/null | real_tags)
[ -z "$tags" ] || fail "lintian finds fault with the package:"$'\n'"$tags"
echo "check-packages: lintian has nothing to say about it"

installed_before=0
dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q "install ok installed" && installed_before=1
remove_package() {
  if [ "$installed_before" -eq 0 ]; then
    $sudo apt-get remove -y -qq quorvel >/dev/null
  fi
}
$sudo apt-get install -y -qq --reinstall "$deb" >/dev/null
trap remove_package EXIT
[ -x /usr/bin/quorvel ] || fail "/usr/bin/quorvel is not there after apt install"

# Without a terminal quorvel refuses to start.
status=0
output=$(LC_ALL=C /usr/bin/quorvel </dev/null 2>&1) || status=$?
[ "$status" -eq 255 ] || fail "quorvel without a terminal exited $status"
[[ $output == *"Input must be from a keyboard."* ]] || fail "quorvel without a terminal printed: $output"

# On a terminal (script gives it one) it prints its usage, then fails on the missing device.
status=0
output=$(LC_ALL=C script -qec "/usr/bin/quorvel /dev/quorvel-no-such-device" /dev/null </dev/null) || status=$?
[ "$status" -eq 1 ] || fail "quorvel on a missing device exited $status: $output"
[[ $output == *"quorvel [serial_device] [b=baudrate] [file.hex]"* ]] || fail "no usage text in: $output"
[[ $output == *'Unable to open "/dev/quorvel-no-such-device": No such file or directory'* ]] ||
  fail "no open error in: $output"

# The licence and the history where Debian keeps them, and the completion
# bash finds by the command's name.
grep -q 'Copyright: 2026 The quorvel authors' /usr/share/doc/quorvel/copyright ||
  fail "/usr/share/doc/quorvel/copyright does not name the authors"
grep -q 'Permission is hereby granted, free of charge' /usr/share/doc/quorvel/copyright ||
  fail "/usr/share/doc/quorvel/copyright lacks the licence"
zcat /usr/share/doc/quorvel/changelog.gz | head -n 1 | grep -q '^quorvel (1\.0\.0) ' ||
  fail "/usr/share/doc/quorvel/changelog.gz does not begin with this version"
# The example config, taken by quorvel as it is.
example=/usr/share/doc/quorvel/examples/config
[ -s "$example" ] || fail "$example is not there after apt install"
output=$(/usr/bin/quorvel --config "$example" --profiles 2>&1) ||
  fail "quorvel does not take $example: $output"
[[ $output == *"command-key=C-t"* ]] || fail "quorvel --profiles on $example printed: $output"
bash -c 'source /usr/share/bash-completion/completions/quorvel && complete -p quorvel' | grep -q -- '-F _quorvel' ||
  fail "the installed bash completion does not complete quorvel"

# The board's side: the kit with its bootloader, the Arduino library, and
# the emulated AVR board with its preload library (where libsimavr was there
# to build it).
for file in /usr/share/quorvel/kit/qv_loader.c /usr/share/quorvel/kit/qv_pages.h \
  /usr/share/quorvel/kit/examples/avr/bootloader.c /usr/share/arduino/libraries/quorvel/library.properties \
  /usr/share/arduino/libraries/quorvel/src/quorvel.h /usr/share/arduino/libraries/quorvel/src/qv_files.c \
  /usr/share/arduino/libraries/quorvel/examples/HostLog/HostLog.ino \
  /usr/share/arduino/hardware/quorvel/avr/boards.txt; do
  [ -s "$file" ] || fail "$file is not there after apt install"
done
listing=$(dpkg-deb -c "$deb")
if [[ $listing == *" ./usr/bin/quorvel-avrboard"* ]]; then
  [ -s /usr/lib/quorvel/preload/libmodem_recorder.so ] || fail "the modem recorder is not there after apt install"
  status=0
  output=$(/usr/bin/quorvel-avrboard 2>&1) || status=$?
  [ "$status" -eq 2 ] && [[ $output == *"usage: quorvel-avrboard --modem-record FILE"* ]] ||
    fail "quorvel-avrboard with no arguments exited $status: $output"
fi

# The emulated nRF51 board, which the README documents: in the package, and
# saying its usage (qemu is only suggested).
[[ $listing == *" ./usr/bin/quorvel-qemuboard"* ]] || fail "quorvel-qemuboard is not in the package"
status=0
output=$(/usr/bin/quorvel-qemuboard 2>&1) || status=$?
[ "$status" -eq 2 ] && [[ $output == *"usage: quorvel-qemuboard --modem-record FILE FIRMWARE.elf"* ]] ||
  fail "quorvel-qemuboard with no arguments exited $status: $output"

# The manual page, unless this machine's dpkg is told to leave manual pages out.
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "check-packages: dpkg leaves out manual pages here; man -w not checked"
else
  page=$(man -w quorvel) || fail "man -w quorvel finds no page"
  [ "$page" = /usr/share/man/man1/quorvel.1.gz ] || fail "man -w quorvel gives $page"
  MANPAGER=cat MANWIDTH=80 man quorvel 2>/dev/null | grep -q 'Intel HEX loader for a microcontroller' ||
    fail "man quorvel does not show the page"
  MANPAGER=cat MANWIDTH=80 man quorvel-qemuboard 2>/dev/null | grep -q 'an nRF51 firmware in qemu' ||
    fail "man quorvel-qemuboard does not show the page"
  if [ -x /usr/bin/quorvel-avrboard ]; then
    MANPAGER=cat MANWIDTH=80 man quorvel-avrboard 2>/dev/null | grep -q 'an AVR firmware in simavr' ||
      fail "man quorvel-avrboard does not show the page"
  fi
fi

remove_package
trap - EXIT
if [ "$installed_before" -eq 0 ] && [ -e /usr/bin/quorvel ]; then
  fail "/usr/bin/quorvel is still there after apt remove"
fi

# --- Windows zip ------------------------------------------------------------
rm -rf "$windows_build/packages"
(cd "$windows_build" && cpack -G ZIP >/dev/null)
zips=("$windows_build"/packages/quorvane-*-win64.zip)
[ -f "${zips[0]}" ] || fail "no Windows zip was made"
zip=${zips[0]}
echo "check-packages: $zip"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
listing=$(cd "$unpacked" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README-Windows.txt quorvane.exe quorvane.txt " ] ||
  fail "the zip should hold quorvane.exe, README-Windows.txt, LICENSE.txt and quorvane.txt at its top, not: $listing"
[ "$(head -c 2 "$unpacked/quorvane.exe")" = MZ ] || fail "quorvane.exe is not a Windows program"
for text in README-Windows.txt LICENSE.txt quorvane.txt; do
  ! grep -q $'[^\r]$\|^$' "$unpacked/$text" || fail "$text has lines without CR LF endings"
done
head -n 1 "$unpacked/quorvane.txt" | grep -q $'QUORVANE(1)' || fail "quorvane.txt is not the manual"
grep -q 'Ctrl-U' "$unpacked/quorvane.txt" || fail "quorvane.txt does not tell the keys"
for needle in 'Device Manager' 'quorvane COM5 b=115200 app.hex' 'Ctrl-X' 'Ctrl-R' 'Ctrl-U' \
  'Nao abriu a COM5' 'SetCommState' 'Nao responde...' 'ERRORLEVEL' '--vt-keys' '--utf8'; do
  grep -qF -- "$needle" "$unpacked/README-Windows.txt" || fail "README-Windows.txt does not tell: $needle"
done
for text in README-Windows.txt quorvane.txt; do
  ! LC_ALL=C grep -q $'[^ -~\r]' "$unpacked/$text" ||
    fail "$text is not plain ASCII: a console on code page 437 or 850 garbles it"
done
grep -q 'Permission is hereby granted, free of charge' "$unpacked/LICENSE.txt" || fail "LICENSE.txt lacks the licence"

echo "check-packages: both packages are good"
