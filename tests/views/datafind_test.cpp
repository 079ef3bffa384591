// The "Goto Location" and "Find in Memory" dialogs: what their fields show
// and the command lines their elements run.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/element_layout.h"
#include "tests/views/views_fixture.h"
#include "views/datamem.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

class FindDialogTest : public ViewsTest {
 protected:
  static const ElementEntry* Element(const std::string& label, int kind) {
    WindowRecord* w = Top();
    if (!w) return nullptr;
    int fields = 0;
    for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) {
      if (static_cast<int>(e->kind) != kind) continue;
      if (kind == 5) {
        // Fields by their place: "0", "1" ...
        if (std::to_string(fields++) == label) return e;
        continue;
      }
      if (label == WIN_ElementLabel(*e)) return e;
    }
    ADD_FAILURE() << "no element " << label;
    return nullptr;
  }
  static std::string Shown(const ElementEntry* e) {
    return e ? WIN_ElementValueText(*e, 4200, nullptr, false) : std::string();
  }
  static std::string CommandOf(const ElementEntry* e, const char* text = "") {
    bool run = false;
    return e ? WIN_BuildElementCommand(*e, text, &run) : std::string();
  }
};

TEST_F(FindDialogTest, FindFieldsShowTheSearchAndElementsRunDataFind) {
  ASSERT_TRUE(Run("Data.Find D:0x1001--0x1FFE %Word 0x1234 0x5678 /nf")) << Key();
  DATA_OpenFindDialog(nullptr, AddressValue{});
  ASSERT_NE(Top(), nullptr);
  EXPECT_EQ(Top()->title, "Find in Memory");
  ExpectControlsApart(Top()->geometry.elements, 0xFFFFFFFFu, Top()->requestedWidth, "Find in Memory");
  const ElementEntry* data = Element("0", 5);
  const ElementEntry* range = Element("1", 5);
  EXPECT_EQ(Shown(data), "%Word 0x1234 0x5678");
  EXPECT_EQ(Shown(range), "SD:0x1000--0x1FFF");
  EXPECT_EQ(WIN_ElementState(*Element(" Down ", 2)) & 1, 1);
  EXPECT_EQ(WIN_ElementState(*Element("  Up  ", 2)) & 1, 0);
  struct Case {
    const ElementEntry* element;
    const char* text;
    const char* command;
  };
  const Case cases[] = {
      {data, "0x11 0x22", "Data.Find SD:0x1000--0x1FFF 0x11 0x22 /nf"},
      {range, "D:0x3000--0x3FFF", "Data.Find D:0x3000--0x3FFF %Word 0x1234 0x5678 /nf"},
      {Element("Find Next", 3), "", "Data.Find"},
      {Element("Find First", 3), "", "Data.Find SD:0x1000--0x1FFF %Word 0x1234 0x5678"},
      {Element("  Up  ", 2), "", "Data.Find , /nf /b"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandOf(c.element, c.text), c.command) << c.command;
  // Going up, every command searches backwards.
  ASSERT_TRUE(Run(CommandOf(Element("  Up  ", 2)))) << Key();
  EXPECT_EQ(WIN_ElementState(*Element("  Up  ", 2)) & 1, 1);
  EXPECT_EQ(CommandOf(Element("Find Next", 3)), "Data.Find /b");
  ASSERT_TRUE(Run(CommandOf(data, "0x11 0x22"))) << Key();
  EXPECT_EQ(Shown(data), "0x11 0x22");
  EXPECT_EQ(CommandOf(Element("Find First", 3)), "Data.Find SD:0x1000--0x1FFF 0x11 0x22 /b");
  ASSERT_TRUE(Run(CommandOf(Element(" Down ", 2)))) << Key();
  EXPECT_EQ(WIN_ElementState(*Element(" Down ", 2)) & 1, 1);
  // Clear forgets everything: no range (" ," stands for it), no pattern.
  CommandOf(Element("  Clear  ", 3));
  EXPECT_EQ(Shown(data), "");
  EXPECT_EQ(Shown(range), "");
  EXPECT_EQ(CommandOf(Element("Find Next", 3)), "");
  EXPECT_EQ(CommandOf(data, "0x33"), "Data.Find , 0x33 /nf");
  CommandOf(Element(" Cancel  ", 3));
  EXPECT_EQ(WIN_FindByOwner(0x464F4946u), nullptr);
}

TEST_F(FindDialogTest, FindRunsFromTheDialogAndARangeGivenByTheWindow) {
  Poke(AddressValue{0x2000, kData}, std::vector<std::uint8_t>(0x100, 0));
  Poke(AddressValue{0x2040, kData}, {0xAB, 0xCD});
  const AddressValue start{0x2000, kData};
  const AddressValue end{0x20FF, kData};
  DATA_OpenFindDialog(&start, end);
  EXPECT_EQ(Shown(Element("1", 5)), "D:0x2000--0x20FF");
  ASSERT_TRUE(Run(CommandOf(Element("0", 5), "0xAB 0xCD"))) << Key();
  ASSERT_TRUE(Run(CommandOf(Element("Find Next", 3)))) << Key();
  EXPECT_EQ(MessageText(), "data AB CD found in SD:0x2000--0x20FF at SD:0x2040");
}

TEST_F(FindDialogTest, GotoRunsDataGotoWithTheTypedAddress) {
  DATA_OpenFindDialog(nullptr, AddressValue{});
  DATA_OpenGotoDialog(nullptr, AddressValue{});
  ASSERT_NE(Top(), nullptr);
  EXPECT_EQ(Top()->title, "Goto Location");
  ExpectControlsApart(Top()->geometry.elements, 0xFFFFFFFFu, Top()->requestedWidth, "Goto Location");
  // One dialog at a time.
  int dialogs = 0;
  for (int i = 0; WIN_At(i); ++i) dialogs += WIN_At(i)->ownerTag == 0x464F4946u;
  EXPECT_EQ(dialogs, 1);
  const ElementEntry* address = Element("0", 5);
  CommandOf(address, "D:0x2000");
  EXPECT_EQ(Shown(address), "D:0x2000");
  EXPECT_EQ(CommandOf(Element("Goto", 3)), "Data.GOTO D:0x2000");
}

}  // namespace
