// The access checks of context tracking: the data-condition test, the range
// mode of the Go commands and the violation mode of Go.TillViolation over
// model pages whose classes come from memory-map ranges, the state the
// accessors leave in the pages, the context reset, and the check entries
// that the Go requests load.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/map.h"
#include "tests/support/run_fixture.h"
#include "tests/support/sym_program.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmodel.h"
#include "trace/ctsrun.h"

namespace {

// The memory map of the checks: a page of volatile, volatile-and-constant,
// constant and plain bytes, a page declared initialised, a page with no
// access, and constant bytes at the end of a page followed by a page with
// no access.
constexpr std::uint32_t kVolatile = 0x1000;       // ..0x100F
// The volatile range ends at 0x100F and the constant one starts here, so these eight bytes carry
// both attributes and show which one wins.
constexpr std::uint32_t kBoth = 0x1008;           // ..0x100F also constant
constexpr std::uint32_t kConst = 0x1010;          // 0x1008..0x1017
constexpr std::uint32_t kPlain = 0x1018;          // ..0x101F
constexpr std::uint32_t kInitVar = 0x1020;        // ..0x103F
constexpr std::uint32_t kDenied = 0x1040;         // ..0x105F
constexpr std::uint32_t kPlain2 = 0x1060;         // ..0x107B
// Four bytes written at 0x107E touch two constant bytes here and two bytes without access in the
// next page, as pages are 32 bytes long.
constexpr std::uint32_t kConstAtEnd = 0x107C;     // ..0x107F
constexpr std::uint32_t kDeniedAfter = 0x1080;    // ..0x109F

// The tests call the two accessors directly, as the instruction models would, and look at the
// pages and at the stop fields of the engine afterwards. State and Data give writable access to
// single bytes, so a test can set up a byte before the access it examines.
class CtsCheckTest : public RunTest {
 protected:
  // The context is cleared after the last range is mapped, because a page takes its classes from
  // the map when it is made. A page made earlier would keep the old classes.
  void SetUp() override {
    RunTest::SetUp();
    Map(0x0000, 0x001F, kMapDenyAccess);
    Map(kVolatile, 0x100F, kMapVolatile);
    Map(kBoth, 0x1017, kMapConst);
    Map(kInitVar, 0x103F, kMapInitVar);
    Map(kDenied, 0x105F, kMapDenyAccess);
    Map(kConstAtEnd, 0x107F, kMapConst);
    Map(kDeniedAfter, 0x109F, kMapDenyAccess);
    CTS_ClearCurrentContext();
  }
  // Both addresses are inclusive. The map is computed again after each range, so the pages made
  // later see it.
  static void Map(std::uint32_t first, std::uint32_t last, MapAttributes attribute) {
    const AddressValue start{first, 0};
    const AddressValue end{last, 0};
    ASSERT_EQ(MAP_ApplyRange(0, &start, &end, attribute, attribute, 0, 0), 1);
    MAP_Compute(0);
  }
  // This makes the page if there is none, so even a look at a state through it can create one.
  // Fetch the reference again after the context is cleared, since no page survives that.
  static CtsByteState& State(std::uint32_t address) {
    return CTS_GetPage(address, address, true)->state[address % kCtsPageBytes];
  }
  static std::uint8_t& Data(std::uint32_t address) {
    return CTS_GetPage(address, address, true)->data[address % kCtsPageBytes];
  }
  struct Read {
    std::uint32_t value = 0;
    std::uint32_t known = 0;
  };
  // The -1 stands for no special address space; an access with 0x10 in its place is ignored by the
  // accessors.
  static Read ReadCheck(std::uint32_t address, std::uint32_t size) {
    Read r;
    CTS_ReadCheck(address, size, &r.value, -1, &r.known);
    return r;
  }
  // The message is null while nothing has stopped, and a std::string must not be built from a null
  // pointer.
  static std::string StopText() { return CTS_Engine().violationMessage ? CTS_Engine().violationMessage : "(none)"; }
  // The caller must pass no more than kCtsMaxDataConditions conditions, since the copy does not
  // check the size. The flags keep their default, so the list is not negated.
  static CtsDataConditionList List(std::vector<CtsDataCondition> conditions) {
    CtsDataConditionList list;
    list.count = static_cast<std::int32_t>(conditions.size());
    for (std::size_t i = 0; i < conditions.size(); ++i) list.conditions[i] = conditions[i];
    return list;
  }
};

// ---- Data conditions ------------------------------------------------------------------------

CtsDataCondition Masked(std::uint32_t value, std::uint32_t mask, std::uint32_t valueHigh = 0) {
  // Kind 0 compares the value under a mask whose set bits are ignored: with value 0x0012 and mask
  // 0xFF00 the value 0x3412 matches and 0x3413 does not.
  return CtsDataCondition{0, value, valueHigh, mask, 0};
}
// Kind 1 is a range. The field that holds the mask in the other kind holds the upper bound here,
// and both bounds belong to the range.
CtsDataCondition Range(std::uint32_t low, std::uint32_t high) { return CtsDataCondition{1, low, 0, high, 0}; }

struct MatchCase {
  const char* name;
  std::vector<CtsDataCondition> conditions;
  std::uint32_t value;
  // A set bit means that this bit of the value is known. Anything but all ones counts as not fully
  // known.
  std::uint32_t validity;
  int result;
};

// A value that is not fully known matches even if its known bits differ: 0x1235 against 0x1234
// with validity 0xFFFF00FF gives 1, although the differing low byte is known. An empty list
// matches everything.
TEST_F(CtsCheckTest, DataConditionsMatchMaskedValuesAndUnsignedRangesAndEveryValueNotFullyKnown) {
  const std::uint32_t full = 0xFFFFFFFFu;
  const MatchCase cases[] = {
      {"empty list, known value", {}, 0x1234, full, 1},
      {"empty list, unknown value", {}, 0x1234, 0x00FF, 1},
      {"exact value", {Masked(0x1234, 0)}, 0x1234, full, 1},
      {"other value", {Masked(0x1234, 0)}, 0x1235, full, 0},
      {"other value not fully known", {Masked(0x1234, 0)}, 0x1235, 0xFFFF00FF, 1},
      {"every bit don't care", {Masked(0x1234, full)}, 0xCAFEBABE, full, 1},
      {"don't-care byte differs", {Masked(0x0012, 0xFF00)}, 0x3412, full, 1},
      {"compared byte differs", {Masked(0x0012, 0xFF00)}, 0x3413, full, 0},
      {"high word of the value not compared", {Masked(5, 0, 0x1)}, 5, full, 1},
      {"range low bound", {Range(10, 20)}, 10, full, 1},
      {"range high bound", {Range(10, 20)}, 20, full, 1},
      {"above the range", {Range(10, 20)}, 21, full, 0},
      {"below the range", {Range(10, 20)}, 9, full, 0},
      {"range compared unsigned", {Range(0x7FFFFFFF, 0x80000001)}, 0x80000000, full, 1},
      {"low bound above high bound", {Range(20, 10)}, 15, full, 0},
      {"second condition matches", {Masked(1, 0), Range(100, 200)}, 150, full, 1},
      {"no condition matches", {Masked(1, 0), Range(100, 200)}, 99, full, 0},
  };
  for (const MatchCase& c : cases) {
    const CtsDataConditionList list = List(c.conditions);
    EXPECT_EQ(CTS_MatchDataCondition(&list, c.value, c.validity), c.result) << c.name;
  }
}

TEST_F(CtsCheckTest, ADamagedCountReadsNoConditionBeyondTheList) {
  // A condition that would match every value lies right behind the list.
  struct {
    CtsDataConditionList list;
    CtsDataCondition behind;
  } memory;
  // Without padding between the two members, the extra condition lies exactly where an entry past
  // the end of the list would be read.
  static_assert(sizeof memory == sizeof(CtsDataConditionList) + sizeof(CtsDataCondition));
  // Fills the list completely with conditions that fail for the tested value 7, so a result of 1
  // could only come from beyond it.
  memory.list = List(std::vector<CtsDataCondition>(kCtsMaxDataConditions, Masked(1, 0)));
  memory.behind = Range(0, 0xFFFFFFFFu);
  memory.list.count = 11;
  EXPECT_EQ(CTS_MatchDataCondition(&memory.list, 7, 0xFFFFFFFFu), 0);
  memory.list.count = -3;  // taken as no condition
  EXPECT_EQ(CTS_MatchDataCondition(&memory.list, 7, 0xFFFFFFFFu), 1);
}

// ---- Pages and byte states ---------------------------------------------------------------------

TEST_F(CtsCheckTest, ANewPageTakesTheFirstMemoryMapClassOfEachByte) {
  ASSERT_EQ(CTS_GetPage(kVolatile, kVolatile, false), nullptr);  // looking makes nothing
  // The address in the middle of the page is rounded down to its start, as the base below shows.
  const CtsPage* page = CTS_GetPage(kVolatile + 5, kVolatile + 5, true);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->base, kVolatile);
  EXPECT_EQ(page->owner, -1);
  // The last byte of the page finds it again, and the different second argument plays no part in
  // the look-up.
  EXPECT_EQ(CTS_GetPage(kVolatile + 31, 0, false), page);
  // The page shows three classes in turn: 16 volatile bytes, which get kCtsReadOnly, then 8
  // constant bytes, then 8 plain bytes with no bit set.
  for (int i = 0; i < kCtsPageBytes; ++i) {
    const std::uint32_t at = kVolatile + static_cast<std::uint32_t>(i);
    // Volatile wins over constant where both are mapped.
    const CtsByteState expected = at < kConst ? kCtsReadOnly : at < kPlain ? kCtsConst : 0;
    EXPECT_EQ(page->state[i], expected) << std::hex << at;
    EXPECT_EQ(page->data[i], 0);
  }
  for (int i = 0; i < kCtsPageBytes; ++i) {
    // Bytes declared initialised start as if already read, which is why a first read of them is
    // not reported as a read before write.
    EXPECT_EQ(State(kInitVar + static_cast<std::uint32_t>(i)), kCtsRead);
    EXPECT_EQ(State(kDenied + static_cast<std::uint32_t>(i)), kCtsNoAccess);
  }
  EXPECT_EQ(State(0x107B), 0);
  EXPECT_EQ(State(kConstAtEnd), kCtsConst);
}

// before is the state of both bytes ahead of a two-byte write. The expected data and states go by
// address, not by significance, so they change places with the byte order.
struct WriteStateCase {
  const char* name;
  bool littleEndian;
  CtsByteState before;
  std::uint32_t value;
  std::uint32_t defined;
  std::uint8_t data0, data1;     // the bytes at the address and after it
  CtsByteState state0, state1;
};

// The state 0x6D keeps 0x4C through a write. A known byte then adds 0x90 and becomes 0xDC, an
// unknown one adds 0x11 and becomes 0x5D. In big-endian order the low lane of 0x1234 is the second
// byte, so a mask of 0x00FF makes that one valid.
TEST_F(CtsCheckTest, AWriteMakesEachByteValidOrUndefinedByItsLaneOfTheDefinedMask) {
  const WriteStateCase cases[] = {
      {"known value", true, 0, 0x1234, 0xFFFFFFFFu, 0x34, 0x12, 0x90, 0x90},
      {"low lane known", true, 0, 0x1234, 0x00FF, 0x34, 0x12, 0x90, 0x11},
      {"big endian, low lane known", false, 0, 0x1234, 0x00FF, 0x12, 0x34, 0x11, 0x90},
      // No-read and the other flag are cleared; no-write, read and
      // constant stay.
      {"kept and cleared bits", true, 0x6D, 0x1234, 0x00FF, 0x34, 0x12, 0xDC, 0x5D},
      {"after undefined", true, 0x81, 0x1234, 0xFF00, 0x34, 0x12, 0x11, 0x90},
  };
  for (const WriteStateCase& c : cases) {
    // A fresh page per case keeps the bits of one case out of the next. The states are set after
    // this, since clearing would remove them.
    CTS_ClearCurrentContext();
    EMU_CoreState().targetLittleEndian = c.littleEndian ? 1 : 0;
    State(kPlain2) = c.before;
    State(kPlain2 + 1) = c.before;
    CTS_WriteCheck(kPlain2, 2, c.value, -1, c.defined);
    EXPECT_EQ(Data(kPlain2), c.data0) << c.name;
    EXPECT_EQ(Data(kPlain2 + 1), c.data1) << c.name;
    EXPECT_EQ(State(kPlain2), c.state0) << c.name;
    EXPECT_EQ(State(kPlain2 + 1), c.state1) << c.name;
  }
  // The byte order is global, and the accesses below are meant for little endian.
  EMU_CoreState().targetLittleEndian = 1;
  // A write that touches a volatile byte changes none of its bytes.
  CTS_WriteCheck(kVolatile + 0xE, 4, 0x11223344, -1, 0xFFFFFFFFu);
  // The write covered 0x100E to 0x1011, two volatile and two constant bytes. One volatile byte is
  // enough to hold back the data and states of all four.
  for (std::uint32_t at = kVolatile + 0xE; at < kVolatile + 0x12; ++at) EXPECT_EQ(Data(at), 0) << std::hex << at;
  EXPECT_EQ(State(kVolatile + 0xF), kCtsReadOnly);
  EXPECT_EQ(State(kVolatile + 0x10), kCtsConst);
  // Accesses in a special address space and sizes beyond 4 change nothing.
  CTS_WriteCheck(kPlain, 1, 0x55, 0x10, 0xFFFFFFFFu);
  CTS_WriteCheck(kPlain + 1, 8, 0x55, -1, 0xFFFFFFFFu);
  EXPECT_EQ(Data(kPlain), 0);
  EXPECT_EQ(State(kPlain), 0);
  EXPECT_EQ(State(kPlain + 1), 0);
}

struct ReadStateCase {
  const char* name;
  bool littleEndian;
  std::vector<CtsByteState> states;  // of the bytes read, from the address up
  std::vector<std::uint8_t> data;
  std::uint32_t value;
  std::uint32_t known;
};

// The known mask covers all 32 bits. If the top byte read is known, the bits above it are known
// zeros, so states {0x01, 0x80} give 0xFFFFFF00. If it is unknown, they are unknown too, so {0x80,
// 0x01} give 0x000000FF. The value is assembled from the data even where it is not known.
TEST_F(CtsCheckTest, AReadAssemblesTheValueInTargetOrderAndItsKnownLanes) {
  const ReadStateCase cases[] = {
      {"all known", true, {0x80, 0x90, 0x80, 0x80}, {1, 2, 3, 4}, 0x04030201, 0xFFFFFFFFu},
      {"big endian", false, {0x80, 0x80, 0x80, 0x80}, {1, 2, 3, 4}, 0x01020304, 0xFFFFFFFFu},
      {"one known byte", true, {0x80}, {0xAB}, 0xAB, 0xFFFFFFFFu},
      {"one unknown byte", true, {0x01}, {0xAB}, 0xAB, 0},
      {"low lane known", true, {0x80, 0x01}, {1, 2}, 0x0201, 0x000000FF},
      {"top lane known, extended upwards", true, {0x01, 0x80}, {1, 2}, 0x0201, 0xFFFFFF00},
      {"big endian, top lane known", false, {0x80, 0x01}, {1, 2}, 0x0102, 0xFFFFFF00},
      {"middle lanes known", true, {0x01, 0x80, 0x80, 0x01}, {1, 2, 3, 4}, 0x04030201, 0x00FFFF00},
  };
  for (const ReadStateCase& c : cases) {
    CTS_ClearCurrentContext();
    EMU_CoreState().targetLittleEndian = c.littleEndian ? 1 : 0;
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      // State makes the page if needed, and the data is set beside it so that unknown bytes also
      // have contents to return.
      State(kPlain2 + i) = c.states[i];
      Data(kPlain2 + i) = c.data[i];
    }
    const Read r = ReadCheck(kPlain2, static_cast<std::uint32_t>(c.states.size()));
    EXPECT_EQ(r.value, c.value) << c.name;
    EXPECT_EQ(r.known, c.known) << c.name;
    // The read leaves every other bit alone and only adds the read mark, which later silences the
    // check for a read before write.
    for (std::size_t i = 0; i < c.states.size(); ++i)
      EXPECT_EQ(State(kPlain2 + i), c.states[i] | kCtsRead) << c.name << " byte " << i;
  }
  EMU_CoreState().targetLittleEndian = 1;
  // Other sizes give nothing and mark nothing; so do special address spaces.
  State(kPlain2) = 0x80;
  Data(kPlain2) = 0x77;
  // Both results start at 1, so the zeros show that the accessor writes them even for a size it
  // does not handle.
  Read r{1, 1};
  CTS_ReadCheck(kPlain2, 8, &r.value, -1, &r.known);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(r.known, 0u);
  r = Read{1, 1};
  CTS_ReadCheck(kPlain2, 1, &r.value, 0x10, &r.known);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(r.known, 0u);
  // The byte has no read mark, so neither of the two accesses above touched the page.
  EXPECT_EQ(State(kPlain2), 0x80);
}

TEST_F(CtsCheckTest, AReadOfBytesNeverKnownFillsTheirPageOnce) {
  // No memory source is on: the fill marks the unknown bytes undefined, so
  // the page is not filled again; volatile and known bytes stay as they are.
  State(kPlain) = kCtsValid;
  // Only two bytes are read, but the fill that this starts covers the whole page.
  const Read r = ReadCheck(kPlain + 2, 2);
  EXPECT_EQ(r.known, 0u);
  // The fill adds the undefined bit to constant and plain bytes over the whole page. The volatile
  // bytes and the valid byte at 0x1018 are left out, and only 0x101A and 0x101B also get the read
  // mark.
  for (std::uint32_t at = kVolatile; at < kVolatile + kCtsPageBytes; ++at) {
    CtsByteState expected = at < 0x1010 ? kCtsReadOnly : at < kPlain ? kCtsConst | kCtsUndefined : kCtsUndefined;
    if (at == kPlain) expected = kCtsValid;
    if (at == kPlain + 2 || at == kPlain + 3) expected |= kCtsRead;
    EXPECT_EQ(State(at), expected) << std::hex << at;
  }
  // A read that finds a byte with one of the bits does not fill.
  State(kInitVar + 1) = kCtsReadOnly;
  ReadCheck(kInitVar, 2);
  // A fill would have added the undefined bit to this byte. It still has just the read mark it was
  // made with.
  EXPECT_EQ(State(kInitVar + 5), kCtsRead);
}

// Pages are copied on write: a context keeps using the page of another one until it stores
// something. This leaves the bytes seen by the earlier context unchanged when a later checkpoint
// is built.
TEST_F(CtsCheckTest, APageOfAnotherContextIsCopiedBeforeAWriteAndNeverByALook) {
  CTS_WriteCheck(kPlain2, 1, 0x11, -1, 0xFFFFFFFFu);
  // The address is the start of a page, so data[0] below is the byte written here.
  CtsPage* old = CTS_GetPage(kPlain2, kPlain2, false);
  CTS_ContextNumber = 3;  // building the checkpoint of interval 3
  // A look does not copy, although the page belongs to context -1 and the current one is 3.
  EXPECT_EQ(CTS_GetPage(kPlain2, kPlain2, false), old);
  CTS_WriteCheck(kPlain2, 1, 0x22, -1, 0xFFFFFFFFu);
  CtsPage* copy = CTS_GetPage(kPlain2, kPlain2, false);
  ASSERT_NE(copy, old);
  EXPECT_EQ(copy->owner, 3);
  EXPECT_EQ(copy->data[0], 0x22);
  EXPECT_EQ(old->data[0], 0x11);
  EXPECT_EQ(old->owner, -1);
  // A second write in the same context copies nothing.
  CTS_WriteCheck(kPlain2 + 1, 1, 0x33, -1, 0xFFFFFFFFu);
  // The page now belongs to context 3 already, so the write goes straight into it.
  EXPECT_EQ(CTS_GetPage(kPlain2, kPlain2, false), copy);
}

// ---- Violation mode ---------------------------------------------------------------------------

enum class Op { Write, Read };
// One call of an accessor. defined matters for writes only; a read finds out by itself which bytes
// are known.
struct Access {
  Op op;
  std::uint32_t address;
  std::uint32_t size;
  std::uint32_t defined = 0xFFFFFFFFu;
};

// The accesses in before run with the checks off and only leave states behind. Those in checked
// run in violation mode with no reset between them, as in one instruction step.
struct ViolationCase {
  const char* name;
  std::vector<Access> before;  // unchecked accesses that set the states up
  std::vector<Access> checked; // the accesses of one step
  const char* text;            // null: no stop
  std::uint32_t address;
};

// Address 0 has its own text, even after a write has made its bytes readable. No access goes
// before const, so a write over both kinds is invalid, and volatile goes before const, so a byte
// with both does not stop. A read passes if all of its bytes are constant, but constant and
// written bytes together are reported.
TEST_F(CtsCheckTest, TheViolationChecksStopWithTheTextOfTheFirstRuleThatHolds) {
  const Op W = Op::Write, R = Op::Read;
  const ViolationCase cases[] = {
      {"write at 0 to memory without access", {}, {{W, 0, 4}}, "memory write at ", 0},
      {"read at 0", {{W, 0, 4}}, {{R, 0, 1}}, "memory read at ", 0},
      {"write to plain memory", {}, {{W, kPlain, 4}}, nullptr, 0},
      {"write to const", {}, {{W, kConst, 2}}, "memory write to const at ", kConst},
      {"write to memory without access", {}, {{W, kDenied + 4, 1}}, "memory write invalid at ", kDenied + 4},
      {"write over const and no-access bytes of two pages", {}, {{W, kConstAtEnd + 2, 4}},
       "memory write invalid at ", kConstAtEnd + 2},
      {"write to a byte both volatile and const", {}, {{W, kBoth + 4, 1}}, nullptr, 0},
      {"write with an unknown value to const", {}, {{W, kConst, 1, 0}}, "memory write to const at ", kConst},
      {"read never written", {}, {{R, kPlain, 4}}, "memory read before write at ", kPlain},
      {"second read never written", {{R, kPlain, 4}}, {{R, kPlain, 4}}, nullptr, 0},
      {"read after write", {{W, kPlain, 4}}, {{R, kPlain, 2}}, nullptr, 0},
      {"read of written and const bytes", {{W, kPlain, 2}}, {{R, kConst + 6, 4}}, "memory read before write at ",
       kConst + 6},
      {"read of four const bytes", {}, {{R, kConst, 4}}, nullptr, 0},
      {"read of volatile bytes", {}, {{R, kVolatile, 4}}, nullptr, 0},
      {"read declared initialised", {}, {{R, kInitVar + 4, 4}}, nullptr, 0},
      {"read of memory without access", {}, {{R, kDenied, 1}}, "memory read invalid at ", kDenied},
      {"read of no access after a write, which ends no-read", {{W, kDenied + 8, 4}}, {{R, kDenied + 8, 4}}, nullptr,
       0},
      {"read of another size", {}, {{R, kPlain, 8}}, "memory read before write at ", kPlain},
      {"two violations in one step: the second stays", {},
       {{W, kConst, 1}, {W, kDenied, 1}, {W, kPlain, 1}}, "memory write invalid at ", kDenied},
  };
  for (const ViolationCase& c : cases) {
    CTS_ClearCurrentContext();
    // The checks are off while the earlier accesses run. Otherwise a setup access could leave a
    // stop of its own.
    CTS_Engine().activeStopCount = 0;
    std::uint32_t value = 0, known = 0;
    for (const Access& a : c.before) {
      if (a.op == Op::Write)
        CTS_WriteCheck(a.address, a.size, 0x12345678, -1, a.defined);
      else
        CTS_ReadCheck(a.address, a.size, &value, -1, &known);
    }
    // The stop fields are cleared only now, directly before the checked accesses, so whatever is
    // found afterwards comes from those.
    CTS_Engine().violationMessage = nullptr;
    CTS_Engine().violationAddress = AddressValue{};
    CTS_Engine().stopFlag = 0;
    // A negative count selects a check mode. A positive one is the number of table entries to
    // test.
    CTS_Engine().activeStopCount = kCtsCheckViolation;
    for (const Access& a : c.checked) {
      if (a.op == Op::Write)
        CTS_WriteCheck(a.address, a.size, 0x12345678, -1, a.defined);
      else
        CTS_ReadCheck(a.address, a.size, &value, -1, &known);
    }
    // A later violation replaces the text and address of an earlier one, while a later access
    // without a violation, such as the plain write in the last case, leaves them in place.
    EXPECT_EQ(StopText(), c.text ? c.text : "(none)") << c.name;
    EXPECT_EQ(CTS_Engine().stopFlag, c.text ? 1 : 0) << c.name;
    if (c.text) {
      EXPECT_EQ(CTS_Engine().violationAddress.offset, c.address) << c.name;
      EXPECT_EQ(CTS_Engine().violationAddress.access, 0x3F100000u) << c.name;
    }
  }
}

// The same accesses would stop in violation mode: a write to constant memory, a read before write
// and a read at address 0.
TEST_F(CtsCheckTest, OutsideTheViolationModeAndInTemporaryContextsNoAccessStops) {
  for (const std::int32_t mode : {0, kCtsCheckWarning}) {
    CTS_ClearCurrentContext();
    CTS_Engine().activeStopCount = mode;
    CTS_WriteCheck(kConst, 4, 1, -1, 0xFFFFFFFFu);
    std::uint32_t value = 0, known = 0;
    CTS_ReadCheck(kPlain, 4, &value, -1, &known);
    CTS_ReadCheck(0, 4, &value, -1, &known);
    EXPECT_EQ(CTS_Engine().stopFlag, 0) << mode;
    EXPECT_EQ(CTS_Engine().violationMessage, nullptr) << mode;
  }
  // While the start state is prepared (context -2) the write is stored but
  // not checked.
  CTS_ClearCurrentContext();
  CTS_Engine().activeStopCount = kCtsCheckViolation;
  // Preparing the start state has to fill constant memory as well, so a check here would stop on
  // correct contents.
  CTS_ContextNumber = -2;
  CTS_WriteCheck(kConst, 1, 0x5A, -1, 0xFFFFFFFFu);
  // The value arrived in the page, so only the check was left out and not the write.
  EXPECT_EQ(Data(kConst), 0x5A);
  EXPECT_EQ(CTS_Engine().stopFlag, 0);
  // A checkpoint context (0 and up) is checked.
  CTS_ContextNumber = 0;
  CTS_WriteCheck(kConst, 1, 0x5A, -1, 0xFFFFFFFFu);
  EXPECT_EQ(StopText(), "memory write to const at ");
}

// ---- Range mode -------------------------------------------------------------------------------

TEST_F(CtsCheckTest, TheRangeModeTestsTheFirstNEntriesOfTheAccessKindAndSetsNoStopText) {
  const CtsDataConditionList none;
  const CtsDataConditionList is5 = List({Masked(5, 0)});
  // The access words are 0, since data accesses are compared by offset only.
  auto entry = [](std::uint32_t first, std::uint32_t last, std::uint32_t kind, const CtsDataConditionList& data) {
    return CtsStopEntry{AddressValue{first, 0}, AddressValue{last, 0}, data, kind};
  };
  CTS_StopTable[0] = entry(0x2000, 0x20FF, kCtsCheckWrite, is5);        // a value condition
  CTS_StopTable[1] = entry(0x2000, 0x2000, kCtsCheckExecute, none);     // never hit by data
  CTS_StopTable[2] = entry(0x2100, 0x2100, kCtsCheckRead, none);
  CTS_StopTable[3] = entry(0x2040, 0x2040, kCtsCheckWrite, none);       // after one that fails
  // The range ends at the last address there is, so a comparison against one past its end would
  // wrap to 0 and miss the hit.
  CTS_StopTable[4] = entry(0xFFFFFFF0, 0xFFFFFFFF, kCtsCheckRead | kCtsCheckWrite, none);
  CTS_StopTable[5] = entry(0x3000, 0x3000, kCtsCheckWrite, none);       // beyond the count
  struct Case {
    const char* name;
    Op op;
    std::uint32_t address;
    std::uint32_t value;
    std::uint32_t defined;
    int stop;
  };
  const Case cases[] = {
      {"value meets the condition", Op::Write, 0x2010, 5, 0xFFFFFFFFu, 1},
      {"value fails it", Op::Write, 0x2010, 6, 0xFFFFFFFFu, 0},
      {"value not fully known meets it", Op::Write, 0x2010, 6, 0x00FF, 1},
      {"range end inclusive", Op::Write, 0x20FF, 5, 0xFFFFFFFFu, 1},
      {"after the range", Op::Write, 0x2100, 5, 0xFFFFFFFFu, 0},
      {"execution entry", Op::Read, 0x2000, 0, 0, 0},
      {"write on a read entry", Op::Write, 0x2100, 0, 0xFFFFFFFFu, 0},
      {"read on a read entry", Op::Read, 0x2100, 0, 0, 1},
      {"a later entry hits after one that fails", Op::Write, 0x2040, 6, 0xFFFFFFFFu, 1},
      {"top of the address space", Op::Read, 0xFFFFFFFE, 0, 0, 1},
      {"entry beyond the count", Op::Write, 0x3000, 0, 0xFFFFFFFFu, 0},
  };
  // Preset to a text and address that no range case produces, to show below that a range stop
  // leaves both alone.
  CTS_Engine().violationMessage = kCtsStopRead;
  CTS_Engine().violationAddress = AddressValue{0x1234, 0x3F100000};
  for (const Case& c : cases) {
    CTS_ClearCurrentContext();
    // Five entries are tested, 0 to 4. The entry at index 5 matches a write to 0x3000 and still
    // must not stop it.
    CTS_Engine().activeStopCount = 5;
    CTS_Engine().stopFlag = 0;
    if (c.op == Op::Write) {
      CTS_WriteCheck(c.address, 1, c.value, -1, c.defined);
    } else {
      std::uint32_t value = 0, known = 0;
      CTS_ReadCheck(c.address, 1, &value, -1, &known);
    }
    EXPECT_EQ(CTS_Engine().stopFlag, c.stop) << c.name;
  }
  EXPECT_EQ(CTS_Engine().violationMessage, kCtsStopRead);
  EXPECT_EQ(CTS_Engine().violationAddress.offset, 0x1234u);
  // A read tests the value it read and whether it is known.
  CTS_StopTable[0] = entry(0x2000, 0x2003, kCtsCheckRead, is5);
  CTS_Engine().activeStopCount = 1;
  // In little-endian order this leaves 5 at 0x2000 and 0 at 0x2001. The write cannot hit, as the
  // only entry tested is for reads.
  CTS_WriteCheck(0x2000, 2, 0x0005, -1, 0xFFFFFFFFu);
  std::uint32_t value = 0, known = 0;
  CTS_Engine().stopFlag = 0;
  CTS_ReadCheck(0x2000, 2, &value, -1, &known);
  // Both bytes are known and together give 5, which meets the condition.
  EXPECT_EQ(CTS_Engine().stopFlag, 1);
  CTS_Engine().stopFlag = 0;
  CTS_ReadCheck(0x2001, 1, &value, -1, &known);  // 0: known and not 5
  EXPECT_EQ(CTS_Engine().stopFlag, 0);
  CTS_Engine().stopFlag = 0;
  CTS_ReadCheck(0x2002, 1, &value, -1, &known);  // never written: not known
  EXPECT_EQ(CTS_Engine().stopFlag, 1);
}

// The flag turns the result round for known values: 5 passes and 6 stops. A value not fully known
// stops either way, so 5 with the mask 0x00FF is a hit. Simply inverting the match would have let
// it pass.
TEST_F(CtsCheckTest, ANegatedDataConditionStopsAtTheValuesOutsideItsTerms) {
  CtsDataConditionList not5 = List({Masked(5, 0)});
  not5.flags = kBpDataNegated;
  CTS_StopTable[0] = CtsStopEntry{AddressValue{0x2000, 0}, AddressValue{0x20FF, 0}, not5, kCtsCheckWrite};
  struct Case {
    std::uint32_t value;
    std::uint32_t defined;
    int stop;
  } const cases[] = {{5, 0xFFFFFFFFu, 0}, {6, 0xFFFFFFFFu, 1}, {0, 0xFFFFFFFFu, 1}, {5, 0x00FF, 1}};
  for (const Case& c : cases) {
    CTS_ClearCurrentContext();
    // Only the negated entry is tested, so a stop can come from nowhere else.
    CTS_Engine().activeStopCount = 1;
    CTS_Engine().stopFlag = 0;
    CTS_WriteCheck(0x2010, 1, c.value, -1, c.defined);
    EXPECT_EQ(CTS_Engine().stopFlag, c.stop) << c.value << " defined " << c.defined;
  }
}

// ---- Context reset ----------------------------------------------------------------------------

TEST_F(CtsCheckTest, ClearingTheContextCountersClearsExactlyCountersFetchStateAndStatistics) {
  CtsContext context;
  auto* bytes = reinterpret_cast<unsigned char*>(&context);
  // The pattern makes nearly every byte nonzero and neighbouring bytes different, so a part
  // cleared by mistake or left out shows up.
  for (std::size_t i = 0; i < sizeof context; ++i) bytes[i] = static_cast<unsigned char>(0x5A + 3 * i);
  CtsContext expected;
  // The copy is made byte by byte, padding included. Only then can the whole objects be compared
  // with memcmp below.
  std::memcpy(&expected, &context, sizeof context);
  // The expected object is the pattern with three parts set to zero. A clear that reaches one byte
  // too far or stops short makes the comparison fail.
  std::memset(static_cast<void*>(&expected.counters), 0, sizeof expected.counters);
  std::memset(static_cast<void*>(&expected.fetch), 0, sizeof expected.fetch);
  std::memset(static_cast<void*>(&expected.statistics), 0, sizeof expected.statistics);
  EXPECT_EQ(CTS_ClearContextCounters(&context), &context);
  EXPECT_EQ(std::memcmp(&context, &expected, sizeof context), 0);
  EXPECT_EQ(context.counters.warnings, 0u);
  EXPECT_EQ(context.counters.idles, 0u);
  EXPECT_EQ(context.statistics.bytes[3], 0u);
  // These parts lie outside the three cleared ones and must still hold the pattern.
  EXPECT_NE(context.model.word, 0u);
  EXPECT_NE(context.engine.time, 0);
  EXPECT_NE(context.modelInterface.registerKnown[kCtsPcWord], 0u);
}

// There are two ways to restart. Renewing keeps the pages and the data bytes' valid mark where
// nothing was written, while clearing drops all pages. Both zero the counters, and the registers
// outlive even the clear.
TEST_F(CtsCheckTest, RestartingTheModelClearsOrRenewsTheCurrentContext) {
  CtsContext& context = CTS_CurrentContext();
  // The instruction models are handed the two accessors.
  EXPECT_EQ(CTS_GetModelInterface()->writeMemory, &CTS_WriteCheck);
  EXPECT_EQ(CTS_GetModelInterface()->readMemory, &CTS_ReadCheck);
  CTS_WriteCheck(kPlain, 2, 0x1234, -1, 0x00FF);  // valid, undefined
  std::uint32_t value = 0, known = 0;
  // A valid byte that was never written: renewing must take away the no-read bit and the read mark
  // that the next line adds, and keep the valid bit.
  State(kPlain2) = kCtsValid | kCtsNoRead;
  CTS_ReadCheck(kPlain2, 1, &value, -1, &known);
  // Each of these four fields gets a value other than zero, so that what the restart clears can be
  // told from what it leaves.
  context.counters.warnings = 4;
  context.fetch.lastAddress = 0x400;
  context.engine.task = 7;
  context.modelInterface.registers[kCtsPcWord] = 0x400;
  // Keeping the pages: written or undefined bytes become undefined, the
  // others keep their value bit, and the map classes come back.
  CTS_RenewCurrentContext();
  // The first byte was valid and the second undefined. After the renewal both are undefined, since
  // both had been written.
  EXPECT_EQ(State(kPlain), kCtsUndefined);
  EXPECT_EQ(State(kPlain + 1), kCtsUndefined);
  EXPECT_EQ(State(kPlain2), kCtsValid);
  // Nothing has accessed this byte, so its class comes from the memory map.
  EXPECT_EQ(State(kConst), kCtsConst);
  EXPECT_EQ(context.counters.warnings, 0u);
  EXPECT_EQ(context.fetch.lastAddress, 0u);
  EXPECT_EQ(context.engine.task, 7u);
  // From nothing: no page is left.
  context.counters.warnings = 4;
  CTS_ClearCurrentContext();
  // The look is made without creating a page, because a created one would hide whether the old one
  // was gone.
  EXPECT_EQ(CTS_GetPage(kPlain, kPlain, false), nullptr);
  EXPECT_EQ(context.counters.warnings, 0u);
  EXPECT_EQ(context.modelInterface.registers[kCtsPcWord], 0x400u);
}

// ---- The Go requests ---------------------------------------------------------------------------

TEST_F(CtsCheckTest, TheGoRequestsLoadTheCheckEntriesAndTheRequestedCheckMode) {
  // The runs replay a QEMU reference recording.
  ctsreplay::Recording recording;
  ASSERT_NO_FATAL_FAILURE(recording.Open());
  const AddressValue begins[] = {{0x100, 0x1000}, {0x200, 0x2000}};
  const AddressValue ends[] = {{0x1FF, 0x1000}, {0x2FF, 0x2000}};
  BreakpointDataCondition data;
  data.width = 2;
  data.flags = kBpDataNegated;
  // The first term has a value wider than 32 bits, which the entry stores in two words: 0x12 below
  // and 1 above. The second is the range from 5 to 9, with its upper bound in the mask field.
  data.terms = {{0, 0x100000012ull, 0xFF00}, {1, 5, 9}};
  // The same condition is copied into the entry of every range, which the loop below checks for
  // both.
  ASSERT_EQ(CTS_GoUntilRanges(false, begins, ends, &data, kBpWrite | kBpRead, 2), 1);
  EXPECT_EQ(CTS_Engine().stopCondition, 2);
  EXPECT_EQ(CTS_Engine().activeStopCount, 2);  // a forward Go run checks what it asked for
  EXPECT_TRUE(CTS_State().active) << "the run replayed the recording";
  for (int i = 0; i < 2; ++i) {
    const CtsStopEntry& e = CTS_StopTable[i];
    EXPECT_EQ(e.start.offset, begins[i].offset);
    EXPECT_EQ(e.end.offset, ends[i].offset);
    EXPECT_EQ(e.start.access, 0u);  // data accesses compare offsets only
    EXPECT_EQ(e.accessKind, kBpWrite | kBpRead);
    EXPECT_EQ(e.data.count, 2);
    EXPECT_EQ(e.data.width, 2u);
    EXPECT_EQ(e.data.flags, kBpDataNegated);
    EXPECT_EQ(e.data.conditions[0].kind, 0u);
    EXPECT_EQ(e.data.conditions[0].value, 0x12u);
    EXPECT_EQ(e.data.conditions[0].valueHigh, 1u);
    EXPECT_EQ(e.data.conditions[0].mask, 0xFF00u);
    EXPECT_EQ(e.data.conditions[1].kind, 1u);
    EXPECT_EQ(e.data.conditions[1].value, 5u);
    EXPECT_EQ(e.data.conditions[1].mask, 9u);
  }
  // Execution ranges keep their access words; without a data condition the
  // list is zeros.
  ASSERT_EQ(CTS_GoUntilRanges(true, begins, ends, nullptr, kBpProgram, 1), 1);
  EXPECT_EQ(CTS_Engine().stopCondition, 1);
  EXPECT_EQ(CTS_StopTable[0].start.access, 0x1000u);
  EXPECT_EQ(CTS_StopTable[0].end.access, 0x1000u);
  const CtsDataConditionList zeros;
  // The comparison covers every byte of the list, so no condition of the earlier request may be
  // left in the entry.
  EXPECT_EQ(std::memcmp(&CTS_StopTable[0].data, &zeros, sizeof zeros), 0);
  // A condition with more terms than an entry holds, and more ranges than
  // the table holds, are refused before anything changes.
  data.terms.assign(kCtsMaxDataConditions + 1, BreakpointDataTerm{});
  EXPECT_EQ(Raised([&] { CTS_GoUntilRanges(false, begins, ends, &data, kBpWrite, 2); }), "##cbf_tmitems");
  // One range more than the table has entries. Starting at 0x300, they would be noticed if any
  // were stored.
  std::vector<AddressValue> many(kCtsStopEntries + 1, AddressValue{0x300, 0x3000});
  EXPECT_EQ(Raised([&] { CTS_GoUntilRanges(false, many.data(), many.data(), nullptr, kBpProgram, kCtsStopEntries + 1); }),
            "##cbf_tmitems");
  // The count and the first entry are still those of the last accepted request, so the sizes are
  // checked before anything is stored.
  EXPECT_EQ(CTS_Engine().stopCondition, 1);
  EXPECT_EQ(CTS_StopTable[0].start.offset, 0x100u);
  // The full table is taken.
  ASSERT_EQ(CTS_GoUntilRanges(false, many.data(), many.data(), nullptr, kBpProgram, kCtsStopEntries), 1);
  EXPECT_EQ(CTS_Engine().stopCondition, kCtsStopEntries);
  EXPECT_EQ(CTS_StopTable[kCtsStopEntries - 1].start.offset, 0x300u);
  // The Go command hands its ranges, kinds and DATA values over.
  CTS_State().active = true;
  // The two DATA values become two terms: the single value 0x12 and the range from 0x20 to 0x2F.
  ASSERT_EQ(Run("Go D:0x2000--0x20FF /Write /DATA 0x12 0x20--0x2F"), "");
  EXPECT_EQ(CTS_Engine().stopCondition, 1);
  EXPECT_EQ(CTS_StopTable[0].start.offset, 0x2000u);
  EXPECT_EQ(CTS_StopTable[0].end.offset, 0x20FFu);
  // The mask leaves out any other bits the command may set and compares just the three access
  // kinds.
  EXPECT_EQ(CTS_StopTable[0].accessKind & (kBpProgram | kBpRead | kBpWrite), kBpWrite);
  EXPECT_EQ(CTS_StopTable[0].data.count, 2);
  // 0x25 lies in the range of the second term and the address is inside the Go range, so the write
  // stops. 0x13 below meets neither term.
  CTS_WriteCheck(0x2010, 1, 0x25, -1, 0xFFFFFFFFu);
  EXPECT_EQ(CTS_Engine().stopFlag, 1);
  CTS_Engine().stopFlag = 0;
  CTS_WriteCheck(0x2010, 1, 0x13, -1, 0xFFFFFFFFu);
  EXPECT_EQ(CTS_Engine().stopFlag, 0);
  // The verification runs.
  const std::pair<std::string, int> runs[] = {{"Go.TillViolation", -1}, {"Go.BackTillWarning", -2},
                                              {"Go.BackTillViolation", -1}, {"Go.TillWarning", -2}};
  for (const auto& [line, count] : runs) {
    // Set on purpose, so that the 0 expected after the command shows that preparing the run clears
    // it.
    CTS_Engine().stopFlag = 1;
    ASSERT_EQ(Run(line), "") << line;
    EXPECT_EQ(CTS_Engine().stopCondition, count) << line;
    EXPECT_EQ(CTS_Engine().activeStopCount, count) << line;
    EXPECT_EQ(CTS_Engine().stopFlag, 0) << line;  // cleared when the run is prepared
  }
  // Other runs check nothing.
  ASSERT_EQ(Run("Step"), "");
  // The last verification run left -2 here, so a step that did not reset the mode would go on
  // checking.
  EXPECT_EQ(CTS_Engine().activeStopCount, 0);
}

TEST_F(CtsCheckTest, AViolationRunShowsItsStopTextWithTheAddressAndTheSymbolBelow) {
  // The function starts at 0x1000, which puts the constant byte at 0x1010 at the offset 0x10 shown
  // in the text.
  symtest::AddFunction(0x1000, 0x10FF, "table_init");
  CTS_Engine().activeStopCount = kCtsCheckViolation;
  // The violation is made directly through the accessor, so the message can be examined without a
  // run.
  CTS_WriteCheck(kConst, 1, 0, -1, 0xFFFFFFFFu);
  CTS_ShowStopMessage();
  // One cell more than the message line holds, for the terminating zero.
  char line[kMessageCells + 1] = {};
  WIN_CopyMessageText(line, sizeof line);
  EXPECT_EQ(std::string(line), "memory write to const at C:0x1010 \\Global\\table_init+0x10");
  // The run clears an earlier stop text first; a run that stops at no
  // violation shows nothing.
  WIN_ClearMessageLine();
  CTS_State().active = true;
  ASSERT_EQ(Run("Go.TillViolation"), "");
  // The text left by the write above is gone, so a run without a violation cannot show that of an
  // earlier one.
  EXPECT_EQ(CTS_Engine().violationMessage, nullptr);
  EXPECT_EQ(WIN_MessageLength(), 0u);
}

// The order matters: the refusal has to come before the run state changes, or the target would
// count as running after a command that did nothing.
TEST_F(CtsCheckTest, InTheModeMemoryEveryRunControlEntryIsRefusedBeforeTheTargetCountsAsRunning) {
  const AddressValue range{0x100, 0x1000};
  const std::pair<const char*, std::function<void()>> entries[] = {
      {"StepSingle", [] { CTS_StepSingle(false, false); }},
      {"Go", [] { CTS_Go(true); }},
      {"BackStep", [] { CTS_BackStep(false, false); }},
      {"BackStepOver", [] { CTS_BackStepOver(false); }},
      {"GoTillWarning", [] { CTS_GoTillWarning(true); }},
      {"GoTillViolation", [] { CTS_GoTillViolation(false); }},
      {"GoUntilRanges", [&] { CTS_GoUntilRanges(false, &range, &range, nullptr, kBpProgram, 1); }},
  };
  CTS_State().active = true;
  CTS_Options().mode = kCtsModeMemory;
  // A recognisable value that none of the requests below would set. It must still be there after
  // all of them were refused.
  CTS_Engine().stopCondition = 5;
  for (const auto& [name, entry] : entries) {
    // Reset for each entry, so that a change made by one cannot be blamed on the next.
    EMU_CoreState().softwareRunState = 0;
    EXPECT_EQ(Raised(entry), "#emu_errctsact") << name;
    EXPECT_EQ(EMU_CoreState().softwareRunState, 0u) << name;
  }
  EXPECT_EQ(CTS_Engine().stopCondition, 5);
  // In the mode Full the target counts as run by software.
  CTS_Options().mode = kCtsModeFull;
  EXPECT_EQ(Raised([] { CTS_StepSingle(false, false); }), "");
  // The counterpart to the loop: an accepted step does change this field, so the zeros above were
  // no accident.
  EXPECT_NE(EMU_CoreState().softwareRunState, 0u);
}

}  // namespace
