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

// ---- Loading and sending -------------------------------------------------------------------

TEST_F(MenuTest, DefaultMenuIsSentWithIdentifiersFrom256) {
  InstallShippedMenu();
  UseRecorder();
  MENU_Reset();
  ASSERT_NE(MENU_TopList(), nullptr);
  EXPECT_EQ(std::string(MENU_SlotName(0)).find("kvn.men") != std::string::npos, true);

  const auto menus = RecordedOps(kScrOpMenuBar);
  ASSERT_FALSE(menus.empty());
  const std::vector<std::uint8_t>& m = menus.back();
  ASSERT_GE(m.size(), 5u);
  EXPECT_EQ(m[1], 1);                    // the main menu bar
  EXPECT_EQ(m[2], kMenuPopup);           // "&File"
  EXPECT_EQ(LoadU16LE(&m[3]), 256);      // the first identifier
  MenuEntry* bar = Block(kMenuBar, "");
  ASSERT_NE(bar, nullptr);
  MenuEntry* file = Child(bar->child, "&File");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->identifier, 256);
  EXPECT_EQ(file->child->identifier, 257);  // depth first through submenus

  // The toolbar continues the count; its "STOP" item never takes a number.
  const auto tools = RecordedOps(kScrOpToolbar);
  ASSERT_FALSE(tools.empty());
  MenuEntry* toolbar = Block(kMenuToolbar, "");
  ASSERT_NE(toolbar, nullptr);
  MenuEntry* stop = Child(toolbar->child, "Stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->identifier, kMenuStopId);
  MenuEntry* area = Child(toolbar->child, "Messages");
  ASSERT_NE(area, nullptr);
  EXPECT_GT(area->identifier, file->identifier);
}

// ---- Merging --------------------------------------------------------------------------------

// ---- Errors ------------------------------------------------------------------------------------

// ---- A condition that changes between the counting and the filling pass -----------------------

// ---- Context menus -------------------------------------------------------------------------------

TEST_F(MenuTest, ContextMenuOfAWindowWithoutTablesIsThePlaceholder) {
  ASSERT_EQ(MENU_LoadText("base.men", kBase), 1);
  UseRecorder();
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  w->helpKey = "nothing";
  MENU_ShowWindowMenu(*w, 3, 4);
  const auto menus = RecordedOps(kScrOpMenuBar);
  ASSERT_FALSE(menus.empty());
  const std::vector<std::uint8_t>& m = menus.back();
  ASSERT_GE(m.size(), 11u);
  EXPECT_EQ(m[1], 3);  // a context menu
  EXPECT_EQ(LoadU16LE(&m[2]), 3);
  EXPECT_EQ(LoadU16LE(&m[4]), 4);
  EXPECT_EQ(m[6], kMenuItem | kMenuDisabled);
  EXPECT_EQ(LoadU16LE(&m[7]), 0);  // context menus count from 0
  EXPECT_EQ(m[9], '?');
}

}  // namespace
