// The sysop's chat: a band on rows 19 to 24 of both screens. Every key from
// either side is echoed to both, yellow for the caller and light cyan for
// the sysop, with word wrap past column 75; ESC from either side ends it.
#include "door/chat.h"

#include <string_view>

#include "base/session.h"
#include "door/input.h"
#include "door/output.h"
#include "localscreen/console.h"
#include "runtime/short_text.h"

namespace {

constexpr std::string_view kHeader = " The SysOp wants to chat with you.       [ESC] to exit.";
constexpr std::string_view kPrompt = "\xAF";  // the guillemet that starts each typed line
constexpr int kHeaderRow = 19;
constexpr int kFirstRow = 20;
constexpr int kLastRow = 24;
constexpr int kRestartRow = 22;
constexpr int kWrapColumn = 75;

constexpr char kBackspace = '\x08';
constexpr char kEnter = '\x0D';
constexpr char kEscape = '\x1B';

}  // namespace

void DrawChatBand() {
  GotoXYBoth(1, kHeaderRow);
  SetColors(15, 1);
  SendText(kHeader);
  ClearToEol();
  SetColors(15, 0);
  ClearRows(1, kFirstRow, kLastRow);
  GotoXYBoth(1, kFirstRow);
  SendText(kPrompt);
}

void ChatNewLine(bool wrapped) {
  if (ConsoleWhereY() == kLastRow) {
    DrawChatBand();
  } else if (wrapped) {
    SendLine();
  }
  if (ConsoleWhereY() == kRestartRow) {
    ClearRows(1, kRestartRow, kLastRow);
    GotoXYBoth(1, kRestartRow);
  }
}

void SysopChat() {
  // The band is the chat's own plain text, drawn on the local screen as it
  // is also when the chat breaks into a prompt or a display file that has
  // the local ANSI emulator on. Through the emulator, the ESC that ends the
  // chat would leave it waiting for the rest of a sequence, and the text
  // after the chat would lose its first character and be drawn a column
  // off (a prompt's frame then leaves its last character behind).
  const bool saved_ansi = DoorSession.LocalAnsiOn;
  DoorSession.LocalAnsiOn = false;
  DrawChatBand();
  ChatUntilEscape();
  DoorSession.LocalAnsiOn = saved_ansi;
}

void ChatUntilEscape() {
  bool remote = false;    // the source of the last key; the sysop starts
  int blank_column = 0;   // just after the last blank on this line, 0 for none
  runtime::Text255 word;  // typed since the last blank or line end
  char key = 0;
  do {
    key = GetKey();
    if (DoorSession.LastKeyRemote != remote) {
      remote = DoorSession.LastKeyRemote;
      SetForeground(remote ? 14 : 11);
    }
    SendText(std::string_view(&key, 1));
    if (key == kBackspace) {
      SendText(" \b");
      if (!word.empty()) word.Truncate(word.size() - 1);
    } else if (key == kEnter) {
      if (ConsoleWhereY() > kLastRow - 1) {
        ChatNewLine(false);
      } else {
        SendText("\n");
        if (ConsoleWhereY() == kRestartRow) ChatNewLine(false);
        SendText(kPrompt);
      }
      blank_column = 0;
      word.clear();
    } else if (key == ' ') {
      blank_column = ConsoleWhereX();
      word.clear();
    } else {
      word += key;
    }
    if (ConsoleWhereX() > kWrapColumn) {
      if (blank_column == 0) {
        ChatNewLine(true);
      } else {
        // Rub out the partial word and carry it to the next line. The count
        // is taken once: on a blanked local screen the cursor does not move
        // back, and the rub-out must still end.
        for (int n = ConsoleWhereX() - blank_column; n > 0; --n) SendText("\b \b");
        ChatNewLine(true);
        SendText(word);
      }
    }
  } while (key != kEscape);
  SetColors(7, 0);
  ClearRows(1, kHeaderRow, kLastRow);
}
