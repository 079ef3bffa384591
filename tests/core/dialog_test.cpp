// The dialog language, dialog windows and the DIALOG commands and functions.
#include <filesystem>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "tests/core/ui_fixture.h"
#include "tests/core/zev_fixture.h"
#include "tests/support/screen_recorder.h"
#include "core/filedialog.h"
#include "window/dlg.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/wininput.h"

namespace {

class DialogTest : public UiTest {
 protected:
  std::string ShippedDialog() {
    const std::string path = systemDir_ + "/kvn.dlg";
    std::filesystem::copy_file(KVN_SOURCE_DIR "/sys/kvn.dlg", path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }
  static DialogElement* Labelled(const char* label) { return DLG_FindElement(label); }
};

TEST_F(DialogTest, ReadErrorsKeepTheInstalledDialog) {
  ASSERT_EQ(DLG_LoadText("ok.dlg", "A: EDIT \"x\" \"\"\n"), 1);
  DLG_Install();
  DialogRecord* installed = DLG_Installed();
  struct Case {
    const char* text;
    const char* key;
  };
  const std::string tooLong = "STATIC \"" + std::string(256, 's') + "\"\n";
  for (const Case& c : {Case{"EDIT \"x\" \"\" more\n", "##cbf_nomorearg"},
                        Case{"BUTTON \"b\"\nTEXT \"t\"\n", "#openmissing"},
                        Case{"BUTTON \"b\"\n(\n  PRINT 1\n", "#closemissing"},
                        Case{tooLong.c_str(), "##cbf_valtoolarge"}}) {
    WIN_ClearMessageLine();
    EXPECT_EQ(DLG_LoadText("bad.dlg", c.text), 0) << c.key;
    EXPECT_EQ(Key(), c.key);
    EXPECT_EQ(DLG_Loaded(), nullptr);
    EXPECT_EQ(DLG_Installed(), installed);
  }
}

TEST_F(DialogTest, CloseCommandDecidesWhenTheUserClosesTheWindow) {
  ASSERT_EQ(DLG_LoadText("c.dlg", "T: EDIT \"x\" \"\"\nCLOSE \"Data.dump 0x9\"\n"), 1);
  WindowRecord* w = DLG_OpenWindow();
  ASSERT_NE(w, nullptr);
  const int number = w->number;
  Dispatch(Event(0x6203, {static_cast<std::uint16_t>(number)}));
  EXPECT_EQ(WIN_ByNumber(number), w);
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x9");
}

TEST_F(DialogTest, EditCommandsLongerThanTheCommandLineDoNotRun) {
  const std::string stars(17, '*');
  ASSERT_EQ(DLG_LoadText("x.dlg", "SHORT: EDIT \"\" \"Data.dump *\"\nLONG: EDIT \"\" \"Data.dump " + stars + "\"\n"), 1);
  WindowRecord* w = DLG_OpenWindow();
  ASSERT_NE(w, nullptr);
  const auto n = static_cast<std::uint16_t>(w->number);
  // The user ends an edit field: its index, the text and the code.
  const std::string value = "0x12";
  Dispatch(Event(0x6211, {n, static_cast<std::uint16_t>(value.size()), 0, 0}, value));
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x12");
  EXPECT_STREQ(Labelled("SHORT")->data, "0x12");
  const std::string text(255, '1');  // 17 x 255 characters do not fit a command line
  Dispatch(Event(0x6211, {n, static_cast<std::uint16_t>(text.size()), 0, 1}, text));
  EXPECT_EQ(Key(), "#cbf_linetoolong");
  EXPECT_EQ(Executed().size(), 1u);
}

// ---- Scripts: message boxes and the functions ---------------------------------------------------

std::string g_browsed;

}  // namespace
