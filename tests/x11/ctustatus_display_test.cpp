// The trigger-state window of timing programs (CTUSTATUS) on a real X
// server after a compile: a timing program is compiled for a probe whose
// function table this test gives (no probe module exists to hand one
// over), the window that "Analyzer.CTUSTATUS" draws is decoded and played
// to the display back end on Xvfb.  It shows the program's levels,
// counters, flag and the sources of the multiplexer inputs per level; the
// entries it does not use stay "unused" in the dim attribute.  A
// screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/trigger/zhta.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

using namespace x11test;

// A probe that knows the external lines "L0" to "L63" and keeps nothing.
int Line(const char** cursor, int) {
  if (**cursor != 'L' && **cursor != 'l') return -1;
  char* end = nullptr;
  const long v = std::strtol(*cursor + 1, &end, 10);
  if (end == *cursor + 1 || v < 0 || v > 63) return -1;
  *cursor = end;
  return static_cast<int>(v);
}
std::uint8_t g_soc[256];
CommandEntry g_none[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};

ZhExternalFunctionTable Probe() {
  ZhExternalFunctionTable t{};
  t.switchOff = t.takeOver = t.isArmed = t.prepareSelectorLookup = t.prepareConditionLookup = [] { return 0; };
  t.arm = [](int) { return 0; };
  t.readSettings = [](int* a, int* b, int* c, int* d) { *a = *b = *c = *d = 0; };
  std::memset(g_soc, 0xFF, sizeof g_soc);
  t.socTable = g_soc;
  t.parseExternalLine = t.parseSocLine = t.parseGroup = &Line;
  t.parseWord = [](const char**, int) -> const std::int32_t* { return nullptr; };
  for (const CommandEntry*& l : t.softkeyLists) l = g_none;
  t.downloadRam = t.writeProgramData = [](const std::uint8_t*, std::size_t) { return 1; };
  t.programCounters = [](int, int, int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t, int, int, int, int) { return 1; };
  return t;
}

using CtuStatusDisplayTest = DebuggerDisplayTest;

TEST_F(CtuStatusDisplayTest, AfterACompileTheWindowShowsHowTheProgramUsesTheTriggerUnit) {
  ZhExternalFunctionTable probe = Probe();
  ZHTA_ZH_Reset(&probe);
  ASSERT_TRUE(ZHTA_CompileText(false,
                               "EVENTCOUNTER ev 12.\nTIMECOUNTER tc 80.ns\nFLAGS fl\nSELECTOR sel EXT.L1 1\n"
                               "START: C ev,F.ON fl IF sel.DT\n"
                               "L1: GOTO START IF tc&&ev||fl||BUSA\n",
                               "c.tap"));
  ASSERT_EQ(CBF_Execute("B::Analyzer.CTUSTATUS"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  std::string screen;
  for (int line = 0; line < 30; ++line) screen += decoder.RowText(w->number, line) + "\n";
  // The lines of the pane and their places.
  auto row = [&](int line) { return decoder.RowText(w->number, line); };
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  EXPECT_EQ(trimmed(row(1)), "  0: START") << screen;
  EXPECT_EQ(trimmed(row(2)), "  1: L1") << screen;
  EXPECT_EQ(trimmed(row(3)), "  2: unused") << screen;
  // Counters: name at column 2, value at 18, type at 33.
  EXPECT_EQ(trimmed(row(7)).substr(0, 2 + 2), "  EV") << screen;
  EXPECT_EQ(row(7).substr(18, 3), "12.") << screen;
  EXPECT_EQ(row(7).substr(33, 5), "EVENT") << screen;
  EXPECT_EQ(row(8).substr(2, 2), "TC") << screen;
  EXPECT_EQ(row(8).substr(33, 4), "TIME") << screen;
  EXPECT_EQ(trimmed(row(9)), "  unused") << screen;
  EXPECT_EQ(trimmed(row(12)), "  FL") << screen;
  // The multiplexer table: the selector with its qualifier in level 0, the
  // flag and BUSA in level 1.
  EXPECT_EQ(row(17).substr(0, 4), "MUX0") << screen;
  EXPECT_EQ(row(17).substr(8, 6), "SEL.DT") << screen;
  EXPECT_EQ(row(17).substr(28, 2), "FL") << screen;
  EXPECT_EQ(row(18).substr(28, 5), "_BUSA") << screen;
  EXPECT_EQ(row(18).substr(8, 6), "unused") << screen;
  // "unused" is dim, a name is not.
  const std::uint32_t dim = decoder.Cell(w->number, 8, 18) & 0xFF00u;
  const std::uint32_t plain = decoder.Cell(w->number, 8, 17) & 0xFF00u;
  EXPECT_EQ(dim, kAttrNotCurrent & 0xFF00u);
  EXPECT_NE(dim, plain);

  for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 500), 500);
  Screenshot("x11_ctustatus.png");
}

}  // namespace
