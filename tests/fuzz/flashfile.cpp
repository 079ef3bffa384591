// What the flash device's algorithm and its formatting library hand back:
// the 64-byte parameter block read after a run (status, skip count, the
// identification behind it) in either byte order, and the calls of the
// library into the write-combining buffer.  The first byte chooses: bit 0
// the byte order, bit 1 the library calls; the rest is the block and the
// identification, or the library's calls (kind byte, address, count/value).
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "flash/flashfiledev.h"
#include "flash/flashmsys.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

void Block(const std::uint8_t* data, std::size_t size, bool little) {
  std::uint8_t block[kFlashFileBlockSize + 4] = {};
  std::memcpy(block, data, std::min(size, sizeof block));
  const FlashFileParameterBlock b = FLASHFILE_DecodeBlock(block, little);
  std::uint8_t again[kFlashFileBlockSize];
  FLASHFILE_EncodeBlock(b, little, again);
  if (std::memcmp(again, block, kFlashFileBlockSize) != 0) __builtin_trap();
  for (std::uint32_t command : {17u, 18u, 19u, 20u, 21u, 22u, 24u, 25u, 32u}) {
    const char* key = FLASHFILE_StatusKey(b.command, command, command != 19 && command != 20);
    if ((key == nullptr) != (b.command == 0)) __builtin_trap();
  }
  std::uint32_t manufacturer = 0, device = 0;
  FLASHFILE_DecodeId(block + kFlashFileBlockSize, little, &manufacturer, &device);
  if (manufacturer > 0xFFFF || device > 0xFFFF) __builtin_trap();
  const std::uint32_t chunk = static_cast<std::uint32_t>(b.length) & 0x3FFF;
  for (std::uint32_t alignment : {64u, 2048u})
    if (FLASHFILE_FirstChunk(b.deviceAddress, chunk, alignment) > chunk) __builtin_trap();
}

void Library(const std::uint8_t* data, std::size_t size, bool little) {
  std::size_t pending = 0;
  MsysWriteCombiner c(little, [&](std::uint32_t, const std::uint8_t* bytes, std::size_t n) {
    if (n == 0 || n > MsysWriteCombiner::kCapacity || n % 2 != 0) __builtin_trap();
    volatile std::uint8_t sink = bytes[n - 1];
    (void)sink;
    pending += n;
  });
  std::vector<std::uint16_t> words;
  for (std::size_t at = 0; at + 7 <= size; at += 7) {
    const std::uint32_t address = LoadU32LE(data + at + 1);
    const std::uint16_t value = LoadU16LE(data + at + 5);
    switch (data[at] % 4) {
      case 0: c.WriteWord(address, value); break;
      case 1:
        words.assign(value % 5000, value);
        c.WriteWords(address, words.data(), words.size());
        break;
      case 2: c.Flush(); break;
      default:
        if (MSYS_ProgressValue(address & 0xFFFF, value) > 200) __builtin_trap();
        break;
    }
    if (c.Pending() > MsysWriteCombiner::kCapacity) __builtin_trap();
  }
  c.Flush();
  (void)pending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartCore();
  const bool little = (data[0] & 1) != 0;
  if (data[0] & 2)
    Library(data + 1, size - 1, little);
  else
    Block(data + 1, size - 1, little);
  return 0;
}
