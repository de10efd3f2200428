#include "localscreen/probes.h"

bool FileExists(std::string_view) { return false; }
bool HasEgaOrVga() { return false; }
std::uint8_t VideoAdapterKind() { return 1; }
std::uint16_t CursorCellHeight() { return 8; }
void HideCursor() {}
void ShowCursor() {}
void DetectMultitasker() {}
