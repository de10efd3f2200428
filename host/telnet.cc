#include "host/telnet.h"

#include <libtelnet.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// What the door does and lets the client do. Whatever is not listed is
// refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<Line> inner) : WrappedLine(std::move(inner)) {
  telnet_ = telnet_init(kOptions, OnEvent, 0, this);
  if (telnet_ != nullptr) {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  }
  PushWire();
  inner_->Flush();
}

TelnetLine::~TelnetLine() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetLine::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* line = static_cast<TelnetLine*>(self);
  switch (event->type) {
    case TELNET_EV_DATA: line->TakeData(event->data.buffer, event->data.size); break;
    case TELNET_EV_SEND: line->wire_.append(event->data.buffer, event->data.size); break;
    default:
      // Negotiation is answered by libtelnet from the option table;
      // sub-negotiations and warnings mean nothing to the door.
      break;
  }
}

void TelnetLine::TakeData(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    // A client ends a bare carriage return with NUL; the door wants the CR.
    if (c == '\0' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    received_ += c;
  }
}

std::size_t TelnetLine::Read(std::uint8_t* buffer, std::size_t max) {
  if (received_start_ >= received_.size()) {
    received_.clear();
    received_start_ = 0;
    std::uint8_t raw[4096];
    // What arrives never yields more bytes for the door than came in, so
    // reading at most max keeps everything within what the caller asked.
    const std::size_t n = inner_->Read(raw, std::min(max, sizeof raw));
    if (n > 0 && telnet_ != nullptr) {
      telnet_recv(telnet_, reinterpret_cast<const char*>(raw), n);
    }
    // Answers to the client's negotiation go out at once.
    PushWire();
  }
  const std::size_t n = std::min(max, received_.size() - received_start_);
  std::memcpy(buffer, received_.data() + received_start_, n);
  received_start_ += n;
  return n;
}

std::size_t TelnetLine::Write(const std::uint8_t* bytes, std::size_t count) {
  PushWire();
  // Each FFh goes out doubled: take only what fits.
  std::size_t take = 0;
  std::size_t wire = wire_.size();
  while (take < count) {
    const std::size_t need = bytes[take] == 0xFF ? 2 : 1;
    if (wire + need > kWireBytes) break;
    wire += need;
    ++take;
  }
  if (take > 0 && telnet_ != nullptr) {
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes), take);
  }
  PushWire();
  return take;
}

void TelnetLine::PushWire() {
  if (wire_.empty()) return;
  const std::size_t n =
      inner_->Write(reinterpret_cast<const std::uint8_t*>(wire_.data()), wire_.size());
  wire_.erase(0, n);
}

void TelnetLine::Flush() {
  PushWire();
  inner_->Flush();
  PushWire();
}

bool TelnetLine::OutputPending() const { return (!wire_.empty() || inner_->OutputPending()); }

void TelnetLine::Drain(int timeout_ms) {
  // Half the time for what the line beneath holds, the rest for what was
  // still held here.
  Flush();
  inner_->Drain(timeout_ms / 2);
  PushWire();
  inner_->Drain(timeout_ms - timeout_ms / 2);
}

}  // namespace host
