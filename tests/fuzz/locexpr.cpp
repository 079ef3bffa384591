// Location expressions: random byte programs run in read, write and print
// mode against a register snapshot.  Byte 0 is the mode (modulo 3), byte 1
// the byte offset and byte 2 the length (modulo 129) wanted of the object;
// the rest is the program, as the symbol database stores it (its zero
// byte, when there is one, is part of the input).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "hll/hll.h"
#include "hll/hlllocexpr.h"
#include "hll/hllsym.h"
#include "symbols/symrec.h"
#include "tests/fuzz/fuzz_env.h"
#include "window/winout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::StartCore();
  const int mode = data[0] % 3;
  const std::int32_t offset = data[1];
  const std::int32_t length = data[2] % 129;
  const std::size_t n = size - 3;
  // The entry exactly as long as the program: reads past it are caught.
  std::vector<std::uint8_t> storage(sizeof(LocationCode) + n);
  auto* code = new (storage.data()) LocationCode{nullptr, static_cast<std::uint32_t>(n)};
  if (n) std::memcpy(code->bytes(), data + 3, n);

  RegisterSnapshot frame;
  RegisterSnapshot mask;
  for (int i = 0; i < kSnapshotWords; ++i) {
    frame.words[i] = 0x10000000u + static_cast<std::uint32_t>(i) * 0x101u;
    mask.words[i] = (i % 5 == 4) ? 0u : 0xFFFFFFFFu;
  }
  frame.words[86] = 1;
  frame.words[85] = 0;

  fuzz::Guarded([&] {
    std::uint8_t buffer[128];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    std::int32_t covered = 0;
    char text[2048] = {};
    if (mode == kLocationPrint) WIN_OutputToBuffer(text, sizeof text - 1);
    HLL_Try([&] {
      // The buffer holds the wanted length whatever the offset.
      SYM_EvalLocation(code, mode, &frame, &mask, buffer, offset, std::min(length, 128), &covered);
    });
    if (mode == kLocationPrint) WIN_ResetOutput();
    // The covered count never leaves the buffer.
    if (covered < 0 || covered > 128) __builtin_trap();
  });
  return 0;
}
