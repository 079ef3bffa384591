// The commands of used elements and the states that command tests give,
// with the host tools' commands registered.
#include "tests/window/element_fixture.h"

namespace {

TEST_F(ElementTest, AUsedElementRunsItsCommandAndAMissingIndexRunsNothing) {
  WindowRecord* w = OpenElements(kChecks);
  CBF_SetRadixMode(16);
  WIN_SetElementEvent(3, "");
  EXPECT_EQ(w->elementCommand(*w, kElementUsed), 1);
  EXPECT_EQ(CBF_RadixMode(), 10);
  EXPECT_EQ(WIN_Current(), w);
  EXPECT_TRUE(w->redraw & kRedrawFull);

  CBF_SetRadixMode(16);
  WIN_SetElementEvent(40, "");
  EXPECT_EQ(w->elementCommand(*w, kElementUsed), 1);
  EXPECT_EQ(CBF_RadixMode(), 16);
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
}

// ---- Value handlers ---------------------------------------------------------------------------

TEST_F(ElementTest, CheckAndButtonStatesFromCommandTests) {
  static std::uint8_t bound = 1;
  ElementValueArgs state;
  ElementValueArgs query;
  query.call = ElementCall::Query;
  struct Case {
    std::uint32_t valueWord;
    const char* command;
    int expected;
    std::uint32_t valueAfter;
  };
  for (const Case& c : {Case{0x0001, "NOSUCHCOMMAND", 1, 0x0001}, Case{0x1001, "RADIX", 1, 0x1001},
                        Case{0x1001, "NOSUCHCOMMAND", 3, 0x1001}, Case{0x2001, "RADIX", 3, 0x2001},
                        Case{0x3001, "NOSUCHCOMMAND", 3, 0x2001}, Case{0x3001, "RADIX", 1, 0x0001}}) {
    ElementEntry e{.enable = 1, .kind = 1, .valueWord = c.valueWord, .command = c.command, .state = &bound};
    EXPECT_EQ(WIN_CheckState(e, state), c.expected) << std::hex << c.valueWord << " " << c.command;
    EXPECT_EQ(e.valueWord, c.valueAfter) << std::hex << c.valueWord << " " << c.command;
    EXPECT_EQ(WIN_CheckState(e, query), 1);
  }
  for (const Case& c : {Case{0, "NOSUCHCOMMAND", 0, 0}, Case{2, "RADIX", 2, 2},
                        Case{0xFFFFFFFFu, "NOSUCHCOMMAND", 2, 2}, Case{0xFFFFFFFFu, "RADIX", 0, 0},
                        Case{5, "NOSUCHCOMMAND", 2, 5}, Case{5, "RADIX", 0, 5}}) {
    ElementEntry e{.enable = 1, .kind = 9, .valueWord = c.valueWord, .command = c.command};
    EXPECT_EQ(WIN_ButtonState(e, state), c.expected) << c.valueWord << " " << c.command;
    EXPECT_EQ(e.valueWord, c.valueAfter);
  }
}

}  // namespace
