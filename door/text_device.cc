#include "door/text_device.h"

void DoorTextDevice() {}
void DoorTextOpenOutput() {}
void DoorTextOpenInput() {}
bool DoorTextIsOpen() { return false; }
void DoorTextWrite(std::string_view) {}
void DoorTextWriteLine(std::string_view) {}
void DoorTextFlush() {}
std::string DoorTextReadLine() { return {}; }
void DoorTextClose() {}
