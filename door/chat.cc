#include "door/chat.h"

void SysopChat() {}
void ChatNewLine(bool) {}
