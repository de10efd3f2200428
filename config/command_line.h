// The door's command line: the slash options the BBS starts it with, and the
// help screen it shows on the local console.
#pragma once

// Reads the program's arguments into the session: mode, node, drop-file
// path, control-file suffix, locked rate, port, RIP, local video, network.
void ParseCommandLine();
// The /? screen on the local console; ends the program with exit code 0.
[[noreturn]] void ShowCommandHelp();
// The banner block at the top of the help screen.
void ShowHelpBanner();
