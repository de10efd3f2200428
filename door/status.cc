#include "door/status.h"

void RefreshStatusLine() {}
void ShowStatusHelp() {}
void MapSysopKey(std::uint8_t& key) { key = 0; }
void DropCaller() {}
void ShowLocalBlank() {}
