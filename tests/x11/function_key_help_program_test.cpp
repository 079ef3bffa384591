// The real program on the X display (Xvfb, the shipped configuration, no
// window open): the help key (F1) pressed over the empty command line shows
// the help pop-up of the command line, drawn with text, and opens no help
// window.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

namespace {

using namespace std::chrono_literals;

class FunctionKeyHelpTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ofstream(dir_ + "/start.cmm") << "SYStem.Up\n";
    return {"-c", std::string(KVN_SOURCE_DIR "/sys/config.kvn,") + dir_ + "/start.cmm"};
  }
};

TEST_F(FunctionKeyHelpTest, F1OnTheCommandLineShowsItsHelpPopup) {
  // Keys typed before the core waits for input the first time are dropped:
  // the key is pressed again until the pop-up comes.
  unsigned long popup = 0;
  for (int attempt = 0; attempt < 5 && !popup; ++attempt) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "F1"}));
    for (int i = 0; i < 40 && !popup; ++i) {
      for (unsigned long p : Popups(display()))
        if (WindowGeometry(p).height > 20) popup = p;
      if (!popup) std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_NE(popup, 0u) << "F1 showed no help pop-up";
  // The pop-up holds text: dark pixels on its light ground.
  int ink = 0;
  for (int i = 0; i < 50 && ink < 30; ++i) {
    ink = 0;
    for (unsigned long p : Capture(popup).pixels) ink += Luminance(p) < 100;
    if (ink < 30) std::this_thread::sleep_for(100ms);
  }
  Screenshot("x11_f1_help.png");
  EXPECT_GE(ink, 30) << "the pop-up shows no text";
  EXPECT_FALSE(WindowNamed("HELP", 100ms)) << "F1 on the command line opened the help window";
}

}  // namespace
