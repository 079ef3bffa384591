// Window records, the window list, definition, opening, closing and pages.
#include "tests/window/win_fixture.h"

namespace {

TEST_F(WindowTest, PrefixesGoIntoTheTitleInTheirOrder) {
  WIN_PrefixFlags() = kPrefixFreeze | kPrefixResist | kPrefixBack | kPrefixTransparent | kPrefixExtended;
  WindowRecord* w = Define("List");
  EXPECT_EQ(w->title, "B::wf.wb.wr.wt.we.List");
  EXPECT_EQ(w->freeze, kFreezeRequested);
  EXPECT_EQ(w->back, 1);
  EXPECT_EQ(w->resist, 1);
  EXPECT_EQ(w->transparent, 1);
  EXPECT_EQ(w->extended, 1);
  EXPECT_TRUE(w->defineFlags & kDefExtended);
}

TEST_F(WindowTest, WindowsWithoutTopLinesHaveNoTitle) {
  WindowRecord* w = Define("Plain", 0, 0, 0);
  EXPECT_TRUE(w->title.empty());
}

TEST_F(WindowTest, TheHundredTwentyEighthWindowIsRefused) {
  for (int i = 0; i < 127; ++i) ASSERT_NE(Define(("Data.dump " + std::to_string(i)).c_str(), 0), nullptr) << i;
  EXPECT_EQ(WIN_Count(), 127);
  EXPECT_EQ(WIN_At(0)->name, "W126");
  EXPECT_THROW(Define("Data.dump more", 0), TrapJump);
  EXPECT_EQ(WIN_MessageHelpKey(), "#win_toomany");
  EXPECT_EQ(WIN_Count(), 127);
  EXPECT_EQ(WIN_At(0)->name, "W126");
}

TEST_F(WindowTest, NamesAreCutAndNumbersReused) {
  WIN_PendingDefinition().name = std::string(40, 'N');
  WindowRecord* named = Define("A", 0);
  EXPECT_EQ(named->name, std::string(kNameMax, 'N'));
  WindowRecord* second = Define("B", 0);
  EXPECT_EQ(second->name, "W001");
  WIN_Close(*named);
  EXPECT_EQ(Define("C", 0)->name, "W000");
}

TEST_F(WindowTest, LongTitlesAreCut) {
  std::string command(5000, 'x');
  WindowRecord* w = Define(command.c_str(), 0);
  EXPECT_EQ(w->title.size(), kTitleMax);
  EXPECT_EQ(w->title.substr(0, 4), "B::x");
}

TEST_F(WindowTest, APendingHeightIsLimitedToTheLargestVisibleHeight) {
  WindowRecord* w = Define("Big");
  WIN_PendingDefinition().height = 500;
  WIN_PendingDefinition().width = 30;
  WIN_Open();
  EXPECT_EQ(w->geometry.height, w->maxHeight);
  EXPECT_EQ(w->geometry.width, 30);
}

TEST_F(WindowTest, ScreenSizeHasAFloorAndTheDisplayMaximumAsCeiling) {
  WIN_SetScreenSize(20, 5);
  EXPECT_EQ(WIN_ScreenColumns(), 40);
  EXPECT_EQ(WIN_ScreenLines(), 10);
  EXPECT_EQ(WIN_Screen().pixelWidth, 40 * 8);
  WIN_SetScreenSize(500, 500);
  EXPECT_EQ(WIN_ScreenColumns(), 160);
  EXPECT_EQ(WIN_ScreenLines(), 60);
  EXPECT_EQ(WIN_Screen().limitColumns, 159);
}

TEST_F(WindowTest, ListOperationsKeepTheStackingOrder) {
  DefineOpen("A");
  DefineOpen("B");
  DefineOpen("C");
  EXPECT_EQ(Order(), (std::vector<std::string>{"W002", "W001", "W000"}));
  WIN_GlobalRedraw() = 0;
  WIN_BringToFront(*WIN_At(0));
  EXPECT_EQ(Order(), (std::vector<std::string>{"W002", "W001", "W000"}));
  EXPECT_TRUE(WIN_GlobalRedraw() & kGlobalStacking);

  WIN_BringToFront(*WIN_At(2));
  EXPECT_EQ(Order(), (std::vector<std::string>{"W000", "W002", "W001"}));
  for (int i = 0; i < WIN_Count(); ++i) EXPECT_EQ(WIN_At(i)->zIndex, i);

  WIN_Iconify(*WIN_At(0));  // behind every visible window, then hidden
  EXPECT_EQ(Order(), (std::vector<std::string>{"W002", "W001", "W000"}));
  EXPECT_EQ(WIN_At(2)->visibility, kWinIconified);
  WIN_SendBehind(*WIN_At(1));  // the last visible window stays in place
  EXPECT_EQ(Order(), (std::vector<std::string>{"W002", "W001", "W000"}));

  std::uint64_t found = 7;
  EXPECT_EQ(WIN_FindByName(&found, "W001"), 1);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(WIN_FindByName(&found, "W01"), 0);
  EXPECT_EQ(found, 0u);
}

TEST_F(WindowTest, SortingPutsBackWindowsBehindOrdinaryOnesOfThePage) {
  WindowRecord* back = DefineOpen("Back");
  back->back = 1;
  WindowRecord* hidden = DefineOpen("Hidden");
  WindowRecord* plain = DefineOpen("Plain");
  WindowRecord* other = DefineOpen("Other");
  other->page = 1;
  hidden->visibility = kWinIconified;
  WIN_BringToFront(*back);
  WIN_BringToFront(*other);
  WIN_SortByPage();
  EXPECT_EQ(WIN_At(0), plain);
  EXPECT_EQ(WIN_At(1), back);
  EXPECT_EQ(WIN_At(2), hidden);
  EXPECT_EQ(WIN_At(3), other);
}

TEST_F(WindowTest, OwnerTagsFindTheWindowUnderThePointerFirst) {
  WindowRecord* a = DefineOpen("A");
  WindowRecord* b = DefineOpen("B");
  a->ownerTag = b->ownerTag = 0x414E41;
  EXPECT_EQ(WIN_FindByOwner(0x414E41), b);  // several: the first in z-order
  a->pointerIn = 1;
  EXPECT_EQ(WIN_FindByOwner(0x414E41), a);
  EXPECT_EQ(WIN_FindByOwner(0x123), nullptr);
}

// ---- Pages ---------------------------------------------------------------------------------------

TEST_F(PageTest, TheFirstPageAndItsMenu) {
  EXPECT_EQ(WIN_PageCount(), 1);
  EXPECT_EQ(WIN_Page(0)->name, "P000     ");
  EXPECT_EQ(WIN_PageMenuTitle(), "Pages");
  const auto& menu = WIN_PageMenu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].label, "P000     ");
  EXPECT_EQ(menu[0].flags, kPageRow | kPageChecked);
  EXPECT_EQ(menu[1].label, "New Page");
  EXPECT_EQ(menu[1].shortName, "WPAGE.C");
  EXPECT_EQ(menu[1].helpKey, ":wpage.c");
  EXPECT_EQ(menu[2].flags, 0u);
}

TEST_F(PageTest, AtMostTwentyTwoPages) {
  for (int i = 1; i < kMaxPages; ++i) EXPECT_EQ(WIN_CreatePage(), 1);
  EXPECT_EQ(WIN_PageCount(), 22);
  EXPECT_EQ(WIN_CreatePage(), 0);
  EXPECT_EQ(WIN_PageCount(), 22);
  const auto& menu = WIN_PageMenu();
  ASSERT_EQ(menu.size(), 24u);
  EXPECT_EQ(menu[21].label, "P021     ");
  EXPECT_EQ(menu[21].value, 21);
  EXPECT_EQ(menu[21].flags, kPageRow);
  EXPECT_EQ(menu[22].label, "New Page");
}

TEST_F(PageTest, FindPageWrapsAroundThePagesThatHoldWindows) {
  for (int i = 0; i < 4; ++i) WIN_CreatePage();  // pages 0..4
  EXPECT_EQ(WIN_FindPage(8), 0);  // no window at all
  DefineOpen("A")->page = 1;
  DefineOpen("B")->page = 3;
  WIN_SelectPage(4, false);
  EXPECT_EQ(WIN_FindPage(8), 1);  // nothing above: the lowest
  EXPECT_EQ(WIN_FindPage(2), 3);
  WIN_SelectPage(1, false);
  EXPECT_EQ(WIN_FindPage(8), 3);
  EXPECT_EQ(WIN_FindPage(2), 3);  // nothing below: the highest
  EXPECT_EQ(WIN_FindPage(5), 0);
}

TEST_F(PageTest, RemovingAPageMovesTheFollowingRowsDown) {
  WIN_CreatePage();
  WIN_CreatePage();
  WIN_RemovePageEntry(1);
  EXPECT_EQ(WIN_PageCount(), 2);
  const auto& menu = WIN_PageMenu();
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[1].label, "P002     ");
  EXPECT_EQ(menu[1].value, 1);
  EXPECT_EQ(menu[2].label, "New Page");
}

}  // namespace
