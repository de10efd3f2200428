// Telnet on a caller's line, through libtelnet. At start the door offers to
// echo and to suppress go-ahead, and binary transmission both ways; what the
// caller's client answers is negotiated and never reaches the door. On the
// way out FFh is doubled; on the way in the NUL a client sends after a
// carriage return is dropped.
#pragma once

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
  void Drain(int timeout_ms) override;

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TakeData(const char* bytes, std::size_t size);
  // Hands held telnet output to the line beneath.
  void PushWire();

  telnet_t* telnet_ = nullptr;
  std::string wire_;      // telnet output not yet taken by the line beneath
  std::string received_;  // the caller's bytes, negotiation removed
  std::size_t received_start_ = 0;
  bool after_cr_ = false;
};

}  // namespace host
