// The SNOOP sampling trace on the built-in simulator: the limits of its
// commands, the host sampler's ring in FIFO and STACK mode, CHANGES,
// trigger and trigger delay, the records it gives, the SNOOP files (SAVE,
// EXPORT, LOAD, FILE), the STOre block, the selection dialog's command line
// and the decoder of the hardware's sample blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/simcore.h"
#include "emu/emumsg.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/snoop.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector and no error, which is why the save test
// checks the size before it indexes into the bytes.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the next command reads it. Opening truncates, so one name such as bad.ad can
// be reused for every case of a loop.
void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Returns the message line as it stands, whoever wrote it. Tests that check the text of a poll
// therefore call WIN_ClearMessageLine() before SNOOP_Poll(), or an older equal message would
// satisfy them.
std::string MessageLine() {
  char text[300] = {};
  WIN_CopyMessageText(text, sizeof text);
  return text;
}

// The state as the function interface gives it, which is a different coding from SNOOP_State():
// the tests expect 4 when disabled, 0 when off and 0x10 with a file loaded.
std::uint64_t FnState() {
  std::uint64_t v = 0;
  SNOOP_FnState(&v, nullptr);
  return v;
}

std::uint64_t FnRecords() {
  std::uint64_t v = 0;
  SNOOP_FnRecords(&v, nullptr);
  return v;
}

// Fixture for the sampling tests. A test sets SIZE and SELect, arms, drives passes by hand through
// Sample(), switches off, calls SNOOP_Refresh() and then reads records with Record() or Values().
class SnoopTest : public SimDebuggerTest {
 protected:
  // The base class has to set up first, because Run() needs the debugger. RESET then gives every
  // test the same start: disabled, size 0 and rate 1. A failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("SNOOP.RESET"), "");
  }
  // Writes a long into the simulator's memory.
  static void Poke(std::uint32_t address, std::uint32_t value) {
    char line[80];
    // The doubled percent sign puts a literal one into the command: Poke(0x3000, 0x35) runs
    // "Data.Set D:0x3000 %Long 0x35".
    std::snprintf(line, sizeof line, "Data.Set D:0x%x %%Long 0x%x", address, value);
    ASSERT_EQ(Run(line), "");
  }
  // The record is cleared before the read and the result of readFn is not looked at, so a number
  // outside the recorded range shows up as a record with flags 0 and not as a failure.
  static TraceRecord Record(std::int32_t n, TraceObject* o = &SNOOP_Source()) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    o->readFn(o, n, &r, kTraceReadAll);
    return r;
  }
  // The low data words of the records first..last of the object.
  static std::vector<std::uint32_t> Values(TraceObject* o = &SNOOP_Source()) {
    // Both ends are inclusive, and the order is oldest to newest. This does not refresh the
    // object, so for live data the caller has to get 1 from SNOOP_Refresh() first.
    std::vector<std::uint32_t> out;
    for (std::int32_t n = o->First(); n <= o->Last(); ++n) out.push_back(LoadU32LE(Record(n, o).data));
    return out;
  }
  // One sampling pass per value: the location takes the value, then a pass.
  static void Sample(std::uint32_t address, std::initializer_list<std::uint32_t> values) {
    // One pass reads the whole selection, not just the address given here. With three entries
    // selected, two values mean two passes and up to six records.
    for (std::uint32_t v : values) {
      Poke(address, v);
      SNOOP_SamplePass();
    }
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
};

TEST_F(SnoopTest, AfterResetTheMethodIsDisabled) {
  EXPECT_EQ(SNOOP_State(), kSnoopDisable);
  EXPECT_EQ(FnState(), 4u);
  EXPECT_EQ(SNOOP_Size(), 0u);
  EXPECT_EQ(SNOOP_Rate(), 1u);
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  EXPECT_EQ(SNOOP_State(), kSnoopDisable);  // nothing selected: OFF leaves the state
  // The method leaves the disabled state without being armed: once a size and a selection exist
  // the state is off, and FnState() falls from 4 to 0.
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.SELect D:0x2000"), "");
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  EXPECT_EQ(FnState(), 0u);
  ASSERT_EQ(Run("SNOOP.DISable"), "");
  EXPECT_EQ(FnState(), 4u);
}

TEST_F(SnoopTest, ArgumentsOutOfRangeGiveTheParserKeys) {
  struct Case {
    const char* line;
    const char* key;
  };
  // An empty key means the command is accepted. Most limits are tested as a pair on both sides,
  // such as SIZE 262144 accepted and 262145 refused. The cases share one session, so each accepted
  // line leaves its setting behind for the checks after the loop.
  const Case cases[] = {
      {"SNOOP.SELect D:0x2000--0x2008", "##cbf_serror"},  // nine bytes
      {"SNOOP.SELect D:0x2000--0x2007", ""},              // eight bytes
      {"SNOOP.SELect D:0x1 D:0x2 D:0x3 D:0x4 D:0x5 D:0x6 D:0x7 D:0x8 D:0x9 D:0xa D:0xb D:0xc D:0xd D:0xe D:0xf "
       "D:0x10 D:0x11",
       "##cbf_toomany"},
      {"SNOOP.RATE 1000001.", "##cbf_valtoolarge"},
      {"SNOOP.RATE 1000000.", ""},
      {"SNOOP.RATE 0.5us", "##cbf_serror"},
      {"SNOOP.RATE 1.us", ""},
      {"SNOOP.RATE 0.", "##cbf_valtoosmall"},
      {"SNOOP.SIZE 262145.", "##cbf_valtoolarge"},
      {"SNOOP.SIZE 262144.", ""},
      {"SNOOP.SIZE -1.", "##cbf_valtoosmall"},
      {"SNOOP.TDELAY 5x%", "##cbf_serror"},
      {"SNOOP.MODE BMC", "##cbf_lockcomm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string result = Run(c.line);
    // For this case the key in the table serves as a marker and is not compared. Any non-empty
    // result passes.
    if (std::string(c.key) == "##cbf_toomany") {
      EXPECT_NE(result, "");  // the 17th item is not read: the line does not end there
    } else {
      EXPECT_EQ(result, c.key);
    }
  }
  // The last accepted SIZE and RATE lines still hold, which shows that the refused ones after them
  // (-1 and 0) changed nothing.
  EXPECT_EQ(SNOOP_Size(), 262144u);
  EXPECT_EQ(SNOOP_Rate(), 1000000u);  // 1 us
  // A time given to RATE is a period and is stored as samples per second: 1 ms gives 1000 and 1 us
  // gives 1000000. A period of 0.5 us would need 2000000, above the limit, and is refused in the
  // loop above.
  ASSERT_EQ(Run("SNOOP.RATE 1.ms"), "");
  EXPECT_EQ(SNOOP_Rate(), 1000u);
  ASSERT_EQ(Run("SNOOP.SIZE 1000."), "");
  // A percentage is taken of the current SIZE, so 50% of 1000 gives 500 records. SIZE has to be
  // set first. A plain number, as in the next command, is a record count.
  ASSERT_EQ(Run("SNOOP.TDELAY 50%"), "");
  EXPECT_EQ(SNOOP_TriggerDelay(), 500u);
  ASSERT_EQ(Run("SNOOP.TDELAY 7."), "");
  EXPECT_EQ(SNOOP_TriggerDelay(), 7u);
}

TEST_F(SnoopTest, SelectionWidthsAndText) {
  // A width keyword holds for the items after it until the next one, so D:0x2020 is a word as
  // well. An address range sets its own width: 0x2040--0x2042 is three bytes although %Long is in
  // force.
  ASSERT_EQ(Run("SNOOP.SELect D:0x2000 %Word D:0x2010 D:0x2020 %Long D:0x2030 D:0x2040--0x2042"), "");
  EXPECT_EQ(SNOOP_SelectionCount(), 5u);
  EXPECT_EQ(SNOOP_SelectionText(), "D:0x2000 %Word D:0x2010 D:0x2020 %Long D:0x2030 D:0x2040--0x2042");
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  SNOOP_SamplePass();
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  const std::uint8_t widths[] = {1, 2, 2, 4, 3};
  // One bit for each byte of the item, (1 << width) - 1: width 3 gives 7 and width 4 gives 15.
  const std::uint32_t lanes[] = {1, 3, 3, 15, 7};
  ASSERT_EQ(SNOOP_Source().First(), -5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // A pass stores its entries in selection order, so the single pass over five entries fills
    // records -5 to -1 and entry i is record -5 + i.
    const TraceRecord r = Record(-5 + i);
    EXPECT_EQ(r.width, widths[i]);
    EXPECT_EQ(r.laneMask, lanes[i]);
    EXPECT_EQ(r.address, 0x2000u + 0x10u * static_cast<std::uint32_t>(i));
    EXPECT_EQ(r.flags, 0x41u);
    EXPECT_EQ(r.control[0], 1);
    EXPECT_EQ(r.control[1], 0x6F);
    EXPECT_EQ(r.objectFlags, 2);
  }
  // A source-mode keyword empties the selection and the TValue text.
  ASSERT_EQ(Run("SNOOP.TValue 1"), "");
  EXPECT_EQ(SNOOP_TriggerValueText(), "1");
  ASSERT_EQ(Run("SNOOP.MODE MEMORY"), "");
  EXPECT_EQ(SNOOP_SelectionCount(), 0u);
  EXPECT_EQ(SNOOP_SelectionText(), "");
  EXPECT_EQ(SNOOP_TriggerValueText(), "");
  ASSERT_EQ(Run("SNOOP.MODE PC+MMU"), "");
  EXPECT_EQ(SNOOP_SourceMode(), kSnoopPcMmu);
  // A program counter mode brings its own single entry, so the count is 1 although the selection
  // was emptied and no SELect followed.
  EXPECT_EQ(SNOOP_SelectionCount(), 1u);  // the program counter
  ASSERT_EQ(Run("SNOOP.MODE PC"), "");
  EXPECT_EQ(SNOOP_SourceMode(), kSnoopPc);
}

TEST_F(SnoopTest, FifoNumbersBackwardsAndStackForwards) {
  ASSERT_EQ(Run("SNOOP.SIZE 4."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000"), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  EXPECT_EQ(SNOOP_State(), kSnoopArm);
  EXPECT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), -1);  // nothing to read while recording
  // Six passes into a ring of four drop the two oldest values. The newest record is always -1 in
  // this mode without a trigger, so 3, 4, 5 and 6 end up as records -4 to -1.
  Sample(0x3000, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), -1);
  // The number range already follows the ring while recording, even though the refresh just before
  // reported that nothing can be read.
  EXPECT_EQ(SNOOP_Source().First(), -4);
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  EXPECT_EQ(SNOOP_Source().First(), -4);
  EXPECT_EQ(SNOOP_Source().Last(), -1);
  EXPECT_EQ(Values(), (std::vector<std::uint32_t>{3, 4, 5, 6}));
  EXPECT_EQ(FnRecords(), 4u);
  // A record outside the ring comes back cleared.
  EXPECT_EQ(Record(-5).flags, 0u);
  EXPECT_EQ(Record(0).flags, 0u);

  // STACK, SIZE 4 and three entries: the second pass stops after its first
  // entry and the poll reports the stop.
  ASSERT_EQ(Run("SNOOP.MODE STACK"), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000 D:0x3004 D:0x3008"), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  // The second and third locations get their values before the first pass, so that pass stores 10,
  // 0x44 and 0x88 as records 0 to 2. The second pass stores 20 as record 3 and finds the memory
  // full.
  Poke(0x3004, 0x44);
  Poke(0x3008, 0x88);
  Sample(0x3000, {10, 20});
  // The sampler notes the stop by itself, but the method state and the message change only when
  // SNOOP_Poll() picks it up. The checks therefore run in this order.
  EXPECT_EQ(SNOOP_RunStatus(), kSnoopRunStopped);
  WIN_ClearMessageLine();
  SNOOP_Poll();
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  EXPECT_EQ(MessageLine(), "snoop stopped");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  EXPECT_EQ(SNOOP_Source().First(), 0);
  EXPECT_EQ(SNOOP_Source().Last(), 3);
  EXPECT_EQ(Values(), (std::vector<std::uint32_t>{10, 0x44, 0x88, 20}));
  EXPECT_EQ(Record(3).address, 0x3000u);
}

TEST_F(SnoopTest, AutoArmArmsAtTheStartAndTheStopTurnsItOff) {
  ASSERT_EQ(Run("SNOOP.SIZE 4."), "");
  ASSERT_EQ(Run("SNOOP.SELect D:0x3000"), "");
  ASSERT_EQ(SNOOP_State(), kSnoopOff);
  // No AutoArm command was given, so this relies on the setting that RESET leaves: a start of the
  // target arms a method that is off, and the stop turns it off again.
  SNOOP_NotifyStart();
  EXPECT_EQ(SNOOP_State(), kSnoopArm);
  SNOOP_NotifyStop();
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  ASSERT_EQ(Run("SNOOP.AutoArm OFF"), "");
  SNOOP_NotifyStart();
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  SNOOP_NotifyStop();  // without AutoArm the stop leaves it armed
  EXPECT_EQ(SNOOP_State(), kSnoopArm);
  ASSERT_EQ(Run("SNOOP.AutoArm ON"), "");
  ASSERT_EQ(Run("SNOOP.DISable"), "");
  // AutoArm acts on a method that is off. A disabled one stays disabled at a start, even with
  // AutoArm on.
  SNOOP_NotifyStart();
  EXPECT_EQ(SNOOP_State(), kSnoopDisable);
  // SelfArm: a stopped recording is armed again by the poll once no display reads.
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(Run("SNOOP.SelfArm ON"), "");
  SNOOP_Poll();
  EXPECT_EQ(SNOOP_State(), kSnoopArm);
  // The hold counts as more than an ordinary off state: with SelfArm on, a poll would arm again at
  // once and take the data away from the display that reads it. Only after the release does the
  // poll arm.
  SNOOP_DisplayHold();  // a display reads: off and held
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  SNOOP_Poll();
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  SNOOP_DisplayRelease();
  SNOOP_Poll();
  EXPECT_EQ(SNOOP_State(), kSnoopArm);
}

TEST_F(SnoopTest, ChangesStoresTheOldValueWithTheTimeItWasLastSeen) {
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000"), "");
  ASSERT_EQ(Run("SNOOP.MODE.CHANGES ON"), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  // Four equal samples make one record. The repeats are remembered with their time but not stored
  // until the value changes.
  Sample(0x3000, {7, 7, 7, 7});
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  EXPECT_EQ(Values(), (std::vector<std::uint32_t>{7}));  // nothing after the first
  ASSERT_EQ(Run("SNOOP.Arm"), "");  // no AutoInit: the ring goes on
  // The first 7 is stored because arming forgot the previous value, the second is held back, and
  // the 9 stores that held 7 followed by itself. With the 7 of the first recording this makes 7,
  // 7, 7, 9.
  Sample(0x3000, {7, 7, 9});
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  // Arming starts with no previous value: 7 again, then the last 7 with its
  // time, then 9.
  EXPECT_EQ(Values(), (std::vector<std::uint32_t>{7, 7, 7, 9}));
  // These three belong to the second recording; record -4 is the one left from the first. The
  // strict order of the times shows that record -2 carries the time of the later 7 and is not a
  // copy of record -3.
  const TraceRecord first = Record(-3), lastSeen = Record(-2), changed = Record(-1);
  EXPECT_LT(first.timestamp, lastSeen.timestamp);
  EXPECT_LT(lastSeen.timestamp, changed.timestamp);
}

TEST_F(SnoopTest, TriggerMakesRecordZeroAndTheDelayEndsTheRecording) {
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000"), "");
  ASSERT_EQ(Run("SNOOP.TValue 0x35"), "");
  ASSERT_EQ(Run("SNOOP.TDELAY 2."), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  // The match at 0x35 becomes record 0 and a delay of 2 lets 0x36 and 0x37 in. The passes with
  // 0x38 and 0x39 come after the end and store nothing, which leaves records -2 to 2.
  Sample(0x3000, {0x31, 0x32, 0x35, 0x36, 0x37, 0x38, 0x39});
  EXPECT_EQ(SNOOP_RunStatus(), kSnoopRunDelayOver);
  WIN_ClearMessageLine();
  SNOOP_Poll();
  EXPECT_EQ(SNOOP_State(), kSnoopBreak);
  EXPECT_EQ(MessageLine(), "snoop stopped");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  EXPECT_EQ(SNOOP_Source().First(), -2);
  EXPECT_EQ(SNOOP_Source().Last(), 2);
  EXPECT_EQ(LoadU32LE(Record(0).data), 0x35u);
  EXPECT_EQ(Values(), (std::vector<std::uint32_t>{0x31, 0x32, 0x35, 0x36, 0x37}));

  // A value with don't-care bits; the poll shows the trigger while it still records.
  ASSERT_EQ(Run("SNOOP.TValue 0y0100xxxx"), "");
  ASSERT_EQ(Run("SNOOP.TDELAY 100."), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  Sample(0x3000, {0x31, 0x4C});
  EXPECT_EQ(SNOOP_RunStatus(), kSnoopRunTriggered);
  WIN_ClearMessageLine();
  SNOOP_Poll();
  EXPECT_EQ(SNOOP_State(), kSnoopTrigger);
  EXPECT_EQ(MessageLine(), "snoop triggered");
}

TEST_F(SnoopTest, AddressTraceShowsTheValueAsTheAddress) {
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Word D:0x3000"), "");
  ASSERT_EQ(Run("SNOOP.MODE.AddressTrace ON"), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  // The value is written as two single bytes, so the 0x1234 expected below comes from the byte
  // order the sampler applies and not from that of a word write.
  ASSERT_EQ(Run("Data.Set D:0x3000 %Byte 0x34 0x12"), "");
  SNOOP_SamplePass();
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  const TraceRecord r = Record(-1);
  EXPECT_EQ(r.addressValue.offset, 0x1234u);  // little-endian target
  EXPECT_EQ(r.address, 0x3000u);
}

TEST_F(SnoopTest, ProgramCounterSamples) {
  ASSERT_EQ(Run("Register.Set PC 0x1230"), "");
  ASSERT_EQ(Run("SNOOP.MODE PC"), "");
  ASSERT_EQ(Run("SNOOP.SIZE 8."), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  // PC mode needs no SELect command before arming. The sample carries no data, hence width 0, and
  // the counter's value appears both as the record's address and as its address value.
  SNOOP_SamplePass();
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  const TraceRecord r = Record(-1);
  EXPECT_EQ(r.address, 0x1230u);
  EXPECT_EQ(r.addressValue.offset, 0x1230u);
  EXPECT_EQ(r.addressValue.access, 0x11100000u);
  EXPECT_EQ(r.flags, 2u);
  EXPECT_EQ(r.width, 0);
}

TEST_F(SnoopTest, PcCommandSwitchesTheDisplayOrSamplesOnce) {
  ASSERT_EQ(Run("SNOOP.PC ON"), "");
  EXPECT_TRUE(SNOOP_PcDisplay());
  ASSERT_EQ(Run("SNOOP.PC OFF"), "");
  EXPECT_FALSE(SNOOP_PcDisplay());
  ASSERT_EQ(Run("Register.Set PC 0x1230"), "");
  // Without an argument the command takes one sample and prints it on the message line. It is not
  // a third setting of the display switch.
  ASSERT_EQ(Run("SNOOP.PC"), "");
  EXPECT_NE(MessageLine().find("P:00001230"), std::string::npos) << MessageLine();
}

TEST_F(SnoopTest, SaveLoadFileAndExport) {
  // The method is selected first so that the checks of TRACE_Current() below can follow how LOAD
  // exchanges the current object and how unloading brings the live one back.
  ASSERT_EQ(Run("Trace.METHOD SNOOPer"), "");
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000"), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  EXPECT_EQ(Run("SNOOP.SAVE " + Path("armed.ad")), "#ana_isarmed");
  Sample(0x3000, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  // Eight records are held, numbered -8 to -1 with the values 1 to 8, so this range is the values
  // 4 to 8.
  ASSERT_EQ(Run("SNOOP.SAVE " + Path("range.ad") + " (-5.)--(-1.)"), "");
  ASSERT_EQ(Run("SNOOP.SAVE " + Path("all.ad")), "");
  ASSERT_EQ(Run("SNOOP.SAVE " + Path("packed.ad") + " /PACK"), "");
  ASSERT_EQ(Run("SNOOP.EXPORT " + Path("export.ad")), "");

  const Bytes range = ReadBytes(Path("range.ad"));
  // A file is a header of 64 bytes and then the records of 32 bytes each. The header gives the
  // record size at offset 40, the count at 44 and the number of the last record at 48; -1 with a
  // count of 5 makes the first record -5.
  ASSERT_EQ(range.size(), 64u + 5 * 32);
  EXPECT_EQ(std::memcmp(range.data(), kSnoopFileMagic, 32), 0);
  EXPECT_EQ(range[34], 1);
  EXPECT_EQ(range[38], 6);
  EXPECT_EQ(LoadU32LE(&range[40]), 32u);
  EXPECT_EQ(LoadU32LE(&range[44]), 5u);
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(&range[48])), -1);
  // A saved record has the address at offset 0, the lane mask at 12, the width at 13 and the data
  // at 16. The data is 4 because the range starts at the fourth value.
  EXPECT_EQ(LoadU32LE(&range[64]), 0x3000u);
  EXPECT_EQ(range[64 + 12], 15);
  EXPECT_EQ(range[64 + 13], 4);
  EXPECT_EQ(LoadU32LE(&range[64 + 16]), 4u);
  const Bytes packed = ReadBytes(Path("packed.ad"));
  ASSERT_GE(packed.size(), 8u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), Bytes({'K', 'V', 'N', 0}));
  EXPECT_EQ(LoadU32LE(&packed[4]), 8u * 32 + 64);  // unpacked length of the stream
  const Bytes exported = ReadBytes(Path("export.ad"));
  ASSERT_EQ(exported.size(), 64u + 8 * 32);
  EXPECT_EQ(std::memcmp(exported.data(), kSnoopExportMagic, 32), 0);
  // Exported records use another layout than saved ones: the address stands at offset 8 and the
  // lane mask at 4.
  EXPECT_EQ(LoadU32LE(&exported[64 + 8]), 0x3000u);
  EXPECT_EQ(exported[64 + 4], 15);

  // LOAD of the range: first -5, last -1, the live records stand behind it.
  ASSERT_EQ(Run("SNOOP.LOAD " + Path("range.ad")), "");
  // The loaded mark is tested as a bit of the state word, so the check does not depend on what
  // else the state holds.
  EXPECT_EQ(SNOOP_State() & kSnoopLoaded, kSnoopLoaded);
  EXPECT_EQ(FnState(), 0x10u);
  TraceObject& load = SNOOP_LoadObject();
  EXPECT_EQ(load.First(), -5);
  EXPECT_EQ(load.Last(), -1);
  EXPECT_EQ(Values(&load), (std::vector<std::uint32_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(Record(-1, &load).objectFlags, 0x82);
  EXPECT_EQ(Record(-1, &load).flags, 0x41u);
  EXPECT_EQ(TRACE_Current(), &load);
  // With a file loaded SAVE is refused with the same key as while armed, although nothing is being
  // recorded.
  EXPECT_EQ(Run("SNOOP.SAVE " + Path("again.ad")), "#ana_isarmed");
  // LOAD alone unloads.
  ASSERT_EQ(Run("SNOOP.LOAD"), "");
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  EXPECT_EQ(TRACE_Current(), static_cast<TraceObject*>(&SNOOP_Source()));
  // A packed file loads as the plain one; FILE leaves the live data current.
  ASSERT_EQ(Run("SNOOP.FILE " + Path("packed.ad")), "");
  // FILE uses an object of its own, apart from the one LOAD fills. That is why the state stays off
  // here and the live records remain current.
  EXPECT_EQ(Values(&SNOOP_FileObject()), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(SNOOP_State(), kSnoopOff);
  ASSERT_EQ(Run("SNOOP.FILE " + Path("all.ad")), "");
  EXPECT_EQ(Values(&SNOOP_FileObject()), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SnoopTest, FilesOfAnotherMagicOrCountAreRefused) {
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000"), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  Sample(0x3000, {1, 2, 3});
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  ASSERT_EQ(Run("SNOOP.SAVE " + Path("good.ad")), "");
  ASSERT_EQ(Run("SNOOP.EXPORT " + Path("export.ad")), "");
  const Bytes good = ReadBytes(Path("good.ad"));
  // Makes a copy of the good file with one 32-bit header word replaced, so that each case differs
  // from a loadable file in a single field.
  auto with = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    StoreU32LE(&b[at], value);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The good file has three records, so a count of 4 reaches one record past its end. The huge
  // count times 32 would wrap in 32-bit arithmetic, which tests the size check differently. A last
  // number of 0x80000000 leaves no room below it for the two earlier records.
  const Case cases[] = {
      {"count beyond the file", with(44, 4)},
      {"huge count", with(44, 0xFFFFFFFFu)},
      {"record size below 32", with(40, 16)},
      {"first below the record numbers", with(48, 0x80000000u)},
      {"cut header", Bytes(good.begin(), good.begin() + 40)},
      {"export file", ReadBytes(Path("export.ad"))},
      {"other magic", Bytes(good.size(), 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("bad.ad"), c.bytes);
    EXPECT_EQ(Run("SNOOP.LOAD " + Path("bad.ad")), "#ana_invmagic");
    EXPECT_EQ(SNOOP_State() & kSnoopLoaded, 0);
    EXPECT_EQ(SNOOP_LoadObject().File(), nullptr);
    EXPECT_EQ(Run("SNOOP.FILE " + Path("bad.ad")), "#ana_invmagic");
    EXPECT_EQ(SNOOP_FileObject().File(), nullptr);
  }
  // With a file loaded and one opened, a refused file leaves both as they were.
  ASSERT_EQ(Run("SNOOP.LOAD " + Path("good.ad")), "");
  ASSERT_EQ(Run("SNOOP.FILE " + Path("good.ad")), "");
  // The same files again, now with data in both objects. A reader that replaced the old file
  // before checking the new one would pass the first loop, where nothing was open, and fail here.
  for (const Case& c : cases) {
    WriteBytes(Path("bad.ad"), c.bytes);
    for (const char* command : {"SNOOP.LOAD ", "SNOOP.FILE "}) {
      SCOPED_TRACE(std::string(command) + c.name);
      EXPECT_EQ(Run(command + Path("bad.ad")), "#ana_invmagic");
      EXPECT_EQ(SNOOP_State() & kSnoopLoaded, kSnoopLoaded);
      EXPECT_EQ(Values(&SNOOP_LoadObject()), (std::vector<std::uint32_t>{1, 2, 3}));
      EXPECT_EQ(Values(&SNOOP_FileObject()), (std::vector<std::uint32_t>{1, 2, 3}));
    }
  }
  ASSERT_EQ(Run("SNOOP.LOAD"), "");
  ASSERT_EQ(Run("SNOOP.FILE"), "");
  // A larger record size is stepped over.
  Bytes wide = with(40, 48);
  wide.resize(64 + 3 * 48);
  // Records now stand 48 bytes apart, with the known 32 bytes at the start of each. Stepping by 32
  // would take the second record from offset 96 and read 0x3000 as its data, not 2.
  for (int i = 0; i < 3; ++i) std::memcpy(&wide[64 + 48 * i], &good[64 + 32 * i], 32);
  WriteBytes(Path("wide.ad"), wide);
  ASSERT_EQ(Run("SNOOP.FILE " + Path("wide.ad")), "");
  EXPECT_EQ(Values(&SNOOP_FileObject()), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(SnoopTest, ExportTimesAreNanosecondsSinceTheZeroTime) {
  // The zero time is a global shared with other tests, so it is put back at the end. The checks in
  // between do not leave the function on failure, so the restore is reached.
  const std::int64_t keep = TRACE_ZeroTime;
  TRACE_ZeroTime = 1000;
  struct Case {
    std::int64_t time;
    std::uint64_t ns;
  };
  // 64 ticks are 5 ns, and whole groups of 64 are counted before the scaling: 63 ticks give 0,
  // where multiplying first would give 4. 12800 ticks are 200 groups, which is 1000 ns.
  for (const Case c : {Case{1064, 5}, Case{1063, 0}, Case{1000 + 12800, 1000}}) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.timestamp = c.time;
    std::uint8_t out[32];
    SNOOP_PackExportRecord(r, out);
    EXPECT_EQ(LoadU64LE(out + 24), c.ns) << c.time;
  }
  TRACE_ZeroTime = keep;
}

TEST_F(SnoopTest, StoreWritesTheSourceModeBeforeTheSelectionAndReplays) {
  ASSERT_EQ(Run("SNOOP.SIZE 100."), "");
  ASSERT_EQ(Run("SNOOP.RATE 50."), "");
  ASSERT_EQ(Run("SNOOP.MODE STACK"), "");
  ASSERT_EQ(Run("SNOOP.MODE.CHANGES ON"), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000 D:0x3004"), "");
  ASSERT_EQ(Run("SNOOP.TValue 5"), "");
  ASSERT_EQ(Run("SNOOP.TOut PULSE"), "");
  ASSERT_EQ(Run("SNOOP.TDELAY 10."), "");
  ASSERT_EQ(Run("SNOOP.AutoArm OFF"), "");
  const std::string path = Path("store.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND SNOOP"), "");
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // A block line may be indented by one blank. Removing it lets the prefix test and the exact
    // comparison below work on the bare command.
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    if (line.rfind("SNOOP.", 0) == 0) lines.push_back(line);
  }
  // The whole list is compared, so order counts as well as content. With memory as the source no
  // source-mode line is written. This matters for replay, since such a line would empty the
  // selection and the trigger value.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "SNOOP.RESET", "SNOOP.AUTOARM OFF", "SNOOP.AUTOINIT OFF", "SNOOP.SELFARM OFF",
                       "SNOOP.SIZE 100.", "SNOOP.RATE 50.", "SNOOP.MODE STACK", "SNOOP.MODE.ADDRESSTRACE OFF",
                       "SNOOP.MODE.CHANGES ON", "SNOOP.MODE.SLAVE ON", "SNOOP.MODE.STOPANDGO OFF",
                       "SNOOP.SELECT %Long D:0x3000 D:0x3004", "SNOOP.TOUT PULSE", "SNOOP.TVALUE 5",
                       "SNOOP.TDELAY 10."}));
  // In PC mode the source-mode line stands before the selection.
  ASSERT_EQ(Run("SNOOP.RESET"), "");
  ASSERT_EQ(Run("SNOOP.MODE PC"), "");
  ASSERT_EQ(Run("STOre " + path + " ND SNOOP"), "");
  std::ifstream again(path);
  std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  // The newline in the searched text keeps a line such as "SNOOP.MODE PC+MMU" from matching.
  EXPECT_NE(text.find("SNOOP.MODE PC\n"), std::string::npos);

  // The first file replayed restores the settings.
  ASSERT_EQ(Run("STOre " + path + " ND SNOOP"), "");
  ASSERT_EQ(Run("SNOOP.RESET"), "");
  // This replaces the contents of the same path with a short script, and the stream is closed at
  // the end of the statement, before DO opens it.
  std::ofstream(path) << "SNOOP.RESET\nSNOOP.SIZE 100.\nSNOOP.RATE 50.\nSNOOP.MODE STACK\n"
                         "SNOOP.SELECT %Long D:0x3000 D:0x3004\nSNOOP.TVALUE 5\nSNOOP.TDELAY 10.\n";
  ASSERT_EQ(Run("DO " + path), "");
  // DO only starts the script and the main loop executes it, so the loop is stepped here. The
  // bound of 100 steps turns a script that never ends into failed checks instead of a hang.
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(SNOOP_Size(), 100u);
  EXPECT_EQ(SNOOP_Rate(), 50u);
  EXPECT_EQ(SNOOP_SelectionCount(), 2u);
  EXPECT_EQ(SNOOP_TriggerValueText(), "5");
  EXPECT_EQ(SNOOP_TriggerDelay(), 10u);
}

TEST_F(SnoopTest, SelectionDialogCommandsAndHistoryLists) {
  ASSERT_EQ(Run("SNOOP.SELect D:0x10"), "");
  struct Case {
    const char* edited;
    bool hll;
    bool add;
    const char* line;
    int list;
  };
  // The edited text is put in parentheses, or in V.RANGE() when it is marked as a high-level
  // expression, and with add set the current selection D:0x10 stands in front. The last column is
  // the history list that takes the text, -1 for none.
  const Case cases[] = {
      {"", false, false, "SNOOP.SEL ", -1},
      {"D:0x20", false, false, "SNOOP.SEL (D:0x20)", 1},
      {"D:0x20", false, true, "SNOOP.SEL D:0x10 (D:0x20)", 1},
      {"table[1]", true, false, "SNOOP.SEL V.RANGE(table[1])", 0},
      {"p++", false, false, "SNOOP.SEL (p++)", 2},
      {"`a--b`", false, false, "SNOOP.SEL (`a--b`)", 1},
      {"\"text\"", false, false, "SNOOP.SEL (\"text\")", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    EXPECT_EQ(SNOOP_SelectDialogCommand(c.edited, c.hll, c.add), c.line);
    EXPECT_EQ(SNOOP_SelectHistoryList(c.edited, c.hll), c.list);
  }
  // /DIALOG opens the dialog and keeps the selection.
  ASSERT_EQ(Run("SNOOP.SELect D:0x30 /DIALOG"), "");
  EXPECT_EQ(SNOOP_SelectionText(), "D:0x10");
}

TEST_F(SnoopTest, TheGroupReachedDirectlySelectsItsObjectsAndRefusesMethod) {
  // METHOD belongs to the "Trace" prefix, where it is used further down. Under the group's own
  // name it is an invalid command.
  EXPECT_EQ(Run("SNOOP.METHOD ART"), "##cbf_invcomm");
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  EXPECT_EQ(TRACE_Current(), static_cast<TraceObject*>(&SNOOP_Source()));
  ASSERT_EQ(Run("Trace.METHOD SNOOPer"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodSnooper);
  EXPECT_EQ(TRACE_Current(), static_cast<TraceObject*>(&SNOOP_Source()));
  // Through "Trace" the commands reach the SNOOP group.
  ASSERT_EQ(Run("Trace.SIZE 10."), "");
  EXPECT_EQ(SNOOP_Size(), 10u);
  ASSERT_EQ(Run("Trace.STATE"), "");  // the common trace state window
  ASSERT_EQ(Run("SNOOP.STATE"), "");  // the state window
  // DCC is offered once the group was used directly.
  ASSERT_EQ(Run("SNOOP.MODE DCC"), "");
  EXPECT_EQ(SNOOP_SourceMode(), kSnoopDcc);
  EXPECT_EQ(SNOOP_SelectionCount(), 1u);  // the channel itself
}

// The texts of a window's elements of a kind, in list order.
std::vector<std::string> ElementTexts(const WindowRecord& w, std::uint32_t kind) {
  std::vector<std::string> out;
  // The list ends at the entry without an enable member, so there is no count to pass. Entries
  // without a value function are skipped, so an index into the result counts only elements that
  // can give a text.
  for (const ElementEntry* e = w.geometry.elements; e->enable; ++e)
    if (e->kind == kind && e->value) {
      char text[300] = {};
      ElementValueArgs args;
      args.call = ElementCall::Text;
      args.buffer = text;
      args.capacity = sizeof text;
      e->value(*e, args);
      out.push_back(text);
    }
  return out;
}

TEST_F(SnoopTest, TheStateWindowHidesTheRangeWhenDisabledOrWithoutRing) {
  ASSERT_EQ(Run("SNOOP.STATE"), "");
  // Index 0 is the window the last command opened. The same call is used below to get the
  // selection dialog.
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::vector<std::string> texts = ElementTexts(*w, 11);  // records, used, period, max, percent
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[2], "1.000s");  // RATE 1
  ASSERT_EQ(Run("SNOOP.SIZE 16."), "");
  ASSERT_EQ(Run("SNOOP.RATE 1000."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Long D:0x3000"), "");
  ASSERT_EQ(Run("SNOOP.Arm"), "");
  Sample(0x3000, {1, 2, 3});
  ASSERT_EQ(Run("SNOOP.OFF"), "");
  WIN_DrawAll(1);
  texts = ElementTexts(*w, 11);
  // The text is the first number, two dashes and the last number: "-3." then "--" then "-1.".
  EXPECT_EQ(texts[0], "-3.---1.");
  EXPECT_EQ(texts[1], "3.");
  EXPECT_EQ(texts[2], "1.000ms");
  const std::vector<std::string> fields = ElementTexts(*w, 5);  // TD, SEL, TV, R, SIZE
  EXPECT_EQ(fields, (std::vector<std::string>{"0.", "%Long D:0x3000", "", "1000.", "16."}));
  ASSERT_EQ(Run("SNOOP.DISable"), "");
  texts = ElementTexts(*w, 11);
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], "");
  // The selection dialog: "Ok" runs the selection of the edited text.
  ASSERT_EQ(Run("SNOOP.SELect D:0x3010 /DIALOG"), "");
  WindowRecord* d = WIN_At(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->title, "SELect");
  EXPECT_EQ(ElementTexts(*d, 5), (std::vector<std::string>{"D:0x3010"}));
  for (const ElementEntry* e = d->geometry.elements; e->enable; ++e)
    if (e->entry && std::string(WIN_ElementLabel(*e)) == "Ok") {
      // Calling the value function with Command is what pressing the button does. The dialog then
      // runs its selection command with the text in parentheses, which is why the selection reads
      // "(D:0x3010)" afterwards.
      ElementValueArgs args;
      args.call = ElementCall::Command;
      e->value(*e, args);
    }
  EXPECT_EQ(SNOOP_SelectionText(), "(D:0x3010)");
  EXPECT_EQ(SNOOP_SelectionCount(), 1u);
}

// Sampling in the debug hardware: a back end that takes the configuration
// (message 91), reports the recording (92) and sends sample blocks (90) in
// the run-length code, behind the simulator for everything else.
struct FakeSampler {
  // The payload of the last configuration message, kept so that the test can check it byte by
  // byte.
  std::vector<std::uint8_t> config;
  std::vector<int> stateCodes;
  std::uint8_t hardwareState = 1;
  std::uint32_t count = 0;
  std::uint32_t trigger = 0xFFFFFFFFu;
  int fetches = 0;
};
// The back end is registered as a plain function pointer and can carry no state, so its state is
// global. The test resets it before use.
FakeSampler g_fake;

// Stands in for the simulator's message handler: it fills the reply into the same message and
// returns the total length, header included. For sampling messages it checks nothing and leaves
// that to the test.
int FakeExecutor(EmuMessage& m, std::uint32_t lengthWord, std::int32_t header) {
  std::uint8_t* p = m.Payload();
  switch (m.Code()) {
    case 91:
      // The sub code is signed: -1 brings a configuration as payload, and other values are
      // recording states such as the 1 sent on arming. All of them are logged, but only -1
      // replaces the stored configuration.
      g_fake.stateCodes.push_back(static_cast<std::int8_t>(m.Sub()));
      if (static_cast<std::int8_t>(m.Sub()) == -1)
        g_fake.config.assign(p, p + ((lengthWord & 0xFFFF) - kEmuHeaderSize));
      m.SetStatus(1);
      return 16;
    case 92:
      std::memset(p, 0, 24);
      StoreU32LE(p, g_fake.count);
      p[5] = g_fake.hardwareState;
      StoreU32LE(p + 8, g_fake.trigger);
      StoreU64LE(p + 16, 12800);
      m.SetReplyLength(24);
      m.SetStatus(1);
      return static_cast<int>(kEmuHeaderSize) + 24;
    case 90: {
      ++g_fake.fetches;
      // The parameter is the place of the first wanted sample counted back from the newest, and
      // each reply carries 128 samples from there.
      const std::uint32_t first = m.Word(kEmuParam1);
      // Sample k (k places before the newest): data k, time 100 k, entry 0;
      // every plane as a literal run of 128 bytes.
      std::size_t at = 0;
      // Plane b holds byte b of all 128 samples. Each plane goes out as two runs of a length byte
      // 63 and 64 literal bytes, so a reply is 16 * 2 * 65 = 2080 bytes long.
      for (int plane = 0; plane < 16; ++plane) {
        for (int half = 0; half < 2; ++half) {
          p[at++] = 63;
          for (int i = 0; i < 64; ++i) {
            const std::uint32_t k = first + static_cast<std::uint32_t>(64 * half + i);
            std::uint8_t raw[16] = {};
            StoreU32LE(raw, k);
            StoreU64LE(raw + 8, 100ull * k);
            raw[15] = 0;
            p[at++] = raw[plane];
          }
        }
      }
      m.SetReplyLength(static_cast<std::uint16_t>(at));
      m.SetStatus(1);
      return static_cast<int>(kEmuHeaderSize + at);
    }
    // Everything but sampling still reaches the simulator, so memory, registers and run control
    // work as in the other tests.
    default: return ISS_ExecuteMessage(m, lengthWord, header);
  }
}

TEST_F(SnoopTest, HardwareSamplingConfiguresPollsAndFetchesBlocks) {
  g_fake = FakeSampler{};
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &FakeExecutor);
  EMU_SelectMessageEntry(kEmuModeSimulator | 0x800000u);
  ASSERT_EQ(Run("SNOOP.SIZE 2000."), "");
  ASSERT_EQ(Run("SNOOP.RATE 1000."), "");
  ASSERT_EQ(Run("SNOOP.TDELAY 3."), "");
  ASSERT_EQ(Run("SNOOP.SELect %Word D:0x3000 %Long D:0x3010"), "");
  ASSERT_EQ(Run("SNOOP.TValue 0x1234"), "");
  EXPECT_TRUE(SNOOP_HardwareSampling());
  // The configuration is 16 bytes of common settings and 48 bytes for each selected item, so the
  // first item starts at 16 and the second at 64.
  ASSERT_EQ(g_fake.config.size(), 16u + 2 * 48);
  EXPECT_EQ(g_fake.config[0], 2);                      // entries
  EXPECT_EQ(g_fake.config[2], 4);                      // SLAVE, FIFO, MEMORY
  EXPECT_EQ(LoadU32LE(&g_fake.config[4]), 3u);         // TDELAY
  EXPECT_EQ(LoadU32LE(&g_fake.config[8]), 2000u);      // SIZE
  EXPECT_EQ(LoadU32LE(&g_fake.config[12]), 1000u);     // RATE
  EXPECT_EQ(g_fake.config[16], 2);                     // width
  EXPECT_EQ(g_fake.config[17], 1);                     // trigger value given
  EXPECT_EQ(LoadU32LE(&g_fake.config[20]), 0x3000u);
  EXPECT_EQ(LoadU32LE(&g_fake.config[28]) & 0x80000000u, 0x80000000u);  // access while running
  EXPECT_EQ(LoadU32LE(&g_fake.config[48]) & 0xFFFFu, 0x1234u);  // value, little-endian target
  EXPECT_EQ(LoadU32LE(&g_fake.config[56]) & 0xFFFFu, 0u);       // every bit counts
  EXPECT_EQ(g_fake.config[16 + 48], 4);
  // The trigger value is attached to the first item alone; the second is sent without one.
  EXPECT_EQ(g_fake.config[16 + 48 + 1], 0);

  SNOOP_NotifyStart();  // AutoArm at the start of the target
  EXPECT_EQ(SNOOP_State(), kSnoopArm);
  EXPECT_EQ(g_fake.stateCodes.back(), 1);
  // The trigger lies 10 places before the newest of 1500 samples. It becomes record 0, so the
  // newest is record 10 and the oldest 10 - 1500 + 1 = -1489.
  g_fake.count = 1500;
  g_fake.hardwareState = 3;  // stopped after the trigger delay
  g_fake.trigger = 10;
  WIN_ClearMessageLine();
  SNOOP_Poll();
  EXPECT_EQ(SNOOP_State(), kSnoopBreak);
  EXPECT_EQ(MessageLine(), "snoop stopped");
  ASSERT_EQ(SNOOP_Refresh(&SNOOP_Source(), nullptr), 1);
  EXPECT_EQ(SNOOP_Source().Last(), 10);
  EXPECT_EQ(SNOOP_Source().First(), 10 - 1500 + 1);
  // Record n is sample last - n; the blocks come 1024 at a time.
  EXPECT_EQ(LoadU32LE(Record(10).data), 0u);
  EXPECT_EQ(LoadU32LE(Record(0).data), 10u);
  EXPECT_EQ(Record(0).timestamp, 1000);
  EXPECT_EQ(Record(0).width, 2);
  // One block of 1024 samples takes 8 messages of 128, all caused by the first record read. Record
  // -1000 is sample 1010 and still lies in that block, while record -1489 is sample 1499 and needs
  // the second block, which makes 16.
  EXPECT_EQ(g_fake.fetches, 8);
  EXPECT_EQ(LoadU32LE(Record(-1000).data), 1010u);
  EXPECT_EQ(g_fake.fetches, 8);
  EXPECT_EQ(LoadU32LE(Record(-1489).data), 1499u);
  EXPECT_EQ(g_fake.fetches, 16);
  // The back end is global too. It has to be removed and the simulator selected again, or later
  // tests would talk to this handler.
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, nullptr);
  simtest::SelectSimulator();
}

// Run-length code of the hardware's sample blocks: 16 planes of 128 bytes.
TEST(SnoopDecode, RunLengthPlanes) {
  // A byte below 0x40 announces that many literals plus one, so 0x3F stands for 64. A byte from
  // 0x80 to 0xBF repeats the last output byte, 0x80 once and 0xBF 64 times.
  Bytes code;
  // Plane 0: the sample numbers 0..127 as literals (128 = two runs of 64).
  code.push_back(0x3F);
  for (int i = 0; i < 64; ++i) code.push_back(static_cast<std::uint8_t>(i));
  code.push_back(0x3F);
  for (int i = 64; i < 128; ++i) code.push_back(static_cast<std::uint8_t>(i));
  // Planes 1..14: zero: one literal 0 repeated 15 more times (0xC0 | 14 << 2),
  // then repeats of the last byte, 64 at a time.
  code.push_back(0xC0 | (14 << 2));
  code.push_back(0);
  // 14 planes are 1792 bytes and the run above made 16 of them, which leaves 1776: 27 repeats of
  // 64 and 48 single ones. This runs across plane borders, so the decoder may not restart at each
  // plane.
  const int rest = 14 * 128 - 16;
  for (int n = 0; n < rest / 64; ++n) code.push_back(0xBF);
  for (int n = 0; n < rest % 64; ++n) code.push_back(0x80);
  // Plane 15: the entry index 5 for every sample.
  code.push_back(0x00);
  code.push_back(5);
  code.push_back(0xBF);
  code.push_back(0xBE);
  std::uint8_t out[2048];
  ASSERT_TRUE(SNOOP_DecodeSampleBlock(code.data(), code.size(), out));
  for (int s = 0; s < 128; ++s) {
    // The decoder turns the planes back into samples of 16 bytes: byte p of sample s lands at 16 *
    // s + p.
    EXPECT_EQ(out[16 * s], s);
    EXPECT_EQ(out[16 * s + 15], 5);
    EXPECT_EQ(out[16 * s + 7], 0);
  }
  // A code that ends early or says more than fits is refused.
  EXPECT_FALSE(SNOOP_DecodeSampleBlock(code.data(), code.size() - 1, out));
  EXPECT_FALSE(SNOOP_DecodeSampleBlock(code.data(), 10, out));
  Bytes longer = code;
  longer.back() = 0xBF;  // one byte past the planes
  EXPECT_FALSE(SNOOP_DecodeSampleBlock(longer.data(), longer.size(), out));
}

}  // namespace
