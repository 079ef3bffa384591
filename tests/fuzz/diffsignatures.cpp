// The agent's reply to the signature command of the differential download,
// compared with the host's signatures into page marks, with and without a
// run list; and the same bytes run as a chunk of the difference byte code
// on a small memory.  Byte 0 gives the page count (up to 64), bytes 1 to 4
// the address of the first page, byte 5 the areas' place; the rest is the
// reply.
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "symbols/loaddiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint32_t pages = data[0] % 65;
  const std::uint32_t address = LoadU32LE(data + 1) & ~(kLoadImagePageSize - 1);
  const std::uint32_t place = address + (data[5] % 8) * kLoadImagePageSize;
  const DiffAreas areas{{place, 0}, 4096, {place + 4096, 0}, 61440, 61440 - 256, true};
  std::vector<std::uint8_t> host(static_cast<std::size_t>(pages) * kDiffSignatureSize);
  std::vector<std::uint8_t> page(kLoadImagePageSize);
  for (std::uint32_t i = 0; i < pages; ++i) {
    std::memset(page.data(), static_cast<int>(i), page.size());
    LOAD_DiffSignature(page.data(), (i & 1) != 0, host.data() + i * kDiffSignatureSize);
  }
  const std::uint8_t* reply = data + 6;
  const std::size_t length = size - 6;
  std::vector<DiffPageRun> runs;
  const int n = LOAD_DiffMarkPages(reply, length, host.data(), pages, address, areas, &runs);
  if (n > 0 && static_cast<std::size_t>(n) != runs.size()) __builtin_trap();
  std::uint64_t covered = 0;
  for (const DiffPageRun& r : runs) covered += r.length;
  if (n >= 0 && covered != static_cast<std::uint64_t>(pages) * kLoadImagePageSize) __builtin_trap();
  LOAD_DiffMarkPages(reply, length, host.data(), pages, address, areas, nullptr);
  std::vector<std::uint8_t> memory(4096, 0);
  LOAD_DiffReplay(reply, length, 0x10000000, memory);
  return 0;
}
