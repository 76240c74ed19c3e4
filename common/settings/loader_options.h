#pragma once
// The loader's words (--loader, --mcu, --entry, --loader-baud, --boot-size,
// --bin, --address), on the command line and as profile keys.

#include "settings/options.h"

#include <string>

// Each sets its word's setting from its value: "" or why the value is wrong.
std::string set_loader(const Option& option, const std::string& value, Settings& settings);
std::string set_mcu(const Option& option, const std::string& value, Settings& settings);
std::string set_entry(const Option& option, const std::string& value, Settings& settings);
std::string set_loader_rate(const Option& option, const std::string& value, Settings& settings);
std::string set_boot_size(const Option& option, const std::string& value, Settings& settings);
std::string set_binary(const Option& option, const std::string& value, Settings& settings);
std::string set_address(const Option& option, const std::string& value, Settings& settings);
