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

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int Shell(const std::string& command) {
  const int status = std::system(("timeout 300 sh -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using sample::RandomData;
using sample::TextData;

Bytes Pack(const Bytes& data, int level, std::size_t chunk = 65536) {
  Bytes out;
  Bytes buffer(2 * chunk + 262144);
  auto append = [&](long n) {
    EXPECT_GE(n, 0);
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  };
  append(ZIP_DeflateBegin(buffer, level));
  for (std::size_t off = 0; off < data.size(); off += chunk) {
    const std::size_t n = std::min(chunk, data.size() - off);
    append(ZIP_DeflateChunk(data.data() + off, buffer, n));
  }
  append(ZIP_DeflateEnd(buffer));
  return out;
}

// Unpacks into a buffer with guard bytes behind the capacity; they must stay.
std::size_t Unpack(const Bytes& image, Bytes& out, std::size_t capacity) {
  out.assign(capacity + 64, 0xA5);
  const std::size_t n = ZIP_GunzipBuffer(image, std::span<std::uint8_t>(out.data(), capacity));
  for (std::size_t i = capacity; i < out.size(); ++i)
    if (out[i] != 0xA5) {
      ADD_FAILURE() << "written past the capacity at " << i;
      break;
    }
  return n;
}

Bytes Unpacked(const Bytes& image, std::size_t capacity) {
  Bytes out;
  const std::size_t n = Unpack(image, out, capacity);
  out.resize(n);
  return out;
}

class Gzip : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    dir_ = fs::temp_directory_path() / ("kvn_gzip_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    KvnTest::TearDown();
  }
  std::string Write(const std::string& name, const Bytes& data) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  Bytes Read(const std::string& name) {
    std::ifstream f(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // Our packer at every level: a standard reader accepts the file and
  // unpacks the same bytes; so does our own unpacker.
  void CheckWithPeers(const Bytes& data, const std::string& tag) {
    const std::string original = Write(tag + ".bin", data);
    for (int level = 1; level <= 9; ++level) {
      const Bytes packed = Pack(data, level);
      const std::string gz = Write(tag + ".gz", packed);
      EXPECT_EQ(Shell("gzip -t " + gz), 0) << tag << " level " << level;
      EXPECT_EQ(Shell("zcat " + gz + " | cmp -s - " + original), 0) << tag << " level " << level;
      EXPECT_TRUE(Unpacked(packed, data.size()) == data) << tag << " level " << level;
    }
  }
  fs::path dir_;
};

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
