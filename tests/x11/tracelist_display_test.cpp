// The trace list on the built-in simulator and a real X server: the -O2
// trace program (tests/trace_core/fixtures/flow2.elf) loaded, its QEMU run
// loaded as a trace file of one fetch per instruction ("Trace.LOAD"), or
// recorded by the simulator's analyzer while the program runs to its final
// break, and a "Trace.List" window opened on it.  What the display was
// sent, read back with the screen decoder: record numbers, the instruction
// rows of the last records in QEMU's order with the reference disassembly,
// and the status line of the pointed record with "C-R:" once REF is set,
// "C-Z:", and "file: " with the file's name for the loaded file; narrowed,
// the window's status line drops "C-R:" but keeps "C-Z:".  The screenshots
// are kept in the build directory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/ui.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "symbols/symlife.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/list_reference.h"
#include "tests/trace_display/list_rows.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/display/listwin.h"
#include "trace/methods/anahw.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

using listrows::Kind;
using listrows::Row;

class TraceListDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_NE(EMU_ModeFlags() & kEmuModeSimulator, 0u);
    started_ = true;
    LOAD_RegisterCommands();
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + listref::ProgramFixtures() + "flow2.elf"), "");
    pcs_ = listref::Pcs();
    reference_ = listref::Reference();
    ASSERT_GT(pcs_.size(), 10000u);
    listref::WriteFile(dir_ / "flow2.ad",
                       tracewriter::Build(listref::FetchTrace(pcs_, listref::Code(), pcs_.size())));
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      SYM_Init();
    }
    simtest::ReleaseSimulator();
    DebuggerDisplayTest::TearDown();
  }

  static std::string Run(const std::string& line) { return simtest::Run(line); }

  // Draws until no window asks for another pass (a list builds its lines
  // in slices), then plays the new requests on the server.
  void Show() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    for (int pass = 0; pass < 200 && WIN_DrawIncomplete(); ++pass) WIN_RedrawPass();
    EXPECT_FALSE(WIN_DrawIncomplete());
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }

  // The window's rows as the display holds them, control glyphs as '*'
  // (as the print file writes them).
  static std::vector<std::string> Rows(const ScreenDecoder& d, const WindowRecord& w) {
    std::vector<std::string> rows;
    for (int line = 0; line < w.geometry.height; ++line) {
      std::string text = d.RowText(w.number, line);
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '*';
      rows.push_back(text);
    }
    return rows;
  }

  static ScreenDecoder Decoded() {
    ScreenDecoder d;
    for (const auto& r : ScreenRecorder::Requests()) d.Apply(r.stream);
    return d;
  }

  std::vector<std::uint32_t> pcs_;
  std::map<std::uint32_t, listref::Instruction> reference_;
  std::size_t sent_ = 0;
  bool started_ = false;
};

TEST_F(TraceListDisplayTest, ListShowsRecordsInstructionsAndTheStatusLineOfThePointedRecord) {
  struct Case {
    const char* name;
    bool loaded;  // the QEMU run as a file, else the simulator's recording of the program
  };
  const Case cases[] = {{"loaded file", true}, {"recording", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (WindowRecord* old = WIN_At(0)) WIN_Close(*old);
    if (c.loaded) {
      ASSERT_EQ(Run("Trace.LOAD " + (dir_ / "flow2.ad")), "");
    } else {
      // Every bus cycle of the run up to the program's final break.
      ASSERT_EQ(Run("Trace.METHOD Analyzer"), "");
      ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
      ASSERT_EQ(Run("Analyzer.SIZE 32768."), "");
      ASSERT_EQ(Run("Analyzer.Init"), "");
      ASSERT_EQ(Run("Analyzer.Arm"), "");
      ASSERT_EQ(Run("Go"), "");
      for (int i = 0; i < 400 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
      ASSERT_EQ(EMU_RunState(), 0);
      // The stop is waited for here without the program's poll loop, so
      // the analyzer may still be armed: a list reads it only when off.
      if (ANA_StateValue() == 1) {
        ASSERT_EQ(Run("Analyzer.OFF"), "");
      }
    }
    ASSERT_EQ(Run("WINPOS 0. 0. 100. 30. , , tl"), "");
    ASSERT_EQ(Run("Trace.List List.Asm DEFault"), "");
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    TraceWindowState* state = TRACE_ListState(*w);
    ASSERT_NE(state, nullptr);
    TraceObject* object = state->Object();
    ASSERT_NE(object, nullptr);
    Show();

    // Without a start record the last record stands on the bottom line:
    // the instruction rows are the last ones QEMU executed, in its order.
    const std::vector<std::string> shown = Rows(Decoded(), *w);
    std::string screen;
    for (const std::string& line : shown) screen += line + "\n";
    SCOPED_TRACE(screen);
    const std::vector<Row> rows = listrows::ParseAll(shown);
    std::vector<std::string> instructions;
    std::vector<int> records;
    for (const Row& r : rows) {
      if (r.kind == Kind::Instruction) instructions.push_back(r.text);
      if (r.kind == Kind::Record) {
        records.push_back(r.number);
        // Nothing but blanks in the flow-text column of a fetch record.
        EXPECT_EQ(r.text.find('*'), std::string::npos) << r.number << ": " << r.text;
      }
    }
    ASSERT_GT(records.size(), 5u);
    ASSERT_GT(instructions.size(), 5u);
    EXPECT_EQ(records.back(), object->Last());
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i], records[i - 1] + 1);
    // The rows below the bottom record (its own instruction) are not
    // shown: the sequence ends a few instructions before QEMU's last.
    std::size_t end = pcs_.size();
    auto matches = [&](std::size_t e) {
      for (std::size_t i = 0; i < instructions.size(); ++i) {
        const auto it = reference_.find(pcs_[e - instructions.size() + i]);
        if (it == reference_.end() || !listrows::CompareInstruction(it->second.dis, instructions[i]).empty())
          return false;
      }
      return true;
    };
    while (end > pcs_.size() - 4 && !matches(end)) --end;
    EXPECT_TRUE(matches(end)) << "the instruction rows are not the last ones QEMU executed";

    // The status line of the pointed record: with REF set, then with the
    // window narrowed.
    *object->refCell = object->Last() - 10;
    state->cursorRecord = object->Last() - 3;
    WIN_SetInputFocus(*w);
    Show();
    std::string status = Decoded().statusFields[0].second;
    EXPECT_NE(status.find("C-R: +7."), std::string::npos) << status;
    EXPECT_NE(status.find("C-Z: "), std::string::npos) << status;
    EXPECT_LT(status.find("C-R:"), status.find("C-Z:")) << status;
    EXPECT_EQ(status.find("file: flow2.ad") != std::string::npos, c.loaded) << status;

    // The REF part stays while the text before it ends left of the
    // window's width - 17.
    const std::size_t before = status.find("  |  C-R:");
    ASSERT_NE(before, std::string::npos);
    struct Narrow {
      int width;
      bool ref;
    };
    for (const Narrow n : {Narrow{static_cast<int>(before) + 18, true}, Narrow{static_cast<int>(before) + 17, false}}) {
      SCOPED_TRACE(n.width);
      WIN_ResizeRequest(*w, n.width, 30);
      Show();
      status = Decoded().statusFields[0].second;
      EXPECT_EQ(status.find("C-R:") != std::string::npos, n.ref) << status;
      EXPECT_NE(status.find("C-Z: "), std::string::npos) << status;
    }

    const x11test::Player::WindowInfo info = player_.Window(w->number);
    ASSERT_NE(info.shell, 0u);
    EXPECT_GT(WaitForInk(info.shell, 1), 0);
    Screenshot(std::string("x11_trace_list_") + (c.loaded ? "file" : "recording") + ".png");
    *object->refCell = static_cast<std::int32_t>(0x80000000u);
  }
}

}  // namespace
