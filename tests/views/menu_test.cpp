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

TEST_F(MenuTest, PickedEntryRunsWithTheMenuDevicePrompt) {
  InstallShippedMenu();
  MENU_Reset();
  MenuEntry* view = Child(Block(kMenuBar, "")->child, "&View");
  ASSERT_NE(view, nullptr);
  MenuEntry* decimal = Child(Child(view->child, "&Radix")->child, "&Decimal");
  ASSERT_NE(decimal, nullptr);
  ASSERT_GE(decimal->identifier, 256);
  Pick(*decimal);
  EXPECT_EQ(CBF_RadixMode(), 10);

  ASSERT_EQ(MENU_LoadText("test.men", "MENU\n(\n  MENUITEM \"Dump\" \"Data.dump 0x20\"\n)\n"), 1);
  MENU_SendAll();
  MenuEntry* dump = Child(Block(kMenuBar, "")->child, "Dump");
  ASSERT_NE(dump, nullptr);
  Pick(*dump);
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x20");
  // An identifier that no entry has is ignored.
  Dispatch({0x4FFF});
  EXPECT_EQ(Executed().size(), 1u);
}

TEST_F(MenuTest, AddMenuPutsItemsIntoTheUserSubmenu) {
  InstallShippedMenu();
  MENU_Reset();
  ASSERT_EQ(CBF_Execute("MENU.AddMenu \"Dump\" \"Data.dump 0x30\""), 1);
  ASSERT_EQ(CBF_Execute("MENU.AddMenu \"Dump \"\"2\"\"\" \"Data.dump 0x31\""), 1);
  MenuEntry* user = Child(Block(kMenuBar, "")->child, "User");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(Texts(user->child), (std::vector<std::string>{"Dump", "Dump \"2\""}));
  Pick(*user->child->next);
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x31");
  // The rest of the default menu stays.
  EXPECT_NE(Child(Block(kMenuBar, "")->child, "&File"), nullptr);
}

// ---- Merging --------------------------------------------------------------------------------

// ---- Errors ------------------------------------------------------------------------------------

// ---- A condition that changes between the counting and the filling pass -----------------------

int g_flipCalls = 0;
bool g_flipFirst = false;
void Flip(void* result, const void* const*) {
  // Two conditions a pass: the first pass sees one value, the second the other.
  const bool value = (g_flipCalls++ / 2 == 0) ? g_flipFirst : !g_flipFirst;
  ZevResultBool(result, value);
}

class MenuFlipTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    saved_ = DEV_Debugger()->serviceTable;
    const ScriptFunctionEntry* base = saved_;
    for (int i = 0; i < 3; ++i) table_[static_cast<std::size_t>(i)] = base[i];
    table_[3] = ZEV_FunctionRow("FLIP", &Flip, kParTBoolean);
    table_[4] = ScriptFunctionEntry{};
    table_[4].next = base + 3;
    DEV_Debugger()->serviceTable = table_.data();
    g_flipCalls = 0;
  }
  void TearDown() override {
    DEV_Debugger()->serviceTable = saved_;
    MenuTest::TearDown();
  }
  const ScriptFunctionEntry* saved_ = nullptr;
  std::array<ScriptFunctionEntry, 5> table_{};
};

TEST_F(MenuFlipTest, ConditionFlippingBetweenPassesLoadsOrFailsCleanly) {
  ASSERT_EQ(MENU_LoadText("base.men", kBase), 1);
  MenuEntry* top = MENU_TopList();
  std::string many = "MENU\n(\n  MENUITEM \"keep\" \"Data.dump 0\"\n  IF FLIP()\n  (\n";
  for (int i = 0; i < 40; ++i) many += "    MENUITEM \"item " + std::to_string(i) + " with a long text\" \"Data.dump 1\"\n";
  many += "  )\n  ENABLE FLIP()\n  POPUP \"p\"\n  (\n    HELP \"a help key\"\n    SEPARATOR\n  )\n)\n";

  // Counted without the block, filled with it: no room, the load fails.
  g_flipFirst = false;
  EXPECT_EQ(MENU_LoadText("flip.men", many), 0);
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_EQ(MENU_TopList(), top);
  EXPECT_STREQ(MENU_SlotName(0), "base.men");
  EXPECT_GE(g_flipCalls, 2);

  // Counted with it, filled without: the file read differently, and the
  // load fails the same way instead of installing a half-filled block.
  g_flipCalls = 0;
  g_flipFirst = true;
  EXPECT_EQ(MENU_LoadText("flip.men", many), 0);
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_EQ(MENU_TopList(), top);

  // The same file with a condition that holds in both passes loads.
  std::string stable = many;
  for (std::size_t at; (at = stable.find("FLIP()")) != std::string::npos;) stable.replace(at, 6, "1==1");
  ASSERT_EQ(MENU_LoadText("flip.men", stable), 1) << Key() << " line " << MENU_LastLine();
  MenuEntry* items = Block(kMenuBar, "")->child;
  EXPECT_EQ(Texts(items).size(), 42u);
  EXPECT_EQ(Texts(items).back(), "p");
}

// ---- Context menus -------------------------------------------------------------------------------

}  // namespace
