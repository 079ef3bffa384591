// The create-window request read field by field, and the places of new
// frames: the cascade of text windows, the centring of dialogs and the
// snapping of dragged edges to whole cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/display/winplace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A create request after its code: a text window of 64 x 20 cells of 8 x 16
// pixels with both scroll bars.
Bytes TextWindow(std::uint16_t flags, const std::string& title, bool iconText = false) {
  Bytes b = {2, 0, static_cast<std::uint8_t>(iconText ? 255 : 0)};
  if (iconText) b.insert(b.end(), {'[', 'X', 0});
  const Bytes rest = {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8), 1, 7, 3, 2, 8, 16, 80,
                      25, 5, 6, 0x34, 0x12, 0xF6, 0xFF, 64, 20, 3, 4};
  b.insert(b.end(), rest.begin(), rest.end());
  if (flags & 0x04) b.push_back(3);  // element-area lines
  b.insert(b.end(), title.begin(), title.end());
  b.push_back(0);
  b.push_back(2);  // local buttons
  return b;
}

TEST(Win32CreateRequest, ReadsEveryFieldAndBlanksTabs) {
  const Bytes b = TextWindow(0x0C, "B::Data.dump\t0x1000\t");
  const auto r = WIN32_ReadCreateRequest(b, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number, 2);
  EXPECT_EQ(r->flags, 0x0C);
  EXPECT_FALSE(r->Dialog());
  EXPECT_TRUE(r->ElementArea());
  EXPECT_EQ(r->dropTarget, 1);
  EXPECT_EQ(r->storedByte, 7);
  EXPECT_EQ(r->scrollBars, 3);
  EXPECT_EQ(r->positionGiven, 2);
  EXPECT_EQ(r->cellWidth, 8);
  EXPECT_EQ(r->cellHeight, 16);
  EXPECT_EQ(r->contentWidth, 80);
  EXPECT_EQ(r->contentHeight, 25);
  EXPECT_EQ(r->storedPair[0], 5);
  EXPECT_EQ(r->storedPair[1], 6);
  EXPECT_EQ(r->x, 0x1234);
  EXPECT_EQ(r->y, -10);
  EXPECT_EQ(r->visibleColumns, 64);
  EXPECT_EQ(r->visibleLines, 20);
  EXPECT_EQ(r->columnOffset, 3);
  EXPECT_EQ(r->lineOffset, 4);
  EXPECT_EQ(r->elementLines, 3);
  EXPECT_EQ(r->title, "B::Data.dump 0x1000 ");
  EXPECT_EQ(r->localButtons, 2);
}

TEST(Win32CreateRequest, OptionalFieldsFollowTheirFlags) {
  struct Case {
    std::uint16_t flags;
    bool iconText;
    bool element;
  };
  // A dialog never has the element-area byte; an icon text comes before the
  // flags.
  for (const Case& c : {Case{0x08, false, false}, Case{0x0C, true, true}, Case{0x04, false, false}}) {
    Bytes b = TextWindow(c.flags, "T", c.iconText);
    if (c.flags == 0x04) b.erase(b.begin() + 23);  // the dialog form has no element byte
    const auto r = WIN32_ReadCreateRequest(b, 0);
    ASSERT_TRUE(r) << c.flags;
    EXPECT_EQ(r->ElementArea(), c.element) << c.flags;
    EXPECT_EQ(r->iconText, c.iconText ? "[X" : "") << c.flags;
    EXPECT_EQ(r->title, "T") << c.flags;
    EXPECT_EQ(r->localButtons, 2) << c.flags;
  }
}

TEST(Win32CreateRequest, AShortRequestIsRefused) {
  const Bytes b = TextWindow(0x0C, "title", true);
  for (std::size_t n = 0; n < b.size(); ++n) {
    const Bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(WIN32_ReadCreateRequest(cut, 0)) << n;
  }
  EXPECT_TRUE(WIN32_ReadCreateRequest(b, 0));
}

TEST(Win32Place, TextWindowsCascadeInTheMdiClient) {
  Win32PlaceInput in;
  in.areaWidth = 1000;
  in.areaHeight = 700;
  in.width = 300;
  in.height = 200;
  int cascade = 0;
  std::vector<std::pair<int, int>> places;
  for (int i = 0; i < 6; ++i) {
    const Win32Place p = WIN32_PlaceWindow(in, cascade);
    places.emplace_back(p.x, p.y);
  }
  const std::vector<std::pair<int, int>> want = {{0, 10}, {20, 30}, {40, 50}, {60, 70}, {80, 90}, {100, 10}};
  EXPECT_EQ(places, want);
  // Past 500 the offset starts again.
  cascade = 510;
  EXPECT_EQ(WIN32_PlaceWindow(in, cascade).x, 0);
  // A window wider than the area's rest goes to the right edge, one wider
  // than the area to 0.
  cascade = 0;
  in.width = 1200;
  EXPECT_EQ(WIN32_PlaceWindow(in, cascade).x, 0);
}

TEST(Win32Place, DialogsAreCentredOrTakeTheWholeArea) {
  Win32PlaceInput in;
  in.areaWidth = 800;
  in.areaHeight = 600;
  in.width = 400;
  in.height = 900;
  in.centre = true;
  int cascade = 0;
  const Win32Place p = WIN32_PlaceWindow(in, cascade);
  EXPECT_EQ(p.x, 200);
  EXPECT_EQ(p.width, 400);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.height, 600);
  EXPECT_EQ(cascade, 0) << "centring does not move the cascade";
  // Given positions stay as they are.
  in.xGiven = in.yGiven = true;
  in.x = -5;
  in.y = 7;
  const Win32Place given = WIN32_PlaceWindow(in, cascade);
  EXPECT_EQ(given.x, -5);
  EXPECT_EQ(given.y, 7);
}

TEST(Win32Place, EdgesSnapToTheNearestWholeCell) {
  struct Case {
    int extent, cell, cells;
  };
  for (const Case& c : {Case{160, 8, 20}, Case{163, 8, 20}, Case{164, 8, 21}, Case{167, 8, 21}, Case{0, 8, 0},
                        Case{-3, 8, 0}, Case{50, 0, 0}})
    EXPECT_EQ(WIN32_SnapCells(c.extent, c.cell), c.cells) << c.extent << " " << c.cell;
}

}  // namespace
