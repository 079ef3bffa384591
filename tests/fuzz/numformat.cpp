// Numbers read from target memory: the bytes decoded in every number format
// kind (and as the data format words of the data commands), encoded again
// and decoded once more.  The image an encoding gives must come back
// unchanged from its own value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "emu/hllnum.h"

namespace {

void Check(std::uint32_t format, const std::uint8_t* image) {
  const int size = HLL_NumberFormatSize(format);
  if (size < 1 || size > kNumImageMax) std::abort();
  const SoftFloat value = HLL_ConvertNumber(format, image);
  std::uint8_t first[kNumImageMax + 1] = {};
  std::uint8_t second[kNumImageMax + 1] = {};
  first[size] = second[size] = 0x5A;
  HLL_EncodeNumberFormat(format, first, value);
  HLL_EncodeNumberFormat(format, second, HLL_ConvertNumber(format, first));
  if (first[size] != 0x5A || second[size] != 0x5A) std::abort();  // wrote past the image
  if (std::memcmp(first, second, static_cast<std::size_t>(size)) != 0) std::abort();
  std::uint64_t bits = 0;
  std::memcpy(&bits, image, 8);
  SoftFloat viaBits;
  if (HLL_ConvertNumber(format, bits, &viaBits) != (size <= 8)) std::abort();
  if (size <= 8 && std::memcmp(&viaBits, &value, sizeof value) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t image[kNumImageMax] = {};
  std::memcpy(image, data, std::min(size, sizeof image));
  for (std::uint32_t kind = 0; kind <= kNumKindLast + 3; ++kind) {
    Check(kind, image);
    Check(0x100 | kind | (static_cast<std::uint32_t>(HLL_NumberFormatSize(kind) & 0xF) << 12), image);
  }
  return 0;
}
