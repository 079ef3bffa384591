// The host system commands RADIX and QUIT.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tools/hostcmd.h"

namespace {

class HostCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_InitAll();
  }
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // The exit code of a typed line, -1 when the program goes on.
  static int ExitCodeOfTyped(const char* line) {
    try {
      CBF_ExecuteAsTyped(line);
    } catch (const CoreExit& e) {
      return e.code;
    }
    return -1;
  }
};

TEST_F(HostCommandTest, RadixShowsTheModeAndSetsIt) {
  struct Case {
    const char* line;
    const char* shown;
    int mode;
  };
  for (const Case& c : {Case{"RADIX", "radixmode: Hex", 16}, Case{"RADIX Decimal", "radixmode: Decimal", 10},
                        Case{"radix c", "radixmode: Classic", 0}, Case{"RADIX HEX", "radixmode: Hex", 16},
                        Case{"::RADIX D", "radixmode: Decimal", 10}}) {
    EXPECT_EQ(CBF_ExecuteAsTyped(c.line), 1) << c.line;
    EXPECT_EQ(Line(), c.shown) << c.line;
    EXPECT_EQ(CBF_RadixMode(), c.mode) << c.line;
  }
}

TEST_F(HostCommandTest, RadixWithAWrongWordChangesNothing) {
  EXPECT_EQ(CBF_ExecuteAsTyped("RADIX H X"), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_nomorearg");
  EXPECT_EQ(CBF_ExecuteAsTyped("RADIX OCTAL"), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_invcomm");
  EXPECT_EQ(CBF_RadixMode(), 16);
}

TEST_F(HostCommandTest, RadixRunByAProgramShowsNoState) {
  EXPECT_EQ(CBF_Execute("RADIX D"), 1);
  EXPECT_EQ(CBF_RadixMode(), 10);
  EXPECT_EQ(WIN_MessageKind(), kMsgNone);
}

std::vector<int> g_events;

TEST_F(HostCommandTest, QuitTellsTheDevicesThenEndsWithItsValue) {
  g_events.clear();
  DEV_Host()->query = [](int v) {
    g_events.push_back(100 + v);
    return 0;
  };
  DEV_Debugger()->exit = [](int code) { g_events.push_back(200 + code); };
  EXPECT_EQ(ExitCodeOfTyped("QUIT 3"), 3);
  EXPECT_EQ(g_events, (std::vector<int>{100, 203}));
  EXPECT_EQ(ExitCodeOfTyped("QUIT"), 0);
  EXPECT_EQ(ExitCodeOfTyped("QUIT 12."), 12);
}

TEST_F(HostCommandTest, QuitWithAWrongArgumentDoesNotEnd) {
  EXPECT_EQ(ExitCodeOfTyped("QUIT 3 4"), -1);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_nomorearg");
  EXPECT_EQ(ExitCodeOfTyped("QUIT x"), -1);
  EXPECT_EQ(WIN_MessageHelpKey(), "##sym_notfnd");  // x is a symbol name
  // The failed line stays in the command line for editing.
  EXPECT_EQ(CBF_TypedText(), "QUIT x");
}

TEST_F(HostCommandTest, HostTableOffersTheDevicesAndTheScriptCommands) {
  CBF_ClearCompletions();
  CBF_CompleteKeyword(COM_HostTable, "", 0);
  const std::string list = "\n" + CBF_CompletionList() + "\n";
  for (const char* name : {"B", "ZOV", "S", "RPT", "RADIX", "QUIT"}) {
    EXPECT_NE(list.find("\n" + std::string(name) + "\n"), std::string::npos) << name;
  }
}

}  // namespace
