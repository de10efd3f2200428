#include "door/text_helpers.h"

void ShowEnterPrompt() {}
void ShowClassColoredLine(std::string_view) {}
runtime::Text255 CenterText(std::string_view text) { return text; }
runtime::Text255 ProperCase(std::string_view text) { return text; }
runtime::Text255 LowerCase(std::string_view text) { return text; }
runtime::Text255 RepeatChar(char, std::uint8_t) { return {}; }
runtime::Text255 NumberText(std::int32_t) { return {}; }
void WaitTicks(std::int32_t) {}
void BlankStatusRow() {}
void ShowErrorLine(std::string_view) {}
