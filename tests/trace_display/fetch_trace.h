// A trace file of program fetches written and loaded by command, for the
// tests of the trace displays on the simulator debugger.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/tracemethod.h"

namespace fetchtrace {

// Writes the fetches as records first to first + fetches.size() - 1 to the
// file and loads it with "Trace.LOAD"; the loaded object, whose records are
// checked to be those.
inline TraceObject* Load(const std::string& path, std::int32_t first, const std::vector<tracewriter::Fetch>& fetches) {
  const tracewriter::Spec spec = tracewriter::FetchSpec(first, fetches);
  tracewriter::WriteFile(path, tracewriter::Build(spec));
  EXPECT_EQ(simtest::Run("Trace.LOAD " + path), "");
  TraceObject* o = TRACE_Current();
  EXPECT_NE(o, nullptr);
  if (o) {
    EXPECT_EQ(o->First(), first);
    EXPECT_EQ(o->Last(), spec.header.last);
  }
  return o;
}

}  // namespace fetchtrace
