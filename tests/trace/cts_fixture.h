// The fixture of the context-tracking tests that work on an analysis
// without a recording behind it: a trace object of a given record count
// whose records read as cleared, and the analysis over it with its pools
// current as while checkpoints are built.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "emu/map.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmodel.h"

inline int CtsTestLoadedState(TraceObject*, const void*) { return 1; }
inline int CtsTestReadCleared(TraceObject*, std::int32_t, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  return 0;
}

// A trace object of cleared records, count of them, and the analysis over
// it, the CTS trace object; and everything released again.
inline void CtsSetTestRecords(TraceSource& object, std::int32_t count) {
  object.recordCount = count;
  *object.firstCell = 0;
  *object.lastCell = count - 1;
}
inline void CtsOpenTestAnalysis(TraceSource& object, std::int32_t records) {
  ANA_InitObject(&object);
  object.readFn = &CtsTestReadCleared;
  object.stateFn = &CtsTestLoadedState;
  CtsSetTestRecords(object, records);
  CTS_TraceObject() = &object;
  CTS_ForcedShift() = 0;
  CTS_OpenAnalysis(false);
}
inline void CtsCloseTestAnalysis() {
  CTS_ReleaseAll();
  CTS_TraceObject() = nullptr;
  CTS_ForcedShift() = 0;
  CTS_ContextNumber = -1;
}

// Gives a range of the memory map an attribute.
inline void CtsMapTestRange(std::uint32_t first, std::uint32_t last, MapAttributes attribute) {
  const AddressValue start{first, 0};
  const AddressValue end{last, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &start, &end, attribute, attribute, 0, 0), 1);
  MAP_Compute(0);
}

class CtsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CtsOpenTestAnalysis(object_, 4096);
    CTS_ContextNumber = 0;
  }
  void TearDown() override { CtsCloseTestAnalysis(); }
  void SetRecords(std::int32_t count) { CtsSetTestRecords(object_, count); }
  static CtsPage* Write(std::uint32_t address, std::uint8_t value) {
    CtsPage* page = CTS_GetPage(address, address, true);
    page->data[address & 31] = value;
    page->state[address & 31] |= kCtsValid | kCtsWritten;
    return page;
  }
  TraceSource object_;
};
