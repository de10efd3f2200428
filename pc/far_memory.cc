/*
 * Places host blocks at rising linear addresses and searches them to turn segment:offset into a
 * host byte. The memory stays its owner's, who must unmap it before freeing it.
 */
#include "pc/far_memory.h"

#include <algorithm>

namespace pc {

FarPointer FarMemory::Map(void* host, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(host);
  size = std::min<std::size_t>(size, 0x10000);
  for (Block& b : blocks_) {
    // A larger size at the same host gets a new block and address.
    if (b.host == bytes && b.size >= size) {
      return FarPointer{static_cast<std::uint16_t>(b.linear >> 4), 0};
    }
  }
  const Block block{next_linear_, size, bytes};
  // The next block starts on the paragraph after this one.
  next_linear_ += static_cast<std::uint32_t>((size + 15) / 16 * 16 + 16);
  blocks_.push_back(block);
  return FarPointer{static_cast<std::uint16_t>(block.linear >> 4), 0};
}

void FarMemory::Unmap(const void* host) {
  std::erase_if(blocks_, [host](const Block& b) { return b.host == host; });
}

std::uint8_t* FarMemory::Find(std::uint16_t segment, std::uint16_t offset) const {
  // 2000h:0010h and 2001h:0000h both give 20010h.
  const std::uint32_t linear = (static_cast<std::uint32_t>(segment) << 4) + offset;
  for (const Block& b : blocks_) {
    if (linear >= b.linear && linear < b.linear + b.size) return b.host + (linear - b.linear);
  }
  return nullptr;
}

std::uint8_t FarMemory::ReadByte(std::uint16_t segment, std::uint16_t offset) const {
  const std::uint8_t* p = Find(segment, offset);
  return p != nullptr ? *p : 0;
}

void FarMemory::WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  if (std::uint8_t* p = Find(segment, offset)) *p = value;
}

}  // namespace pc
