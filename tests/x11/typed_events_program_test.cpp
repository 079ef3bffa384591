// The keys of a command typed into kvnview's command line as the core gets
// them: its input log shows one command-line event per key and the line
// sent to run on Enter, the same events that kvnview-win gives the core for
// the same keys (its test compares its log with the same list).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/win32/typed_events.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

class TypedEventsProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    return ScriptArguments("SYStem.Up\nQDIAG " + dir_ + "/events.log\n");
  }
  std::string Log() {
    std::ifstream in(dir_ + "/events.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(TypedEventsProgramTest, ATypedDumpGivesOneEventPerKeyAndTheLineOnEnter) {
  ASSERT_TRUE(OpenByTyping({"Data.dump 0x1000"}, "B::Data.dump 0x1000")) << program_.Stop();
  // The log is closed by the next command and read when it has come.
  TypeLine("QDIAG");
  const std::vector<std::string> expected = typedevents::Expected("Data.dump 0x1000");
  std::vector<std::string> events;
  for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    const std::string log = Log();
    if (log.find(" 6202 0005 0005 0001 ") != std::string::npos) {
      events = typedevents::FromLog(log);
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(events, expected);
}

}  // namespace
