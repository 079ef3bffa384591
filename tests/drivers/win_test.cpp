// Window definition, reuse, closing and pages as the display sees them
// through the host driver.
#include "tests/window/win_fixture.h"

namespace {

TEST_F(WindowTest, DefinitionNamesTitlesAndOpensAWindow) {
  WindowRecord* w = DefineOpen("Data.dump 0x1000");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->name, "W000");
  EXPECT_EQ(w->title, "B::Data.dump 0x1000");
  EXPECT_EQ(w->helpKey, "emu:d.");
  EXPECT_EQ(w->openState, kWinOpened);
  EXPECT_EQ(WIN_Current(), w);
  // The masked value is compared with the whole mask, so every bit of kRedrawOpen must be set;
  // other redraw bits may be set as well.
  EXPECT_EQ(w->redraw & kRedrawOpen, kRedrawOpen);
  // Buffer: basis 160 x 58, plus the header sizes, less 2 each way.
  EXPECT_EQ(w->bufferWidth, 9 + 160 - 2);
  EXPECT_EQ(w->bufferHeight, 2 + 58 - 2);
  // The limits leave the headers out: 160 - 2 = 158 columns and 58 - 2 = 56 lines, while the
  // buffer with its headers is 167 x 58.
  EXPECT_EQ(w->maxWidth, 158);
  EXPECT_EQ(w->maxHeight, 56);
  // Rows lie one after another in cells, so index bufferWidth (167) is the first cell of the
  // second row, the last of the 2 header lines.
  EXPECT_EQ(w->cells[w->bufferWidth], kCellFiller);  // a header line, not yet drawn
  EXPECT_EQ(w->shown[0], kCellUnknown);

  const ScreenDecoder::Window& shown = Decode().WindowAt(0);
  EXPECT_TRUE(shown.created);
  EXPECT_EQ(shown.title, "B::Data.dump 0x1000");
  EXPECT_EQ(shown.width, w->geometry.width);
  EXPECT_EQ(shown.height, w->geometry.height);
  EXPECT_EQ(shown.leftColumns, 9);
  EXPECT_EQ(shown.topLinesMinus1, 1);

  EXPECT_EQ(DefineOpen("Register")->name, "W001");
}

TEST_F(WindowTest, AWindowShowingTheSameCommandIsReused) {
  WindowRecord* first = DefineOpen("Register");
  ScreenRecorder::Clear();
  // Reuse is reported as nullptr, with no current window either, so a caller must not take the
  // null result for a failure.
  EXPECT_EQ(DefineOpen("Register"), nullptr);
  EXPECT_EQ(WIN_Current(), nullptr);
  EXPECT_EQ(WIN_Count(), 1);
  EXPECT_TRUE(first->redraw & kRedrawFull);
  EXPECT_EQ(Decode().CountOps(kScrOpShowState), 1);  // raised on the screen
  EXPECT_EQ(Decode().WindowAt(first->number).showState, 4);

  // A duplicate request, another command, a main-area window: new windows.
  WIN_PendingDefinition().duplicate = true;
  EXPECT_NE(Define("Register"), nullptr);
  // The whole command text has to match: "Register2" merely begins like "Register" and gets its
  // own window.
  EXPECT_NE(Define("Register2"), nullptr);
  EXPECT_NE(Define("Register", kDefReusable | kDefMainArea), nullptr);
  EXPECT_EQ(WIN_Count(), 4);
}

TEST_F(WindowTest, ClosingAParentClosesItsChild) {
  struct Closed {
    static void Note(WindowRecord& w) { names().push_back(w.name); }
    // A local struct cannot have a static data member, so the list lives in a static function. It
    // outlasts the test body and has to be cleared before use.
    static std::vector<std::string>& names() {
      static std::vector<std::string> n;
      return n;
    }
  };
  Closed::names().clear();
  WindowRecord* parent = DefineOpen("Parent");
  WindowRecord* child = DefineOpen("Child");
  WindowRecord* other = DefineOpen("Other");
  parent->child = child;
  child->parent = parent;
  parent->close = &Closed::Note;
  child->close = &Closed::Note;
  // The numbers are copied while the records still exist; after WIN_Close neither record may be
  // read.
  int parentNumber = parent->number, childNumber = child->number;
  WIN_SetCurrent(other);
  WIN_Close(*parent);
  // The close handlers run parent first, then child. Closing the two leaves the unrelated current
  // window as it was.
  EXPECT_EQ(Closed::names(), (std::vector<std::string>{"W000", "W001"}));
  EXPECT_EQ(WIN_Count(), 1);
  EXPECT_EQ(WIN_Current(), other);
  EXPECT_EQ(WIN_ByNumber(parentNumber), nullptr);
  EXPECT_EQ(WIN_ByNumber(childNumber), nullptr);
  EXPECT_TRUE(Decode().WindowAt(parentNumber).destroyed);
  EXPECT_TRUE(Decode().WindowAt(childNumber).destroyed);
}

TEST_F(PageTest, SelectingAPageHidesTheOthersWindows) {
  WIN_CreatePage();
  WindowRecord* first = DefineOpen("First");
  WindowRecord* resist = DefineOpen("Resist");
  resist->resist = 1;
  WindowRecord* second = DefineOpen("Second");
  second->page = 1;
  second->visibility = kWinOtherPage;
  ScreenRecorder::Clear();
  WIN_SelectPage(1, true);
  EXPECT_EQ(WIN_CurrentPage(), 1);
  EXPECT_EQ(first->visibility, kWinOtherPage);
  EXPECT_EQ(second->visibility, 0u);
  EXPECT_EQ(resist->page, 1);
  EXPECT_EQ(resist->visibility, 0u);
  // Of the three windows the newly hidden one now has the last index, 2, behind the two that are
  // visible.
  EXPECT_EQ(WIN_At(2), first);
  EXPECT_EQ(Decode().WindowAt(first->number).showState, 0);
  EXPECT_EQ(Decode().WindowAt(second->number).showState, 1);
  EXPECT_EQ(WIN_PageMenu()[1].flags, kPageRow | kPageChecked);
  EXPECT_EQ(WIN_PageMenu()[0].flags, kPageRow);

  // The page that is already current: no window changes.
  std::uint32_t visibility = first->visibility;
  WIN_SelectPage(1, false);
  EXPECT_EQ(first->visibility, visibility);
}

}  // namespace
