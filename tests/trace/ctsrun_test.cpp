// The CTS position commands (their rows, arguments and refusals) and the
// reference that the REF record of the CTS trace object takes.  Where the
// commands move the CTS position along a real recording, the program test
// tests/program/ctsrun_program_test.cpp compares the states reached with
// nios2-elf-gdb's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/cts_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsref.h"
#include "trace/ctsrun.h"

namespace {

class CtsRunCmdTest : public SimDebuggerTest {
 protected:
  void TearDown() override {
    CTS_State().active = false;
    SimDebuggerTest::TearDown();
  }
};

TEST_F(CtsRunCmdTest, ThePositionCommandsHaveTheirRowsInTheCtsGroup) {
  struct Row {
    const char* name;
    const char* longName;
    const char* label;
    std::uintptr_t value;
    int (*handler)(std::uintptr_t);
    const char* help;
  };
  const Row rows[] = {
      {"GOTO", nullptr, "  GOTO   ", 0, &CTS_CmdGoto, "emu:cts.goto"},
      {"SKIP", nullptr, "  SKIP   ", 1, &CTS_CmdGoto, "emu:cts.skip"},
      {"UNDO", nullptr, "  UNDO   ", 0, &CTS_CmdUndo, "emu:cts.undo"},
      {"I", "INIT", "  Init   ", 0, &CTS_CmdInit, "emu:cts.i"},
      {"ON", nullptr, "   ON    ", 1, &CTS_CmdOnOff, "emu:cts.on"},
      {"OFF", nullptr, "   OFF   ", 0, &CTS_CmdOnOff, "emu:cts.off"},
      {"PROCESS", nullptr, " PROCESS ", 0, &CTS_CmdProcess, "emu:cts.process"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CommandEntry* e = CBF_FindByName(CTS_CommandTable, r.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags & kCmdLocked, 0u);
    EXPECT_EQ(e->longName ? std::string(e->longName) : "", r.longName ? std::string(r.longName) : "");
    EXPECT_STREQ(e->label, r.label);
    EXPECT_EQ(e->value, r.value);
    EXPECT_EQ(e->handler, r.handler);
    EXPECT_STREQ(e->helpKey, r.help);
  }
}

TEST_F(CtsRunCmdTest, ArgumentsAndAMissingStateAreRefused) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"CTS.UNDO", "##cbf_lockcomm"},  // CTS does not own the target state
      {"CTS.UNDO 1", "##cbf_nomorearg"},
      {"CTS.GOTO 1 2", "##cbf_nomorearg"},
      {"CTS.SKIP 1 2", "##cbf_nomorearg"},
      {"CTS.Init 1", "##cbf_nomorearg"},
      {"CTS.PROCESS 1", "##cbf_nomorearg"},
      {"CTS.OFF 1", "##cbf_nomorearg"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.key) << c.line;
}

TEST_F(CtsRunCmdTest, OffHandsTheTargetStateBackAndTakesTheFileOption) {
  CTS_State().active = true;
  ASSERT_EQ(Run("CTS.OFF"), "");
  EXPECT_FALSE(CTS_State().active);
  CTS_State().active = true;
  ASSERT_EQ(Run("CTS.OFF /FILE"), "");
  EXPECT_FALSE(CTS_State().active);
  EXPECT_EQ(CTS_Options().fileFlag, 0);
}

// ---- Reference ----------------------------------------------------------------------------------

class CtsReferenceTest : public CtsModelTest {
 protected:
  void TearDown() override {
    CTS_State().active = false;
    CTS_ClearReference();
    CtsModelTest::TearDown();
  }
};

TEST_F(CtsReferenceTest, TheReferenceIsACopyOfTheStateThatLaterChangesLeaveAlone) {
  CtsPage* page = Write(0x1004, 0x5A);
  page->counters[1] = CTS_NewCounterBlock(page->granuleShift);
  page->counters[1]->entries[1].hits = 7;
  CTS_CurrentContext().counters.instrs = 41;
  CTS_CurrentContext().statistics.clocks[2] = 9;
  CTS_Engine().position = std::int64_t{12} << 16;
  CTS_Engine().time = 1280;
  // Without the CTS state there is nothing to take.
  CTS_TakeReference(&object_);
  EXPECT_FALSE(CTS_Reference().set);

  CTS_State().active = true;
  CTS_TakeReference(&object_);
  const CtsReference& r = CTS_Reference();
  ASSERT_TRUE(r.set);
  EXPECT_EQ(r.position, std::int64_t{12} << 16);
  EXPECT_EQ(r.time, 1280);
  EXPECT_EQ(r.counters.instrs, 41u);
  EXPECT_EQ(r.statistics.clocks[2], 9u);
  // The page of the copy: its own, with its own counter block.
  const auto* root = r.context.roots[0x1004 >> 25];
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root, CTS_CurrentContext().roots[0x1004 >> 25]);
  const void* entry = root;
  for (int level = 0, shift = 20; level < 4; ++level, shift -= 5)
    entry = static_cast<const CtsPageTable*>(entry)->entries[(0x1004 >> shift) & 31];
  const auto* copy = static_cast<const CtsPage*>(entry);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, page);
  EXPECT_EQ(copy->data[4], 0x5A);
  ASSERT_NE(copy->counters[1], nullptr);
  EXPECT_NE(copy->counters[1], page->counters[1]);
  EXPECT_EQ(copy->counters[1]->entries[1].hits, 7u);
  // Later changes of the current state leave the copy as it was.
  page->data[4] = 0x11;
  page->counters[1]->entries[1].hits = 8;
  EXPECT_EQ(copy->data[4], 0x5A);
  EXPECT_EQ(copy->counters[1]->entries[1].hits, 7u);
  // A new reference replaces it; clearing empties it.
  CTS_ClearReference();
  EXPECT_FALSE(CTS_Reference().set);
  EXPECT_EQ(CTS_Reference().position, kCtsNoPosition);
  EXPECT_EQ(CTS_Reference().context.roots[0x1004 >> 25], nullptr);
}

}  // namespace
