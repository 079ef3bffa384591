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

namespace {

class MenuTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UseRecorder();  // identifiers are given when menus are sent
  }
  static MenuEntry* Block(std::uint32_t kind, const char* name) {
    for (MenuEntry* e = MENU_TopList(); e; e = e->next)
      if (e->kind == kind && e->text && std::string(e->text) == name) return e;
    return nullptr;
  }
  static MenuEntry* Child(MenuEntry* list, const char* text) {
    for (MenuEntry* e = list; e; e = e->next)
      if (e->text && MENU_TextMatches(e->text, text)) return e;
    return nullptr;
  }
  // The texts of a list, edit markers shown as "|".
  static std::vector<std::string> Texts(MenuEntry* list) {
    std::vector<std::string> out;
    for (MenuEntry* e = list; e; e = e->next) out.emplace_back(MENU_IsMarker(*e) ? "|" : (e->text ? e->text : ""));
    return out;
  }
  static int Count(MenuEntry* list) {
    int n = 0;
    for (MenuEntry* e = list; e; e = e->next) {
      ++n;
      if (MENU_IsSubmenu(*e) || e->kind == kMenuBar || e->kind == kMenuToolbar) n += Count(e->child);
    }
    return n;
  }
  void InstallShippedMenu() {
    std::filesystem::copy_file(KVN_SOURCE_DIR "/sys/kvn.men", systemDir_ + "/kvn.men",
                               std::filesystem::copy_options::overwrite_existing);
  }
  static void Pick(const MenuEntry& e) { Dispatch({static_cast<std::uint16_t>(0x4200 + e.identifier)}); }
};

constexpr const char* kBase =
    "MENU\n"
    "(\n"
    "  POPUP \"&File\"\n"
    "  (\n"
    "    MENUITEM \"Open\" \"Data.dump 1\"\n"
    "    MENUITEM \"Close\" \"Data.dump 2\"\n"
    "    ADDHERE\n"
    "    MENUITEM \"Exit\" \"Data.dump 3\"\n"
    "  )\n"
    ")\n";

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
