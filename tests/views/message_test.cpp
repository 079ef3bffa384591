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

struct KindCase {
  const char* name;
  void (*show)(std::string_view);
  std::uint32_t kind;
  std::uint16_t attribute;
  bool attention;
};

class MessageKinds : public MessageTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(MessageKinds, ShowsTextWithKindAttributeAndLogsIt) {
  const KindCase& c = GetParam();
  c.show("target halted");
  EXPECT_EQ(Line(), "target halted");
  EXPECT_EQ(WIN_MessageKind(), c.kind);
  EXPECT_EQ(Attr(0), c.attribute);
  EXPECT_EQ(WIN_MessageAttention(), c.attention);
  EXPECT_EQ(LastLog(), "target halted");
  EXPECT_FALSE(WIN_ErrorShown());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, MessageKinds,
    ::testing::Values(KindCase{"Message", &WIN_Message, kMsgMessage, kMsgAttrNormal, true},
                      KindCase{"Info", &WIN_Info, kMsgInfo, kMsgAttrNormal, false},
                      KindCase{"Highlighted", &WIN_MessageHighlighted, kMsgMessage, kMsgAttrHighlight, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTest, InterruptedIsHighlighted) {
  WIN_ErrInterrupted();
  EXPECT_EQ(Line(), "interrupted");
  EXPECT_EQ(Attr(0), kMsgAttrHighlight);
}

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

TEST_F(MessageTest, ErrorsAndMessagesReplaceAnError) {
  WIN_ShowError("#first");
  WIN_Message("second");
  EXPECT_EQ(Line(), "second");
  WIN_ShowError("#third");
  WIN_FatalError("fourth");
  EXPECT_EQ(Line(), "fourth");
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

TEST_F(MessageTest, FatalErrorUsesFatalAttributeAndItsHelpKey) {
  WIN_FatalError("CRITICAL SYSTEM ERROR (check AREA window)");
  EXPECT_EQ(Attr(0), kMsgAttrFatal);
  EXPECT_EQ(WIN_MessageKind(), kMsgError);
  EXPECT_EQ(WIN_MessageHelpKey(), "_win_fatalerror");
  EXPECT_EQ(LastLog(), "CRITICAL SYSTEM ERROR (check AREA window)");
}

TEST_F(MessageTest, LongMessageIsCutAt255) {
  std::string text(400, 'x');
  WIN_Message(text);
  EXPECT_EQ(WIN_MessageLength(), 255u);
  EXPECT_EQ(Line(), std::string(255, 'x'));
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

TEST_F(MessageTest, StateMessageOnlyForTypedCommands) {
  // Commands run by a program (scripts, menus, remote control) show no state.
  WIN_StateMessage("radixmode: Hex");
  EXPECT_EQ(WIN_MessageLength(), 0u);
  EXPECT_EQ(AREA_LineCount(0), 0u);
}

void RaiseQueueOver(void*) { WIN_Error("#win_queueover"); }
void RaiseWithoutKey(void*) {
  WIN_FatalError("memory overflow");
  WIN_Error(nullptr);
}

TEST_F(MessageTest, ErrorInsideTryCallReturnsZeroAndCallerGoesOn) {
  int depthBefore = CBF_TrapDepth();
  EXPECT_EQ(CBF_TryCall(&RaiseQueueOver, nullptr), 0);
  EXPECT_EQ(CBF_TrapDepth(), depthBefore);
  EXPECT_EQ(Line(), "error occurred, id='#win_queueover'");
  EXPECT_EQ(CBF_TryCall([](void*) {}, nullptr), 1);
}

TEST_F(MessageTest, ErrorWithoutKeyKeepsTheLine) {
  EXPECT_EQ(CBF_TryCall(&RaiseWithoutKey, nullptr), 0);
  EXPECT_EQ(Line(), "memory overflow");
}

TEST_F(MessageTest, NestedTrapsCatchInnermostFirst) {
  static int outerContinued = 0;
  outerContinued = 0;
  auto outer = [](void*) {
    EXPECT_EQ(CBF_TrapDepth(), 1);
    EXPECT_EQ(CBF_TryCall(&RaiseQueueOver, nullptr), 0);
    ++outerContinued;
  };
  EXPECT_EQ(CBF_TryCall(outer, nullptr), 1);
  EXPECT_EQ(outerContinued, 1);
  EXPECT_EQ(CBF_TrapDepth(), 0);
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

TEST_F(MessageTest, ErrorWhileScriptRunsStopsTheScript) {
  ZEV_Run();
  EXPECT_EQ(CBF_TryCall(&RaiseQueueOver, nullptr), 0);
  EXPECT_FALSE(ZEV_IsRunning());
}

TEST_F(MessageTest, NotImplementedAndMemoryOverflow) {
  EXPECT_EQ(CBF_TryCall([](void*) { WIN_ErrNotImplemented(); }, nullptr), 0);
  EXPECT_EQ(Line(), "error occurred, id='#notimp'");
  EXPECT_EQ(CBF_TryCall([](void*) { WIN_ErrMemory(); }, nullptr), 0);
  EXPECT_EQ(Line(), "memory overflow");
  EXPECT_EQ(Attr(0), kMsgAttrFatal);
}

TEST_F(MessageTest, ParseErrorFlagBecomesOneWhenRaised) {
  WIN_SetParseErrorFlag(7);
  EXPECT_THROW(WIN_Error(nullptr), TrapJump);
  EXPECT_EQ(WIN_ParseErrorFlag(), 1);
  WIN_SetParseErrorFlag(0);
  EXPECT_THROW(WIN_Error(nullptr), TrapJump);
  EXPECT_EQ(WIN_ParseErrorFlag(), 0);
}

TEST_F(MessageTest, SearchItemIsBounded) {
  WIN_SetSearchItem(std::string(400, 'n'));
  EXPECT_EQ(WIN_GetSearchItem().size(), kSearchItemMax);
}

TEST_F(MessageTest, ErrorBeepsThroughTheSoundDriver) {
  WIN_ShowError("#x");
  auto beeps = SlotRecorder::CallsOf(kSlotSound, 0x10);
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].args.at(0), 5);  // level 261: class 1, level 5
}

}  // namespace
