/*
 * Passes lines and path questions to function pointers the program installs; while one is unset,
 * its line is dropped or its answer is empty. A report goes to the terminal sink first and then
 * through NoteInLog, where a shared flag stops a log sink from re-entering itself.
 */
#include "runtime/report.h"

#include <unistd.h>

#include "runtime/files.h"

namespace runtime {

namespace {

ReportSink terminal_sink = nullptr;
ReportSink log_sink = nullptr;
ReportSink show_sink = nullptr;
bool reporting = false;
PathExplainer explainer = nullptr;
PathUseExplainer use_explainer = nullptr;
ReportSink unless_on_screen_sink = nullptr;

}  // namespace

void SetTerminalReportSink(ReportSink sink) { terminal_sink = sink; }
void SetLogReportSink(ReportSink sink) { log_sink = sink; }
void SetTerminalShowSink(ReportSink sink) { show_sink = sink; }

void ReportToSysop(std::string_view line) {
  if (terminal_sink != nullptr) terminal_sink(line);
  NoteInLog(line);
}

void NoteInLog(std::string_view line) {
  // A log sink that reports a failure of its own comes back here with the flag set and returns at
  // once instead of recursing.
  if (log_sink == nullptr || reporting) return;
  reporting = true;
  // Clears the flag even when the sink throws, as Halt does; left set, it would silence the log
  // for good.
  struct Done {
    ~Done() { reporting = false; }
  } done;
  log_sink(line);
}

void ReportOnTerminalOnly(std::string_view line) {
  if (terminal_sink != nullptr) terminal_sink(line);
}

void SetPathExplainer(PathExplainer e) { explainer = e; }

std::string ExplainPath(std::string_view dos_path) {
  return explainer != nullptr ? explainer(dos_path) : std::string();
}

void ShowOnSysopTerminal(std::string_view line) {
  if (show_sink != nullptr) show_sink(line);
}

void SetPathUseExplainer(PathUseExplainer e) { use_explainer = e; }

std::string ExplainPathUse(std::string_view dos_path, PathUse use) {
  return use_explainer != nullptr ? use_explainer(dos_path, use) : std::string();
}

std::string LinuxPath(std::string_view dos_path) {
  std::string path = HostPath(dos_path);
  if (path.empty() || path.front() == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  const std::string dir(cwd);
  // From "/", "a/b" gives "/a/b"; from "/srv" it gives "/srv/a/b".
  return dir + (dir.back() == '/' ? "" : "/") + path;
}

void SetUnlessOnScreenSink(ReportSink sink) { unless_on_screen_sink = sink; }

void ShowUnlessOnScreen(std::string_view line) {
  if (unless_on_screen_sink != nullptr) unless_on_screen_sink(line);
}

}  // namespace runtime
