#pragma once
// A board's line served over the network: "tcp:HOST:PORT" (qemu's
// -serial tcp::4444,server, ser2net) or "unix:PATH" (a UNIX socket). It has
// no modem lines and no line settings.

#include <string>

// Whether `name` names a network line rather than a device.
bool is_network_line(const std::string& name);

// Connects to the line `name` names: the socket, non-blocking, or -1 with
// `error` saying why (an errno text, or what is wrong with the name).
int connect_network_line(const std::string& name, std::string& error);
