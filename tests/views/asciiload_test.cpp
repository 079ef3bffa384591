// The character-coded memory images (AsciiHex, AsciiOct and their separator
// variants) saved from and loaded into the simulator's memory, read by
// srec_cat, chosen automatically and refused where damaged; and printed dump
// windows loaded back with AsciiDump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/host/file.h"
#include "core/message.h"
#include "symbols/load.h"
#include "tests/support/load_fixture.h"
#include "tools/prt.h"
#include "window/win.h"

namespace {

using ByteVector = std::vector<std::uint8_t>;

ByteVector Pattern(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  ByteVector b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

struct Variant {
  const char* keyword;
  const char* name;
  bool marked;  // framed by a start character, so the automatic choice finds it
};
const Variant kVariants[] = {
    {"AsciiHex", "AsciiHex", true},   {"AHP", "AsciiHexP", true},       {"AsciiHexA", "AsciiHexA", true},
    {"AHS", "AsciiHexS", true},       {"AsciiHexC", "AsciiHexC", true}, {"AHB", "AsciiHexB", false},
    {"AsciiOct", "AsciiOct", true},   {"AOP", "AsciiOctP", true},       {"AsciiOctA", "AsciiOctA", true},
    {"AOS", "AsciiOctS", true},
};

constexpr std::uint32_t kImage = 70 * 1024;

TEST_F(LoadTest, AsciiVariantsRoundTripAndAreChosenAutomatically) {
  Up();
  const ByteVector image = Pattern(kImage, 7);
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    Fill(0x10000000, image);
    char end[16];
    std::snprintf(end, sizeof end, "0x%X", 0x10000000u + kImage - 1);
    const std::string range = std::string(" 0x10000000--") + end;
    ASSERT_EQ(Cmd(std::string("Data.SAVE.") + v.keyword + " @img.txt" + range), "") << Message();
    ASSERT_EQ(Cmd("Data.SAVE.Binary @ref.bin" + range), "") << Message();
    Fill(0x10000000, ByteVector(kImage, 0));
    ASSERT_EQ(Cmd(std::string("Data.LOAD.") + v.keyword + " @img.txt 0x10000000"), "") << Message();
    EXPECT_NE(Message().find(" loaded."), std::string::npos) << Message();
    ASSERT_EQ(Cmd("Data.SAVE.Binary @back.bin" + range), "") << Message();
    EXPECT_EQ(std::system(("cmp -s " + Path("ref.bin") + " " + Path("back.bin")).c_str()), 0);
    if (!v.marked) continue;
    Fill(0x10000000, ByteVector(kImage, 0));
    ASSERT_EQ(Cmd("Data.LOAD @img.txt 0x10000000"), "") << Message();
    EXPECT_EQ(LOAD_DataJob().formatName, v.name);
    EXPECT_EQ(Memory(0x10000000, kImage), image);
  }
}

// The layout byte by byte: the start character, the address record, a line
// end after every address ending in F, the end character and the sum.
TEST_F(LoadTest, AsciiSaveLayout) {
  Up();
  ByteVector bytes(20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
  Fill(0x10000100, bytes);
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  ASSERT_EQ(Cmd("Data.SAVE.AsciiHex @a.txt 0x10000100--0x10000113"), "") << Message();
  std::string expect = "\x02$A0100,\r\n";
  char hex[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
    expect += hex;
    if (i == 15) expect += "\r\n";
  }
  std::snprintf(hex, sizeof hex, "%04X", sum & 0xFFFF);
  expect += std::string("\x03$S") + hex;
  EXPECT_EQ(Read("a.txt"), expect);

  // Octal: 255 as 377, the sum in six digits; a hole gives a second record.
  Fill(0x10000200, {0xFF, 0x01});
  ASSERT_EQ(Cmd("Data.SAVE.AsciiOct @o.txt 0x10000200--0x10000201"), "") << Message();
  EXPECT_EQ(Read("o.txt"), std::string("\x02$A001000,\r\n377 001 \x03$S000400"));

  // AsciiHexB: no frame, no sum, no address record at the start of the range.
  ASSERT_EQ(Cmd("Data.SAVE.AsciiHexB @b.txt 0x10000200--0x10000201"), "") << Message();
  EXPECT_EQ(Read("b.txt"), "FF 01 ");
}

// srec_cat reads our AsciiHex save into the same bytes.
TEST_F(LoadTest, SrecCatReadsAsciiHexSaves) {
  Up();
  const ByteVector image = Pattern(5000, 3);
  Fill(0x10000000, image);
  ASSERT_EQ(Cmd("Data.SAVE.AsciiHex @s.txt 0x10000000--0x10001387"), "") << Message();
  const std::string command =
      "srec_cat " + Path("s.txt") + " -ascii_hex -o " + Path("s.bin") + " -binary 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string out = Read("s.bin");
  EXPECT_EQ(ByteVector(out.begin(), out.end()), image);
}

struct BadCase {
  const char* keyword;
  std::string text;
  const char* key;        // "" for a load that ends normally
  const char* position;   // the file position named (message argument 1)
  ByteVector loaded;      // the bytes at 0x10000000 afterwards
};

TEST_F(LoadTest, AsciiFilesWithFaults) {
  Up();
  const BadCase cases[] = {
      {"AsciiHexC", "\x02$A0000.\r\n01,,02,\x03", "", "", {0x01, 0x00, 0x02}},
      {"AsciiHex", "\x02$A0000,\r\n01 02\r\n03 \x03$S0006", "#load_wrongchar", "15", {}},
      {"AsciiHex", "\x02$B0000,", "#load_wrongchar", "2", {}},
      {"AsciiHex", "\x02$A0000;11 ", "#load_wrongchar", "7", {}},
      {"AsciiOct", "\x02$A000000,\r\n010 8", "#load_wrongchar", "16", {}},
      {"AsciiHexS", "\x12$A0002,\r\nAA'BB'\x14$S0165", "", "", {0, 0, 0xAA, 0xBB}},
      {"AsciiHexB", std::string("$A0001\0" "7F \r\n", 12), "", "", {0, 0x7F}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    Fill(0x10000000, ByteVector(8, 0));
    Write("bad.txt", c.text);
    const std::string result = Cmd(std::string("Data.LOAD.") + c.keyword + " @bad.txt 0x10000000");
    EXPECT_EQ(result, c.key);
    if (*c.key) {
      EXPECT_EQ(WIN_MessageArg(1), c.position);
    }
    if (!c.loaded.empty()) {
      EXPECT_EQ(Memory(0x10000000, static_cast<std::uint32_t>(c.loaded.size())), c.loaded);
    }
  }
}

TEST_F(LoadTest, AsciiWrongSumLoadsWithWarnings) {
  Up();
  Write("w.txt", "\x02$A0000,\r\n01 02 \x03$S0009");
  ASSERT_EQ(Cmd("Data.LOAD.AsciiHex @w.txt 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10000000, 2), (ByteVector{1, 2}));
  const std::string m = Message();
  ASSERT_GE(m.size(), 15u);
  EXPECT_EQ(m.substr(m.size() - 15), " with warnings.") << m;
  // /OFFSET moves every address of the file.
  Write("o.txt", "\x02$A0010,\r\n05 06 \x03$S000B");
  ASSERT_EQ(Cmd("Data.LOAD.AsciiHex @o.txt 0x10000000 /OFFSET 0x20"), "") << Message();
  EXPECT_EQ(Memory(0x10000030, 2), (ByteVector{5, 6}));
}

// ---- Printed dumps ----------------------------------------------------------------------------------------

TEST_F(LoadTest, PrintedDumpLoadsBack) {
  StartDebugger();
  Up();
  const std::string home = FILE_CurrentDir();
  FILE_SetCurrentDir(Path(""));
  const ByteVector image = Pattern(64, 11);
  for (const char* width : {" /Byte", " /Word", " /Long"}) {
    SCOPED_TRACE(width);
    Fill(0x10000000, image);
    ASSERT_EQ(Run(std::string("Data.dump 0x10000000--0x1000003F") + width), "") << Message();
    WindowRecord* w = WIN_At(0);
    ASSERT_TRUE(w);
    // The dump as the print path writes it to its file.
    PRT_PrintWindowContentOf(*w);
    Write("d.lst", Read(PRT_FileName()));
    Fill(0x10000000, ByteVector(64, 0));
    ASSERT_EQ(Cmd("Data.LOAD.AsciiDump @d.lst"), "") << Message() << "\n" << Read("d.lst");
    EXPECT_EQ(Memory(0x10000000, 64), image) << Read("d.lst");
    ASSERT_EQ(Run("WinCLEAR"), "");
  }
  // Without its heading line a dump gives no data columns: the columns of
  // the last load are not kept.
  std::string text = Read("d.lst");
  text.erase(0, text.find('\n') + 1);
  Write("n.lst", text);
  Fill(0x10000000, ByteVector(64, 0));
  ASSERT_EQ(Cmd("Data.LOAD.AsciiDump @n.lst"), "") << Message();
  EXPECT_EQ(Memory(0x10000000, 64), ByteVector(64, 0));
  // A value with a character that is no digit is refused.
  text = Read("d.lst");
  text[text.find("C:10000000") + 14] = 'x';
  Write("x.lst", text);
  EXPECT_EQ(Cmd("Data.LOAD.AsciiDump @x.lst"), "#load_wrongchar");
  FILE_SetCurrentDir(home);
}

}  // namespace
