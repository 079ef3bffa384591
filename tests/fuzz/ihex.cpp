// Intel HEX texts: parsed into an image whose capacity the first two bytes
// give, once as the interface images read them and once as the target
// module's download reads them (damaged sums kept, strict extended
// addresses, segment records).
#include <string>
#include <vector>

#include "emu/emucpu.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t capacity = static_cast<std::size_t>(data[0]) << 8 | data[1];
  std::vector<std::uint8_t> image;
  EMU_ParseIntelHex(data + 2, size - 2, capacity, image);
  IntelHexImageOptions options;
  options.keepBadSums = true;
  options.strictSegments = true;
  options.segmentRecords = true;
  EMU_ParseIntelHex(data + 2, size - 2, capacity, image, &options);
  return 0;
}
