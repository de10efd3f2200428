#include "localscreen/ansi.h"

void LocalAnsiStart() {}
void LocalAnsiReset() {}
void LocalAnsiChar(char) {}
void LocalAnsiText(std::string_view) {}
