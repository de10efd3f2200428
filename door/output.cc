#include "door/output.h"

void SendRemote(std::string_view) {}
void SendText(std::string_view) {}
void SendLine(std::string_view) {}
void SendChar(char) {}
void SendPipeText(std::string_view) {}
void LocalPipeText(std::string_view) {}
void ClearScreen() {}
void ClearToEol() {}
void GotoXYBoth(int, int) {}
void ClearRows(int, int, int) {}
void SetForeground(std::uint8_t) {}
void SetBackground(std::uint8_t) {}
void SetColors(std::uint8_t, std::uint8_t) {}
void LocalTextColor(std::uint8_t) {}
void LocalTextBackground(std::uint8_t) {}
void MorePrompt() {}
void ShowDisplayFile(std::string_view) {}
bool ParsePipeCode(std::string_view) { return false; }
void DoorIoStart() {}
