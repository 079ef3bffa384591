// The ART trace of the built-in simulator for the list window tests: one
// add instruction per step, as run control reports a single step.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "tests/support/sim_debugger.h"
#include "trace/art.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "window/win.h"

namespace listtest {

// The list and chart commands (as at start-up), the system up and the ART
// trace as the current method with `count` steps (records -count to -1);
// step i (1 to count) executes at pc(i).
template <class Pc>
void StartArtTrace(std::uint32_t count, Pc pc) {
  TRACE_RegisterListCommands();
  CHART_RegisterCommands();
  ASSERT_EQ(simtest::Run("SYStem.Up"), "");
  ASSERT_EQ(simtest::Run("Trace.METHOD ART"), "");
  ASSERT_EQ(simtest::Run("ART.RESET"), "");
  const std::uint8_t add[4] = {0x44, 0x00, 0x80, 0x10};
  for (std::uint32_t i = 1; i <= count; ++i) {
    ART_NoteInstruction(add, 4);
    EMU_RegisterContext(kRegCurrent)[kRegWordPp] = pc(i);
    ART_RecordStep(3);
    ART_NotifyStop();
  }
  ASSERT_GE(ART_Source().stateFn(&ART_Source(), nullptr), 0);
  ASSERT_EQ(ART_Source().First(), -static_cast<std::int32_t>(count));
  ASSERT_EQ(ART_Source().Last(), -1);
}

// The command lines that reached the command processor through Capture,
// without the device prompt in front.
inline std::vector<std::string> g_executed;

// A command handler that keeps its whole line in g_executed.
inline int Capture(std::uintptr_t) {
  const std::string text = CBF_ParseText();
  const std::size_t prompt = text.find("::");
  g_executed.push_back(prompt == std::string::npos ? text : text.substr(prompt + 2));
  CBF_SetParseCursor(text.size());
  return 1;
}

// A command of a root table that Capture handles.
constexpr CommandEntry Word(const char* name) { return {kCmdCommand, name, nullptr, name, 0, &Capture, nullptr}; }

// The row of the window's button table with the label (its end row when
// none has it).
inline const CommandEntry* ButtonRow(const WindowRecord& window, const char* label) {
  const CommandEntry* row = window.buttonTable;
  while (row->flags && std::string(row->label) != label) ++row;
  return row;
}

// Presses the window's button with the label: the help key of the error
// its handler gave.
inline std::string PressButton(WindowRecord& window, const char* label) {
  const CommandEntry* row = ButtonRow(window, label);
  EXPECT_NE(row->flags, 0u) << label;
  WIN_ClearMessageLine();
  WIN_SetCurrent(&window);
  if (row->flags) row->handler(row->value);
  return std::string(WIN_MessageHelpKey());
}

// The message line's text, without the blanks at its end.
inline std::string MessageText() {
  char text[kMessageCells + 1] = {};
  WIN_CopyMessageText(text, sizeof text);
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs a print command line with the folder as the current one; what Run
// gave (empty on success) and the lines of the print file kvn.lst there.
inline void PrintInFolder(const std::filesystem::path& folder, const std::string& line, std::string* error,
                          std::vector<std::string>* lines) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  FILE_UpdateCurrentDir();
  *error = simtest::Run(line);
  std::ifstream in(folder / "kvn.lst");
  for (std::string text; std::getline(in, text);) lines->push_back(text);
  EXPECT_EQ(chdir(here), 0);
  FILE_UpdateCurrentDir();
}

// The debugger's command processor with the ART trace of kArtRecords
// steps at 0x1004, 0x1008 ...
class ArtCommandTest : public SimDebuggerTest {
 protected:
  static constexpr int kArtRecords = 20;  // records -20 to -1

  void SetUp() override {
    SimDebuggerTest::SetUp();
    StartArtTrace(kArtRecords, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  }

  // Runs the command line, which is to open one window; that window.
  static WindowRecord* Open(const std::string& line) {
    const int before = WIN_Count();
    EXPECT_EQ(Run(line), "") << line;
    return WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
  }

  // Runs a handler on the window; the help key of the error it gave.
  static std::string Press(WindowRecord& window, CommandHandler handler, std::uintptr_t value) {
    WIN_ClearMessageLine();
    WIN_SetCurrent(&window);
    handler(value);
    return std::string(WIN_MessageHelpKey());
  }
};

}  // namespace listtest
