// The object formats: Binary, PureHex and DAB, Intel HEX, S-records and
// TekHex, loaded into and saved from the simulator's memory; the cross
// tools' outputs of one program; and a table of damaged files per format.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/message.h"
#include "symbols/emusym.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Pc() {
  EMU_ReadRegisters();
  return EMU_RegisterContext(kRegCurrent)[kRegWordPc];
}

const SymbolRecord* Label(const std::string& name) {
  for (const SymbolRecord* r : SYM_Indexes().address.entries)
    if (std::string(r->name, r->nameLength) == name) return r;
  return nullptr;
}

// The program loaded last and its modules and sections by name.
const ProgramRecord* LastProgram() { return SYM_ProgramCount() ? SYM_ProgramAt(SYM_ProgramCount() - 1) : nullptr; }
template <class T>
std::vector<const T*> OfLastProgram(const std::vector<T*>& entries) {
  std::vector<const T*> out;
  for (const T* r : entries)
    if (SYM_ProgramOf(r) == LastProgram()) out.push_back(r);
  return out;
}
const ModuleRecord* Module(const std::string& name) {
  for (const ModuleRecord* m : OfLastProgram(SYM_Indexes().module.entries))
    if (m->name == name) return m;
  return nullptr;
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// ---- The cross tools' outputs --------------------------------------------------------------------

TEST_F(LoadTest, ObjcopyOutputsLoadTheSameImage) {
  Up();
  const std::string image = FixtureBytes("s.bin");
  ASSERT_FALSE(image.empty());
  const std::uint32_t entry = static_cast<std::uint32_t>(std::stoul(FixtureBytes("entry.txt"), nullptr, 16));
  int n = 0;
  for (const char* file : {"s.ihex", "s.srec", "s.symsrec", "s.tekhex", "s.bin"}) {
    ASSERT_EQ(Run("Data.Set 0x10000000--0x1001FFFF %Long 0"), "");
    ASSERT_EQ(Run("Register.Set PC 0x10000010"), "");
    std::string command = "Data.LOAD " + Fixture(file);
    if (n == 3) command = "Data.LOAD.TekHex " + Fixture(file);
    if (n == 4) command = "Data.LOAD.Binary " + Fixture(file) + " 0x10000000";
    ASSERT_EQ(Run(command), "") << command << ": " << Message();
    const std::vector<std::uint8_t> m = Memory(0x10000000, static_cast<std::uint32_t>(image.size()));
    EXPECT_TRUE(m == Bytes(image)) << file;
    EXPECT_EQ(Pc(), (n == 1 || n == 2) ? entry : 0x10000010u) << file;
    ++n;
  }
}

// Data.LOAD without a format on each output of the cross tools: it loads
// the program so that a save of -O binary's range equals that file, or, for
// text it cannot place, refuses it and leaves memory as it was.
TEST_F(LoadTest, ObjcopyOutputsWithoutAFormatLoadTheImageOrAreRefused) {
  Up();
  const std::string image = FixtureBytes("s.bin");
  ASSERT_FALSE(image.empty());
  const auto size = static_cast<std::uint32_t>(image.size());
  struct Case {
    const char* file;
    const char* format;  // null: refused
    std::uint32_t base;  // where the image goes
  };
  for (const Case& c : {Case{"s.ihex", "IntelHex", 0x10000000}, Case{"s.srec", "S3Record", 0x10000000},
                        Case{"s.tekhex", nullptr, 0}, Case{"s.verilog", nullptr, 0}, Case{"s.bin", "Binary", 0}}) {
    SCOPED_TRACE(c.file);
    Fill(0, {0x78, 0x56, 0x34, 0x12});
    // Zeros, as objcopy fills the gaps between sections.
    Fill(0x10000000, std::vector<std::uint8_t>(size, 0));
    ASSERT_EQ(Run("PRINT Data.Long(D:0)"), "");
    const std::string before = Message();
    EXPECT_EQ(before, "12345678");
    const std::string file = Fixture(c.file);
    const std::string key = Run("Data.LOAD " + file);
    ASSERT_EQ(Run("PRINT Data.Long(D:0)"), "");
    if (!c.format) {
      EXPECT_EQ(key, "#load_textfile");
      EXPECT_EQ(Message(), before);
      EXPECT_EQ(Memory(0x10000000, size), std::vector<std::uint8_t>(size, 0));
      continue;
    }
    ASSERT_EQ(key, "");
    char range[48];
    std::snprintf(range, sizeof range, " 0x%X--0x%X", c.base, c.base + size - 1);
    ASSERT_EQ(Run("Data.SAVE.Binary " + Path("saved.bin") + range), "") << Message();
    const std::string saved = Read("saved.bin");
    EXPECT_TRUE(saved == image) << saved.size() << " bytes saved of " << size;
  }
}

// The symbol lines of "symbolsrec" output become labels; the list window
// shows the name at the entry.
TEST_F(LoadTest, SymbolSrecordLabelsShowInTheList) {
  StartDebugger();
  Up();
  ASSERT_EQ(Run("Data.LOAD " + Fixture("s.symsrec")), "") << Message();
  const std::uint32_t entry = static_cast<std::uint32_t>(std::stoul(FixtureBytes("entry.txt"), nullptr, 16));
  const SymbolRecord* start = Label("_start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->start, entry);
  ASSERT_TRUE(Label("main"));
  char name[16] = {};
  EXPECT_EQ(SYM_CopySymbolName(name, AddressValue{entry, 0}, entry, -1, 15), 6);
  EXPECT_EQ(std::string(name, 6), "_start");
  // The first "$$" line of the file is skipped, the last one names no module.
  EXPECT_EQ(OfLastProgram(SYM_Indexes().module.entries).size(), 1u);  // "Global"
  char command[48];
  std::snprintf(command, sizeof command, "Data.ListAsm 0x%X", entry);
  ASSERT_EQ(Run(command), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_TRUE(w);
  WIN_DrawAll(1);
  std::string line;
  const std::uint32_t* row = w->Body();
  for (int i = 0; i < w->contentWidth; ++i) line += static_cast<char>(row[i] & 0xFF);
  EXPECT_NE(line.find("_start"), std::string::npos) << line;
}

// ---- Binary, PureHex, DAB -------------------------------------------------------------------------------

TEST_F(LoadTest, PureHexLoadAndSave) {
  Up();
  Write("p.hex", "0a1B \r\n2c");
  ASSERT_EQ(Cmd("Data.LOAD.PureHex @p.hex 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10000000, 3), (std::vector<std::uint8_t>{0x0A, 0x1B, 0x2C}));
  Write("q.hex", "0102030405");
  ASSERT_EQ(Cmd("Data.LOAD.PureHex @q.hex 0x10000010 /OFFSET 3"), "") << Message();
  EXPECT_EQ(Memory(0x10000010, 3), (std::vector<std::uint8_t>{0x04, 0x05, 0}));
  Write("r.hex", "0102\n0G");
  EXPECT_EQ(Cmd("Data.LOAD.PureHex @r.hex 0x10000020"), "#load_wrongchar");
  EXPECT_EQ(WIN_MessageArg(2), "47");
  Write("s.hex", "ABC");
  ASSERT_EQ(Cmd("Data.LOAD.PureHex @s.hex 0x10000030"), "") << Message();
  EXPECT_EQ(Memory(0x10000030, 2), (std::vector<std::uint8_t>{0xAB, 0}));
  std::vector<std::uint8_t> bytes(70);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  Fill(0x10000100, bytes);
  ASSERT_EQ(Cmd("Data.SAVE.PureHex @o.hex 0x10000100--0x10000145"), "") << Message();
  const std::string text = Read("o.hex");
  ASSERT_EQ(text.size(), 128u + 2 + 12 + 2);
  EXPECT_EQ(text.substr(0, 6), "000102");
  EXPECT_EQ(text.substr(128, 2), "\r\n");
  EXPECT_EQ(text.substr(130), "404142434445\r\n");
}

TEST_F(LoadTest, DabRecordsInEitherByteOrder) {
  Up();
  const std::string le = std::string("\x02\0\0\0", 4) + std::string("\x00\x00\x00\x10\x02\0\0\0", 8) + "\xAA\xBB" +
                         std::string("\x10\x00\x00\x10\x01\0\0\0", 8) + "\xCC";
  Write("le.dab", le);
  ASSERT_EQ(Cmd("Data.LOAD.DAB @le.dab"), "") << Message();
  EXPECT_EQ(Memory(0x10000000, 2), (std::vector<std::uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(Memory(0x10000010, 1), std::vector<std::uint8_t>{0xCC});
  const std::string be = std::string("\0\0\0\x01", 4) + std::string("\x10\x00\x00\x20\0\0\0\x02", 8) + "\xDD\xEE";
  Write("be.dab", be);
  ASSERT_EQ(Cmd("Data.LOAD.DAB @be.dab"), "") << Message();
  EXPECT_EQ(Memory(0x10000020, 2), (std::vector<std::uint8_t>{0xDD, 0xEE}));
  Write("bad.dab", std::string("\x01\x00\x01\x00", 4));
  EXPECT_EQ(Cmd("Data.LOAD.DAB @bad.dab"), "#load_wrongchar");
  Write("short.dab", std::string("\x01\0\0\0", 4) + std::string("\x00\x00\x00\x10\x08\0\0\0", 8) + "ab");
  EXPECT_EQ(Cmd("Data.LOAD.DAB @short.dab"), "#load_wrongchar");
  // A record that crosses the range end is clipped; the next is read from its place.
  Write("clip.dab", std::string("\x02\0\0\0", 4) + std::string("\xFE\x00\x00\x10\x04\0\0\0", 8) + "wxyz" +
                        std::string("\x00\x01\x00\x10\x01\0\0\0", 8) + "Q");
  ASSERT_EQ(Cmd("Data.LOAD.DAB @clip.dab 0x10000000--0x100000FF"), "") << Message();
  EXPECT_EQ(Memory(0x100000FE, 4), (std::vector<std::uint8_t>{'w', 'x', 0, 0}));
  // The short file wrote what it held before it ended.
  EXPECT_EQ(Memory(0x10000000, 2), (std::vector<std::uint8_t>{'a', 'b'}));
  // Save: the count, one header, the data; it loads back.
  ASSERT_EQ(Cmd("Data.SAVE.DAB @o.dab 0x10000010--0x10000011"), "") << Message();
  EXPECT_EQ(Read("o.dab"), std::string("\x01\0\0\0", 4) + std::string("\x10\x00\x00\x10\x02\0\0\0", 8) + std::string("\xCC\0", 2));
  ASSERT_EQ(Cmd("Data.Set 0x10000010--0x10000011 %Byte 0x55"), "");
  ASSERT_EQ(Cmd("Data.LOAD.DAB @o.dab"), "") << Message();
  EXPECT_EQ(Memory(0x10000010, 2), (std::vector<std::uint8_t>{0xCC, 0}));
}

TEST_F(LoadTest, BinaryZipRoundTrip) {
  Up();
  std::vector<std::uint8_t> bytes(20000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
  Fill(0x10000000, bytes);
  ASSERT_EQ(Cmd("Data.SAVE.Binary @z.gz 0x10000000--0x10004E1F /ZIP"), "") << Message();
  const std::string packed = Read("z.gz");
  ASSERT_GE(packed.size(), 18u);
  EXPECT_EQ(packed.substr(0, 2), "\x1F\x8B");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @z.gz 0x10010000 /UNZIP"), "") << Message();
  EXPECT_EQ(Memory(0x10010000, 20000), bytes);
  // A file that is not packed.
  Write("plain.bin", "not packed");
  EXPECT_EQ(Cmd("Data.LOAD.Binary @plain.bin 0x10010000 /UNZIP"), "#load_invmagic");
  EXPECT_EQ(LOAD_DataJob().file, nullptr);
}

// ---- Intel HEX ----------------------------------------------------------------------------------------------

TEST_F(LoadTest, IntelHexAddressBases) {
  Up();
  // Type 2 value 0x1000 and type 4 value 0x0001 add up; NOCOMBINE keeps the last.
  const std::string text = ":020000021000EC\r\n:020000040001F9\r\n:01001000559A\r\n:00000001FF\r\n";
  Write("b.hex", text);
  ASSERT_EQ(Cmd("Data.LOAD.IntelHex @b.hex 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10020010, 1), std::vector<std::uint8_t>{0x55});
  ASSERT_EQ(Cmd("Data.LOAD.IntelHex @b.hex 0x10100000 /NOCOMBINE"), "") << Message();
  EXPECT_EQ(Memory(0x10110010, 1), std::vector<std::uint8_t>{0x55});
  // ADDR16: record addresses count words; a type 1 record in the middle
  // does not end the file; comment lines are skipped.
  Write("w.hex", " comment\r\n$ another\r\n:010100006698\r\n:00000001FF\r\n:010102007785\r\n\x1A:garbage");
  ASSERT_EQ(Cmd("Data.LOAD.IntelHex @w.hex 0x10000000 /ADDR16"), "") << Message();
  EXPECT_EQ(Memory(0x10000200, 1), std::vector<std::uint8_t>{0x66});
  EXPECT_EQ(Memory(0x10000204, 1), std::vector<std::uint8_t>{0x77});
  // Lower-case digits are accepted.
  Write("l.hex", ":0100300011be\n");
  ASSERT_EQ(Cmd("Data.LOAD.IntelHex @l.hex 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10000030, 1), std::vector<std::uint8_t>{0x11});
}

TEST_F(LoadTest, IntelHexSaveRecords) {
  Up();
  std::vector<std::uint8_t> bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  Fill(0x10000000, bytes);
  // 16 bytes 8 below the 128 KB boundary, the image moved down by /OFFSET:
  // a type 2 record with the start address divided by 16, the data at 0008.
  ASSERT_EQ(Cmd("Data.SAVE.IntelHex @a.hex 0x10000000--0x1000000F /OFFSET 0xF001FFF8"), "") << Message();
  std::string a = Read("a.hex");
  EXPECT_EQ(a.substr(0, 17), ":020000021FFFDE\r\n") << a;
  EXPECT_EQ(a.substr(17, 9), ":10000800") << a;
  ASSERT_EQ(Cmd("Data.SAVE.IntelHex @b.hex 0x10000000--0x1000000F /OFFSET 0xF001FFF8 /TYPE4"), "") << Message();
  std::string b = Read("b.hex");
  EXPECT_EQ(b.substr(0, 17), ":020000040001F9\r\n") << b;
  EXPECT_EQ(b.substr(17, 9), ":10FFF800") << b;
  // A range at or above 1 MiB takes type 4 throughout, and loads back at
  // its own address; 40 bytes make records of 32 and 8 bytes.
  ASSERT_EQ(Cmd("Data.SAVE.IntelHex @c.hex 0x10000000--0x10000027"), "") << Message();
  const std::string c = Read("c.hex");
  EXPECT_EQ(c.substr(0, 17), ":020000041000EA\r\n");
  EXPECT_EQ(c.substr(17, 9), ":20000000");
  EXPECT_NE(c.find("\r\n:08002000"), std::string::npos) << c;
  EXPECT_EQ(c.substr(c.size() - 14), ":00000001FF\r\n\x1A");
  ASSERT_EQ(Cmd("Data.Set 0x10000000--0x1000003F %Long 0"), "");
  ASSERT_EQ(Cmd("Data.LOAD.IntelHex @c.hex"), "") << Message();
  EXPECT_EQ(Memory(0x10000000, 40), bytes);
}

// ---- S-records and TekHex ----------------------------------------------------------------------------------

TEST_F(LoadTest, SrecordSaveAndLoad) {
  Up();
  std::vector<std::uint8_t> bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  Fill(0x10000000, bytes);
  ASSERT_EQ(Cmd("Data.SAVE.S1Record @a.s1 0x10000000--0x10000027 /OFFSET 0xF0001000"), "") << Message();
  const std::string a = Read("a.s1");
  EXPECT_EQ(a.substr(0, 8), "S1231000");
  EXPECT_NE(a.find("\nS10B1020"), std::string::npos) << a;
  EXPECT_EQ(a.substr(a.size() - 11), "S9030000FC\n");
  // S1 and S2 records cannot carry these addresses: refused.
  EXPECT_EQ(Cmd("Data.SAVE.S1Record @b.s1 0x10000000--0x10000027"), "#load_addrwidth");
  EXPECT_EQ(Cmd("Data.SAVE.S2Record @b.s2 0x10000000--0x10000027"), "#load_addrwidth");
  ASSERT_EQ(Cmd("Data.SAVE.S3Record @c.s3 0x10000000--0x10000027 /RECORDLEN 16."), "") << Message();
  const std::string c = Read("c.s3");
  EXPECT_EQ(c.substr(0, 12), "S31510000000");
  EXPECT_EQ(c.substr(c.size() - 15), "S70500000000FA\n");
  // /OFFSET shifts loaded addresses; S8 and S9 set no program counter.
  ASSERT_EQ(Cmd("Data.LOAD.S1Record @a.s1 /OFFSET 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10001000, 40), bytes);
  ASSERT_EQ(Cmd("Register.Set PC 0x10000040"), "");
  Write("e.s2", "S208010000112233444C\nS804010000FA\n");
  ASSERT_EQ(Cmd("Data.LOAD.S2Record @e.s2 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10010000, 4), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Pc(), 0x10000040u);
  // A wrong checksum loads the data with a warning.
  Write("k.s1", "S10510000102E6\n");
  ASSERT_EQ(Cmd("Data.LOAD.S1Record @k.s1 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10001000, 2), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(Message(), "file '" + Path("k.s1") + "' (S1Record) loaded with warnings.");
}

// Every address of the tools' symbol table shows its name in the label
// column of Data.ListAsm after the symbol S-record load (of several names at
// one address, one is shown; a long one is cut to the column), and the name
// finds that address.
TEST_F(LoadTest, SymbolSrecordLabelsShowAtEveryAddressOfTheSymbolTable) {
  StartDebugger();
  Up();
  ASSERT_EQ(Run("Data.LOAD.S3Record " + Fixture("s.symsrec")), "") << Message();
  std::map<std::uint32_t, std::set<std::string>> names;
  std::istringstream nm(FixtureBytes("nm.txt"));
  std::string address, type, name;
  while (nm >> address >> type >> name) names[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))].insert(name);
  ASSERT_GE(names.size(), 2u);
  for (const auto& [at, atNames] : names) {
    for (const std::string& n : atNames) {
      ASSERT_TRUE(Label(n)) << n;
      EXPECT_EQ(Label(n)->start, at) << n;
    }
    char command[48];
    std::snprintf(command, sizeof command, "Data.ListAsm 0x%X", at);
    ASSERT_EQ(Run(command), "") << Message();
    WindowRecord* w = WIN_At(0);
    ASSERT_TRUE(w);
    WIN_DrawAll(1);
    std::string row;
    for (int i = 0; i < w->contentWidth; ++i) row += static_cast<char>(w->Body()[i] & 0xFF);
    // A name wider than the column is cut (its last character marks the cut).
    for (char& c : row)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    std::istringstream words(row);
    bool shown = false;
    for (std::string word; words >> word;)
      for (const std::string& n : atNames) shown = shown || word == n || (word.size() >= 6 && n.rfind(word, 0) == 0);
    EXPECT_TRUE(shown) << std::hex << at << ": " << row;
  }
}

TEST_F(LoadTest, SrecordModulesAndSymbolLines) {
  Up();
  Write("m.s1", "$$ first\n$$ MOD1\n  main $1000 helper $1010 \nS10510000102E7\n>G\n xglobal 2000\n>L MOD2\n xlocal 3000\nS9030000FC\n");
  ASSERT_EQ(Cmd("Data.LOAD.S1Record @m.s1 0x10000000"), "") << Message();
  ASSERT_TRUE(Label("main"));
  EXPECT_EQ(Label("main")->start, 0x1000u);
  ASSERT_TRUE(Label("helper"));
  EXPECT_EQ(Label("helper")->start, 0x1010u);
  ASSERT_TRUE(Label("xglobal"));
  EXPECT_EQ(Label("xglobal")->start, 0x2000u);
  ASSERT_TRUE(Label("xlocal"));
  const ProgramRecord* p = LastProgram();
  ASSERT_TRUE(p);
  ASSERT_EQ(OfLastProgram(SYM_Indexes().module.entries).size(), 3u);
  ASSERT_TRUE(Module("Global"));
  ASSERT_TRUE(Module("MOD1"));
  EXPECT_EQ(Module("MOD1")->start, 0x1000u);
  EXPECT_EQ(Module("MOD1")->end, 0x1010u);
  ASSERT_TRUE(Module("MOD2"));
  EXPECT_EQ(p->start, 0x1000u);
  EXPECT_EQ(Memory(0x10001000, 2), (std::vector<std::uint8_t>{1, 2}));
  // S6 records: entries of an 8-character name and a 24-bit address.
  Write("s6.s1", "S60A0000func    00100000\n");
  ASSERT_EQ(Cmd("Data.LOAD.S1Record @s6.s1"), "") << Message();
  ASSERT_TRUE(Label("func"));
  EXPECT_EQ(Label("func")->start, 0x1000u);
}

TEST_F(LoadTest, FailedLoadDiscardsItsProgramAndKeepsTheOlder) {
  Up();
  Write("good.s1", "  main $1000 \nS9030000FC\n");
  ASSERT_EQ(Cmd("Data.LOAD.S1Record @good.s1"), "") << Message();
  // The label before the damaged one was added to the new program only.
  Write("bad.s1", "  first $2000 \n  name 1000\nS9030000FC\n");
  EXPECT_EQ(Cmd("Data.LOAD.S1Record @bad.s1 /NoClear"), "#load_wrongchar");
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  ASSERT_EQ(SYM_ProgramCount(), 1);
  EXPECT_STREQ(SYM_ProgramAt(0)->name, "good");
  ASSERT_TRUE(Label("main"));
  EXPECT_EQ(Label("first"), nullptr);
  EXPECT_EQ(SYM_FindSymbolStartingAt(AddressValue{0x2000, 0}), nullptr);
  // A load without symbols keeps no program of its own.
  ASSERT_EQ(Cmd("Data.LOAD.S1Record @good.s1 /NoClear /NOSYMBOL"), "") << Message();
  EXPECT_EQ(SYM_ProgramCount(), 1);
}

TEST_F(LoadTest, TekHexDataAndSymbols) {
  Up();
  // A data record with a wrong checksum loads with a warning.
  Write("a.tek", "%126FF8100001000102\n");
  ASSERT_EQ(Cmd("Data.LOAD.TekHex @a.tek"), "") << Message();
  EXPECT_EQ(Memory(0x10000100, 2), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_NE(Message().find("with warnings"), std::string::npos) << Message();
  // Its data are clipped to the range like every format's.
  ASSERT_EQ(Cmd("Data.Set 0x10000100--0x10000101 %Byte 0"), "");
  ASSERT_EQ(Cmd("Data.LOAD.TekHex @a.tek 0x10000000--0x100000FF"), "") << Message();
  EXPECT_EQ(Memory(0x10000100, 2), (std::vector<std::uint8_t>{0, 0}));
  // Symbol records: a section range ("0", base and length) and a label.
  Write("s.tek", "%273005.text081000100022034main810001010\n");
  ASSERT_EQ(Cmd("Data.LOAD.TekHex @s.tek"), "") << Message();
  ASSERT_TRUE(Label("main"));
  EXPECT_EQ(Label("main")->start, 0x10001010u);
  const auto sections = OfLastProgram(SYM_Indexes().section.entries);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_STREQ(sections[0]->name, ".text");
  EXPECT_EQ(sections[0]->end, 0x1000101Fu);
}

// ---- Damaged files ----------------------------------------------------------------------------------------------

TEST_F(LoadTest, DamagedFilesGiveKeyAndPosition) {
  Up();
  struct Case {
    const char* format;
    std::string text;
    const char* key;
    std::uint32_t position;  // of the byte read last; -1: not noted
    const char* character;   // the wrong character, or ""
  };
  const std::uint32_t none = 0xFFFFFFFFu;
  for (const Case& c : {
           Case{"IntelHex", ":0100000011EE\r\nX", "#load_wrongchar", 15, "58"},
           Case{"IntelHex", ":01000000G1EE\r\n", "#load_wrongchar", 9, "47"},
           Case{"IntelHex", ":0100000011", "#FILE_ERREOF", 10, ""},
           Case{"S3Record", "S30910000000AABBCCDD", "#FILE_ERREOF", 19, ""},
           Case{"S3Record", "S3091000000aAABBCCDDC9\n", "#load_wrongchar", 11, "61"},
           Case{"S3Record", "S40500000000FA\n", "#load_wrongchar", 1, "34"},
           Case{"S3Record", "S3031000000000\n", "#load_wrongchar", 11, "33"},
           Case{"S3Record", "Q\n", "#load_wrongchar", 0, "51"},
           Case{"S1Record", "  name 1000\nS9030000FC\n", "#load_wrongchar", 7, "31"},
           Case{"S1Record", "  name $10x0\nS9030000FC\n", "#load_wrongchar", 10, "78"},
           Case{"S1Record", "S6050000FF\n", "#load_wrongchar", 7, "36"},
           Case{"TekHex", "X", "#load_wrongchar", 0, "58"},
           Case{"TekHex", "%0E6FF0100001000102\n", "#load_wrongchar", 6, "30"},
           Case{"TekHex", "%1A6FF81000010001", "#FILE_ERREOF", 16, ""},
           Case{"TekHex", "%0F6FF81000010001020\n", "#load_wrongchar", 14, "00"},
           Case{"TekHex", "%036FF\n", "#load_wrongchar", none, "36"},
       }) {
    LOAD_State().errorPosition = none;
    Write("bad", c.text);
    EXPECT_EQ(Cmd(std::string("Data.LOAD.") + c.format + " @bad 0x10000000"), c.key) << c.format << " " << c.text;
    if (c.position != none) {
      EXPECT_EQ(LOAD_State().errorPosition, c.position) << c.format << " " << c.text;
    }
    if (*c.character) {
      EXPECT_EQ(WIN_MessageArg(2), c.character) << c.format << " " << c.text;
    }
    EXPECT_EQ(LOAD_DataJob().file, nullptr);
  }
}

}  // namespace
