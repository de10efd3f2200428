#include "door/log.h"

void WriteLogLine(std::string_view) {}
void LogDoorEntry() {}
void LogDoorExit() {}
runtime::Text255 UserDisplayName() { return {}; }
bool LogFileExists(std::string_view) { return false; }
void AppendWithRetry(runtime::TextFile&, std::string_view) {}
runtime::Text255 DateText() { return {}; }
runtime::Text255 TimeText() { return {}; }
runtime::Text255 ClockText() { return {}; }
runtime::Text255 WeekdayDateText() { return {}; }
runtime::Text255 TwoDigitText(int) { return {}; }
