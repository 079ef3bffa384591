// The trigger pod, TRONCHIP and the target module against the loopback box
// emulator: the pod's settings request (time filter table, patterns, modes,
// polarities), the locked group without a pod, the options and reset-out
// requests of the target module, and TARGET.PLOAD of Intel HEX images made
// by objcopy and srec_cat (tests/trace/fixtures/pload/make_pload.sh) and of
// damaged ones; the STOre lines of both components.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "drivers/link.h"
#include "emu/emubpnios.h"
#include "emu/emudev.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/link_session.h"
#include "trace/methods/trpod.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::int32_t kPodModule = 2;
constexpr std::int32_t kTargetModule = 3;

// Runs one command line and gives the message key on failure, an empty string on success. The
// message line is cleared first so that a key left by an earlier command can't be taken for this
// one's. A command that succeeds with a warning also gives an empty string, so the warning has to
// be read from WIN_MessageHelpKey() afterwards.
std::string Cmd(const std::string& line) {
  WIN_ClearMessageLine();
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
}

// Byte i of the binaries behind the HEX fixtures.
std::vector<std::uint8_t> Binary(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  // Gives 3, 10, 17 and so on, repeating after 256 bytes. As 4096 is a multiple of 256, two full
  // pieces would hold the same bytes, so offsets have to be checked apart from the data.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
  return b;
}

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/pload/" + name;
}

class TrPodTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before the box is used.
    if (HasFatalFailure()) return;
    SetModules(kPodModule, kTargetModule);
    TRPOD_Reset();
    TARGET_Settings() = TargetModuleSettings{};
    // Has to come last, so that a request sent by the steps above isn't counted by the test.
    Clear();
  }
  void TearDown() override {
    // The module addresses are global and outlive the fixture, so they go back to -1, which means
    // no module.
    SetModules(-1, -1);
    BoxEmulatorTest::TearDown();
  }
  static void SetModules(std::int32_t pod, std::int32_t target) {
    LINK_ModuleAddresses().triggerA = pod;
    LINK_ModuleAddresses().triggerB = target;
  }
  void Clear() {
    auto lock = box_.Lock();
    box_.channel0Records.clear();
  }
  // Returns a copy made under the emulator's lock, so callers can go through it without holding
  // the lock.
  std::vector<LinkBoxEmulator::ModuleRecord> Records() {
    auto lock = box_.Lock();
    return box_.channel0Records;
  }
  // The last pod request (code 15, 25 bytes).
  std::vector<std::uint8_t> LastPodRequest() {
    const auto records = Records();
    EXPECT_FALSE(records.empty());
    // ASSERT macros need a void function, so the failure is only noted above and a zeroed request
    // goes back, which keeps the callers' indexes up to 24 valid.
    if (records.empty()) return std::vector<std::uint8_t>(25, 0);
    const auto& r = records.back();
    EXPECT_EQ(r.module, kPodModule);
    EXPECT_EQ(r.data.size(), 25u);
    EXPECT_EQ(r.data[8], 15);
    std::vector<std::uint8_t> d = r.data;
    d.resize(25);
    return d;
  }
  std::string Store(const std::string& component) {
    const std::string path = dir_ / "store.cmm";
    // This check matters to tests that look for a text being absent: a failed STOre would leave
    // nothing to read, and such a test would pass on the empty string.
    EXPECT_EQ(Cmd("STOre " + path + " " + component + " ND"), "");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The image pieces the target module received: offset, length, data.
  struct Piece {
    std::uint32_t offset;
    // The length stated in the request; Pieces() checks that as many data bytes follow it.
    std::uint32_t length;
    std::vector<std::uint8_t> data;
  };
  std::vector<Piece> Pieces() {
    std::vector<Piece> pieces;
    for (const auto& r : Records()) {
      EXPECT_EQ(r.module, kTargetModule);
      EXPECT_EQ(r.data[8], 12);
      // The offset is at byte 16 and the length at byte 24, both with the low byte first; the
      // image data starts at byte 144.
      Piece p{LoadU32LE(&r.data[16]), LoadU32LE(&r.data[24]), {}};
      EXPECT_EQ(r.data.size(), 144u + p.length);
      // The empty piece that ends a download is exactly 144 bytes long and leaves data empty.
      if (r.data.size() > 144) p.data.assign(r.data.begin() + 144, r.data.end());
      pieces.push_back(std::move(p));
    }
    return pieces;
  }
  std::string WriteHex(const std::string& text) {
    const std::string path = dir_ / "image.hex";
    // Binary mode keeps the line ends as the test wrote them. The temporary stream is closed at
    // the end of this statement, so the file is complete before a command opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(TrPodTest, TimeFilterTable) {
  struct Case {
    const char* mode;
    const char* command;
    std::int64_t time;  // kept, in 1/12.8 ns
    // 0 counts steps of 128 units (10 ns), 1 counts steps of 1280 units (100 ns), 2 uses the taps
    // of the delay line.
    std::uint8_t range;
    // For ranges 0 and 1 this is 0xFFFF less the number of steps: 1.5 us is 19200 units, 150 steps
    // of 128. For range 2 it is 0x7FFF shifted right by the number of taps: 50 ns is 640 units,
    // which holds 5 taps of 121, so 605 units are kept.
    std::uint16_t preset;
  };
  const Case cases[] = {
      // 99 ns (1267 units): below 100 ns the delay line, 10 taps of 121.
      {"DATA", "TRPOD.TIME 99ns", 1210, 2, 0x7FFF >> 10},
      {"DATA", "TRPOD.TIME 100ns", 1280, 0, 0xFFF5},
      {"DATA", "TRPOD.TIME 1.5us", 19200, 0, 0xFFFF - 150},
      {"DATA", "TRPOD.TIME 100us", 1280000, 1, 0xFFFF - 1000},
      // Above 3.2767 ms: 32767 steps of 100 ns.
      {"DATA", "TRPOD.TIME 3.2767ms", 32767LL * 1280, 1, 0x8000},
      {"DATA", "TRPOD.TIME 10ms", 32767LL * 1280, 1, 0x8000},
      {"DATA", "TRPOD.TIME", 0, 2, 0x7FFF},
      // SHORTER counts taps of 115 and two more.
      {"SHORTER", "TRPOD.TIME", 230, 2, 0x7FFF},
      {"SHORTER", "TRPOD.TIME 99ns", 1265, 2, 0x7FFF >> 9},
      {"GLITCH", "TRPOD.TIME 50ns", 605, 2, 0x7FFF >> 5},
  };
  for (const Case& c : cases) {
    // The mode has to be set before the time because it decides the tap length: the same 99 ns
    // become 10 taps of 121 in DATA but 11 taps of 115 in SHORTER, where the shift is 11 - 2 = 9.
    ASSERT_EQ(Cmd(std::string("TRPOD.MODE ") + c.mode), "") << c.mode;
    ASSERT_EQ(Cmd(c.command), "") << c.command;
    EXPECT_EQ(TRPOD_Settings().time, c.time) << c.command;
    const auto r = LastPodRequest();
    // Bits 3 to 5 of byte 20 hold the range; the preset follows in bytes 21 and 22, low byte
    // first.
    EXPECT_EQ((r[20] >> 3) & 7, c.range) << c.command;
    EXPECT_EQ(r[21] | r[22] << 8, c.preset) << c.command;
  }
}

TEST_F(TrPodTest, PatternsModesAndPolaritiesGoIntoTheRequest) {
  ASSERT_EQ(Cmd("TRPOD.DATA 0y1xxxxxx0"), "");
  EXPECT_EQ(TRPOD_Settings().dataValue, 0x80u);
  EXPECT_EQ(TRPOD_Settings().dataMask, 0x7Eu);
  auto r = LastPodRequest();
  // From byte 16: the data mask, the inverted data value (0x80 becomes 0x7F), the same pair for
  // the clock, the mode byte, the preset 0x7FFF with its low byte first, the on byte, and 0xFF.
  const std::vector<std::uint8_t> expected = {0x7E, 0x7F, 0xFF, 0xFF, 0x40 | 2 << 3, 0xFF, 0x7F, 0x00, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 16, r.end()), expected);

  // A plain value makes all eight lines significant.
  ASSERT_EQ(Cmd("TRPOD.CLOCK 0x5A"), "");
  r = LastPodRequest();
  EXPECT_EQ(r[18], 0x00);
  // The value goes out inverted: 0x5A becomes 0xA5.
  EXPECT_EQ(r[19], 0xA5);

  struct Case {
    const char* command;
    // Bits 0 to 2 are the mode, 0x40 is set for a negative clock polarity and 0x80 for a negative
    // data polarity.
    std::uint8_t byte20;  // mode, range 2 (time 0), polarities
  };
  const Case cases[] = {
      {"TRPOD.MODE CLOCK", 0x40 | 0x10 | 1}, {"TRPOD.MODE SYNC", 0x40 | 0x10 | 2},
      {"TRPOD.MODE LONGER", 0x40 | 0x10 | 3}, {"TRPOD.MODE GLITCH+", 0x40 | 0x10 | 5},
      {"TRPOD.MODE GLITCH-", 0x40 | 0x10 | 6}, {"TRPOD.M GLITCH", 0x40 | 0x10 | 7},
      {"TRPOD.DATAPOL -", 0x80 | 0x40 | 0x10 | 7}, {"TRPOD.CLOCKPOL +", 0x80 | 0x10 | 7},
      {"TRPOD.DPOL +", 0x10 | 7},
  };
  // The rows build on each other and can't be reordered freely: the polarity rows expect mode 7
  // from the GLITCH row, and the last two expect the polarity changes made before them.
  for (const Case& c : cases) {
    ASSERT_EQ(Cmd(c.command), "") << c.command;
    EXPECT_EQ(LastPodRequest()[20], c.byte20) << c.command;
  }
  // MODE alone shows the mode and sends nothing.
  Clear();
  ASSERT_EQ(Cmd("TRPOD.MODE"), "");
  char line[64] = {};
  WIN_CopyMessageText(line, sizeof line);
  EXPECT_EQ(std::string(line).substr(0, 12), "mode: GLITCH") << line;
  EXPECT_TRUE(Records().empty());
  ASSERT_EQ(Cmd("TRPOD.ON"), "");
  EXPECT_EQ(LastPodRequest()[23], 0xFF);
  ASSERT_EQ(Cmd("TRPOD.OFF"), "");
  EXPECT_EQ(LastPodRequest()[23], 0x00);
  EXPECT_NE(Cmd("TRPOD.DATAPOL x"), "");
  ASSERT_EQ(Cmd("TRPOD.RESet"), "");
  // After the reset all lines are don't-care with value 0, which is sent inverted as 0xFF. Byte 20
  // is 0x50: mode 0, range 2, clock polarity negative, data polarity positive.
  r = LastPodRequest();
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 16, r.begin() + 21),
            (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x50}));
}

TEST_F(TrPodTest, WithoutAPodTheCommandsAreLockedAndNothingIsStored) {
  SetModules(-1, -1);
  EXPECT_EQ(Cmd("TRPOD.TIME 100ns"), "##cbf_lockcomm");
  EXPECT_EQ(Cmd("TRPOD.ON"), "##cbf_lockcomm");
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(Store("TRPOD").find("TRPOD"), std::string::npos);
  // Applied without a pod the time is still brought to the pod's steps.
  TRPOD_Settings().time = 1300;
  // 1300 units hold 10 whole steps of 128, so the time is cut down to 1280.
  TRPOD_Apply();
  EXPECT_EQ(TRPOD_Settings().time, 1280);
  EXPECT_TRUE(Records().empty());
  SetModules(kPodModule, kTargetModule);
  EXPECT_EQ(Cmd("TRPOD.ON"), "");
  // The size of exactly 1 also shows that nothing from the time without a pod was held back and
  // sent later.
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(TrPodTest, StoreWritesThePodSettings) {
  ASSERT_EQ(Cmd("TRPOD.MODE GLITCH-"), "");
  ASSERT_EQ(Cmd("TRPOD.DATA 0y1xxxxxx0"), "");
  ASSERT_EQ(Cmd("TRPOD.DATAPOL -"), "");
  ASSERT_EQ(Cmd("TRPOD.TIME 100us"), "");
  ASSERT_EQ(Cmd("TRPOD.ON"), "");
  const std::string text = Store("TRPOD");
  for (const char* line : {" TRPOD.RESET\n", " TRPOD.MODE GLITCH-\n", " TRPOD.DATA 0y1xxxxxx0\n",
                           " TRPOD.DATAPOL - \n", " TRPOD.CLOCK 0yxxxxxxxx\n", " TRPOD.CLOCKPOL - \n",
                           " TRPOD.ON\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // Only the keyword is looked for here; the time's value is checked below, after the stored lines
  // have been run.
  EXPECT_NE(text.find(" TRPOD.TIME"), std::string::npos) << text;
  // The lines restore the settings.
  const TriggerPodSettings kept = TRPOD_Settings();
  // Without this reset the comparisons below would pass even if the stored file did nothing, as
  // the settings would still be in place.
  ASSERT_EQ(Cmd("TRPOD.RESet"), "");
  ASSERT_EQ(Cmd("DO " + std::string(dir_ / "store.cmm")), "");
  // DO only starts the script, so the system has to be stepped until it ends. The limit of 100
  // steps keeps a script that never ends from hanging the test.
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(TRPOD_Settings().mode, kept.mode);
  EXPECT_EQ(TRPOD_Settings().dataValue, kept.dataValue);
  EXPECT_EQ(TRPOD_Settings().dataMask, kept.dataMask);
  EXPECT_EQ(TRPOD_Settings().dataPol, kept.dataPol);
  EXPECT_EQ(TRPOD_Settings().time, kept.time);
  EXPECT_EQ(TRPOD_Settings().on, 1);
}

TEST_F(TrPodTest, TrOnchipSetsThePlannerFlags) {
  ASSERT_EQ(Cmd("TRONCHIP.CONVert OFF"), "");
  EXPECT_FALSE(EMU_OnchipConvert());
  ASSERT_EQ(Cmd("TRONCHIP.VARCONVERT OFF"), "");
  EXPECT_FALSE(TRONCHIP_VarConvert());
  std::string text = Store("TRONCHIP");
  EXPECT_NE(text.find(" TRONCHIP.RESET\n TRONCHIP.CONV OFF\n TRONCHIP.VARCONVERT OFF\n \n"), std::string::npos)
      << text;
  // RESet turns CONVert on and leaves VarCONVert.
  ASSERT_EQ(Cmd("TO.RES"), "");
  EXPECT_TRUE(EMU_OnchipConvert());
  EXPECT_FALSE(TRONCHIP_VarConvert());
  ASSERT_EQ(Cmd("TO.VCONV ON"), "");
  text = Store("TO");
  EXPECT_NE(text.find(" TRONCHIP.CONV ON\n TRONCHIP.VARCONVERT ON\n"), std::string::npos) << text;
  // The reset of all components turns both on.
  ASSERT_EQ(Cmd("TO.CONV OFF"), "");
  ASSERT_EQ(Cmd("TO.VCONV OFF"), "");
  TRONCHIP_Reset();
  EXPECT_TRUE(EMU_OnchipConvert());
  EXPECT_TRUE(TRONCHIP_VarConvert());
}

TEST_F(TrPodTest, TargetOptionsAndResetOut) {
  ASSERT_EQ(Cmd("TARGET.OPTION MAP ON"), "");
  ASSERT_EQ(Cmd("TARGET.RESETOUT"), "");
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  // Byte 16 is the MAP option and byte 17 the reset line. OPTION MAP ON sends the first request;
  // RESETOUT sends the other two, a pulse that sets the line and clears it again while MAP stays
  // on.
  const std::uint8_t expected[3][2] = {{0xFF, 0x00}, {0xFF, 0xFF}, {0xFF, 0x00}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].module, kTargetModule);
    EXPECT_EQ(records[i].data.size(), 20u);
    EXPECT_EQ(records[i].data[8], 10);
    EXPECT_EQ(records[i].data[16], expected[i][0]) << i;
    EXPECT_EQ(records[i].data[17], expected[i][1]) << i;
  }
  EXPECT_EQ(TARGET_Settings().resetOut, 0);
  // Without a target module the setting changes and nothing is sent.
  SetModules(kPodModule, -1);
  Clear();
  ASSERT_EQ(Cmd("TARGET.O MAP OFF"), "");
  EXPECT_EQ(TARGET_Settings().map, 0);
  EXPECT_TRUE(Records().empty());
}

TEST_F(TrPodTest, PLoadSendsTheImagesOfObjcopyAndSrecCat) {
  struct Case {
    const char* file;
    std::size_t size;
  };
  const Case cases[] = {
      {"objcopy_1.hex", 1},       {"objcopy_4096.hex", 4096}, {"objcopy_4097.hex", 4097},
      {"srec_1.hex", 1},          {"srec_4096.hex", 4096},    {"srec_4097.hex", 4097},
  };
  for (const Case& c : cases) {
    Clear();
    ASSERT_EQ(Cmd("TARGET.PLOAD " + Fixture(c.file)), "") << c.file;
    const std::vector<std::uint8_t> binary = Binary(c.size);
    const std::vector<Piece> pieces = Pieces();
    // Pieces of 4096 bytes from 0, then an empty one at the next multiple.
    const std::size_t full = (c.size + 4095) / 4096;
    ASSERT_EQ(pieces.size(), full + 1) << c.file;
    std::vector<std::uint8_t> received;
    for (std::size_t i = 0; i < full; ++i) {
      EXPECT_EQ(pieces[i].offset, 4096 * i) << c.file;
      EXPECT_EQ(pieces[i].length, std::min<std::size_t>(4096, c.size - 4096 * i)) << c.file;
      received.insert(received.end(), pieces[i].data.begin(), pieces[i].data.end());
    }
    EXPECT_EQ(received, binary) << c.file;
    EXPECT_EQ(pieces.back().offset, 4096 * full) << c.file;
    EXPECT_EQ(pieces.back().length, 0u) << c.file;
  }
}

TEST_F(TrPodTest, PLoadRefusesDamagedFilesAndSendsNothing) {
  const std::string pad(40, '0');
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"lower-case digits", ":0100000003fc\n"},
      {"bad digit in the record type", ":01000000G3FC\n" + pad},
      {"a character that starts no record", ":0100000003FC\nX\n" + pad},
      {"record cut by the end of the file", ":0100000003FC\n:0400000001020"},
      {"data beyond half the file length", ":0400F0000102030402\n"},
      {"extended address without its two bytes", ":0100000403F8\n:0100000003FC\n" + pad},
      {"segment address without its two bytes", ":0100000203FA\n:0100000003FC\n" + pad},
      {"extended address puts the data beyond the buffer", ":020000040001F9\n:0100000003FC\n$" + pad + "\n"},
  };
  // Several texts hold a good record ahead of the damaged one, and still no piece may go out, so
  // the file has to be decoded to its end before sending starts. In the last text the data lands
  // at 0x10000 (65536), while the file has 72 characters and so allows only 36 bytes.
  for (const Case& c : cases) {
    Clear();
    EXPECT_EQ(Cmd("TARGET.PLOAD " + WriteHex(c.text)), "!!illegal file") << c.name;
    EXPECT_TRUE(Records().empty()) << c.name;
  }
  Clear();
  EXPECT_EQ(Cmd("TARGET.PLOAD " + Fixture("lower.hex")), "!!illegal file");
  EXPECT_TRUE(Records().empty());
  EXPECT_NE(Cmd("TARGET.PLOAD " + std::string(dir_ / "missing.hex")), "");
  EXPECT_TRUE(Records().empty());
}

TEST_F(TrPodTest, PLoadWarnsOfAWrongChecksumAndStillSends) {
  // The second record's sum is wrong; comments and the end record are
  // passed over, the bytes that no record fills go as zeros.
  const std::string text = "$ comment line\r\n:0100000011EE\r\n:01000200227B\r\n:00000001FF\r\n";
  ASSERT_EQ(Cmd("TARGET.PLOAD " + WriteHex(text)), "");
  // Cmd() gave an empty string because the command succeeded; the warning only shows in the
  // message line. The sum of 01 00 02 00 22 is 0x25, which calls for DB where the record has 7B.
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "!!wrong checksum");
  const auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  // Byte 1 lies between the two records and is filled with 0; the image ends after the highest
  // byte written, at address 2.
  EXPECT_EQ(pieces[0].data, (std::vector<std::uint8_t>{0x11, 0x00, 0x22}));
  EXPECT_EQ(pieces[1].offset, 4096u);
}

TEST_F(TrPodTest, PLoadPlacesDataAtTheExtendedAddress) {
  // Base 0x10000 by an extended linear (type 4) and by an extended segment
  // record (type 2, as objcopy writes them above 64 KB); the file is long
  // enough (comment padding) for an image above 64 KB.
  for (const char* extended : {":020000040001F9\n", ":020000021000EC\n"}) {
    Clear();
    // The two bytes go to 0x10010 and 0x10011, so the image needs 65554 bytes. An image may be at
    // most half as long as its file, and 140000 characters of comment allow for about 70000.
    const std::string text = extended + std::string(":02001000ABCD76\n$") + std::string(140000, '-') + "\n";
    ASSERT_EQ(Cmd("TARGET.PLOAD " + WriteHex(text)), "") << extended;
    const auto pieces = Pieces();
    ASSERT_EQ(pieces.size(), 18u) << extended;  // 0x10012 bytes: 17 pieces and the empty one
    EXPECT_EQ(pieces[16].offset, 0x10000u);
    EXPECT_EQ(pieces[16].length, 0x12u);
    EXPECT_EQ(pieces[16].data[0x10], 0xAB);
    EXPECT_EQ(pieces[16].data[0x11], 0xCD);
    EXPECT_EQ(pieces[17].offset, 0x11000u);
  }
}

TEST_F(TrPodTest, PLoadStopsAtAFailedPiece) {
  {
    auto lock = box_.Lock();
    // A status other than 0 makes the box report each exchange as failed. The inner block gives
    // the lock back before the command runs and before Records() takes it again.
    box_.channel0Status = 7;
  }
  // The command itself still counts as executed, so the failure has to be read from the message
  // line below. Of the three pieces of a 4097-byte image only the first goes out.
  ASSERT_EQ(Cmd("TARGET.PLOAD " + Fixture("objcopy_4097.hex")), "");
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_NE(std::string(WIN_MessageHelpKey()), "");
}

}  // namespace

namespace {

// Turns the drawn buffer into text, one line per row. Rows are bufferWidth cells apart even though
// fewer are read, and only the low 8 bits of a cell are the character. The text is only as fresh
// as the last WIN_DrawAll().
std::string WindowText(WindowRecord& w) {
  std::string text;
  for (int y = 0; y < w.bufferHeight - w.bufferTop; ++y) {
    for (int x = 0; x < w.bufferWidth - w.bufferLeft; ++x)
      text += static_cast<char>(w.Body()[static_cast<std::ptrdiff_t>(y) * w.bufferWidth + x] & 0xFF);
    text += '\n';
  }
  return text;
}

const ElementEntry* ElementNumbered(const WindowRecord& w, int number) {
  // The element table has no count; an entry with enable 0 ends it.
  for (const ElementEntry* e = w.geometry.elements; e->enable; ++e)
    if (e->number == number) return e;
  return nullptr;
}

// Builds the command of an element without running it, so the settings stay as they are; returned
// stands for the text typed into an input field.
std::string ElementCommand(const WindowRecord& w, int number, const char* returned = "") {
  const ElementEntry* e = ElementNumbered(w, number);
  EXPECT_NE(e, nullptr) << number;
  if (!e) return "";
  bool run = false;
  return WIN_BuildElementCommand(*e, returned, &run);
}

TEST_F(TrPodTest, PodWindowShowsTheSettingsAndItsButtonsBuildThePatterns) {
  ASSERT_EQ(Cmd("TRPOD.DATA 0y1xxxxxx0"), "");
  {
    auto lock = box_.Lock();
    // The answer to request code 16: the first byte is the live input, the second tells whether a
    // trigger occurred. 0xA5 is the 10100101 looked for in the window.
    box_.channel0Answers[16] = {0xA5, 0x00};
  }
  ASSERT_EQ(Cmd("TRPOD"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const std::string text = WindowText(*w);
  for (const char* shown : {"DATA", "GLITCH+", "SHORTER", "0y1xxxxxx0", "0yxxxxxxxx", " 10100101", "RESet"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  EXPECT_EQ(TRPOD_LiveInput(), 0xA5);
  // Elements: 1-8 the modes, 20 time, 23 clock, 24 data, 25-28 polarities,
  // 29-31 OFF, ON, RESet; 40 + line the clock's 0 buttons, 50 + line its 1
  // buttons, 60 and 70 the data's.
  struct Case {
    int number;
    const char* returned;
    std::string command;
  };
  const Case cases[] = {
      {8, "", "TP.M GLITCH"},
      {6, "", "TP.M GLITCH+"},
      {20, "1us", "TP.T 1us"},
      {24, "0y0101xxxx", "TP.D 0y0101xxxx"},
      // Data line 7 is 1: its 1 button makes it don't-care, its 0 button sets 0.
      {77, "", "TP.D 0yxxxxxxx0"},
      {67, "", "TP.D 0y0xxxxxx0"},
      // Line 1 is don't-care: either button sets it.
      {71, "", "TP.D 0y1xxxxx10"},
      {60, "", "TP.D 0y1xxxxxxx"},
      {53, "", "TP.C 0yxxxx1xxx"},
      {26, "", "TP.CPOL -"},
      {27, "", "TP.DPOL +"},
      {30, "", "TP.ON"},
      {31, "", "TP.RES"},
  };
  for (const Case& c : cases) EXPECT_EQ(ElementCommand(*w, c.number, c.returned), c.command) << c.number;
  // The commands do what the window shows.
  ASSERT_EQ(Cmd(ElementCommand(*w, 77)), "");
  EXPECT_EQ(TRPOD_Settings().dataMask, 0xFEu);
  WIN_Close(*w);
}

TEST_F(TrPodTest, ActivityStripMarksTriggersEvery500Ms) {
  {
    auto lock = box_.Lock();
    box_.channel0Answers[16] = {0x3C, 0x01};
  }
  TRPOD_PollStatus(1000);
  EXPECT_EQ(TRPOD_LiveInput(), 0x3C);
  // The strip has ten places with the newest at the right; \x05 marks a trigger.
  EXPECT_EQ(TRPOD_ActivityStrip(), std::string(9, ' ') + '\x05');
  Clear();
  {
    auto lock = box_.Lock();
    box_.channel0Answers[16] = {0x3D, 0x00};
  }
  TRPOD_PollStatus(1400);  // no step yet
  EXPECT_EQ(TRPOD_ActivityStrip(), std::string(9, ' ') + '\x05');
  TRPOD_PollStatus(1500);
  // 500 ms after the first poll the strip moves one place left, and the new place stays blank
  // because this answer reports no trigger.
  EXPECT_EQ(TRPOD_ActivityStrip(), std::string(8, ' ') + "\x05 ");
  EXPECT_EQ(TRPOD_LiveInput(), 0x3D);
  const auto records = Records();
  // Both polls since Clear() asked the pod, also the one at 1400 that didn't move the strip: the
  // live input is refreshed at each poll.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].data.size(), 16u);
  EXPECT_EQ(records[0].data[8], 16);
  EXPECT_EQ(records[0].module, kPodModule);
  // Without a pod nothing is asked; the strip still moves.
  SetModules(-1, -1);
  Clear();
  TRPOD_PollStatus(2000);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(TRPOD_ActivityStrip(), std::string(7, ' ') + "\x05  ");
}

TEST_F(TrPodTest, TrOnchipWindowTogglesTheSettings) {
  ASSERT_EQ(Cmd("TRONCHIP.state"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const std::string text = WindowText(*w);
  for (const char* shown : {"CONVert", "VarCONVert", "RESet"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  EXPECT_EQ(ElementCommand(*w, 1), "TO.CONV OFF");
  ASSERT_EQ(Cmd("TO.CONV OFF"), "");
  // The button offers the opposite of the present setting and follows it without the window being
  // drawn again.
  EXPECT_EQ(ElementCommand(*w, 1), "TO.CONV ON");
  EXPECT_EQ(ElementCommand(*w, 2), "TO.VCONV OFF");
  EXPECT_EQ(ElementCommand(*w, 3), "TO.RES");
  WIN_Close(*w);
}

}  // namespace
