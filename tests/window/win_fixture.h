// Fixture for the window tests: the window system started on the recording
// display, and helpers that define and open windows and list their order.
#pragma once

#include <string>
#include <vector>

#include "core/dev.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "tests/support/screen_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class WindowTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    DEV_SetCurrent(DEV_Debugger());
  }

  WindowRecord* Define(const char* command, std::uint32_t flags = kDefReusable, int left = 9, int top = 2) {
    WIN_SetDefiningCommand(command, "emu:d.");
    return WIN_Define(flags, left, top, left, 1, 16);
  }
  WindowRecord* DefineOpen(const char* command, std::uint32_t flags = kDefReusable) {
    WindowRecord* w = Define(command, flags);
    if (w) WIN_Open();
    return w;
  }
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    for (int i = 0; i < WIN_Count(); ++i) names.push_back(WIN_At(i)->name);
    return names;
  }
};

// The page tests: the same windows, read by pages.
class PageTest : public WindowTest {};

}  // namespace
