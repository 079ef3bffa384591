// gzip images: the first member is unpacked into a buffer of the size the
// first two bytes give, and the same image through the file unpacker,
// without a bound and with one that takes the declared length from the
// data's first four bytes.
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/bytes.h"
#include "core/host/gzip.h"
#include "core/host/unpackbound.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::uint8_t> output(static_cast<std::size_t>(data[0]) << 8 | data[1]);
  data += 2;
  size -= 2;
  ZIP_GunzipBuffer({data, size}, output);

  fuzz::StartCore();
  const std::string in = fuzz::WriteTemp("in.gz", data, size);
  const std::string out = fuzz::TempDir() + "out.bin";
  fuzz::Guarded([&] {
    BufferedFile* input = FILE_Open(in.c_str(), kFileRead | 0xFFFF);
    BufferedFile* output = input ? FILE_Open(out.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | 0xFFFF) : nullptr;
    if (input && output) ZIP_GunzipFile(input, output);
    if (output) FILE_Close(output);
    if (input) FILE_Close(input);
  });
  static const UnpackBound bound{4, [](std::span<const std::uint8_t> head, std::uint64_t* least, std::uint64_t* most) {
                                   if (head.size() < 4) return false;
                                   *least = head[0];
                                   *most = LoadU32LE(head.data()) & 0xFFFFF;
                                   return true;
                                 }};
  fuzz::Guarded([&] {
    BufferedFile* input = FILE_Open(in.c_str(), kFileRead | 0xFFFF);
    BufferedFile* output = input ? FILE_Open(out.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | 0xFFFF) : nullptr;
    if (input && output) ZIP_GunzipFile(input, output, &bound);
    if (output) FILE_Close(output);
    if (input) FILE_Close(input);
  });
  return 0;
}
