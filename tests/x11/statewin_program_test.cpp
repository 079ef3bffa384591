// The LOGGER and SNOOP state windows of the real program on Xvfb: each
// control of the window (its place, its size and its pixels) is compared
// with the copy in fixtures/statewin/, and a click on the AutoArm check box
// turns the option off and a second click on again, each shown in the box.
// record.sh there writes the copies again from the program as it is built
// (KVN_STATEWIN_RECORD names the folder to write them to).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

const std::string kCopies = std::string(KVN_SOURCE_DIR) + "/tests/x11/fixtures/statewin/";

struct Case {
  const char* name;
  const char* title;      // the window's title: the state windows have none of their own
  const char* open;
  const char* autoArm;   // the option the check box turns
  std::size_t box;       // the AutoArm check box: its index among the controls, top to bottom, left to right
};
const Case kCases[] = {
    {"logger", " ", "LOGGER.STATE", "LOGGER.AA", 32},
    {"snoop", " ", "SNOOP.STATE", "SNOOP.AA", 13},
};

class StateWindowProgramTest : public ProgramDisplayTest, public ::testing::WithParamInterface<Case> {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\nLOGGER.RESet\nSNOOP.RESet\n"
           << "WinPOS 0. 0. 80. 16.\n"
           << GetParam().open << "\n";
    return ScriptArguments(script.str());
  }

  // A control of the window: its place in the window and its pixels.
  struct Control {
    unsigned long window = 0;
    Geometry at;
    std::uint64_t pixels = 0;
    std::string Line() const {
      char line[96];
      std::snprintf(line, sizeof line, "%d,%d %dx%d %016llx", at.x, at.y, at.width, at.height,
                    static_cast<unsigned long long>(pixels));
      return line;
    }
  };
  static std::uint64_t Hash(const Image& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (const unsigned long p : image.pixels) h = (h ^ (p & 0xFFFFFF)) * 1099511628211ull;
    return h;
  }
  // The controls of the window, top to bottom, left to right, each with
  // the hash of its pixels.
  std::vector<Control> Controls(unsigned long window) {
    std::vector<Control> controls;
    for (const ProgramDisplayTest::Control& c : ProgramDisplayTest::Controls(window))
      controls.push_back(Control{c.window, c.at, Hash(c.pixels)});
    return controls;
  }
  static std::string Lines(const std::vector<Control>& controls) {
    std::string text;
    for (const Control& c : controls) text += c.Line() + "\n";
    return text;
  }
  // The controls once they are as wanted (or stay the same for a while
  // when nothing is wanted); the last seen after 30 s.
  std::vector<Control> ControlsShowing(unsigned long window, const std::string& wanted) {
    std::vector<Control> last = Controls(window);
    int same = 0;
    for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      if (!wanted.empty() && Lines(last) == wanted) break;
      std::this_thread::sleep_for(100ms);
      std::vector<Control> now = Controls(window);
      same = Lines(now) == Lines(last) ? same + 1 : 0;
      last = std::move(now);
      if (wanted.empty() && same >= 10) break;
    }
    return last;
  }
  std::string Copy(const std::string& name) {
    std::ifstream in(kCopies + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Record(const std::string& name, const std::string& text) {
    std::ofstream(std::string(std::getenv("KVN_STATEWIN_RECORD")) + "/" + name, std::ios::binary) << text;
  }
  std::string Logged(const std::string& pattern) const { return WaitForLogLine(dir_ + "/run.log", pattern); }
};

TEST_P(StateWindowProgramTest, LooksAsRecordedAndAutoArmToggles) {
  const Case& c = GetParam();
  ASSERT_TRUE(WindowNamed(c.title, 90s)) << ::testing::PrintToString(Titles(std::regex(".*"))) << program_.Stop();
  const unsigned long window = WindowId(c.title);
  ASSERT_NE(window, 0u);
  const bool recording = std::getenv("KVN_STATEWIN_RECORD") != nullptr;
  const std::string name = c.name;

  // As opened: every control in its place, with its pixels.
  const std::string opened = recording ? std::string() : Copy(name + ".opened.txt");
  const std::vector<Control> controls = ControlsShowing(window, opened);
  if (recording) {
    Record(name + ".opened.txt", Lines(controls));
  } else {
    EXPECT_EQ(Lines(controls), opened) << c.name;
  }
  ASSERT_GT(controls.size(), c.box);
  const Control box = controls[c.box];

  // A click on AutoArm turns it off: the box shows it, the rest stays.
  Press(box.window);
  ASSERT_NE(Logged(std::string("^B::") + c.autoArm + " OFF$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::string off = recording ? std::string() : Copy(name + ".off.txt");
  const std::vector<Control> afterOff = ControlsShowing(window, off);
  if (recording) {
    Record(name + ".off.txt", Lines(afterOff));
  } else {
    EXPECT_EQ(Lines(afterOff), off) << c.name;
  }
  ASSERT_EQ(afterOff.size(), controls.size());
  EXPECT_NE(afterOff[c.box].pixels, box.pixels) << "the AutoArm box shows the option off";
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (i != c.box) {
      EXPECT_EQ(afterOff[i].Line(), controls[i].Line()) << i;
    }
  }

  // A second click turns it on again, as the window opened.
  Press(box.window);
  ASSERT_NE(Logged(std::string("^B::") + c.autoArm + " ON$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  EXPECT_EQ(Lines(ControlsShowing(window, Lines(controls))), Lines(controls)) << c.name;
  Screenshot(std::string("x11_statewin_") + c.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Methods, StateWindowProgramTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
