// A door session driven by a schedule of what the caller and the sysop send
// (the input format is told in caller_stream.cc), shared by the targets that
// differ only in what lies between the caller and the door's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace fuzz_targets {

// Turns the bytes of one piece, as the caller sent them, into the bytes that
// arrive on the door's line; it is called for the pieces in order.
using LineBytes = std::function<std::string(const std::string& sent)>;

// Runs the session and checks that it ends by itself with exit code 0.
int RunCallerSession(const std::uint8_t* data, std::size_t size, const LineBytes& line_bytes);

}  // namespace fuzz_targets
