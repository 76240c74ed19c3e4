#pragma once
// The loader's words (--loader, --mcu, --entry, --loader-baud, --boot-size,
// --bin, --address), on the command line and as profile keys.

#include "settings/options.h"

#include <string>

// Sets one of them from its value: "" or why the value is wrong.
std::string apply_loader_value(ArgumentKind kind, const std::string& value, Settings& settings);
