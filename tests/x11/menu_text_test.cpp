// Menu item texts, the accelerator translation text and the popup-menu
// cache, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/x11int.h"

namespace {

TEST(MenuTextTest, ItemTextsAreTakenApart) {
  struct Case {
    const char* text;
    bool mainMenu;
    int kind;
    const char* label;
    const char* icon;
    const char* key;
    const char* translation;
    char mnemonic;
  };
  const Case cases[] = {
      {"&File", true, 4, "File", "", "", "", 'F'},
      {"&&Copy", false, 2, "&Copy", "", "", "", 0},
      {"Save &As", false, 2, "Save As", "", "", "", 'A'},
      {"&Save;Ctrl+S", true, 2, "Save", "", "Ctrl+S", "", 'S'},
      {"Quit,CTRL+SHIFT+F5", true, 2, "Quit", "", "CTRL+SHIFT+F5", "Ctrl Shift <Key>F5", 0},
      {"Quit, ctrl+shift+f5", true, 3, "Quit", "", "ctrl+shift+f5", "Ctrl Shift <Key>F5", 0},
      {"Go,ALT+shift+G", true, 2, "Go", "", "ALT+shift+G", "Meta Shift <Key>G", 0},
      // A popup menu and a cascade keep the comma in the label.
      {"Quit,CTRL+SHIFT+F5", false, 2, "Quit,CTRL+SHIFT+F5", "", "", "", 0},
      {"More,CTRL+M", true, 4, "More,CTRL+M", "", "", "", 0},
      {"[:go]&Go", false, 2, " Go", ":go", "", "", 'G'},
      {"[[not an icon]", false, 2, "[[not an icon]", "", "", "", 0},
      // Key names the X library does not know, and texts that would add
      // lines to the translation table, give no translation.
      {"X,CTRL+NOSUCHKEY", true, 2, "X", "", "CTRL+NOSUCHKEY", "", 0},
      {"X,CTRL+F5\n<Key>q: quit()", true, 2, "X", "", "CTRL+F5\n<Key>q: quit()", "", 0},
      {"X,CTRL+", true, 2, "X", "", "CTRL+", "", 0},
  };
  for (const Case& c : cases) {
    const X11MenuText r = X11_ProcessMenuText(c.text, c.mainMenu, c.kind);
    EXPECT_EQ(r.label, c.label) << c.text;
    EXPECT_EQ(r.icon, c.icon) << c.text;
    EXPECT_EQ(r.acceleratorText, c.key) << c.text;
    EXPECT_EQ(r.translation, c.translation) << c.text;
    EXPECT_EQ(r.mnemonic, c.mnemonic) << c.text;
  }
}

TEST(MenuTextTest, AcceleratorLinesCarryTheIdentifierPlus256AndStopWhenFull) {
  X11AcceleratorText table;
  EXPECT_FALSE(table.HasLines());
  EXPECT_FALSE(table.Add("", 3));
  EXPECT_TRUE(table.Add("Ctrl Shift <Key>F5", 5));
  EXPECT_EQ(table.text(), "#override\nCtrl Shift <Key>F5:\tMenuAccel(261)\n");
  int added = 1;
  while (table.Add("Ctrl Shift Meta <Key>F12", 1000)) ++added;
  EXPECT_LT(table.text().size(), kX11AcceleratorTextMax);
  EXPECT_EQ(table.text().back(), '\n');  // no line is cut
  EXPECT_GT(added, 20);
  table.Reset();
  EXPECT_EQ(table.text(), "#override\n");
}

TEST(MenuTextTest, PopupCacheReusesIdenticalMenusAndEvictsTheLeastRecentlyUsed) {
  X11PopupCache cache;
  int menus[12] = {};
  int windowA = 0, windowB = 1;
  auto items = [](int i) { return std::vector<std::uint8_t>{2, static_cast<std::uint8_t>(i), 0, 'x'}; };
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cache.Store(&menus[i], &windowA, items(i)), nullptr) << i;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cache.slots()[static_cast<std::size_t>(i)].menu, &menus[i]);
  // Same description, same anchor: reused; another anchor: not found.
  ASSERT_NE(cache.Find(&windowA, items(0)), nullptr);
  EXPECT_EQ(cache.Find(&windowA, items(0))->menu, &menus[0]);
  EXPECT_EQ(cache.Find(&windowB, items(0)), nullptr);
  EXPECT_EQ(cache.Find(&windowA, items(42)), nullptr);
  // The eleventh evicts the least recently used: slot 1, as slot 0 was just used.
  EXPECT_EQ(cache.Store(&menus[10], &windowA, items(10)), &menus[1]);
  EXPECT_EQ(cache.Find(&windowA, items(1)), nullptr);
  EXPECT_EQ(cache.Store(&menus[11], &windowA, items(11)), &menus[2]);
  // A closed window's menus are forgotten; their slots are filled first.
  const std::vector<void*> gone = cache.Forget(&windowA);
  EXPECT_EQ(gone.size(), 10u);
  EXPECT_EQ(cache.Store(&menus[0], &windowB, items(0)), nullptr);
  EXPECT_EQ(cache.slots()[0].menu, &menus[0]);
}

}  // namespace
