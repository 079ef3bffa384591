// Compressed blocks of the flow section of trace files: decompressed into an
// output of exactly the length the input names; a block that decompresses
// is unpacked record by record, compressed again and must come back the
// same.
//
// Input: byte 0 options (bit 0 extended words), bytes 1-3 the expected
// length (24 bits, at most 1 MiB), then the compressed stream.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/host/bytes.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/flow/flowview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Nothing here keeps state between inputs: the core is started once.
  static const bool started = (fuzz::StartCore(), true);
  (void)started;
  const bool extended = data[0] & 1;
  const std::size_t expected = std::min<std::size_t>(data[1] | data[2] << 8 | data[3] << 16, 1u << 20);
  const std::vector<std::uint8_t> stream(data + 4, data + size);
  std::vector<std::uint8_t> out(expected);
  bool done = false;
  fuzz::Guarded([&] {
    ANA_DecompressFlowBlock(out.data(), expected, stream.data(), stream.size(), extended);
    done = true;
  });
  if (!done) return 0;
  std::int32_t count = 0;
  for (std::size_t at = 0; at < expected; ++count) {
    const std::size_t length = LoadU16LE(out.data() + at);
    if (length < 2 || length > expected - at) std::abort();  // the decompressor writes whole records only
    TraceRecord r;
    TRACE_ClearRecord(r);
    ANA_UnpackRecord(r, out.data() + at, length, extended);
    at += length;
  }
  std::vector<std::uint8_t> again(ANA_CompressBound(expected, count));
  again.resize(ANA_CompressFlowBlock(again.data(), out.data(), count, extended));
  std::vector<std::uint8_t> back(expected);
  ANA_DecompressFlowBlock(back.data(), expected, again.data(), again.size(), extended);
  if (back != out) std::abort();
  return 0;
}
