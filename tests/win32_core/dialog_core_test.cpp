// The dialog element lists that the core sends for a dialog file, read back
// by kvnview-win's reader where its request table finds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/area.h"
#include "platform/win32/display/windlglist.h"
#include "platform/win32/display/winrequest.h"
#include "tests/window/draw_fixture.h"
#include "window/dlg.h"

namespace {

// ---- Requests as the core sends them ------------------------------------------------------

// A dialog file shown by the core: the build and update requests in the
// recorded screen streams, each read where the request table finds it.
class Win32DialogFromCore : public DrawTest {
 protected:
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    DrawTest::TearDown();
  }
  void Collect() {
    for (const auto& r : ScreenRecorder::Requests()) {
      const std::span<const std::uint8_t> s(r.stream);
      std::size_t at = 0;
      while (at < s.size() && WIN32_RequestKind(s[at]) == Win32RequestKind::Continuing) {
        if (s[at] == 49) {
          const auto b = WIN32_ReadDialogBuild(s, at + 1);
          ASSERT_TRUE(b);
          builds_.push_back(*b);
        }
        if (s[at] == 50) {
          const auto u = WIN32_ReadDialogUpdate(s, at + 1);
          ASSERT_TRUE(u);
          EXPECT_FALSE(u->unknownKind) << "kind " << int(u->unknownKind.value_or(0));
          updates_.push_back(*u);
        }
        const auto next = WIN32_RequestEnd(s, at, static_cast<std::uint32_t>(s.size()));
        ASSERT_TRUE(next) << "request " << int(s[at]) << " at " << at;
        at = *next;
      }
    }
  }
  std::vector<Win32DialogBuild> builds_;
  std::vector<Win32DialogUpdate> updates_;
};

TEST_F(Win32DialogFromCore, EveryElementOfADialogFileIsReadWithItsPlaceTextAndState) {
  const char* const dialog =
      "HEADER \"Settings\"\n"
      "POS 0. 0. 20. 1.\n"
      "NAME: EDIT \"typed\" \"\"\n"
      "POS 0. 1. 10. 1.\n"
      "BUTTON \"Hello\" \"\"\n"
      "POS 11. 1. 10. 1.\n"
      "CHK: CHECKBOX \"Check\" \"\"\n";
  ASSERT_EQ(DLG_LoadText("s.dlg", dialog), 1);
  WindowRecord* w = AREA_ShowDialog("A000");
  ASSERT_NE(w, nullptr);
  Update();
  Collect();
  ASSERT_EQ(builds_.size(), 1u);
  const Win32DialogBuild& b = builds_[0];
  EXPECT_FALSE(b.continues);
  ASSERT_EQ(b.elements.size(), 3u);
  // Edit field, button, check box: their controls and identifiers.
  const Win32DialogElement& edit = b.elements[0];
  EXPECT_EQ(WIN32_DialogKindInfo(edit.kind).base, 0x2000) << int(edit.kind);
  EXPECT_EQ(WIN32_DialogKindInfo(b.elements[1].kind).base, 0x6000) << int(b.elements[1].kind);
  EXPECT_EQ(WIN32_SplitTwoState(b.elements[1].text).on, "Hello");
  EXPECT_EQ(b.elements[1].text, "Hello");
  EXPECT_EQ(WIN32_DialogKindInfo(b.elements[2].kind).control, Win32DialogControl::CheckBox);
  EXPECT_EQ(b.elements[2].text, "Check");
  // Columns in half characters, rows in quarter lines: the field spans 20
  // characters of the first line, the button (half a character wider) 10
  // of the second.
  const Win32DialogMetrics m;
  EXPECT_EQ(WIN32_DialogElementRect(edit, m), (Win32DialogRect{2, 2, 180, 22}));
  EXPECT_EQ(WIN32_DialogElementRect(b.elements[1], m), (Win32DialogRect{2, 24, 94, 22}));
  // The field's text arrives with the update request.
  bool fieldText = false;
  for (const Win32DialogUpdate& u : updates_)
    for (const Win32DialogUpdateEntry& e : u.entries)
      if (e.element == 0 && e.text == "typed") fieldText = true;
  EXPECT_TRUE(fieldText);
}

}  // namespace
