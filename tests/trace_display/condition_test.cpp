// Record conditions on a trace file the test writes: the control words AT,
// WITHIN, OR, NOT and APPEAR, items that compare a record with the one
// before, the record exclusion mask, the AT/WITHIN arguments and the /Mark
// list of the list windows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/test_trace.h"
#include "trace/core/tracefile.h"
#include "trace/display/listwin.h"
#include "trace/items/columns.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The trace: records -2 to 9, their addresses and times in steps of 0.1us.
// Record 4 has bit 1 of its first control byte set, the bit that the
// record exclusion mask holds while the SLAVE switch is on.
struct Stored {
  std::uint32_t address;
  std::int64_t time;  // 0.1us steps
  std::uint8_t control0;
};
constexpr std::int32_t kFirst = -2;
constexpr Stored kTrace[] = {
    {0x100, 100, 0},  // -2
    {0x200, 110, 0},  // -1
    {0x100, 130, 0},  // 0
    {0x300, 140, 0},  // 1
    {0x200, 150, 0},  // 2
    {0x200, 200, 0},  // 3
    {0x400, 205, 2},  // 4
    {0x100, 300, 0},  // 5
    {0x300, 300, 0},  // 6 (the time of 5)
    {0x200, 340, 0},  // 7
    {0x500, 400, 0},  // 8
    {0x100, 500, 0},  // 9
};
constexpr std::int32_t kLast = kFirst + static_cast<std::int32_t>(std::size(kTrace)) - 1;
constexpr std::int64_t kStep = 1280;  // 0.1us in trace time units

const Stored& At(std::int32_t n) { return kTrace[n - kFirst]; }

bool g_timestamps = true;
ItemTraceInfo TraceInfo() {
  ItemTraceInfo info;
  info.timestamps = g_timestamps;
  info.anyTimestamps = g_timestamps;
  return info;
}

// "COND <conditions>": the condition list of the text; "MARK <conditions>":
// the /Mark option's handler on the rest of the line.
constexpr int kCapacity = 64;
std::vector<ListItem> g_parsed;
int g_count = 0;

int ConditionCommand(std::uintptr_t) {
  g_parsed.assign(kCapacity + 2, ListItem{});
  g_count = ANA_ParseListItems(kItemArgsNone, kUseCondition, g_parsed.data(), kCapacity);
  CBF_EndOfArgs();
  return 1;
}

int MarkCommand(std::uintptr_t value) {
  TRACE_ParseMarkOption(value);
  CBF_EndOfArgs();
  return 1;
}

CommandEntry kTable[] = {
    {kCmdCommand, "COND", nullptr, "  COND   ", 0, &ConditionCommand, nullptr},
    {kCmdCommand, "MARK", nullptr, "  MARK   ", 0, &MarkCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class ConditionTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ANA_InstallColumnOperations();
    TRACE_InstallConditionOperations();
    g_timestamps = true;
    ANA_SetItemTraceProvider(&TraceInfo);
    root_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kTable;
    DEV_InitAll();

    tracewriter::Spec spec;
    spec.recordSize = 20;
    spec.header.last = kLast;
    spec.header.timestamps = 1;
    spec.header.recordFormat = 0;
    spec.records.assign(std::size(kTrace) * 20, 0);
    for (std::size_t i = 0; i < std::size(kTrace); ++i) {
      std::uint8_t* r = &spec.records[i * 20];
      StoreU64LE(r, static_cast<std::uint64_t>(kTrace[i].time * kStep));
      StoreU32LE(r + 8, kTrace[i].address);
      r[16] = kTrace[i].control0;
      r[18] = 2;  // a program fetch
    }
    const tracewriter::Bytes content = tracewriter::Build(spec);
    const std::string path = dir_ / "conditions.ad";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    ANA_InitObject(&source_);
    source_.name = "Analyzer";
    ANA_InitFromDescriptor(&trace_, &source_, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&trace_, path.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(trace_.stateFn(&trace_, nullptr), 1);
    ASSERT_EQ(trace_.First(), kFirst);
    ASSERT_EQ(trace_.Last(), kLast);
  }
  void TearDown() override {
    ANA_FreeObjectBuffers(&trace_);
    TRACE_RecordExclusionMask() = 2;
    ANA_SetItemTraceProvider(nullptr);
    DEV_Debugger()->rootTable = root_;
    CoreTest::TearDown();
  }

  // The condition list of a text, in a vector that holds exactly its
  // entries and the end entry; "" or the parser's error key.
  static std::string Parse(const std::string& text, std::vector<ListItem>& list) {
    if (!CBF_Execute(("COND " + text).c_str())) return std::string(WIN_MessageHelpKey());
    list.assign(g_parsed.begin(), g_parsed.begin() + g_count + 1);
    return "";
  }

  // The records that satisfy the list, every one evaluated in a buffer of
  // its own; the list must come out unchanged.
  std::vector<std::int32_t> Satisfying(const std::vector<ListItem>& list) {
    std::vector<std::uint8_t> before(list.size() * sizeof(ListItem));
    std::memcpy(before.data(), list.data(), before.size());
    std::vector<std::int32_t> out;
    for (std::int32_t n = kFirst; n <= kLast; ++n) {
      std::vector<TraceRecordSlot> buffer(2);
      TraceRecord* record = &buffer[0].record;
      EXPECT_EQ(trace_.readFn(&trace_, n, record, kTraceReadAll), 0);
      if (TRACE_EvalRecordItems(&trace_, n, record, list.data(), kTraceReadAll) == 0) out.push_back(n);
    }
    EXPECT_EQ(std::memcmp(before.data(), list.data(), before.size()), 0) << "the list was changed";
    return out;
  }

  TraceSource source_;
  TraceObject trace_;
  CommandEntry* root_ = nullptr;
};

using Records = std::vector<std::int32_t>;

TEST_F(ConditionTest, ControlWordsSelectTheRecordsOfTheirDefinition) {
  const Records all = {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Records allBut4 = {-2, -1, 0, 1, 2, 3, 5, 6, 7, 8, 9};
  struct Case {
    const char* conditions;
    bool slave;        // the SLAVE switch: record 4 takes part in nothing
    Records expected;
  };
  const Case cases[] = {
      // The exclusion mask; the empty list.
      {"", true, allBut4},
      {"", false, all},
      {"Address 0x400", false, {4}},
      {"Address 0x400", true, {}},
      // Groups: A OR B; A B OR C; A OR B C.
      {"Address 0x100 OR Address 0x300", true, {-2, 0, 1, 5, 6, 9}},
      {"Address 0x100--0x2FF Address 0x200--0x3FF OR Address 0x500", true, {-1, 2, 3, 7, 8}},
      {"Address 0x500 OR Address 0x100--0x2FF Address 0x200--0x3FF", true, {-1, 2, 3, 7, 8}},
      // AT: the rest of the list, later groups included, at the shifted record.
      {"AT 1. Address 0x100--0x500", false, {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"AT 1. Address 0x100--0x500", true, {-2, -1, 0, 1, 2, 5, 6, 7, 8}},
      {"AT -1. Address 0x100--0x500", false, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"Address 0x200 AT 1. Address 0x100 OR Address 0x500", true, {-1, 7}},
      {"AT 0x2 Address 0x300", false, {-1, 4}},
      // Later groups refer to the shifted record too, unless the shift leaves the
      // trace: the group fails and the walk goes on at this record (9).
      {"AT 1. Address 0x400 OR Address 0x100", false, {-1, 3, 4, 8, 9}},
      // Time form: the last record not later than the time.
      {"AT 2.5us Address 0x100", true, {-1}},
      {"AT 2.5us Address 0x200", true, {-2, 0, 1, 2, 7}},
      {"AT -0.5us Address 0x100--0x500", false, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // NOT: its operand is the controls after it and the next item.
      {"NOT Address 0x100", true, {-1, 1, 2, 3, 6, 7, 8}},
      {"NOT Address 0x100 Address 0x100--0x2FF", true, {-1, 2, 3, 7}},
      {"NOT AT 1. Address 0x100", true, {-2, 0, 1, 2, 3, 5, 6, 7, 9}},
      // WITHIN: one of the next records; excluded records do not count.
      {"WITHIN 3. Address 0x100", true, {-2, -1, 2, 3, 6, 7, 8}},
      {"WITHIN 3. Address 0x100", false, {-2, -1, 2, 3, 4, 6, 7, 8}},
      {"WITHIN 1. Address 0x400", false, {3}},
      {"WITHIN 1. Address 0x400", true, {}},
      {"WITHIN 10.0us Address 0x100", true, {-2, -1, 3, 8}},
      {"WITHIN 10.0us Address 0x100", false, {-2, -1, 3, 4, 8}},
      // APPEAR: this record and not the one before; never the first.
      {"APPEAR Address 0x200", true, {-1, 2, 7}},
      {"APPEAR Address 0x100", true, {0, 5, 9}},
      {"APPEAR Address 0x100", false, {0, 5, 9}},
      // Items that compare with the record before never hold at the first.
      {"ti.Back 0.0us--1.0us", true, {-1, 1, 2, 6}},
      {"ti.Back 0.0us--1.0us", false, {-1, 1, 2, 4, 6}},
      // A control word without a following item: an empty operand that is
      // not satisfied, ending at the end of the list.
      {"Address 0x100 NOT", true, {-2, 0, 5, 9}},
      {"NOT AT 1.", true, allBut4},
      {"Address 0x100 WITHIN 3.", true, {}},
      {"Address 0x100 APPEAR", false, {}},
      {"APPEAR", false, {}},
      {"WITHIN 2. NOT", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conditions) + (c.slave ? " (SLAVE)" : ""));
    TRACE_RecordExclusionMask() = c.slave ? 2 : 0;
    std::vector<ListItem> list;
    ASSERT_EQ(Parse(c.conditions, list), "");
    EXPECT_EQ(Satisfying(list), c.expected);
  }
}

// Items that compare a record with the one before find it in the slot behind
// the record, and are not asked at the first record.
std::vector<std::pair<std::int32_t, std::uint32_t>> g_asked;
int ComparePrevious(const TraceRecord& record, const ListItem&, const ListItem&, TraceObject*, std::int32_t n) {
  g_asked.emplace_back(n, ANA_NextSlot(record).address);
  return 0;
}

TEST_F(ConditionTest, ThePreviousRecordIsReadIntoTheSlotBehind) {
  ListItem item;
  item.flags = kItemTime;
  item.byteIndex = '$';
  item.compare = &ComparePrevious;
  const std::vector<ListItem> list = {item, ListItem{}, ListItem{}};
  g_asked.clear();
  TRACE_RecordExclusionMask() = 0;
  EXPECT_EQ(Satisfying(list), (Records{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_EQ(g_asked.size(), std::size(kTrace) - 1);
  for (const auto& [n, previous] : g_asked) EXPECT_EQ(previous, At(n - 1).address) << n;
}

TEST_F(ConditionTest, AtAndWithinTakeARecordCountOrATime) {
  struct Case {
    const char* conditions;
    bool timestamps;  // the trace delivers cycle times
    const char* error;
    std::uint64_t isTime;
    std::int64_t amount;
  };
  const Case cases[] = {
      {"AT 1. Address 0x100", true, "", 0, 1},
      {"AT -3. Address 0x100", true, "", 0, -3},
      {"AT 0x10 Address 0x100", true, "", 0, 16},
      {"AT 1.5us Address 0x100", true, "", 1, 15 * kStep},
      {"AT -2us Address 0x100", true, "", 1, -20 * kStep},
      {"AT 1.5us Address 0x100", false, "x", 0, 0},
      {"AT", true, "x", 0, 0},
      {"WITHIN 7. Address 0x100", true, "", 0, 7},
      {"WITHIN 2ms Address 0x100", true, "", 1, 25600000},
      {"WITHIN 2ms Address 0x100", false, "x", 0, 0},
      {"WITHIN", true, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conditions) + (c.timestamps ? "" : " (no times)"));
    g_timestamps = c.timestamps;
    std::vector<ListItem> list;
    const std::string error = Parse(c.conditions, list);
    if (*c.error) {
      EXPECT_NE(error, "");
      continue;
    }
    ASSERT_EQ(error, "");
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].flags, static_cast<std::uint32_t>(kRowOperator));
    EXPECT_EQ(ANA_ConditionWord64(list[1], 0), c.isTime);
    EXPECT_EQ(static_cast<std::int64_t>(ANA_ConditionWord64(list[1], 2)), c.amount);
  }
}

// The /Mark list holds at most four conditions (control words count) and
// marks the records that a plain address test selects.
TEST_F(ConditionTest, MarkListSelectsWhatItsConditionsSay) {
  auto address = [](std::int32_t n) { return At(n).address; };
  // Records that take part: inside the trace, not excluded (SLAVE is on).
  auto present = [](std::int32_t n) { return n >= kFirst && n <= kLast && At(n).control0 == 0; };
  struct Case {
    const char* conditions;
    const char* error;
    std::function<bool(std::int32_t n)> marked;
  };
  const Case cases[] = {
      {"Address 0x200", "", [&](std::int32_t n) { return address(n) == 0x200; }},
      {"Address 0x200 OR Address 0x500", "",
       [&](std::int32_t n) { return address(n) == 0x200 || address(n) == 0x500; }},
      {"Address 0x100--0x3FF NOT Address 0x200", "",
       [&](std::int32_t n) { return address(n) >= 0x100 && address(n) <= 0x3FF && address(n) != 0x200; }},
      // Past the end of the trace AT fails its group and the walk goes on
      // at this record.
      {"AT 1. Address 0x200 OR Address 0x100", "",
       [&](std::int32_t n) {
         if (n == kLast) return address(n) == 0x100;
         return present(n + 1) && (address(n + 1) == 0x200 || address(n + 1) == 0x100);
       }},
      {"Address 0x100 OR Address 0x200 OR Address 0x300", "##cbf_nomorearg", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions);
    const bool ok = CBF_Execute((std::string("MARK ") + c.conditions).c_str()) != 0;
    ASSERT_EQ(ok ? std::string() : std::string(WIN_MessageHelpKey()), c.error);
    if (!ok) continue;
    const std::vector<ListItem>& list = TRACE_PendingMarkList();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kMarkListSlots));
    Records expected;
    for (std::int32_t n = kFirst; n <= kLast; ++n)
      if (present(n) && c.marked(n)) expected.push_back(n);
    EXPECT_EQ(Satisfying(list), expected);
  }
}

TEST_F(ConditionTest, RecordByTimeIsTheLastNotLater) {
  struct Case {
    std::int64_t time;  // 0.1us steps
    std::int32_t record;
  };
  // Records 5 and 6 share a time: the later one.
  const Case cases[] = {{99, -3}, {100, -2}, {109, -2}, {110, -1}, {135, 0}, {204, 3}, {299, 4},
                        {300, 6}, {339, 6}, {499, 8}, {500, 9}, {501, 10}};
  for (const Case& c : cases) {
    std::int32_t found = 0x7777;
    EXPECT_EQ(ANA_FindRecordByTime(&trace_, c.time * kStep, &found, kTraceReadAll), 0);
    EXPECT_EQ(found, c.record) << c.time;
  }
  TraceObject empty;
  ANA_InitObject(&empty);
  std::int32_t found = 0;
  EXPECT_EQ(ANA_FindRecordByTime(&empty, 0, &found, 0), 0);
  EXPECT_EQ(found, empty.Last() + 1);
  // A reader error ends the search; the result is not written.
  listtest::TestTrace failing(0, 9);
  failing.readError = 0x400;
  found = 0x7777;
  EXPECT_EQ(ANA_FindRecordByTime(&failing.object, 0, &found, 0), 0x400);
  EXPECT_EQ(found, 0x7777);
}

// ---- The /Mark option of a list window -----------------------------------------------------------

// A list window opened with /Mark on the built-in simulator's ART trace:
// the record rows it draws carry the mark attribute exactly where the
// test's own reading of the records says so.
class MarkedListTest : public SimDebuggerTest {
 protected:
  static constexpr int kSteps = 20;  // records -20 to -1
  static constexpr std::uint32_t kMarkAttribute = 0x200;
  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(kSteps, [](std::uint32_t i) { return 0x1000 + 4 * (i % 5); });
  }
  static std::uint32_t AddressOf(std::int32_t n) {
    TraceRecord r;
    EXPECT_EQ(ART_Source().readFn(&ART_Source(), n, &r, kTraceReadAll), 0);
    return r.logicalAddress.offset;
  }
};

TEST_F(MarkedListTest, RecordRowsCarryTheMarkWhereTheConditionsHold) {
  struct Case {
    const char* items;  // display items before the option
    const char* conditions;
    std::function<bool(std::int32_t n)> marked;
  };
  const Case cases[] = {
      {"", "Address 0x1008", [](std::int32_t n) { return AddressOf(n) == 0x1008; }},
      {"DEFault", "Address 0x1008", [](std::int32_t n) { return AddressOf(n) == 0x1008; }},
      {"", "Address 0x1004 OR Address 0x1010", [](std::int32_t n) {
         const std::uint32_t a = AddressOf(n);
         return a == 0x1004 || a == 0x1010;
       }},
      {"Address CYcle", "NOT Address 0x1000--0x1008", [](std::int32_t n) { return AddressOf(n) > 0x1008; }},
      {"", "AT -1. Address 0x100C", [](std::int32_t n) { return n > -kSteps && AddressOf(n - 1) == 0x100C; }},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("Trace.List (-20.)--(-1.) ") + c.items + " /Mark " + c.conditions;
    SCOPED_TRACE(line);
    ASSERT_EQ(Run(line), "");
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(TRACE_ListState(*w), nullptr);
    int passes = 0;
    while (TRACE_ListDraw(*w) == 4) ASSERT_LT(++passes, 100);
    const int rows = std::min<int>(w->geometry.height - w->geometry.shownTop, w->bufferHeight - w->bufferTop);
    const int columns = std::min<int>(w->geometry.width - w->geometry.shownLeft, w->bufferWidth - w->bufferLeft);
    ASSERT_GT(std::min<int>(columns, w->contentWidth), 0);
    int marked = 0, plain = 0;
    for (int row = 0; row < rows; ++row) {
      const std::uint32_t* body = w->Body() + static_cast<std::ptrdiff_t>(row) * w->bufferWidth;
      std::string left;
      for (int k = -w->headerColumns; k < 0; ++k) left += static_cast<char>(body[k] & 0xFF);
      const auto digits = left.find_first_of("-+0123456789");
      if (digits == std::string::npos) continue;  // not a record row
      const std::int32_t n = std::stoi(left.substr(digits));
      // The mark attribute covers the whole row or none of it.
      const int width = std::min<int>(columns, w->contentWidth);
      int withMark = 0;
      for (int k = 0; k < width; ++k) withMark += (body[k] & kMarkAttribute) != 0;
      EXPECT_TRUE(withMark == 0 || withMark == width) << "record " << n << " row " << row;
      const bool shown = withMark == width;
      EXPECT_EQ(shown, c.marked(n)) << "record " << n << " row " << row;
      ++(shown ? marked : plain);
    }
    EXPECT_GT(marked, 0);
    EXPECT_GT(plain, 0);
    WIN_Close(*w);
  }
}

}  // namespace
