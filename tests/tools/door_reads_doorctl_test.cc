// What doorctl writes is what the door reads: the real doorctl binary makes
// and changes a control file, the door's own reader takes it in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/session.h"
#include "config/control_file.h"
#include "testing/door_harness.h"

using testing_support::DoorHarness;

namespace {

// Runs doorctl as a process of its own and waits for it. The result is its exit code, 127 when the
// binary could not be started, or -1 when it did not exit normally.
int Doorctl(const std::vector<std::string>& args) {
  const std::string binary = QUILBO_BINARY_DIR "/doorctl";
  // The pointers borrow the text of binary and args, which outlive the call to execv, and the list
  // has to end in a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // The child leaves by _exit, so it never goes on with the tests or flushes the parent's buffered
  // output a second time.
  if (pid == 0) {
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// False when the reader ended the program instead of returning. What was read is left in the
// global DoorSession.
bool ReadIn(DoorHarness& h, const std::vector<std::string>& args = {}) {
  bool returned = false;
  h.Run(
      [&] {
        ReadControlFile("Door.Ctl");
        returned = true;
      },
      args);
  return returned;
}

TEST(DoorReadsDoorctl, InitThenSet) {
  DoorHarness h;
  const std::string file = (h.dir() / "Door.Ctl").string();
  ASSERT_EQ(Doorctl({"init", file, "--sysop=Zo\xC3\xAB Lee", "--bbs=The Quilted Byte",
                     "--kind=door32.sys", "--driver=digi", "--locked-rate=57600", "--port=3",
                     "--status-fg=30", "--status-bg=2", "--max-time=75"}),
            0);
  ASSERT_TRUE(ReadIn(h));
  const DoorSessionRecord& s = DoorSession;
  // The name goes in as UTF-8, where the letter takes two bytes, and comes out as the single byte
  // 0x89.
  EXPECT_EQ(s.SysopFirstName, "Zo\x89");  // code page 437
  EXPECT_EQ(s.SysopLastName, "Lee");
  EXPECT_EQ(s.BbsName, "The Quilted Byte");
  EXPECT_EQ(s.DropFileKind, KindDoor32Sys);
  EXPECT_TRUE(s.UseDigiBoard);
  EXPECT_FALSE(s.UseFossil);
  EXPECT_EQ(s.LockedBaud, 57600);
  EXPECT_EQ(s.ComPort, 3);
  EXPECT_EQ(s.StatusForeground, 30);
  EXPECT_EQ(s.StatusBackground, 2);
  EXPECT_EQ(s.MaxTimeMinutes, 75);

  // Only the named keys change; the sysop's last name, checked below, is still the one init wrote.
  ASSERT_EQ(Doorctl({"set", file, "kind=dorinfo", "driver=fossil", "bbs=Second Byte"}), 0);
  ASSERT_TRUE(ReadIn(h, {"/N12"}));
  EXPECT_EQ(DoorSession.DropFileKind, KindDorinfoNode);
  EXPECT_TRUE(DoorSession.UseFossil);
  EXPECT_FALSE(DoorSession.UseDigiBoard);
  EXPECT_EQ(DoorSession.BbsName, "Second Byte");
  EXPECT_EQ(DoorSession.SysopLastName, "Lee");
  EXPECT_EQ(DoorSession.NodeNumber, 12);
}

TEST(DoorReadsDoorctl, SecondControlFileForM) {
  DoorHarness h;
  ASSERT_EQ(Doorctl({"init", (h.dir() / "Door.Ctl").string(), "--bbs=First"}), 0);
  ASSERT_EQ(Doorctl({"init", (h.dir() / "Door2.Ctl").string(), "--bbs=Second"}), 0);
  // The reader is still asked for Door.Ctl, and /M2 turns that into Door2.Ctl. Both files exist,
  // so a switch that was ignored would show as "First".
  ASSERT_TRUE(ReadIn(h, {"/M2"}));
  EXPECT_EQ(DoorSession.BbsName, "Second");
}

}  // namespace
