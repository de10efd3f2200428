// The caller's lines on the host: what --line and --telnet ask for, and the
// line of a descriptor handed over by the BBS (DOOR32.SYS).
#pragma once

#include <memory>
#include <string>

#include "host/line.h"
#include "host/options.h"

namespace host {

// Opens the line options.line names: "stdio", "fd:N", "tcp:HOST:PORT",
// "listen:[HOST:]PORT", "tty:DEVICE" or "none"; empty means "stdio" when
// standard input is not a terminal, else "none". With options.telnet the
// telnet protocol runs on it. On failure returns nullptr with one line in
// error; "none" gives a line without carrier.
std::unique_ptr<Line> OpenLine(const Options& options, std::string& error);

// Why descriptor fd cannot carry a caller ("is not an open descriptor",
// "is not a socket, pipe or terminal"); empty when it can.
std::string UnfitForCaller(int fd);

// A line on an open descriptor (a socket or terminal the BBS handed over),
// with or without telnet on it. The line owns the descriptor.
std::unique_ptr<Line> LineFromDescriptor(int fd, bool telnet);

}  // namespace host
