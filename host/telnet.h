// Telnet on a caller's line, through libtelnet. At start the door offers to
// echo and to suppress go-ahead, and binary transmission both ways; what the
// caller's client answers is negotiated and never reaches the door. On the
// way out FFh is doubled; on the way in a carriage return followed by NUL or
// by a line feed is one carriage return, as the network virtual terminal
// defines both. A sub-negotiation of an option the door has not agreed to
// never reaches libtelnet: one of them (COMPRESS2) would make it inflate
// whatever follows, so a few bytes from the caller could become gigabytes.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/line.h"

struct telnet_t;
union telnet_event_t;

namespace host {

class TelnetLine : public WrappedLine {
 public:
  // Bytes of telnet output held here at most before Write takes fewer.
  static constexpr std::size_t kWireBytes = 64 * 1024;

  explicit TelnetLine(std::unique_ptr<Line> inner);
  ~TelnetLine() override;
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  std::size_t Read(std::uint8_t* buffer, std::size_t max) override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  void Flush() override;
  bool OutputPending() const override;
  std::size_t OutputHeld() const override { return wire_.size() + inner_->OutputHeld(); }
  void Drain(int timeout_ms) override;

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TakeData(const char* bytes, std::size_t size);
  // Hands the caller's raw bytes to libtelnet, sub-negotiations of options
  // not agreed taken out.
  void Receive(const std::uint8_t* bytes, std::size_t size);
  void ReceiveByte(std::uint8_t byte);
  // Hands libtelnet what Receive has kept so far.
  void PassKept();
  // Hands held telnet output to the line beneath.
  void PushWire();

  telnet_t* telnet_ = nullptr;
  std::string wire_;      // telnet output not yet taken by the line beneath
  std::string received_;  // the caller's bytes, negotiation removed
  std::size_t received_start_ = 0;
  bool after_cr_ = false;

  // Where the raw bytes stand in telnet's grammar, as Receive reads them.
  enum class Wire { kData, kIac, kOption, kSbOption, kSb, kSbIac };
  Wire wire_state_ = Wire::kData;
  std::string kept_;          // raw bytes for libtelnet, not yet handed over
  bool sb_kept_ = false;      // the open sub-negotiation goes to libtelnet
  std::size_t sb_bytes_ = 0;  // bytes of it so far
  std::bitset<256> agreed_;   // options on, on either side
};

}  // namespace host
