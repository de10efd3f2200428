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

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kDont = 0xFE;
// Options whose sub-negotiation would switch libtelnet to inflating the
// caller's bytes: never handed over, whatever was agreed.
constexpr std::uint8_t kCompress = 85;
// A kept sub-negotiation longer than this is cut here: well within the
// buffer libtelnet grows for one, so its reading of the bytes stays ours.
constexpr std::size_t kSbKeptBytes = 512;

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
    // libtelnet reports an option when it goes on or off on either side.
    case TELNET_EV_WILL:
    case TELNET_EV_DO: line->agreed_.set(event->neg.telopt); break;
    case TELNET_EV_WONT:
    case TELNET_EV_DONT: line->agreed_.reset(event->neg.telopt); break;
    default:
      // Negotiation is answered by libtelnet from the option table;
      // sub-negotiations and warnings mean nothing to the door.
      break;
  }
}

void TelnetLine::TakeData(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    // A client sends Enter as CR LF, and a bare carriage return as CR NUL;
    // either is the one CR the door reads as Enter.
    if ((c == '\0' || c == '\n') && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    received_ += c;
  }
}

void TelnetLine::Receive(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) ReceiveByte(bytes[i]);
  PassKept();
}

void TelnetLine::PassKept() {
  if (kept_.empty() || telnet_ == nullptr) return;
  // libtelnet's events may add to kept_ no more, but take a copy anyway.
  const std::string bytes = std::move(kept_);
  kept_.clear();
  telnet_recv(telnet_, bytes.data(), bytes.size());
}

// Follows telnet's grammar one byte at a time. An IAC is held back until the
// byte after it says whether a sub-negotiation begins; a sub-negotiation is
// kept or dropped whole once its option is known.
void TelnetLine::ReceiveByte(std::uint8_t byte) {
  const auto keep = [this](std::uint8_t b) { kept_ += static_cast<char>(b); };
  switch (wire_state_) {
    case Wire::kData:
      if (byte == kIac) {
        wire_state_ = Wire::kIac;
      } else {
        keep(byte);
      }
      return;
    case Wire::kIac:
      if (byte == kSb) {
        wire_state_ = Wire::kSbOption;
        return;
      }
      keep(kIac);
      keep(byte);
      // WILL, WONT, DO and DONT take an option byte, whatever its value.
      wire_state_ = byte >= kWill && byte <= kDont ? Wire::kOption : Wire::kData;
      return;
    case Wire::kOption:
      keep(byte);
      wire_state_ = Wire::kData;
      return;
    case Wire::kSbOption:
      // Whether the option is on depends on the negotiation before it.
      PassKept();
      sb_kept_ = agreed_.test(byte) && byte != kCompress && byte != TELNET_TELOPT_COMPRESS2;
      sb_bytes_ = 0;
      if (sb_kept_) {
        keep(kIac);
        keep(kSb);
        keep(byte);
      }
      wire_state_ = Wire::kSb;
      return;
    case Wire::kSb:
      if (byte == kIac) {
        wire_state_ = Wire::kSbIac;
        return;
      }
      if (sb_kept_ && ++sb_bytes_ > kSbKeptBytes) {
        // Too long for anything the door agrees to: closed here, the rest
        // dropped.
        keep(kIac);
        keep(kSe);
        sb_kept_ = false;
      }
      if (sb_kept_) keep(byte);
      return;
    case Wire::kSbIac:
      if (byte == kIac) {
        if (sb_kept_) {
          keep(kIac);
          keep(kIac);
        }
        wire_state_ = Wire::kSb;
        return;
      }
      if (sb_kept_) {
        keep(kIac);
        keep(kSe);
      }
      wire_state_ = Wire::kData;
      // Anything but SE after IAC ends the sub-negotiation too, and is a
      // command of its own, as libtelnet reads it.
      if (byte != kSe) {
        wire_state_ = Wire::kIac;
        ReceiveByte(byte);
      }
      return;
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
    if (n > 0) Receive(raw, n);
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
