// Typing while the simulator runs: the example program loops on the
// built-in simulator with a TERM window open, and a line typed at 20 ms per
// key is taken as it is typed, so that the command it names runs right
// after the last key (its window, titled with the line, opens).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

class TypingProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ofstream(dir_ + "/run.cmm") << "DO " KVN_SOURCE_DIR "/sys/example/start.cmm\n"
                                        "TERM.METHOD SINGLEE\n"
                                        "TERM 0x10010000 0x10010004\n"
                                        "Go\n";
    return {"-c", KVN_SOURCE_DIR "/sys/config.kvn," + dir_ + "/run.cmm"};
  }
};

TEST_F(TypingProgramTest, ALineTypedWhileTheTargetRunsIsTakenAtOnce) {
  ASSERT_TRUE(WindowNamed("B::TERM 0x10010000 0x10010004")) << program_.Stop();
  const std::string line = "Data.dump P:0x10000100--0x10000FFF";
  ASSERT_EQ(line.size(), 34u);
  // Typed keys are taken once the start-up script has ended: a first
  // command typed until it runs shows that (the target runs on).
  ASSERT_TRUE(OpenByTyping({"AREA"}, "B::AREA")) << program_.Stop();
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"type", "--delay", "20", line}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WindowNamed("B::" + line));
  const auto shown = std::chrono::steady_clock::now() - typed;
  // Before input was taken between run slices this took seconds (a slice
  // per key); it takes a small part of a second now.
  EXPECT_LT(shown, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count() << " ms";
  Screenshot("x11_typing_running.png");
}

}  // namespace
