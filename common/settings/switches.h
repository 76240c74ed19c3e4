#pragma once
// The settings that are on or off, named so that the compiler checks the
// name where the code asks for one (a misspelt string would be silently off).

// Asked for where they act.
enum class Flag { none, attach, echo, vt_keys, utf8, wait, log_decoded };

// The texts some words take (--elf FILE), kept under their name.
enum class Named { none, elf, addr2line, addr_pattern, junit };

// The views of the board's bytes; board_views.cpp has a row for each.
enum class ViewName { none, timestamps, hex };

// How a line's timestamp reads: the wall clock "[14:03:27.512] ", the time
// since the session began "[+0:00:12.345] ", since the last line began
// "[+0.250] ", or ISO 8601 "[2027-01-04T14:03:27.512] ".
enum class StampFormat { wall, since_start, since_line, iso };
