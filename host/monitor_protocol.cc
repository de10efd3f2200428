#include "host/monitor_protocol.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

constexpr std::size_t kHelloFixedBytes = 17;

void PutLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetLittle(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

std::vector<std::uint8_t> EncodeHello(const NodeInfo& info) {
  std::vector<std::uint8_t> out = {'H', kSpyProtocolVersion, static_cast<std::uint8_t>(info.node)};
  out.push_back(static_cast<std::uint8_t>((info.started ? 1 : 0) | (info.local ? 2 : 0)));
  PutLittle(out, static_cast<std::uint16_t>(info.time_left_minutes), 2);
  PutLittle(out, static_cast<std::uint64_t>(info.since_unix), 8);
  out.push_back(Byte(info.watchers));
  out.push_back(Byte(info.places));
  const std::size_t length = std::min<std::size_t>(info.name.size(), 255);
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), info.name.begin(), info.name.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

bool DecodeHello(const std::uint8_t* message, std::size_t size, NodeInfo& info) {
  if (size < kHelloFixedBytes || message[0] != 'H' || message[1] != kSpyProtocolVersion ||
      (message[3] & ~3) != 0) {
    return false;
  }
  const std::size_t length = message[16];
  if (size != kHelloFixedBytes + length) return false;
  info.node = message[2];
  info.started = (message[3] & 1) != 0;
  info.local = (message[3] & 2) != 0;
  info.time_left_minutes = static_cast<std::int16_t>(GetLittle(message + 4, 2));
  info.since_unix = static_cast<std::int64_t>(GetLittle(message + 6, 8));
  info.watchers = message[14];
  info.places = message[15];
  info.name.assign(reinterpret_cast<const char*>(message + kHelloFixedBytes), length);
  return true;
}

SpyRequest DecodeSpyRequest(const std::uint8_t* message, std::size_t size) {
  SpyRequest request;
  if (size == 0) return request;
  if (message[0] == 'L' && size == 1) {
    request.kind = SpyRequest::Kind::kList;
  } else if (message[0] == 'W' && size == 2 && (message[1] == 'K' || message[1] == 'R')) {
    request.kind = SpyRequest::Kind::kWatch;
    request.keys = message[1] == 'K';
  } else if (message[0] == 'K' && size == 3) {
    request.kind = SpyRequest::Kind::kKey;
    request.character = message[1];
    request.scan = message[2];
  }
  return request;
}

DoorMessage DecodeDoorMessage(const std::uint8_t* message, std::size_t size) {
  DoorMessage out;
  if (size == 0) return out;
  switch (message[0]) {
    case 'H':
      if (DecodeHello(message, size, out.hello)) out.kind = DoorMessage::Kind::kHello;
      break;
    case 'S':
      if (size == kScreenMessageBytes) {
        out.kind = DoorMessage::Kind::kScreen;
        out.cells = message + 1;
        std::copy_n(message + 1 + kScreenCellBytes, 4, out.cursor);
      }
      break;
    case 'B':
      if (size == 1) out.kind = DoorMessage::Kind::kBell;
      break;
    case 'E':
      if (size == 1) out.kind = DoorMessage::Kind::kEnd;
      break;
    case 'N':
      out.kind = DoorMessage::Kind::kRefusal;
      out.refusal = VisibleText(message + 1, size - 1, kRefusalTextMax);
      break;
    default: break;
  }
  return out;
}

std::string VisibleText(const std::uint8_t* text, std::size_t size, std::size_t max) {
  std::string out;
  const std::size_t shown = std::min(size, max);
  for (std::size_t i = 0; i < shown; ++i) {
    const std::uint8_t byte = text[i];
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  if (size > max) out += "...";
  return out;
}

}  // namespace host
