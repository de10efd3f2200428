// The sysop's chat with the caller: a band on rows 19 to 24 where both
// sides' keys are echoed to both screens with word wrap, until ESC.
#pragma once

void SysopChat();
// A fresh line in the band, starting the band over when it is full.
void ChatNewLine(bool wrapped);
