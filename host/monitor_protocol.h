// What a door and quilbo-spy say to each other on the node's socket. The
// socket is a SOCK_SEQPACKET one: every message arrives whole, and its
// first byte says what it is.
//
// From the spy:
//   'L'                 list: the door answers with its hello and closes
//   'W' mode            watch; mode 'K' also sends keys, 'R' only watches
//   'K' char scan       a key of the sysop's keyboard, as the BIOS keeps it
// From the door:
//   'H' hello           the node's state (below); the first answer
//   'S' cells cursor    the 80x25 cells (character, attribute) and the
//                       cursor column, row, start and end line
//   'B'                 the bell
//   'E'                 the door has ended
//   'N' text            refused, with the reason in words
// Anything else, or a message of the wrong size, ends the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr std::uint8_t kSpyProtocolVersion = 1;
constexpr std::size_t kScreenCellBytes = 80 * 25 * 2;
constexpr std::size_t kScreenMessageBytes = 1 + kScreenCellBytes + 4;
// Room for the longest message either side sends.
constexpr std::size_t kSpyMessageMax = kScreenMessageBytes;

// What --list tells about a node.
struct NodeInfo {
  int node = 1;
  bool started = false;  // the caller is known (the drop file has been read)
  bool local = false;
  int time_left_minutes = 0;
  std::int64_t since_unix = 0;  // when the door started
  std::string name;             // the caller's name, code page 437
};

// 'H', version, node, flags (1 started, 2 local), time left (16 bits, low
// byte first), since (64 bits, low byte first), name length, name.
std::vector<std::uint8_t> EncodeHello(const NodeInfo& info);
bool DecodeHello(const std::uint8_t* message, std::size_t size, NodeInfo& info);

}  // namespace host
