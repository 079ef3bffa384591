// The target-side logger (LOGGER) on the built-in simulator: the test plays
// the target's logging routine by writing the control block and the ring
// into simulator memory.  The ring status and block reads of the edge cases,
// control blocks that do not describe the host's ring, failed ring reads,
// the records' kinds, sizes and times, arming, triggering and stopping by
// the control block, the commands and their limits, the logger files (SAVE,
// EXPORT, LOAD, FILE) and the STOre block.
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
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/logger.h"
#include "trace/loggerstate.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The control block sits at this address. Word i of it is at kBlock + 4 * i, so the counter is at
// + 8, the trigger at + 12, the control word at + 16 and the status at + 20.
constexpr std::uint32_t kBlock = 0x10002000;
// The ring starts right behind the 32 bytes of the block. Init with CREATE ON must arrive at this
// same address, which the tests compare against.
constexpr std::uint32_t kRing = kBlock + 32;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The ASSERT ends this helper and not the calling test, so after a failed write the test goes on
// with the old memory contents.
void Poke(std::uint32_t at, std::uint32_t value) {
  const AddressValue a{at, kAccessSD};
  ASSERT_EQ(EMU_WriteLong(&a, value), 1);
}

// Returns a value, so it has to use EXPECT, as ASSERT needs a void function. The buffer starts at
// zero to give a defined result if the read fails.
std::uint32_t Peek(std::uint32_t at) {
  const AddressValue a{at, kAccessSD};
  std::uint8_t b[4] = {};
  EXPECT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  return LoadU32LE(b);
}

std::string MessageLine() {
  char text[300] = {};
  WIN_CopyMessageText(text, sizeof text);
  return text;
}

// Fills the words the ring status is worked out from. Word 4, the control word written by Arm and
// OFF, is not set here. A trigger of ~0u stands for "no trigger".
LoggerControlBlock Block(std::uint32_t ring, std::uint32_t size, std::uint32_t counter, std::uint32_t trigger,
                         std::uint32_t status) {
  LoggerControlBlock b;
  b.word[0] = ring;
  b.word[1] = size;
  b.word[2] = counter;
  b.word[3] = trigger;
  b.word[5] = status;
  return b;
}

// With counter 10 and SIZE 8 the ring holds min(10, 8) = 8 records and the next one goes to 10 % 8
// = 2. The trigger is given as its distance from the counter, 10 - 6 = 4, or -1 without one. A
// distance beyond the ring makes the block invalid: 20 - 11 = 9 is more than 8 records.
TEST(LoggerRing, StatusOfTheControlBlock) {
  struct Case {
    const char* what;
    LoggerControlBlock block;
    std::uint32_t size;
    bool stack;
    bool valid;
    std::uint32_t count, writeIndex;
    std::int64_t trigger;
  };
  const Case cases[] = {
      {"counter 10, SIZE 8, not full", Block(kRing, 8, 10, ~0u, 0), 8, false, true, 8, 2, -1},
      {"counter 3, not full", Block(kRing, 8, 3, ~0u, 0), 8, false, true, 3, 3, -1},
      {"full in STACK mode", Block(kRing, 8, 8, ~0u, 1), 8, true, true, 8, 0, -1},
      {"full in FIFO mode", Block(kRing, 8, 13, ~0u, 1), 8, false, true, 8, 5, -1},
      {"trigger at counter 6 of 10", Block(kRing, 8, 10, 6, 0), 8, false, true, 8, 2, 4},
      {"trigger at the newest", Block(kRing, 8, 10, 10, 0), 8, false, true, 8, 2, 0},
      // Blocks that do not describe the host's ring: nothing of it is read.
      {"ring size larger than the host's", Block(kRing, 9, 10, ~0u, 0), 8, false, false, 0, 0, -1},
      {"ring size smaller than the host's", Block(kRing, 4, 3, ~0u, 0), 8, false, false, 0, 0, -1},
      {"ring address 0", Block(0, 8, 3, ~0u, 0), 8, false, false, 0, 0, -1},
      {"ring elsewhere", Block(kRing + 16, 8, 3, ~0u, 0), 8, false, false, 0, 0, -1},
      {"trigger after the counter", Block(kRing, 8, 10, 11, 0), 8, false, false, 0, 0, -1},
      {"trigger older than the ring", Block(kRing, 8, 20, 11, 0), 8, false, false, 0, 0, -1},
      {"host SIZE 0", Block(kRing, 0, 3, ~0u, 0), 0, false, false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoggerRingStatus s = LOGGER_RingStatus(c.block, c.size, kRing, c.stack);
    EXPECT_EQ(s.valid, c.valid);
    EXPECT_EQ(s.count, c.count);
    EXPECT_EQ(s.writeIndex, c.writeIndex);
    EXPECT_EQ(s.trigger, c.trigger);
  }
  // A ring that would run past the end of the address space.
  EXPECT_FALSE(LOGGER_RingStatus(Block(0xFFFFFF00u, 32, 1, ~0u, 0), 32, 0xFFFFFF00u, false).valid);
  // 32 records of 16 bytes take 0x200 bytes. From 0xFFFFFE00 the last byte is 0xFFFFFFFF, which
  // still fits; from 0xFFFFFF00 the ring would wrap to address 0.
  EXPECT_TRUE(LOGGER_RingStatus(Block(0xFFFFFE00u, 32, 1, ~0u, 0), 32, 0xFFFFFE00u, false).valid);
}

TEST(LoggerRing, ABlockIsReadNewestFirstAndWraps) {
  // Counter 10, SIZE 8: the newest record is at position 1; the block read
  // covers positions 1, 0, then 7 down to 2.
  std::vector<std::uint32_t> order;
  // A run is handed over as its lowest position p and its length n. Here the runs are (0, 2) and
  // (2, 6), split where the ring wraps.
  LOGGER_ForEachRun(2, 8, 0, 8, [&](std::uint32_t p, std::uint32_t n) {
    // The runs come newest first but their positions ascend, so each is walked from its end.
    // Testing before the decrement keeps the unsigned index from passing below 0.
    for (std::uint32_t i = n; i-- > 0;) order.push_back(p + i);
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 0, 7, 6, 5, 4, 3, 2}));
  // A large ring: runs of at most 256 records, every position inside it.
  std::uint32_t total = 0;
  // p + n - 1 is the highest position of a run, so checking it also proves that no run crosses the
  // end of the ring.
  LOGGER_ForEachRun(100, 1000, 128, 128, [&](std::uint32_t p, std::uint32_t n) {
    EXPECT_LE(n, 256u);
    EXPECT_LT(p + n - 1, 1000u);
    total += n;
    return true;
  });
  EXPECT_EQ(total, 128u);
}

// Gives each test a simulator that is up, a logger with reset settings and a zeroed block and
// ring. The helpers split the two sides: Create acts as the host through commands, Log and
// LogSequence act as the target through memory writes.
class LoggerTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("LOGGER.RESET"), "");
    // Clears the block and 300 records of 16 bytes, the largest ring laid out by a test here. A
    // test with a larger ring has to raise this number.
    for (std::uint32_t a = kBlock; a < kRing + 16 * 300; a += 4) Poke(a, 0);
  }
  // A ring of `size` laid out by the host behind the block, initialised.
  void Create(std::uint32_t size, const char* mode = "FIFO") {
    // CREATE ON has to come before Init: without it Init takes the ring address and size from the
    // target's block instead of writing them. Init comes last because it lays out the ring from
    // the mode, size and address set before it.
    ASSERT_EQ(Run("LOGGER.MODE CREATE ON"), "");
    ASSERT_EQ(Run(std::string("LOGGER.MODE ") + mode), "");
    ASSERT_EQ(Run("LOGGER.SIZE " + std::to_string(size) + "."), "");
    ASSERT_EQ(Run("LOGGER.ADDRESS 0x10002000"), "");
    ASSERT_EQ(Run("LOGGER.Init"), "");
  }
  // The target's logging routine: record `counter` at its ring position.
  static void Log(std::uint32_t counter, std::uint32_t size, std::uint32_t w0, std::uint32_t w1, std::uint32_t address,
                  std::uint32_t data) {
    // Record counter 9 in a ring of 8 goes to position 1, which is kRing + 16. The block's counter
    // is not advanced here; the caller must write it to make the record count.
    const std::uint32_t at = kRing + 16 * (counter % size);
    Poke(at, w0);
    Poke(at + 4, w1);
    Poke(at + 8, address);
    Poke(at + 12, data);
  }
  // Records i = 0 .. n-1 (kind 3, size 4, address 0x2000 + 4i, data i).
  static void LogSequence(std::uint32_t n, std::uint32_t size, bool stack = false) {
    // In FIFO mode later records overwrite the oldest, so 10 records in a ring of 8 leave data 2
    // to 9. In STACK mode recording ends when the ring is full, which leaves data 0 to 7 and a
    // counter of 8.
    for (std::uint32_t i = 0; i < n; ++i) {
      if (stack && i >= size) break;
      Log(i, size, 0x34000000u, i + 1, 0x2000 + 4 * i, i);
    }
    Poke(kBlock + 8, stack ? std::min(n, size) : n);
    // Bit 0 of the status word says that the ring is full. It is added to the word read back so
    // that the other status bits stay as they are.
    if (n >= size) Poke(kBlock + 20, Peek(kBlock + 20) | 1);
  }
  // Reads through the object's own read function, so the same helper serves the live logger, the
  // opened file and the loaded file. The record is cleared first, which gives fields the read does
  // not fill a defined value; the return code is not checked.
  static TraceRecord Record(std::int32_t n, TraceObject* o = &LOGGER_Source()) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    o->readFn(o, n, &r, kTraceReadAll);
    return r;
  }
  // Collects the data words from the oldest to the newest record. An empty object has First 0 and
  // Last -1, so the loop does not run and the result is empty.
  static std::vector<std::uint32_t> Data(TraceObject* o = &LOGGER_Source()) {
    std::vector<std::uint32_t> out;
    for (std::int32_t n = o->First(); n <= o->Last(); ++n) out.push_back(LoadU32LE(Record(n, o).data));
    return out;
  }
  // The tests rely on three results: 1 when new contents were taken over, 0 when nothing changed,
  // and -1 when there is nothing to show because the logger records or its block does not fit the
  // ring.
  static int Refresh() { return LOGGER_Refresh(&LOGGER_Source(), nullptr); }
  std::string Path(const std::string& name) const { return dir_ / name; }
};

TEST_F(LoggerTest, AddressWithoutClassIsDataAndNoAddressDisables) {
  EXPECT_EQ(LOGGER_State(), kLoggerDisable);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  EXPECT_EQ(LOGGER_State(), kLoggerDisable);  // without an address OFF cannot enable
  ASSERT_EQ(Run("LOGGER.ADDRESS 0x10002000"), "");
  EXPECT_EQ(LOGGER_Address().offset, kBlock);
  EXPECT_TRUE(LOGGER_Address().access & kAccessData);
  EXPECT_EQ(LOGGER_State(), kLoggerDisable);  // still disabled until OFF, Init or Arm
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  EXPECT_EQ(LOGGER_State(), kLoggerOff);
  ASSERT_EQ(Run("LOGGER.ADDRESS"), "");
  // ADDRESS without an argument removes the address, seen as an access word of 0. The next OFF
  // then leads to the disabled state again.
  EXPECT_EQ(LOGGER_Address().access, 0u);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  EXPECT_EQ(LOGGER_State(), kLoggerDisable);
}

TEST_F(LoggerTest, InitLaysOutTheRingAndArmAndOffWriteTheControlWord) {
  // SetUp has already zeroed the counter, so a nonzero value is planted to prove that Init clears
  // it.
  Poke(kBlock + 8, 77);
  Create(8);
  EXPECT_EQ(LOGGER_State(), kLoggerOff);
  EXPECT_EQ(Peek(kBlock), kRing);
  EXPECT_EQ(Peek(kBlock + 4), 8u);
  EXPECT_EQ(Peek(kBlock + 8), 0u);
  // All ones is the "no trigger" value; 0 would be a valid trigger at counter 0.
  EXPECT_EQ(Peek(kBlock + 12), 0xFFFFFFFFu);
  EXPECT_EQ(Peek(kBlock + 16), 0u);
  EXPECT_EQ(LOGGER_RingAddress().offset, kRing);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  EXPECT_EQ(LOGGER_State(), kLoggerArm);
  EXPECT_EQ(Peek(kBlock + 16), 1u);
  EXPECT_EQ(Refresh(), -1);  // recording
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  EXPECT_EQ(Peek(kBlock + 16), 0u);
  ASSERT_EQ(Run("LOGGER.MODE STACK"), "");
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  // Bit 0 of the control word is the arm bit and bit 8 selects STACK, hence 0x101. OFF takes back
  // the arm bit and leaves the mode, 0x100.
  EXPECT_EQ(Peek(kBlock + 16), 0x101u);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  EXPECT_EQ(Peek(kBlock + 16), 0x100u);
}

// CREATE stays off here, so the target owns the layout: Init reads words 0 and 1 of the block and
// takes them as ring address and SIZE.
TEST_F(LoggerTest, WithoutCreateTheRingComesFromTheTarget) {
  Poke(kBlock, kRing);
  Poke(kBlock + 4, 16);
  ASSERT_EQ(Run("LOGGER.ADDRESS 0x10002000"), "");
  ASSERT_EQ(Run("LOGGER.Init"), "");
  EXPECT_EQ(LOGGER_Size(), 16u);  // SIZE follows the target
  EXPECT_EQ(LOGGER_RingAddress().offset, kRing);
  // An init that reads ring address 0 sets SIZE to 0.
  Poke(kBlock, 0);
  ASSERT_EQ(Run("LOGGER.Init"), "");
  EXPECT_EQ(LOGGER_Size(), 0u);
  // Arm with SIZE 0 reports no error, so the state has to be checked to see that nothing was
  // armed.
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  EXPECT_EQ(LOGGER_State(), kLoggerOff);  // nothing to arm with SIZE 0
}

// FIFO records are numbered back from the newest, which is -1, so 8 records span -8 to -1. STACK
// records count up from the start of recording, 0 to 7.
TEST_F(LoggerTest, FifoAndStackNumbering) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(10, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  EXPECT_EQ(LOGGER_Source().First(), -8);
  EXPECT_EQ(LOGGER_Source().Last(), -1);
  EXPECT_EQ(Data(), (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Refresh(), 0);  // unchanged

  ASSERT_EQ(Run("LOGGER.MODE STACK"), "");
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(10, 8, true);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  EXPECT_EQ(LOGGER_Source().First(), 0);
  EXPECT_EQ(LOGGER_Source().Last(), 7);
  // Records 8 and 9 came after the ring was full and are dropped, where FIFO mode dropped 0 and 1.
  EXPECT_EQ(Data(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

  // Not full: only the records written.
  ASSERT_EQ(Run("LOGGER.MODE FIFO"), "");
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(3, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  EXPECT_EQ(Data(), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(LOGGER_Source().First(), -3);
}

// 290 records are more than the 256 a single run may hold, so reading them all takes several ring
// reads. The ring of 300 is not full, so the data must come back as 0 to 289 without a gap.
TEST_F(LoggerTest, ManyBlocksOfARingLargerThanOneRead) {
  Create(300);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(290, 300);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  const std::vector<std::uint32_t> d = Data();
  // The size has to be asserted first, because the loop below indexes up to 289.
  ASSERT_EQ(d.size(), 290u);
  for (std::uint32_t i = 0; i < 290; ++i) ASSERT_EQ(d[i], i);
}

TEST_F(LoggerTest, TriggerAndStopFromTheStatusWord) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(10, 8);
  // Trigger 6 at counter 10 gives the distance 4 used for the numbering below.
  Poke(kBlock + 12, 6);
  // Bit 0 repeats the full flag set by LogSequence and bit 8 reports the trigger. Bit 9, added
  // further down with 0x301, reports the stop. The logger state follows when LOGGER_Poll looks at
  // the status word.
  Poke(kBlock + 20, 0x101);
  LOGGER_Poll();
  EXPECT_EQ(LOGGER_State(), kLoggerTrigger);
  EXPECT_EQ(MessageLine(), "logger triggered");
  Poke(kBlock + 20, 0x301);
  LOGGER_Poll();
  EXPECT_EQ(LOGGER_State(), kLoggerBreak);
  EXPECT_EQ(MessageLine(), "logger stopped");
  ASSERT_EQ(Refresh(), 1);
  // The trigger distance 4 numbers the records around it.
  EXPECT_EQ(LOGGER_Source().Last(), 4);
  // The newest record gets the trigger distance as its number, and 8 records back from 4 end at 4
  // - 8 + 1 = -3. Record 0 is therefore the one with data 5, the last one logged before the
  // counter reached 6.
  EXPECT_EQ(LOGGER_Source().First(), -3);
  EXPECT_EQ(LoadU32LE(Record(4).data), 9u);
  EXPECT_EQ(LoadU32LE(Record(-3).data), 2u);
}

TEST_F(LoggerTest, ABlockPointingOutsideItsRingIsEmpty) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(10, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  Poke(kBlock + 4, 200);  // the target claims a larger ring
  // The host's SIZE is still 8, so a claimed 200 no longer matches. The result is the same -1 as
  // while recording, the range becomes empty, and SAVE refuses with the same message although the
  // logger is off.
  EXPECT_EQ(Refresh(), -1);
  EXPECT_EQ(LOGGER_Source().First(), 0);
  EXPECT_EQ(LOGGER_Source().Last(), -1);
  EXPECT_EQ(Run("LOGGER.SAVE " + Path("x.ad")), "#ana_isarmed");
  // Mended, the block shows its ring again.
  Poke(kBlock + 4, 8);
  EXPECT_EQ(Refresh(), 1);
  EXPECT_EQ(Data().size(), 8u);
}

TEST_F(LoggerTest, AFailedRingReadLeavesTheBlockUnfetched) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(8, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  // The ring cannot be read while the target runs without the E access.
  EMU_SetRunState(1);
  TraceRecord r;
  // Called directly and not through Record(), which clears the record first and drops the return
  // code. The call returns 1 although the ring cannot be read, so the zero control byte is what
  // shows the missing record.
  EXPECT_EQ(LOGGER_ReadRecord(&LOGGER_Source(), -1, &r, kTraceReadAll), 1);
  EXPECT_EQ(r.control[0], 0);  // no stale record
  EMU_SetRunState(0);
  // The block was not marked fetched: the next read brings the ring's bytes.
  Log(7, 8, 0x34000000u, 1, 0x3000, 0x77);
  // No Refresh runs between the change of the ring and this read. The new value can arrive only if
  // the block is fetched from the target again.
  EXPECT_EQ(LoadU32LE(Record(-1).data), 0x77u);
}

TEST_F(LoggerTest, KindsSizesAndTimes) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.TIMESTAMP UP"), "");
  ASSERT_EQ(Run("LOGGER.TIMESTAMP RATE 1000000."), "");
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  // One record per kind. Bits 28 to 31 of the first word hold the kind and bits 24 to 27 the data
  // size in bytes: 0x12000000 is kind 1 with 2 bytes. The lanes are one bit per byte, so size 2
  // gives 3 and size 4 gives 15.
  struct Case {
    std::uint32_t w0;
    std::uint32_t flags;
    std::uint32_t accessClass;  // high half of the access word
    std::uint8_t width;
    std::uint32_t lanes;
  };
  const Case cases[] = {
      {0x01000000u, 0x40008, 0x3F100000u, 1, 1},       // kind 0, byte
      {0x12000000u, 2, 0x11100000u, 2, 3},             // kind 1 program, half word
      {0x24000000u, 1, 0x21100000u, 4, 15},            // kind 2 data read
      {0x34000000u, 0x41, 0x21100000u, 4, 15},         // kind 3 data write
      {0x53000000u, 0x40008, 0x3F100000u, 0, 0},       // kind 5, no data size
      {0xF4000000u, 0x01000000, 0x11100000u, 4, 15},   // kind 15 program address
  };
  std::uint32_t i = 0;
  for (const Case& c : cases) {
    // The added 0xAB in bits 16 to 23 must come back in control[5]. The second word is the tick,
    // 100 for the first case.
    Log(i, 8, c.w0 | 0x00AB0000u, 100 + i, 0x4000 + i, 0x11223344);
    ++i;
  }
  Poke(kBlock + 8, i);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  EXPECT_TRUE(LOGGER_Source().hasTimestamps);
  for (std::uint32_t k = 0; k < i; ++k) {
    SCOPED_TRACE(k);
    const Case& c = cases[k];
    // The casts to signed are needed because -i on an unsigned count would wrap. With 6 records,
    // case 0 is record -6 and case 5 is record -1.
    const TraceRecord r = Record(-static_cast<std::int32_t>(i) + static_cast<std::int32_t>(k));
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.addressValue.access & 0xFFFF0000u, c.accessClass);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.laneMask, c.lanes);
    EXPECT_EQ(r.address, 0x4000 + k);
    EXPECT_EQ(r.logicalAddress.offset, 0x4000 + k);
    EXPECT_EQ(LoadU32LE(r.data), 0x11223344u);
    EXPECT_EQ(r.control[1], 0x6F);
    EXPECT_EQ(r.control[5], 0xAB);
    EXPECT_EQ(r.objectFlags, 3);
    // At 1 MHz a tick is 1 us, or 12800 timestamp units. Tick 100 therefore gives 1280000.
    EXPECT_EQ(r.timestamp, static_cast<std::int64_t>(100 + k) * 12800);
  }
}

TEST_F(LoggerTest, DownCountingAndMissingTimes) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.TIMESTAMP DOWN"), "");
  ASSERT_EQ(Run("LOGGER.TIMESTAMP RATE 1.us"), "");  // a period: 1 MHz
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  Log(0, 8, 0x34000000u, 0, 0, 0);  // tick 0: 2^48 mod 2^48 = 0
  Log(1, 8, 0x34000000u, 1, 0, 0);  // tick 1: 2^48 - 1
  Poke(kBlock + 8, 2);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  EXPECT_EQ(Record(-2).timestamp, 0);
  // The product is about 3.6e18 and still fits a signed 64-bit timestamp. The cast only makes both
  // sides of the comparison unsigned.
  EXPECT_EQ(static_cast<std::uint64_t>(Record(-1).timestamp), ((std::uint64_t{1} << 48) - 1) * 12800);
  // RATE 0: no times.
  ASSERT_EQ(Run("LOGGER.TIMESTAMP RATE 0."), "");
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  // The two records from above are still in the ring, so writing the counter is enough to show
  // them again, this time without times.
  Poke(kBlock + 8, 2);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Refresh(), 1);
  EXPECT_FALSE(LOGGER_Source().hasTimestamps);
  EXPECT_TRUE(TRACE_TimeIsUnset(Record(-1).timestamp));
}

// SIZE takes 0 up to 2^24 = 16777216 inclusive. RATE has to fit 32 bits, so 2^32 is refused. A
// period of 0 s is refused too, while a plain rate of 0 is accepted and means no times.
TEST_F(LoggerTest, ArgumentLimits) {
  EXPECT_EQ(Run("LOGGER.SIZE 16777217."), "##cbf_valtoolarge");
  EXPECT_EQ(Run("LOGGER.SIZE -1."), "##cbf_valtoosmall");
  EXPECT_EQ(Run("LOGGER.SIZE 16777216."), "");
  EXPECT_EQ(Run("LOGGER.SIZE 0."), "");
  EXPECT_EQ(Run("LOGGER.TIMESTAMP RATE 0.s"), "##cbf_serror");
  EXPECT_EQ(Run("LOGGER.TIMESTAMP RATE 0x100000000"), "##cbf_valtoolarge");
}

TEST_F(LoggerTest, RunStateHooksArmAndSwitchOff) {
  Create(8);
  // AutoArm is not switched on here because it is already on after LOGGER.RESET. Starting the
  // target arms the logger and stopping it switches it off, both through the control word.
  TRACE_NotifyStart();
  EXPECT_EQ(LOGGER_State(), kLoggerArm);
  EXPECT_EQ(Peek(kBlock + 16), 1u);
  TRACE_NotifyStop();
  EXPECT_EQ(LOGGER_State(), kLoggerOff);
  EXPECT_EQ(Peek(kBlock + 16), 0u);
  ASSERT_EQ(Run("LOGGER.AutoArm OFF"), "");
  TRACE_NotifyStart();
  EXPECT_EQ(LOGGER_State(), kLoggerOff);
}

TEST_F(LoggerTest, SaveLoadFileAndExport) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.TIMESTAMP UP"), "");
  ASSERT_EQ(Run("LOGGER.TIMESTAMP RATE 1000000."), "");
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  // Saving is refused while the logger is armed, before a record has been logged.
  EXPECT_EQ(Run("LOGGER.SAVE " + Path("armed.ad")), "#ana_isarmed");
  LogSequence(10, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Run("LOGGER.SAVE " + Path("plain.ad")), "");
  ASSERT_EQ(Run("LOGGER.SAVE " + Path("packed.ad") + " /PACK"), "");
  ASSERT_EQ(Run("LOGGER.SAVE " + Path("part.ad") + " (-5.)--(-2.)"), "");
  ASSERT_EQ(Run("LOGGER.EXPORT " + Path("export.ad")), "");
  const Bytes plain = ReadBytes(Path("plain.ad"));
  // A plain file is a header of 64 bytes followed by 32 bytes per record.
  ASSERT_EQ(plain.size(), 64u + 8 * 32);
  EXPECT_EQ(std::memcmp(plain.data(), kLoggerFileMagic, 32), 0);
  EXPECT_EQ(plain[34], 1);
  // Offset 44 holds the record count and offset 48 the number of the last record as a signed
  // value. The first number follows from both: the partial file has 4 records ending at -2, so it
  // starts at -5.
  EXPECT_EQ(LoadU32LE(&plain[44]), 8u);
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(&plain[48])), -1);
  const Bytes packed = ReadBytes(Path("packed.ad"));
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), Bytes({'K', 'V', 'N', 0}));
  const Bytes part = ReadBytes(Path("part.ad"));
  EXPECT_EQ(LoadU32LE(&part[44]), 4u);
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(&part[48])), -2);
  const Bytes exported = ReadBytes(Path("export.ad"));
  EXPECT_EQ(std::memcmp(exported.data(), kLoggerExportMagic, 32), 0);
  // The time is 24 bytes into the first exported record. That is the oldest record left, data 2,
  // which LogSequence logged with tick 3; at 1 us per tick this is 3000 ns.
  EXPECT_EQ(LoadU64LE(&exported[64 + 24]), 3000u);  // tick 3 of 1 us

  // Taken from the live logger so that both the plain and the packed file can be compared with it.
  const std::vector<std::uint32_t> live = Data();
  for (const char* name : {"plain.ad", "packed.ad"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run("LOGGER.FILE " + Path(name)), "");
    TraceObject& f = LOGGER_FileObject();
    EXPECT_EQ(f.First(), -8);
    EXPECT_EQ(f.Last(), -1);
    EXPECT_EQ(Data(&f), live);
    const TraceRecord r = Record(-1, &f);
    EXPECT_EQ(r.objectFlags, 0x83);
    EXPECT_EQ(r.flags, 0x41u);
    EXPECT_EQ(r.width, 4);
    // The newest record has data 9 and tick 10.
    EXPECT_EQ(r.timestamp, 10 * 12800);
    EXPECT_TRUE(f.options & 0x400000u);
  }
  ASSERT_EQ(Run("LOGGER.LOAD " + Path("part.ad")), "");
  // Loading adds the loaded bit to the state and leaves the logger itself off.
  EXPECT_EQ(LOGGER_State(), kLoggerOff | kLoggerLoaded);
  EXPECT_EQ(LOGGER_LoadObject().First(), -5);
  EXPECT_EQ(LOGGER_LoadObject().Last(), -2);
  // Record -1 holds data 9, so the saved numbers -5 to -2 hold 5 to 8.
  EXPECT_EQ(Data(&LOGGER_LoadObject()), (std::vector<std::uint32_t>{5, 6, 7, 8}));
  // LOAD without a name unloads.
  ASSERT_EQ(Run("LOGGER.LOAD"), "");
  EXPECT_EQ(LOGGER_State(), kLoggerOff);
}

TEST_F(LoggerTest, FilesThatAreRefused) {
  Create(8);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(4, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  ASSERT_EQ(Run("LOGGER.SAVE " + Path("good.ad")), "");
  ASSERT_EQ(Run("LOGGER.EXPORT " + Path("export.ad")), "");
  const Bytes good = ReadBytes(Path("good.ad"));
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::size_t cut;  // bytes kept, 0 all
  };
  // The good file has 4 records, 64 + 4 * 32 = 192 bytes. A count of 5 needs 224. A last number of
  // 0x80000001 with 4 records would put the first one below the smallest 32-bit number. The cut
  // file keeps three whole records and 5 bytes of the fourth.
  const Case cases[] = {
      {"count beyond the file", 44, 5, 0},
      {"count 0xFFFFFFFF", 44, 0xFFFFFFFFu, 0},
      {"record size below 32", 40, 16, 0},
      {"first record below the smallest number", 48, 0x80000001u, 0},
      {"cut header", 0, 0, 50},
      {"cut records", 0, 0, 64 + 3 * 32 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    if (c.cut) b.resize(c.cut);
    else StoreU32LE(&b[c.at], c.value);
    WriteBytes(Path("bad.ad"), b);
    EXPECT_EQ(Run("LOGGER.FILE " + Path("bad.ad")), "#ana_invmagic");
    EXPECT_EQ(LOGGER_FileObject().File(), nullptr);
  }
  // An export has its own magic, so LOAD does not take it for a saved logger file.
  EXPECT_EQ(Run("LOGGER.LOAD " + Path("export.ad")), "#ana_invmagic");
  EXPECT_EQ(LOGGER_State(), kLoggerOff);

  // A refused file leaves the file loaded, and the one opened, as they were.
  ASSERT_EQ(Run("LOGGER.LOAD " + Path("good.ad")), "");
  ASSERT_EQ(Run("LOGGER.FILE " + Path("good.ad")), "");
  // Noted before the bad files are tried, so that each refusal can be checked against the range
  // both objects had.
  const std::int32_t first = LOGGER_LoadObject().First(), last = LOGGER_LoadObject().Last();
  for (const Case& c : cases) {
    Bytes b = good;
    if (c.cut) b.resize(c.cut);
    else StoreU32LE(&b[c.at], c.value);
    WriteBytes(Path("bad.ad"), b);
    // Each command is checked against both objects, so a refused LOAD must not disturb the opened
    // file, nor a refused FILE the loaded one.
    for (const char* command : {"LOGGER.LOAD ", "LOGGER.FILE "}) {
      SCOPED_TRACE(std::string(command) + c.what);
      EXPECT_EQ(Run(command + Path("bad.ad")), "#ana_invmagic");
      EXPECT_EQ(LOGGER_State() & kLoggerLoaded, kLoggerLoaded);
      for (const TraceObject* o : {&LOGGER_LoadObject(), &LOGGER_FileObject()}) {
        EXPECT_NE(o->File(), nullptr);
        EXPECT_EQ(o->First(), first);
        EXPECT_EQ(o->Last(), last);
      }
    }
  }
}

TEST_F(LoggerTest, StoreWritesTheSettingsBack) {
  Create(8, "STACK");
  ASSERT_EQ(Run("LOGGER.TIMESTAMP DOWN"), "");
  // The rate is above the largest signed 32-bit value, so it comes back right only if it is stored
  // and printed as unsigned.
  ASSERT_EQ(Run("LOGGER.TIMESTAMP RATE 4000000000."), "");
  ASSERT_EQ(Run("LOGGER.AutoInit ON"), "");
  ASSERT_EQ(Run("STOre " + Path("s.cmm") + " ND LOGGER"), "");
  std::ifstream in(Path("s.cmm"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // One leading blank is removed so that indented lines of the script are found as well.
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    if (line.rfind("LOGGER.", 0) == 0) lines.push_back(line);
  }
  // The order matters for the replay: RESET comes first so that nothing older remains, and OFF
  // comes last because it can enable the logger only once an address is set. The address is
  // written with its class SD, although it was entered without one.
  EXPECT_EQ(lines, (std::vector<std::string>{"LOGGER.RESET", "LOGGER.AUTOARM ON", "LOGGER.AUTOINIT ON",
                                             "LOGGER.SELFARM OFF", "LOGGER.MODE STACK", "LOGGER.MODE CREATE ON",
                                             "LOGGER.MODE E OFF", "LOGGER.ADDRESS SD:0x10002000", "LOGGER.SIZE 8.",
                                             "LOGGER.TIMESTAMP DOWN", "LOGGER.TIMESTAMP RATE 4000000000.",
                                             "LOGGER.OFF"}));
  // Replayed, the lines give the same settings.
  ASSERT_EQ(Run("LOGGER.RESET"), "");
  ASSERT_EQ(Run("DO " + Path("s.cmm")), "");
  // DO only starts the script; it runs on in steps. The limit of 100 keeps a script that does not
  // end from hanging the test.
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(LOGGER_Size(), 8u);
  EXPECT_EQ(LOGGER_State(), kLoggerOff);
  EXPECT_EQ(LOGGER_Method().rate, 4000000000u);
  // 2 stands for DOWN.
  EXPECT_EQ(LOGGER_Method().timestamp, 2);
  EXPECT_TRUE(LOGGER_Method().stack);
  EXPECT_TRUE(LOGGER_Method().autoInit);
  // The ring the host lays out is known without a new init.
  LogSequence(3, 8, true);
  // The target side is played by hand: STACK mode with the arm bit clear. No Init has run since
  // the replay, so the ring address must come from the stored CREATE, SIZE and ADDRESS settings.
  Poke(kBlock + 16, 0x100);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  EXPECT_EQ(Refresh(), 1);
  EXPECT_EQ(Data(), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST_F(LoggerTest, MethodRefusedDirectlyAndScriptFunctions) {
  EXPECT_NE(Run("LOGGER.METHOD ART"), "");
  ASSERT_EQ(Run("Trace.METHOD LOGGER"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodLogger);
  Create(8);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(5, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  // These two lines check that the functions are known and evaluate without an error; the printed
  // values are not compared.
  EXPECT_EQ(Run("PRINT LOGGER.RECORDS()"), "");
  EXPECT_EQ(Run("PRINT LOGGER.STATE()"), "");
  EXPECT_EQ(TRACE_Current(), static_cast<TraceObject*>(&LOGGER_Source()));
  EXPECT_EQ(LOGGER_Source().Last() - LOGGER_Source().First() + 1, 5);
}

// LOGGER.STATE reached directly opens the logger's own window; through
// "Trace" the trace state window with the logger's groups.
TEST_F(LoggerTest, TheStateWindowShowsSettingsRangeAndState) {
  // Redraws the windows and turns the visible part of window 0 into text, one line per row. The
  // low byte of a cell is its character and the rest is masked off. Rows are bufferWidth cells
  // apart even when fewer are visible. Without a window the text is empty.
  const auto text = [] {
    WindowRecord* w = WIN_At(0);
    std::string t;
    if (!w) return t;
    WIN_DrawAll(1);
    for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
      for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
        t += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
      t += '\n';
    }
    return t;
  };
  ASSERT_EQ(Run("LOGGER.STATE"), "");
  // Disabled with SIZE 0: no range and no used count.
  std::string shown = text();
  for (const char* label : {"Mode", "Fifo", "Stack", "Create", "Rate", "SIZE", "ADDRESS", "RESet", "Init",
                            "SnapShot", "AutoArm", "DISable", "OFF", "Arm", "trigger", "break"})
    EXPECT_NE(shown.find(label), std::string::npos) << label << "\n" << shown;
  // The range is printed with "--" between its ends, so its absence shows that no range is drawn.
  EXPECT_EQ(shown.find("--"), std::string::npos) << shown;
  Create(8);
  ASSERT_EQ(Run("LOGGER.Arm"), "");
  LogSequence(5, 8);
  ASSERT_EQ(Run("LOGGER.OFF"), "");
  shown = text();
  // This is "-5.", the separator "--" and "-1." written without blanks.
  EXPECT_NE(shown.find("-5.---1."), std::string::npos) << shown;
  EXPECT_NE(shown.find("SD:0x10002000"), std::string::npos) << shown;
  // The element commands and the SIZE field, active with CREATE.
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  int checked = 0;
  // The element table ends with an entry that has no enable function. Each element is asked for
  // its command with "16." as the typed text; elements without a value function, or that do not
  // answer 1, are passed over.
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    if (!e->value) continue;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    std::string command;
    args.command = &command;
    args.text = "16.";
    if (e->value(*e, args) != 1) continue;
    // CREATE is on, so its element must offer the command that turns it off.
    if (command == "LOGGER.M.S" || command == "LOGGER.SIZE 16." || command == "LOGGER.M.C OFF") ++checked;
  }
  EXPECT_EQ(checked, 3);
  ASSERT_EQ(Run("Trace.METHOD LOGGER"), "");
  ASSERT_EQ(Run("Trace.STATE"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_EQ(WIN_At(0)->geometry.elementMask, 0x413u);
}

}  // namespace
