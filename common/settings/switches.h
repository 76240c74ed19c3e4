#pragma once
// The settings that are on or off, named so that the compiler checks the
// name where the code asks for one (a misspelt string would be silently off).

// Asked for where they act.
enum class Flag { none, attach, echo, vt_keys, utf8 };

// The views of the board's bytes; board_views.cpp has a row for each.
enum class ViewName { none, timestamps, hex };
