#pragma once
// quorvane's words, keys and upload rules, as the terminal core takes them.
// No system header: the core's tests run them on Linux too.

#include "terminal/terminal_rules.h"

const TerminalRules& quorvane_rules();
