// The readers of each drop-file format, called only by LoadDropFile for
// their DropFileKind, and the small helpers they share.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/session.h"
#include "runtime/files.h"
#include "runtime/short_text.h"

void ReadDorinfo();
void ReadDoorSys();
void ReadChainTxt();
void ReadPcboardA();
void ReadPcboardB();
void ReadSfdoors();
void ReadJumper();
void ReadTribbs();
void ReadInfoBbs();
void ReadDoor32Sys();
void LocalLogon();
void MaintenanceLogon();

// The DOS path of a drop file: DropFilePath + name, the name matched on disk
// without regard to case.
std::string DropFileName(std::string_view name);
// Opens a text drop file for reading; false when it cannot be opened.
bool OpenDropText(runtime::TextFile& file, std::string_view name);
// Reads and ignores count lines.
void SkipLines(runtime::TextFile& file, int count);
// The caller's full name into UserFirstName and UserLastName: both emptied,
// then split at blanks, 17 characters each.
void SplitIntoUserNames(std::string_view full_name);
