// The EPROM simulator's S-record and TekHex formats against the loopback box
// emulator: two ROM module halves whose messages reach the box's fake
// controller, files made by srec_cat and objcopy from random bytes loaded
// and saved again (checked with cmp, srec_cmp and srec_info), the record
// layout of a save, and the bad input of the loader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "emu/map.h"
#include "tests/views/boxlink_fixture.h"
#include "tools/zov.h"
#include "tools/zovload.h"
#include "tools/zovsrec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Module half 1 (the low half of an 8 MB module) named directly: ZOV
// address n is byte n of the box's target memory.
constexpr AccessWord kHalf1 = kMapModuleClass | 1;

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(g());
  return b;
}

void PutFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
void PutFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ZovSrecTest : public BoxLinkTest {
 protected:
  ZovSrecTest() : BoxLinkTest(0) {}
  void SetUp() override {
    BoxLinkTest::SetUp();
    ZOV_RegisterDevice();
    {
      const MapInstanceScope tool(MapInstance::Zov);
      RomModuleTable& modules = MAP_Modules();
      modules.descriptor = {0x810011, 0x810012};
      modules.configCode = {0, 0};
      modules.lineControl = {0};
    }
    ZOV_SetDefaultAccess(kHalf1);
    Fill(0, 0x20000, 0x00);
  }
  void TearDown() override {
    ZOV_SetDefaultAccess(kMapDefaultClass);
    BoxLinkTest::TearDown();
  }
  static bool Zov(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(("ZOV::" + line).c_str()) == 1;
  }
  void Fill(std::uint32_t at, std::uint32_t n, std::uint8_t value) {
    auto lock = box_.Lock();
    std::fill_n(box_.controller.target.begin() + at, n, value);
  }
  Bytes Memory(std::uint32_t at, std::uint32_t n) {
    auto lock = box_.Lock();
    return Bytes(box_.controller.target.begin() + at, box_.controller.target.begin() + at + n);
  }
  std::string Path(const std::string& name) { return dir_ / name; }
};

TEST_F(ZovSrecTest, FilesOfOtherToolsLoadEqualToTheirBinary) {
  if (!HaveTool("srec_cat") || !HaveTool("objcopy")) GTEST_SKIP() << "srec_cat or objcopy missing";
  const Bytes source = Random(5000, 7);
  const std::string bin = Path("src.bin");
  PutFile(bin, source);
  struct Case {
    const char* format;  // the keyword of Data.LOAD
    std::string make;    // makes the file "in" from the binary at 0x1234
    bool exact = true;   // false: the file pads the data to whole blocks
  };
  const std::string in = Path("in.txt");
  const Case cases[] = {
      {"S1Record", "srec_cat " + bin + " -binary -offset 0x1234 -o " + in + " -motorola -address-length=2"},
      {"S2Record", "srec_cat " + bin + " -binary -offset 0x1234 -o " + in + " -motorola -address-length=3"},
      {"S3Record", "srec_cat " + bin + " -binary -offset 0x1234 -o " + in + " -motorola -address-length=4"},
      // The record types decide the width, whatever the keyword.
      {"S1Record", "srec_cat " + bin + " -binary -offset 0x1234 -o " + in + " -motorola -address-length=4"},
      {"S3Record", "objcopy -I binary -O srec --change-addresses 0x1234 " + bin + " " + in},
      {"TekHex", "objcopy -I binary -O tekhex --change-addresses 0x1234 " + bin + " " + in, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    Fill(0, 0x4000, 0xEE);
    ASSERT_EQ(Shell(c.make), 0);
    ASSERT_TRUE(Zov(std::string("Data.LOAD.") + c.format + " " + in)) << Key();
    EXPECT_NE(MessageText().find(std::string("(") + c.format + ") loaded."), std::string::npos) << MessageText();
    EXPECT_EQ(Memory(0x1234, 5000), source);
    if (c.exact) {
      EXPECT_EQ(Memory(0x1233, 1), Bytes{0xEE});
      EXPECT_EQ(Memory(0x1234 + 5000, 1), Bytes{0xEE});
    }
    // Saved as a binary image of the range: the same bytes.
    const std::string out = Path("out.bin");
    ASSERT_TRUE(Zov("Data.SAVE.Binary " + out + " 0x1234--0x25BB")) << Key();
    EXPECT_EQ(Shell("cmp " + out + " " + bin), 0);
  }
}

TEST_F(ZovSrecTest, SavedRecordsAreReadByTheSrecordTools) {
  if (!HaveTool("srec_cmp") || !HaveTool("srec_info")) GTEST_SKIP() << "srecord tools missing";
  const Bytes source = Random(10000, 11);
  const std::string bin = Path("src.bin");
  PutFile(bin, source);
  {
    auto lock = box_.Lock();
    std::copy(source.begin(), source.end(), box_.controller.target.begin() + 0x8000);
  }
  for (const char* format : {"S1Record", "S2Record", "S3Record"}) {
    SCOPED_TRACE(format);
    const std::string out = Path("out.srec");
    for (const char* length : {"", " /RECORDLEN 0x10", " /RECORDLEN 0x100"}) {
      ASSERT_TRUE(Zov(std::string("Data.SAVE.") + format + " " + out + " 0x8000--0xA70F" + length)) << Key();
      EXPECT_EQ(Shell("srec_cmp " + out + " -motorola " + bin + " -binary -offset 0x8000"), 0) << length;
      EXPECT_EQ(Shell("srec_info " + out), 0);
    }
    // OFFSET moves the record addresses.
    ASSERT_TRUE(Zov(std::string("Data.SAVE.") + format + " " + out + " 0x8000--0xA70F /OFFSET 0x100"));
    EXPECT_EQ(Shell("srec_cmp " + out + " -motorola " + bin + " -binary -offset 0x8100"), 0);
  }
}

TEST_F(ZovSrecTest, HundredBytesAsS1GiveFourRecordsAndTheEndRecord) {
  Bytes data(100);
  for (int i = 0; i < 100; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  {
    auto lock = box_.Lock();
    std::copy(data.begin(), data.end(), box_.controller.target.begin() + 0x1000);
  }
  const std::string out = Path("hundred.s19");
  ASSERT_TRUE(Zov("Data.SAVE.S1Record " + out + " 0x1000--0x1063")) << Key();
  std::istringstream lines(ReadFile(out));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    got.push_back(line);
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].substr(0, 8), "S1231000");
  EXPECT_EQ(got[1].substr(0, 8), "S1231020");
  EXPECT_EQ(got[2].substr(0, 8), "S1231040");
  EXPECT_EQ(got[3], "S10710606061626302");
  EXPECT_EQ(got[4], "S9030000FC");
  // Read back at another place: the same bytes.
  ASSERT_TRUE(Zov("Data.LOAD.S1Record " + out + " 0x3000")) << Key();
  EXPECT_EQ(Memory(0x4000, 100), data);
}

TEST_F(ZovSrecTest, BadInputStopsOrWarnsAndKeepsWhatWasWritten) {
  struct Case {
    const char* text;
    bool ok;
    const char* key;          // of the error, or "" after a load
    std::uint32_t at;         // where the loaded bytes are looked for
    Bytes expected;
    bool warnings;
  };
  const Case cases[] = {
      {"S1050000AA55FB\n", true, "", 0x100, {0xAA, 0x55}, false},
      {"S1050000AA55FC\n", true, "", 0x100, {0xAA, 0x55}, true},
      // The lower-case digit ends the load; the block written before it stays.
      {"S1050000AA55FB\nS1050010AA55EB\nS1050002aa55F9\n", false, "#load_wrongchar", 0x100, {0xAA, 0x55}, false},
      {"S1050000AA55FB\nS1050010AA55EB\nS1050002aa55F9\n", false, "#load_wrongchar", 0x110, {0xAA, 0x55}, false},
      // A count too small for the address.
      {"S1050010AA55EB\nS1050000AA55FB\nS1020000FD\n", false, "#load_wrongchar", 0x110, {0xAA, 0x55}, false},
      {"S2030000FC\n", false, "#load_wrongchar", 0x100, {0xEE}, false},
      {"X1050000AA55FB\n", false, "#load_wrongchar", 0x100, {0xEE}, false},
      {"S105000", false, "#FILE_ERREOF", 0x100, {0xEE}, false},
      // Headers, counts and end records do not end the load; comments are skipped.
      {"S00600004844521B\nS9030000FC\n$comment\n>G section\n skipped\nS1050002AA55F9\n", true, "", 0x102, {0xAA, 0x55}, false},
  };
  const std::string in = Path("bad.s19");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fill(0, 0x400, 0xEE);
    PutFile(in, std::string(c.text));
    EXPECT_EQ(Zov("Data.LOAD.S1Record " + in + " 0x100"), c.ok) << Key();
    if (!c.ok) {
      EXPECT_EQ(Key(), c.key);
    }
    if (c.ok) {
      EXPECT_EQ(MessageText().find("with warnings") != std::string::npos, c.warnings) << MessageText();
    }
    EXPECT_EQ(Memory(c.at, static_cast<std::uint32_t>(c.expected.size())), c.expected);
  }
}

TEST_F(ZovSrecTest, TekHexRecordsAndChecksums) {
  const std::string in = Path("t.hex");
  // Data 0x11 0x22 at 0x1000: the sum of the digits and of the type.
  const auto record = [](const std::string& body, int adjust) {
    unsigned sum = 0;
    const std::string lengthText = [&] {
      char t[4];
      std::snprintf(t, sizeof t, "%02X", static_cast<unsigned>(body.size() + 5));
      return std::string(t);
    }();
    for (char ch : lengthText + "6" + body) sum += static_cast<unsigned>(ch >= 'A' ? ch - 'A' + 10 : ch - '0');
    char check[4];
    std::snprintf(check, sizeof check, "%02X", (sum + static_cast<unsigned>(adjust)) & 0xFF);
    return "%" + lengthText + "6" + check + body + "\n";
  };
  Fill(0, 0x2000, 0xEE);
  PutFile(in, record("410001122", 0) + "%0A81741000\n");
  ASSERT_TRUE(Zov("Data.LOAD.TekHex " + in)) << Key();
  EXPECT_EQ(Memory(0x1000, 3), (Bytes{0x11, 0x22, 0xEE}));
  EXPECT_EQ(MessageText().find("with warnings"), std::string::npos) << MessageText();
  PutFile(in, record("410001122", 1));
  ASSERT_TRUE(Zov("Data.LOAD.TekHex " + in + " 0x10")) << Key();
  EXPECT_EQ(Memory(0x1010, 2), (Bytes{0x11, 0x22}));
  EXPECT_NE(MessageText().find("with warnings"), std::string::npos) << MessageText();
  // Only a termination record: nothing is loaded, and that is no error.
  Fill(0, 0x2000, 0xEE);
  PutFile(in, "%0A81741000\n");
  ASSERT_TRUE(Zov("Data.LOAD.TekHex " + in)) << Key();
  EXPECT_EQ(Memory(0x1000, 1), Bytes{0xEE});
  // TekHex is not a save format.
  EXPECT_FALSE(Zov("Data.SAVE.TekHex " + in + " 0x1000--0x10FF"));
}

TEST_F(ZovSrecTest, RecordLengthBoundsAndUnmappedWrites) {
  const std::string out = Path("o.s19");
  EXPECT_FALSE(Zov("Data.SAVE.S1Record " + out + " 0x0--0xFF /RECORDLEN 0"));
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  EXPECT_FALSE(Zov("Data.SAVE.S1Record " + out + " 0x0--0xFF /RECORDLEN 0x101"));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  ASSERT_TRUE(Zov("Data.SAVE.S1Record " + out + " 0x0--0xFF /RECORDLEN 7")) << Key();
  EXPECT_EQ(ZOV_SrecRecordLength(), 7u);
  EXPECT_EQ(ReadFile(out).substr(0, 4), "S10A");
  // A save needs a range.
  EXPECT_FALSE(Zov("Data.SAVE.S3Record " + out));
  EXPECT_NE(Key(), "");
  // Verified loads read every block back.
  const std::string in = Path("u.s19");
  PutFile(in, std::string("S1050000AA55FB\n"));
  ASSERT_TRUE(Zov("Data.LOAD.S1Record " + in + " 0x200 /Verify")) << Key();
  EXPECT_EQ(Memory(0x200, 2), (Bytes{0xAA, 0x55}));
  // No module at the address: the load reports it and the data are lost.
  ZOV_SetDefaultAccess(kMapDefaultClass);
  Fill(0, 0x400, 0xEE);
  ASSERT_TRUE(Zov("Data.LOAD.S1Record " + in + " 0x100")) << Key();
  EXPECT_EQ(Memory(0x100, 2), (Bytes{0xEE, 0xEE}));
  EXPECT_NE(MessageText().find("with warnings"), std::string::npos) << MessageText();
}

}  // namespace
