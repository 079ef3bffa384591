// The peripheral window on the built-in simulator ("SIM"): registers read
// from the simulated memory, a stepped field written back to it.
#include <gtest/gtest.h>

#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/sim_debugger.h"
#include "views/per.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Runs a peripheral window on the simulator instead of a memory image. The fixture sets up the
// window system and then brings the system up, so commands reach simulated memory. The test writes
// two registers, draws them from a definition file, steps a field and checks the result both in
// memory and in the redrawn row.
class PerSimTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static std::string Line(WindowRecord& w, int line) {
    // The low byte of a cell is its character. The loop stops at the content width or at the
    // buffer's right edge, whichever comes first.
    std::string s;
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    for (int i = 0; i < w.contentWidth && i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static std::string Print(const std::string& expression) {
    WIN_ClearMessageLine();
    if (!Run("PRINT " + expression).empty()) return "error";
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
};

TEST_F(PerSimTest, TheWindowReadsAndWritesTheSimulatedMemory) {
  const std::string file = tempDir_ + "/dev.per";
  WriteFile(file,
            "BASE D:0x2000\n"
            "GROUP.LONG 0x0--0x7 \"DEV\"\n"
            "LINE.LONG 0x0 \"CR\"\n"
            "BITFLD.LONG 0x0 0--1 \" MODE \" \"a,b,c,d\"\n"
            "LINE.LONG 0x4 \"DR\"\n");
  // The low two bits of 0x12345672 are 2, so MODE shows its third text, "c". One step makes them
  // 3, giving 0x12345673 and "d", with the other bits unchanged.
  ASSERT_EQ(Run("Data.Set D:0x2000 %Long 0x12345672 0xCAFE0001"), "");
  ASSERT_EQ(Run("PER.ReProgram " + file), "");
  ASSERT_EQ(Run("PER.view"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  EXPECT_EQ(Line(*w, 1), "DEV");
  EXPECT_EQ(Line(*w, 2).substr(0, 14), "CR    12345672");
  EXPECT_NE(Line(*w, 2).find(" MODE c"), std::string::npos) << Line(*w, 2);
  EXPECT_EQ(Line(*w, 3).substr(0, 14), "DR    CAFE0001");
  // Stepping the field runs the change command on the simulated core.
  const PerElement* mode = nullptr;
  // Both element arrays end at an entry whose kind is zero.
  for (PerElement* e = PER_WindowElements(*w); e->kind; ++e)
    if (e->role == PerRole::Group)
      for (const PerElement* f = e->fields; f->kind; ++f)
        if (f->role == PerRole::BitValue) mode = f;
  ASSERT_NE(mode, nullptr);
  PER_ChangeField(*mode, true, 0);
  EXPECT_EQ(Print("Data.Long(D:0x2000)"), "12345673");
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  EXPECT_NE(Line(*w, 2).find(" MODE d"), std::string::npos) << Line(*w, 2);
}

}  // namespace
