// The ORTI task window on a real X server: TASK.DTASK over the description
// of the round-robin kernel (tests/rtos/fixtures/rr.orti) draws one row per
// TCB, with the task's name and its id read from the TCB, and the cells of
// the attributes that would change the target left empty; the rows reach
// the display back end on Xvfb, and a screenshot is kept in the build
// directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emumem.h"
#include "rtos/task.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/varformat.h"
#include "window/scr.h"
#include "window/win.h"

namespace {

using namespace x11test;

const std::string kRtos = std::string(KVN_SOURCE_DIR) + "/tests/rtos/";
// A blank cell or the column mark between two columns.
const char kBlankOrMark[] = {' ', static_cast<char>(kGlyphSeparator), 0};

class OrtiDisplayTest : public DebuggerDisplayTest {
 protected:
  void TearDown() override {
    TASK_ResetAll();
    DebuggerDisplayTest::TearDown();
  }
};

TEST_F(OrtiDisplayTest, TheTaskWindowShowsOneRowPerTcb) {
  LoadTest_RegisterCommands();
  SYM_Init();
  VAR_ResetDefaultFormat();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + kRtos + "programs/rr.elf").c_str()), 1);
  const SymbolRecord* tcbs = SYM_FindVariableByName("tcbs");
  ASSERT_NE(tcbs, nullptr);
  // The ids as main() sets them.
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint8_t id[4] = {static_cast<std::uint8_t>(i + 1), 0, 0, 0};
    const AddressValue at{tcbs->start + 80 * i + 4, 0x21100000u};
    ASSERT_EQ(EMU_WriteMemory(&at, 4, 1, id, 0), 1);
  }
  ASSERT_EQ(CBF_Execute(("B::TASK.ORTI " + kRtos + "fixtures/rr.orti").c_str()), 1);
  ASSERT_EQ(CBF_Execute("B::WinPOS 0. 0. 150. 8."), 1);
  ASSERT_EQ(CBF_Execute("B::TASK.DTASK"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  std::vector<std::string> rows;
  for (int line = 0; line < 60; ++line) rows.push_back(decoder.RowText(w->number, line));
  std::string screen;
  for (const std::string& row : rows) screen += row + "\n";
  // One row per TCB in the order of the file: the name, the id, the count
  // and the saved pc; then the cells of poke, call and bump, which stay
  // blank; then the context.
  const char* names[] = {"idle", "producer", "consumer"};
  int first = -1;
  for (int line = 0; line < 60 && first < 0; ++line)
    if (rows[static_cast<std::size_t>(line)].find("idle") != std::string::npos) first = line;
  ASSERT_GE(first, 0) << screen;
  // Above them the header: the kind and the descriptions in lower case.
  ASSERT_GE(first, 1) << screen;
  const std::string& header = rows[static_cast<std::size_t>(first - 1)];
  EXPECT_EQ(header.find("task"), 0u) << screen;
  for (const char* title : {"id", "count", "saved pc", "poke", "call", "bump", "context", "stack"})
    EXPECT_NE(header.find(title), std::string::npos) << title << "\n" << screen;
  for (int i = 0; i < 3; ++i) {
    const std::string& row = rows[static_cast<std::size_t>(first + i)];
    EXPECT_EQ(row.find(names[i]), row.find_first_not_of(' ')) << screen;
    EXPECT_NE(row.find("0x0000000" + std::to_string(i + 1)), std::string::npos) << screen;
    std::size_t values = 0;
    for (int n = 0; n < 3 && values != std::string::npos; ++n) {
      values = row.find("0x", values);
      if (values != std::string::npos) values += 10;
    }
    ASSERT_NE(values, std::string::npos) << row;
    const std::size_t context = row.find(std::string(names[i]) + "_ctx");
    ASSERT_NE(context, std::string::npos) << row;
    EXPECT_EQ(row.substr(values, context - values).find_first_not_of(kBlankOrMark), std::string::npos) << row;
  }
  EXPECT_EQ(rows[static_cast<std::size_t>(first + 3)].find_first_not_of(kBlankOrMark), std::string::npos) << screen;

  for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 500), 500);
  Screenshot("x11_orti_tasks.png");
}

}  // namespace
