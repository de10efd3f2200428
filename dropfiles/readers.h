// The readers of each drop-file format, called only by LoadDropFile for
// their DropFileKind, and the small helpers they share.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/files.h"
#include "runtime/short_text.h"

// Kinds the loader knows.
enum DropFileKindValue : std::uint8_t {
  KindMaintenance = 0,
  KindLocalLogon = 1,
  KindDorinfoStepped = 3,
  KindPcboardA = 4,
  KindChainTxt = 5,
  KindPcboardBRip = 6,
  KindDorinfoNode = 7,
  KindInfoBbs = 8,
  KindDorinfoOne = 9,
  KindPcboardB = 10,
  KindDoorSys = 11,
  KindSfdoors = 12,
  KindJumper = 13,
  KindTribbs = 14,
  KindDoor32Sys = 15,
};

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
