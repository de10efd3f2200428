#include "host/real_world.h"

#include <time.h>

namespace host {

struct RealWorld::Impl {
  std::unique_ptr<Line> line;
  std::function<void()> on_terminate;
};

RealWorld::RealWorld(const Options&, std::unique_ptr<Line> line) : impl_(std::make_unique<Impl>()) {
  impl_->line = std::move(line);
}
RealWorld::~RealWorld() { Shutdown(); }
void RealWorld::SetLine(std::unique_ptr<Line> line) { impl_->line = std::move(line); }
void RealWorld::SetTerminateHandler(std::function<void()> handler) {
  impl_->on_terminate = std::move(handler);
}
void RealWorld::Shutdown() {}
bool RealWorld::HasScreen() const { return false; }
std::int64_t RealWorld::NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000LL + ts.tv_nsec / 1000;
}
pc::DateTime RealWorld::LocalNow() { return {}; }
void RealWorld::WaitUntil(std::int64_t, unsigned) {}
std::size_t RealWorld::LineRead(std::uint8_t*, std::size_t) { return 0; }
std::size_t RealWorld::LineWrite(const std::uint8_t*, std::size_t count) { return count; }
void RealWorld::LineFlush() {}
bool RealWorld::LineCarrier() { return false; }
bool RealWorld::LineCts() { return false; }
void RealWorld::LineSetRate(std::int32_t) {}
void RealWorld::LineSetModemControl(bool, bool) {}
bool RealWorld::PollKey(pc::KeyEvent&) { return false; }
void RealWorld::ShowScreen(const std::uint8_t*, const pc::CursorState&) {}
void RealWorld::Beep() {}

}  // namespace host
