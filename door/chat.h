// The sysop's chat with the caller: a band on rows 19 to 24 where both
// sides' keys are echoed to both screens with word wrap, until ESC.
#pragma once

// DrawChatBand, then ChatUntilEscape.
void SysopChat();
// The band's header and its cleared rows, the cursor at its first row.
void DrawChatBand();
// Echoes either side's keys into the band until one of them types ESC.
void ChatUntilEscape();
// A fresh line in the band, starting the band over when it is full.
void ChatNewLine(bool wrapped);
