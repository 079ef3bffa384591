// The TAP engine and the pin driver against the TAP model behind the shift
// hook: walks, scans with pads, stop states, waits, the final reset, and
// how clocks are batched for the hardware.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jtag/jtagtap.h"
#include "tests/jtag/jtag_harness.h"
#include "trace/items/proto.h"

namespace {

using jtagtest::Harness;

// The TMS of the clocks from the given one on (the pin buffer flushed).
std::string Tms(const JtagTapModel& m, std::size_t from = 0) {
  // Clocks still waiting in the pin buffer are not in model.trace yet; without this flush the
  // string would miss the newest ones.
  JTAG_Flush();
  std::string s;
  for (std::size_t i = from; i < m.trace.size(); ++i) s += static_cast<char>('0' + m.trace[i].tms);
  return s;
}

class TapEngine_ : public Harness {
 protected:
  // Each call leaves the engine's state Unknown, while the model stays in whatever state the last
  // clocks left it. The engine's first walk therefore starts with a reset.
  void Start(TapFlavor flavor = TapFlavor::Text, std::uint8_t* areas = nullptr) {
    JTAG_InitEngine(engine, flavor, areas);
  }
  // The clocks that reached the model so far.
  std::size_t Clocks() {
    JTAG_Flush();
    return model.trace.size();
  }
  TapEngine engine;
};

// The names the trace decoder gives the states.
const char* const kDecoderNames[16] = {
    "Test-Logic-Reset", "Run-Test/Idle", "Select-DR-Scan", "Capture-DR", "Shift-DR", "Exit1-DR",
    "Pause-DR",         "Exit2-DR",      "Update-DR",      "Select-IR-Scan", "Capture-IR", "Shift-IR",
    "Exit1-IR",         "Pause-IR",      "Exit2-IR",       "Update-IR"};

// Searches the decoder's own numbering by name, so the engine's and the decoder's state numbers
// need not agree; -1 when no code has the name.
int DecoderCode(const char* name) {
  for (int c = 0; c < 16; ++c)
    if (std::string(PROTO_TapStateName(c)) == name) return c;
  return -1;
}

// Runs all 32 transitions (16 states, TMS 0 and 1) through both state machines and compares the
// resulting names. kDecoderNames is indexed by the TapState value, so its order has to follow that
// enum.
TEST(TapTables, AgreeWithTheTraceDecodersStateMachine) {
  for (int s = 0; s < 16; ++s)
    for (int tms = 0; tms < 2; ++tms) {
      const TapState next = JTAG_NextState(static_cast<TapState>(s), tms);
      const int decoded = PROTO_JtagNextState(DecoderCode(kDecoderNames[s]), tms);
      EXPECT_STREQ(PROTO_TapStateName(decoded), kDecoderNames[static_cast<int>(next)]) << s << " tms " << tms;
    }
  EXPECT_EQ(JTAG_StateByName("IRPAUSE"), TapState::IrPause);
  // The lookup is case-sensitive: the lower-case spelling finds no state.
  EXPECT_EQ(JTAG_StateByName("irpause"), TapState::Unknown);
}

TEST_F(TapEngine_, EveryWalkMovesTheModelToItsTarget) {
  for (int source = 0; source < 16; ++source)
    for (int target = 0; target < 16; ++target) {
      // The model still stands where the previous pair ended, so the engine starts over and has to
      // reach the source without relying on that position.
      Start();
      ASSERT_EQ(JTAG_GotoState(engine, static_cast<TapState>(source)), JtagPlayerStatus::Success);
      const std::size_t before = Clocks();
      ASSERT_EQ(static_cast<int>(model.state), source);
      ASSERT_EQ(JTAG_GotoState(engine, static_cast<TapState>(target)), JtagPlayerStatus::Success);
      const std::size_t clocks = Clocks() - before;
      EXPECT_EQ(static_cast<int>(model.state), target) << source << " -> " << target;
      EXPECT_EQ(engine.state, static_cast<TapState>(target));
      if (source != target) {
        EXPECT_GE(clocks, 1u);
        EXPECT_LE(clocks, 8u) << source << " -> " << target;
      } else {
        // These are the six states a TAP can hold: reset, idle, and the shift and pause states of
        // DR and IR. A walk to the state it is already in spends one clock there; the other ten
        // would be left by any clock, so it sends none.
        const bool stays = target == 0 || target == 1 || target == 4 || target == 6 || target == 11 || target == 13;
        EXPECT_EQ(clocks, stays ? 1u : 0u) << target;
      }
    }
}

// Pins the exact path, not just its end. IRPAUSE to DRPAUSE is 1 Exit2-IR, 1 Update-IR, 1
// Select-DR, 0 Capture-DR, 1 Exit1-DR, 0 Pause-DR, which passes no shift state and so moves no
// data bit. DRPAUSE to DRSHIFT goes through Update-DR and a new capture instead of the short way
// over Exit2-DR.
TEST_F(TapEngine_, WalksTakeTheClocksOfThePathMap) {
  struct Case {
    TapState from, to;
    const char* tms;
  };
  const Case cases[] = {
      // From an unknown state: the reset, then one more clock in IDLE.
      {TapState::Unknown, TapState::Idle, "1111100"},
      {TapState::DrPause, TapState::DrShift, "11100"},
      {TapState::Idle, TapState::IrShift, "1100"},
      {TapState::IrPause, TapState::DrPause, "111010"},
      {TapState::Idle, TapState::Reset, "111"},
  };
  for (const Case& c : cases) {
    Start();
    if (c.from != TapState::Unknown) {
      ASSERT_EQ(JTAG_GotoState(engine, c.from), JtagPlayerStatus::Success);
    }
    const std::size_t before = Clocks();
    ASSERT_EQ(JTAG_GotoState(engine, c.to), JtagPlayerStatus::Success);
    Clocks();
    EXPECT_EQ(Tms(model, before), c.tms) << JTAG_StateName(c.from) << " -> " << JTAG_StateName(c.to);
  }
}

TEST_F(TapEngine_, DrScanShiftsThePadsAroundTheDataAndCapturesTheDataPositions) {
  Start();
  ASSERT_EQ(JTAG_GotoState(engine, TapState::Idle), JtagPlayerStatus::Success);
  ASSERT_EQ(JTAG_SetDrPreamble(engine, 2, 0, nullptr), JtagPlayerStatus::Success);
  ASSERT_EQ(JTAG_SetDrPostamble(engine, 3, 0, nullptr), JtagPlayerStatus::Success);
  // 0x96 is 1001 0110, so with the lowest bit first the data goes out as 0 1 1 0 1 0 0 1.
  const std::uint8_t data[] = {0x96};
  std::uint8_t capture[2] = {0, 0};
  const std::size_t before = Clocks();
  // The scan has 2 + 8 + 3 = 13 bits. The 8 captured ones land in capture bits 3 to 10, which is
  // why the buffer has two bytes.
  ASSERT_EQ(JTAG_DrScan(engine, 8, data, 0, capture, 3), JtagPlayerStatus::Success);
  Clocks();
  ASSERT_FALSE(model.scans.empty());
  const JtagTapModel::Scan& scan = model.scans.back();
  ASSERT_EQ(scan.tdi.size(), 13u);
  // Pads of ones around the data, first bit first.
  const std::vector<std::uint8_t> tdi = {1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1};
  EXPECT_EQ(scan.tdi, tdi);
  // The second device (nearest TDO) answered its IDCODE: positions 2 to 9.
  const std::uint32_t idcode = model.devices[1].idcode;
  std::uint32_t got = 0;
  for (int i = 0; i < 8; ++i) got |= static_cast<std::uint32_t>(JTAG_GetBit(capture, 3 + static_cast<std::size_t>(i))) << i;
  // The two preamble clocks already brought out IDCODE bits 0 and 1, so the first captured bit is
  // IDCODE bit 2.
  EXPECT_EQ(got, (idcode >> 2) & 0xFF);
  EXPECT_EQ(capture[0] & 0x07, 0);  // below the capture start index nothing is written
  // Entry from IDLE, the bits, the extra clock, then the walk to IDLE.
  EXPECT_EQ(Tms(model, before), "100" "0000000000001" "0" "110");
  EXPECT_EQ(model.state, ModelState::Idle);
}

TEST_F(TapEngine_, StopStatesAndEntrySequencesOfBothExecutors) {
  for (TapFlavor flavor : {TapFlavor::Text, TapFlavor::ByteCode}) {
    Start(flavor);
    JTAG_SetIrStop(engine, TapState::IrPause);
    JTAG_SetDrStop(engine, TapState::DrPause);
    const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(JTAG_GotoState(engine, TapState::Idle), JtagPlayerStatus::Success);
    std::size_t before = Clocks();
    ASSERT_EQ(JTAG_DrScan(engine, 4, ones, 0, nullptr, 0), JtagPlayerStatus::Success);
    EXPECT_EQ(Tms(model, before), "100" "0001" "0");  // no clock after the scan in DRPAUSE
    EXPECT_EQ(model.state, ModelState::DrPause);
    before = Clocks();
    // From DRPAUSE the way to IRSHIFT is 1 Exit2-DR, 1 Update-DR, 1 Select-DR, 1 Select-IR, 0
    // Capture-IR, 0 Shift-IR. The last of the 18 bits carries TMS 1 to leave the shift state, and
    // the closing 0 enters IRPAUSE.
    ASSERT_EQ(JTAG_IrScan(engine, 18, ones, 0, nullptr, 0), JtagPlayerStatus::Success);
    EXPECT_EQ(Tms(model, before), "111100" "000000000000000001" "0");
    before = Clocks();
    ASSERT_EQ(JTAG_IrScan(engine, 18, ones, 0, nullptr, 0), JtagPlayerStatus::Success);
    // From IRPAUSE the text executor goes straight back into IRSHIFT.
    const std::string entry = flavor == TapFlavor::Text ? "10" : "111100";
    // The short entry "10" is Exit2-IR and Shift-IR, without an update or a new capture; the
    // byte-code executor passes Update-IR and Capture-IR again.
    EXPECT_EQ(Tms(model, before), entry + "000000000000000001" "0");
    EXPECT_EQ(model.state, ModelState::IrPause);
    JTAG_CloseEngine(engine, true);
  }
}

TEST_F(TapEngine_, WorkspaceCapacityFailsBeforeAnyClock) {
  std::vector<std::uint8_t> areas(kTapWorkspaceBytes);
  Start(TapFlavor::Text, areas.data());
  ASSERT_EQ(JTAG_GotoState(engine, TapState::Idle), JtagPlayerStatus::Success);
  ASSERT_EQ(JTAG_SetDrPreamble(engine, 1000, 0, nullptr), JtagPlayerStatus::Success);
  ASSERT_EQ(JTAG_SetDrPostamble(engine, 1000, 0, nullptr), JtagPlayerStatus::Success);
  // The refused length leaves the preamble of 1000 in force, as the clock count of the scan below
  // shows.
  EXPECT_EQ(JTAG_SetDrPreamble(engine, 1025, 0, nullptr), JtagPlayerStatus::OutOfMemory);
  std::vector<std::uint8_t> data(8);
  const std::size_t before = Clocks();
  // Pads and data share one limit of 2048 bits: 1000 + 49 + 1000 is one too many, while 48 data
  // bits fill it exactly.
  EXPECT_EQ(JTAG_DrScan(engine, 49, data.data(), 0, nullptr, 0), JtagPlayerStatus::OutOfMemory);
  EXPECT_EQ(Clocks(), before);
  EXPECT_EQ(JTAG_DrScan(engine, 48, data.data(), 0, nullptr, 0), JtagPlayerStatus::Success);
  // Three clocks from IDLE into DRSHIFT, the 2048 bits, the extra clock into DRPAUSE and three
  // back to IDLE.
  EXPECT_EQ(Clocks(), before + 3 + 2048 + 1 + 3);
}

TEST_F(TapEngine_, WaitsAndTheFinalReset) {
  Start();
  // Microseconds with the state unknown: only a delay.
  ASSERT_EQ(JTAG_WaitMicroseconds(engine, 10, TapState::IrPause), JtagPlayerStatus::Success);
  EXPECT_EQ(Clocks(), 0u);
  EXPECT_EQ(engine.state, TapState::Unknown);
  JTAG_CloseEngine(engine, true);  // never known: no reset
  EXPECT_EQ(Clocks(), 0u);

  Start();
  ASSERT_EQ(JTAG_WaitCycles(engine, 100, TapState::Idle), JtagPlayerStatus::Success);
  EXPECT_EQ(Tms(model), "1111100" + std::string(100, '0'));
  ASSERT_EQ(JTAG_WaitCycles(engine, 3, TapState::Reset), JtagPlayerStatus::Success);
  // The first 107 clocks are the 7 of the walk to IDLE and the 100 waited there. Then three ones
  // lead to reset and three more wait in it, with TMS high because a low would leave the state.
  EXPECT_EQ(Tms(model).substr(107), "111" "111");
  ASSERT_EQ(JTAG_GotoState(engine, TapState::DrPause), JtagPlayerStatus::Success);
  std::size_t before = Clocks();
  JTAG_CloseEngine(engine, false);  // /R: left where it is
  EXPECT_EQ(Clocks(), before);
  EXPECT_EQ(model.state, ModelState::DrPause);
  Start();
  // The model is still in DRPAUSE, but the new engine does not know it. Setting the state by hand
  // makes the close perform its reset, which it skips for an unknown state: five ones, then a zero
  // into IDLE.
  engine.state = TapState::DrPause;
  before = Clocks();
  JTAG_CloseEngine(engine, true);
  EXPECT_EQ(Tms(model, before), "111110");
  EXPECT_EQ(model.state, ModelState::Idle);
}

TEST_F(TapEngine_, PinDriverBatchesClocksAndReadsBackOnlyWhenTdoIsNeeded) {
  // One clock more than a full batch of 15360: the batch goes out in one call and the last clock
  // stays in the buffer.
  for (int i = 0; i < 15361; ++i) JTAG_ShiftBit(1, 0, false);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].count, 15360u);
  EXPECT_FALSE(calls[0].readBack);
  // A read flushes the one waiting entry, then goes alone.
  JTAG_ShiftBit(0, 1, true);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].count, 1u);
  EXPECT_FALSE(calls[1].readBack);
  EXPECT_EQ(calls[2].count, 1u);
  EXPECT_TRUE(calls[2].readBack);

  // Smaller messages: the batch goes in pieces that fit.
  calls.clear();
  EMU_SetPayloadLimit(4096);
  for (int i = 0; i < 15360; ++i) JTAG_ShiftBit(1, 0, false);
  JTAG_Flush();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].count, 4096u);
  // 15360 clocks make three pieces of 4096 and a rest of 3072.
  EXPECT_EQ(calls[3].count, 15360u - 3 * 4096u);
}

TEST_F(TapEngine_, ShiftBlockReadsCapturesBackInBatches) {
  Start(TapFlavor::ByteCode);
  ASSERT_EQ(JTAG_GotoState(engine, TapState::DrShift), JtagPlayerStatus::Success);
  // The walk's clocks have to be sent before the list is cleared, or they would join the block's
  // calls and shift the counts below.
  JTAG_Flush();
  calls.clear();
  // 40000 bits go as 15360 + 15360 + 9280, followed by a call for the extra clock.
  const std::size_t n = 40000;
  std::vector<std::uint8_t> tdi(n / 8, 0xA5), capture(n / 8, 0);
  JTAG_ShiftBlock(tdi.data(), capture.data(), n);
  JTAG_Flush();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].count, 15360u);
  EXPECT_TRUE(calls[0].readBack);
  EXPECT_EQ(calls[2].count, n - 2 * 15360u);
  EXPECT_FALSE(calls[3].readBack);  // the extra clock after the block
  // The chain's 64 IDCODE bits come out first, then what went in.
  const JtagTapModel::Scan& scan = model.scans.back();
  ASSERT_EQ(scan.tdo.size(), n);
  // The capture packs eight bits into a byte, while the model keeps one element for each bit.
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(JTAG_GetBit(capture.data(), i), scan.tdo[i] != 0) << i;
  EXPECT_EQ(JTAG_GetBit(capture.data(), 64), JTAG_GetBit(tdi.data(), 0));
}

TEST(PinDriver, WithoutTheHardwareHooksDoesNothing) {
  // The hooks are shared by the whole process, so a copy is put back at the end. The checks are
  // EXPECTs, which do not return early, so a failing one still reaches the restore.
  const EmuBusHooks saved = EMU_BusHooks();
  EMU_BusHooks() = EmuBusHooks{};
  const std::uint64_t calls = JTAG_PinCounters().calls;
  EXPECT_EQ(JTAG_ShiftBit(1, 1, true), 0);
  std::uint8_t bits[2] = {0xFF, 0xFF}, capture[2] = {0x55, 0x55};
  JTAG_ShiftBlock(bits, capture, 16);
  JTAG_Flush();
  EXPECT_EQ(JTAG_PinCounters().calls, calls);
  // The buffer was preset to 0x55, so a zero shows that the capture is cleared even when no
  // hardware call is made.
  EXPECT_EQ(capture[0], 0);
  EMU_BusHooks() = saved;
}

}  // namespace
