// Packed record blocks: the first byte selects the 12-byte or 20-byte
// unpacker and the room for records, the rest is the packed block.  A block
// that unpacks must pack back into the same records.
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "trace/core/tracepack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool wide = data[0] & 1;
  const std::size_t recordSize = wide ? 20 : 12;
  const std::size_t room = 1 + (data[0] >> 1) % kTraceBlockRecords;
  std::vector<std::uint8_t> out(room * recordSize);
  const std::span<const std::uint8_t> packed(data + 1, size - 1);
  const long n = wide ? ANA_UnpackBlock20(out, packed) : ANA_UnpackBlock12(out, packed);
  if (n < 0) return 0;
  if (static_cast<std::size_t>(n) > room) __builtin_trap();
  std::vector<std::uint8_t> again(kPackBlock20Bound);
  const std::size_t len = wide ? ANA_PackBlock20(again.data(), out.data(), static_cast<std::size_t>(n))
                               : ANA_PackBlock12(again.data(), out.data(), static_cast<std::size_t>(n));
  std::vector<std::uint8_t> back(room * recordSize);
  const long m = wide ? ANA_UnpackBlock20(back, {again.data(), len}) : ANA_UnpackBlock12(back, {again.data(), len});
  if (m != n || std::memcmp(back.data(), out.data(), static_cast<std::size_t>(n) * recordSize) != 0) __builtin_trap();
  return 0;
}
