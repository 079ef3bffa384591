// Data.SUM, D.SUM() and Data.CHAINFind on the built-in simulator, with
// tests/views/fixtures/memlist.elf loaded (NIOS II C, see make_memlist.sh):
// its lists walked as nios2-elf-gdb walked them (memlist.gdb.txt), and its
// text and image summed as crc32 summed the bytes that nios2-elf-objcopy cut
// from it (memlist.sum.txt, see make_memlist_sum.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/fmt.h"
#include "core/zevfunc.h"
#include "emu/emucore.h"
#include "simul/simul.h"
#include "tests/support/load_fixture.h"
#include "views/datasum.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string FixtureDir() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/"; }

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// A value as PRINT shows a hex result.
std::string PrintHex(std::uint32_t v) {
  char text[16];
  const int n = FMT_HexShort(text, v);
  return std::string(text, static_cast<std::size_t>(n));
}

std::string Hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The fields of the lines of a fixture file whose first field is the word.
std::vector<std::vector<std::string>> Lines(const std::string& file, const std::string& word) {
  std::ifstream in(FixtureDir() + file);
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, '|')) fields.push_back(f);
    if (!fields.empty() && fields[0] == word) out.push_back(fields);
  }
  return out;
}

std::uint32_t Number(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0)); }

// The address of a symbol as nios2-elf-gdb printed it.
std::uint32_t Symbol(const std::string& name) {
  for (const auto& f : Lines("memlist.gdb.txt", "symbol"))
    if (f.size() > 2 && f[1] == name) return Number(f[2]);
  ADD_FAILURE() << "memlist.gdb.txt has no symbol " << name;
  return 0;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- The algorithms ---------------------------------------------------------------------

// The CRC as a plain bit loop, one bit per step: the reference for the
// tables.  The finishing steps are those of Data.SUM: the final XOR in the
// register's bit order, then reflection when output and input differ.
std::uint32_t BitwiseCrc(const Bytes& data, const CrcParameters& p) {
  const std::uint32_t w = p.width > 31 ? 32 : p.width;
  const std::uint32_t mask = w == 32 ? 0xFFFFFFFFu : (1u << w) - 1;
  const auto reflect = [w](std::uint32_t v) {
    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < w; ++i, v >>= 1) r = (r << 1) | (v & 1);
    return r;
  };
  std::uint32_t poly = p.polynomial & mask, reg = p.initial & mask, xorOut = p.finalXor & mask;
  if (p.reflectIn) {
    poly = reflect(poly);
    reg = reflect(reg);
    xorOut = reflect(xorOut);
  }
  for (std::uint8_t b : data) {
    if (p.reflectIn) {
      reg ^= b;
      for (int i = 0; i < 8; ++i) reg = (reg & 1) ? (reg >> 1) ^ poly : reg >> 1;
    } else {
      for (int i = 7; i >= 0; --i) {
        const std::uint32_t feedback = ((reg >> (w - 1)) ^ (b >> i)) & 1;
        reg = (reg << 1) & mask;
        if (feedback) reg ^= poly;
      }
    }
  }
  reg ^= xorOut;
  if ((p.reflectOut != 0) != (p.reflectIn != 0)) reg = reflect(reg);
  return reg & mask;
}

std::uint32_t Sum(SumAlgorithm a, const Bytes& data, bool little = true, const CrcParameters& p = {}) {
  DataChecksum sum(a, p, little);
  sum.Add(data.data(), data.size());
  return sum.Result();
}

TEST(DataChecksumTest, CrcsOfTheNineDigitsAreTheCheckValues) {
  // CRC-32 and CRC-16/XMODEM as python3 computes them:
  //   zlib.crc32(b"123456789")                 == 0xCBF43926
  //   binascii.crc_hqx(b"123456789", 0)        == 0x31C3
  //   binascii.crc_hqx(b"123456789", 0xFFFF)   == 0x29B1
  // and the published check values of other CRCs of the catalogue, for the
  // widths below 8 and between the bytes.
  struct Case {
    const char* name;
    SumAlgorithm algorithm;
    CrcParameters p;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"CRC32", SumAlgorithm::Crc32, {}, 0xCBF43926},
      {"CRC16", SumAlgorithm::Crc16, {}, 0x31C3},
      {"CRC-32 given", SumAlgorithm::Crc, {32, 0x04C11DB7, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF}, 0xCBF43926},
      {"wider than 32 counts as 32", SumAlgorithm::Crc, {40, 0x04C11DB7, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF}, 0xCBF43926},
      {"XMODEM given", SumAlgorithm::Crc, {16, 0x1021, 0, 0, 0, 0}, 0x31C3},
      {"CCITT-FALSE", SumAlgorithm::Crc, {16, 0x1021, 0, 0, 0xFFFF, 0}, 0x29B1},
      {"KERMIT", SumAlgorithm::Crc, {16, 0x1021, 1, 1, 0, 0}, 0x2189},
      {"reflect flags are 0 or not", SumAlgorithm::Crc, {16, 0x1021, 7, 0x100, 0, 0}, 0x2189},
      {"CRC-3/ROHC", SumAlgorithm::Crc, {3, 0x3, 1, 1, 0x7, 0}, 0x6},
      {"CRC-5/USB", SumAlgorithm::Crc, {5, 0x05, 1, 1, 0x1F, 0x1F}, 0x19},
      {"CRC-7/MMC", SumAlgorithm::Crc, {7, 0x09, 0, 0, 0, 0}, 0x75},
      {"CRC-8/SMBUS", SumAlgorithm::Crc, {8, 0x07, 0, 0, 0, 0}, 0xF4},
      {"CRC-12/UMTS", SumAlgorithm::Crc, {12, 0x80F, 0, 1, 0, 0}, 0xDAF},
      {"CRC-24/OPENPGP", SumAlgorithm::Crc, {24, 0x864CFB, 0, 0, 0xB704CE, 0}, 0x21CF02},
      {"CRC-32/BZIP2", SumAlgorithm::Crc, {32, 0x04C11DB7, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFC891918},
      {"CRC-32C", SumAlgorithm::Crc, {32, 0x1EDC6F41, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF}, 0xE3069283},
  };
  for (const Case& c : cases) EXPECT_EQ(Sum(c.algorithm, Text("123456789"), true, c.p), c.expected) << c.name;
  // The CRCs take no notice of the target's byte order.
  EXPECT_EQ(Sum(SumAlgorithm::Crc32, Text("123456789"), false), 0xCBF43926u);
}

TEST(DataChecksumTest, TablesAndFoldingAgreeWithTheBitLoopForEveryWidthAndBlockSize) {
  std::mt19937 random(99);
  Bytes data(9300);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  // Blocks of every length around the 16 bytes that the tables take at once,
  // and long ones that are folded 64 and 16 bytes at a time where the
  // processor multiplies without carries.
  const std::size_t blocks[] = {1, 15, 16, 17, 3, 100, 31, 33, 0, 4101, 300, 4683};
  for (std::uint32_t width = 1; width <= 32; ++width) {
    for (int flags = 0; flags < 4; ++flags) {
      const CrcParameters p{width, static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(flags & 1),
                            static_cast<std::uint32_t>(flags >> 1), static_cast<std::uint32_t>(random()),
                            static_cast<std::uint32_t>(random())};
      DataChecksum sum(SumAlgorithm::Crc, p, true);
      std::size_t at = 0;
      for (std::size_t n : blocks) {
        sum.Add(data.data() + at, n);
        at += n;
      }
      ASSERT_EQ(at, data.size());
      EXPECT_EQ(sum.Result(), BitwiseCrc(data, p)) << "width " << width << " reflect " << flags;
    }
  }
}

TEST(DataChecksumTest, WordSumsReadTheTargetOrderAndPadAPartialWordWithZeros) {
  const Bytes b{0x01, 0x02, 0x03, 0x04};
  struct Case {
    SumAlgorithm algorithm;
    std::uint32_t little;
    std::uint32_t big;
  };
  const Case cases[] = {
      {SumAlgorithm::XorWord9, 0xF9FD, 0xFDF9},  // 0xFFFF ^ 0x0201 ^ 0x0403, or ^ 0x0102 ^ 0x0304
      {SumAlgorithm::Byte, 10, 10},
      {SumAlgorithm::Even, 1 + 3, 1 + 3},
      {SumAlgorithm::Odd, 2 + 4, 2 + 4},
      {SumAlgorithm::Word, 0x0201 + 0x0403, 0x0102 + 0x0304},
      {SumAlgorithm::Long, 0x04030201, 0x01020304},
      // 0x0102 rotated right by 2 is 0x8040; + 0x0304 = 0x8344, right by 4:
      // 0x4834.  Big-endian words whatever the target's order.
      {SumAlgorithm::RotWord9, 0x4834, 0x4834},
      // 1 -> 2, +2 -> 8, +3 -> 0x16, +4 -> 0x34.
      {SumAlgorithm::RotByte, 0x34, 0x34},
      // (0x0201 << 1) = 0x0402, + 0x0403 = 0x0805 -> 0x100A; big-endian:
      // 0x0204, + 0x0304 = 0x0508 -> 0x0A10.
      {SumAlgorithm::RotWord, 0x100A, 0x0A10},
      {SumAlgorithm::RotLong, 0x08060402, 0x02040608},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sum(c.algorithm, b, true), c.little) << static_cast<int>(c.algorithm);
    EXPECT_EQ(Sum(c.algorithm, b, false), c.big) << static_cast<int>(c.algorithm);
    // In blocks that split the words the sums are the same.
    DataChecksum split(c.algorithm, {}, true);
    split.Add(b.data(), 1);
    split.Add(b.data() + 1, 2);
    split.Add(b.data() + 3, 1);
    EXPECT_EQ(split.Result(), c.little) << static_cast<int>(c.algorithm);
  }
  // Three bytes: the last word is 03 00.
  EXPECT_EQ(Sum(SumAlgorithm::Word, {0x01, 0x02, 0x03}), 0x0201u + 0x0003u);
  EXPECT_EQ(Sum(SumAlgorithm::Long, {0x01, 0x02, 0x03}, false), 0x01020300u);
  // Nothing summed: the presets.
  EXPECT_EQ(Sum(SumAlgorithm::XorWord9, {}), 0xFFFFu);
  EXPECT_EQ(Sum(SumAlgorithm::Byte, {}), 0u);
}

TEST(DataChecksumTest, TheWholeAddressSpaceIsWalkedInChunksToItsTop) {
  // 2^32 bytes in 4096-byte chunks, without reading them.
  std::uint64_t chunks = 0;
  std::uint64_t bytes = 0;
  std::uint32_t expected = 0;
  bool inOrder = true;
  AddressValue last{};
  EXPECT_TRUE(DATA_SumWalk(AddressValue{0, 0}, std::uint64_t{1} << 32, [&](const AddressValue& at, std::uint32_t n) {
    inOrder = inOrder && at.offset == expected && n == 4096;
    expected += n;
    ++chunks;
    bytes += n;
    last = at;
    return true;
  }));
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(chunks, 1u << 20);
  EXPECT_EQ(bytes, std::uint64_t{1} << 32);
  EXPECT_EQ(last.offset, 0xFFFFF000u);
  // A short last chunk at the top; a break between chunks stops the walk.
  std::vector<std::uint32_t> sizes;
  EXPECT_TRUE(DATA_SumWalk(AddressValue{0xFFFFE800, 0}, 0x1800, [&](const AddressValue& at, std::uint32_t n) {
    sizes.push_back(n);
    return at.offset != 0;
  }));
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{4096, 2048}));
  int seen = 0;
  EXPECT_FALSE(DATA_SumWalk(AddressValue{0, 0}, std::uint64_t{1} << 32, [&](const AddressValue&, std::uint32_t) {
    if (++seen == 3) WIN_SetBreakFlag(true);
    return true;
  }));
  WIN_SetBreakFlag(false);
  EXPECT_EQ(seen, 3);
}

// ---- The commands on the simulator ----------------------------------------------------------

// Memory whose reads fail, or that asks for a user break when it is read.
class TrapMemory : public SimulBusDevice {
 public:
  explicit TrapMemory(bool fail) : fail_(fail) {}
  int Read(std::uint32_t, int, std::uint32_t* value) override {
    *value = 0;
    ++reads;
    if (fail_) return -1;
    WIN_SetBreakFlag(true);
    return 1;
  }
  int Write(std::uint32_t, int, std::uint32_t) override { return fail_ ? -1 : 1; }
  int reads = 0;

 private:
  bool fail_;
};

constexpr std::uint32_t kArea = 0x10010000;

class DataSumTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "memlist.elf"), "") << Message();
  }
  void TearDown() override {
    WIN_SetBreakFlag(false);
    LoadTest::TearDown();
  }
  // The value PRINT shows for the expression.
  static std::string Print(const std::string& expression) {
    if (Run("PRINT " + expression) != "") return "error";
    return Message();
  }
  // The newest lines of the message log that contain the text.
  static bool Logged(const std::string& text) {
    const std::size_t n = AREA_LineCount(0);
    for (std::size_t i = n > 20 ? n - 20 : 0; i < n; ++i)
      if (AREA_LineText(0, i).find(text) != std::string::npos) return true;
    return false;
  }
  static std::string Range(std::uint32_t from, std::uint32_t count) {
    return "D:" + Hex(from) + "--" + Hex(from + count - 1);
  }
  static std::string Shown(std::uint32_t from, std::uint32_t count) {
    return "SD:" + Hex(from) + "--" + Hex(from + count - 1);
  }
};

TEST_F(DataSumTest, SumsOfTheNineDigitsAreShownAndKeptForTheFunction) {
  Fill(kArea, Text("123456789"));
  const std::string digits = Range(kArea, 9);
  struct Case {
    const char* options;
    const char* name;
    std::uint32_t expected;  // see CrcsOfTheNineDigitsAreTheCheckValues
  };
  const Case cases[] = {
      {" /CRC32", "CRC32", 0xCBF43926},
      {" /CRC16", "CRC16", 0x31C3},
      {" /CRC 32. 0x04C11DB7 1 1 0xFFFFFFFF 0xFFFFFFFF", "CRC", 0xCBF43926},
      {" /CRC 16. 0x1021 0 0 0 0", "CRC", 0x31C3},
      {" /CRC 16. 0x1021 0 0 0xFFFF 0", "CRC", 0x29B1},
      {" /Byte", "BYTE", 0x1DD},  // '1' + ... + '9' = 9 * 0x30 + 45
      {" /B", "BYTE", 0x1DD},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Data.SUM " + digits + c.options), "") << c.options;
    EXPECT_EQ(Message(), std::string(c.name) + ": " + Shown(kArea, 9) + " = " + Hex8(c.expected) + " (" +
                             std::to_string(c.expected) + ")")
        << c.options;
    EXPECT_EQ(Print("D.SUM()"), PrintHex(c.expected)) << c.options;
    EXPECT_EQ(Print("DATA.SUM()"), PrintHex(c.expected)) << c.options;
  }
  // The memory image sums the same; a page that it does not hold fails.
  ASSERT_EQ(Run("Data.Set VM:0x20000 \"123456789\""), "");
  ASSERT_EQ(Run("Data.SUM VM:0x20000--0x20008 /CRC32"), "");
  EXPECT_EQ(Message(), "CRC32: VM:0x20000--0x20008 = CBF43926 (3421780262)");
  EXPECT_EQ(Run("Data.SUM VM:0x0--0xFFFFFFFF /CRC32"), "#emu_errvmnotvalid");
  EXPECT_EQ(Print("D.SUM()"), PrintHex(0xCBF43926));
  // Without an option: XorWord9 of the little-endian words.
  Fill(kArea, {0x01, 0x02, 0x03, 0x04});
  ASSERT_EQ(Run("Data.SUM " + Range(kArea, 4)), "");
  EXPECT_EQ(Message(), "XORWORD9: " + Shown(kArea, 4) + " = 0000F9FD (63997)");
  ASSERT_EQ(Run("Data.SUM " + Range(kArea, 4) + " /RotWord9"), "");
  EXPECT_EQ(Message(), "ROTWORD9: " + Shown(kArea, 4) + " = 00004834 (18484)");
}

TEST_F(DataSumTest, BadArgumentsAndFailedReadsKeepTheLastResult) {
  Fill(kArea, Text("123456789"));
  ASSERT_EQ(Run("Data.SUM " + Range(kArea, 9) + " /CRC32"), "");
  struct Case {
    std::string line;
    const char* key;
  };
  const Case cases[] = {
      {"Data.SUM", "##STDPAR_100"},
      {"Data.SUM " + Range(kArea, 9) + " /CRC 0. 0x1021 0 0 0 0", "##cbf_valtoosmall"},
      {"Data.SUM " + Range(kArea, 9) + " /CRC 16. 0x1021 0 0", "##cbf_serror"},
      {"Data.SUM " + Range(kArea, 9) + " /CRC32 1", "##cbf_nomorearg"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.key) << c.line;
  TrapMemory failing(true);
  SIMUL_AttachDevice(0x40000, 0x40FFF, &failing);
  EXPECT_NE(Run("Data.SUM D:0x3F000--0x40FFF /Byte"), "");
  SIMUL_DetachDevice(&failing);
  EXPECT_GT(failing.reads, 0);
  EXPECT_EQ(Print("D.SUM()"), PrintHex(0xCBF43926));
}

TEST_F(DataSumTest, TheWholeAddressSpaceSumIsInterruptible) {
  Fill(kArea, Text("123456789"));
  ASSERT_EQ(Run("Data.SUM " + Range(kArea, 9) + " /CRC16"), "");
  // The sum over all 4 GB reads up to the memory that asks for a break and
  // stops after that chunk, keeping the last result.
  TrapMemory breaking(false);
  TrapMemory after(false);
  SIMUL_AttachDevice(0x3000, 0x3FFF, &breaking);
  SIMUL_AttachDevice(0x4000, 0x4FFF, &after);
  EXPECT_EQ(Run("Data.SUM D:0x0--0xFFFFFFFF /Byte"), "");
  SIMUL_DetachDevice(&after);
  SIMUL_DetachDevice(&breaking);
  WIN_SetBreakFlag(false);
  EXPECT_EQ(Message(), "interrupted");
  EXPECT_GT(breaking.reads, 0);
  EXPECT_EQ(after.reads, 0);
  EXPECT_EQ(Print("D.SUM()"), PrintHex(0x31C3));
  // The top of the address space ends the walk.
  Fill(0xFFFFF000, Bytes(0x1000, 1));
  ASSERT_EQ(Run("Data.SUM D:0xFFFFE800--0xFFFFFFFF /Byte"), "");
  EXPECT_EQ(Message(), "BYTE: SD:0xFFFFE800--0xFFFFFFFF = 00001000 (4096)");
}

TEST_F(DataSumTest, TheProgramTextAndImageSumAsCrc32SumsTheirBytes) {
  const auto sums = Lines("memlist.sum.txt", "text");
  const auto images = Lines("memlist.sum.txt", "image");
  ASSERT_EQ(sums.size(), 1u);
  ASSERT_EQ(images.size(), 1u);
  for (const auto& f : {sums[0], images[0]}) {
    const std::uint32_t address = Number(f[1]);
    const std::uint32_t size = Number(f[2]);
    const std::uint32_t crc = Number(f[3]);
    ASSERT_EQ(Run("Data.SUM " + Range(address, size) + " /CRC32"), "") << f[0];
    EXPECT_EQ(Message(), "CRC32: " + Shown(address, size) + " = " + Hex8(crc) + " (" + std::to_string(crc) + ")");
    EXPECT_EQ(Print("D.SUM()"), PrintHex(crc)) << f[0];
  }
}

// ---- Data.CHAINFind --------------------------------------------------------------------------

std::string Node(std::uint32_t address) { return "SD:" + Hex(address); }
std::string Counter(std::uint32_t n) { return Hex(n) + " (" + std::to_string(n) + ".)"; }

TEST_F(DataSumTest, ChainFindWalksTheListAsGdbDid) {
  const auto list = Lines("memlist.gdb.txt", "list");
  ASSERT_EQ(list.size(), 7u);
  // From the head pointer: each node of the list is one element.
  const std::uint32_t head = Symbol("head");
  ZEV_FoundFlag() = 1;
  ASSERT_EQ(Run("Data.CHAINFind " + Hex(head) + " 0"), "");
  EXPECT_EQ(Message(), "not found, number of elements: " + Counter(7) + ", last node: " + Node(Number(list[6][1])));
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  // Each node is found at its place in gdb's walk.
  std::uint32_t previous = head;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint32_t node = Number(list[i][1]);
    ZEV_FoundFlag() = 0;
    ASSERT_EQ(Run("Data.CHAINF " + Hex(head) + " 0 /Address D:" + Hex(node) + "--" + Hex(node + 11)), "");
    EXPECT_EQ(Message(), "address found at " + Node(node) + ", element " + Counter(static_cast<std::uint32_t>(i + 1)) +
                             ", last node: " + Node(previous));
    EXPECT_EQ(ZEV_FoundFlag(), 1);
    EXPECT_EQ(EMU_CoreState().trackData.address.offset, node);
    previous = node;
  }
  // A list of ranges; the first that the walk meets counts.
  const std::uint32_t third = Number(list[2][1]);
  const std::uint32_t fifth = Number(list[4][1]);
  ASSERT_EQ(Run("Data.CHAINFind " + Hex(head) + " 0 /A D:" + Hex(fifth) + "--" + Hex(fifth) + "||D:" + Hex(third) +
                "--" + Hex(third)),
            "");
  EXPECT_EQ(Message().substr(0, 30), "address found at " + Node(third));
  // A start node in the ranges is found before any link is read.
  ASSERT_EQ(Run("Data.CHAINFind " + Hex(head) + " 0 /Address D:" + Hex(head) + "--" + Hex(head)), "");
  EXPECT_EQ(Message(), "address found at " + Node(head) + ", element " + Counter(0) + ", last node: " + Node(head));
  // The last node's link is 0.
  const std::uint32_t last = Number(list[6][1]);
  ASSERT_EQ(Run("Data.CHAINFind " + Hex(last) + " 0"), "");
  EXPECT_EQ(Message(), "not found, number of elements: " + Counter(0) + ", last node: " + Node(last));
}

TEST_F(DataSumTest, ChainFindOnTheRingStopsAtAnAddressABreakOrTheFirstRepeat) {
  const auto ring = Lines("memlist.gdb.txt", "ring");
  ASSERT_EQ(ring.size(), 5u);
  const std::uint32_t head = Symbol("ring_head");
  // On to the fourth node.
  const std::uint32_t fourth = Number(ring[3][1]);
  ASSERT_EQ(Run("Data.CHAINFind " + Hex(head) + " 0 /Address D:" + Hex(fourth) + "--" + Hex(fourth)), "");
  EXPECT_EQ(Message(), "address found at " + Node(fourth) + ", element " + Counter(4) + ", last node: " +
                           Node(Number(ring[2][1])));
  // Round the ring the first node comes again after the fifth: not a find.
  ZEV_FoundFlag() = 1;
  ASSERT_EQ(Run("Data.CHAINFind " + Hex(head) + " 0"), "");
  EXPECT_EQ(Message(), "loop: node " + Node(Number(ring[0][1])) + " repeats element " + Counter(1) + " at element " +
                           Counter(6) + ", last node: " + Node(Number(ring[4][1])));
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, Number(ring[0][1]));
  // A user break stops it where it is.
  WIN_SetBreakFlag(true);
  ASSERT_EQ(Run("Data.CHAINFind " + Hex(head) + " 0"), "");
  WIN_SetBreakFlag(false);
  EXPECT_EQ(Message(), "stopped at " + Node(head) + ", element " + Counter(0) + ", last node: " + Node(head));
}

// probes.elf with the data that main set on QEMU (probes.mem): the walks
// nios2-elf-gdb made there (probes.gdb.txt).
TEST_F(DataSumTest, ChainFindOnTheListAndTheRingThatGdbWalkedOnQemu) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "probes.elf"), "") << Message();
  const auto base = Lines("probes.gdb.txt", "base");
  ASSERT_EQ(base.size(), 1u);
  ASSERT_EQ(Run("Data.LOAD.Binary " + FixtureDir() + "probes.mem " + base[0][1] + " /NoClear"), "") << Message();
  // The five nodes gdb followed from five_head, the last one's link 0.
  const auto five = Lines("probes.gdb.txt", "five");
  ASSERT_EQ(five.size(), 5u);
  ASSERT_EQ(Run("Data.CHAINFind five_head 0"), "");
  EXPECT_EQ(Message(), "not found, number of elements: " + Counter(static_cast<std::uint32_t>(five.size())) +
                           ", last node: " + Node(Number(five.back()[1])));
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  // From the ring's first node the second one's link leads back to it.
  const auto pair = Lines("probes.gdb.txt", "pair");
  ASSERT_EQ(pair.size(), 3u);
  ASSERT_EQ(pair[2][1], pair[0][1]);
  ZEV_FoundFlag() = 1;
  ASSERT_EQ(Run("Data.CHAINFind " + pair[0][1] + " 0"), "");
  EXPECT_EQ(Message(), "loop: node " + Node(Number(pair[0][1])) + " repeats element " + Counter(0) + " at element " +
                           Counter(2) + ", last node: " + Node(Number(pair[1][1])));
  EXPECT_EQ(ZEV_FoundFlag(), 0);
}

// Lists that run into a ring after a tail: the first node that comes again
// is reported at once, whatever the lengths of the tail and the ring.
TEST_F(DataSumTest, ChainFindReportsTheFirstNodeThatComesAgain) {
  struct Case {
    std::uint32_t tail;  // nodes before the ring
    std::uint32_t ring;  // nodes of the ring
  };
  for (const Case c : {Case{0, 1}, Case{0, 2}, Case{1, 1}, Case{3, 2}, Case{5, 7}, Case{9, 4}, Case{2, 33}}) {
    SCOPED_TRACE(std::to_string(c.tail) + " then " + std::to_string(c.ring));
    // Node i at kArea + 16 * i, its link at offset 4.
    const std::uint32_t n = c.tail + c.ring;
    auto at = [](std::uint32_t i) { return kArea + 16 * i; };
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t next = at(i + 1 < n ? i + 1 : c.tail);
      Fill(at(i) + 4, {static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8),
                       static_cast<std::uint8_t>(next >> 16), static_cast<std::uint8_t>(next >> 24)});
    }
    ZEV_FoundFlag() = 1;
    ASSERT_EQ(Run("Data.CHAINFind " + Hex(at(0)) + " 4"), "");
    EXPECT_EQ(Message(), "loop: node " + Node(at(c.tail)) + " repeats element " + Counter(c.tail) + " at element " +
                             Counter(n) + ", last node: " + Node(at(n - 1)));
    EXPECT_EQ(ZEV_FoundFlag(), 0);
  }
}

TEST_F(DataSumTest, ChainFindReportsTheNodeWhoseLinkCannotBeRead) {
  // Two nodes with their link at offset 8; the second lies in memory that
  // cannot be read.
  const std::uint32_t first = kArea;
  Fill(first + 8, {0x00, 0x00, 0x04, 0x00});  // -> 0x40000
  TrapMemory failing(true);
  SIMUL_AttachDevice(0x40000, 0x40FFF, &failing);
  const std::string key = Run("Data.CHAINFind " + Hex(first) + " 8");
  SIMUL_DetachDevice(&failing);
  EXPECT_NE(key, "");
  EXPECT_TRUE(Logged("emulator error at " + Node(0x40000) + ", element " + Counter(1) + ", last node: " + Node(first)))
      << Message();
  // Bad arguments.
  EXPECT_EQ(Run("Data.CHAINFind"), "##STDPAR_100");
  EXPECT_EQ(Run("Data.CHAINFind " + Hex(first)), "##cbf_serror");
}

}  // namespace
