// Group colours in the trace list of the real program on X (Xvfb): the
// records of steps through tests/trace_core/fixtures/flow.elf lie in a RED
// group and a BLUE group, and the list marks each record line with the
// colour of its group.  The colour cells carry attribute codes above 0xFF,
// which reach the display only for windows defined with wide attributes.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr unsigned long kRed = 0xFF0000;
constexpr unsigned long kBlue = 0x0000FF;
const std::string kTitle = "B::Trace.List";

class GroupColourProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "SYStem.Up\n"
           << "Data.LOAD.Elf " KVN_SOURCE_DIR "/tests/trace_core/fixtures/flow.elf\n"
           << "Trace.METHOD ART\n"
           << "&i=0.\nWHILE &i<30.\n(\n  Step\n  &i=&i+1.\n)\n"
           << "GROUP.Create \"low\" 0x10000080--0x1000009f /RED\n"
           << "GROUP.Create \"high\" 0x100000a0--0x10000fff /BLUE\n"
           << "WinPOS 0. 14. 90. 20.\n"
           << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  // How many pixels of the window have the colour.
  int Count(unsigned long window, unsigned long rgb) {
    const Image image = Capture(window);
    int n = 0;
    for (unsigned long p : image.pixels) n += (p & 0xFFFFFF) == rgb;
    return n;
  }
};

TEST_F(GroupColourProgramTest, RecordLinesShowTheColoursOfTheirGroups) {
  ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
  const unsigned long list = WindowId(kTitle);
  ASSERT_NE(list, 0u);
  // The list draws its lines after it opened: wait for both colours.
  int red = 0, blue = 0;
  for (int i = 0; i < 100 && (red == 0 || blue == 0); ++i) {
    std::this_thread::sleep_for(100ms);
    red = Count(list, kRed);
    blue = Count(list, kBlue);
  }
  Screenshot("x11_trace_list_group_colours.png");
  EXPECT_GT(red, 0) << "no RED group marker in the trace list";
  EXPECT_GT(blue, 0) << "no BLUE group marker in the trace list";
}

}  // namespace
