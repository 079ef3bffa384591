// A test fixture for the flow engine on the simulator.
#pragma once

#include "tests/support/load_fixture.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"

namespace flowref {

// The simulator up with the code caches of the flow engine registered and
// empty; the registered save services are dropped again at the end.
class CacheTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    FLOW_RegisterCacheServices();
    ANA_ResetCodeLines();
  }
  void TearDown() override {
    ANA_RegisterSaveServices(TraceSaveServices{});
    LoadTest::TearDown();
  }
};

}  // namespace flowref
