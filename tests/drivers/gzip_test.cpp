#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/os.h"
#include "tests/support/kvn_test.h"
#include "tests/support/sample_data.h"
#include "tests/core/gzip_fixture.h"

namespace {

using namespace gziptest;
using sample::RandomData;
using sample::TextData;

// Stored blocks of at most 65535 bytes, written by hand: the unpacker copies
// them straight from its input, across the pieces in which a file is read.
Bytes StoredImage(const Bytes& data, std::uint32_t crc) {
  Bytes image{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  std::size_t off = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - off);
    image.push_back(off + n == data.size() ? 1 : 0);
    image.push_back(static_cast<std::uint8_t>(n));
    image.push_back(static_cast<std::uint8_t>(n >> 8));
    image.push_back(static_cast<std::uint8_t>(~n));
    image.push_back(static_cast<std::uint8_t>(~n >> 8));
    image.insert(image.end(), data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n));
    off += n;
  } while (off < data.size());
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  return image;
}

TEST_F(Gzip, UnpacksFilesThroughTheFileLayer) {
  HOST_AllocBuffers();
  // The file-system driver that the program's layers registered.
  ASSERT_NE(DRV_SlotEntry(kSlotFile), nullptr);
  FILE_Init();
  auto unzip = [&](const std::string& input, const std::string& output) {
    BufferedFile* in = FILE_Open(input.c_str(), kFileRead | 0xFFFF);
    BufferedFile* out = FILE_Open(output.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | 0xFFFF);
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    const int result = ZIP_GunzipFile(in, out);
    FILE_Close(in);
    FILE_Close(out);
    return result;
  };
  Bytes data = TextData(3u << 20, 12);
  const Bytes noise = RandomData(1u << 20, 13);
  data.insert(data.end(), noise.begin(), noise.end());
  const Bytes packed = Pack(data, 6);
  EXPECT_EQ(unzip(Write("in.gz", packed), (dir_ / "out.bin").string()), 0);
  EXPECT_TRUE(Read("out.bin") == data);

  Bytes small(200000);
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i * 7);
  Bytes out;
  const Bytes packedSmall = Pack(small, 6);
  ASSERT_EQ(Unpack(packedSmall, out, small.size()), small.size());
  const std::uint32_t crc = LoadU32LE(packedSmall.data() + packedSmall.size() - 8);
  EXPECT_EQ(unzip(Write("stored.gz", StoredImage(small, crc)), (dir_ / "stored.bin").string()), 0);
  EXPECT_TRUE(Read("stored.bin") == small);

  const Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  EXPECT_EQ(unzip(Write("cut.gz", cut), (dir_ / "cut.bin").string()), -1);
  EXPECT_LT(Read("cut.bin").size(), data.size());
  Bytes flipped = packed;
  flipped[flipped.size() - 5] ^= 0x40;
  EXPECT_EQ(unzip(Write("crc.gz", flipped), (dir_ / "crc.bin").string()), -1);
  EXPECT_EQ(unzip(Write("empty.gz", {}), (dir_ / "empty.bin").string()), -1);

  // A trailer that declares less than the stream unpacks to: the unpacking
  // stops at the declared size, and nothing past it is written. (4 MiB of
  // zeros pack to a few KiB, so 4 GiB steps above the declared size are out
  // of deflate's reach.)
  const Bytes zeros(4u << 20, 0);
  for (const std::uint32_t declared : {0u, 1000u, (4u << 20) - 1}) {
    Bytes bomb = Pack(zeros, 9);
    StoreU32LE(&bomb[bomb.size() - 4], declared);
    EXPECT_EQ(unzip(Write("bomb.gz", bomb), (dir_ / "bomb.bin").string()), -1) << declared;
    EXPECT_LE(Read("bomb.bin").size(), declared) << declared;
  }
}

}  // namespace
