// Real-mode memory as far as the program and the machine's resident drivers
// share it: a far pointer (segment:offset) names bytes that live in a host
// object. A block is mapped to its own paragraph-aligned address, so a
// driver can hand the program a pointer to its identification text and the
// program can hand a driver a buffer to fill (ES:DI), as they did on DOS.
// Memory nobody mapped reads as zero bytes and ignores writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

class FarMemory {
 public:
  // Maps size bytes at host (at most 64 KiB). Mapping the same block again
  // answers the address it already has.
  FarPointer Map(void* host, std::size_t size);
  void Unmap(const void* host);

  std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset) const;
  void WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);

 private:
  struct Block {
    std::uint32_t linear;
    std::size_t size;
    std::uint8_t* host;
  };
  std::uint8_t* Find(std::uint16_t segment, std::uint16_t offset) const;

  std::vector<Block> blocks_;
  // Blocks are placed upwards from segment 2000h, clear of the vector table
  // and the BIOS data area.
  std::uint32_t next_linear_ = 0x20000;
};

}  // namespace pc
