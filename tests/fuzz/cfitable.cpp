// CFI query tables as a device gives them: the first byte chooses the bus
// geometry (bus width, device width, multiplier, swap), the next four the
// start of the declaration, the rest is the table from query offset 0 on
// (offsets past its end read as 0xFF, as an unanswered bus does).  Decode
// and the declaration plan must neither crash nor allocate beyond the
// block limit, whatever the exponents, region counts and block sizes say.
#include <cstdint>
#include <cstring>
#include <string>

#include "flash/flashcfi.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  static constexpr CfiGeometry kGeometries[] = {
      {1, 1, 1, 0xFFF1, false, false}, {1, 1, 2, 0xFFF1, false, false}, {2, 2, 1, 0xFF10, false, false},
      {2, 2, 2, 0xFF10, false, false}, {2, 2, 1, 0xFF01, true, false},  {4, 4, 1, 0x1000, false, false},
      {4, 2, 1, 0x1100, false, false}, {4, 2, 1, 0x0011, true, false},  {8, 2, 1, 0xFF10, false, false},
  };
  const CfiGeometry& g = kGeometries[data[0] % (sizeof kGeometries / sizeof kGeometries[0])];
  std::uint32_t start = 0;
  std::memcpy(&start, data + 1, 4);
  const std::uint8_t* table = data + 5;
  const std::size_t n = size - 5;
  const CfiReader read = [&](std::uint32_t offset, std::uint32_t mask) -> std::uint32_t {
    const std::uint32_t lo = offset < n ? table[offset] : 0xFF;
    const std::uint32_t hi = offset + 1 < n ? table[offset + 1] : 0xFF;
    return (lo | (hi << 8)) & mask;
  };
  std::size_t printed = 0;
  const CfiOutput out{[&](const std::string& line) { printed += line.size(); }, (data[0] & 0x80) != 0};
  CfiRecord record;
  if (FLASH_CfiDecodeTable(read, g, record, out) != CfiResult::kOk) return 0;
  const std::uint64_t bus = FLASH_CfiBusSize(record, g);
  const std::uint64_t last = static_cast<std::uint64_t>(start) + bus - 1;
  const std::uint32_t end = last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(last);
  const CfiPlan plan = FLASH_CfiPlan(record, g, start, end, 65536);
  std::uint64_t blocks = 0;
  for (const CfiBlockRun& run : plan.runs) blocks += run.count;
  if (blocks > 65536 || plan.runs.size() > 16) __builtin_trap();
  return 0;
}
