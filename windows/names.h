#pragma once
// Where quorvane's config file is, and how a port named by --port or a
// profile is found: a glob against the COM ports present.

#include "settings/profiles.h"

#include <string>

// %APPDATA%\quorvane\config; "" without APPDATA.
std::string default_config_path();

// The first COM port present (in counting order) whose name `pattern`
// matches, '*' and '?' as wildcards, letters in either case.
bool first_match(const std::string& pattern, std::string& path);

PlatformNames windows_names();
