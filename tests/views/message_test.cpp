#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "tests/support/core_fixture.h"
#include "window/win.h"

namespace {

class MessageTest : public CoreTest {
 protected:
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  static std::string LastLog() {
    std::size_t n = AREA_LineCount(0);
    return n ? AREA_LineText(0, n - 1) : std::string();
  }
  static std::uint16_t Attr(std::size_t i) { return static_cast<std::uint16_t>(WIN_MessageCell(i) >> 8); }
};

TEST_F(MessageTest, ErrorKeysAndLiteralsOnTheLine) {
  struct Case {
    const char* key;
    const char* shown;
  } cases[] = {{"#win_queueover", "error occurred, id='#win_queueover'"},  // no help database here
               {"##cbf_invcomm", "error occurred, id='##cbf_invcomm'"},
               {"!!no such file", "no such file"}};
  for (const Case& c : cases) {
    WIN_ShowError(c.key);
    EXPECT_EQ(Line(), c.shown) << c.key;
    EXPECT_EQ(WIN_MessageKind(), kMsgError);
    EXPECT_EQ(WIN_MessageHelpKey(), c.key);
    EXPECT_EQ(LastLog(), c.shown);
    EXPECT_TRUE(WIN_ErrorShown());
  }
}

TEST_F(MessageTest, WarningWithLiteralShowsTextWithoutMarker) {
  WIN_ShowWarningKey("!!check the cable");
  EXPECT_EQ(Line(), "Warning: check the cable");
  EXPECT_EQ(WIN_MessageKind(), kMsgError);
}

TEST_F(MessageTest, InfoAfterErrorIsRefusedButStillLogged) {
  WIN_ShowError("#emu_nomonitor");
  WIN_Info("state: running");
  EXPECT_EQ(Line(), "error occurred, id='#emu_nomonitor'");
  EXPECT_EQ(WIN_MessageKind(), kMsgError);
  EXPECT_EQ(LastLog(), "state: running");
  // Once the error is cleared the information is shown again.
  WIN_ClearMessageOfKind(kMsgError);
  WIN_Info("state: stopped");
  EXPECT_EQ(Line(), "state: stopped");
}

// Without a display nobody sees the message line: each text that it shows or
// logs also goes to the console, with control bytes made blanks (a text may
// carry outside bytes, such as a file name) and the padding dropped.
TEST_F(MessageTest, WithoutADisplayEveryMessageAlsoGoesToTheConsole) {
  WIN_Info("with a display");
  EXPECT_TRUE(Console().empty());
  DRV_SetScreenOff(true);
  WIN_Message("hello");
  WIN_ShowError("!!no such file");
  WIN_Info("state: running");  // refused by the error, but logged
  WIN_FatalError("KVNTMP directory not accessible");
  WIN_Message("file \x1b[2Jname\x9b" "1m   ");
  WIN_Message("");
  EXPECT_EQ(CBF_TryCall([](void*) { WIN_Error("#win_queueover"); }, nullptr), 0);
  EXPECT_EQ(Console(), (std::vector<std::string>{"hello", "no such file", "state: running",
                                                 "KVNTMP directory not accessible", "file  [2Jname 1m",
                                                 "error occurred, id='#win_queueover'"}));
}

TEST_F(MessageTest, ErrorfMakesLiteralUnlessKey) {
  WIN_Errorf("value %d out of range", 17);
  EXPECT_EQ(WIN_MessageHelpKey(), "!!value 17 out of range");
  EXPECT_EQ(Line(), "Warning: value 17 out of range");
  WIN_Errorf("%s", "#cbf_valtoolarge");
  EXPECT_EQ(WIN_MessageHelpKey(), "#cbf_valtoolarge");
}

TEST_F(MessageTest, HostErrorNamesModuleAndStopsScript) {
  ZEV_Run();
  WIN_HostError("FILE", "error %d while reading", 5);
  EXPECT_EQ(WIN_MessageHelpKey(), "!!Host:FILE: error 5 while reading");
  EXPECT_EQ(Line(), "Host:FILE: error 5 while reading");
  EXPECT_FALSE(ZEV_IsRunning());
}

TEST_F(MessageTest, OutsideTextIsNeverAFormat) {
  // Texts from outside reach the message operations as plain text: format
  // directives in them are shown, not interpreted.
  WIN_Info("100%s %n %x done");
  EXPECT_EQ(Line(), "100%s %n %x done");
  WIN_HostError("%s%n", "read %s", "a%nb");
  EXPECT_EQ(Line(), "Host:%s%n: read a%nb");
  WIN_Errorf("%s", "50%% %d");
  EXPECT_EQ(Line(), "Warning: 50%% %d");
}

void RaiseQueueOver(void*) { WIN_Error("#win_queueover"); }

TEST_F(MessageTest, ErrorInsideTryCallReturnsZeroAndCallerGoesOn) {
  int depthBefore = CBF_TrapDepth();
  EXPECT_EQ(CBF_TryCall(&RaiseQueueOver, nullptr), 0);
  EXPECT_EQ(CBF_TrapDepth(), depthBefore);
  EXPECT_EQ(Line(), "error occurred, id='#win_queueover'");
  EXPECT_EQ(CBF_TryCall([](void*) {}, nullptr), 1);
}

TEST_F(MessageTest, ErrorWithoutCommandTrapEndsAtSystemTrapAndLoopGoesOn) {
  SYS_Startup();
  SYS_EnterLoop();
  // An unknown input word raises outside any command trap.
  Feed({0x1234});
  EXPECT_NO_THROW(SYS_RunStep());
  EXPECT_EQ(Line(), "illegal key 1234");
  EXPECT_EQ(CBF_TrapDepth(), 0);
  Feed({0x6101});
  EXPECT_NO_THROW(SYS_RunStep());
}

TEST_F(MessageTest, NotImplementedAndMemoryOverflow) {
  EXPECT_EQ(CBF_TryCall([](void*) { WIN_ErrNotImplemented(); }, nullptr), 0);
  EXPECT_EQ(Line(), "error occurred, id='#notimp'");
  EXPECT_EQ(CBF_TryCall([](void*) { WIN_ErrMemory(); }, nullptr), 0);
  EXPECT_EQ(Line(), "memory overflow");
  EXPECT_EQ(Attr(0), kMsgAttrFatal);
}

}  // namespace
