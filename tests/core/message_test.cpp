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

TEST_F(MessageTest, ErrorsAndMessagesReplaceAnError) {
  WIN_ShowError("#first");
  WIN_Message("second");
  EXPECT_EQ(Line(), "second");
  WIN_ShowError("#third");
  WIN_FatalError("fourth");
  EXPECT_EQ(Line(), "fourth");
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

TEST_F(MessageTest, ErrorWhileScriptRunsStopsTheScript) {
  ZEV_Run();
  EXPECT_EQ(CBF_TryCall(&RaiseQueueOver, nullptr), 0);
  EXPECT_FALSE(ZEV_IsRunning());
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
