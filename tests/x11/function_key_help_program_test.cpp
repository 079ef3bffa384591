// The real program on the X display (Xvfb, the shipped configuration): the
// help key (F1) pressed on the command line opens the help window, with its
// pages drawn.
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

TEST_F(FunctionKeyHelpTest, F1OnTheCommandLineOpensTheHelpWindow) {
  ASSERT_FALSE(WindowNamed("HELP", 100ms)) << "a help window is open before the key";
  // Keys typed before the core waits for input the first time are dropped:
  // the key is pressed again until the window opens.
  bool open = false;
  for (int attempt = 0; attempt < 5 && !open; ++attempt) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "F1"}));
    open = WindowNamed("HELP", 4s);
  }
  ASSERT_TRUE(open) << "F1 opened no help window";
  const unsigned long help = WindowId("HELP");
  const Geometry g = WindowGeometry(help);
  // Its page list holds text: dark pixels below the button rows.
  int ink = 0;
  for (int i = 0; i < 50 && ink < 100; ++i) {
    const Image page = Capture(help, 10, g.height / 6, g.width / 2, g.height / 2);
    ink = 0;
    for (unsigned long p : page.pixels) ink += Luminance(p) < 80;
    if (ink < 100) std::this_thread::sleep_for(100ms);
  }
  Screenshot("x11_f1_help.png");
  EXPECT_GE(ink, 100) << "the help window shows no text";
}

}  // namespace
