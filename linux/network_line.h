#pragma once
// A board's line served over the network: "tcp:HOST:PORT" (qemu's
// -serial tcp::4444,server, ser2net) or "unix:PATH" (a UNIX socket). It has
// no modem lines and no line settings.

#include <string>

// Whether `name` names a network line rather than a device.
bool is_network_line(const std::string& name);

// How long one connect may take before it is given up: a peer whose listen
// queue is full never answers (TCP) or says "try again" (UNIX sockets).
constexpr int kConnectMilliseconds = 5000;

// Starts connecting to the line `name` names, without waiting: the socket,
// non-blocking, with `connected` saying whether it is connected already or
// the connect is under way (see connect_progress); -1 with `error` saying
// why (an errno text, or what is wrong with the name).
int start_network_connect(const std::string& name, bool& connected, std::string& error);

// Waits up to `milliseconds` for a connect under way on `fd`: 1 connected,
// 0 still under way, -1 failed with `error`.
int connect_progress(int fd, int milliseconds, std::string& error);

// Connects to the line `name` names, waiting up to kConnectMilliseconds:
// the socket, non-blocking, or -1 with `error` saying why.
int connect_network_line(const std::string& name, std::string& error);
