// The sysop's console of a running door: its local screen and sysop
// keyboard served on a Unix-domain socket, so that quilbo-spy can watch the
// node, type its sysop keys and chat from any terminal, also when the BBS
// started the door without a screen.
//
// Only the door's own user (and root) may connect: the run directory is
// 0700, the socket 0600, and every peer's credentials are checked. Watchers
// get cells, never the caller's bytes. The door never waits for a watcher:
// every send is non-blocking and a watcher that cannot take a screen at once
// is dropped. While nobody watches, showing the screen costs one test.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/monitor_protocol.h"
#include "pc/world.h"

namespace host {

// The directory the node sockets live in: $XDG_RUNTIME_DIR/quilbo when that
// variable is set, else /tmp/quilbo-<uid>.
std::string MonitorDirectory();
// The default socket of node N: MonitorDirectory() + "/node<N>.sock".
std::string MonitorSocketPath(int node);

class Monitor {
 public:
  // How many watchers (and callers of --list) may be connected at once.
  static constexpr std::size_t kMaxPeers = 8;
  // Descriptors the monitor may add to a wait: the socket and its peers.
  static constexpr std::size_t kMaxPollFds = kMaxPeers + 1;

  // Serves node on the socket at path. A socket there from a door that is
  // gone is replaced; one that a running door answers on is left alone. The
  // default run directory is created 0700 (and refused when someone else
  // owns it). nullptr, with one line saying why in error, when it cannot.
  static std::unique_ptr<Monitor> Open(const std::string& path, int node, std::string& error);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // What --list shows for the node, asked for when someone asks.
  void SetInfo(std::function<NodeInfo()> info) { info_ = std::move(info); }

  // Adds the socket and its peers to a wait, up to room entries; returns how
  // many it added. Peers that may send keys are watched only when keys is
  // true. now_us also ends requests that took too long.
  std::size_t AddPollFds(pollfd* fds, std::size_t room, bool keys, std::int64_t now_us);
  // Takes up what the wait found on the entries AddPollFds added.
  void HandlePollFds(const pollfd* fds, std::size_t count, std::int64_t now_us);
  // When the wait should end at the latest so that a watcher held back for
  // sending keys too fast is heard again; 0 when none is held back.
  std::int64_t NextDueUs() const;

  // The screen as the door shows it; sent to every watcher. The cells stay
  // where they are (the PC's video memory) for a watcher that attaches
  // later.
  void Show(const std::uint8_t* cells, const pc::CursorState& cursor);
  void Beep();
  bool Watched() const { return watchers_ > 0; }
  // True while a watcher that may type is attached.
  bool TakesKeys() const { return typists_ > 0; }
  bool HasKey() const { return !keys_.empty(); }
  bool TakeKey(pc::KeyEvent& key);

  // Tells the watchers the door has ended, closes every connection and
  // removes the socket. Idempotent; the destructor does it too.
  void Close();

  const std::string& path() const { return path_; }

 private:
  struct Peer;
  Monitor() = default;
  void Accept(std::int64_t now_us);
  void Read(Peer& peer, std::int64_t now_us);
  bool Answer(Peer& peer, const std::uint8_t* message, std::size_t size, std::int64_t now_us);
  bool Send(Peer& peer, const std::uint8_t* message, std::size_t size);
  void SendScreen(Peer& peer);
  void Drop(Peer& peer);
  void Sweep();

  std::string path_;
  int node_ = 1;
  int listen_fd_ = -1;
  std::int64_t since_unix_ = 0;
  std::function<NodeInfo()> info_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::size_t watchers_ = 0;
  std::size_t typists_ = 0;
  std::deque<pc::KeyEvent> keys_;
  const std::uint8_t* cells_ = nullptr;
  pc::CursorState cursor_;
  std::vector<std::uint8_t> frame_;
};

// Removes the socket from inside a signal handler (async-signal-safe).
void EmergencyRemoveMonitorSocket();

}  // namespace host
