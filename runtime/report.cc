#include "runtime/report.h"

namespace runtime {

namespace {

ReportSink terminal_sink = nullptr;
ReportSink log_sink = nullptr;
ReportSink show_sink = nullptr;
bool reporting = false;
PathExplainer explainer = nullptr;

}  // namespace

void SetTerminalReportSink(ReportSink sink) { terminal_sink = sink; }
void SetLogReportSink(ReportSink sink) { log_sink = sink; }
void SetTerminalShowSink(ReportSink sink) { show_sink = sink; }

void ReportToSysop(std::string_view line) {
  if (terminal_sink != nullptr) terminal_sink(line);
  if (log_sink == nullptr || reporting) return;
  reporting = true;
  struct Done {
    ~Done() { reporting = false; }
  } done;
  log_sink(line);
}

void NoteInLog(std::string_view line) {
  if (log_sink == nullptr || reporting) return;
  reporting = true;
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

}  // namespace runtime
