// The JTAG group and its script functions against the loopback box
// emulator, whose TAP loops TDI back to TDO: pins, shifts through TMS and
// TDI (the bytes of their sequences, the 64 bits kept, long shifts split
// into messages within the payload limit), the lock, the pin window, FPGA
// images and the rows of the JTAG player; the recorded pin states decoded
// by sigrok's JTAG decoder into the TAP states the shifts walk through.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emujtag.h"
#include "emu/emusystem.h"
#include "tests/support/peers.h"
#include "tests/views/boxlink_fixture.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kQueueMode = 0x20;  // a debug interface with JTAG lines

// A bit pattern that is not periodic within 64 bits.
std::vector<std::uint8_t> Bits(std::size_t n) {
  std::vector<std::uint8_t> bits(n);
  std::uint32_t x = 0x2545F491u;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bits[i] = static_cast<std::uint8_t>(x & 1);
  }
  return bits;
}

std::uint64_t First64(const std::vector<std::uint8_t>& bits) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bits.size() && i < 64; ++i) v |= static_cast<std::uint64_t>(bits[i]) << i;
  return v;
}

std::string BitWords(const std::vector<std::uint8_t>& bits) {
  std::string s;
  for (std::uint8_t b : bits) s += b ? " 1" : " 0";
  return s;
}

class JtagTest : public BoxLinkTest {
 protected:
  JtagTest() : BoxLinkTest(kQueueMode) {}
  void SetUp() override {
    BoxLinkTest::SetUp();
    EMU_SystemConfig().slowJtag = false;
    EMU_ResetJtag();
  }
};

TEST(JtagSequence, BytesOfEachShiftKind) {
  struct Case {
    const char* name;
    std::uint32_t pin;
    std::vector<std::uint8_t> bits;
    int tck;
    bool slow;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"TDI, TCK low", kJtagTdi, {1, 0}, 0, false, {0x07, 0x00, 0x0F, 0x0E, 0x06, 0x00, 0x0F, 0x0E}},
      {"TMS, TCK high", kJtagTms, {0}, 1, false, {0x0A, 0x00, 0x0E, 0x0F}},
      {"slow clock waits", kJtagTdi, {1}, 0, true, {0x07, '~', 0x00, 0x0F, '~', 0x0E}},
      {"register shift of one bit", kJtagTdi | kJtagInverted, {1}, 0, false, {0x0B, 0x07, 0x00, 0x0F, 0x0E}},
      {"register shift sets TMS before its last bit",
       kJtagTdi | kJtagInverted,
       {0, 1},
       0,
       false,
       {0x06, 0x00, 0x0F, 0x0E, 0x0B, 0x07, 0x00, 0x0F, 0x0E}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EMU_JtagShiftSequence(c.pin, c.bits, c.tck, c.slow), c.bytes) << c.name;
    // A loop-back reply (TDO reads what the set byte put on TDI) gives the
    // bits back.
    std::vector<std::uint8_t> reply(c.bytes.size(), 0);
    std::uint8_t tdi = 0;
    for (std::size_t i = 0; i < reply.size(); ++i) {
      const std::uint8_t b = c.bytes[i];
      if (b != kJtagWait && (b & 0xFC) == kJtagTdi) tdi = b & 1;
      if (b == kJtagTdo) reply[i] = tdi;
    }
    EXPECT_EQ(EMU_JtagShiftResult(reply, c.bits.size(), c.pin, c.slow), First64(c.bits)) << c.name;
  }
}

TEST(JtagSequence, PiecesAreWholeBitsWithinThePayloadLimit) {
  struct Case {
    std::uint32_t limit;
    bool locked;
    std::size_t unit;
    std::size_t piece;
  };
  for (const Case& c : {Case{15360, false, 4, 15352}, Case{15360, true, 6, 15354}, Case{4096, false, 6, 4086},
                        Case{4096, true, 0, 4090}, Case{0xFFFFFFFFu, false, 4, 16392}}) {
    const std::size_t piece = EMU_JtagPieceLength(c.limit, c.locked, c.unit);
    EXPECT_EQ(piece, c.piece) << c.limit << " " << c.unit;
    if (c.unit) {
      EXPECT_EQ(piece % c.unit, 0u);
    }
  }
}

TEST_F(JtagTest, ShiftTdiOf70BitsGivesTheFirst64) {
  const std::vector<std::uint8_t> bits = Bits(70);
  ASSERT_TRUE(Run("JTAG.SHIFTTDI" + BitWords(bits))) << Key();
  EXPECT_EQ(Eval("JTAG.SHIFT()"), First64(bits));
  const LoopbackTap tap = Tap();
  // The TCK read, then the shift in one message: four bytes per bit.
  ASSERT_EQ(tap.sequences.size(), 2u);
  EXPECT_EQ(tap.sequences[0], std::vector<std::uint8_t>{kJtagTck});
  EXPECT_EQ(tap.sequences[1].size(), 280u);
  EXPECT_EQ(tap.payloadLengths[1], 287u);
  EXPECT_EQ(tap.subCodes[1], 255);  // beyond 254 bytes
  EXPECT_EQ(tap.subCodes[0], 8);
  EXPECT_TRUE(tap.terminated[1]);
}

TEST_F(JtagTest, SlowClockAndRegisterShiftReadTheRightBytes) {
  EMU_SystemConfig().slowJtag = true;
  const std::vector<std::uint8_t> bits = Bits(9);
  ASSERT_TRUE(Run("JTAG.SHIFTREG" + BitWords(bits))) << Key();
  EXPECT_EQ(Eval("JTAG.SHIFT()"), First64(bits));
  const LoopbackTap tap = Tap();
  ASSERT_EQ(tap.sequences.size(), 2u);
  EXPECT_EQ(tap.sequences[1].size(), 9u * 6 + 1);
  EXPECT_EQ(tap.sequences[1][8 * 6], kJtagTmsLast);
  EXPECT_TRUE(tap.tms);
}

TEST_F(JtagTest, AValueListShiftsItsBytesLeastSignificantBitFirst) {
  // 1600 bytes: beyond a plain value list, within the 4096 of a shift.
  std::string line = "JTAG.SHIFTTDI %Quad";
  for (int i = 0; i < 200; ++i) line += " 0x" + std::string(i % 2 ? "8000000000000001" : "00000000000000A5");
  ASSERT_LT(line.size(), kCbfLineMax);
  ASSERT_TRUE(Run(line)) << Key();
  // Little-endian quads: the first byte is 0xA5.
  EXPECT_EQ(Eval("JTAG.SHIFT()"), 0xA5u);
  const LoopbackTap tap = Tap();
  EXPECT_EQ(tap.shiftedIn.size(), 0u);  // the TAP stays in Test-Logic-Reset
  std::size_t sent = 0;
  for (std::size_t i = 1; i < tap.sequences.size(); ++i) {
    EXPECT_LE(tap.payloadLengths[i], EMU_PayloadLimit());
    sent += tap.sequences[i].size();
  }
  EXPECT_EQ(sent, 1600u * 8 * 4);
  EXPECT_GT(tap.sequences.size(), 3u);
}

TEST_F(JtagTest, A4096ByteShiftGoesOutInPiecesAndComesBackWhole) {
  struct Case {
    std::uint32_t limit;
    bool slow;
  };
  for (const Case c : {Case{kEmuDefaultPayloadLimit, true}, Case{4096, false}}) {
    SCOPED_TRACE(c.limit);
    EMU_SetPayloadLimit(c.limit);
    WithTap([](LoopbackTap& t) { t = LoopbackTap{}; });
    const std::vector<std::uint8_t> bits = Bits(4096 * 8);
    const std::vector<std::uint8_t> sequence = EMU_JtagShiftSequence(kJtagTdi, bits, 0, c.slow);
    ASSERT_EQ(sequence.size(), bits.size() * (c.slow ? 6 : 4));
    std::vector<std::uint8_t> reply;
    EMU_RunJtagSequence(sequence, c.slow ? 6 : 4, &reply);
    ASSERT_EQ(reply.size(), sequence.size());
    // Every bit read back: the TDO read byte of each bit.
    const std::size_t per = c.slow ? 6 : 4, at = c.slow ? 2 : 1;
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < bits.size(); ++j) wrong += reply[j * per + at] != bits[j];
    EXPECT_EQ(wrong, 0u);
    const LoopbackTap tap = Tap();
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < tap.sequences.size(); ++i) {
      EXPECT_LE(tap.payloadLengths[i], c.limit);
      EXPECT_EQ(tap.sequences[i].size() % per, 0u);
      joined.insert(joined.end(), tap.sequences[i].begin(), tap.sequences[i].end());
    }
    EXPECT_EQ(joined, sequence);
  }
}

TEST_F(JtagTest, AShortReplyIsRefused) {
  ASSERT_TRUE(Run("JTAG.SHIFTTDI 1 1")) << Key();
  WithTap([](LoopbackTap& t) { t.shortBy = 1; });
  EXPECT_FALSE(Run("JTAG.SHIFTTDI 0 0"));
  EXPECT_EQ(Key(), "#emu_errdebugp");
  EXPECT_EQ(EMU_Jtag().lastShift, 3u);
}

TEST_F(JtagTest, PinsAndThePinFunction) {
  ASSERT_TRUE(Run("JTAG.PIN TMS High TDI 0 ENable NTRST Low")) << Key();
  LoopbackTap tap = Tap();
  ASSERT_EQ(tap.sequences.size(), 4u);  // one message per pin
  EXPECT_EQ(tap.sequences[0], std::vector<std::uint8_t>{0x0B});
  EXPECT_EQ(tap.sequences[1], std::vector<std::uint8_t>{0x06});
  EXPECT_EQ(tap.sequences[2], std::vector<std::uint8_t>{0x26});
  EXPECT_EQ(tap.sequences[3], std::vector<std::uint8_t>{0x12});
  EXPECT_TRUE(tap.tms);
  EXPECT_TRUE(tap.enabled);
  EXPECT_EQ(Eval("JTAG.PIN(tms)"), 1u);
  EXPECT_EQ(Eval("JTAG.PIN(NTRST)"), 0u);
  // ENable is inverted: the function gives the inverse of the line level.
  EXPECT_EQ(Eval("JTAG.PIN(enable)"), 1u);
  ASSERT_TRUE(Run("JTAG.PIN DISable")) << Key();
  EXPECT_EQ(Eval("JTAG.PIN(ENABLE)"), 0u);
  EXPECT_FALSE(Run("EVAL JTAG.PIN(TMX)"));
  EXPECT_EQ(Key(), "##CBF_FCT_JTAGPIN_NAME_WRONG");
  EXPECT_FALSE(Run("JTAG.PIN TMX 1"));
  EXPECT_FALSE(Run("JTAG.PIN TMS"));
  // While the system is down the function reads nothing.
  const std::size_t sent = Tap().sequences.size();
  EMU_System().systemState = kSysDown;
  EXPECT_EQ(Eval("JTAG.PIN(TMS)"), 0u);
  EXPECT_EQ(Tap().sequences.size(), sent);
}

TEST_F(JtagTest, LockedPortSendsNoTerminatorAndUnlockReleasesIt) {
  ASSERT_TRUE(Run("JTAG.LOCK")) << Key();
  ASSERT_TRUE(Run("JTAG.PIN TDI 1")) << Key();
  ASSERT_TRUE(Run("JTAG.UNLOCK")) << Key();
  const LoopbackTap tap = Tap();
  ASSERT_EQ(tap.sequences.size(), 2u);
  EXPECT_TRUE(tap.lockedFlags[0]);
  EXPECT_EQ(tap.payloadLengths[0], 7u);
  EXPECT_FALSE(tap.terminated[0]);
  // The release: an empty sequence on the unlocked port.
  EXPECT_FALSE(tap.lockedFlags[1]);
  EXPECT_TRUE(tap.sequences[1].empty());
  EXPECT_EQ(tap.payloadLengths[1], 7u);
  EXPECT_TRUE(tap.terminated[1]);
  // RESet releases the lock on the host.
  ASSERT_TRUE(Run("JTAG.LOCK")) << Key();
  ASSERT_TRUE(Run("JTAG.RESet")) << Key();
  EXPECT_FALSE(EMU_Jtag().locked);
}

TEST_F(JtagTest, TheGroupAloneShowsThePinLevels) {
  WithTap([](LoopbackTap& t) { t.listLevels = {1, 0, 0, 1, 1, 0}; });
  ASSERT_TRUE(Run("JTAG")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const char* expected[] = {"00000 HIGH", "00001 LOW", "00002 LOW", "00003 HIGH", "00004 HIGH", "00005 LOW"};
  for (int line = 0; line < 6; ++line) EXPECT_EQ(BodyLine(*w, line), expected[line]) << line;
  EXPECT_NE(HeaderLine(*w).find("pin value"), std::string::npos);
  // A failing box shows its error and draws no levels.
  WithTap([](LoopbackTap& t) { t.status = 43; });
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0), "");
}

TEST_F(JtagTest, LoadRbfSendsTheFileInChunksAndEndsWithAnEmptyOne) {
  std::vector<std::uint8_t> image(20000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
  linktest::WriteBytes(dir_ / "fpga.rbf", image);
  ASSERT_TRUE(Run("JTAG.LOADRBF " + (dir_ / "fpga.rbf"))) << Key();
  const LoopbackTap tap = Tap();
  EXPECT_EQ(tap.imageChunks, (std::vector<std::uint32_t>{15360, 4640, 0}));
  EXPECT_EQ(tap.imageSize, 20000u);
  EXPECT_EQ(tap.image, image);
  EXPECT_FALSE(Run("JTAG.LOADRBF " + (dir_ / "missing.rbf")));
}

int g_playerCalls = 0;
int PlayerRow(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_playerCalls += static_cast<int>(value);
  return 1;
}

TEST_F(JtagTest, ThePlayerAddsItsRowsAndTheGroupIsLockedWithoutJtagLines) {
  static const CommandEntry rows[] = {
      {kCmdSubCommand, "LOADJAM", nullptr, " LOADJAM ", 0x10, &PlayerRow, "emu:jtag.loadjam"},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  EMU_RegisterJtagRows(rows);
  EMU_RegisterJtagRows(rows);  // entered once
  g_playerCalls = 0;
  ASSERT_TRUE(Run("JTAG.LOADJAM")) << Key();
  EXPECT_EQ(g_playerCalls, 0x10);
  EMU_SelectMessageEntry(0);
  EMU_ResetJtag();
  EXPECT_FALSE(Run("JTAG.PIN TCK 1"));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
}

// The pin states as a sigrok binary recording (bit 0 TDI, 1 TDO, 2 TCK,
// 3 TMS) with one more edge, so that the decoder reports the state after
// the last one; the TAP states in the order the decoder names them.
std::vector<std::string> DecodedStates(std::vector<std::uint8_t> samples, const std::string& dir) {
  const std::uint8_t last = samples.empty() ? 0 : samples.back() & 0x0B;
  samples.insert(samples.end(), {last, last, static_cast<std::uint8_t>(last | 4), static_cast<std::uint8_t>(last | 4)});
  const std::string capture = dir + "/jtag.bin";
  linktest::WriteBytes(capture, samples);
  return peers::SigrokJtagStates(capture, dir + "/states.txt");
}

TEST_F(JtagTest, RecordedPinStatesDecodeToTheTapStatesOfTheShifts) {
  if (!peers::OnPath("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  // To Shift-DR, four data bits with TMS on the last (Exit1-DR), then
  // Update-DR and Run-Test/Idle.
  ASSERT_TRUE(Run("JTAG.SHIFTTMS 1 1 1 1 1 0 1 0 0")) << Key();
  ASSERT_TRUE(Run("JTAG.SHIFTREG 1 0 1 1")) << Key();
  ASSERT_TRUE(Run("JTAG.SHIFTTMS 1 0")) << Key();
  const LoopbackTap tap = Tap();
  const std::vector<std::string> expected = {
      "TEST-LOGIC-RESET", "TEST-LOGIC-RESET", "TEST-LOGIC-RESET", "TEST-LOGIC-RESET", "TEST-LOGIC-RESET",
      "RUN-TEST/IDLE",    "SELECT-DR-SCAN",   "CAPTURE-DR",       "SHIFT-DR",         "SHIFT-DR",
      "SHIFT-DR",         "SHIFT-DR",         "EXIT1-DR",         "UPDATE-DR",        "RUN-TEST/IDLE"};
  EXPECT_EQ(tap.states, expected);
  EXPECT_EQ(tap.shiftedIn, (std::vector<std::uint8_t>{1, 0, 1, 1}));
  // The decoder names a state for each stretch between rising edges; its
  // list, with repetitions merged, is the TAP's walk.
  auto merged = [](const std::vector<std::string>& list) {
    std::vector<std::string> m;
    for (const std::string& s : list)
      if (m.empty() || m.back() != s) m.push_back(s);
    return m;
  };
  std::vector<std::string> decoded = merged(DecodedStates(tap.samples, dir_.path()));
  const std::vector<std::string> walk = merged(expected);
  // The decoder does not begin in Test-Logic-Reset as the TAP does: its
  // states count from the reset that the five TMS bits reach.
  const auto reset = std::find(decoded.begin(), decoded.end(), "TEST-LOGIC-RESET");
  ASSERT_NE(reset, decoded.end()) << ::testing::PrintToString(decoded);
  decoded.erase(decoded.begin(), reset);
  EXPECT_EQ(decoded, walk);
}

}  // namespace
