// A block of the OQ2 trace unit as the link delivers it: the first byte
// selects the compression mode (bit 0 set: unpacked samples) and the
// record read, the rest is the block's data.  It is unpacked into a buffer
// of exactly 512 samples, then stored in the block cache and read back
// through it.  The same bytes then arrive as a WARP packet of the stream
// read (index word and data), which is stored only when it fits its buffer.
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anaoq2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartCore();
  const std::uint8_t* block = data + 1;
  const std::size_t length = size - 1;
  std::vector<std::uint8_t> out(kOq2BlockBytes);
  const int n = ANA_UnpackOq2Block(block, length, out.data(), kOq2BlockRecords);
  if (n < 0 || n > kOq2BlockRecords) __builtin_trap();
  ANA_Control().warpBlocks = 0;
  ANA_Control().compressionMode = (data[0] & 1) ? 0 : 2;
  ANA_Oq2().depth = kOq2BlockRecords;
  ANA_AllocOq2Buffers();
  ANA_StoreOq2Block(0, 0, block, length);
  const std::int32_t record = (data[0] >> 1) % kOq2BlockRecords;
  const std::uint8_t* p = ANA_GetOq2Sample(record, 0);
  // A sample only from a block that gave all 512.
  if (p && ANA_Control().compressionMode == 2 && n != kOq2BlockRecords) __builtin_trap();
  ANA_WarpBlockReceived(block, length);
  return 0;
}
