// The host side of an RTOS extension's routines: the extension of
// tests/rtos/extcall (calls.c, built by make_calls.sh with the PowerPC cross
// compiler) runs in the simulator and answers from a control block at its
// data address, which the tests write into the loaded image.  The tests set
// the registered entries themselves from the routine table at the start of
// that block, and their service handler answers the trace and counting traps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/os.h"
#include "emu/emucore.h"
#include "rtos/extcall.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "rtos/taskint.h"
#include "tests/rtos/buffer_line.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/load_fixture.h"
#include "trace/core/traceobj.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The routines of calls.c by their index in its table.
enum Routine {
  // Follows the order of the routines table in calls.c, whose entry 0 is the initialization
  // routine. The value serves as index into both the routine words and the outcome words, so a new
  // routine has to take the same place in both files.
  kTaskList = 1, kTaskName, kTaskId, kTraceId, kSpaceId, kHwThread, kTtb, kHasStack, kContext, kTaskStack,
  kStackExInfo, kStackExStack, kStackExList, kTranslationList, kMagicInfo, kSpaceIdInfo, kModules, kModuleList,
  kModuleInfo, kMemModStatus, kMemModRead, kMemModWrite, kListInfo, kListFirst, kListSecond, kStatInfo,
  kStatRecord, kStateInfo, kStateRecord
};
enum Outcome : std::uint32_t { kNormal = 0, kZero = 1, kMinusOne = 2, kFault = 3 };

// Byte offsets of the control block's words from the data address.
constexpr std::uint32_t kOutcomeAt = 128, kListCountAt = 256, kOtherMagicAt = 260, kNameLengthAt = 264,
                        kSpaceIdAt = 268, kModuleFirstAt = 292, kModuleChangeAt = 296, kHasStackAt = 300,
                        kMemModBufferAt = 304, kModuleFailAt = 312, kListAddressAt = 316;
// The two arrays of 32 words end at byte 256, and 13 words lie between there and magic_location:
// 256 + 13 * 4 = 308.
constexpr std::uint32_t kMagicLocationAt = 308;

// Where the extension's Get Magic Information places the current task and
// its Get Space Id Information the current space id (2 bytes).
constexpr std::uint32_t kCurrentTaskVariable = 0x10000100, kCurrentSpaceVariable = 0x10000200;

// Must give the same values as magic_of in calls.c: 0x1000, 0x1010, 0x1020 and so on.
std::uint32_t MagicOf(std::uint32_t i) { return 0x1000 + 16 * i; }

// What the test's service handler saw of the counting trap (1540).
struct Seen {
  // Goes up with each run of space_id and with each run of memmod_write that is not made to fail,
  // the two routines that use the trap. An unchanged count therefore shows that neither of them
  // ran.
  int count = 0;
  std::uint32_t last = 0;
};
Seen gSeen;

// Takes the service number from r2 and the first argument from r3, as ext_trap leaves them. The
// answer of 2049 goes back into r3; 2819 has several arguments and gets the whole context. Other
// numbers are ignored, so an unexpected trap does not fail a test here.
void Service(ExtSimContext& c) {
  auto& g = c.regs.gpr;
  switch (g[2]) {
    case 1540:
      ++gSeen.count;
      gSeen.last = g[3];
      break;
    case 2049: g[3] = EXT_TraceQuery(g[3]); break;
    case 2050: EXT_TraceAdvance(); break;
    case 2819: EXT_TraceStateField(c); break;
    default: break;
  }
}

// The records the analyzer routines read.
std::vector<TraceRecord> gRecords;
int ReadRecord(std::int32_t n, TraceRecord* out) {
  // The sign is checked before the cast, which would turn a negative number into a huge index. The
  // -1 tells the reader that there is no such record.
  if (n < 0 || static_cast<std::size_t>(n) >= gRecords.size()) return -1;
  *out = gRecords[static_cast<std::size_t>(n)];
  return 0;
}

// Builds a data record with the low byte of the value in lane 0: 0x2233 with width 2 gives data[0]
// = 0x33, data[1] = 0x22 and the lane mask 3. Width 0 gives a record without data. The width must
// not exceed 4, as the value has 32 bits.
TraceRecord DataRecord(std::uint32_t address, std::uint32_t value, std::uint8_t width) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = 1;
  r.logicalAddress.offset = address;
  r.width = width;
  r.laneMask = (1u << width) - 1;
  for (int lane = 0; lane < width; ++lane) r.data[lane] = static_cast<std::uint8_t>(value >> (8 * lane));
  return r;
}

// Each test loads the extension anew and so starts with the control block's initial values. It
// then registers the routines it needs and steers their answers through the loaded data image.
class ExtCallTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    // Runs between the base set-up and Up, the place where a derived fixture can set options that
    // must be in force before Up.
    BeforeUp();
    Up();
    std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/rtos/extcall/calls.kvn", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened reads as an empty string, so this is where a missing extension
    // file shows.
    ASSERT_FALSE(file.empty());
    Write("calls.kvn", file);
    // No task definition of an earlier test answers before the extension.
    ASSERT_EQ(Run("TASK.RESET"), "") << Message();
    ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("calls.kvn")), "") << Message();
    ASSERT_TRUE(EXT_IsLoaded());
    PPCSIM_SetServiceHandler(&Service);
    // The simulator's time-out and the clock are the program's own ones
    // (other tests shorten them).
    OS_SetClockHooks(nullptr);
    PPCSIM_SetTimeoutMs(kExtDefaultTimeOut);
    gSeen = Seen{};
    gRecords.clear();
    // Starts with no routine registered; a test that wants an answer from the extension has to
    // enter the routine itself.
    EXT_Services() = ExtServiceEntries{};
  }
  void TearDown() override {
    // The handler is global to the program, so it must not stay on this file's Service for later
    // tests.
    PPCSIM_SetServiceHandler(&EXT_ServiceTrap);  // what the program registers at start-up
    Run("EXTension.RESet");
    TASK_DropAliases();
    LoadTest::TearDown();
  }

  virtual void BeforeUp() {}
  // The image starts at dataLow while the control block lies at dataAddress, hence the difference
  // in the index. What is written here reaches later runs on the loaded image, but not a data copy
  // that was made before.
  static std::uint8_t* Control(std::uint32_t at) {
    const ExtMemoryRecord& r = EXT_LoadedRecord();
    return r.dataImage + (r.dataAddress - r.dataLow) + at;
  }
  static std::uint32_t ControlWord(std::uint32_t at) {
    const std::uint8_t* p = Control(at);
    // Puts the word together from its bytes, highest first as the PowerPC target stores it, so the
    // result does not depend on the host's byte order.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  static void SetControl(std::uint32_t at, std::uint32_t value) {
    std::uint8_t* p = Control(at);
    // The highest byte goes first: 0x1234 is stored as 00 00 12 34.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
  // The routine's address in the target, taken from the table at the start of the control block.
  // Table words have 4 bytes, so kTaskName (2) is read at offset 8.
  static std::uint32_t Entry(Routine r) { return ControlWord(4 * static_cast<std::uint32_t>(r)); }
  // The outcome stays in force for every later run on the loaded image until it is set again, so a
  // test that goes on with normal answers must put kNormal back.
  static void SetOutcome(Routine r, Outcome o) { SetControl(kOutcomeAt + 4 * static_cast<std::uint32_t>(r), o); }
  // Registers every task routine of the extension.
  static void RegisterTaskRoutines() {
    ExtServiceEntries& e = EXT_Services();
    e.taskList = Entry(kTaskList);
    e.taskName = Entry(kTaskName);
    e.taskId = Entry(kTaskId);
    e.taskTraceId = Entry(kTraceId);
    e.taskSpaceId = Entry(kSpaceId);
    e.hardwareThread = Entry(kHwThread);
    e.taskTtb = Entry(kTtb);
    e.taskHasStack = Entry(kHasStack);
    e.taskContext = Entry(kContext);
    e.taskStack = Entry(kTaskStack);
    e.magicInfo = Entry(kMagicInfo);
    e.spaceIdInfo = Entry(kSpaceIdInfo);
  }
  static std::string Eval(const std::string& text) {
    const ParserResult r = rr::Eval(text);
    return r.S();
  }
};

TEST_F(ExtCallTest, TaskListStopsAtTheEndMarkOrAfter1024Entries) {
  struct Case {
    const char* what;
    std::uint32_t count;
    std::uint32_t other;  // the end mark (otherMagic)
    Outcome outcome;
    bool registered;
    int expected;
  };
  // A routine that answers 0 or -1 or that fails gives -1, while a missing routine gives 0, the
  // same as an empty list. Callers can thus tell a failure from having no tasks.
  const Case cases[] = {
      {"three tasks", 3, 0, kNormal, true, 3},
      {"first word is otherMagic", 0, 0, kNormal, true, 0},
      {"more than 1024 tasks", 1100, 0, kNormal, true, 1024},
      {"another end mark", 5, 0xFFFF0000u, kNormal, true, 5},
      {"answer 0", 3, 0, kZero, true, -1},
      {"answer -1", 3, 0, kMinusOne, true, -1},
      {"failed run", 3, 0, kFault, true, -1},
      {"not registered", 3, 0, kNormal, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetControl(kListCountAt, c.count);
    SetControl(kOtherMagicAt, c.other);
    SetOutcome(kTaskList, c.outcome);
    // The host compares the entries with its own otherMagic, so both sides need the same value.
    // With different ones it would miss the end mark and read on.
    TASK_State().otherMagic = c.other;
    EXT_Services().taskList = c.registered ? Entry(kTaskList) : 0;
    std::array<std::uint32_t, kTaskListMax> list{};
    // A value that is no magic of the extension, so an untouched slot can be told from a written
    // one.
    list.fill(0xDEADBEEF);
    ASSERT_EQ(TASK_ExtTaskList(list), c.expected);
    for (int i = 0; i < c.expected; ++i) ASSERT_EQ(list[static_cast<std::size_t>(i)], MagicOf(static_cast<std::uint32_t>(i)));
    // The end mark itself is not copied.
    if (c.expected >= 0 && c.expected < 1024) {
      EXPECT_EQ(list[static_cast<std::size_t>(c.expected)], 0xDEADBEEFu);
    }
  }
  // The task state outlives the test, so the plain end mark has to be put back.
  TASK_State().otherMagic = kTaskOtherMagicPlain;
}

TEST_F(ExtCallTest, AListThatRunsOutOfTheSegmentEndsThereWithOneReport) {
  // The last two words of the data segment (zero) and no end mark after them.
  EXT_Services().taskList = Entry(kTaskList);
  // The end mark must differ from 0 here, or the first zero word would already end the list.
  TASK_State().otherMagic = 0xFFFF0000u;
  // Leaves room for exactly two words before the segment ends; reading the third one fails.
  SetControl(kListAddressAt, EXT_LoadedRecord().dataHigh - 8);
  // Remembers where the message area ends now, so that reports from before the call are not
  // counted.
  const std::size_t first = AREA_LineCount(0);
  std::array<std::uint32_t, kTaskListMax> list{};
  list.fill(0xDEADBEEF);
  EXPECT_EQ(TASK_ExtTaskList(list), 2);
  EXPECT_EQ(list[0], 0u);
  EXPECT_EQ(list[1], 0u);
  EXPECT_EQ(list[2], 0xDEADBEEFu);
  int reports = 0;
  for (std::size_t i = first; i < AREA_LineCount(0); ++i)
    if (AREA_LineText(0, i).find("PPCSIM: data address exceeded") != std::string::npos) ++reports;
  // Reading stops at the first address outside the segment. Going on would give a report for each
  // further entry.
  EXPECT_EQ(reports, 1);
  TASK_State().otherMagic = kTaskOtherMagicPlain;
}

TEST_F(ExtCallTest, RawTaskNamesAreCutTo31Characters) {
  EXT_Services().taskName = Entry(kTaskName);
  struct Case {
    const char* what;
    std::uint32_t length;  // of the extension's name, 0: "task-<magic>"
    Outcome outcome;
    int expected;
    const char* name;  // the buffer afterwards
  };
  // The alphabet and five letters more, 26 + 5 = 31 characters, which is also how the 40-character
  // name of the extension begins.
  const std::string cut = "abcdefghijklmnopqrstuvwxyzabcde";
  const Case cases[] = {
      {"the magic's name", 0, kNormal, 9, "task-1010"},
      {"40 characters", 40, kNormal, 31, cut.c_str()},
      {"31 characters", 31, kNormal, 31, cut.c_str()},
      {"answer 0", 0, kZero, 0, "unchanged"},
      {"answer -1", 0, kMinusOne, 0, "unchanged"},
      {"failed run", 0, kFault, -1, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetControl(kNameLengthAt, c.length);
    SetOutcome(kTaskName, c.outcome);
    // The earlier content shows that a run without a name leaves the buffer alone. An answer of 0
    // or -1 counts as no name and gives 0; only the failed run gives -1.
    char buffer[kTaskShortNameMax] = "unchanged";
    EXPECT_EQ(TASK_ExtTaskNameRaw(buffer, 0x1010), c.expected);
    EXPECT_STREQ(buffer, c.name);
  }
  EXT_Services().taskName = 0;
  char buffer[kTaskShortNameMax] = "unchanged";
  EXPECT_EQ(TASK_ExtTaskNameRaw(buffer, 0x1010), 0);
}

TEST_F(ExtCallTest, TaskNamesComeFromTheNameListTheMarkersOrTheExtension) {
  EXT_Services().taskName = Entry(kTaskName);
  ASSERT_TRUE(TASK_SetAlias(0x1020, "mine"));
  std::string name;
  // The user's name wins; the markers are never asked.
  EXPECT_EQ(TASK_ExtTaskName(name, 0x1020), 4);
  EXPECT_EQ(name, "mine");
  EXPECT_EQ(TASK_ExtTaskName(name, 0), 7);
  EXPECT_EQ(name, "(other)");
  EXPECT_EQ(TASK_ExtTaskName(name, 1), 8);
  EXPECT_EQ(name, "(kernel)");
  // The extension's name is kept in the name list with its flag ...
  EXPECT_EQ(TASK_ExtTaskName(name, 0x1010), 9);
  EXPECT_EQ(name, "task-1010");
  std::string kept;
  bool automatic = false;
  // The automatic flag marks a name that came from the extension. Such a name is replaced by a
  // later answer, whereas a name set by the user is kept.
  ASSERT_TRUE(TASK_LookupAlias(0x1010, kept, automatic));
  EXPECT_EQ(kept, "task-1010");
  EXPECT_TRUE(automatic);
  // ... and answers when a later run fails; without one a failure is -1.
  SetOutcome(kTaskName, kFault);
  EXPECT_EQ(TASK_ExtTaskName(name, 0x1010), 9);
  EXPECT_EQ(name, "task-1010");
  // 0x1030 has not been asked for before, so there is no kept name to fall back on; the string is
  // emptied and does not keep the previous task's name.
  EXPECT_EQ(TASK_ExtTaskName(name, 0x1030), -1);
  EXPECT_EQ(name, "");
  // An empty answer gives 0 and leaves the list as it was.
  SetOutcome(kTaskName, kZero);
  EXPECT_EQ(TASK_ExtTaskName(name, 0x1010), 0);
  // The failed query for 0x1030 must not have left an entry behind.
  EXPECT_FALSE(TASK_LookupAlias(0x1030, kept, automatic));
  ASSERT_TRUE(TASK_LookupAlias(0x1010, kept, automatic));
  EXPECT_EQ(kept, "task-1010");
  // A new answer replaces the extension's name; a user's name replaces it too.
  SetOutcome(kTaskName, kNormal);
  SetControl(kNameLengthAt, 3);
  EXPECT_EQ(TASK_ExtTaskName(name, 0x1010), 3);
  ASSERT_TRUE(TASK_LookupAlias(0x1010, kept, automatic));
  EXPECT_EQ(kept, "abc");
  ASSERT_TRUE(TASK_SetAlias(0x1010, "user"));
  EXPECT_EQ(TASK_ExtTaskName(name, 0x1010), 4);
  EXPECT_EQ(name, "user");
}

TEST_F(ExtCallTest, SingleTaskQueriesGiveTheirValueOrTheirNeutralAnswer) {
  using Query = std::uint32_t (*)(std::uint32_t);
  struct Case {
    const char* what;
    Query query;
    Routine routine;
    // A pointer to member lets one loop register and remove a different entry for each query.
    std::uint32_t ExtServiceEntries::*entry;
    std::uint32_t normal, zero, minusOne, failed, unregistered;
  };
  SetControl(kSpaceIdAt, 0x1234);
  SetControl(kHasStackAt, 5);
  const std::uint32_t magic = 0x1020;
  // The normal values follow from the magic 0x1020: the id is (0x20 >> 4) + 1 = 3, the trace id
  // 0x1020 | 0x80000, the table base 0x40000 + 0x1020. The neutral answers differ: a task id of -1
  // becomes 0, a failed space id run gives 0xFFFF, and without a routine a task counts as having a
  // stack.
  const Case cases[] = {
      {"task id", &TASK_ExtTaskId, kTaskId, &ExtServiceEntries::taskId, 3, 0, 0, 0, 0},
      {"trace id", &TASK_ExtTaskTraceId, kTraceId, &ExtServiceEntries::taskTraceId, 0x81020, 0, 0xFFFFFFFF, 0, 0},
      {"space id", &TASK_ExtGetSpaceId, kSpaceId, &ExtServiceEntries::taskSpaceId, 0x1234, 0, 0xFFFFFFFF, 0xFFFF, 0},
      {"hardware thread", &TASK_ExtTaskHardwareThread, kHwThread, &ExtServiceEntries::hardwareThread, 0, 0,
       0xFFFFFFFF, 0, 0},
      {"translation table base", &TASK_ExtTaskTtb, kTtb, &ExtServiceEntries::taskTtb, 0x41020, 0, 0xFFFFFFFF, 0, 0},
      {"has stack", &TASK_ExtTaskHasStack, kHasStack, &ExtServiceEntries::taskHasStack, 5, 0, 0xFFFFFFFF, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXT_Services().*c.entry = Entry(c.routine);
    const std::pair<Outcome, std::uint32_t> outcomes[] = {
        {kNormal, c.normal}, {kZero, c.zero}, {kMinusOne, c.minusOne}, {kFault, c.failed}};
    for (const auto& [outcome, expected] : outcomes) {
      SetOutcome(c.routine, outcome);
      EXPECT_EQ(c.query(magic), expected) << outcome;
    }
    SetOutcome(c.routine, kNormal);
    EXT_Services().*c.entry = 0;
    EXPECT_EQ(c.query(magic), c.unregistered);
  }
  EXT_Services().hardwareThread = Entry(kHwThread);
  // The magic used above has its low bits clear and gives thread 0 even in the normal case; 0x1023
  // & 3 = 3 shows that the routine's answer really arrives.
  EXPECT_EQ(TASK_ExtTaskHardwareThread(0x1023), 3u);
}

TEST_F(ExtCallTest, SpaceIdsAtOrAbove0xFFFFAreNone) {
  EXT_Services().taskSpaceId = Entry(kSpaceId);
  // Covers both sides of the limit: 0xFFFE is still an id, while 0xFFFF and 0x12345 become
  // 0xFFFFFFFF. A large answer is not cut to 16 bits, which would make 0x2345 of the last one.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0x12345, 0xFFFFFFFF}, {0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFFFFFF}, {0, 0}, {7, 7}};
  for (const auto& [answer, expected] : cases) {
    SetControl(kSpaceIdAt, answer);
    EXPECT_EQ(TASK_ExtGetSpaceId(0x1000), expected) << std::hex << answer;
  }
}

TEST_F(ExtCallTest, TheSpaceIdCacheRunsTheRoutineOnlyWhenSomethingChanged) {
  EXT_Services().taskSpaceId = Entry(kSpaceId);
  SetControl(kSpaceIdAt, 0x42);
  EXPECT_EQ(TASK_ExtCachedSpaceId(0x1000), 0x42u);
  EXPECT_EQ(TASK_ExtCachedSpaceId(0x1000), 0x42u);
  // Two queries, one trap: the second answer came from the cache.
  EXPECT_EQ(gSeen.count, 1);
  // Another magic asks again, and so does the first one after it.
  EXPECT_EQ(TASK_ExtCachedSpaceId(0x1010), 0x42u);
  EXPECT_EQ(gSeen.last, 0x1010u);
  EXPECT_EQ(TASK_ExtCachedSpaceId(0x1010), 0x42u);
  EXPECT_EQ(gSeen.count, 2);
  // A new awareness generation and an invalidated current task ask again.
  ++TASK_State().awarenessGeneration;
  EXPECT_EQ(TASK_ExtCachedSpaceId(0x1010), 0x42u);
  EXPECT_EQ(gSeen.count, 3);
  TASK_InvalidateCurrent();
  // The new answer makes a stale one visible: without the invalidation the cache would still give
  // 0x42.
  SetControl(kSpaceIdAt, 0x43);
  EXPECT_EQ(TASK_ExtCachedSpaceId(0x1010), 0x43u);
  EXPECT_EQ(TASK_ExtCachedSpaceId(0x1010), 0x43u);
  EXPECT_EQ(gSeen.count, 4);
}

TEST_F(ExtCallTest, TaskContextsGiveNamesOfAtMost15CharactersUpToTheNullName) {
  EXT_Services().taskContext = Entry(kContext);
  std::vector<ExtContextEntry> entries(8);
  // The routine derives the values from the magic: PC is 0x1010 + 0x100, SP is 0x1010 + 0x200. The
  // entry with the null name is not counted.
  ASSERT_EQ(TASK_ExtTaskContext(0x1010, entries), 3);
  EXPECT_STREQ(entries[0].name, "PC");
  EXPECT_EQ(entries[0].value, 0x1110u);
  EXPECT_EQ(entries[0].second, 0u);
  EXPECT_STREQ(entries[1].name, "SP");
  EXPECT_EQ(entries[1].value, 0x1210u);
  EXPECT_EQ(entries[1].second, 4u);
  EXPECT_STREQ(entries[2].name, "A_VERY_LONG_REG");
  EXPECT_EQ(entries[2].value, 7u);
  EXPECT_EQ(entries[2].second, 1u);
  std::vector<ExtContextEntry> two(2);
  // The size of the caller's vector limits the copying, so the third register is left out.
  EXPECT_EQ(TASK_ExtTaskContext(0x1010, two), 2);
  for (Outcome o : {kZero, kMinusOne, kFault}) {
    SetOutcome(kContext, o);
    EXPECT_EQ(TASK_ExtTaskContext(0x1010, entries), 0) << o;
  }
  EXT_Services().taskContext = 0;
  EXPECT_EQ(TASK_ExtTaskContext(0x1010, entries), 0);
}

TEST_F(ExtCallTest, StackBlocksOfTaskStackAndStackExExchangeTheMiddleWords) {
  EXT_Services().taskStack = Entry(kTaskStack);
  EXPECT_EQ(TASK_ExtTaskStack(0x1010), (ExtStackWords{1, 2, 3, 4}));
  SetOutcome(kTaskStack, kFault);
  EXPECT_EQ(TASK_ExtTaskStack(0x1010), (ExtStackWords{0, 0, 0, 0}));
  TASK_State().otherMagic = 0x77;
  SetOutcome(kTaskStack, kMinusOne);
  // The answer -1 puts otherMagic into the first word, which tells it from a failed run with its
  // four zeros.
  EXPECT_EQ(TASK_ExtTaskStack(0x1010), (ExtStackWords{0x77, 0, 0, 0}));
  TASK_State().otherMagic = kTaskOtherMagicPlain;

  // StackEx: the information routine gives the stack routine and hands its
  // data copy over to the caller; the snapshot comes from the stack list.
  ExtMemoryRecord caller;
  ExtStackWords none{0, 0, 0, 0};
  EXPECT_EQ(TASK_ExtStackExEntry(0x1010, 9, caller), none);
  EXT_Services().stackExInfo = Entry(kStackExInfo);
  EXT_Services().stackExList = Entry(kStackExList);
  SetControl(kListCountAt, 2);
  // One call does three things: it returns the stack routine's address, stores it among the
  // analyzer routines and takes the snapshot from the stack list, here 0x1000 and 0x1010.
  EXPECT_EQ(TASK_ExtStackExInfo(caller), Entry(kStackExStack));
  EXPECT_EQ(EXT_AnalyzerRoutines().stackEx, Entry(kStackExStack));
  ASSERT_NE(caller.dataImage, nullptr);
  // The caller gets a data image of its own and must release it with TASK_ExtFreeCallData.
  EXPECT_NE(caller.dataImage, EXT_LoadedRecord().dataImage);
  EXPECT_TRUE(TASK_ExtInSnapshot(0x1000));
  EXPECT_TRUE(TASK_ExtInSnapshot(0x1010));
  EXPECT_FALSE(TASK_ExtInSnapshot(0x1020));
  // 0 is the end mark in this list, not a task.
  EXPECT_FALSE(TASK_ExtInSnapshot(0));
  // The routine's block is 1, 2, 3, 4; the second and third word change places.
  EXPECT_EQ(TASK_ExtStackExEntry(0x1010, 9, caller), (ExtStackWords{1, 3, 2, 4}));
  // The stack routine runs on the copy that the information run handed over.
  SetOutcome(kStackExStack, kFault);
  EXPECT_EQ(TASK_ExtStackExEntry(0x1010, 9, caller), (ExtStackWords{1, 3, 2, 4}));
  // Runs the information routine again, which gives the caller a fresh copy that includes the new
  // outcome.
  TASK_ExtStackExInfo(caller);
  EXPECT_EQ(TASK_ExtStackExEntry(0x1010, 9, caller), none);
  TASK_ExtFreeCallData(caller);

  // Without a stack list the snapshot is the task list; an empty one holds
  // otherMagic only and counts no task.
  EXT_Services().stackExList = 0;
  EXT_Services().taskList = Entry(kTaskList);
  SetControl(kListCountAt, 3);
  TASK_ExtStackExInfo(caller);
  EXPECT_TRUE(TASK_ExtInSnapshot(0x1020));
  SetControl(kListCountAt, 0);
  TASK_ExtStackExInfo(caller);
  // The end mark is stored in the snapshot too, yet looking it up finds nothing.
  EXPECT_EQ(TASK_ExtSnapshot(), std::vector<std::uint32_t>{0});
  EXPECT_FALSE(TASK_ExtInSnapshot(0));
  TASK_ExtFreeCallData(caller);
}

TEST_F(ExtCallTest, PairListsStopAtTheirEndPairWhichIsCopied) {
  struct Case {
    const char* what;
    bool translation;
    std::uint32_t count;
    Outcome outcome;
    bool registered;
    int expected;
  };
  // Unlike the stack list, whose failure gives -1, a failed translation list counts as empty and
  // gives 0.
  const Case cases[] = {
      {"stack list", false, 3, kNormal, true, 3},
      {"empty stack list", false, 0, kNormal, true, 0},
      {"long stack list", false, 1100, kNormal, true, 1024},
      {"failed stack list", false, 3, kFault, true, -1},
      {"stack list answering -1", false, 3, kMinusOne, true, -1},
      {"stack list not registered", false, 3, kNormal, false, 0},
      {"translations", true, 2, kNormal, true, 2},
      {"long translations", true, 1100, kNormal, true, 1024},
      {"failed translations", true, 2, kFault, true, 0},
      {"translations not registered", true, 2, kNormal, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetControl(kListCountAt, c.count);
    const Routine routine = c.translation ? kTranslationList : kStackExList;
    SetOutcome(routine, c.outcome);
    EXT_Services().stackExList = !c.translation && c.registered ? Entry(kStackExList) : 0;
    EXT_Services().translationList = c.translation && c.registered ? Entry(kTranslationList) : 0;
    std::array<std::uint32_t, kTaskListMax> first{}, second{};
    first.fill(0xDEADBEEF);
    second.fill(0xDEADBEEF);
    const int n = c.translation ? TASK_ExtGetTranslationList(first, second) : TASK_ExtStackExList(first, second);
    ASSERT_EQ(n, c.expected);
    for (int i = 0; i < n; ++i) {
      const auto u = static_cast<std::uint32_t>(i);
      ASSERT_EQ(first[u], c.translation ? (u + 1) << 16 : MagicOf(u));
      ASSERT_EQ(second[u], c.translation ? (u + 1) << 20 : 0x8000 + u);
    }
    // The stack list ends with the control block's other_magic, which is 0 here; the translation
    // list has the fixed end mark 0xFFFFFFFF.
    const std::uint32_t end = c.translation ? 0xFFFFFFFFu : 0;
    if (!c.registered) {
      // Even without a routine the end mark is written, so a caller that walks the array up to the
      // mark stops at once.
      EXPECT_EQ(first[0], end);
    }
    // A list cut at 1024 entries has not reached its end pair, so there is none to check.
    if (c.registered && c.outcome == kNormal && n < 1024) {
      EXPECT_EQ(first[static_cast<std::size_t>(n)], end);
      EXPECT_EQ(second[static_cast<std::size_t>(n)], c.translation ? 0x6666u : 0x5555u);
    }
  }
}

TEST_F(ExtCallTest, LocationsAreDataAddressesWithTheirSize) {
  EXT_Services().magicInfo = Entry(kMagicInfo);
  EXT_Services().spaceIdInfo = Entry(kSpaceIdInfo);
  AddressValue at;
  // The return value is the size from the block's second word, 4 bytes for the magic and 2 for the
  // space id. A size of 0 means that there is no location.
  EXPECT_EQ(TASK_ExtMagicLocation(at), 4u);
  EXPECT_EQ(at.offset, kCurrentTaskVariable);
  EXPECT_EQ(at.access, 0x21000000u);
  EXPECT_EQ(TASK_ExtSpaceIdLocation(at), 2u);
  EXPECT_EQ(at.offset, kCurrentSpaceVariable);
  EXPECT_EQ(at.access, 0x21000000u);
  for (Outcome o : {kZero, kMinusOne, kFault}) {
    SetOutcome(kMagicInfo, o);
    EXPECT_EQ(TASK_ExtMagicLocation(at), 0u) << o;
  }
  EXT_Services().spaceIdInfo = 0;
  EXPECT_EQ(TASK_ExtSpaceIdLocation(at), 0u);
}

TEST_F(ExtCallTest, ModuleListsAndTheirChanges) {
  EXT_Services().modules = Entry(kModules);
  using Table = std::vector<ExtModulePair>;
  const ExtModulePair end{};
  // The argument comes back in the second words, 0x100 and 0x101, and the table is closed by an
  // end pair. Two modules therefore make three entries.
  EXPECT_EQ(TASK_ExtGetModules(0x100), (Table{{0x11, 0x100}, {0x12, 0x101}, end}));
  // Runs the list routine again on the module context's data and compares, so asking has an
  // effect: it raises module_runs in calls.c.
  EXPECT_EQ(TASK_ExtModulesChanged(), 0);
  const ExtModuleInfo* info = TASK_ExtModuleInfo(0x12);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->word0, 0x12u);
  EXPECT_EQ(info->word1, 0x101u);
  // The start follows from the pair's first word: 0x40000000 + (0x12 << 12).
  EXPECT_EQ(info->start.offset, 0x40012000u);
  EXPECT_EQ(info->size, 0x800u);
  EXPECT_EQ(info->second.offset, 0x50000000u);
  EXPECT_EQ(info->word5, 5u);
  EXPECT_EQ(info->spaceId, 6u);
  EXPECT_EQ(info->name, "mod12");
  EXPECT_EQ(TASK_ExtModuleInfo(0x99), nullptr);
  // The module routines run on the module context's own data copy.
  SetOutcome(kModuleInfo, kFault);
  EXPECT_NE(TASK_ExtModuleInfo(0x11), nullptr);
  TASK_ExtGetModules(0x100);
  // TASK_ExtGetModules has made a new data copy, which contains the outcome set above.
  EXPECT_EQ(TASK_ExtModuleInfo(0x11), nullptr);
  SetOutcome(kModuleInfo, kNormal);

  // A list that grows after its first run has changed.
  SetControl(kModuleChangeAt, 1);
  // The new copy starts with module_runs at 0. Run 1 lists two modules; the check that follows is
  // run 2, exceeds the limit of 1 and lists three.
  EXPECT_EQ(TASK_ExtGetModules(0x200).size(), 3u);
  EXPECT_EQ(TASK_ExtModulesChanged(), 1);
  SetControl(kModuleChangeAt, 0);

  // A first pair that starts with 0 gives no table, and nothing changes.
  SetControl(kModuleFirstAt, 0);
  EXPECT_EQ(TASK_ExtGetModules(0), (Table{end}));
  EXPECT_EQ(TASK_ExtModulesChanged(), 0);
  EXPECT_EQ(TASK_ExtModuleInfo(0), nullptr);
  SetControl(kModuleFirstAt, 0x11);

  // A failed Get Modules, a failed list and no routine at all: changed.
  SetOutcome(kModules, kFault);
  EXPECT_EQ(TASK_ExtGetModules(0), (Table{end}));
  EXPECT_EQ(TASK_ExtModulesChanged(), 1);
  SetOutcome(kModules, kNormal);
  SetControl(kModuleFailAt, 1);
  // The first run still succeeds and fills the table; it is the second run, made by the check for
  // changes, that fails and counts as a change.
  EXPECT_EQ(TASK_ExtGetModules(0).size(), 3u);
  EXPECT_EQ(TASK_ExtModulesChanged(), 1);
  SetControl(kModuleFailAt, 0);
  SetOutcome(kModuleList, kMinusOne);
  EXPECT_EQ(TASK_ExtGetModules(0), (Table{end}));
  EXPECT_EQ(TASK_ExtModulesChanged(), 1);

  // The symbol autoloader's process list: read again when it changed.
  SetOutcome(kModuleList, kNormal);
  SetControl(kModuleFirstAt, 0x21);
  std::vector<AutoLoadProcess> processes;
  bool changed = false;
  ASSERT_TRUE(TASK_ExtReadProcessList(processes, &changed));
  EXPECT_TRUE(changed);
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].name, "mod21");
  SetControl(kModuleFirstAt, 0x11);
  // Reads the new table before the process list is asked for. The list then finds the table up to
  // date and reports no change, yet its entries are those of the new modules.
  TASK_ExtGetModules(0);
  ASSERT_TRUE(TASK_ExtReadProcessList(processes, &changed));
  EXPECT_FALSE(changed);
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].name, "mod11");
  EXPECT_EQ(processes[0].start, 0x40011000u);
  EXPECT_EQ(processes[0].size, 0x800u);
  EXPECT_EQ(processes[0].space, 6u);
  EXPECT_EQ(processes[1].name, "mod12");
  ASSERT_TRUE(TASK_ExtReadProcessList(processes, &changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(processes.size(), 2u);

  // The unload ends the module context.
  ASSERT_EQ(Run("EXTension.RESet"), "") << Message();
  EXPECT_EQ(TASK_ExtModulesChanged(), 1);
  EXPECT_EQ(TASK_ExtModuleInfo(0x11), nullptr);
  // Without a module context the process list is refused, not returned as empty.
  EXPECT_FALSE(TASK_ExtReadProcessList(processes, &changed));
}

TEST_F(ExtCallTest, MemoryModificationCopiesOnlyInsideTheDataSegment) {
  ExtServiceEntries& e = EXT_Services();
  std::uint32_t slots = 0, word = 0;
  std::array<std::uint8_t, 256> bytes{};
  EXPECT_EQ(TASK_ExtMemModStatus(slots, word), -1);
  EXPECT_EQ(TASK_ExtMemModRead(bytes.data(), 16), -1);
  EXPECT_EQ(TASK_ExtMemModWrite(bytes.data(), 16), -1);
  e.memModStatus = Entry(kMemModStatus);
  e.memModRead = Entry(kMemModRead);
  e.memModWrite = Entry(kMemModWrite);
  // The number of slots comes from the registration, while the second value of the status query is
  // the routine's answer, 7.
  e.memModSlots = 3;
  // The routine is registered, but the buffer address is still 0.
  EXPECT_EQ(TASK_ExtMemModRead(bytes.data(), 16), -1) << "no buffer";
  e.memModBuffer = ControlWord(kMemModBufferAt);
  EXPECT_TRUE(TASK_ExtHasMemModRequest());

  ASSERT_EQ(TASK_ExtMemModStatus(slots, word), 0);
  EXPECT_EQ(slots, 3u);
  EXPECT_EQ(word, 7u);
  ASSERT_EQ(TASK_ExtMemModRead(bytes.data(), 256), 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i ^ 0x5A)) << i;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The bytes differ from the pattern of the read run, so a buffer left over from it would give
    // another sum.
    bytes[i] = static_cast<std::uint8_t>(3 * i + 1);
    sum += bytes[i];
  }
  ASSERT_EQ(TASK_ExtMemModWrite(bytes.data(), 256), 0);
  // memmod_write reports the sum of its buffer through the counting trap; it matches if all 256
  // bytes were copied in before the run.
  EXPECT_EQ(gSeen.last, sum);
  // Nothing the routines wrote stays in the loaded image.
  const ExtMemoryRecord& r = EXT_LoadedRecord();
  // The read routine put 0x5A into the first byte and the write request a 1, both in a run's own
  // copy of the data.
  EXPECT_EQ(r.dataImage[e.memModBuffer - r.dataLow], 0);

  // A buffer that would reach past the data segment, or that lies in the
  // text, is refused before anything is copied or run.
  struct Bad {
    const char* what;
    std::uint32_t buffer, length;
  };
  // The last entry checks the range test itself: 0xFFFFFFF0 + 256 wraps to 0xF0 in 32 bits, so
  // comparing just the end address with the segment's end would let it pass.
  const Bad bad[] = {
      {"past the segment end", r.dataHigh - 16, 256},
      {"in the text segment", 0x100, 16},
      {"below the segment", r.dataLow - 4, 16},
      {"wrapping around", 0xFFFFFFF0u, 256},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    e.memModBuffer = b.buffer;
    const int seen = gSeen.count;
    EXPECT_EQ(TASK_ExtMemModRead(bytes.data(), b.length), -1);
    EXPECT_EQ(TASK_ExtMemModWrite(bytes.data(), b.length), -1);
    // Shows that the write routine did not run; the read routine does not trap, so for it the -1
    // has to do.
    EXPECT_EQ(gSeen.count, seen);
  }
  e.memModBuffer = ControlWord(kMemModBufferAt);
  for (Routine routine : {kMemModStatus, kMemModRead, kMemModWrite}) SetOutcome(routine, kFault);
  // -2 means that the routine ran and failed, -1 that the request was refused without a run.
  EXPECT_EQ(TASK_ExtMemModStatus(slots, word), -2);
  EXPECT_EQ(TASK_ExtMemModRead(bytes.data(), 16), -2);
  EXPECT_EQ(TASK_ExtMemModWrite(bytes.data(), 16), -2);
}

TEST_F(ExtCallTest, AnalyzerListRoutinesReadTheRecordsThroughTheCursor) {
  ExtMemoryRecord caller;
  EXPECT_EQ(TASK_ExtAnalyzerListInfo(caller), 0u);
  EXT_Services().analyzerListInfo = Entry(kListInfo);
  // Returns the second routine, while both addresses are kept among the analyzer routines.
  EXPECT_EQ(TASK_ExtAnalyzerListInfo(caller), Entry(kListSecond));
  EXPECT_EQ(EXT_AnalyzerRoutines().listFirst, Entry(kListFirst));
  EXPECT_EQ(EXT_AnalyzerRoutines().listSecond, Entry(kListSecond));
  ASSERT_NE(caller.dataImage, nullptr);

  gRecords = {DataRecord(0x4000, 0x11, 1), DataRecord(0x4004, 0x2233, 2), DataRecord(0x4008, 0x44556677, 4)};
  std::uint32_t out = 0;
  // Places the cursor on the given record and runs list_first: its first word, the address, is
  // returned and its second, the data, goes to out.
  EXPECT_EQ(TASK_ExtAnalyzerListRecord(1, &ReadRecord, caller, out), 0x4004u);
  EXPECT_EQ(out, 0x2233u);
  EXPECT_EQ(TASK_ExtAnalyzerListRecord(2, &ReadRecord, caller, out), 0x4008u);
  EXPECT_EQ(out, 0x44556677u);
  // The routine sees the array c, d.
  EXPECT_EQ(TASK_ExtAnalyzerListEntry(0, &ReadRecord, caller, 0x12, 0x34), 0x1234u);

  SetOutcome(kListInfo, kFault);
  // The two kinds of failure differ here: a failed run gives 1, the answer -1 gives 0 as if no
  // routine were registered.
  EXPECT_EQ(TASK_ExtAnalyzerListInfo(caller), 1u);
  SetOutcome(kListInfo, kMinusOne);
  EXPECT_EQ(TASK_ExtAnalyzerListInfo(caller), 0u);
  // The record routines run on the copy that the information run refreshed.
  SetOutcome(kListFirst, kFault);
  // The information run has to succeed again, or the caller's copy would not receive the outcome
  // set for list_first.
  SetOutcome(kListInfo, kNormal);
  TASK_ExtAnalyzerListInfo(caller);
  out = 0x99;
  EXPECT_EQ(TASK_ExtAnalyzerListRecord(1, &ReadRecord, caller, out), 0u);
  // A failed record run leaves the output value as it was, so the caller has to look at the
  // returned address.
  EXPECT_EQ(out, 0x99u);
  TASK_ExtFreeCallData(caller);
}

TEST_F(ExtCallTest, TraceQueriesAnswerFromTheCurrentRecord) {
  TraceRecord fetch = DataRecord(0x100, 0xAB, 1);
  fetch.flags = 0x2;
  TraceRecord write = DataRecord(0x200, 0xCDEF, 2);
  write.flags = 0x41;
  write.pad112[0] = 0x5C;
  write.control[0] = 0xA7;
  TraceRecord none = DataRecord(0x300, 0, 0);
  none.flags = 0;
  // Sets the bit through the raw bytes of the record, so this depends on the layout of
  // TraceRecord; moving a member would set a bit of something else.
  reinterpret_cast<std::uint8_t*>(&none)[102] |= 4;
  none.laneMask = 0x80000000u;
  gRecords = {fetch, write, none};
  struct Case {
    std::int32_t record;
    std::uint32_t query, expected;
  };
  // Each case is record, query and expected answer. Query 7 gives the upper half of the control
  // byte, 0xA of 0xA7, and query 6 the byte set in pad112.
  const Case cases[] = {
      {0, 0, 1},      {1, 0, 2},     {2, 0, 0},          {0, 1, 0x100}, {2, 1, 0xFFFFFFFF}, {1, 2, 2},
      {2, 2, 0},      {1, 3, 0xCDEF}, {1, 6, 0x5C},      {1, 7, 0xA},   {0, 9, 0},
      // A record without data among those of an assembled value gives 0.
      {0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record " << c.record << " query " << c.query);
    // Sets the cursor anew for each case, so that no case depends on the queries before it.
    EXT_SetTraceCursor(c.record, &ReadRecord);
    EXPECT_EQ(EXT_TraceQuery(c.query), c.expected);
  }
  // Values assembled from this record on, in the target's byte order: the
  // bytes AB, then CDEF of a 2-byte record.
  const bool little = EMU_IsLittleEndian() != 0;
  EXT_SetTraceCursor(0, &ReadRecord);
  // Two bytes are wanted and the first record has one, so the other is taken from the second
  // record: CD in big-endian order, EF in little-endian order.
  EXPECT_EQ(EXT_TraceQuery(5), little ? 0xEFABu : 0xABCDu);
  gRecords = {DataRecord(0x10, 0x1122, 2), DataRecord(0x14, 0x3344, 2), DataRecord(0x18, 0x55, 1)};
  EXT_SetTraceCursor(0, &ReadRecord);
  EXPECT_EQ(EXT_TraceQuery(4), little ? 0x33441122u : 0x11223344u);
  // 2050 goes past the last record the query read.
  EXT_TraceAdvance();
  // The 4-byte value used up the first two records, so the cursor stands on the third one, at
  // 0x18.
  EXPECT_EQ(EXT_TraceQuery(1), 0x18u);
}

TEST_F(ExtCallTest, StatisticsAndTaskStateRoutinesReportTheRecordsTheyConsumed) {
  ExtMemoryRecord caller;
  std::array<std::uint32_t, 4> words{};
  EXPECT_FALSE(TASK_ExtAnalyzerStatInfo(caller, words));
  EXT_Services().analyzerStatInfo = Entry(kStatInfo);
  ASSERT_TRUE(TASK_ExtAnalyzerStatInfo(caller, words));
  EXPECT_EQ(words, (std::array<std::uint32_t, 4>{0x1000, 0x4000, 0x4010, 0x4020}));
  EXPECT_EQ(EXT_AnalyzerRoutines().statRecord, Entry(kStatRecord));
  EXPECT_TRUE(TASK_IsAwarenessActive());

  gRecords = {DataRecord(0x10, 0x1122, 2), DataRecord(0x14, 0x3344, 2), DataRecord(0x18, 0x55, 1)};
  const bool little = EMU_IsLittleEndian() != 0;
  std::uint32_t value = 0;
  // The return value is the number of records consumed: two records of 2 bytes each make up the
  // 4-byte value. The caller adds it to its position to find the next record.
  EXPECT_EQ(TASK_ExtAnalyzerStatRecord(0, &ReadRecord, caller, value), 2);
  EXPECT_EQ(value, little ? 0x33441122u : 0x11223344u);
  SetOutcome(kStatRecord, kFault);
  ASSERT_TRUE(TASK_ExtAnalyzerStatInfo(caller, words));
  // No record is consumed and the value is cleared, unlike the list record above, which keeps its
  // output.
  EXPECT_EQ(TASK_ExtAnalyzerStatRecord(0, &ReadRecord, caller, value), 0);
  EXPECT_EQ(value, 0u);

  // The task-state analysis: the snapshot from the task list, shadow fields
  // of all ones, and the state field at offset 8 of each task.
  EXT_Services().taskList = Entry(kTaskList);
  EXT_Services().taskStateInfo = Entry(kStateInfo);
  SetControl(kListCountAt, 3);
  EXPECT_EQ(TASK_ExtTaskStateInfo(caller), Entry(kStateRecord));
  EXPECT_EQ(TASK_ExtSnapshot(), (std::vector<std::uint32_t>{0x1000, 0x1010, 0x1020}));
  // The field of task 0x1010 lies at 0x1018 and has 2 bytes. The first record writes all of it,
  // the second one its second byte, and the third lies in no task's field.
  gRecords = {DataRecord(0x1018, 0xBEEF, 2), DataRecord(0x1019, 0x12, 1), DataRecord(0x2000, 1, 1)};
  std::uint32_t task = 0, state = 0;
  EXPECT_EQ(TASK_ExtTaskStateRecord(0, &ReadRecord, caller, task, state), 1);
  EXPECT_EQ(task, 0x1010u);
  EXPECT_EQ(state, 0xBEEFu);
  // One byte into the same field keeps the other byte.
  EXPECT_EQ(TASK_ExtTaskStateRecord(1, &ReadRecord, caller, task, state), 1);
  // The shadow field still holds the 0xBEEF written before. The byte at 0x1019 is the low one in
  // big-endian order, giving 0xBE12, and the high one in little-endian order, giving 0x12EF.
  EXPECT_EQ(state, little ? 0x12EFu : 0xBE12u);
  task = state = 0;
  // A record outside all fields still counts as consumed, so the analysis moves on; the task stays
  // 0.
  EXPECT_EQ(TASK_ExtTaskStateRecord(2, &ReadRecord, caller, task, state), 1);
  EXPECT_EQ(task, 0u);
  // A new snapshot sets the fields back to all ones.
  TASK_ExtTaskStateInfo(caller);
  EXPECT_EQ(TASK_ExtTaskStateRecord(1, &ReadRecord, caller, task, state), 1);
  EXPECT_EQ(state, little ? 0x12FFu : 0xFF12u);

  // The unload forgets the routines and the snapshot.
  ASSERT_EQ(Run("EXTension.RESet"), "") << Message();
  const ExtAnalyzerRoutines& routines = EXT_AnalyzerRoutines();
  // The OR of the addresses is 0 only when each of the five has been cleared.
  EXPECT_EQ(routines.statRecord | routines.stateRecord | routines.listFirst | routines.listSecond | routines.stackEx,
            0u);
  EXPECT_FALSE(TASK_ExtInSnapshot(0x1010));
  EXPECT_FALSE(TASK_IsAwarenessActive());
  task = state = 0;
  EXPECT_EQ(TASK_ExtTaskStateRecord(1, &ReadRecord, caller, task, state), 0);
  EXPECT_EQ(task, 0u);
  TASK_ExtFreeCallData(caller);
}

TEST_F(ExtCallTest, TheTaskCoreAnswersFromTheExtension) {
  RegisterTaskRoutines();
  SetControl(kListCountAt, 3);
  Fill(kCurrentTaskVariable, {0x10, 0x10, 0, 0});  // 0x1010, little-endian
  // The current task and the task list are cached, so both must be dropped for the new variable
  // and the new routines to take effect.
  TASK_InvalidateCurrent();
  TASK_InvalidateTaskList();
  ASSERT_TRUE(TASK_SetAlias(0x1020, "worker"));
  EXPECT_EQ(Eval("TASK.NAME(0x1010)"), "task-1010");
  EXPECT_EQ(Eval("TASK.NAME(0x1020)"), "worker");
  EXPECT_EQ(Eval("TASK.NAME(0x0)"), "(other)");
  EXPECT_EQ(rr::Eval("TASK.MAGIC(\"task-1000\")").I(), 0x1000u);
  EXPECT_EQ(rr::Eval("TASK.ID(\"task-1010\")").I(), 2u);
  EXPECT_EQ(rr::Eval("TASK.MAGIC(\"worker\")").I(), 0x1020u);
  EXPECT_EQ(Eval("TASK()"), "task-1010");
  std::uint32_t magic = 0;
  ASSERT_TRUE(TASK_ReadCurrentTask(magic));
  EXPECT_EQ(magic, 0x1010u);
  // Searches by id: 3 belongs to the third task, 0x1020. An id or name that is not found gives 0.
  EXPECT_EQ(TASK_ExtFindTaskById(3), 0x1020u);
  EXPECT_EQ(TASK_ExtFindTaskById(9), 0u);
  EXPECT_EQ(TASK_ExtFindTaskByName("worker"), 0x1020u);
  EXPECT_EQ(TASK_ExtFindTaskByName("nobody"), 0u);
  std::vector<TaskRegisterValue> registers;
  ASSERT_TRUE(TASK_GetTaskContext(0x1000, registers));
  ASSERT_EQ(registers.size(), 3u);
  EXPECT_EQ(registers[1].name, "SP");
  EXPECT_EQ(registers[1].value, 0x1200u);
  EXPECT_TRUE(TASK_HasContextService());
  // A decimal task argument is a task id of the extension's list.
  ASSERT_EQ(Run("TASK.NAME.Set 2. \"boss\""), "") << Message();
  EXPECT_EQ(Eval("TASK.NAME(0x1010)"), "boss");
  EXPECT_EQ(Run("TASK.NAME.Set 9. \"nobody\""), "##task_nstask");
  // Deleting the user's name lets the extension's own one show again.
  ASSERT_EQ(Run("TASK.NAME.Delete 2."), "") << Message();
  EXPECT_EQ(Eval("TASK.NAME(0x1010)"), "task-1010");

  // Fixes the size of the screen, so that the columns compared below do not depend on an earlier
  // test.
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  ASSERT_EQ(Run("TASK.List"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  EXPECT_EQ(BufferLine(*w, 1).substr(0, 14), "   magic  name");
  const char* const names[] = {"task-1000", "task-1010", "worker"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    char head[64];
    // The expected row has the magic in 8 hex digits, two spaces, the name in a field of 33
    // columns and the id as a decimal number with its dot.
    std::snprintf(head, sizeof head, "%08X  %-33s%d.", MagicOf(static_cast<std::uint32_t>(i)), names[i], i + 1);
    // The header is in row 1, so the tasks start at row 2.
    const int row = i + 2;
    EXPECT_EQ(BufferLine(*w, row).substr(0, std::strlen(head)), head);
    const std::uint32_t cell = w->BufferStart()[static_cast<std::ptrdiff_t>(row) * w->bufferWidth];
    // Compares the attribute bits of the row's first cell; the mark belongs to 0x1010, the current
    // task, which is entry 1 of the list.
    EXPECT_EQ((cell & 0xFF00) == (kAttrBodyMarked & 0xFF00), i == 1);
  }
  EXPECT_EQ(BufferLine(*w, 5), "");
  // The unload takes the extension's answers away.
  ASSERT_EQ(Run("EXTension.RESet"), "") << Message();
  EXPECT_FALSE(TASK_ExtHasTaskSpaceId());
  // Without an extension the name falls back to the magic in 8 hex digits.
  EXPECT_EQ(Eval("TASK.NAME(0x1010)"), "00001010");
}

// While the MMU has task tables the extension names the current space: from
// the location of its Get Space Id Information, else by its Task Space Id
// of the current task.
class ExtCallSpaceTest : public ExtCallTest {
 protected:
  // The option has to be on before Up, which is why it is set in this hook and not in the test
  // body.
  void BeforeUp() override { ASSERT_EQ(Run("SYStem.Option MMUSPACES ON"), ""); }
};

TEST_F(ExtCallSpaceTest, TheExtensionNamesTheCurrentSpace) {
  ExtServiceEntries& e = EXT_Services();
  e.magicInfo = Entry(kMagicInfo);
  e.taskSpaceId = Entry(kSpaceId);
  SetControl(kSpaceIdAt, 0x42);
  Fill(kCurrentTaskVariable, {0x10, 0x10, 0, 0});
  Fill(kCurrentSpaceVariable, {0x33, 0x00});
  ASSERT_EQ(Run("MMU.CreateID D:0x5:0x0 A:0x0"), "");
  TASK_InvalidateCurrent();
  std::uint32_t magic = 0;
  ASSERT_TRUE(TASK_ReadCurrentTask(magic));
  EXPECT_EQ(magic, 0x1010u);
  // No space id location is registered yet, so the id comes from the Task Space Id routine, whose
  // run left the current magic in gSeen.
  EXPECT_EQ(TASK_CurrentSpaceId(), 0x42);
  EXPECT_EQ(gSeen.last, 0x1010u);
  // Asked again with nothing changed, the routine does not run.
  ASSERT_TRUE(TASK_ReadCurrentTask(magic));
  EXPECT_EQ(gSeen.count, 1);
  e.spaceIdInfo = Entry(kSpaceIdInfo);
  ASSERT_TRUE(TASK_ReadCurrentTask(magic));
  // The variable's two bytes, 33 00, are read in little-endian order. The routine would still
  // answer 0x42, so 0x33 shows that the location takes precedence.
  EXPECT_EQ(TASK_CurrentSpaceId(), 0x33);
  EXPECT_EQ(gSeen.count, 1);
  // An unknown current task leaves the space unknown.
  Fill(kCurrentTaskVariable, {0, 0, 0, 0});
  // Takes the location of the current task away as well, so the magic cannot be read at all.
  SetControl(kMagicLocationAt, 0);
  TASK_InvalidateCurrent();
  EXPECT_FALSE(TASK_ReadCurrentTask(magic));
  EXPECT_EQ(TASK_CurrentSpaceId(), -1);
}

}  // namespace
