// Window elements and controls: element indexes, the description of a list
// (operation 49), the control states and their change records (operation
// 50), and the commands of used elements.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/window/draw_fixture.h"
#include "window/scrproto.h"
#include "window/setup.h"
#include "window/winelem.h"

namespace {

std::uint8_t g_bytes[8];
std::int32_t g_number;
std::string g_handlerText;

const CommandEntry kRowTrace = {kCmdCommand, "TR", "TRACE", "Trace", 0, nullptr, nullptr};
const CommandEntry kRowLocked = {kCmdCommand | 0x40, "LK", "LOCKED", "Locked", 0, nullptr, nullptr};

int TextHandler(const ElementEntry&, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  std::snprintf(args.buffer, args.capacity, "%s", g_handlerText.c_str());
  return static_cast<int>(std::strlen(args.buffer));
}

int MeterHandler(const ElementEntry&, ElementValueArgs& args) {
  if (args.call != ElementCall::Meter) return 0;
  args.state = 1;
  args.first = 20;
  args.second = 150;
  return 1;
}

// A TRACE command of the debugger device that remembers its ON/OFF argument.
int g_traceSwitch = -1;
int TraceCommand(std::uintptr_t) {
  std::uint8_t flag = 0;
  CBF_OnOffKeywordArg(&flag);
  CBF_EndOfArgs();
  g_traceSwitch = flag;
  return 1;
}
CommandEntry kTestRoot[] = {
    {kCmdCommand, "TRACE", nullptr, "  TRACE  ", 0, &TraceCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class ElementTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    savedRoot_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kTestRoot;
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    std::memset(g_bytes, 0, sizeof g_bytes);
    g_number = 0;
    g_handlerText.clear();
    g_traceSwitch = -1;
  }
  void TearDown() override {
    DEV_Debugger()->rootTable = savedRoot_;
    DrawTest::TearDown();
  }
  CommandEntry* savedRoot_ = nullptr;
  WindowRecord* OpenElements(const ElementEntry* list, std::uint32_t flags = kDefElements) {
    WIN_SetDefiningCommand("Dialog", "");
    WindowRecord* w = WIN_Define(flags, 0, 1, 0, 0, 0);
    w->geometry.elements = list;
    w->geometry.elementMask = 0xFFFFFFFFu;
    WIN_Open();
    return w;
  }
};

// ---- Indexes ---------------------------------------------------------------------------

const ElementEntry kGroupChildren[] = {
    {.enable = 1, .endColumn = 8, .kind = 2, .valueWord = 1, .entry = &kRowTrace, .state = &g_bytes[1]},
    {.enable = 1, .endColumn = 8, .kind = 2, .valueWord = 2, .entry = &kRowTrace, .state = &g_bytes[1]},
    {},
};
const ElementEntry kIndexed[] = {
    {.enable = 1, .endColumn = 10, .kind = 3, .entry = &kRowTrace, .command = "B"},
    {.enable = 1, .kind = 6},  // spacer
    {.enable = 1, .endColumn = 10, .kind = 1, .valueWord = 1, .entry = &kRowTrace, .state = &g_bytes[0]},
    {.enable = 1 | kElemGroup, .endRow = 1, .children = kGroupChildren},
    {.enable = 2, .endColumn = 10, .kind = 3, .entry = &kRowTrace},  // masked off below
    {.enable = 1, .endColumn = 10, .kind = 46, .text = "new"},
    {.enable = 1, .endColumn = 10, .kind = 0, .text = "after"},
    {},
};

TEST_F(ElementTest, IndexesCountElementsButNotSpacersGroupsOrOldKind46) {
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 0), &kIndexed[0]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 1), &kIndexed[2]);  // one lower than its list position
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 2), &kGroupChildren[0]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 3), &kGroupChildren[1]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 4), &kIndexed[5]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 5), &kIndexed[6]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 6), nullptr);
  EXPECT_EQ(WIN_FindElement(kIndexed, 3, 4), &kIndexed[4]);
  UseLevel(68);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 4), &kIndexed[6]);
}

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

// ---- Control states ------------------------------------------------------------------------

const ElementEntry kChecks[] = {
    {.enable = 1, .endColumn = 10, .kind = 1, .valueWord = 0x01, .entry = &kRowTrace, .command = "A",
     .state = &g_bytes[0]},
    {.enable = 1, .endColumn = 10, .kind = 1, .valueWord = 0x01, .entry = &kRowTrace, .command = "B",
     .state = &g_bytes[1]},
    {.enable = 1, .endColumn = 10, .kind = 1, .valueWord = 0x01, .entry = &kRowLocked, .command = "C",
     .state = &g_bytes[2]},
    {.enable = 1, .endColumn = 10, .kind = 2, .valueWord = 3, .entry = &kRowTrace, .command = "RADIX Decimal",
     .state = &g_bytes[3]},
    {.enable = 1, .endColumn = 20, .kind = 18, .value = &MeterHandler},
    {.enable = 1, .endColumn = 20, .kind = 10, .value = &TextHandler, .valueWord = 4, .command = "SET "},
    {},
};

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
  static char items[32] = "red,green";
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 20, .kind = 31, .value = &TextHandler, .text = items}, {}};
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

// ---- Commands ----------------------------------------------------------------------------

TEST_F(ElementTest, CheckCommandsGetOnOrOffByTheCheckedState) {
  static std::uint8_t flag = 0x04;
  static const ElementEntry inverted = {.enable = 1, .kind = 1, .valueWord = 0x104, .command = "TRACE.MODE",
                                        .state = &flag};
  bool run = false;
  EXPECT_EQ(WIN_BuildElementCommand(inverted, "", &run), "TRACE.MODE ON");  // bit 8 inverts: unchecked
  EXPECT_TRUE(run);
  static const ElementEntry plain = {.enable = 1, .kind = 8, .valueWord = 0x04, .command = "TRACE.MODE",
                                     .state = &flag};
  EXPECT_EQ(WIN_BuildElementCommand(plain, "", &run), "TRACE.MODE OFF");
  static const ElementEntry field = {.enable = 1, .kind = 5, .command = "ECHO "};
  EXPECT_EQ(WIN_BuildElementCommand(field, "typed", &run), "ECHO typed");
  static const ElementEntry label = {.enable = 1, .kind = 0, .text = "x", .command = "ECHO"};
  EXPECT_EQ(WIN_BuildElementCommand(label, "", &run), "");
  EXPECT_FALSE(run);
}

TEST_F(ElementTest, AValueHandlerDecidesWhetherTheCommandRuns) {
  struct H {
    static int Refuse(const ElementEntry&, ElementValueArgs& a) { return a.call == ElementCall::Command ? 0 : 0; }
    static int Rewrite(const ElementEntry&, ElementValueArgs& a) {
      if (a.call != ElementCall::Command) return 0;
      *a.command = std::string("SET ") + a.text;
      return 1;
    }
  };
  bool run = true;
  static const ElementEntry refused = {.enable = 1, .kind = 3, .value = &H::Refuse, .command = "GO"};
  EXPECT_EQ(WIN_BuildElementCommand(refused, "", &run), "");
  EXPECT_FALSE(run);
  static const ElementEntry field = {.enable = 1, .kind = 21, .value = &H::Rewrite};
  EXPECT_EQ(WIN_BuildElementCommand(field, "value", &run), "SET value");
  EXPECT_TRUE(run);
}

TEST_F(ElementTest, AUsedCheckElementRunsItsCommandWithOnOrOff) {
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 10, .endRow = 0, .kind = 6},
      {.enable = 1, .endColumn = 10, .endRow = 0, .kind = 1, .valueWord = 0x04, .entry = &kRowTrace, .command = "TRACE",
       .state = &g_bytes[0]},
      {},
  };
  WindowRecord* w = OpenElements(list);
  WIN_SetElementEvent(0, "");  // the check element: the spacer has no index
  EXPECT_EQ(w->elementCommand(*w, kElementUsed), 1);
  EXPECT_EQ(g_traceSwitch, 1) << WIN_MessageHelpKey();
  g_bytes[0] = 0x04;
  EXPECT_EQ(w->elementCommand(*w, kElementUsed), 1);
  EXPECT_EQ(g_traceSwitch, 0);
}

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

TEST_F(ElementTest, ValueFormattersOfConstantTables) {
  static std::int32_t number = 1234;
  static std::uint32_t hex = 0x1A5;
  static std::uint8_t item = 2;
  static std::int64_t time = 12800000000LL;  // one second
  char buffer[64];
  ElementValueArgs args;
  args.call = ElementCall::Text;
  args.buffer = buffer;
  args.capacity = sizeof buffer;
  auto text = [&](ElementValueFn fn, const ElementEntry& e) {
    std::memset(buffer, 0, sizeof buffer);
    int n = fn(e, args);
    return std::string(buffer, static_cast<std::size_t>(n));
  };
  EXPECT_EQ(text(&FMT_ElementDecDot, {.enable = 1, .state = &number}), "1234.");
  EXPECT_EQ(text(&FMT_ElementHexPrefixed, {.enable = 1, .state = &hex}), "0x1A5");
  EXPECT_EQ(text(&FMT_ElementText, {.enable = 1, .text = "label"}), "label");
  EXPECT_EQ(text(&FMT_ElementListItem, {.enable = 1, .text = "a,bb,ccc,d", .state = &item}), "ccc");
  item = 9;
  EXPECT_EQ(text(&FMT_ElementListItem, {.enable = 1, .text = "a,bb,ccc,d", .state = &item}), "");
  EXPECT_EQ(text(&FMT_ElementTime, {.enable = 1, .state = &time}), "1.000s");
  args.capacity = 3;
  EXPECT_EQ(text(&FMT_ElementText, {.enable = 1, .text = "label"}), "la");
}

}  // namespace
