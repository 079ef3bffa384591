// The call spans and the cache figures that the trace lists take from the
// context tracking.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/nesting.h"

namespace {

std::int64_t At(std::int32_t record, int index = 0) { return (std::int64_t{record} << 16) | index; }

// Entries and exits of one trace of records 5 to 900: a call from 10.2 to
// 40.1, an entry at 50 whose exit is not recorded, an exit at 7 whose entry
// came before the trace, and a block that is entry and exit at once.
struct SpanFixture {
  std::int32_t first = 5, last = 900;
  TraceObject object;
  TraceNestingContext nesting;
  SpanFixture() {
    object.firstCell = &first;
    object.lastCell = &last;
    auto block = [](std::int64_t start, std::uint8_t flags) {
      TraceNestingBlock b;
      b.start = start;
      b.flags = flags;
      return b;
    };
    nesting.functionBlocks = {block(At(7), 0x2), block(At(10, 2), 0x1), block(At(40, 1), 0x2),
                              block(At(50), 0x1), block(At(60), 0x3)};
    nesting.functionBlocks[1].partner = &nesting.functionBlocks[2];
    nesting.functionBlocks[2].partner = &nesting.functionBlocks[1];
  }
};

TEST(CtsRecordSpanTest, SpansOfEntriesAndExits) {
  SpanFixture f;
  struct Case {
    std::int64_t position;
    int result;
    std::int64_t begin, end;
  } cases[] = {
      {At(10, 2), 1, At(10, 2), At(40, 1)},  // entry with its exit
      {At(40, 1), 1, At(10, 2), At(40, 1)},  // exit with its entry
      {At(50), 1, At(50), At(900)},          // entry without exit: to the end of the trace
      {At(7), 1, At(5), At(7)},              // exit without entry: from the start of the trace
      {At(60), 0, 0, 0},                     // entry and exit at once
      {At(10, 1), 0, 0, 0},                  // no block starts here
      {At(20), 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::int64_t begin = 0, end = 0;
    EXPECT_EQ(CTS_GetRecordSpan(&f.object, f.nesting, c.position, &begin, &end), c.result) << std::hex << c.position;
    EXPECT_EQ(begin, c.begin) << std::hex << c.position;
    EXPECT_EQ(end, c.end) << std::hex << c.position;
  }
  f.nesting.errorCode = 10;  // the analysis ran out of memory
  std::int64_t begin = 0, end = 0;
  EXPECT_EQ(CTS_GetRecordSpan(&f.object, f.nesting, At(10, 2), &begin, &end), 0);
}

TEST(CtsRecordSpanTest, CacheFiguresAreSignedAndTheFirstSlotIsTheRest) {
  std::uint8_t figures[17] = {};
  figures[12] = 3;     // a
  figures[13] = 0xFE;  // b = -2
  figures[14] = 1;     // c
  figures[15] = 2;     // d
  figures[16] = 10;    // e
  std::string out;
  CTS_PrintCacheColumn(out, figures);
  EXPECT_EQ(out, "3 -2/7/1/2");
}

}  // namespace
