// Window elements: element indexes and the commands that used elements
// build and run.
#include "tests/window/element_fixture.h"

namespace {

// ---- Indexes ---------------------------------------------------------------------------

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

// An index counts usable elements, not list positions. With mask 1 the spacer at position 1 and
// the group entry at position 3 take no index, the group's two children take 2 and 3, and the
// entry with enable 2 is passed over, so position 5 has index 4.
TEST_F(ElementTest, IndexesCountElementsButNotSpacersGroupsOrOldKind46) {
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 0), &kIndexed[0]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 1), &kIndexed[2]);  // one lower than its list position
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 2), &kGroupChildren[0]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 3), &kGroupChildren[1]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 4), &kIndexed[5]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 5), &kIndexed[6]);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 6), nullptr);
  // Mask 3 also admits the entry with enable 2, which takes index 4 right after the group's
  // children.
  EXPECT_EQ(WIN_FindElement(kIndexed, 3, 4), &kIndexed[4]);
  // At this level the kind 46 entry no longer takes an index, so the entry after it moves from 5
  // to 4.
  UseLevel(68);
  EXPECT_EQ(WIN_FindElement(kIndexed, 1, 4), &kIndexed[6]);
}

// ---- Commands ----------------------------------------------------------------------------

TEST_F(ElementTest, CheckCommandsGetOnOrOffByTheCheckedState) {
  static std::uint8_t flag = 0x04;
  // The low bits 0x04 select the bit in `flag`, which is set. Bit 8 turns that into unchecked, and
  // the command asks for the opposite of the present state, hence ON.
  static const ElementEntry inverted = {.enable = 1, .kind = 1, .valueWord = 0x104, .command = "TRACE.MODE",
                                        .state = &flag};
  bool run = false;
  EXPECT_EQ(WIN_BuildElementCommand(inverted, "", &run), "TRACE.MODE ON");  // bit 8 inverts: unchecked
  EXPECT_TRUE(run);
  // Same byte and same bit without the inversion: the element counts as checked, so using it
  // switches OFF.
  static const ElementEntry plain = {.enable = 1, .kind = 8, .valueWord = 0x04, .command = "TRACE.MODE",
                                     .state = &flag};
  EXPECT_EQ(WIN_BuildElementCommand(plain, "", &run), "TRACE.MODE OFF");
  // The typed text is appended directly, so the blank at the end of the command is what separates
  // the two.
  static const ElementEntry field = {.enable = 1, .kind = 5, .command = "ECHO "};
  EXPECT_EQ(WIN_BuildElementCommand(field, "typed", &run), "ECHO typed");
  static const ElementEntry label = {.enable = 1, .kind = 0, .text = "x", .command = "ECHO"};
  EXPECT_EQ(WIN_BuildElementCommand(label, "", &run), "");
  EXPECT_FALSE(run);
}

// The handler is asked with a Command call. Returning 0 drops the command even though the element
// has one; returning 1 runs the string left in `*a.command`.
TEST_F(ElementTest, AValueHandlerDecidesWhetherTheCommandRuns) {
  struct H {
    static int Refuse(const ElementEntry&, ElementValueArgs& a) { return a.call == ElementCall::Command ? 0 : 0; }
    static int Rewrite(const ElementEntry&, ElementValueArgs& a) {
      if (a.call != ElementCall::Command) return 0;
      *a.command = std::string("SET ") + a.text;
      return 1;
    }
  };
  // Starts as true so that the false expected below can only come from the call.
  bool run = true;
  static const ElementEntry refused = {.enable = 1, .kind = 3, .value = &H::Refuse, .command = "GO"};
  EXPECT_EQ(WIN_BuildElementCommand(refused, "", &run), "");
  EXPECT_FALSE(run);
  // Has no command of its own, so the whole result comes from Rewrite.
  static const ElementEntry field = {.enable = 1, .kind = 21, .value = &H::Rewrite};
  EXPECT_EQ(WIN_BuildElementCommand(field, "value", &run), "SET value");
  EXPECT_TRUE(run);
}

// Follows the full path: the element's state gives the argument, the built line is looked up in
// kTestRoot, and TraceCommand records what it received.
TEST_F(ElementTest, AUsedCheckElementRunsItsCommandWithOnOrOff) {
  static const ElementEntry list[] = {
      {.enable = 1, .endColumn = 10, .endRow = 0, .kind = 6},
      {.enable = 1, .endColumn = 10, .endRow = 0, .kind = 1, .valueWord = 0x04, .entry = &kRowTrace, .command = "TRACE",
       .state = &g_bytes[0]},
      {},
  };
  WindowRecord* w = OpenElements(list);
  WIN_SetElementEvent(0, "");  // the check element: the spacer has no index
  // SetUp cleared the byte, so the element is unchecked and sends ON.
  EXPECT_EQ(w->elementCommand(*w, kElementUsed), 1);
  EXPECT_EQ(g_traceSwitch, 1) << WIN_MessageHelpKey();
  // TraceCommand writes only g_traceSwitch, so the case sets the checked state itself before using
  // the element again.
  g_bytes[0] = 0x04;
  EXPECT_EQ(w->elementCommand(*w, kElementUsed), 1);
  EXPECT_EQ(g_traceSwitch, 0);
}

TEST_F(ElementTest, ValueFormattersOfConstantTables) {
  static std::int32_t number = 1234;
  static std::uint32_t hex = 0x1A5;
  static std::uint8_t item;
  item = 2;  // changed below: every run starts from the same value
  static std::int64_t time = 12800000000LL;  // one second
  char buffer[64];
  ElementValueArgs args;
  args.call = ElementCall::Text;
  args.buffer = buffer;
  args.capacity = sizeof buffer;
  // Builds the string from the returned count instead of the terminator. As the buffer is cleared
  // first, a count that is too large adds zero bytes and fails the comparison.
  auto text = [&](ElementValueFn fn, const ElementEntry& e) {
    std::memset(buffer, 0, sizeof buffer);
    int n = fn(e, args);
    return std::string(buffer, static_cast<std::size_t>(n));
  };
  EXPECT_EQ(text(&FMT_ElementDecDot, {.enable = 1, .state = &number}), "1234.");
  EXPECT_EQ(text(&FMT_ElementHexPrefixed, {.enable = 1, .state = &hex}), "0x1A5");
  EXPECT_EQ(text(&FMT_ElementText, {.enable = 1, .text = "label"}), "label");
  // Items are counted from zero: 2 picks the third one. An index past the last item, such as the 9
  // below, gives an empty text.
  EXPECT_EQ(text(&FMT_ElementListItem, {.enable = 1, .text = "a,bb,ccc,d", .state = &item}), "ccc");
  item = 9;
  EXPECT_EQ(text(&FMT_ElementListItem, {.enable = 1, .text = "a,bb,ccc,d", .state = &item}), "");
  EXPECT_EQ(text(&FMT_ElementTime, {.enable = 1, .state = &time}), "1.000s");
  // The capacity includes the terminator, so 3 leaves room for two characters.
  args.capacity = 3;
  EXPECT_EQ(text(&FMT_ElementText, {.enable = 1, .text = "label"}), "la");
}

}  // namespace
