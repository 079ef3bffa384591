// The processor's own peripheral file: PER.view without a name opens it
// from the system directory, and its control-register rows follow the
// registers of the simulated processor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tests/support/sim_debugger.h"
#include "views/per.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Opens the default peripheral window on the simulated processor and checks it as text. SetUp
// brings the target up, prepares the windows and copies the description into the system directory,
// which must happen before PER.view looks for it. The tests then change registers by command,
// redraw, and read rows back out of the window's cell buffer through Line and RowOf. A row read
// without the redraw would not show the new value.
class PerDefaultTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    ASSERT_EQ(Run("SYStem.Up"), "");
    FILE_Init();  // the system directory of the fixture
    // With the error code passed in, copy_file reports a failure here instead of throwing, and the
    // assertion can print the reason.
    std::error_code ec;
    std::filesystem::copy_file(KVN_SOURCE_DIR "/sys/pernios.per", systemDir_ + "/pernios.per",
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  static std::string Line(WindowRecord& w, int line) {
    std::string s;
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    for (int i = 0; i < w.contentWidth && i < w.bufferWidth - w.bufferLeft; ++i) {
      // Only the low byte of a cell is its character. Unprintable ones become '.', so columns keep
      // their places, and trailing blanks are cut.
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The first row that starts with the text, or "".
  static std::string RowOf(WindowRecord& w, const std::string& start) {
    for (int line = 0; line < w.contentHeight && line < 200; ++line) {
      const std::string s = Line(w, line);
      // The match is at the start of the row, so "status" does not find "estatus".
      if (s.compare(0, start.size(), start) == 0) return s;
    }
    return "";
  }
};

TEST_F(PerDefaultTest, TheDefaultFileIsNamedAfterTheProcessor) {
  EXPECT_STREQ(PER_DefaultFileNames(), "pernios.per");
}

TEST_F(PerDefaultTest, ControlRegisterRowsShowTheCurrentRegisters) {
  // The expected text is 18 characters: the name padded to 10 columns, then eight hex digits.
  struct Case {
    const char* command;
    const char* row;
    const char* shown;
  };
  const Case cases[] = {
      {"Register.Set STATUS 0x00800001", "status", "status    00800001"},
      {"Register.Set ESTATUS 0x3", "estatus", "estatus   00000003"},
      {"Register.Set IENABLE 0x41", "ienable", "ienable   00000041"},
      {"Register.Set EXCEPTION 0x80000018", "exception", "exception 80000018"},
      {"Register.Set BADADDR 0x10000402", "badaddr", "badaddr   10000402"},
      {"Register.Set CONFIG 0x1", "config", "config    00000001"},
      {"Register.Set MPUBASE 0x10000041", "mpubase", "mpubase   10000041"},
      {"Register.Set MPUACC 0x20000023", "mpuacc", "mpuacc    20000023"},
  };
  ASSERT_EQ(Run("PER.view"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command << ": ";
    WIN_DrawAll(1);
    const std::string row = RowOf(*w, c.row);
    EXPECT_EQ(row.substr(0, 18), c.shown) << c.command << ": " << row;
  }
  // The bit fields of the status row follow the value.
  EXPECT_NE(RowOf(*w, "status").find(" PIE on"), std::string::npos) << RowOf(*w, "status");
  // Clears bit 0 only. Until here STATUS still held 0x00800001 from the first case, as the later
  // cases wrote other registers.
  ASSERT_EQ(Run("Register.Set STATUS 0x00800000"), "");
  WIN_DrawAll(1);
  EXPECT_NE(RowOf(*w, "status").find(" PIE off"), std::string::npos) << RowOf(*w, "status");
  // The fields of the exception, config and mpubase rows.
  struct Field {
    const char* row;
    const char* text;
  };
  const Field fields[] = {
      {"exception", " ECCFTL yes"}, {"exception", " CAUSE 06"}, {"config", " PE on"},
      {"config", " ANI off"},       {"mpubase", " D data"},
  };
  for (const Field& f : fields)
    EXPECT_NE(RowOf(*w, f.row).find(f.text), std::string::npos) << f.text << ": " << RowOf(*w, f.row);
  // The board's peripherals have their groups.
  EXPECT_EQ(RowOf(*w, "UART"), "UART");
  // Comparing the whole row demands that the headline stands alone, not merely that some row
  // starts with this name.
  EXPECT_EQ(RowOf(*w, "TIMER0"), "TIMER0");
}

}  // namespace
