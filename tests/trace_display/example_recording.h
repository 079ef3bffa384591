// A real recording of the built-in simulator for trace display tests
// without a display: the example program of sys/example (demo.elf) run to
// main, then its first 400 bus cycles recorded by the Analyzer in Stack
// mode, the target stopped again.  Windows are opened at a screen line and
// drawn through the window system's passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "tests/support/load_fixture.h"
#include "trace/methods/anasim.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

class ExampleRecordingTest : public LoadTest {
 protected:
  static constexpr std::int32_t kRecords = 400;
  static constexpr int kCellWidth = 8, kCellHeight = 16;
  static inline const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/sys/example/demo.elf";

  void SetUp() override {
    LoadTest::SetUp();
    WIN_SetDisplayMaximum(300, 80, kCellWidth, kCellHeight);
    WIN_SetScreenSize(300, 80);
    ANA_RegisterSimulatorLayers();
    Up();
    for (const std::string& line : {"Data.LOAD.Elf " + kProgram, std::string("Go main")})
      ASSERT_EQ(Run(line), "") << line << ": " << Message();
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
    for (const std::string& line :
         {"Analyzer.SIZE " + std::to_string(kRecords) + ".", std::string("Analyzer.Mode Stack"),
          std::string("Analyzer.Init"), std::string("Analyzer.Arm"), std::string("Go")})
      ASSERT_EQ(Run(line), "") << line << ": " << Message();
    // The ring stops recording when it is full; the program runs on.
    auto recorded = [] {
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      return count;
    };
    for (int i = 0; i < 400 && recorded() < kRecords; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(recorded(), kRecords);
    ASSERT_EQ(Run("Break"), "");
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
  }
  void TearDown() override {
    WIN_ClearInputFocus();
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ANA_RegisterSimulatorLayers();
    LoadTest::TearDown();
  }
  static void WaitForStop() {
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
  }
  // Opens a window of `rows` lines at the line of the screen and draws it.
  static WindowRecord* Open(const std::string& command, int line, int rows = 20) {
    EXPECT_EQ(Run("WinPOS 0. " + std::to_string(line) + ". 120. " + std::to_string(rows) + "."), "");
    const int before = WIN_Count();
    EXPECT_EQ(Run(command), "") << command << ": " << Message();
    if (WIN_Count() != before + 1) return nullptr;
    WindowRecord* w = WIN_At(0);
    Draw();
    return w;
  }
  // Runs the window system's passes until every window is drawn.
  static void Draw() {
    for (int k = 0; k < 100; ++k) {
      WIN_SetDrawIncomplete(false);
      WIN_DrawPass();
      if (!WIN_DrawIncomplete()) break;
    }
    EXPECT_FALSE(WIN_DrawIncomplete());
  }
};
