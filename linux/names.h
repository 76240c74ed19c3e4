#pragma once
// Where quorvel's config file is, and how a port named by --port or a
// profile is found: a short name under /dev, a glob's first match.

#include "settings/profiles.h"

#include <string>

// $XDG_CONFIG_HOME/quorvel/config, else $HOME/.config/quorvel/config; "" with neither.
std::string default_config_path();

// "ttyUSB0" is /dev/ttyUSB0; a name with a '/' is a path as it is.
std::string full_port_name(const std::string& name);

// The first path, in sorted order, that `pattern` matches; a short name's
// pattern (/dev/usb-FTDI_*) is looked for in /dev/serial/by-id/ too.
bool first_match(const std::string& pattern, std::string& path);

// first_match with the two folders named (each ending in '/').
bool first_match_in(const std::string& pattern, const std::string& devices, const std::string& by_id,
                    std::string& path);

PlatformNames linux_names();
