// The format dialog of the variable views: SETUP.Var without options opens
// it on the default format, a window opens it on its own record; the
// controls change the dialog's copy, Apply and Ok put the copy into the
// record, Cancel drops it.  The controls are worked through the input
// words the display sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sys.h"
#include "tests/views/views_fixture.h"
#include "views/varformat.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/wininput.h"

namespace {

class VarFormatDialogTest : public ViewsTest {
 protected:
  // The element index of the control with that label (or item list).
  static int Index(const char* label) {
    WindowRecord* w = VAR_FormatDialogWindow();
    if (!w) return -1;
    for (int i = 0;; ++i) {
      const ElementEntry* e = WIN_FindElementInWindow(*w, i);
      if (!e) return -1;
      if (std::strcmp(WIN_ElementLabel(*e), label) == 0) return i;
    }
  }
  static const ElementEntry* Element(const char* label) {
    WindowRecord* w = VAR_FormatDialogWindow();
    const int i = Index(label);
    return w && i >= 0 ? WIN_FindElementInWindow(*w, i) : nullptr;
  }
  // A click on a check box or button, as the display reports it.
  void Click(const char* label) {
    WindowRecord* w = VAR_FormatDialogWindow();
    ASSERT_NE(w, nullptr);
    const int i = Index(label);
    ASSERT_GE(i, 0) << label;
    Feed({0x620A, static_cast<std::uint16_t>(w->number), static_cast<std::uint16_t>(i)});
    SYS_NextInputWord();
    SYS_DispatchInput();
  }
  // An item chosen in a list (the text the display returns).
  void Choose(const char* items, const std::string& text) {
    WindowRecord* w = VAR_FormatDialogWindow();
    ASSERT_NE(w, nullptr);
    const int i = Index(items);
    ASSERT_GE(i, 0) << items;
    std::vector<std::uint16_t> words{0x6211, static_cast<std::uint16_t>(w->number),
                                     static_cast<std::uint16_t>(text.size()), 0, static_cast<std::uint16_t>(i)};
    for (std::size_t k = 0; k < text.size(); k += 2) {
      std::uint16_t word = static_cast<std::uint8_t>(text[k]);
      if (k + 1 < text.size()) word |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[k + 1]) << 8);
      words.push_back(word);
    }
    Feed(words);
    SYS_NextInputWord();
    SYS_DispatchInput();
  }
  static std::string Text(const char* items) {
    const ElementEntry* e = Element(items);
    if (!e) return "?";
    int state = 0;
    return WIN_ElementValueText(*e, 64, &state, false);
  }
};

constexpr const char* kOpenItems = "OFF,1,2,3,4,5,";
constexpr const char* kRecursiveItems = "OFF,1,2,3,4,5";

TEST_F(VarFormatDialogTest, SetupVarOpensTheDialogOnTheDefault) {
  ASSERT_TRUE(Run("SETUP.Var %HEX %O.2")) << Key();
  ASSERT_EQ(VAR_FormatDialogWindow(), nullptr);
  ASSERT_TRUE(Run("SETUP.Var")) << Key();
  WindowRecord* w = VAR_FormatDialogWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->icon, 54);
  EXPECT_EQ(w->parent, nullptr);
  // Every option byte has its check box with the command that sets it as
  // its help text, and the groups have their titles.
  struct Box {
    const char* label;
    const char* help;
    int option;
  };
  const Box boxes[] = {
      {"Decimal", "setup.v %d", kVarOptDecimal},     {"Hex", "setup.v %h", kVarOptHex},
      {"BINary", "setup.v %bin", kVarOptBinary},     {"Ascii", "setup.v %a", kVarOptAscii},
      {"DUMP", "setup.v %dump", kVarOptDump},        {"SCALED", "setup.v %scaled", kVarOptScaled},
      {"Compact", "setup.v %c", kVarOptCompact},     {"Fixed", "setup.v %f", kVarOptFixed},
      {"TREE", "setup.v %tree", kVarOptTree},        {"String", "setup.v %s", kVarOptString},
      {"WideString", "setup.v %ws", kVarOptWideString}, {"sYmbol", "setup.v %y", kVarOptSymbol},
      {"PDUMP", "setup.v %pdump", kVarOptPdump},     {"Index", "setup.v %i", kVarOptIndex},
      {"Type", "setup.v %t", kVarOptType},           {"Location", "setup.v %l", kVarOptLocation},
      {"Name", "setup.v %n", kVarOptName},           {"INherited", "setup.v %in", kVarOptInherited},
      {"HIdden", "setup.v %hi", kVarOptHidden},      {"MEthods", "setup.v %me", kVarOptMethods},
      {"SPaces", "setup.v %sp", kVarOptSpaces},      {"E", "setup.v %e", kVarOptE},
      {"SpotLight", "setup.v %sl", kVarOptSpotlight},
  };
  for (const Box& b : boxes) {
    const ElementEntry* e = Element(b.label);
    ASSERT_NE(e, nullptr) << b.label;
    EXPECT_EQ(e->kind, 1u) << b.label;
    ASSERT_NE(e->help, nullptr) << b.label;
    EXPECT_STREQ(e->help, b.help);
    // The box shows the default's byte.
    EXPECT_EQ(WIN_ElementState(*e) & 1, VAR_OptionByte(VAR_DefaultFormat, b.option) ? 1 : 0) << b.label;
  }
  for (const char* title : {"  radix", "  format", " pointer", " display", "  other"})
    EXPECT_NE(Element(title), nullptr) << title;
  for (const char* button : {"   Ok    ", "  Apply  ", " Cancel  "}) EXPECT_NE(Element(button), nullptr) << button;
  EXPECT_EQ(Text(kOpenItems), "2");
  EXPECT_EQ(Text(kRecursiveItems), "OFF");
  // A second SETUP.Var replaces the dialog: there is one.
  ASSERT_TRUE(Run("SETUP.Var"));
  int dialogs = 0;
  for (int i = 0; i < WIN_Count(); ++i) dialogs += WIN_At(i)->ownerTag == kVarFormatDialogId;
  EXPECT_EQ(dialogs, 1);
}

TEST_F(VarFormatDialogTest, TheControlsChangeTheCopyAndApplySetsTheDefault) {
  ASSERT_TRUE(Run("SETUP.Var"));
  Click("Hex");
  Click("SpotLight");
  EXPECT_EQ(VAR_FormatDialogCopy().hex, 1);
  EXPECT_EQ(VAR_FormatDialogCopy().spotlight, 1);
  EXPECT_EQ(WIN_ElementState(*Element("Hex")) & 1, 1);
  // The default waits for Apply.
  EXPECT_EQ(VAR_DefaultFormat.hex, 0);
  Click("Name");  // on in the standard format: off
  EXPECT_EQ(VAR_FormatDialogCopy().name, 0);
  Choose(kOpenItems, "3");
  Choose(kRecursiveItems, "2");
  EXPECT_EQ(Text(kOpenItems), "3");
  EXPECT_EQ(Text(kRecursiveItems), "2");
  Click("  Apply  ");
  ASSERT_NE(VAR_FormatDialogWindow(), nullptr);
  EXPECT_EQ(VAR_DefaultFormat.hex, 1);
  EXPECT_EQ(VAR_DefaultFormat.plainRadix, 0);  // normalised
  EXPECT_EQ(VAR_DefaultFormat.spotlight, 1);
  EXPECT_EQ(VAR_DefaultFormat.name, 0);
  EXPECT_EQ(VAR_DefaultFormat.open, 3);
  EXPECT_EQ(VAR_DefaultFormat.recursive, 2);
  // ALL was rebuilt from the new default.
  EXPECT_EQ(VAR_SpotLightDefault(), 1);
  EXPECT_EQ(VAR_AllFormat.spotlight, 1);
  // Cancel drops what was not applied.
  Click("Decimal");
  Click(" Cancel  ");
  EXPECT_EQ(VAR_FormatDialogWindow(), nullptr);
  EXPECT_EQ(VAR_DefaultFormat.decimal, 0);
  // Ok applies and closes.
  ASSERT_TRUE(Run("SETUP.Var"));
  EXPECT_EQ(VAR_FormatDialogCopy().decimal, 0);
  Click("Hex");
  Click("   Ok    ");
  EXPECT_EQ(VAR_FormatDialogWindow(), nullptr);
  EXPECT_EQ(VAR_DefaultFormat.hex, 0);
  EXPECT_EQ(VAR_DefaultFormat.plainRadix, 1);
}

TEST_F(VarFormatDialogTest, LevelChoices) {
  struct Case {
    const char* items;
    std::string text;
    int level;         // the level after the choice (it starts at 2)
    bool openChanged;  // the open level counts as chosen
  };
  const Case cases[] = {
      {kOpenItems, "OFF", 0, true},     {kOpenItems, "0", 0, true},  {kOpenItems, "5", 5, true},
      {kOpenItems, "", 2, false},       {kOpenItems, "x", 2, false}, {kOpenItems, "9", 2, false},
      {kRecursiveItems, "OFF", 0, false}, {kRecursiveItems, "4", 4, false}, {kRecursiveItems, "x", 2, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run("SETUP.Var %O.2 %R.2"));
    ASSERT_TRUE(Run("SETUP.Var"));
    const bool open = std::strcmp(c.items, kOpenItems) == 0;
    if (!open) Choose(kOpenItems, "1");  // chosen: a recursive choice keeps that
    Choose(c.items, c.text);
    const VarFormatOptions& copy = VAR_FormatDialogCopy();
    EXPECT_EQ(open ? copy.open : copy.recursive, c.level) << c.items << " " << c.text;
    EXPECT_EQ(VAR_FormatDialogOpenChanged(), open ? c.openChanged : true) << c.items << " " << c.text;
    EXPECT_EQ(Text(c.items), c.level == 0 ? "OFF" : std::to_string(c.level)) << c.items << " " << c.text;
  }
}

// A window's dialog: a child of the window, titled for it; Apply changes
// the window's record and redraws the window; a new open level starts its
// lines over.
TEST_F(VarFormatDialogTest, AWindowsDialogChangesTheWindowsRecord) {
  WindowRecord* owner = WIN_Define(0, 0, 1, 0, 0, 0);
  ASSERT_NE(owner, nullptr);
  WIN_Open();
  VarFormat record = VAR_StandardFormat;
  ASSERT_EQ(VAR_GrowWindowFormatLines(record, 10), 1);
  const std::uint32_t lines = record.lineCount();
  ASSERT_GT(lines, 0u);
  VAR_OpenFormatDialog(record, owner);
  WindowRecord* w = VAR_FormatDialogWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title, "Change Variable Format");
  EXPECT_EQ(w->icon, 68);
  EXPECT_EQ(w->parent, owner);
  EXPECT_EQ(owner->child, w);
  Click("Type");
  owner->redraw = 0;
  Click("  Apply  ");
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.lineCount(), lines);  // the lines stay with the record
  EXPECT_NE(owner->redraw & kRedrawFull, 0u);
  EXPECT_EQ(VAR_DefaultFormat.type, 0);  // not the default
  Choose(kOpenItems, "2");
  Click("  Apply  ");
  EXPECT_EQ(record.open, 2);
  EXPECT_EQ(record.lineCount(), 0u);
  // The dialog closes with its window.
  WIN_Close(*owner);
  EXPECT_EQ(VAR_FormatDialogWindow(), nullptr);
}

}  // namespace
