// Replies of the debug hardware's SNOOP sample fetch: 128 samples sent as
// 16 byte planes in a run-length code.
#include <cstddef>
#include <cstdint>

#include "trace/methods/snoop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t out[2048];
  SNOOP_DecodeSampleBlock(data, size, out);
  return 0;
}
