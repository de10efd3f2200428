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
#include <sys/types.h>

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
// The directories a door of user uid serves from when the usual one is
// taken by someone else: /tmp/quilbo-<uid>.XXXXXX, made by mkdtemp, so that
// nobody can make one first.
std::string FallbackDirectoryPrefix(uid_t uid);

// Whether dir may hold the console sockets of user uid: a directory, not a
// symbolic link, that uid owns and nobody else may write. make_private
// makes such a directory of the door's own 0700 when it is not.
enum class RunDirectory : std::uint8_t { kMissing, kFit, kUnfit };
RunDirectory CheckRunDirectory(const std::string& dir, uid_t uid, bool make_private,
                               std::string& why);
// A user as the sysop knows them: "bbs (uid 1000)", or "uid 1000" for a
// number without a name.
std::string UserText(uid_t uid);

class Monitor {
 public:
  // How many watchers may be attached at once.
  static constexpr std::size_t kMaxWatchers = 8;
  // How many connections that have not said yet what they want are kept: a
  // new one past these closes the oldest, so silent connections never keep
  // the sysop out.
  static constexpr std::size_t kMaxAsking = 8;
  static constexpr std::size_t kMaxPeers = kMaxWatchers + kMaxAsking;
  // Descriptors the monitor may add to a wait: the socket and its peers.
  static constexpr std::size_t kMaxPollFds = kMaxPeers + 1;

  // What the console has to tell the sysop: fault when it is something to
  // fix (the run directory is taken), else a normal set-up (another door
  // serves the node; this one takes over when that one ends).
  struct Note {
    std::string text;
    bool fault = false;
  };

  // Serves node on the socket at path. A socket there from a door that is
  // gone is replaced; while a running door answers on it, this one waits
  // and takes the socket over once that door has ended. The default run
  // directory is created 0700; when someone else has taken it, a directory
  // of the door's own is made (FallbackDirectoryPrefix) and served from.
  // nullptr, with one line saying why in error, when it cannot serve at all.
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
  // sending keys too fast is heard again, or a door waiting for another
  // door's socket looks again; 0 when there is no such time.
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
  // removes the socket (only the one it bound: a socket put in its place
  // by another door stays) and a directory of its own. Idempotent; the
  // destructor does it too.
  void Close();

  // What happened since the last call that the sysop should hear of.
  std::vector<Note> TakeNotes();
  // True while the socket is served (not while waiting for another door).
  bool Serving() const { return listen_fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  struct Peer;
  Monitor() = default;
  enum class Bound : std::uint8_t { kBound, kTaken, kFailed };
  Bound Bind(std::string& error);
  void TryTakeOver(std::int64_t now_us);
  void Accept(std::int64_t now_us);
  void Read(Peer& peer, std::int64_t now_us);
  bool Answer(Peer& peer, const std::uint8_t* message, std::size_t size, std::int64_t now_us);
  bool Send(Peer& peer, const std::uint8_t* message, std::size_t size);
  void SendScreen(Peer& peer);
  void Refuse(Peer& peer, const std::string& text);
  void Drop(Peer& peer);
  void Sweep();

  std::string path_;
  std::string own_dir_;  // a directory the door made for itself, removed at the end
  int node_ = 1;
  int listen_fd_ = -1;
  dev_t socket_dev_ = 0;  // the socket as bound
  ino_t socket_ino_ = 0;
  bool waiting_ = false;  // for another door on the node to end
  std::int64_t retry_us_ = 0;
  std::vector<Note> notes_;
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
