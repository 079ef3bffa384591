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
#include "core/host/gzip.h"
#include "core/host/unpackbound.h"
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
  // The shell exits with zero only when it finds the program, and std::system then returns zero.
  // Both output streams are discarded so that nothing mixes with the test output.
  return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// Only the standard output comes back, because the exit status from pclose is dropped. A caller
// that needs success or failure has the command print a word for it, as the cmp check does with
// "echo same".
std::string Shell(const std::string& command) {
  std::string out;
  // The command is placed between single quotes, so it must not contain one itself. A failed popen
  // gives an empty string.
  if (FILE* p = popen(("timeout 300 sh -c '" + command + "'").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

class LzwFile : public CoreTest {
 protected:
  // The override hides the set-up of the base fixture, so it is called explicitly before the file
  // layer that Run depends on is initialised.
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
  }
  std::string Path(const std::string& name) { return dir_ / name; }
  // The stream is a temporary that is destroyed at the end of its statement, so the data is
  // flushed and the file closed before the path is returned. An existing file is truncated, which
  // lets loops reuse a name such as "in.bin".
  std::string Write(const std::string& name, const Bytes& data) {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return Path(name);
  }
  // A file that cannot be opened gives an empty vector, not an error, so an unexpected empty
  // result can also mean a missing file.
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // Runs the file operation from input to output; the result and the key of
  // the message shown.
  static std::pair<int, std::string> Run(int (*operation)(BufferedFile*, BufferedFile*), const std::string& input,
                                         const std::string& output) {
    // Cleared first so that a message left by an earlier operation is not taken for one from this
    // run.
    WIN_ClearMessageLine();
    BufferedFile* in = FILE_Open(input.c_str(), kFileRead);
    // The output starts empty, so a longer file left under the same name by an earlier case cannot
    // affect the size checks.
    BufferedFile* out = FILE_Open(output.c_str(), kFileWrite | kFileCreate | kFileStartEmpty);
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    // EXPECT_NE records a failure but does not leave the function, and the ASSERT forms cannot be
    // used where a value is returned. This line keeps the operation from getting a null file.
    if (!in || !out) return {0, ""};
    const int result = operation(in, out);
    // Both files are closed before the result is returned, so callers can measure and read the
    // complete output by its path.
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
  // The directory iterator gives the files in no fixed order. That does not matter here, since the
  // joined text is only compared with its own round trip.
  Bytes sources;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(KVN_SOURCE_DIR) + "/core")) {
    if (!entry.is_regular_file()) continue;
    const Bytes text = Read(entry.path().string());
    sources.insert(sources.end(), text.begin(), text.end());
  }
  // This generated file keeps the list from being empty on a machine that has none of the three
  // candidates.
  files.push_back(Write("sources.txt", sources));
  ASSERT_GE(files.size(), 1u);
  bool multiMegabyte = false;
  for (const std::string& file : files) {
    const std::uint64_t size = fs::file_size(file);
    // The limit is 2 << 20 = 2097152 bytes. One file of that size is enough, and the check after
    // the loop fails the test if none was found, so a run on small files alone does not pass.
    multiMegabyte |= size >= (2u << 20);
    const auto packed = Run(&LZW_PackFile, file, Path("packed.kvn"));
    ASSERT_EQ(packed.first, 1) << file << " " << packed.second;
    const Bytes container = Read(Path("packed.kvn"));
    ASSERT_GE(container.size(), kLzwHeaderSize);
    // Comparing four bytes takes in the terminating zero of the literal, so the magic is 'K', 'V',
    // 'N', 0.
    EXPECT_EQ(std::memcmp(container.data(), "KVN", 4), 0);
    EXPECT_EQ(LoadU32LE(container.data() + 4), size) << file;
    // Below 4194304 bytes the stream is also decoded by the test's own reader, independently of
    // LZW_UnpackFile, so an error shared by packer and unpacker would still show. Larger files get
    // only the round trip.
    if (size < (4u << 20)) {
      const Reading r = ReadFormat(Bytes(container.begin() + kLzwHeaderSize, container.end()));
      EXPECT_TRUE(r.data == Read(file)) << file;
    }
    const auto unpacked = Run(&LZW_UnpackFile, Path("packed.kvn"), Path("unpacked.bin"));
    ASSERT_EQ(unpacked.first, 1) << file << " " << unpacked.second;
    EXPECT_EQ(Shell("cmp " + file + " " + Path("unpacked.bin") + " && echo same"), "same\n") << file;
    // Reading from standard input keeps the file names out of the md5sum output, so the two lines
    // can be compared whole.
    EXPECT_EQ(Shell("md5sum < " + file), Shell("md5sum < " + Path("unpacked.bin"))) << file;
  }
  EXPECT_TRUE(multiMegabyte) << "no multi-megabyte file was tried";
}

TEST_F(LzwFile, EmptyAndTinyFiles) {
  // Lengths 0, 1 and 2 are tried. Empty input is not an error: packing still returns 1, writes a
  // header with length 0, and unpacking gives an empty file.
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

  // Copies the good container and rewrites only its length field. The sum is signed 64-bit, so a
  // delta of -200000 gives exactly 0 and -1 gives 199999.
  auto withLength = [&](std::int64_t delta) {
    Bytes c = good;
    StoreU32LE(c.data() + 4, static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size()) + delta));
    return c;
  };
  Bytes magic = good;
  // Only the fourth magic byte changes, so a comparison of the three letters alone would not
  // notice it.
  magic[3] = 1;
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Bytes changedData = good;
  // Exclusive or with a nonzero mask always changes the byte, whatever value the packer put there.
  changedData[good.size() / 2] ^= 0x10;
  Bytes changedCheck = good;
  // The offset counts back half a check block from the end, so the flipped bit lies in the block
  // that closes the container.
  changedCheck[good.size() - kLzwCheckSize / 2] ^= 0x40;
  // Without a check block, only the length can give this container away: its stream holds 200000
  // bytes and its header says 199999.
  Bytes noCheckLonger = LiteralContainer(data);
  StoreU32LE(noCheckLonger.data() + 4, static_cast<std::uint32_t>(data.size() - 1));
  Bytes wide = good;
  // Three width codes right at the start of the stream.
  wide.resize(kLzwHeaderSize);
  for (std::uint8_t b : {0x00, 0x02, 0x08, 0x20, 0x00}) wide.push_back(b);
  struct Case {
    const char* name;
    Bytes file;
    // The largest output a failed run may leave behind. It is 0 where the header alone already
    // decides the failure or declares no data.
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
      {"a byte of the stream changed", changedData, data.size()},
      {"a byte of the check block changed", changedCheck, data.size()},
      {"no check block and one byte more than the header", noCheckLonger, data.size() - 1},
  };
  for (const Case& c : cases) {
    const auto r = Run(&LZW_UnpackFile, Write("bad.kvn", c.file), Path("out.bin"));
    EXPECT_EQ(r.first, -1) << c.name;
    EXPECT_EQ(r.second, "#com_unpackf") << c.name;
    EXPECT_LE(fs::file_size(Path("out.bin")), c.maxOutput) << c.name;
  }
}

// A container without check block, as older writers made it, is restored
// when its length is right and reported as unchecked; one this program packs
// is reported as checked.
TEST_F(LzwFile, ContainersWithoutCheckBlockAreRestored) {
  // Run takes a plain function pointer, so the lambda must not capture, and a static variable can
  // be used without a capture. It starts as true so that the first expectation proves the unpacker
  // stored false.
  static bool checked = true;
  auto unpack = [](BufferedFile* in, BufferedFile* out) { return LZW_UnpackFile(in, out, nullptr, &checked); };
  const Bytes data = TextData(50000, 5);
  ASSERT_EQ(Run(unpack, Write("old.kvn", LiteralContainer(data)), Path("old.bin")).first, 1);
  EXPECT_FALSE(checked);
  EXPECT_EQ(Read(Path("old.bin")), data);
  ASSERT_EQ(Run(&LZW_PackFile, Write("in.bin", data), Path("new.kvn")).first, 1);
  ASSERT_EQ(Run(unpack, Path("new.kvn"), Path("new.bin")).first, 1);
  EXPECT_TRUE(checked);
  EXPECT_EQ(Read(Path("new.bin")), data);
}

// With a bound, both unpackers stop at the length the data declares in its
// first bytes (here a 32-bit length at its start): data that goes on past it
// is refused before more than that reaches the output, data that ends short
// of it at the end; data that declares nothing is not bounded.
TEST_F(LzwFile, UnpackersStopAtTheDeclaredLength) {
  // Static so that the lambdas below can use it without a capture. Least and most are set to the
  // same value, which makes the declared length exact. A top byte of 0xFF means nothing is
  // declared: 0xFF000000 stored in little-endian order puts 0xFF into head[3].
  static const UnpackBound bound{4, [](std::span<const std::uint8_t> head, std::uint64_t* least, std::uint64_t* most) {
                                   if (head.size() < 4 || head[3] == 0xFF) return false;
                                   *least = *most = LoadU32LE(head.data());
                                   return true;
                                 }};
  // LZW_UnpackFile reports success as 1 and ZIP_GunzipFile as 0. Mapping the first to 0 or -1 lets
  // one expected result serve both.
  auto lzw = [](BufferedFile* in, BufferedFile* out) { return LZW_UnpackFile(in, out, &bound, nullptr) == 1 ? 0 : -1; };
  auto gzip = [](BufferedFile* in, BufferedFile* out) { return ZIP_GunzipFile(in, out, &bound); };
  // The length overwrites the first four bytes of the text, so the total stays at size and size
  // must be at least 4.
  auto declaring = [](std::uint32_t declared, std::size_t size) {
    Bytes d = TextData(size, 6);
    StoreU32LE(d.data(), declared);
    return d;
  };
  auto gzipped = [](const Bytes& data) {
    Bytes out, buffer(data.size() + data.size() / 2 + 65536);
    long n = ZIP_DeflateBegin(buffer, 6);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    // The data goes in as pieces of at most 65536 bytes: 300000 bytes make four full pieces and a
    // last one of 37856. The output of each call is appended before the next call reuses the
    // buffer.
    for (std::size_t at = 0; at < data.size(); at += 65536) {
      n = ZIP_DeflateChunk(data.data() + at, buffer, std::min<std::size_t>(65536, data.size() - at));
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    n = ZIP_DeflateEnd(buffer);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    return out;
  };
  struct Case {
    const char* name;
    Bytes data;
    int result;
    std::size_t maxOutput;
  };
  // The last column limits the output even on failure. The 3 MiB case must stop within its
  // declared 1000 bytes, while the case one byte short may write all 300000 before the end shows
  // the mismatch.
  const Case cases[] = {
      {"as declared", declaring(300000, 300000), 0, 300000},
      {"longer than declared", declaring(1000, 3u << 20), -1, 1000},
      {"shorter than declared", declaring(300001, 300000), -1, 300000},
      {"declaring nothing", declaring(0xFF000000u, 300000), 0, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(&LZW_PackFile, Write("in.bin", c.data), Path("p.kvn")).first, 1);
    Write("p.gz", gzipped(c.data));
    // The unary plus turns each lambda into a plain function pointer. Without it the two tuples
    // would have different types and could not share one initializer list.
    for (auto [name, operation, packed] : {std::tuple{"LZW", +lzw, "p.kvn"}, std::tuple{"gzip", +gzip, "p.gz"}}) {
      const auto r = Run(operation, Path(packed), Path("out.bin"));
      EXPECT_EQ(r.first, c.result) << name;
      EXPECT_LE(fs::file_size(Path("out.bin")), c.maxOutput) << name;
      if (c.result == 0) {
        EXPECT_EQ(Read(Path("out.bin")), c.data) << name;
      }
    }
  }
}

TEST_F(LzwFile, UserBreakInterrupts) {
  const std::string in = Write("in.bin", TextData(100000, 4));
  ASSERT_EQ(Run(&LZW_PackFile, in, Path("p.kvn")).first, 1);
  WIN_SetBreakFlag(true);
  const auto r = Run(&LZW_UnpackFile, Path("p.kvn"), Path("u.bin"));
  EXPECT_EQ(r.first, -1);
  EXPECT_EQ(Message(), "interrupted");
  // Set again so that packing starts with a pending break, whatever the interrupted unpacking left
  // in the flag.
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
  // The size is 4294967296, one more than a 32-bit length can hold. Extending the file leaves a
  // hole, so the test does not have to write that much data.
  fs::resize_file(in, 0x100000000ull);  // sparse
  const auto r = Run(&LZW_PackFile, in, Path("huge.kvn"));
  EXPECT_EQ(r.first, -1);
  EXPECT_EQ(r.second, "!!File too large for PACK");
  // The refusal comes before the header is written, so the created output stays at zero bytes.
  EXPECT_EQ(fs::file_size(Path("huge.kvn")), 0u);
}

}  // namespace
