// The byte-code file: its CRC, the decompression of initial data, and the
// checks of the loader against files whose offsets and counts point outside
// the image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "tests/jtag/jbc_fixture.h"

using namespace jbctest;

namespace {

TEST(JbcCrc, TheStandardCheckValue) {
  const char* check = "123456789";
  EXPECT_EQ(jbcasm::Crc({reinterpret_cast<const std::uint8_t*>(check), 9}), 0x906E);
}

const char* kSmallProgram = R"(
version 2
integer N = 3
procedure MAIN
  push 0
  exit
action RUN "run it" = MAIN
)";

TEST(JbcCrc, ChecksTheBytesBeforeTheCrcOffset) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    const std::string source = version == 1 ? "version 1\ninteger N = 3\npush 0\nexit\n" : kSmallProgram;
    jbcasm::Program p = jbcasm::Assemble(source);
    ASSERT_EQ(p.error, "");
    std::vector<std::uint8_t> image = p.image;
    EXPECT_EQ(JBC_CheckCrc(image.data(), image.size()), 0);
    // One byte of the code changed: a mismatch.
    image[p.codeSection] ^= 0x40;
    EXPECT_EQ(JBC_CheckCrc(image.data(), image.size()), 9);
    // The CRC offset at the end of the file, or beyond it: not byte code.
    const std::size_t crcWord = version == 1 ? 32 : 40;
    jbcasm::PutBe32(image, crcWord, static_cast<std::uint32_t>(image.size() - 1));
    EXPECT_EQ(JBC_CheckCrc(image.data(), image.size()), 2);
    jbcasm::PutBe32(image, crcWord, 0xFFFFFFF0u);
    EXPECT_EQ(JBC_CheckCrc(image.data(), image.size()), 2);
  }
  // Too short, or another first word.
  std::vector<std::uint8_t> image = jbcasm::Assemble(kSmallProgram).image;
  EXPECT_EQ(JBC_CheckCrc(image.data(), 52), 2);
  image[3] = 2;
  EXPECT_EQ(JBC_CheckCrc(image.data(), image.size()), 2);
}

// Data with long repeats, with none, and longer than both windows.
std::vector<std::uint8_t> Pattern(int kind, std::size_t n) {
  std::vector<std::uint8_t> d(n);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: d[i] = 0; break;
      case 1: d[i] = static_cast<std::uint8_t>(random()); break;
      case 2: d[i] = static_cast<std::uint8_t>((i % 37) * 3); break;
      default: d[i] = (i / 9000) % 2 ? d[i - 8500] : static_cast<std::uint8_t>(random() & 3); break;
    }
  }
  return d;
}

TEST(JbcDecompress, GivesBackWhatWasCompressedInBothWindows) {
  for (int version : {1, 2})
    for (int kind : {0, 1, 2, 3})
      for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{1000}, std::size_t{30000}}) {
        SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(kind) + "/" + std::to_string(n));
        const std::vector<std::uint8_t> data = Pattern(kind, n);
        const std::vector<std::uint8_t> stream = jbcasm::Compress(data, version);
        std::vector<std::uint8_t> out(n + 5, 0xEE);
        ASSERT_EQ(JBC_Decompress(stream, out.data(), out.size(), version), n);
        out.resize(n);
        EXPECT_EQ(out, data);
        if (kind == 0 && n == 30000) {
          EXPECT_LT(stream.size(), n / 20);
        }
      }
}

TEST(JbcDecompress, ReadsLiteralsAndCopiesLeastSignificantBitFirst) {
  // Length 6; a literal token with "ABC"; a copy of 3 bytes from 3 back
  // (two offset bits after three bytes).
  const std::vector<std::uint8_t> stream = {0x06, 0, 0, 0, 0x82, 0x84, 0x86, 0x3E, 0x00};
  for (int version : {1, 2}) {
    std::vector<std::uint8_t> out(6);
    ASSERT_EQ(JBC_Decompress(stream, out.data(), out.size(), version), 6u);
    EXPECT_EQ(std::string(out.begin(), out.end()), "ABCABC");
  }
}

TEST(JbcDecompress, RefusesWhatDoesNotFit) {
  const std::vector<std::uint8_t> data = Pattern(2, 500);
  const std::vector<std::uint8_t> stream = jbcasm::Compress(data, 2);
  std::vector<std::uint8_t> out(499);
  // The stored length exceeds the buffer.
  EXPECT_EQ(JBC_Decompress(stream, out.data(), out.size(), 2), 0u);
  // A stream cut short stops where it ends.
  out.resize(500);
  const std::size_t cut = JBC_Decompress(std::span(stream).first(stream.size() / 2), out.data(), out.size(), 2);
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, 500u);
  // A copy from before the start of the output: length 5, then a copy
  // token at position 0 whose offset (one bit) is 1.
  const std::vector<std::uint8_t> back = {5, 0, 0, 0, 0x0F, 0x00};
  EXPECT_EQ(JBC_Decompress(back, out.data(), out.size(), 2), 0u);
  // Fewer than four length bytes.
  EXPECT_EQ(JBC_Decompress(std::span(stream).first(3), out.data(), out.size(), 2), 0u);
}

// ---- The loader's checks -----------------------------------------------------------------

const char* kTablesProgram = R"(
version 2
integer N = 3
intarray VALUES[4] = 1, 2, 3, 4
boolarray BITS[20] = hex 0F0F0F
boolarray PACKED[64] compressed = fill 0x5A
procedure FIRST
  ret
procedure SECOND recommended
  ret
action RUN "run it" = FIRST, SECOND
)";

// Header words of version 2.
constexpr std::size_t kActionTable = 4, kProcedureTable = 8, kStringTable = 12, kSymbolTable = 24,
                      kDataSection = 28, kCodeSection = 32, kDebugSection = 36, kActionCount = 48,
                      kProcedureCount = 52, kSymbolCount = 64;

struct Damage {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> apply;
};

std::uint32_t Word(const std::vector<std::uint8_t>& img, std::size_t at) { return jbcasm::GetBe32(img, at); }
void Set(std::vector<std::uint8_t>& img, std::size_t at, std::uint32_t v) { jbcasm::PutBe32(img, at, v); }
std::size_t SymbolEntry(const std::vector<std::uint8_t>& img, int i) { return Word(img, kSymbolTable) + 13 * i; }
std::size_t ProcedureEntry(const std::vector<std::uint8_t>& img, int i) {
  return Word(img, kProcedureTable) + 13 * i;
}

TEST_F(JbcTest, EveryOffsetAndCountIsCheckedBeforeAnyInstructionRuns) {
  const std::vector<Damage> cases = {
      {"string table beyond the file", [](auto& img) { Set(img, kStringTable, static_cast<std::uint32_t>(img.size())); }},
      {"symbol count past the end", [](auto& img) { Set(img, kSymbolCount, 0x40000000); }},
      {"symbol table beyond the file", [](auto& img) { Set(img, kSymbolTable, 0xFFFFFFF0u); }},
      {"symbol name not ending in the file",
       [](auto& img) { Set(img, SymbolEntry(img, 0) + 1, static_cast<std::uint32_t>(img.size())); }},
      {"integer array data past the end",
       [](auto& img) { Set(img, SymbolEntry(img, 1) + 9, 0x10000000); }},
      {"Boolean array data past the end",
       [](auto& img) { Set(img, SymbolEntry(img, 2) + 5, static_cast<std::uint32_t>(img.size())); }},
      {"compressed length word past the end",
       [](auto& img) { Set(img, SymbolEntry(img, 3) + 5, static_cast<std::uint32_t>(img.size()) - 2); }},
      {"data section beyond the file", [](auto& img) { Set(img, kDataSection, 0xFFFFFF00u); }},
      {"code section after its end",
       [](auto& img) { Set(img, kCodeSection, Word(img, kDebugSection) + 1); }},
      {"debug section beyond the file",
       [](auto& img) { Set(img, kDebugSection, static_cast<std::uint32_t>(img.size()) + 1); }},
      {"action count past the end", [](auto& img) { Set(img, kActionCount, 0x15555556); }},
      {"action table beyond the file", [](auto& img) { Set(img, kActionTable, 0xFFFFFFF8u); }},
      {"action's first procedure out of range",
       [](auto& img) { Set(img, Word(img, kActionTable) + 8, 2); }},
      {"action name outside the strings", [](auto& img) { Set(img, Word(img, kActionTable), 0x7FFFFFFF); }},
      {"procedure count past the end", [](auto& img) { Set(img, kProcedureCount, 1000); }},
      {"next procedure out of range", [](auto& img) { Set(img, ProcedureEntry(img, 0) + 4, 2); }},
      {"a chain that comes back", [](auto& img) { Set(img, ProcedureEntry(img, 1) + 4, 1); }},
      {"procedure start beyond the file",
       [](auto& img) { Set(img, ProcedureEntry(img, 1) + 9, static_cast<std::uint32_t>(img.size())); }},
      {"compressed data shorter than stated",
       [](auto& img) {
         // The length word in front of the stream says one byte more than
         // the stream (whose own length word is left) gives.
         const std::size_t at = Word(img, kDataSection) + Word(img, SymbolEntry(img, 3) + 5);
         img[at] = static_cast<std::uint8_t>(img[at] + 1);
       }},
  };
  const jbcasm::Program good = jbcasm::Assemble(kTablesProgram);
  ASSERT_EQ(good.error, "");
  {
    const Played p = PlayImage(good.image, Act("run"));
    EXPECT_EQ(p.result.status, JtagPlayerStatus::Success);
  }
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<std::uint8_t> image = good.image;
    d.apply(image);
    jbcasm::Seal(image);
    const Played p = PlayImage(image, Act("RUN"));
    EXPECT_EQ(p.result.status, JtagPlayerStatus::FileAccess);
    EXPECT_EQ(p.result.errorPosition, 0);
    EXPECT_TRUE(p.pins.empty());
  }
}

TEST_F(JbcTest, ShortOrForeignFilesAreNotByteCode) {
  const jbcasm::Program good = jbcasm::Assemble(kSmallProgram);
  std::vector<std::uint8_t> image = good.image;
  image.resize(40);
  EXPECT_EQ(PlayImage(image, Act("RUN")).result.status, JtagPlayerStatus::FileAccess);
  // A version 2 file of 60 bytes: room for the first word, not the header.
  image = good.image;
  image.resize(60);
  EXPECT_EQ(PlayImage(image, Act("RUN")).result.status, JtagPlayerStatus::FileAccess);
  image = good.image;
  image[0] = 'X';
  EXPECT_EQ(PlayImage(image, Act("RUN")).result.status, JtagPlayerStatus::FileAccess);
}

TEST_F(JbcTest, InitialDataComesFromTheFileAndTheCompressedStream) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    const std::string source = "version " + std::to_string(version) + R"(
integer N = -5
integer Z
intarray VALUES[3] = 7, -1, 100000
intarray EMPTY[2]
boolarray BITS[12] = bits 101100000001
boolarray PACKED[8192] compressed = fill 0xC3
boolarray CLEAR[9]
)" + (version == 2 ? "procedure MAIN\n" : "") +
                               "push 0\nexit\n" + (version == 2 ? "action RUN \"\" = MAIN\n" : "");
    const Played p = Play(source, Act("RUN"));
    ASSERT_EQ(p.result.status, JtagPlayerStatus::Success);
    EXPECT_EQ(p.result.formatVersion, version);
    const auto& v = p.state.variables;
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[0].value, -5);
    EXPECT_EQ(v[1].value, 0);
    EXPECT_EQ(v[2].integers, (std::vector<std::int32_t>{7, -1, 100000}));
    EXPECT_EQ(v[3].integers, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(v[4].bits, (std::vector<std::uint8_t>{0x0D, 0x08}));
    // The compressed array: 1024 bytes, 8192 bits, owned by the player.
    EXPECT_EQ(v[5].size, 8192u);
    EXPECT_EQ(v[5].bits, std::vector<std::uint8_t>(1024, 0xC3));
    EXPECT_EQ(v[5].attributes & 0x80, 0x80);
    EXPECT_EQ(v[6].bits, std::vector<std::uint8_t>(2, 0));
    EXPECT_EQ(v[6].attributes, 0x88);
  }
}

}  // namespace

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<std::uint8_t> out;
  if (!f) return out;
  std::uint8_t buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

TEST(JbcFixtures, AreWhatTheAssemblerMakesOfTheirSources) {
  for (const char* name : {"chain_v1", "program_v2", "isp_v2"}) {
    SCOPED_TRACE(name);
    const std::string stem = std::string(KVN_SOURCE_DIR) + "/tests/jtag/fixtures/" + name;
    const std::vector<std::uint8_t> source = ReadFile(stem + ".jas");
    ASSERT_FALSE(source.empty());
    const jbcasm::Program p = jbcasm::Assemble(std::string(source.begin(), source.end()));
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.image, ReadFile(stem + ".jbc")) << "run tests/jtag/fixtures/make_fixtures.sh";
    EXPECT_EQ(JBC_CheckCrc(p.image.data(), p.image.size()), 0);
  }
}

}  // namespace
