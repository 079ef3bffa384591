// LZW code streams: decoded in pieces and into outputs whose sizes the input
// chooses, the check block read from the end, and as a container file
// unpacked by the file layer, without a bound and with one that takes the
// declared length from the data's first four bytes.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/lzw.h"
#include "core/host/unpackbound.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = std::max<std::size_t>(1, data[0]);
  std::vector<std::uint8_t> output(std::max<std::size_t>(1, data[1]));
  data += 2;
  size -= 2;
  std::unique_ptr<LzwDecoder> decoder = LZW_NewDecoder();
  std::size_t at = 0;
  for (int rounds = 0; decoder && rounds < 100000; ++rounds) {
    const std::size_t n = std::min(piece, size - at);
    const bool more = LZW_DecoderHasInput(*decoder);
    if (n == 0 && !more) break;
    const long got = LZW_Decode(*decoder, more ? nullptr : data + at, more ? 0 : n, output);
    if (got < 0) break;
    if (!more) at += n;
  }
  LZW_FreeDecoder(decoder);
  if (size >= kLzwCheckSize) {
    LzwCheck check;
    LZW_ReadCheck({data + size - kLzwCheckSize, kLzwCheckSize}, &check);
  }

  static const UnpackBound bound{4, [](std::span<const std::uint8_t> head, std::uint64_t* least, std::uint64_t* most) {
                                   if (head.size() < 4) return false;
                                   *least = head[0];
                                   *most = LoadU32LE(head.data()) & 0xFFFFF;
                                   return true;
                                 }};
  fuzz::StartCore();
  const std::string in = fuzz::WriteTemp("in.lzw", data, size);
  const std::string out = fuzz::TempDir() + "out.bin";
  fuzz::Guarded([&] {
    BufferedFile* input = FILE_Open(in.c_str(), kFileRead);
    BufferedFile* output = input ? FILE_Open(out.c_str(), kFileWrite | kFileCreate | kFileStartEmpty) : nullptr;
    if (input && output) LZW_UnpackFile(input, output);
    if (output) FILE_Close(output);
    if (input) FILE_Close(input);
  });
  fuzz::Guarded([&] {
    BufferedFile* input = FILE_Open(in.c_str(), kFileRead);
    BufferedFile* output = input ? FILE_Open(out.c_str(), kFileWrite | kFileCreate | kFileStartEmpty) : nullptr;
    bool checked = false;
    if (input && output) LZW_UnpackFile(input, output, &bound, &checked);
    if (output) FILE_Close(output);
    if (input) FILE_Close(input);
  });
  return 0;
}
