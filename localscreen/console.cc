#include "localscreen/console.h"

void LocalScreenInit() {}
void ConsoleWindow(int, int, int, int) {}
void ConsoleGotoXY(int, int) {}
int ConsoleWhereX() { return 1; }
int ConsoleWhereY() { return 1; }
int ConsoleWindowLeft() { return 1; }
int ConsoleWindowTop() { return 1; }
int ConsoleWindowRight() { return 80; }
int ConsoleWindowBottom() { return 25; }
void ConsoleClearWindow() {}
void ConsoleClearToEol() {}
void ConsoleSetForeground(std::uint8_t) {}
void ConsoleSetBackground(std::uint8_t) {}
std::uint8_t ConsoleTextAttr() { return 7; }
void ConsoleSetTextAttr(std::uint8_t) {}
void ConsoleWrite(std::string_view) {}
void ConsoleWriteChar(char) {}
void ConsoleWriteLine(std::string_view) {}
bool ConsoleKeyPressed() { return false; }
char ConsoleReadKey() { return 0; }
std::string ConsoleReadLine() { return {}; }
void ConsoleDelay(std::uint32_t) {}
std::uint16_t ConsoleVideoMode() { return 3; }
void ConsoleSetVideoMode(std::uint16_t) {}
