// The fixture of the context-tracking tests that work on an analysis
// without a recording behind it: a trace object of a given record count
// whose records read as cleared, and the analysis over it with its pools
// current as while checkpoints are built.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmodel.h"

inline int CtsTestLoadedState(TraceObject*, const void*) { return 1; }
inline int CtsTestReadCleared(TraceObject*, std::int32_t, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  return 0;
}

class CtsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ANA_InitObject(&object_);
    object_.readFn = &CtsTestReadCleared;
    object_.stateFn = &CtsTestLoadedState;
    SetRecords(4096);
    CTS_TraceObject() = &object_;
    CTS_ForcedShift() = 0;
    CTS_OpenAnalysis(false);
    CTS_ContextNumber = 0;
  }
  void TearDown() override {
    CTS_ReleaseAll();
    CTS_TraceObject() = nullptr;
    CTS_ForcedShift() = 0;
    CTS_ContextNumber = -1;
  }
  void SetRecords(std::int32_t count) {
    object_.recordCount = count;
    *object_.firstCell = 0;
    *object_.lastCell = count - 1;
  }
  static CtsPage* Write(std::uint32_t address, std::uint8_t value) {
    CtsPage* page = CTS_GetPage(address, address, true);
    page->data[address & 31] = value;
    page->state[address & 31] |= kCtsValid | kCtsWritten;
    return page;
  }
  TraceSource object_;
};
