// The requests of the frame controls and the softkeys read byte by byte:
// each reads exactly its bytes and refuses one cut short; and the
// arithmetic of their layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/display/winctlread.h"
#include "platform/win32/display/winrequest.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every prefix of a request shorter than its length is refused.
template <typename Read>
void RefusesEveryCut(const Bytes& b, Read read, const char* what) {
  // A reader that accepted a cut request would take bytes that have not arrived. The loop starts
  // at one byte and stops short of the full length, so the empty and the whole request are not
  // tried here.
  for (std::size_t n = 1; n < b.size(); ++n) {
    const Bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(read(cut)) << what << " cut to " << n;
  }
}

// Reading starts at 1, behind the request code, yet the end counts from the start of the stream.
// It can therefore be compared directly with the end that the request table finds from 0.
TEST(Win32ControlRequests, ScrollBarFormsReadTheirBytesAndMatchTheRequestTable) {
  struct Case {
    Bytes bytes;  // the request, its code first, and one byte of the next
    std::size_t length;
    bool horizontal, reset, fixed, arrow;
    std::uint8_t arrowState;
    std::uint16_t total, position, page;
  };
  // A byte with 0x20 set carries the arrow state in its low four bits and puts the flags one byte
  // later: 0x25, 0x82 is arrow state 5, then a reset. Reset (0x80) and fixed (0x40) forms end at
  // the flags. The others add three 16-bit values, low byte first: 0x10, 0x27 is 10000.
  const Case cases[] = {
      {{33, 4, 0x81, 13}, 3, true, true, false, false, 0, 0, 0, 0},
      {{33, 4, 0x25, 0x82, 13}, 4, false, true, false, true, 5, 0, 0, 0},
      {{33, 4, 0x40, 13}, 3, false, false, true, false, 0, 0, 0, 0},
      {{33, 4, 0x2F, 0x41, 13}, 4, true, false, true, true, 15, 0, 0, 0},
      {{33, 4, 0x01, 0x10, 0x27, 0x20, 0x00, 0x30, 0x00, 13}, 9, true, false, false, false, 0, 10000, 32, 48},
      {{33, 4, 0x23, 0x02, 0xFF, 0xFF, 1, 0, 2, 0, 13}, 10, false, false, false, true, 3, 0xFFFF, 1, 2},
  };
  for (const Case& c : cases) {
    const auto r = WIN32_ReadScrollBarRequest(c.bytes, 1);
    ASSERT_TRUE(r) << c.length;
    EXPECT_EQ(r->end, c.length) << c.length;
    EXPECT_EQ(r->window, 4);
    EXPECT_EQ(r->Horizontal(), c.horizontal) << c.length;
    EXPECT_EQ(r->Reset(), c.reset) << c.length;
    EXPECT_EQ(r->Fixed(), c.fixed) << c.length;
    EXPECT_EQ(r->arrowGiven, c.arrow) << c.length;
    EXPECT_EQ(r->arrowState, c.arrowState) << c.length;
    EXPECT_EQ(r->total, c.total);
    EXPECT_EQ(r->position, c.position);
    EXPECT_EQ(r->page, c.page);
    // The request table reads the same bytes, so the stream stays in step.
    EXPECT_EQ(WIN32_RequestEnd(c.bytes, 0, static_cast<std::uint32_t>(c.bytes.size())), c.length);
    // The byte of the next request has to go first: a cut that lost only that byte would still be
    // a whole request and would rightly be read. The code goes too, so the reader starts at 0.
    const Bytes request(c.bytes.begin(), c.bytes.end() - 1);
    RefusesEveryCut(Bytes(request.begin() + 1, request.end()),
                    [](const Bytes& b) { return WIN32_ReadScrollBarRequest(b, 0).has_value(); }, "scroll bar");
  }
}

TEST(Win32ControlRequests, ScrollValuesOfTheThreeForms) {
  // The result is dereferenced unchecked, so pass whole requests only.
  const auto values = [](const Bytes& b) { return WIN32_ScrollValues(*WIN32_ReadScrollBarRequest(b, 0)); };
  // A page of 1000 covers the whole range 0 to 999.
  const Win32ScrollValues reset = values({1, 0x80});
  EXPECT_EQ(reset.maximum, 999);
  EXPECT_EQ(reset.page, 1000);
  EXPECT_EQ(reset.position, 0);
  // The fixed form puts a page of a third at the second third: 333 to 665 of 0 to 999.
  const Win32ScrollValues fixed = values({1, 0x41});
  EXPECT_EQ(fixed.maximum, 999);
  EXPECT_EQ(fixed.page, 333);
  EXPECT_EQ(fixed.position, 333);
  // The maximum is the last position, not the count: a total of 200 gives 199.
  const Win32ScrollValues given = values({1, 0x02, 200, 0, 40, 0, 25, 0});
  EXPECT_EQ(given.minimum, 0);
  EXPECT_EQ(given.maximum, 199);
  EXPECT_EQ(given.position, 40);
  EXPECT_EQ(given.page, 25);
  EXPECT_EQ(values({1, 0x02, 0, 0, 0, 0, 0, 0}).maximum, 0) << "an empty content has no negative range";
}

TEST(Win32ControlRequests, EveryRequestReadsItsOptionalFieldsByItsFlags) {
  struct Case {
    const char* what;
    Bytes bytes;  // after the code
    std::size_t length;
  };
  const auto pane = [](const Bytes& b) { return WIN32_ReadPaneRequest(b, 0); };
  const auto edit = [](const Bytes& b) { return WIN32_ReadInlineEditRequest(b, 0); };
  const auto title = [](const Bytes& b) { return WIN32_ReadTitleRequest(b, 0); };
  const auto show = [](const Bytes& b) { return WIN32_ReadShowRequest(b, 0); };
  const auto marker = [](const Bytes& b) { return WIN32_ReadMarkerRequest(b, 0); };
  const auto scale = [](const Bytes& b) { return WIN32_ReadScaleRequest(b, 0); };
  const auto softkeys = [](const Bytes& b) { return WIN32_ReadSoftkeyRequest(b, 0); };
  // The bytes after the given length belong to the next request and must not move the end. A
  // failed ASSERT leaves only this lambda, so the checks after it still run.
  const auto check = [](const char* what, const Bytes& b, std::size_t length, auto read) {
    const auto r = read(b);
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->end, length) << what;
    RefusesEveryCut(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length)),
                    [&](const Bytes& cut) { return read(cut).has_value(); }, what);
  };
  // Bit 1 brings the left pane's byte and bit 2 the top pane's, so the length grows from 2 to 4.
  check("panes, none", {2, 0, 9}, 2, pane);
  check("panes, left", {2, 1, 4, 9}, 3, pane);
  check("panes, both", {2, 3, 4, 5, 9}, 4, pane);
  check("inline edit hidden", {2, 0, 9, 9}, 2, edit);
  // Window, flag, column, line and width make five bytes, and "ab" with its zero makes eight.
  check("inline edit shown", {2, 1, 3, 4, 0, 'a', 'b', 0, 9}, 8, edit);
  // Without 0x80 no text belongs to the request: the 'x' and the zero are already the next one's.
  check("title kept", {2, 0x04, 'x', 0}, 2, title);
  check("title given", {2, 0x84, 'x', 0, 9}, 4, title);
  check("show", {2, 1, 9, 9}, 2, show);
  check("show and resize", {2, 3, 40, 10, 9}, 4, show);
  check("markers", {2, 4, 9, 255, 9}, 4, marker);
  check("no markers", {2, 255, 9}, 2, marker);
  check("scale", {2, 100, '5', '0', 0, 9}, 5, scale);
  // A zero ends the list only where a key's first byte would stand. The zero after 0x87 is an
  // empty label, so the list takes 4 + 2 + 1 bytes.
  check("softkeys", {1, 'G', 'o', 0, 0x87, 0, 0, 9}, 7, softkeys);

  const auto shown = edit({2, 1, 3, 4, 0, 'a', 'b', 0});
  EXPECT_EQ(shown->column, 3);
  EXPECT_EQ(shown->line, 4);
  EXPECT_EQ(shown->width, 0);
  EXPECT_EQ(shown->text, "ab");
  EXPECT_EQ(pane({2, 3, 4, 5})->leftColumns, 4);
  EXPECT_EQ(pane({2, 3, 4, 5})->topLines, 5);
  EXPECT_EQ(pane({2, 2, 5})->topLines, 5) << "only the top pane: its byte comes first";
  // A tab in the title becomes a blank.
  EXPECT_EQ(*title({2, 0x80, 'a', '\t', 'b', 0})->title, "a b");
  // No title is different from an empty one: the window keeps what it has.
  EXPECT_FALSE(title({2, 0x04})->title);
  EXPECT_EQ(show({2, 3, 40, 10})->columns, 40);
  EXPECT_EQ(show({2, 3, 40, 10})->lines, 10);
}

// Storing stops at 50 columns but reading goes on to the 255. Otherwise the next request would be
// looked for inside the list.
TEST(Win32ControlRequests, MarkersPastTheFiftiethAreReadPast) {
  Bytes b = {2};
  for (int i = 0; i < 60; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
  b.push_back(255);
  const auto r = WIN32_ReadMarkerRequest(b, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->end, b.size());
  ASSERT_EQ(r->columns.size(), 50u);
  EXPECT_EQ(r->columns.back(), 50);
  EXPECT_TRUE(WIN32_ReadMarkerRequest(Bytes{2, 255}, 0)->columns.empty()) << "0 columns: every marker goes";
}

TEST(Win32ControlRequests, PaletteIsExactly768Bytes) {
  Bytes b(1 + 768, 7);
  b[0] = 2;
  EXPECT_EQ(WIN32_ReadPaletteRequest(b, 0)->end, b.size());
  b.pop_back();
  EXPECT_FALSE(WIN32_ReadPaletteRequest(b, 0));
}

TEST(Win32ControlRequests, ScaleValuesAndTheCutText) {
  struct Case {
    std::uint8_t value;
    int stored;
  };
  // Only 255 and 254 turn negative. A plain signed byte would be wrong, since 200 has to stay 200.
  for (const Case& c : {Case{255, -1}, Case{254, -2}, Case{0, 0}, Case{200, 200}, Case{137, 137}}) {
    const auto r = WIN32_ReadScaleRequest(Bytes{1, c.value, 0}, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, c.stored) << int(c.value);
  }
  Bytes b = {1, 100};
  const std::string text(80, 'x');
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  const auto r = WIN32_ReadScaleRequest(b, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, std::string(63, 'x'));
  EXPECT_EQ(r->end, b.size()) << "the whole text is read past";
}

// The count covers all 52 keys while only 50 are stored, so it must not serve as a bound for the
// entries.
TEST(Win32ControlRequests, SoftkeysPastTheFiftiethAreCountedAndReadPast) {
  Bytes b;
  for (int i = 0; i < 52; ++i) b.insert(b.end(), {1, static_cast<std::uint8_t>('a' + i % 26), 0});
  b.push_back(0);
  const auto r = WIN32_ReadSoftkeyRequest(b, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->end, b.size());
  EXPECT_EQ(r->count, 52);
  EXPECT_EQ(r->entries.size(), 50u);
  EXPECT_EQ(r->entries[1].label, "b");
}

TEST(Win32ControlRequests, TitlesGetOnePairOfBrackets) {
  struct Case {
    const char* title;
    std::uint8_t flags;
    const char* shown;
  };
  // With 0x04 the title ends up in one pair, even if it came with brackets. Without it they are
  // removed, and a lone opening one goes as well.
  const Case cases[] = {
      {"B::List", 0x04, "[B::List]"}, {"[B::List]", 0x04, "[B::List]"}, {"[B::List]", 0x00, "B::List"},
      {"B::List", 0x00, "B::List"},   {"[x", 0x00, "x"},                {"", 0x04, "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(WIN32_BracketTitle(c.title, c.flags), c.shown) << c.title << " " << int(c.flags);
}

TEST(Win32ControlRequests, SoftkeyLabelsAndFontSteps) {
  // Windows takes a single & in a button's label as the mark of the underlined letter, so each one
  // is doubled to be shown.
  EXPECT_EQ(WIN32_SoftkeyLabel("A&B"), "A&&B");
  EXPECT_EQ(WIN32_SoftkeyLabel("&&"), "&&&&");
  EXPECT_EQ(WIN32_SoftkeyLabel("Go"), "Go");
  // A 75-pixel key: 73 pixels for the label.
  EXPECT_EQ(WIN32_SoftkeyFontStep(5, 500, 500, 75), 0u) << "5 characters are never measured";
  EXPECT_EQ(WIN32_SoftkeyFontStep(6, 73, 60, 75), 0u);
  // The first width is one pixel too wide and the second just fits. In the next case neither fits,
  // which gives the last step.
  EXPECT_EQ(WIN32_SoftkeyFontStep(6, 74, 73, 75), 0x100u);
  EXPECT_EQ(WIN32_SoftkeyFontStep(6, 90, 74, 75), 0x300u);
}

TEST(Win32ControlLayout, ButtonGroupsShareTheirLength) {
  struct Case {
    int length, button, first, middle, last;
  };
  // Both ends get the same share and the middle takes the remainder: 50 splits into 16, 18, 16 and
  // 33 into 16, 1, 16. From 51, three times 17, each part has its full size.
  const Case cases[] = {
      {60, 17, 17, 17, 17}, {51, 17, 17, 17, 17}, {50, 17, 16, 18, 16}, {34, 17, 8, 18, 8},
      {33, 17, 16, 1, 16},  {10, 17, 5, 0, 5},    {0, 17, 0, 0, 0},     {-4, 17, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Win32GroupShare s = WIN32_ShareButtonGroup(c.length, c.button);
    EXPECT_EQ(s.first, c.first) << c.length;
    EXPECT_EQ(s.middle, c.middle) << c.length;
    EXPECT_EQ(s.last, c.last) << c.length;
    // Outside these lengths the sum does not hold: 60 leaves 9 pixels unused, and a negative
    // length gives three zeros.
    if (c.length >= 0 && c.length < 3 * c.button) {
      EXPECT_EQ(s.first + s.middle + s.last, c.length) << c.length;
    }
  }
}

TEST(Win32ControlLayout, VisibleKeysAndDragColumns) {
  // Each key takes 75 + 4 pixels after a margin of 2, so 792 pixels hold ten keys and 791 only
  // nine. The count stops at 50.
  EXPECT_EQ(WIN32_VisibleSoftkeys(2 + 79 * 10, 75, 4), 10);
  EXPECT_EQ(WIN32_VisibleSoftkeys(1 + 79 * 10, 75, 4), 9);
  EXPECT_EQ(WIN32_VisibleSoftkeys(100000, 75, 4), 50);
  EXPECT_EQ(WIN32_VisibleSoftkeys(0, 75, 4), 0);
  // Row buttons have no gap, and one is counted even where it does not fit.
  EXPECT_EQ(WIN32_VisibleRowButtons(10, 75), 1);
  EXPECT_EQ(WIN32_VisibleRowButtons(750, 75), 10);
  EXPECT_EQ(WIN32_VisibleRowButtons(75 * 60, 75), 50);
  struct Case {
    int x, cell, column;
  };
  // Column 0 is everything up to x = 0. Beyond that it is x / cell + 1, so 7 gives 1 and 8 gives
  // 2.
  for (const Case& c : {Case{-30, 8, 0}, Case{0, 8, 0}, Case{1, 8, 1}, Case{7, 8, 1}, Case{8, 8, 2}, Case{80, 8, 11}})
    EXPECT_EQ(WIN32_DragColumn(c.x, c.cell), c.column) << c.x;
}

}  // namespace
