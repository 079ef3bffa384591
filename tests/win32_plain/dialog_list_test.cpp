// Dialog element lists as kvnview-win reads them: the build and update
// requests read element by element, the kinds' controls, the grid places,
// the item lists and the texts that the controls report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/display/windlglist.h"
#include "platform/win32/display/winrequest.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Append(Bytes b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}

// ---- Stream reading -----------------------------------------------------------------------

TEST(Win32DialogRequest, BuildElementsEndWithZeroOrContinueWith255) {
  Bytes b = {7, 6, 39, 3, 0, 0};
  b = Append(b, "field");
  b.insert(b.end(), {9, 19, 7, 0, 4});
  b = Append(b, "a,b");
  b.push_back(255);
  const auto r = WIN32_ReadDialogBuild(b, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window, 7);
  EXPECT_TRUE(r->continues);
  EXPECT_EQ(r->end, b.size());
  ASSERT_EQ(r->elements.size(), 2u);
  EXPECT_EQ(r->elements[0], (Win32DialogElement{6, 39, 3, 0, 0, "field"}));
  EXPECT_EQ(r->elements[1], (Win32DialogElement{9, 19, 7, 0, 4, "a,b"}));
  // Every cut of the request is incomplete, never read past its end.
  for (std::size_t n = 0; n < b.size(); ++n)
    EXPECT_FALSE(WIN32_ReadDialogBuild(std::span<const std::uint8_t>(b.data(), n), 0)) << n;
}

TEST(Win32DialogRequest, UpdateEntriesCarryTheDataOfTheirKind) {
  Bytes b = {3, 1, 5, 0, 1, 8, 2, 0, 0, 40, 120};
  b.insert(b.end(), {6, 0, 1, 0});
  b = Append(b, "line1\nline2");
  b.insert(b.end(), {19, 4, 0, 0});
  b = Append(b, "x,y");
  b.push_back(0);
  const auto u = WIN32_ReadDialogUpdate(b, 0);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->window, 3);
  EXPECT_FALSE(u->unknownKind);
  EXPECT_EQ(u->end, b.size());
  ASSERT_EQ(u->entries.size(), 4u);
  EXPECT_EQ(u->entries[0], (Win32DialogUpdateEntry{1, 5, 1, "", 0, 0}));
  EXPECT_EQ(u->entries[1], (Win32DialogUpdateEntry{8, 2, 0, "", 40, 120}));
  EXPECT_EQ(u->entries[2], (Win32DialogUpdateEntry{6, 256, 0, "line1\nline2", 0, 0}));
  EXPECT_EQ(u->entries[3], (Win32DialogUpdateEntry{19, 4, 0, "x,y", 0, 0}));
  EXPECT_EQ(WIN32_RequestEnd(Bytes{50, 3, 0}, 0, 3), std::optional<std::size_t>(3));
}

TEST(Win32DialogRequest, AnUpdateOfAnUnknownKindEndsTheReadingBeforeIt) {
  // The entries before it are kept; its length is unknown, so is the end.
  Bytes b = {3, 2, 1, 0, 0, 11, 2, 0, 0, 'z', 0, 0};
  const auto u = WIN32_ReadDialogUpdate(b, 0);
  ASSERT_TRUE(u);
  ASSERT_EQ(u->entries.size(), 1u);
  EXPECT_EQ(u->unknownKind, std::optional<std::uint8_t>(11));
  Bytes request = {50};
  request.insert(request.end(), b.begin(), b.end());
  EXPECT_FALSE(WIN32_RequestEnd(request, 0, static_cast<std::uint32_t>(request.size())));
  for (int kind : {1, 2, 3, 6, 7, 8, 9, 12, 17, 18, 19, 20, 22})
    EXPECT_TRUE(WIN32_DialogUpdateKindKnown(static_cast<std::uint8_t>(kind))) << kind;
  for (int kind : {4, 5, 10, 11, 13, 14, 15, 16, 21, 23, 25, 31, 32, 254})
    EXPECT_FALSE(WIN32_DialogUpdateKindKnown(static_cast<std::uint8_t>(kind))) << kind;
}

// ---- Kinds and identifiers ----------------------------------------------------------------

TEST(Win32DialogKinds, EachKindHasItsClassBaseAndRoles) {
  struct Case {
    int kind;
    std::uint16_t base;
    bool defaultEdit;
    std::uint32_t comboFlags;
  };
  const Case cases[] = {
      {1, 0x6000, false, 0},  {3, 0x6000, false, 0},  {4, 0x1000, false, 0},  {6, 0x2000, false, 0},
      {7, 0x1000, false, 0},  {9, 0x4000, false, 0},  {13, 0x6000, false, 0}, {14, 0x2000, true, 0},
      {16, 0x2000, true, 0},  {18, 0x3000, false, 0}, {20, 0x5000, false, 0}, {21, 0x5000, true, 0},
      {23, 0x5000, false, 1}, {24, 0x5000, true, 1},  {25, 0x7000, false, 0}, {26, 0x7000, true, 0},
      {27, 0x5000, false, 2}, {28, 0x5000, true, 2},  {29, 0x5000, false, 3}, {30, 0x5000, true, 3},
      {31, 0x1000, false, 0}, {32, 0x6000, false, 0}, {254, 0x6000, false, 0}, {0, 0, false, 0},
      {255, 0, false, 0}};
  for (const Case& c : cases) {
    const Win32DialogKindInfo i = WIN32_DialogKindInfo(static_cast<std::uint8_t>(c.kind));
    EXPECT_EQ(i.base, c.base) << c.kind;
    EXPECT_EQ(i.defaultEdit, c.defaultEdit) << c.kind;
    EXPECT_EQ(i.comboFlags, c.comboFlags) << c.kind;
  }
  EXPECT_TRUE(WIN32_DialogKindInfo(18).dragList);
  EXPECT_TRUE(WIN32_DialogKindInfo(19).multiSelect);
  EXPECT_EQ(WIN32_DialogControlId(25, 7), 0x7007);
  EXPECT_EQ(WIN32_DialogControlId(25, 4096), 0);
  EXPECT_EQ(WIN32_DialogControlId(0, 1), 0);
  const auto id = WIN32_DecodeDialogId(0x6123);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->base, 0x6000);
  EXPECT_EQ(id->element, 0x123);
  EXPECT_FALSE(WIN32_DecodeDialogId(0x7FFF));
  EXPECT_FALSE(WIN32_DecodeDialogId(0x0FFF));
}

TEST(Win32DialogGeometry, PlacesFollowTheGridAndTheKind) {
  struct Case {
    Win32DialogElement e;
    Win32DialogMetrics m;
    Win32DialogRect r;
  };
  const Win32DialogMetrics normal{9, 22, 2};
  const Win32DialogMetrics small{8, 20, 2};
  const Case cases[] = {
      {{6, 19, 3, 0, 0, ""}, normal, {2, 2, 90, 22}},
      // Half characters and quarter lines round down at both edges.
      {{6, 20, 4, 1, 1, ""}, normal, {6, 7, 90, 22}},
      {{6, 19, 3, 0, 0, ""}, small, {2, 2, 80, 20}},
      // Check boxes half a character wider; tall fields and texts reach
      // up 2 pixels and down a quarter line.
      {{1, 19, 3, 0, 0, ""}, normal, {2, 2, 90 + 4 - 1, 22}},
      {{10, 19, 7, 0, 4, ""}, normal, {2, 22, 90, 22 + 2 + 5}},
      {{11, 19, 7, 0, 4, ""}, normal, {2, 22, 90, 29}},
  };
  for (const Case& c : cases) EXPECT_EQ(WIN32_DialogElementRect(c.e, c.m), c.r) << int(c.e.kind);
  // The pane size in cells: partial cells count as one.
  EXPECT_EQ(WIN32_DialogCells(4 + 90, 9, 2), 10);
  EXPECT_EQ(WIN32_DialogCells(4 + 91, 9, 2), 11);
  EXPECT_EQ(WIN32_DialogCells(3, 9, 2), 0);
}

// ---- Items --------------------------------------------------------------------------------

TEST(Win32DialogItems, ListsPullDownsAndCombosSplitByTheirRules) {
  EXPECT_EQ(WIN32_SplitDialogItems("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(WIN32_SplitDialogItems("").empty());
  // Pull-down lists: 2 leaves an item out, a control character is dropped.
  EXPECT_EQ(WIN32_PullDownItems("one,\x02gone,\x05two,\xA0three,four"),
            (std::vector<std::string>{"one", "two", "three", "four"}));
  const Win32ComboItems c = WIN32_ComboItems("ab\x01\x08" "clear\x01" "cd");
  EXPECT_EQ(c.items, (std::vector<std::string>{"ab", "clear", "cd"}));
  EXPECT_EQ(c.clearing, std::optional<int>(1));
  EXPECT_FALSE(WIN32_ComboItems("a\x01" "b").clearing);
}

TEST(Win32DialogItems, TwoStateButtonsSplitAfterTheirIcon) {
  EXPECT_EQ(WIN32_SplitTwoState("Off,On"), (Win32TwoStateTexts{"Off", "On"}));
  EXPECT_EQ(WIN32_SplitTwoState("[a,b]Off,On"), (Win32TwoStateTexts{"[a,b]Off", "On"}));
  EXPECT_EQ(WIN32_SplitTwoState("Same"), (Win32TwoStateTexts{"Same", "Same"}));
}

TEST(Win32DialogItems, ADroppedDragItemMovesInFrontOfTheTarget) {
  const std::vector<std::string> items{"first", "second", "third"};
  struct Case {
    std::size_t from, to;
    const char* order;
  };
  const Case cases[] = {{2, 0, "third,first,second"}, {0, 2, "second,first,third"}, {0, 3, "second,third,first"},
                        {1, 9, "first,third,second"}, {1, 1, "second"},             {5, 0, ""}};
  for (const Case& c : cases) EXPECT_EQ(WIN32_DragListOrder(items, c.from, c.to), c.order) << c.from << "->" << c.to;
}

// ---- Texts --------------------------------------------------------------------------------

TEST(Win32DialogTexts, LineEndsAndDrawnControlTexts) {
  EXPECT_EQ(WIN32_ToEditLineEnds("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(WIN32_FromEditLineEnds("a\r\nb\rc"), "a\nbc");
  EXPECT_EQ(WIN32_DynamicTextWindowText(2, "x"), "Cx");
  EXPECT_EQ(WIN32_BarWindowText(1, 40, 120), std::string({33, 41, 121}));
  EXPECT_EQ(WIN32_SegmentWindowText(3, "ab"), std::string("\x13" "ab"));
}

TEST(Win32DialogTexts, BarsFillByTheirValue) {
  EXPECT_EQ(WIN32_BarFilled(101, 1), 0);
  EXPECT_EQ(WIN32_BarFilled(101, 2), 1);    // at least one pixel above 1
  EXPECT_EQ(WIN32_BarFilled(101, 101), 50);
  EXPECT_EQ(WIN32_BarFilled(101, 200), 100);
  EXPECT_EQ(WIN32_BarFilled(101, 201), 101);  // above 200: all of it
  EXPECT_FALSE(WIN32_BarMarker(101, 1, 50));
  EXPECT_EQ(WIN32_BarMarker(101, 102, 50), std::optional<int>(49));  // clamped into the filled part
  EXPECT_EQ(WIN32_BarMarker(101, 42, 80), std::optional<int>(20));
}

// ---- Pane scrolling -------------------------------------------------------------------------

TEST(Win32DialogScrolling, TheRangeIsTheContentAndThePageWhatIsLeftOfIt) {
  // 20 lines of 22 pixels in a pane 200 high.
  EXPECT_EQ(WIN32_PaneScrollRange(20, 22, 200, 0), (Win32PaneScrollRange{439, 200}));
  // Scrolled near the end, the page is what is left below the offset.
  EXPECT_EQ(WIN32_PaneScrollRange(20, 22, 200, 300), (Win32PaneScrollRange{439, 140}));
  EXPECT_EQ(WIN32_PaneScrollRange(0, 22, 200, 0), (Win32PaneScrollRange{0, 0}));
}

TEST(Win32DialogScrolling, EachActionMovesByItsAmountAndStaysInTheRange) {
  // 20 lines of 22 pixels (0 to 439), a client of 200 with its page of 200:
  // the last offset is 240; a page is 200 / 22 - 2 = 7 lines.
  const Win32PaneScrollRange range{439, 200};
  struct Case {
    Win32PaneScroll action;
    int offset, thumb;
    std::optional<int> want;
  };
  const Case cases[] = {
      {Win32PaneScroll::LineOn, 0, 0, 22},
      {Win32PaneScroll::LineBack, 22, 0, 0},
      {Win32PaneScroll::LineBack, 10, 0, 0},          // not above the top
      {Win32PaneScroll::PageOn, 0, 0, 154},
      {Win32PaneScroll::PageOn, 154, 0, 240},         // not past the last page
      {Win32PaneScroll::PageBack, 240, 0, 86},
      {Win32PaneScroll::ThumbTrack, 0, 123, 123},
      {Win32PaneScroll::ThumbTrack, 0, 500, 240},
      {Win32PaneScroll::Top, 200, 0, 0},
      {Win32PaneScroll::Bottom, 0, 0, 240},
      {Win32PaneScroll::ThumbPosition, 66, 100, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WIN32_PaneScrollTarget(static_cast<int>(c.action), c.offset, c.thumb, 22, 200, range), c.want)
        << static_cast<int>(c.action) << " from " << c.offset;
  // The end of scrolling leaves the offset.
  EXPECT_FALSE(WIN32_PaneScrollTarget(8, 66, 0, 22, 200, range));
  // A client smaller than three units still pages by one unit.
  EXPECT_EQ(WIN32_PaneScrollTarget(static_cast<int>(Win32PaneScroll::PageOn), 0, 0, 22, 50, {439, 50}),
            std::optional<int>(22));
  // Content that fits: every action stays at 0.
  EXPECT_EQ(WIN32_PaneScrollTarget(static_cast<int>(Win32PaneScroll::Bottom), 0, 0, 22, 300, {219, 300}),
            std::optional<int>(0));
}

}  // namespace
