#pragma once
// quorvel's words, keys and upload rules, as the terminal core takes them.

#include "terminal/terminal_rules.h"

const TerminalRules& quorvel_rules();
