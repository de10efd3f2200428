// The libFuzzer entry of one fuzz program: the build names the target
// function (fuzz/targets.h) in QUILBO_FUZZ_ENTRY.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

#ifndef QUILBO_FUZZ_ENTRY
#error "QUILBO_FUZZ_ENTRY names the target function"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_targets::QUILBO_FUZZ_ENTRY(data, size);
}
