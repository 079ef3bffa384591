// Window elements and controls as they reach the display through the host
// driver: the description of a list (operation 49), the control states and
// their change records (operation 50).
#include "tests/window/element_fixture.h"

namespace {

// ---- Description ------------------------------------------------------------------------

TEST_F(ElementTest, DescriptionRecordsCarryHalfColumnsQuarterLinesAndTexts) {
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 10, .endRow = 0, .column = 2, .kind = 3, .text = "  OK  more", .command = "X"},
      {.enable = 1, .endColumn = 10, .endRow = 0, .column = 2, .kind = 0, .text = "  Static text  tail"},
      {.enable = 1, .endColumn = 20, .endRow = 2, .column = 0, .kind = 4, .text = "  Frame title  "},
      {.enable = 1, .endColumn = 12, .endRow = 0, .column = 1, .kind = 15, .text = "[save] Save it"},
      {.enable = 1, .endColumn = 30, .endRow = 0, .column = 0, .kind = 31, .text = "one,two,three"},
      {.enable = 1, .endColumn = 30, .endRow = 0, .column = 0, .kind = 5, .valueWord = 16},
      {},
  };
  WindowRecord* w = OpenElements(list);
  ScreenDecoder& d = Since();
  (void)d;
  ASSERT_EQ(elements_.size(), 6u);
  // Flow: the first entry one line below the origin, each on the next free row.
  const DecodedElement& button = elements_[0];
  EXPECT_EQ(button.kind, 3);
  EXPECT_EQ(button.firstHalf, 4);
  EXPECT_EQ(button.lastHalf, 19);
  EXPECT_EQ(button.firstQuarter, 4);
  EXPECT_EQ(button.lastQuarter, 7);
  EXPECT_EQ(button.text, "OK");
  EXPECT_EQ(elements_[1].kind, 5);
  EXPECT_EQ(elements_[1].lastHalf, 21);  // static texts reach one column further
  EXPECT_EQ(elements_[1].text, "Static text");
  EXPECT_EQ(elements_[2].kind, 4);
  EXPECT_EQ(elements_[2].firstQuarter, 12);
  EXPECT_EQ(elements_[2].lastQuarter, 23);  // three lines
  EXPECT_EQ(elements_[2].text, "Frame title  ");
  EXPECT_EQ(elements_[3].kind, 1);
  EXPECT_EQ(elements_[3].lastHalf, 24);  // wide: one half column more
  EXPECT_EQ(elements_[3].text, "[save]Save it");  // the blank after the icon is skipped
  EXPECT_EQ(elements_[4].kind, 17);
  EXPECT_EQ(elements_[4].text, "one,two,three");
  EXPECT_EQ(elements_[5].kind, 6);
  EXPECT_EQ(elements_[5].text, "");
  EXPECT_GT(w->controlSize, 0u);
}

TEST_F(ElementTest, IconReferencesGoOnlyToNewDisplaysWithIconsOn) {
  static const ElementEntry list[] = {{.enable = 1, .endColumn = 12, .kind = 3, .text = "[save]Save"}, {}};
  struct Case {
    int level;
    bool icons;
    const char* text;
  };
  for (const Case& c : {Case{74, true, "[save]Save"}, Case{74, false, "Save"}}) {
    UseLevel(c.level);
    SETUP_SetIcons(c.icons);
    ClearRecorded();
    WindowRecord* w = OpenElements(list);
    SCR_BeginRequest();
    SCR_BeginElementList(kScrOpElements, w->number);
    WIN_DescribeElements(*w, list, 1, nullptr);
    SCR_PutByte(0);
    SCR_FinishRequest(1);
    Since();
    ASSERT_FALSE(elements_.empty());
    EXPECT_EQ(elements_.back().text, c.text) << c.level;
  }
}

TEST_F(ElementTest, HalfColumnWindowsDescribeTheirOwnValues) {
  static const ElementEntry list[] = {{.enable = 1, .endColumn = 21, .endRow = 7, .column = 3, .row = 4, .kind = 3,
                                       .text = "Go"},
                                      {}};
  OpenElements(list, kDefElements | kDefHalfCoordinates);
  Since();
  ASSERT_EQ(elements_.size(), 1u);
  EXPECT_EQ(elements_[0].firstHalf, 3);
  EXPECT_EQ(elements_[0].lastHalf, 21);
  EXPECT_EQ(elements_[0].firstQuarter, 4);
  EXPECT_EQ(elements_[0].lastQuarter, 7);
}

TEST_F(ElementTest, ReplacementTextsOfTheLocalMenuAreWrittenInstead) {
  static const ElementEntry list[] = {{.enable = 1, .endColumn = 12, .kind = 3, .text = "Close"}, {}};
  WindowRecord* w = OpenElements(list);
  ClearRecorded();
  ElementReplacements replacements = {{"Close", "Schliessen"}};
  SCR_BeginRequest();
  SCR_BeginElementList(kScrOpElements, w->number);
  WIN_DescribeElements(*w, list, 1, &replacements);
  SCR_PutByte(0);
  SCR_FinishRequest(1);
  Since();
  ASSERT_EQ(elements_.size(), 1u);
  EXPECT_EQ(elements_[0].text, "Schliessen");
}

TEST_F(ElementTest, ChangingOneControlSendsOneStateRecord) {
  OpenElements(kChecks);
  g_handlerText = "abcdefgh";
  g_bytes[3] = 3;
  Update();
  Since();
  // The first pass sends every control; the field's text is cut to its slot of 4.
  ASSERT_EQ(states_.size(), 6u);
  EXPECT_EQ(states_[0].state, 0);
  EXPECT_EQ(states_[2].state, 2);  // disabled by its command entry
  EXPECT_EQ(states_[3].state, 1);  // radio selected: bound byte equals the value
  EXPECT_EQ(states_[4].kind, 8);
  EXPECT_EQ(states_[4].extra, (std::vector<std::uint8_t>{20, 150}));
  EXPECT_EQ(states_[5].kind, 6);
  EXPECT_EQ(states_[5].text, "abcd");

  ClearRecorded();
  Update();
  Since();
  EXPECT_TRUE(states_.empty());

  ClearRecorded();
  g_bytes[1] = 1;
  Update();
  Since();
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_EQ(states_[0].kind, 1);
  EXPECT_EQ(states_[0].index, 1);
  EXPECT_EQ(states_[0].state, 1);

  // A longer text never grows the state buffer: it stays cut to the slot.
  ClearRecorded();
  g_handlerText = std::string(5000, 'z');
  Update();
  Since();
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_EQ(states_[0].text, "zzzz");
}

// A window with a text pane and a row of controls: the element windows'
// refresh does not run for it, yet a control whose value changed reaches
// the display with the window's next transfer.
TEST_F(ElementTest, APaneWindowsControlsFollowTheirValues) {
  WIN_SetDefiningCommand("Pane", "");
  WindowRecord* w = WIN_Define(kDefElements | kDefTextPane, 4, 2, 4, 1, 0);
  ASSERT_NE(w, nullptr);
  w->draw = &DrawText;
  w->geometry.elements = kChecks;
  w->geometry.elementMask = 0xFFFFFFFFu;
  WIN_Open();
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& st : states_)
      if (st.kind == 6) out.push_back(st.text);
    return out;
  };
  g_handlerText = "ab";
  Update();
  Since();
  EXPECT_EQ(texts(), (std::vector<std::string>{"ab"}));

  ClearRecorded();
  g_handlerText = "cd";
  g_bytes[0] = 1;
  w->redraw |= kRedrawFull;
  Update();
  Since();
  EXPECT_EQ(texts(), (std::vector<std::string>{"cd"}));
  bool checked = false;
  for (const auto& st : states_) checked |= st.kind == 1 && st.index == 0 && st.state == 1;
  EXPECT_TRUE(checked);
}

TEST_F(ElementTest, NewItemsOfAListSendTheSelectionAgainAfterThem) {
  static char items[32];
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 20, .kind = 31, .value = &TextHandler, .text = items}, {}};
  std::strcpy(items, "red,green");  // the list changes below: every run starts from the first one
  g_handlerText = "red";
  WindowRecord* w = OpenElements(list);
  Update();
  ClearRecorded();
  std::strcpy(items, "red,blue");
  Update();
  Since();
  ASSERT_EQ(states_.size(), 2u);
  EXPECT_EQ(states_[0].state, 255);
  EXPECT_EQ(states_[0].text, "red,blue");
  EXPECT_EQ(states_[1].state, 0);
  EXPECT_EQ(states_[1].text, "red");
  // An invalidated control goes again; its list part does not.
  ClearRecorded();
  WIN_InvalidateControl(*w, 0);
  Update();
  Since();
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_EQ(states_[0].text, "red");
}

TEST_F(ElementTest, WithoutMemoryForTheControlBufferTheWindowKeepsWorking) {
  WIN_SetControlAllocator([](std::vector<std::uint8_t>&, std::size_t) { return false; });
  WindowRecord* w = OpenElements(kChecks);
  EXPECT_EQ(WIN_MessageHelpKey(), "#win_dlgovf");
  EXPECT_TRUE(w->controls.empty());
  ClearRecorded();
  Update();
  Since();
  EXPECT_TRUE(states_.empty());
  EXPECT_EQ(WIN_RefreshContent(*w), 1);
}

TEST_F(ElementTest, AChangedListIsDescribedAgainUnlessDescribingIsHeld) {
  WindowRecord* w = OpenElements(kChecks);
  Update();
  ClearRecorded();
  WIN_MarkElementsChanged(*w, kGroupChildren, 2);
  WIN_SetDescribingHold(true);
  EXPECT_EQ(WIN_RefreshContent(*w), -1);
  WIN_SetDescribingHold(false);
  Update();
  Since();
  EXPECT_EQ(elements_.size(), 2u);
  EXPECT_EQ(states_.size(), 2u);
  EXPECT_FALSE(w->redraw & kRedrawElements);
}

TEST_F(ElementTest, DisplaysWithoutNativeControlsGetTheElementsInCells) {
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 10, .endRow = 0, .kind = 1, .valueWord = 1, .entry = &kRowTrace, .state = &g_bytes[0]},
      {.enable = 1, .endColumn = 10, .endRow = 0, .kind = 3, .entry = &kRowTrace},
      {},
  };
  UseLevel(50);
  WindowRecord* w = OpenElements(list);
  Since();
  EXPECT_TRUE(elements_.empty());
  Update();
  EXPECT_EQ(Since().CountOps(kScrOpElementStates), 0);
  // The check box of the first element stands in the body's first line below the origin.
  const std::uint32_t* body = w->Body();
  EXPECT_EQ(body[w->bufferWidth] & 0xFFFF, static_cast<std::uint32_t>(0x6000 | SCR_Glyphs().leftEdge));
  EXPECT_EQ(body[w->bufferWidth + 1] & 0xFF, 'T');
  EXPECT_EQ(body[2 * w->bufferWidth] & 0xFFFF, static_cast<std::uint32_t>(0x6000 | SCR_Glyphs().leftEdge));
  EXPECT_EQ(body[2 * w->bufferWidth + 9] & 0xFFFF, static_cast<std::uint32_t>(0x6E00 | SCR_Glyphs().endEdge));
}

}  // namespace
