// The menu language, merging, the MENU commands, menus on the screen and
// picked entries.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "tests/core/ui_fixture.h"
#include "window/menu.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "tests/core/menu_fixture.h"

namespace {

using namespace menutest;

constexpr const char* kAdded =
    "ADD\n"
    "MENU\n"
    "(\n"
    "  POPUP \"&file\"\n"
    "  (\n"
    "    MENUITEM \"New\" \"Data.dump 4\"\n"
    "    BEFORE \"Open\"\n"
    "    MENUITEM \"First\" \"Data.dump 5\"\n"
    "    AFTER \"Exit\"\n"
    "    MENUITEM \"Last\" \"Data.dump 6\"\n"
    "    REPLACE \"Close\"\n"
    "    MENUITEM \"Shut\" \"Data.dump 7\"\n"
    "    DELETE \"Exit\"\n"
    "  )\n"
    "  POPUP \"&Tools\"\n"
    "  (\n"
    "    MENUITEM \"Run\" \"Data.dump 8\"\n"
    "  )\n"
    ")\n";

// ---- Loading and sending -------------------------------------------------------------------

// ---- Merging --------------------------------------------------------------------------------

TEST_F(MenuTest, AddedFileMergesByTheMergeRules) {
  ASSERT_EQ(MENU_LoadText("base.men", kBase), 1);
  ASSERT_EQ(MENU_LoadText("add.men", kAdded), 1);
  MenuEntry* bar = Block(kMenuBar, "");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Texts(bar->child), (std::vector<std::string>{"&File", "&Tools"}));
  MenuEntry* file = Child(bar->child, "&File");
  EXPECT_EQ(Texts(file->child), (std::vector<std::string>{"First", "Open", "Shut", "New", "|", "Last"}));
  const int entries = Count(MENU_TopList());

  // Loading it again replaces the first copy.
  ASSERT_EQ(MENU_LoadText("add.men", kAdded), 1);
  EXPECT_EQ(Count(MENU_TopList()), entries);
  // What the first copy replaced or deleted is gone: its positions are not
  // found again, so those entries go in front of the ADDHERE marker.
  EXPECT_EQ(Texts(Child(Block(kMenuBar, "")->child, "&File")->child),
            (std::vector<std::string>{"First", "Open", "New", "Last", "Shut", "|"}));
  EXPECT_EQ(MENU_SlotName(2), nullptr);

  // Removing it does not bring back what it replaced or deleted.
  ASSERT_EQ(MENU_RemoveFile("add.men"), 1);
  EXPECT_EQ(Texts(Block(kMenuBar, "")->child), (std::vector<std::string>{"&File"}));
  EXPECT_EQ(Texts(Child(Block(kMenuBar, "")->child, "&File")->child), (std::vector<std::string>{"Open", "|"}));
}

TEST_F(MenuTest, TranslationsOfAnAddedFileRenameAndTheLaterWins) {
  ASSERT_EQ(MENU_LoadText("base.men", kBase), 1);
  ASSERT_EQ(MENU_LoadText("tr.men",
                          "ADD\nMENU\n(\n  TRANSLATE \"Open\" \"Load\"\n  TRANSLATE \"Open\" \"Read\"\n)\n"),
            1);
  MenuEntry* bar = Block(kMenuBar, "");
  ASSERT_NE(bar->translation, nullptr);
  EXPECT_STREQ(MENU_TranslateTo(*bar->translation), "Read");
}

// ---- Errors ------------------------------------------------------------------------------------

TEST_F(MenuTest, ErrorsReportKeyAndLineAndKeepTheInstalledMenus) {
  ASSERT_EQ(MENU_LoadText("base.men", kBase), 1);
  MenuEntry* top = MENU_TopList();
  const int entries = Count(top);
  struct Case {
    const char* text;
    const char* key;
    int line;
  };
  std::string deep;
  for (int i = 0; i < 30; ++i) deep += i == 0 ? "MENU\n(\n" : "POPUP \"p\"\n(\n";
  for (const Case& c : {
           Case{"MENU\n(\n)\n)\n", "##menu_noendr", 4},
           Case{"; comment\nMENU \"x\" more\n", "##cbf_nomorearg", 2},
           Case{"MENU\n(\n  POPUP \"open\n)\n", "##cbf_serror", 3},
           Case{"MENU\n(\n  POPUP open\n)\n", "##cbf_serror", 3},
           Case{"MENUITEM \"a\" \"b\"\n", "##menu_nesterr", 1},
           Case{"TOOLBAR\n(\n  MENUITEM \"a\" \"b\"\n)\n", "##menu_nesterr", 3},
           Case{"\n(\n", "##menu_nobegr", 2},
           Case{deep.c_str(), "##menu_nestov", 60},
           Case{"MENU\n(\n  MENUITEM \"a\"\n  SEPARATOR\n)\n", "#openmissing", 3},
           Case{"MENU\n(\n  MENUITEM \"a\"\n  (\n    PRINT 1\n", "#closemissing", 5},
       }) {
    WIN_ClearMessageLine();
    EXPECT_EQ(MENU_LoadText("bad.men", c.text), 0) << c.key;
    EXPECT_EQ(Key(), c.key) << c.text;
    EXPECT_EQ(MENU_LastLine(), c.line) << c.key;
    EXPECT_EQ(MENU_TopList(), top);
    EXPECT_EQ(Count(MENU_TopList()), entries);
    EXPECT_STREQ(MENU_SlotName(0), "base.men");
  }
}

TEST_F(MenuTest, StopIsRecognisedOnlyAsTheExactWord) {
  ASSERT_EQ(MENU_LoadText("s.men",
                          "MENU\n(\n  MENUITEM \"a\" \"stop\"\n  MENUITEM \"b\" \"STOP \"\n  MENUITEM \"c\" \"Data.dump\"\n)\n"),
            1);
  MENU_SendAll();
  MenuEntry* items = Block(kMenuBar, "")->child;
  EXPECT_EQ(items->identifier, kMenuStopId);
  EXPECT_EQ(items->next->identifier, 256);
  EXPECT_EQ(items->next->next->identifier, 257);
}

TEST_F(MenuTest, ConditionalBlocksAndCommandBlocks) {
  ASSERT_EQ(MENU_LoadText("if.men",
                          "MENU\n(\n"
                          "  IF 1==0\n  (\n    MENUITEM \"no\" \"Data.dump 1\"\n  )\n"
                          "  ELSE IF 2==2\n  (\n    MENUITEM \"yes\" \"Data.dump 2\"\n  )\n"
                          "  ELSE\n  (\n    MENUITEM \"else\" \"Data.dump 3\"\n  )\n"
                          "  ENABLE 0\n  MENUITEM \"off\" \"Data.dump 4\"\n"
                          "  MENUITEM \"block\"\n  (\n    Data.dump 5\n    Data.dump 6\n  )\n"
                          ")\n"),
            1);
  MenuEntry* items = Block(kMenuBar, "")->child;
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"yes", "off", "block"}));
  EXPECT_EQ(items->next->kind, kMenuItem | kMenuDisabled);
  MenuEntry* block = items->next->next;
  ASSERT_TRUE(MENU_IsBlock(block->command));
  EXPECT_EQ(MENU_BlockLines(block->command), 2);
  EXPECT_STREQ(MENU_BlockText(block->command), "    Data.dump 5");
}

// ---- A condition that changes between the counting and the filling pass -----------------------

// ---- Context menus -------------------------------------------------------------------------------

TEST_F(MenuTest, ContextMenuTakesTheBlockOfTheWindowKey) {
  ASSERT_EQ(MENU_LoadText("base.men",
                          "MENU \"emu:d.dump\"\n(\n  MENUITEM \"Again\" \"Data.dump 0x44\"\n)\n"),
            1);
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  w->helpKey = "emu:d.dump-w";
  MENU_ShowWindowMenu(*w, 0, 0);
  MenuEntry* again = MENU_FindEntry(0);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->text, "Again");
  Pick(*again);
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x44");
}

CommandEntry g_dumpTable[] = {
    {kCmdCommand, "GO", nullptr, "   Go    ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TEST_F(MenuTest, ContextMenuAppendsTheBlockRegisteredForTheFirstTable) {
  ASSERT_EQ(MENU_LoadText("base.men", "MENU \"EMU:DATA\"\n(\n  MENUITEM \"Dump here\" \"Data.dump 0x55\"\n)\n"), 1);
  MENU_RegisterTableBlock(g_dumpTable, "EMU:DATA");
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  w->localTables[0] = g_dumpTable;
  MENU_ShowWindowMenu(*w, 0, 0);
  MenuEntry* row = MENU_FindEntry(0);
  MenuEntry* block = MENU_FindEntry(1);
  ASSERT_TRUE(row && block);
  EXPECT_NE(std::string(row->text).find("Go"), std::string::npos);  // the row's softkey label
  EXPECT_STREQ(block->text, "Dump here");
  Pick(*block);
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x55");
}

TEST_F(MenuTest, ContextMenuStopsAtFiveHundredEntries) {
  std::vector<CommandEntry> rows(600, CommandEntry{kCmdCommand, "GO", nullptr, "   Go    ", 0, nullptr, nullptr});
  rows.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  w->localTables[0] = rows.data();
  MENU_ShowWindowMenu(*w, 0, 0);
  EXPECT_NE(MENU_FindEntry(499), nullptr);
  EXPECT_EQ(MENU_FindEntry(500), nullptr);
}

TEST_F(MenuTest, ExpandingAsterisksIsBoundedByTheCommandLine) {
  struct Case {
    const char* pattern;
    std::size_t text;
    std::size_t limit;
    bool fits;
  };
  for (const Case& c : {Case{"a * b", 3, 100, true}, Case{"**", 50, 100, true}, Case{"**", 51, 100, false},
                        Case{"x*", 99, 100, true}, Case{"xx*", 99, 100, false}, Case{"no star", 500, 7, true}}) {
    std::string out = "unchanged";
    EXPECT_EQ(STR_ExpandAsterisk(out, c.pattern, std::string(c.text, 't').c_str(), c.limit), c.fits) << c.pattern;
    if (c.fits) {
      EXPECT_LE(out.size(), c.limit);
    } else {
      EXPECT_EQ(out, "unchanged");
    }
  }
}

}  // namespace
