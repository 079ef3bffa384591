// Line building of the trace list: the read-ahead amount that each fill
// learns from, the choice of line source by list kind, the protocol line
// source over a scripted protocol engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/host/trap.h"
#include "tests/support/kvn_test.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_flow/flow_reference.h"
#include "tests/trace_flow/program_trace.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/display/listwin.h"

namespace {

using flowref::ArrayTrace;

// A trace of `count` records: record n has the time 100 n and the address
// 0x1000 + 4 n; with `hideOdd` the odd records are cycles that the condensed
// list hides (bit 1 of control byte 1).
struct MadeTrace : ArrayTrace {
  TraceObject* slot = &object;
  explicit MadeTrace(std::int32_t count, bool hideOdd = false) {
    records.resize(static_cast<std::size_t>(count));
    for (std::int32_t n = 0; n < count; ++n) {
      TraceRecord& r = records[static_cast<std::size_t>(n)];
      TRACE_ClearRecord(r);
      r.timestamp = std::int64_t{n} * 100;
      r.address = 0x1000u + 4u * static_cast<std::uint32_t>(n);
      r.addressValue = AddressValue{r.address, 0};
      if (hideOdd && (n & 1)) r.control[1] = 2;
    }
    Done();
  }
};

TracePosition At(std::int64_t record) { return record * 65536; }

// A list window state of L lines and R records around a trace.
void Size(TraceWindowState& s, TraceObject** slot, std::int32_t lineCapacity, std::int32_t recordCapacity) {
  s.slot = slot;
  s.lineCapacity = lineCapacity;
  s.recordCapacity = recordCapacity;
  s.slotCapacity = 8 * recordCapacity;
  s.byteCapacity = 16 * recordCapacity;
  s.lines.assign(static_cast<std::size_t>(lineCapacity) + 1, TraceListLine{});
  s.records.assign(static_cast<std::size_t>(recordCapacity) + 2, TraceRecord{});
  s.slots.assign(static_cast<std::size_t>(s.slotCapacity) + 2, FlowSlot{});
  s.codeBytes.assign(static_cast<std::size_t>(s.byteCapacity), 0);
  s.readBytes.assign(static_cast<std::size_t>(s.byteCapacity), 0);
  s.writeBytes.assign(static_cast<std::size_t>(s.byteCapacity), 0);
}

// The entries of a table up to its end.
std::vector<TraceListLine> Entries(const TraceListLine* lines, std::size_t capacity) {
  std::vector<TraceListLine> out;
  for (std::size_t i = 0; i < capacity && lines[i].flags != 0; ++i) out.push_back(lines[i]);
  return out;
}

class ListLinesTest : public KvnTest {};

// ---- The read-ahead amount of record lists -----------------------------------------------------

TEST_F(ListLinesTest, ReadAheadFollowsWhatTheFillNeeded) {
  struct Case {
    const char* what;
    std::int32_t stored;       // the window's read-ahead before the fill
    bool hideOdd;              // half of the records make no row
    std::uint32_t options;
    std::int32_t lineCapacity;
    std::int32_t rowsBefore, rowsAfter;
    int result;
    std::int32_t storedAfter;
    std::int32_t firstRecord;  // of the table (TRACE_UNSET: not checked)
  };
  const Case cases[] = {
      // One row per record: 10 records before the position suffice.
      {"fits at 100", 100, false, 0, 400, 10, 10, 0, 100, 4990},
      // The stored amount is lowered by K / 100, never below 100.
      {"lowered", 150, false, 0, 400, 10, 10, 0, 149, 4985},
      {"lowered to 100", 101, false, 0, 400, 10, 10, 0, 100, TRACE_UNSET},
      // Every other record hidden: K doubles to 200 once, the stored amount
      // grows by 20.
      {"doubled", 100, true, 0x10000, 1200, 10, 10, 0, 120, TRACE_UNSET},
      // 41 lines do not fit in 30: K is halved to 50 (and not doubled
      // again), the stored amount stays.
      {"halved", 100, false, 0, 30, 20, 20, 0, 100, 4990},
      // 41 lines and the end entry fit in 41 + 1.
      {"just fits", 100, false, 0, 41, 20, 20, 0, 100, 4980},
      // Nothing fits beside the end entry: halving ends at K = 0 with the
      // table full.
      {"full at K = 0", 100, false, 0, 0, 20, 20, kListTableFull, 100, TRACE_UNSET},
      {"stored 0", 0, false, 0, 0, 20, 20, kListTableFull, 0, TRACE_UNSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeTrace t(10000, c.hideOdd);
    TraceWindowState s;
    Size(s, &t.slot, c.lineCapacity, 1000);
    s.readAhead = c.stored;
    s.options = c.options;
    std::int32_t line = -1;
    std::int32_t offset = 0;
    ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, At(5000), c.rowsBefore, c.rowsAfter), c.result);
    EXPECT_EQ(s.readAhead, c.storedAfter);
    if (c.result != 0) continue;
    ASSERT_GE(line, 0);
    EXPECT_EQ(s.firstLine, line);
    EXPECT_EQ(s.lines[static_cast<std::size_t>(line)].position, At(5000));
    EXPECT_EQ(offset, 0);
    if (c.firstRecord != TRACE_UNSET) {
      EXPECT_EQ(s.lines[0].Record(), c.firstRecord);
    }
  }
}

TEST_F(ListLinesTest, RowOffsetIsWalkedInTheTable) {
  MadeTrace t(1000);
  TraceWindowState s;
  Size(s, &t.slot, 400, 1000);
  struct Case {
    std::int32_t offset;
    std::int32_t record;  // of the entry reached
  };
  for (const Case c : {Case{0, 500}, Case{-3, 503}, Case{4, 496}}) {
    SCOPED_TRACE(c.offset);
    std::int32_t line = -1;
    std::int32_t offset = c.offset;
    ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, At(500), 12, 12), 0);
    EXPECT_EQ(s.lines[static_cast<std::size_t>(line)].Record(), c.record);
    EXPECT_EQ(offset, 0);
  }
}

// Paging through a trace of one row per record never makes a fill read
// more than a page needs.
TEST_F(ListLinesTest, PagingKeepsTheReadAheadAtOnePage) {
  MadeTrace t(20000);
  TraceWindowState s;
  Size(s, &t.slot, 600, 500);
  constexpr std::int32_t kRows = 60;
  for (std::int64_t record = kRows; record < 20000; record += kRows) {
    std::int32_t line = -1;
    std::int32_t offset = 0;
    t.reads = 0;
    ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, At(record), kRows + 2, 2), 0) << record;
    ASSERT_EQ(s.readAhead, 100) << record;
    ASSERT_LE(t.reads, kRows + 2 + 2 + 2) << record;
  }
}

TEST_F(ListLinesTest, ShortFillsStopGrowingAtTheCache) {
  // Every other record makes no row: 100 records give 50 of the 100 rows
  // asked for on each side, so K doubles; with K = 200 the stretch from 200
  // records before the position to 200 after it is more than the cache
  // spans (600 - 258 records), so it is cut there and the fill goes on with
  // what it has, without doubling again.
  MadeTrace t(10000, true);
  TraceWindowState s;
  Size(s, &t.slot, 3000, 600);
  s.options = 0x10000;
  std::int32_t line = -1;
  std::int32_t offset = 0;
  t.reads = 0;
  ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, At(5000), 100, 100), 0);
  EXPECT_EQ(s.lines[static_cast<std::size_t>(line)].position, At(5000));
  EXPECT_LE(t.reads, 201 + 343 + 4);
  EXPECT_EQ(s.readAhead, 120);
  std::int32_t earliest = 5000, latest = 5000;
  for (const TraceListLine& l : Entries(s.lines.data(), s.lines.size()))
    if (l.flags == kLineRecord) {
      earliest = std::min(earliest, l.Record());
      latest = std::max(latest, l.Record());
    }
  EXPECT_EQ(earliest, 5000 - 200);
  EXPECT_EQ(latest, 5000 - 200 + 342);
}

// The reference run of flow.elf as a flow trace (one record per basic
// block, several instruction lines each) in list windows with "Asm": a
// table that holds the stretch lists it with the rows asked for; a small
// one is filled with a halved read-ahead and still finds the position.
class ListFlowTest : public flowref::CacheTest {};

TEST_F(ListFlowTest, InstructionLinesOfAFlowTrace) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow.elf"), "") << Message();
  const std::vector<tracewriter::FlowBlock> blocks = flowref::Blocks(flowref::Pcs());
  ArrayTrace t;
  t.object.viewFlags = kTraceViewFileFlow;
  for (std::size_t n = 0; n < blocks.size(); ++n) t.records.push_back(flowref::Record(blocks[n], flowref::Time(n)));
  t.Done();
  TraceObject* slot = &t.object;
  const std::int64_t at = t.object.Last() / 2;
  struct Case {
    const char* what;
    std::int32_t lineCapacity;
    std::int32_t rowsBefore, rowsAfter;
    bool halved;
  };
  const Case cases[] = {
      {"fits", 8 * 1024, 60, 20, false},
      {"halved", 100, 60, 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceWindowState s;
    Size(s, &slot, c.lineCapacity, 1024);
    s.options = kListAsm;
    std::int32_t line = -1;
    std::int32_t offset = 0;
    ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, At(at), c.rowsBefore, c.rowsAfter), 0);
    EXPECT_EQ(s.lines[static_cast<std::size_t>(line)].position, At(at));
    EXPECT_EQ(s.readAhead, 100);
    const std::vector<TraceListLine> built = Entries(s.lines.data(), s.lines.size());
    ASSERT_LT(built.size(), s.lines.size());
    std::int64_t before = 0, from = 0, instructions = 0;
    for (const TraceListLine& l : built) {
      (l.position < At(at) ? before : from) += l.lines;
      instructions += (l.flags & kLineInstruction) != 0;
    }
    EXPECT_GT(instructions, 0);
    if (!c.halved) {
      EXPECT_EQ(s.lines[0].Record(), at - c.rowsBefore);
      EXPECT_GE(before, c.rowsBefore);
      EXPECT_GE(from, c.rowsAfter);
    } else {
      // Fewer records than rows before the position.
      EXPECT_GE(s.lines[0].Record(), at - c.rowsBefore / 2);
    }
  }
}

// ---- Line sources by list kind -------------------------------------------------------------

TEST_F(ListLinesTest, NestingAndKind6ListsWithoutLinesFindNothing) {
  MadeTrace t(1000);
  struct Case {
    const char* what;
    bool nesting;
    bool kind6;
  };
  for (const Case c : {Case{"nesting", true, false}, Case{"kind 6", false, true}}) {
    SCOPED_TRACE(c.what);
    TraceWindowState s;
    Size(s, &t.slot, 100, 300);
    s.nesting.nestingList = c.nesting ? 1 : 0;
    s.kind6 = c.kind6;
    s.lines[0].flags = kLineRecord;  // left over from an earlier fill
    s.lines[0].position = At(5);
    std::int32_t line = -1;
    std::int32_t offset = 0;
    EXPECT_EQ(TRACE_BuildListLines(s, &line, &offset, At(5), 5, 5), -1);
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.lines[0].flags, 0);
    EXPECT_EQ(s.readAhead, 100);
  }
  // Context tracking over a trace that holds no loaded recording is refused.
  EXPECT_THROW(CTS_UpdateForView(&t.object, kTracePositionNone, 0), TrapJump);
  EXPECT_EQ(CTS_TraceObject(), nullptr);
  EXPECT_EQ(CTS_GetProgress(), 0);  // no analysis
}

TEST_F(ListLinesTest, FindResultListReadsItsListedRecords) {
  MadeTrace t(1000);
  const std::int32_t hits[] = {10, 20, 30, 40, 50};
  const TraceFindHits head{hits, 5};
  struct Case {
    std::int32_t origin;       // the first listed row shown
    std::int32_t lineCapacity;
    std::int32_t firstRecord;  // of the table's first entry (TRACE_UNSET: outside)
    std::int32_t shown;        // record of the entry of the first row
    std::size_t entries;
  };
  const Case cases[] = {
      {0, 100, TRACE_UNSET, 10, 5},
      {2, 100, 20, 30, 4},
      // Rows beyond what the table holds are not asked for.
      {0, 4, TRACE_UNSET, 10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin * 100 + c.lineCapacity);
    TraceWindowState s;
    Size(s, &t.slot, c.lineCapacity, 300);
    s.findList = true;
    s.kind = TraceListKind::FindAll;
    s.extra.resize(sizeof head);
    std::memcpy(s.extra.data(), &head, sizeof head);
    s.verticalOrigin = c.origin;
    std::int32_t line = -1;
    std::int32_t offset = 0;
    ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, 0, 2, 2), 0);
    ASSERT_EQ(line, 1);
    EXPECT_EQ(s.firstLine, 1);
    if (c.firstRecord == TRACE_UNSET)
      EXPECT_EQ(s.lines[0].flags, kLineOutside);
    else
      EXPECT_EQ(s.lines[0].Record(), c.firstRecord);
    EXPECT_EQ(s.lines[1].Record(), c.shown);
    EXPECT_EQ(Entries(s.lines.data(), s.lines.size()).size(), c.entries);
  }
}

// ---- Protocol lines --------------------------------------------------------------------------

// A protocol engine with one event on every record that is a multiple of
// `every`, of `rows` rows, its words (record, element index).
struct ScriptedEngine {
  std::int32_t every = 4;
  std::int32_t rows = 2;
  std::vector<std::int32_t> positioned;
  // The record an event was last reported for, per direction (one event per record).
  std::int32_t lastBack = TRACE_UNSET;
  std::int32_t lastForward = TRACE_UNSET;
  std::int32_t elements = 0;  // element events reported

  static ScriptedEngine& Of(void* e) { return *static_cast<ScriptedEngine*>(e); }
  static void Position(void* e, std::int32_t record, std::int32_t) {
    Of(e).positioned.push_back(record);
    Of(e).lastBack = Of(e).lastForward = TRACE_UNSET;
  }
  static std::int32_t Walk(ScriptedEngine& g, std::int32_t* cursor, std::int32_t* last, TraceProtocolEvent* ev) {
    if (*cursor % g.every != 0 || *last == *cursor) return 0;
    *last = *cursor;
    ev->record = *cursor;
    ev->time = std::int64_t{*cursor} * 100 + 50;
    ev->words[0] = static_cast<std::uint32_t>(*cursor);
    ev->words[1] = 0;
    return g.rows;
  }
  static std::int32_t Previous(void* e, std::int32_t* cursor, std::int32_t, TraceProtocolEvent* ev) {
    return Walk(Of(e), cursor, &Of(e).lastBack, ev);
  }
  static std::int32_t Next(void* e, std::int32_t* cursor, std::int32_t, TraceProtocolEvent* ev) {
    return Walk(Of(e), cursor, &Of(e).lastForward, ev);
  }
  // Element events: index i gives words (0xE0 + i, i + 1): the next index asked is i + 2.
  static std::int32_t Element(void* e, std::int32_t* cursor, std::int32_t index, TraceProtocolEvent* ev) {
    ++Of(e).elements;
    ev->record = *cursor;
    ev->words[0] = 0xE0u + static_cast<std::uint32_t>(index);
    ev->words[1] = static_cast<std::uint32_t>(index + 1);
    return 1;
  }

  TraceProtocolSource Source(std::int32_t selector, std::int32_t elementCount) {
    TraceProtocolSource s;
    s.engine = this;
    s.selector = selector;
    s.elementCount = elementCount;
    s.position = &Position;
    s.previous = &Previous;
    s.next = &Next;
    s.previousElement = &Element;
    s.nextElement = &Element;
    return s;
  }
};

// A compact view of a table: "R5" record line, "O-1" outside, "E4" event
// of record 4 (rows in brackets when not 1).
std::string Describe(const std::vector<TraceListLine>& lines) {
  std::string out;
  for (const TraceListLine& l : lines) {
    if (!out.empty()) out += ' ';
    if (l.flags == kLineOutside)
      out += "O";
    else if (l.flags == kLineRecord)
      out += "R";
    else if (l.Kind() == kLineKindProtocol)
      out += l.value >= 0xE0 ? "X" : "E";
    else
      out += "?";
    out += std::to_string(l.Record());
    if (l.lines != 1) out += "[" + std::to_string(l.lines) + "]";
  }
  return out;
}

TEST_F(ListLinesTest, ProtocolLinesInterleaveEventsAndRecords) {
  struct Case {
    const char* what;
    std::int32_t last;  // of the trace (from record 0)
    std::int32_t selector, elementCount;
    bool engine;
    std::int64_t at;
    std::int32_t before, after;
    std::int32_t lineCapacity;
    int result;
    const char* lines;
  };
  const Case cases[] = {
      {"records and events", 99, 0, 0, true, 9, 3, 3, 100, 0, "E8[2] R8 R9 R10 R11 E12[2] R12 R13"},
      // Selector set: only the events.
      {"events alone", 99, 1, 0, true, 8, 3, 3, 100, 0, "E0[2] E4[2] E8[2] E12[2] E16[2] E20[2]"},
      // At the first record: record numbers before the trace fill the rows before.
      {"at the start", 99, 0, 0, true, 0, 3, 2, 100, 0, "O-3 O-2 O-1 E0[2] R0 R1 R2 R3 E4[2] R4 R5"},
      {"at the end", 10, 0, 0, false, 10, 2, 3, 100, 0, "R8 R9 R10 O11 O12 O13 O14 O15 O16"},
      // No engine: the records alone.
      {"no engine", 99, 0, 0, false, 50, 2, 2, 100, 0, "R48 R49 R50 R51 R52 R53 R54 R55"},
      // The element walk before and after the rows: indexes 1, 3 (count 3).
      {"element walk", 99, 1, 3, true, 8, 1, 1, 100, 0, "X4 X4 E4[2] E8[2] E12[2] E16[2] E20[2] X20 X20"},
      // A table of 6 entries and the end: the fill is cut.
      {"cut", 99, 0, 0, false, 50, 3, 5, 6, kListTableFull, "R47 R48 R49 R50 R51"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeTrace t(c.last + 1);
    ScriptedEngine engine;
    const TraceProtocolSource source = engine.Source(c.selector, c.elementCount);
    std::vector<TraceListLine> lines(static_cast<std::size_t>(c.lineCapacity));
    std::vector<TraceRecord> records(64);
    ASSERT_EQ(TRACE_BuildProtocolLines(c.engine ? &source : nullptr, &t.object, lines.data(), c.lineCapacity,
                                       records.data(), static_cast<std::int32_t>(records.size()), At(c.at), c.before,
                                       c.after),
              c.result);
    const std::vector<TraceListLine> built = Entries(lines.data(), lines.size());
    EXPECT_EQ(Describe(built), c.lines);
    // Every entry with the record bit has its own slot in order, read, its
    // time from the event or else from the record.
    const TraceRecord* slot = &records[1];
    EXPECT_TRUE(TRACE_TimeIsUnset(records[0].timestamp));
    for (const TraceListLine& l : built) {
      if (!(l.flags & kLineRecord)) {
        EXPECT_TRUE(TRACE_TimeIsUnset(l.time));
        continue;
      }
      ASSERT_EQ(l.record, slot);
      const std::int64_t recorded = l.record->timestamp;  // a packed field
      EXPECT_EQ(recorded, l.Record() * 100);
      EXPECT_EQ(l.time, l.Kind() == kLineKindProtocol && l.value < 0xE0 ? l.Record() * 100 + 50 : l.Record() * 100);
      if (l.flags == kLineRecord) {
        EXPECT_EQ(l.value, 0xFFFFFFFFu);
      }
      ++slot;
    }
    EXPECT_TRUE(TRACE_TimeIsUnset(slot->timestamp));
    if (c.engine) {
      ASSERT_FALSE(engine.positioned.empty());
      EXPECT_EQ(engine.positioned.front(), c.at);
    }
  }
}

TEST_F(ListLinesTest, ProtocolLinesNeverOverrunTheRecordCache) {
  MadeTrace t(1000);
  struct Case {
    std::int32_t recordCapacity;
    int result;
    std::size_t entries;
  };
  for (const Case c : {Case{4, kListTableFull, 2}, Case{2, kListTableFull, 0}, Case{30, 0, 28}}) {
    SCOPED_TRACE(c.recordCapacity);
    std::vector<TraceListLine> lines(100);
    // One record beyond the capacity stays untouched.
    std::vector<TraceRecord> records(static_cast<std::size_t>(c.recordCapacity) + 1);
    records.back().address = 0xABCD;
    EXPECT_EQ(TRACE_BuildProtocolLines(nullptr, &t.object, lines.data(), 100, records.data(), c.recordCapacity,
                                       At(500), 10, 10),
              c.result);
    EXPECT_EQ(Entries(lines.data(), lines.size()).size(), c.entries);
    EXPECT_EQ(records.back().address, 0xABCDu);
  }
}

TEST_F(ListLinesTest, ProtocolListReadErrorIsTheResult) {
  // Records 51 on are missing.
  MadeTrace t(51);
  t.object.own.last = 99;
  std::vector<TraceListLine> lines(50);
  std::vector<TraceRecord> records(50);
  EXPECT_EQ(TRACE_BuildProtocolLines(nullptr, &t.object, lines.data(), 50, records.data(), 50, At(50), 2, 2), 0x55);
}

TEST_F(ListLinesTest, ProtocolListWindowBuildsAndFindsItsPosition) {
  MadeTrace t(100);
  ScriptedEngine engine;
  TraceWindowState s;
  Size(s, &t.slot, 100, 100);
  s.protocolList = true;
  s.kind = TraceListKind::Protocol;
  s.protocol = std::make_shared<TraceProtocolSource>(engine.Source(0, 0));
  std::int32_t line = -1;
  std::int32_t offset = 0;
  ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, At(9), 3, 3), 0);
  EXPECT_EQ(Describe(Entries(s.lines.data(), s.lines.size())), "E8[2] R8 R9 R10 R11 E12[2] R12 R13");
  EXPECT_EQ(s.lines[static_cast<std::size_t>(line)].flags, kLineRecord);
  EXPECT_EQ(s.lines[static_cast<std::size_t>(line)].Record(), 9);
  EXPECT_FALSE(s.busy);
  // A table too small for the rows asked: K is halved until they fit.
  Size(s, &t.slot, 4, 100);
  ASSERT_EQ(TRACE_BuildListLines(s, &line, &offset, At(50), 4, 4), 0);
  EXPECT_EQ(s.lines[static_cast<std::size_t>(line)].Record(), 50);
  EXPECT_LE(Entries(s.lines.data(), s.lines.size()).size(), 4u);
}

}  // namespace
