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

constexpr std::uint8_t kSpyProtocolVersion = 2;
constexpr std::size_t kScreenCellBytes = 80 * 25 * 2;
constexpr std::size_t kScreenMessageBytes = 1 + kScreenCellBytes + 4;
// Room for the longest message either side sends.
constexpr std::size_t kSpyMessageMax = kScreenMessageBytes;
// The longest refusal a door sends; the spy shows no more of one.
constexpr std::size_t kRefusalTextMax = 200;

// What --list tells about a node.
struct NodeInfo {
  int node = 1;
  bool started = false;  // the caller is known (the drop file has been read)
  bool local = false;
  int time_left_minutes = 0;
  std::int64_t since_unix = 0;  // when the door started
  int watchers = 0;             // attached now
  int places = 0;               // the most that may attach at once
  std::string name;             // the caller's name, code page 437
};

// 'H', version, node, flags (1 started, 2 local), time left (16 bits, low
// byte first), since (64 bits, low byte first), watchers, places, name
// length, name.
std::vector<std::uint8_t> EncodeHello(const NodeInfo& info);
bool DecodeHello(const std::uint8_t* message, std::size_t size, NodeInfo& info);

// A message from the spy, as the door reads it.
struct SpyRequest {
  enum class Kind : std::uint8_t { kInvalid, kList, kWatch, kKey };
  Kind kind = Kind::kInvalid;
  bool keys = false;  // kWatch: the watcher also sends keys
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
};
SpyRequest DecodeSpyRequest(const std::uint8_t* message, std::size_t size);

// A message from the door, as the spy reads it.
struct DoorMessage {
  enum class Kind : std::uint8_t { kInvalid, kHello, kScreen, kBell, kEnd, kRefusal };
  Kind kind = Kind::kInvalid;
  NodeInfo hello;                         // kHello
  const std::uint8_t* cells = nullptr;    // kScreen: into the message
  std::uint8_t cursor[4] = {0, 0, 0, 0};  // kScreen: column, row, start, end line
  std::string refusal;                    // kRefusal, as VisibleText shows it
};
DoorMessage DecodeDoorMessage(const std::uint8_t* message, std::size_t size);

// Text that came from a socket, made fit for a terminal: printable ASCII
// stays, every other byte shows as \xNN, and what is past max bytes of the
// original is cut off with "...".
std::string VisibleText(const std::uint8_t* text, std::size_t size, std::size_t max);

}  // namespace host
