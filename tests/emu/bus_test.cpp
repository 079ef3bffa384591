// The internal buses of the debug box against the loopback box emulator:
// the debugger talks to the box over Ethernet in a queue mode, so the F
// family goes out as messages 14 and 15 through the second controller's
// channel, the A family as controller codes 210 and 211, and the P family
// as link codes 13 and 14 on channel 0 to the module of the address.
// Covered: the module selector of an address, every cycle prefix with its
// family and sub-bus, the BUS_ read functions, BUSSET fills, BUSGET,
// BUSSAVE, the bus test and its patterns, recording and replay, the fixed
// limits, refused input, short replies and the DIAG and JTAG hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "drivers/link.h"
#include "emu/emuaddr.h"
#include "emu/emubox.h"
#include "emu/emubus.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/link_session.h"
#include "window/win.h"

namespace {

// SetUp selects this entry for each test of the fixture. The DIAG hook test goes back to entry 0
// to show that the hook is silent outside the queue modes.
constexpr std::uint32_t kQueueMode = 0x20;
// A selector has the bit of its module clear and the others set, counted from bit 15: position 0
// gives 0x7FFF, position 2 gives 0xDFFF.
constexpr std::uint16_t kDebugModule = 0x7FFF;  // position 0

// Runs one command line and returns an empty string when it succeeded, otherwise the help key. The
// message line is cleared first, so a key cannot stem from an earlier command.
std::string Command(const std::string& line) {
  WIN_ClearMessageLine();
  // Set for each line, so the command runs on the debugger whatever device was current before.
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
}

std::string MessageText() {
  // One byte more than the cells, all zero, leaves room for the terminator. Trailing blanks are
  // cut below so that tests can compare the exact text.
  char text[kMessageCells + 1] = {};
  WIN_CopyMessageText(text, sizeof text);
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A script function's value as a command line that runs computes it.
std::uint64_t Eval(const std::string& expression) {
  WIN_ClearMessageLine();
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a failed
  // evaluation the number returned below means nothing, but the failure is already recorded.
  EXPECT_NE(CBF_EvaluateAddressText(expression.c_str(), 0x7FFF), 0) << expression << ": " << WIN_MessageHelpKey();
  return PAR_Result().I();
}

// The lines of the message log since `from`.
std::vector<std::string> LogSince(std::size_t from) {
  std::vector<std::string> lines;
  // The caller takes `from` from AREA_LineCount(0) before its command, so the first line returned
  // is the first one added afterwards.
  for (std::size_t i = from; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
  return lines;
}

// The bus commands as the DIAG table has them.
const CommandEntry kBusRows[] = {
    {kCmdCommand, "BUSSET", nullptr, "BUSSET", 0, &BUS_CmdSet, nullptr},
    {kCmdCommand, "BUSGET", nullptr, "BUSGET", 0, &BUS_CmdGet, nullptr},
    {kCmdCommand, "BUSBEGIN", nullptr, "BUSBEGIN", 0, &BUS_CmdBegin, nullptr},
    {kCmdCommand, "BUSREPEAT", nullptr, "BUSREPEAT", 0, &BUS_CmdRepeat, nullptr},
    {kCmdCommand, "BUSEND", nullptr, "BUSEND", 0, &BUS_CmdEnd, nullptr},
    {kCmdCommand, "BUSTEST", nullptr, "BUSTEST", 0, &BUS_CmdTest, nullptr},
    {kCmdCommand, "BUSSAVE", nullptr, "BUSSAVE", 0, &BUS_CmdSave, nullptr},
    {kCmdCommand, "BUS", nullptr, "BUS", 0, &BUS_CmdBus, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The fixture adds a queue mode, two modules and the bus commands to the loopback box. Tests reach
// into box_ only with its lock held, in short scopes that end before the next command; the helpers
// return copies, which stay usable without the lock.
class BusTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the setup
    // would go on with a box that did not come up.
    if (HasFatalFailure()) return;
    EMU_SelectMessageEntry(kQueueMode);
    EMU_System().systemState = kSysUp;
    // A debug module at position 0 and a module of type 0x23 at position 2.
    EMU_SetModuleList({1, 0x10, 0x23, 255});
    EMU_AssignModuleRoles({1, 0x10, 0x23, 255}, 0xFF);
    // Command() finds the BUS commands only once these rows are registered. The row of null
    // pointers ends the table.
    EMU_RegisterRootRows(kBusRows);
  }
  void TearDown() override {
    // The roles are shared state and would otherwise be seen by the next test.
    EMU_AssignModuleRoles({}, 0);
    BoxEmulatorTest::TearDown();
  }
  FakeController& Controller() { return box_.controller; }
  std::vector<FakeController::BusAccess> Accesses() {
    auto lock = box_.Lock();
    // Returned by value: the copy is made while the lock is still held.
    return box_.controller.busAccesses;
  }
  void ClearAccesses() {
    auto lock = box_.Lock();
    box_.controller.busAccesses.clear();
    // P cycles are recorded apart from the F and A cycles. Both lists are emptied, since the tests
    // check the exact number of accesses.
    box_.moduleBusAccesses.clear();
  }
  std::vector<std::uint8_t> FBytes(std::uint32_t kind, std::uint32_t address, std::size_t n) {
    auto lock = box_.Lock();
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(box_.controller.BusAt('F', kind, address + static_cast<std::uint32_t>(i)));
    return v;
  }
};

TEST(BusSelector, AddressGivesTheModuleItGoesTo) {
  EMU_SetModuleList({1, 0x10, 0x23, 255});
  EMU_AssignModuleRoles({1, 0x10, 0x23, 255}, 0xFF);
  struct Case {
    std::uint32_t address;
    std::uint16_t selector;
  };
  for (const Case& c : {
           Case{0x0000FFFFu, kDebugModule},  // below 0x10000: the debug module
           Case{0x00230010u, 0xDFFF},        // type 0x23 at position 2: bit 13 clear
           Case{0x00100000u, 0xBFFF},        // type 0x10 at position 1
           Case{0x00240000u, 0xFFFF},        // no module of type 0x24
           Case{0x12345678u, 0x1234},        // above 0xFFFFFF: its own bits 16-31
       })
    EXPECT_EQ(EMU_ModuleSelectorOf(c.address), c.selector) << std::hex << c.address;
  // The complement is computed as an int, so both sides are cut to 16 bits before they are
  // compared.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<std::uint16_t>(EMU_ModuleSelector(i)), static_cast<std::uint16_t>(~(0x8000u >> i)));
  // This test has no fixture to clean up behind it, so it takes back the roles and the module list
  // itself.
  EMU_AssignModuleRoles({}, 0);
  EMU_SetModuleList({});
}

TEST_F(BusTest, EveryCycleReachesItsFamilyAndSubBus) {
  struct Case {
    const char* prefix;
    char family;  // 'F', 'A' or 'P'
    std::uint32_t kind;
    const char* function;
  };
  // The lower-case "fi" shows that the case of a prefix does not matter. PS and PP have no read
  // function, so for them only the commands are checked.
  for (const Case& c : {Case{"FD", 'F', 0, "BUS_FDREAD"}, Case{"FR", 'F', 1, "BUS_FRREAD"},
                        Case{"FT", 'F', 2, "BUS_FTREAD"}, Case{"FB", 'F', 3, "BUS_FBREAD"},
                        Case{"fi", 'A', 1, "BUS_FIREAD"}, Case{"FM", 'A', 2, "BUS_FMREAD"},
                        Case{"PB", 'P', 0, "BUS_PBREAD"}, Case{"PA", 'P', 1, "BUS_PAREAD"},
                        Case{"PS", 'P', 2, nullptr}, Case{"PP", 'P', 3, nullptr}}) {
    SCOPED_TRACE(c.prefix);
    ClearAccesses();
    const std::uint32_t address = 0x230040;
    // Two different bytes, so that a wrong address shows: 0x5A belongs at 0x230040 and 0xC3 at
    // 0x230041.
    ASSERT_EQ(Command(std::string("BUSSET ") + c.prefix + ":0x230040 0x5A 0xC3"), "");
    {
      // Held only for this block, because Eval and BUSGET below talk to the box again.
      auto lock = box_.Lock();
      if (c.family == 'P') {
        ASSERT_EQ(box_.moduleBusAccesses.size(), 1u);
        const auto& a = box_.moduleBusAccesses[0];
        EXPECT_EQ(a.module, 0xDFFF);  // the module of type 0x23
        EXPECT_EQ(a.code, 14);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(box_.ModuleBusAt(0xDFFF, c.kind, address + 1), 0xC3);
      } else {
        ASSERT_EQ(box_.controller.busAccesses.size(), 1u);
        const auto& a = box_.controller.busAccesses[0];
        // The write codes: 15 for the F family, 211 for the A family.
        EXPECT_EQ(a.code, c.family == 'F' ? 15 : 211);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.address, address);
        EXPECT_EQ(a.length, 2u);
        EXPECT_EQ(box_.controller.BusAt(c.family, c.kind, address), 0x5A);
      }
    }
    if (c.function) {
      EXPECT_EQ(Eval(std::string(c.function) + "(0x230041)"), 0xC3u);
    }
    ASSERT_EQ(Command(std::string("BUSGET ") + c.prefix + ":0x230040--0x230041"), "");
    // The address is printed with nine digits and the prefix in capitals, however it was typed.
    EXPECT_EQ(MessageText(), std::string(c.prefix[0] == 'f' ? "FI" : c.prefix) + ":000230040: 5a c3");
  }
}

TEST_F(BusTest, FcIsControllerMemoryWrittenInSpace35AndReadInSpace51) {
  ASSERT_EQ(Command("BUSSET FC:0x300 0xAB"), "");
  {
    auto lock = box_.Lock();
    // The byte does not go to one of the fake's bus stores but to controller memory at the same
    // address.
    EXPECT_EQ(box_.controller.memory[0x300], 0xAB);
  }
  EXPECT_EQ(Eval("BUS_FCREAD(0x300)"), 0xABu);
}

TEST_F(BusTest, WordFunctionsReadTheirWidthLowByteFirst) {
  {
    auto lock = box_.Lock();
    // Four different bytes show both width and order: the word at 0x40 is 0x2211, the long word
    // 0x44332211.
    box_.controller.SetBus('F', 2, 0x40, {0x11, 0x22, 0x33, 0x44});
  }
  EXPECT_EQ(Eval("BUS_FTWORD(0x40)"), 0x2211u);
  EXPECT_EQ(Eval("BUS_FTDWORD(0x40)"), 0x44332211u);
  const auto accesses = Accesses();
  ASSERT_EQ(accesses.size(), 2u);
  // The word is fetched in one access of width 2, not in two byte accesses.
  EXPECT_EQ(accesses[0].width, 2u);
  EXPECT_EQ(accesses[1].width, 4u);
}

TEST_F(BusTest, FillRepeatsTheDataAndFallsBackToBytesWhenMisaligned) {
  struct Case {
    const char* line;
    std::uint32_t start;
    std::size_t length;
    std::uint32_t width;
  };
  // %WORD 0x3412 is laid down as 0x12, 0x34. The first range starts at an odd address, so it goes
  // out with width 1, but the data still begins with 0x12 at the start of the range and not at an
  // even address.
  for (const Case& c : {Case{"BUSSET FD:0x101--0x10A %WORD 0x3412", 0x101, 10, 1},
                        Case{"BUSSET FD:0x200--0x20F %WORD 0x3412", 0x200, 16, 2}}) {
    SCOPED_TRACE(c.line);
    ClearAccesses();
    ASSERT_EQ(Command(c.line), "");
    const auto bytes = FBytes(0, c.start, c.length);
    for (std::size_t i = 0; i < c.length; ++i) EXPECT_EQ(bytes[i], i % 2 ? 0x34 : 0x12) << i;
    for (const auto& a : Accesses()) EXPECT_EQ(a.width, c.width);
  }
  // A fill of more than a block goes out in blocks of 4096 bytes.
  ClearAccesses();
  // The range includes its end: 0x1000 to 0x2FFF is 8192 bytes, thus two full blocks, the second
  // at 0x2000.
  ASSERT_EQ(Command("BUSSET FD:0x1000--0x2FFF 0xEE"), "");
  const auto accesses = Accesses();
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_EQ(accesses[1].address, 0x2000u);
  EXPECT_EQ(accesses[1].length, 4096u);
}

TEST_F(BusTest, BusTestOfAZeroBusFailsAtTheSecondByte) {
  {
    auto lock = box_.Lock();
    box_.controller.busReadsZero = true;
  }
  // Cleared here, so that the 1 read below can only come from the failed test.
  ZEV_FoundFlag() = 0;
  ASSERT_EQ(Command("BUSTEST FD:0x100--0x1FF"), "");
  // The pattern starts with 0, which a bus of zeros answers correctly. The first difference is the
  // 1 expected at 0x101: expected value first, then the value read.
  EXPECT_EQ(MessageText(), "fail 01/00 at FD:000000101");
  EXPECT_EQ(Eval("FOUND()"), 1u);
  // A bus that keeps what is written passes.
  {
    auto lock = box_.Lock();
    box_.controller.busReadsZero = false;
  }
  ASSERT_EQ(Command("BUSTEST FD:0x100--0x1FF"), "");
  EXPECT_EQ(MessageText(), "test passed.");
  // A passed test resets the flag that the failed one had set.
  EXPECT_EQ(Eval("FOUND()"), 0u);
}

TEST_F(BusTest, PassesShiftThePatternByOne) {
  ASSERT_EQ(Command("BUSTEST FR:0x0--0x1FF /Byte /Repeat 2"), "");
  EXPECT_EQ(MessageText(), "test passed.");
  const auto bytes = FBytes(1, 0, 0x200);
  // What remains is the pattern of the second pass, which starts one higher. It repeats after 253
  // bytes rather than 256, so bytes 256 apart differ: byte 0 is 1 and byte 256 is 257 % 253 = 4.
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], (i + 1) % 253) << i;
  int writes = 0;
  // The read-back accesses are in the same list, so only the writes are counted: one for each
  // pass, as 0x200 bytes fit one block.
  for (const auto& a : Accesses()) writes += a.code == 15;
  EXPECT_EQ(writes, 2);
}

TEST_F(BusTest, ReadOnlyPassesCompareWithTheFirstPattern) {
  ASSERT_EQ(Command("BUSTEST FR:0x0--0x0FF /WriteOnly"), "");
  ClearAccesses();
  // Nothing is written between these passes, so a pattern that moved on with each pass would fail
  // in the second one.
  ASSERT_EQ(Command("BUSTEST FR:0x0--0x0FF /ReadOnly /Repeat 3"), "");
  EXPECT_EQ(MessageText(), "test passed.");
  const auto accesses = Accesses();
  ASSERT_EQ(accesses.size(), 3u);
  for (const auto& a : accesses) EXPECT_EQ(a.code, 14);
}

TEST_F(BusTest, PseudoRandomRepeatsItsDataAndRandomDoesNot) {
  ASSERT_EQ(Command("BUSTEST FB:0x0--0xFF /PRANDOM"), "");
  const auto first = FBytes(3, 0, 0x100);
  ASSERT_EQ(Command("BUSTEST FB:0x0--0xFF /PRANDOM"), "");
  // The pseudo-random test starts from the same seed on each run, so the second run leaves the
  // same bytes behind.
  EXPECT_EQ(FBytes(3, 0, 0x100), first);
  // The generator: seed 1, then the drand48 step.
  std::uint64_t state;
  BUS_TestSeed(state, 1);
  // One value fills four bytes, low byte first: bits 0-7 are byte 0 and bits 24-31 are byte 3.
  const std::uint32_t v = BUS_TestRandom(state);
  EXPECT_EQ(first[0], v & 0xFF);
  EXPECT_EQ(first[3], v >> 24);
  ASSERT_EQ(Command("BUSTEST FB:0x0--0xFF /RANDOM"), "");
  const auto random1 = FBytes(3, 0, 0x100);
  ASSERT_EQ(Command("BUSTEST FB:0x0--0xFF /RANDOM"), "");
  // Two runs of 256 random bytes could only be equal by a chance too small to matter.
  EXPECT_NE(FBytes(3, 0, 0x100), random1);
  EXPECT_EQ(MessageText(), "test passed.");
}

TEST_F(BusTest, RefusedInput) {
  struct Case {
    const char* line;
    const char* key;
  };
  // Ranges include their end. 0x0--0x100 is 257 bytes and thus no whole number of words; 0x1--0x4
  // is four bytes but starts off a long word boundary; 0x0--0x1C is 29 bytes, one more than the
  // message line takes.
  for (const Case& c : {Case{"BUSSET XY:0x10 1", "##wrong_cycle"}, Case{"BUSSET FDXYZ:0x10 1", "##wrong_cycle"},
                        Case{"BUSGET M:0x10", "##wrong_cycle"}, Case{"BUSTEST FD:0x0--0x100 /Word", "##cbf_serror"},
                        Case{"BUSTEST FD:0x1--0x4 /Long", "##cbf_serror"}, Case{"BUSREPEAT", "#bus_notdef"},
                        Case{"BUSSAVE x.bin FD:0x0--0x1||0x4--0x5", "##cbf_simplerange"},
                        Case{"BUSGET FD:0x0--0x1C", "##cbf_valtoolarge"}, Case{"BUSSET", "#notimp"},
                        Case{"BUSGET \"FD\"", "#notimp"}, Case{"BUSTEST FD:0x10", "#notimp"}}) {
    SCOPED_TRACE(c.line);
    ClearAccesses();
    EXPECT_EQ(Command(c.line), c.key);
    // The line is refused before a single message goes out, not halfway through.
    EXPECT_TRUE(Accesses().empty());
  }
  // 28 bytes fit on the message line.
  ASSERT_EQ(Command("BUSGET FD:0x0--0x1B"), "");
}

TEST_F(BusTest, RecordingReplaysAndShowsEachEntryOnce) {
  // All ones is the answer for a byte that is not there, here because nothing has been recorded.
  EXPECT_EQ(Eval("BUS_DATA(0,0)"), ~0ull);
  ASSERT_EQ(Command("BUSBEGIN"), "");
  ASSERT_EQ(Command("BUSSET FD:0x10 0x12 0x34"), "");
  ASSERT_EQ(Command("BUSGET FD:0x10--0x11"), "");
  EXPECT_TRUE(Accesses().empty());  // recorded, not done
  const std::size_t logStart = AREA_LineCount(0);
  ASSERT_EQ(Command("BUSREPEAT 3"), "");
  int sets = 0, gets = 0;
  // Only F cycles are used here, so whatever is not write code 15 is a read.
  for (const auto& a : Accesses()) (a.code == 15 ? sets : gets)++;
  EXPECT_EQ(sets, 3);
  EXPECT_EQ(gets, 3);
  int setLines = 0, getLines = 0;
  for (const std::string& line : LogSince(logStart)) {
    setLines += line == "SET: 12 34";
    getLines += line == "GET: 12 34";
  }
  // Three rounds were played, yet each entry has one line in the log.
  EXPECT_EQ(setLines, 1);
  EXPECT_EQ(getLines, 1);
  struct Case {
    const char* call;
    std::uint64_t value;
  };
  // The first argument is the entry and the second the byte in it: (0,1) is the second byte set
  // and (1,0) the first byte read. An index behind the data, a negative one and an entry that does
  // not exist all give all ones.
  for (const Case& c : {Case{"BUS_DATA(0,1)", 0x34}, Case{"BUS_DATA(1,0)", 0x12}, Case{"BUS_DATA(1,2)", ~0ull},
                        Case{"BUS_DATA(0,-1)", ~0ull}, Case{"BUS_DATA(2,0)", ~0ull}})
    EXPECT_EQ(Eval(c.call), c.value) << c.call;
  ASSERT_EQ(Command("BUSEND"), "");
  EXPECT_EQ(Eval("BUS_DATA(0,0)"), ~0ull);
  EXPECT_EQ(Command("BUSREPEAT"), "#bus_notdef");
}

TEST_F(BusTest, RecordingRefusesWhatItCannotHold) {
  ASSERT_EQ(Command("BUSBEGIN"), "");
  // An entry holds 40 bytes at most. 41 values, and the range 0x0--0x28 with its 41 bytes, are
  // each one too many.
  std::string bytes41;
  for (int i = 0; i < 41; ++i) bytes41 += " 0x1";
  EXPECT_EQ(Command("BUSSET FD:0x0" + bytes41), "##cbf_valtoolarge");
  EXPECT_EQ(Command("BUSGET FD:0x0--0x28"), "##cbf_valtoolarge");
  ASSERT_EQ(Command("BUSGET FD:0x0--0x27"), "");
  // Counts from 1 because the BUSGET above is already an entry; the two refused lines took no
  // place. After 99 more the recording is full at 100.
  for (int i = 1; i < 100; ++i) ASSERT_EQ(Command("BUSSET FD:0x0 0x1"), "") << i;
  EXPECT_EQ(Command("BUSSET FD:0x0 0x1"), "##cbf_valtoolarge");
  ASSERT_EQ(Command("BUSREPEAT"), "");
  // Without a number BUSREPEAT plays one round, one access for each entry.
  EXPECT_EQ(Accesses().size(), 100u);
  ASSERT_EQ(Command("BUSEND"), "");
}

TEST_F(BusTest, SaveWritesTheRangeInclusive) {
  {
    auto lock = box_.Lock();
    std::vector<std::uint8_t> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    box_.controller.SetBus('F', 0, 0x10000, data);
  }
  struct Case {
    const char* range;
    std::size_t size;
  };
  // The shortest range, whose start is also its end, and one of 0x1388 = 5000 bytes, which is more
  // than a block of 4096.
  for (const Case& c : {Case{"FD:0x10000--0x10000", 1}, Case{"FD:0x10000--0x11387", 5000}}) {
    const std::string path = dir_ / "bus.bin";
    ASSERT_EQ(Command("BUSSAVE " + path + " " + c.range), "");
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Checked with ASSERT before the contents, so the bytes are not compared for a file of the
    // wrong length.
    ASSERT_EQ(got.size(), c.size) << c.range;
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(static_cast<std::uint8_t>(got[i]), static_cast<std::uint8_t>(i * 7));
  }
}

TEST_F(BusTest, ShortRepliesAreRefusedAndFailedStatusesLeftPending) {
  // Differs from the nines on the bus, so a byte taken over from the reply would show.
  std::uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    auto lock = box_.Lock();
    box_.controller.SetBus('F', 0, 0, {9, 9, 9, 9, 9, 9, 9, 9});
    box_.controller.busShortBy = 1;
  }
  // The reply lacks one byte of eight. The read fails as a whole with 16 and does not hand out the
  // seven that arrived.
  EXPECT_EQ(EMU_BusReadF(0, 0, buffer, 8, 1), 16);
  EXPECT_EQ(buffer[0], 1);  // nothing taken from a short reply
  EXPECT_EQ(EMU_PendingCode(), 16);
  {
    auto lock = box_.Lock();
    box_.controller.busShortBy = 0;
    // This time the length is right and the box itself reports the failure; the code returned and
    // the pending one are the same.
    box_.controller.busStatus = 16;
  }
  EXPECT_EQ(EMU_BusWriteF(0, 0, buffer, 8, 1), 16);
  EXPECT_EQ(EMU_PendingCode(), 16);
}

TEST_F(BusTest, DiagHookKeepsTheTwoResultWordsInQueueModesOnly) {
  {
    auto lock = box_.Lock();
    box_.controller.diagResult[0] = 0x1234;
    box_.controller.diagResult[1] = 0xABCD;
  }
  ASSERT_EQ(DIAG_HardwareHandler(), &EMU_DiagHook);
  DIAG_HardwareHandler()(5, 6, 7, 8);
  // The two words of the reply are kept as values 1 and 2.
  EXPECT_EQ(DIAG_GetValue(1), 0x1234u);
  EXPECT_EQ(DIAG_GetValue(2), 0xABCDu);
  {
    auto lock = box_.Lock();
    ASSERT_EQ(box_.controller.diagRequests.size(), 1u);
    EXPECT_EQ(box_.controller.diagRequests[0], (std::vector<std::uint32_t>{5, 6, 7, 8}));
  }
  // In entry 0 the hook must send nothing, so the number of requests below stays at 1.
  EMU_SelectMessageEntry(0);
  DIAG_HardwareHandler()(1, 0, 0, 0);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.controller.diagRequests.size(), 1u);
}

TEST_F(BusTest, EeReadsTheCachedControllerPageAndWritesOnlyWhenEnabled) {
  {
    auto lock = box_.Lock();
    box_.controller.memory[0x10] = 0x77;
  }
  EXPECT_EQ(Eval("BUS_EEREAD(0x10)"), 0x77u);
  // The hook is a lambda without captures, which can count only in a variable that outlives the
  // call. A static keeps its value when the test is repeated, so it is reset on the next line.
  static int writes;
  writes = 0;
  EMU_BusAccess().writeEE = [](std::uint32_t, const std::uint8_t*, std::uint32_t) { return ++writes; };
  DIAG_SetEeWriteEnabled(false);
  ASSERT_EQ(Command("BUSSET EE:0x10 0x1"), "");
  // With writing disabled the command still succeeds, but the hook is not called.
  EXPECT_EQ(writes, 0);
  DIAG_SetEeWriteEnabled(true);
  ASSERT_EQ(Command("BUSSET EE:0x10 0x1"), "");
  EXPECT_EQ(writes, 1);
  // The switch is shared state, so it is put back before the next test.
  DIAG_SetEeWriteEnabled(false);
}

TEST_F(BusTest, JtagShiftGoesToItsTargetAndReadsBack) {
  struct Case {
    int target;
    bool readBack;
    std::uint8_t code, sub;
  };
  // Targets -2 and -4 keep one code and tell the direction by the lowest bit of the sub-code, 17
  // against 16 and 3 against 2. For target 5 the code itself changes, 213 with the read-back and
  // 212 without.
  for (const Case& c : {Case{-2, true, 66, 17}, Case{-2, false, 66, 16}, Case{-4, true, 119, 3},
                        Case{-4, false, 119, 2}, Case{5, true, 213, 0}, Case{5, false, 212, 0}}) {
    SCOPED_TRACE(c.target);
    {
      auto lock = box_.Lock();
      box_.controller.jtagShifts.clear();
    }
    std::uint8_t bits[3] = {0x0F, 0xA5, 0x01};
    ASSERT_EQ(EMU_BusHooks().jtagShift(c.target, 70, bits, 3, c.readBack), 1);
    EXPECT_EQ(bits[0], c.readBack ? 0xF0 : 0x0F);  // the emulated TAP answers the complement
    EXPECT_EQ(bits[1], c.readBack ? 0x5A : 0xA5);
    // Taken only after the shift is done, and released at the end of each round.
    auto lock = box_.Lock();
    ASSERT_EQ(box_.controller.jtagShifts.size(), 1u);
    const auto& s = box_.controller.jtagShifts[0];
    EXPECT_EQ(s.code, c.code);
    // For codes 212 and 213 the sub-code is not compared.
    if (c.code != 212 && c.code != 213) {
      EXPECT_EQ(s.sub, c.sub);
    }
    EXPECT_EQ(static_cast<int>(s.target), c.target);
    // The request must hold the bits as the caller gave them, before the answer replaced them in
    // the buffer.
    EXPECT_EQ(s.data, (std::vector<std::uint8_t>{0x0F, 0xA5, 0x01}));
  }
  // Without an analyzer a shift to it does nothing.
  std::uint8_t bits[1] = {0x3C};
  // Counts as a success and leaves the buffer as it was.
  EXPECT_EQ(EMU_BusHooks().jtagShift(-1, 0, bits, 1, true), 1);
  EXPECT_EQ(bits[0], 0x3C);
  // A shift longer than one message is refused, not cut.
  std::vector<std::uint8_t> big(EMU_PayloadLimit() + 1);
  EXPECT_NE(EMU_BusHooks().jtagShift(-2, 0, big.data(), static_cast<std::uint32_t>(big.size()), true), 1);
}

TEST_F(BusTest, JtagDeviceRecordsAndModuleReconfiguration) {
  ASSERT_EQ(EMU_BusHooks().jtagDevice(3, -4, 0x11, 0x22, 0x33), 1);
  {
    auto lock = box_.Lock();
    ASSERT_EQ(box_.controller.jtagShifts.size(), 1u);
    const auto& s = box_.controller.jtagShifts[0];
    EXPECT_EQ(s.code, 119);
    EXPECT_EQ(s.sub, 1);
    // Three values of four bytes each; the last one, 0x33, therefore starts at offset 8.
    EXPECT_EQ(s.length, 12u);
    EXPECT_EQ(LoadU32LE(&s.data[8]), 0x33u);
  }
  ClearAccesses();
  {
    auto lock = box_.Lock();
    // Emptied, so that the count at the end covers this one call.
    box_.controller.codes.clear();
  }
  ASSERT_EQ(EMU_BusHooks().jtagDevice(2, 0x300, 0, 0, 0), 1);
  const auto accesses = Accesses();
  // Two messages with code 211 go out, but the first carries no data and only the second is
  // recorded as a bus access.
  ASSERT_EQ(accesses.size(), 1u);
  EXPECT_EQ(accesses[0].code, 211);
  EXPECT_EQ(accesses[0].kind, 1u);  // FI
  EXPECT_EQ(accesses[0].address, 0x300u);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.controller.BusAt('A', 1, 0x300), 0);
  // The reconfiguration step (code 211, no data), then the write of 0.
  EXPECT_EQ(std::count(box_.controller.codes.begin(), box_.controller.codes.end(), 211), 2);
}

}  // namespace
