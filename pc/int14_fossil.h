// A resident FOSSIL driver (revision 5 of the FOSSIL interface) on INT 14h,
// serving the caller's line on ports 0 to 3.
//
// Answered: 00h set rate and format (the standard rate codes; with the BNU
// marker 69DCh in BX and CX, code 011 is 57600 and code 100 is 115200 bit/s),
// 01h transmit waiting for room, 02h receive waiting for a byte, 03h status
// (AH bit 0 input available, bits 5 and 6 room and empty output; AL bit 7
// carrier, bit 3 always set), 04h initialise (signature 1954h, BL the highest
// function, BH the revision; raises DTR), 05h deinitialise (DTR stays), 06h
// DTR, 08h flush output, 09h purge output, 0Ah purge input, 0Bh transmit
// without waiting, 0Ch peek, 1Bh the driver information record. Other
// functions leave the registers as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/far_memory.h"
#include "pc/machine.h"

namespace pc {

class CallerLine;

class Int14Fossil {
 public:
  static constexpr std::uint16_t kSignature = 0x1954;
  static constexpr std::uint16_t kBnuMarker = 0x69DC;
  static constexpr std::uint16_t kRecordSize = 19;
  static constexpr int kPorts = 4;
  // The output buffer the record reports: the line's own buffering stands
  // behind it.
  static constexpr std::uint16_t kOutputBufferBytes = 4096;

  Int14Fossil(Machine& machine, CallerLine& line, const std::string& identification);
  ~Int14Fossil();
  Int14Fossil(const Int14Fossil&) = delete;
  Int14Fossil& operator=(const Int14Fossil&) = delete;

  void Call(Registers& r);

 private:
  // Every function but the two a display file calls for each byte.
  void CallOther(Registers& r);
  std::uint16_t Status();
  void SetRate(const Registers& r);
  void TransmitWaiting(std::uint8_t b);
  // The line had no room for b: waits for some while carrier lasts.
  void TransmitWhenRoom(std::uint8_t b);
  void ReceiveWaiting(Registers& r);
  void WriteInfo(Registers& r);

  Machine& machine_;
  CallerLine& line_;
  std::vector<std::uint8_t> identification_;  // zero-terminated
  FarPointer identification_at_;
  std::uint8_t rate_code_ = 0b1110'0000;  // 9600
  bool output_refused_ = false;
};

}  // namespace pc
