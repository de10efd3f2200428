// File names of the door's fixed files ("Door.Ctl", "DOOR.SYS",
// "PCBoard.Sys", ...) were written for DOS, which ignores case. On a file
// system that does not, the final name is looked up in its directory
// without regard to case.
#pragma once

#include <string>
#include <string_view>

// The DOS path with its last component replaced by the name the file has on
// disk when one matches without regard to case (an exact match first, then
// the first match in name order); the path unchanged when nothing matches.
std::string FindFileNoCase(std::string_view dos_path);
