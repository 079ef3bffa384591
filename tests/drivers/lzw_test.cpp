// The LZW container: packer, decoder, file packing and unpacking.
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/lzw.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sample_data.h"
#include "window/wininput.h"
#include "tests/core/lzw_reading.h"

namespace {

using namespace lzwtest;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using sample::RandomData;
using sample::TextData;

// ---- Files --------------------------------------------------------------------------------

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(("timeout 300 sh -c '" + command + "'").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

class LzwFile : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
  }
  std::string Path(const std::string& name) { return dir_ / name; }
  std::string Write(const std::string& name, const Bytes& data) {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return Path(name);
  }
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // Runs the file operation from input to output; the result and the key of
  // the message shown.
  static std::pair<int, std::string> Run(int (*operation)(BufferedFile*, BufferedFile*), const std::string& input,
                                         const std::string& output) {
    WIN_ClearMessageLine();
    BufferedFile* in = FILE_Open(input.c_str(), kFileRead);
    BufferedFile* out = FILE_Open(output.c_str(), kFileWrite | kFileCreate | kFileStartEmpty);
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    if (!in || !out) return {0, ""};
    const int result = operation(in, out);
    FILE_Close(in);
    FILE_Close(out);
    return {result, std::string(WIN_MessageHelpKey())};
  }
  static std::string Message() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
};

// Large real files pack and unpack to the same bytes (cmp and md5sum agree);
// the container header names the length and the stream reads as the format
// says.
TEST_F(LzwFile, RealFilesRoundTrip) {
  if (!Have("cmp") || !Have("md5sum")) GTEST_SKIP() << "cmp and md5sum are needed";
  std::vector<std::string> files;
  for (const char* candidate : {"/usr/bin/cmake", "/usr/lib/x86_64-linux-gnu/libXm.so.4", "/usr/share/common-licenses/GPL-3"}) {
    if (fs::exists(candidate)) files.emplace_back(candidate);
  }
  Bytes sources;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(KVN_SOURCE_DIR) + "/core")) {
    if (!entry.is_regular_file()) continue;
    const Bytes text = Read(entry.path().string());
    sources.insert(sources.end(), text.begin(), text.end());
  }
  files.push_back(Write("sources.txt", sources));
  ASSERT_GE(files.size(), 1u);
  bool multiMegabyte = false;
  for (const std::string& file : files) {
    const std::uint64_t size = fs::file_size(file);
    multiMegabyte |= size >= (2u << 20);
    const auto packed = Run(&LZW_PackFile, file, Path("packed.kvn"));
    ASSERT_EQ(packed.first, 1) << file << " " << packed.second;
    const Bytes container = Read(Path("packed.kvn"));
    ASSERT_GE(container.size(), kLzwHeaderSize);
    EXPECT_EQ(std::memcmp(container.data(), "KVN", 4), 0);
    EXPECT_EQ(LoadU32LE(container.data() + 4), size) << file;
    if (size < (4u << 20)) {
      const Reading r = ReadFormat(Bytes(container.begin() + kLzwHeaderSize, container.end()));
      EXPECT_TRUE(r.data == Read(file)) << file;
    }
    const auto unpacked = Run(&LZW_UnpackFile, Path("packed.kvn"), Path("unpacked.bin"));
    ASSERT_EQ(unpacked.first, 1) << file << " " << unpacked.second;
    EXPECT_EQ(Shell("cmp " + file + " " + Path("unpacked.bin") + " && echo same"), "same\n") << file;
    EXPECT_EQ(Shell("md5sum < " + file), Shell("md5sum < " + Path("unpacked.bin"))) << file;
  }
  EXPECT_TRUE(multiMegabyte) << "no multi-megabyte file was tried";
}

TEST_F(LzwFile, EmptyAndTinyFiles) {
  for (const Bytes& data : {Bytes{}, Bytes{7}, Bytes{1, 2}}) {
    const std::string in = Write("in.bin", data);
    ASSERT_EQ(Run(&LZW_PackFile, in, Path("p.kvn")).first, 1);
    const Bytes container = Read(Path("p.kvn"));
    EXPECT_EQ(LoadU32LE(container.data() + 4), data.size());
    ASSERT_EQ(Run(&LZW_UnpackFile, Path("p.kvn"), Path("u.bin")).first, 1);
    EXPECT_EQ(Read(Path("u.bin")), data);
  }
}

// A wrong header, a corrupt or cut stream and a header length off by one
// each fail with "#com_unpackf"; the output never grows past the header
// length.
TEST_F(LzwFile, BadContainersFail) {
  const Bytes data = TextData(200000, 9);
  const std::string in = Write("in.bin", data);
  ASSERT_EQ(Run(&LZW_PackFile, in, Path("good.kvn")).first, 1);
  const Bytes good = Read(Path("good.kvn"));

  auto withLength = [&](std::int64_t delta) {
    Bytes c = good;
    StoreU32LE(c.data() + 4, static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size()) + delta));
    return c;
  };
  Bytes magic = good;
  magic[3] = 1;
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Bytes wide = good;
  // Three width codes right at the start of the stream.
  wide.resize(kLzwHeaderSize);
  for (std::uint8_t b : {0x00, 0x02, 0x08, 0x20, 0x00}) wide.push_back(b);
  struct Case {
    const char* name;
    Bytes file;
    std::size_t maxOutput;
  };
  const Case cases[] = {
      {"one byte more in the header", withLength(1), data.size()},
      {"one byte less in the header", withLength(-1), data.size() - 1},
      {"no data in the header", withLength(-static_cast<std::int64_t>(data.size())), 0},
      {"wrong magic", magic, 0},
      {"short header", Bytes(good.begin(), good.begin() + 6), 0},
      {"cut stream", cut, data.size()},
      {"width above 10", wide, data.size()},
  };
  for (const Case& c : cases) {
    const auto r = Run(&LZW_UnpackFile, Write("bad.kvn", c.file), Path("out.bin"));
    EXPECT_EQ(r.first, -1) << c.name;
    EXPECT_EQ(r.second, "#com_unpackf") << c.name;
    EXPECT_LE(fs::file_size(Path("out.bin")), c.maxOutput) << c.name;
  }
}

TEST_F(LzwFile, UserBreakInterrupts) {
  const std::string in = Write("in.bin", TextData(100000, 4));
  ASSERT_EQ(Run(&LZW_PackFile, in, Path("p.kvn")).first, 1);
  WIN_SetBreakFlag(true);
  const auto r = Run(&LZW_UnpackFile, Path("p.kvn"), Path("u.bin"));
  EXPECT_EQ(r.first, -1);
  EXPECT_EQ(Message(), "interrupted");
  WIN_SetBreakFlag(true);
  EXPECT_EQ(Run(&LZW_PackFile, in, Path("q.kvn")).first, -1);
  EXPECT_EQ(Message(), "interrupted");
  WIN_SetBreakFlag(false);
  // A job that a break left open does not disturb the next one.
  ASSERT_EQ(Run(&LZW_PackFile, in, Path("q.kvn")).first, 1);
  ASSERT_EQ(Run(&LZW_UnpackFile, Path("q.kvn"), Path("v.bin")).first, 1);
  EXPECT_EQ(Read(Path("v.bin")), Read(in));
}

// The container's length field has 32 bits: 4 GiB of data are refused.
TEST_F(LzwFile, RefusesFourGigabytes) {
  const std::string in = Path("huge.bin");
  { std::ofstream(in, std::ios::binary).put('x'); }
  fs::resize_file(in, 0x100000000ull);  // sparse
  const auto r = Run(&LZW_PackFile, in, Path("huge.kvn"));
  EXPECT_EQ(r.first, -1);
  EXPECT_EQ(r.second, "!!File too large for PACK");
  EXPECT_EQ(fs::file_size(Path("huge.kvn")), 0u);
}

}  // namespace
