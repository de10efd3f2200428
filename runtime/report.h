// Words for the sysop who is not watching the local screen. A failure that
// ends the door (a missing file, a port that does not open, a caller's line
// that is not there) is shown on the local screen as the kit always did, and
// also handed here as one line: the program writes it to standard error, the
// session to its log. Nobody waiting on a door that is silent.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

using ReportSink = void (*)(std::string_view line);

// Where the lines go: the program's terminal (standard error) and the
// session's log. Either may be nullptr (the default: the line is dropped).
void SetTerminalReportSink(ReportSink sink);
// Where ShowOnSysopTerminal's lines go (plain text, not a report).
void SetTerminalShowSink(ReportSink sink);
void SetLogReportSink(ReportSink sink);

// One line for both. A report made while another is being written (the log
// failing as the line goes into it) reaches the terminal only.
void ReportToSysop(std::string_view line);
// A DOS path as the sysop looks for it on this machine ("tried
// /srv/bbs/node1/DOOR.SYS (C: is /srv/bbs, from --drive): No such file or
// directory"), by the explainer the program installs; empty without one.
using PathExplainer = std::string (*)(std::string_view dos_path);
void SetPathExplainer(PathExplainer explainer);
std::string ExplainPath(std::string_view dos_path);

// A line for the log only: how the door found a normal set-up that the
// sysop may want to look up later, not a fault to fix.
void NoteInLog(std::string_view line);
// A report for the terminal only, for a failure the kit writes in its log
// in words of its own.
void ReportOnTerminalOnly(std::string_view line);
// One line for the terminal only: text the sysop asked for (the help
// screen), which does not belong in the log.
void ShowOnSysopTerminal(std::string_view line);

// How the door wanted a file it could not use.
enum class PathUse {
  kRead,       // to read it
  kReadWrite,  // to read and write it in place
  kAppend,     // to write it, or make it where it is missing
};
// A DOS path as the sysop looks for it on this machine when it could not be
// used as use needs: the Linux path tried, the reason, the owner and mode
// of the file (or of the directory it is made in) and the user the door
// runs as, by the explainer the program installs; empty without one.
using PathUseExplainer = std::string (*)(std::string_view dos_path, PathUse use);
void SetPathUseExplainer(PathUseExplainer explainer);
std::string ExplainPathUse(std::string_view dos_path, PathUse use);
// The Linux path a DOS path stands for, from the root, as files are
// opened by it.
std::string LinuxPath(std::string_view dos_path);

// A line of the kit's own local screen that the sysop should see even
// where no sysop screen showed it (the start-up error box): the program
// writes it on its terminal when no screen was shown, else drops it.
void ShowUnlessOnScreen(std::string_view line);
void SetUnlessOnScreenSink(ReportSink sink);

}  // namespace runtime
