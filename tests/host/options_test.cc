/*
 * Runs command lines through the host's option parser and checks either the options that come out
 * or the error text. The tables of accepted and refused arguments and the door argument test go
 * through Parse, which builds an argv and hands back the outcome as a Parsed. The remaining tests
 * call the help text, the idle limit rule and the default screen directly. No state is shared
 * between tests, but the outcome of two depends on the machine: drive options need a directory
 * that exists, and the default screen depends on a controlling terminal.
 */
#include "host/options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Holds everything ParseOptions reports, by value, so a test can look at it after the argv it was
// parsed from is gone.
struct Parsed {
  bool ok = false;
  host::Options options;
  std::string error;
};

// Takes its own copy of the arguments, because argv needs writable characters and the program name
// goes in front.
Parsed Parse(std::vector<std::string> args) {
  // The insertion has to come before any pointer is taken: it moves the strings, and the
  // characters of a short string can move with them.
  args.insert(args.begin(), "quilbo");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  p.ok = host::ParseOptions(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
  return p;
}

TEST(HostOptions, AcceptedOptionsAndTheirEffect) {
  // The temporary directory stands in for a drive's directory because a path that does not exist
  // is refused. One check below captures this string by reference, so it has to be declared before
  // the table and outlive it.
  const std::string dir = std::filesystem::temp_directory_path().string();
  struct Case {
    std::vector<std::string> args;
    std::function<void(const host::Options&)> check;
  };
  const Case cases[] = {
      {{"--screen=none"}, [](const host::Options& o) { EXPECT_EQ(o.screen, "none"); }},
      {{"--screen=tty"}, [](const host::Options& o) { EXPECT_EQ(o.screen, "tty"); }},
      {{"--screen-dump=/tmp/x.txt"},
       [](const host::Options& o) { EXPECT_EQ(o.screen_dump, "/tmp/x.txt"); }},
      {{"--drive=d:" + dir, "--drive=E:" + dir},
       [&](const host::Options& o) {
         // ASSERT leaves only this lambda, which is enough to keep the indexing below within the
         // vector.
         ASSERT_EQ(o.drives.size(), 2u);
         // The letter was given as 'd' and is stored in upper case.
         EXPECT_EQ(o.drives[0], (std::pair<char, std::string>('D', dir)));
         EXPECT_EQ(o.drives[1].first, 'E');
       }},
      {{"--machine=dos=7.10,multitasker=desqview", "--machine=video=ega"},
       [](const host::Options& o) {
         // The part after the dot is a whole number, so 7.10 gives minor 10, not 1. The second
         // --machine adds to the first: video changes while the DOS version and multitasker stay.
         EXPECT_EQ(o.profile.dos_major, 7);
         EXPECT_EQ(o.profile.dos_minor, 10);
         EXPECT_EQ(o.profile.multitasker, pc::Multitasker::kDesqview);
         EXPECT_EQ(o.profile.video, pc::VideoAdapter::kEga);
       }},
      {{"--line=stdio"}, [](const host::Options& o) { EXPECT_EQ(o.line, "stdio"); }},
      {{"--line=fd:3"}, [](const host::Options& o) { EXPECT_TRUE(o.line_given); }},
      {{"--line=tcp:bbs.example:2323"},
       [](const host::Options& o) { EXPECT_EQ(o.line, "tcp:bbs.example:2323"); }},
      {{"--line=tcp:[::1]:23"}, [](const host::Options& o) { EXPECT_EQ(o.line, "tcp:[::1]:23"); }},
      {{"--line=listen:2323"}, [](const host::Options& o) { EXPECT_EQ(o.line, "listen:2323"); }},
      {{"--line=listen:0.0.0.0:2323"}, [](const host::Options& o) { EXPECT_TRUE(o.line_given); }},
      {{"--line=tty:/dev/ttyS0"},
       [](const host::Options& o) { EXPECT_EQ(o.line, "tty:/dev/ttyS0"); }},
      {{"--line=none"}, [](const host::Options& o) { EXPECT_EQ(o.line, "none"); }},
      {{"--telnet"}, [](const host::Options& o) { EXPECT_TRUE(o.telnet); }},
      {{"--charset=utf8"}, [](const host::Options& o) { EXPECT_EQ(o.charset, "utf8"); }},
      {{"--monitor=none"}, [](const host::Options& o) { EXPECT_EQ(o.monitor, "none"); }},
      {{"--monitor=/run/bbs/node7.sock"},
       [](const host::Options& o) { EXPECT_EQ(o.monitor, "/run/bbs/node7.sock"); }},
      {{"--trace=/tmp/node1.trace"},
       [](const host::Options& o) { EXPECT_EQ(o.trace, "/tmp/node1.trace"); }},
      {{"--help"}, [](const host::Options& o) { EXPECT_TRUE(o.help); }},
      {{"-h"},
       [](const host::Options& o) {
         EXPECT_TRUE(o.help);
         EXPECT_TRUE(o.door_args.empty()) << "-h is no door argument";
       }},
      {{"--idle-limit=30"}, [](const host::Options& o) { EXPECT_EQ(o.idle_limit_s, 30); }},
      {{"--idle-limit=0"}, [](const host::Options& o) { EXPECT_EQ(o.idle_limit_s, 0); }},
      // Without --line the screen waits for the session's kind.
      {{"/N1"}, [](const host::Options& o) { EXPECT_EQ(o.screen, ""); }},
      {{"--line=tcp:bbs:23"}, [](const host::Options& o) { EXPECT_NE(o.screen, ""); }},
      {{"--version"}, [](const host::Options& o) { EXPECT_TRUE(o.version); }},
      {{},
       [](const host::Options& o) {
         // An empty command line still parses, and these are the values a caller sees when nothing
         // was given.
         EXPECT_FALSE(o.line_given);
         EXPECT_FALSE(o.telnet);
         EXPECT_EQ(o.charset, "cp437");
         // -1 means not given, which is distinct from 0, an explicit choice of no limit;
         // IdleLimitFor relies on the difference.
         EXPECT_EQ(o.idle_limit_s, -1);
         EXPECT_EQ(o.monitor, "");  // the node's own socket
         EXPECT_EQ(o.trace, "");    // no trace
         EXPECT_TRUE(o.door_args.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    const Parsed p = Parse(c.args);
    // A refused case ends the whole test, so the cases after it do not run.
    ASSERT_TRUE(p.ok) << p.error;
    c.check(p.options);
  }
}

TEST(HostOptions, DoorArgumentsPassThroughInOrder) {
  // Of these eight arguments six reach the door. --screen=none is taken by the host and "--"
  // itself is dropped, while an unknown "-x" passes through, unlike an unknown argument with two
  // dashes.
  const Parsed p =
      Parse({"/N2", "--screen=none", "/PC:\\BBS\\", "-x", "/l", "--", "--telnet", "/M"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.door_args,
            (std::vector<std::string>{"/N2", "/PC:\\BBS\\", "-x", "/l", "--telnet", "/M"}));
  EXPECT_FALSE(p.options.telnet);  // after "--" it belongs to the door
}

TEST(HostOptions, RefusedWithOneLineNamingTheOption) {
  struct Case {
    std::string arg;
    // Usually the option, but for a missing directory it is the path and for --machine the key
    // inside the value, since those tell the user more.
    std::string named;  // what the message must contain
  };
  // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. An option that needs a value
  // is refused both with an empty one and with none, and --telnet is refused because it takes no
  // value.
  const Case cases[] = {
      {"--screen=x11", "--screen"},
      {"--screen", "--screen"},
      {"--screen-dump=", "--screen-dump"},
      {"--drive=D", "--drive"},
      {"--drive=1:/tmp", "--drive"},
      {"--drive=D:/no/such/directory/here", "/no/such/directory/here"},
      {"--machine=dos=seven", "dos"},
      {"--machine=colour=blue", "colour"},
      {"--line=serial", "--line"},
      {"--line=fd:", "--line"},
      {"--line=fd:x", "--line"},
      {"--line=tcp:host", "--line"},
      {"--line=tcp::23", "--line"},
      {"--line=tcp:host:0", "--line"},
      {"--line=tcp:host:65536", "--line"},
      {"--line=listen:", "--line"},
      {"--line=tty:", "--line"},
      {"--telnet=yes", "--telnet"},
      {"--charset=latin1", "--charset"},
      {"--idle-limit=-5", "--idle-limit"},
      {"--idle-limit=soon", "--idle-limit"},
      {"--idle-limit", "--idle-limit"},
      {"--monitor=", "--monitor"},
      {"--monitor", "--monitor"},
      {"--trace=", "--trace"},
      {"--trace", "--trace"},
      {"--colour=on", "--colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // A valid door argument goes first, so the refusal has to come from the second one and name
    // it.
    const Parsed p = Parse({"/N1", c.arg});
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

TEST(HostOptions, HelpNamesEveryOptionWithItsDefault) {
  const std::string help = host::OptionsHelp();
  for (const char* name :
       {"--screen=", "--screen-dump=", "--drive=", "--machine=", "--line=", "--telnet",
        "--charset=", "--idle-limit=", "--monitor=", "--trace=", "--help", "-h", "--version"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  // These match the wording of the help itself, so rewording a default there means changing it
  // here as well.
  EXPECT_NE(help.find("Default: a remote session's caller"), std::string::npos);  // the line's
  EXPECT_NE(help.find("default: cp437"), std::string::npos);
}

TEST(HostOptions, IdleLimitIsOnByDefaultOnlyWhereNobodyCanAnswer) {
  host::Options unset;
  // Of the four combinations of the two flags only true with false turns the default limit on; the
  // other three give 0.
  EXPECT_EQ(host::IdleLimitFor(unset, true, false), host::kUnattendedIdleLimitS);
  EXPECT_EQ(host::IdleLimitFor(unset, true, true), 0);
  EXPECT_EQ(host::IdleLimitFor(unset, false, false), 0);
  EXPECT_EQ(host::IdleLimitFor(unset, false, true), 0);
  host::Options given;
  // A given value wins in both directions: 9 holds where the default would be off, and 0 switches
  // the limit off where it would be on.
  given.idle_limit_s = 9;
  EXPECT_EQ(host::IdleLimitFor(given, false, true), 9);
  given.idle_limit_s = 0;
  EXPECT_EQ(host::IdleLimitFor(given, true, false), 0);
}

TEST(HostOptions, DefaultScreenWithoutAControllingTerminalIsNone) {
  // ctest and CI run without a terminal; a pty test covers the other case.
  if (::access("/dev/tty", R_OK) == 0) {
    // The access check looks only at the permissions of the device node, which can pass without a
    // controlling terminal. Opening it is what fails in that case, so the open decides.
    const int fd = ::open("/dev/tty", O_RDWR);
    if (fd >= 0) {
      ::close(fd);
      // The skip returns from the test, so the descriptor has to be closed before it.
      GTEST_SKIP() << "this run has a controlling terminal";
    }
  }
  EXPECT_EQ(host::DefaultScreen("stdio"), "none");
  EXPECT_EQ(host::DefaultScreen("tcp:h:1"), "none");
}

}  // namespace
