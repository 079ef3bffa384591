// The dialog language, dialog windows and the DIALOG commands and functions.
#include <filesystem>
#include <string>
#include <vector>

#include "core/area.h"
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

TEST_F(DialogTest, ShippedDialogPlacesItsFirstElementByFractionalPositions) {
  ShippedDialog();
  ASSERT_EQ(CBF_Execute("DIALOG.ReProgram"), 1);  // the default "kvn.dlg" of the system directory
  DialogRecord* d = DLG_Installed();
  ASSERT_NE(d, nullptr);
  ASSERT_GT(d->count, 4);
  // POS 1.25 0.5: 1.25 x 4 + 1 halved is 3 half characters; 0.5 x 8 + 1 halved is 2 quarter lines.
  EXPECT_EQ(d->elements[0].firstColumn, 3);
  EXPECT_EQ(d->elements[0].firstRow, 2);
  EXPECT_EQ(d->elements[0].type, kDlgText);
  EXPECT_STREQ(d->header, "kvnview");
}

TEST_F(DialogTest, ChoosingARadioButtonClearsItsGroupAndRunsItsCommand) {
  const std::string path = ShippedDialog();
  ASSERT_EQ(CBF_Execute(("DIALOG " + path).c_str()), 1);
  DialogRecord* d = DLG_Current();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->window, nullptr);
  DialogElement* hex = Labelled("RADIX.HEX");
  DialogElement* decimal = Labelled("RADIX.DECIMAL");
  ASSERT_TRUE(hex && decimal);
  hex->checked = 1;
  const int index = static_cast<int>(decimal - d->elements);
  // The user picks the choose box: a button event of the dialog window.
  Dispatch(Event(0x620A, {static_cast<std::uint16_t>(d->window->number), static_cast<std::uint16_t>(index)}));
  EXPECT_EQ(decimal->checked, 1);
  EXPECT_EQ(hex->checked, 0);
  EXPECT_EQ(CBF_RadixMode(), 10);
}

TEST_F(DialogTest, ChooseBoxGroupsFollowTheirLabels) {
  ASSERT_EQ(DLG_LoadText("g.dlg",
                         "MODE.A: CHOOSEBOX \"a\" \"\"\nMODE.B: CHOOSEBOX \"b\" \"\"\nMODE.C: CHOOSEBOX \"c\" \"\"\n"
                         "OTHER.A: CHOOSEBOX \"x\" \"\"\nA: CHOOSEBOX \"plain\" \"\"\n"),
            1);
  DLG_Install();
  for (const char* l : {"MODE.A", "MODE.B", "OTHER.A", "A"}) Labelled(l)->checked = 1;
  DLG_SelectChooseBox(*Labelled("mode.c"));
  EXPECT_EQ(Labelled("MODE.A")->checked, 0);
  EXPECT_EQ(Labelled("MODE.B")->checked, 0);
  EXPECT_EQ(Labelled("MODE.C")->checked, 1);
  EXPECT_EQ(Labelled("OTHER.A")->checked, 1);
  Labelled("A")->checked = 0;
  DLG_SelectChooseBox(*Labelled("A"));  // no group: never changed
  EXPECT_EQ(Labelled("A")->checked, 0);
  // DIALOG.Set of a choose box chooses it whatever the value.
  ASSERT_EQ(CBF_Execute("DIALOG.Set MODE.A \"OFF\""), 1);
  EXPECT_EQ(Labelled("MODE.A")->checked, 1);
  EXPECT_EQ(Labelled("MODE.C")->checked, 0);
}

TEST_F(DialogTest, SetChangesValuesWithinTheirRoom) {
  ASSERT_EQ(DLG_LoadText("s.dlg",
                         "NAME: EDIT \"first\" \"\"\nON: CHECKBOX \"on\" \"\"\nL: LISTBOX \"a,b\" \"\"\n"
                         "T: TEXT \"fixed\"\nD: DYNTEXT \"dyn\"\n"),
                         1);
  DLG_Install();
  ASSERT_EQ(CBF_Execute("DIALOG.Set NAME \"second\""), 1);
  EXPECT_STREQ(Labelled("NAME")->data, "second");
  ASSERT_EQ(CBF_Execute("DIALOG.Set ON \"\""), 1);  // an empty value checks
  EXPECT_EQ(Labelled("ON")->checked, 1);
  ASSERT_EQ(CBF_Execute("DIALOG.Set D \"changed\""), 1);
  EXPECT_STREQ(Labelled("D")->data, "changed");
  // A labelled TEXT keeps no label; an unknown label; a value too large.
  EXPECT_EQ(CBF_Execute("DIALOG.Set T \"x\""), 0);
  EXPECT_EQ(Key(), "#com_dlglabnf");
  const std::string big = "DIALOG.Set NAME \"" + std::string(300, 'x') + "\"";
  EXPECT_EQ(CBF_Execute(big.c_str()), 0);
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_STREQ(Labelled("NAME")->data, "second");
}

TEST_F(DialogTest, CommandsNeedADialog) {
  struct Case {
    const char* command;
    const char* key;
  };
  for (const Case& c : {Case{"DIALOG.END", "#com_noadlg"}, Case{"DIALOG.Set X \"1\"", "#com_noadlg"},
                        Case{"DIALOG.SELect nowhere", "#com_notfnd"}}) {
    WIN_ClearMessageLine();
    EXPECT_EQ(CBF_Execute(c.command), 0) << c.command;
    EXPECT_EQ(Key(), c.key) << c.command;
  }
}

TEST_F(DialogTest, EndClosesTheDialogWindow) {
  ASSERT_EQ(DLG_LoadText("e.dlg", "B: BUTTON \"b\" \"Data.dump 0x7\"\n"), 1);
  WindowRecord* w = DLG_OpenWindow();
  ASSERT_NE(w, nullptr);
  const int number = w->number;
  ASSERT_EQ(CBF_Execute("DIALOG.EXecute B"), 1);
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x7");
  ASSERT_EQ(CBF_Execute("DIALOG.END"), 1);
  EXPECT_EQ(WIN_ByNumber(number), nullptr);
  EXPECT_EQ(DLG_Current(), nullptr);
}

TEST_F(DialogTest, AreaShowsAFileInTheNamedAreaAndFreesItWithTheWindow) {
  ASSERT_EQ(DLG_LoadText("kept.dlg", "KEPT: EDIT \"k\" \"\"\n"), 1);
  DLG_Install();
  DialogRecord* installed = DLG_Installed();
  const std::string path = systemDir_ + "/d.dlg";
  WriteFile(path, "FIELD: EDIT \"\" \"\"\nGO: BUTTON \"Go\" \"Data.dump 0x7\"\n");
  ASSERT_EQ(CBF_Execute("AREA.Create OUT 40. 6."), 1) << Key();
  struct Case {
    const char* name;
    int area;
  };
  for (const Case& c : {Case{"OUT", AREA_Find("OUT")}, Case{"NOSUCH", 0}}) {
    SCOPED_TRACE(c.name);
    Executed().clear();
    ASSERT_EQ(CBF_Execute(("DIALOG.AREA " + std::string(c.name) + " " + path).c_str()), 1) << Key();
    ASSERT_EQ(WIN_Count(), 1);
    WindowRecord* w = WIN_At(0);
    EXPECT_EQ(AREA_WindowArea(*w), c.area);
    // The file is shown, not installed: it is the current dialog.
    DialogRecord* shown = DLG_Current();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, installed);
    EXPECT_EQ(shown->window, w);
    EXPECT_EQ(DLG_Installed(), installed);
    const auto n = static_cast<std::uint16_t>(w->number);
    // The user presses the button, then closes the window.
    Dispatch(Event(0x620A, {n, 1}));
    EXPECT_EQ(Executed(), std::vector<std::string>{"B::Data.dump 0x7"});
    Dispatch(Event(0x6203, {n}));
    EXPECT_EQ(WIN_Count(), 0);
    EXPECT_EQ(DLG_Loaded(), nullptr);
    EXPECT_EQ(DLG_Current(), nullptr);
    EXPECT_EQ(DLG_Installed(), installed);
  }
}

// ---- Scripts: message boxes and the functions ---------------------------------------------------

class DialogScriptTest : public ZevTest {
 protected:
  // A display that shows the message boxes.
  static void UseDisplay() {
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
    ScreenRecorder::Clear();
  }
  // The standard dialogs the display was asked to open.
  static int DialogsOpened() {
    int n = 0;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) {
      // A request may begin with the synchronisation operation.
      const std::size_t at = !r.stream.empty() && r.stream[0] == kScrOpSync ? 1 : 0;
      n += at < r.stream.size() && r.stream[at] == kScrOpDialog;
    }
    return n;
  }
};

TEST_F(DialogScriptTest, YesNoAnswerBecomesTheReturnText) {
  UseDisplay();
  struct Case {
    std::uint16_t answer;
    const char* text;
  };
  for (const Case& c : {Case{3, "1==1"}, Case{4, "1==0"}}) {
    Run("DIALOG.YESNO \"Go on?\" \"really\"\nENTRY &a\nPRINT \"answer &a\"\nIF &a\n  PRINT \"yes\"\nENDDO\n");
    ASSERT_FALSE(ZEV_IsRunning());  // halted while the box is open
    // The display's answer: kind 3 with the button chosen.
    Feed({0x620C, static_cast<std::uint16_t>((3 << 8) | 1), 0, c.answer});
    SYS_RunStep();
    RunLoop();
    const std::vector<std::string> printed = Printed();
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back() == "yes" ? printed[printed.size() - 2] : printed.back(), std::string("answer ") + c.text);
    EXPECT_EQ(printed.back() == "yes", c.answer == 3);
  }
}

TEST_F(DialogScriptTest, MessageBoxesWithoutDisplayEndAsCancelled) {
  // Nobody can answer a box without a display: the script goes on at once
  // with the answer of a cancelled box.
  Run("DIALOG.YESNO \"Go on?\"\nENTRY &a\nPRINT \"yesno &a\"\n"
      "DIALOG.MESSAGE \"note\" \"two\"\nENTRY &m\nPRINT \"message &m\"\n"
      "DIALOG.OK \"done\"\nPRINT \"after ok\"\n"
      "IF &a\n  PRINT \"yes\"\nELSE\n  PRINT \"no\"\n");
  EXPECT_FALSE(ZEV_IsRunning());
  EXPECT_FALSE(ZEV_HasScriptLevel());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"yesno 1==0", "message 1==0", "after ok", "no"}));
  EXPECT_EQ(Line(), "");
}

TEST_F(DialogScriptTest, BoxesOpenOnADisplayAndWaitForTheAnswer) {
  UseDisplay();
  Run("DIALOG.OK \"done\"\nPRINT \"after ok\"\n");
  EXPECT_TRUE(ZEV_HasScriptLevel());
  EXPECT_TRUE(Printed().empty());
  EXPECT_EQ(DialogsOpened(), 1);
}

// The file selector: a wildcard in DIALOG.File halts the script until the
// display answers with a name (or an empty one when cancelled); the command
// then runs again with that name, and the script goes on.
class FileSelectorTest : public DialogScriptTest {
 protected:
  // The display's answer 0x620C of a file dialog of the kind: the name,
  // packed low byte first.
  static std::vector<std::uint16_t> Answer(int kind, const std::string& name) {
    std::vector<std::uint16_t> words{0x620C, static_cast<std::uint16_t>((kind << 8) | name.size()), 0};
    for (std::size_t i = 0; i < name.size(); i += 2) {
      std::uint16_t w = static_cast<unsigned char>(name[i]);
      if (i + 1 < name.size()) w |= static_cast<std::uint16_t>(static_cast<unsigned char>(name[i + 1]) << 8);
      words.push_back(w);
    }
    return words;
  }
  static void Answer(int kind, const std::string& name, int times) {
    for (int i = 0; i < times; ++i) {
      Feed(Answer(kind, name));
      SYS_RunStep();
      RunLoop();
    }
  }
  // All bytes the display was sent, as one text.
  static std::string Sent() {
    std::string all;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) all.append(r.stream.begin(), r.stream.end());
    return all;
  }
};

TEST_F(FileSelectorTest, ChosenNameRunsTheCommandAgainAndTheScriptGoesOn) {
  const std::string dir = tempDir_;
  struct Case {
    const char* command;  // the script's dialog line, the directory before it
    int kind;             // the dialog's kind in its answer
    std::string picked;   // what the user chose ("" cancels)
    std::string got;      // the return text the script reads
  };
  const Case cases[] = {
      {"DIALOG.File ", 1, dir + "/a.txt", dir + "/a.txt"},
      {"DIALOG.File ", 1, dir + "/my notes.txt", dir + "/my notes.txt"},
      {"DIALOG.FileW ", 0x11, dir + "/new.txt", dir + "/new.txt"},
      {"DIALOG.DIR ", 8, dir + "/sub", dir + "/sub"},
      {"DIALOG.File ", 1, "", ""},
      {"DIALOG.DIR ", 8, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + c.picked);
    UseDisplay();
    const std::string pattern = dir + (c.kind == 8 ? "/s*" : "/*.txt");
    const std::size_t before = Printed().size();
    Run(std::string(c.command) + pattern + "\nENTRY %LINE &f\nPRINT \"got=&f\"\nPRINT \"after\"\n");
    ASSERT_TRUE(ZEV_HasScriptLevel());
    EXPECT_FALSE(ZEV_IsRunning());  // halted while the dialog is open
    EXPECT_EQ(Printed().size(), before);
    EXPECT_EQ(DialogsOpened(), 1);
    // The dialog gets the pattern and, as its title, the command.
    EXPECT_NE(Sent().find(pattern), std::string::npos);
    EXPECT_NE(Sent().find(c.command + pattern), std::string::npos);
    ScreenRecorder::Clear();
    // The display may answer a second time (a dialog closed after its
    // answer): the script takes the first answer only.
    Answer(c.kind, c.picked, 2);
    EXPECT_FALSE(ZEV_HasScriptLevel());
    const std::vector<std::string> printed = Printed();
    ASSERT_EQ(printed.size(), before + 2);
    EXPECT_EQ(printed[before], "got=" + c.got);
    EXPECT_EQ(printed[before + 1], "after");
    EXPECT_EQ(DialogsOpened(), 0);  // a chosen name holds no wildcard
  }
}

int g_browseCalls = 0;
std::string g_browsed;
int BrowseCallback(const char* text, int*) {
  ++g_browseCalls;
  g_browsed = text;
  return 1;
}

// A second file dialog while a script waits on the first is refused with a
// message; the first one's answer still reaches the script, which goes on.
// After it, a dialog opens again.
TEST_F(FileSelectorTest, ASecondDialogWhileTheFirstIsOpenIsRefused) {
  UseDisplay();
  const std::size_t before = Printed().size();
  Run("DIALOG.File " + tempDir_ + "/*.txt\nENTRY %LINE &f\nPRINT \"got=&f\"\n");
  ASSERT_EQ(DialogsOpened(), 1);
  ScreenRecorder::Clear();
  g_browseCalls = 0;
  const int r = CBF_TryCall([](void*) { CBF_BrowseFileArg("", 0, 4, 0, &BrowseCallback); }, nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(DialogsOpened(), 0);
  char text[256] = {};
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_STREQ(text, "a file dialog is already open");
  Answer(1, tempDir_ + "/a.txt", 2);
  EXPECT_EQ(g_browseCalls, 0);
  EXPECT_FALSE(ZEV_HasScriptLevel());
  const std::vector<std::string> printed = Printed();
  ASSERT_EQ(printed.size(), before + 1);
  EXPECT_EQ(printed[before], "got=" + tempDir_ + "/a.txt");
  ScreenRecorder::Clear();
  EXPECT_EQ(CBF_TryCall([](void*) { CBF_BrowseFileArg("", 0, 4, 0, &BrowseCallback); }, nullptr), 0);
  EXPECT_EQ(DialogsOpened(), 1);
  Answer(1, "", 1);
  EXPECT_EQ(g_browseCalls, 1);
}

TEST_F(DialogScriptTest, StringAndBooleanReadElementsByLabel) {
  ASSERT_EQ(DLG_LoadText("f.dlg", "NAME: EDIT \"kvn\" \"\"\nON: CHECKBOX \"on\" \"\"\nP: PULLDOWN \"x,y\" \"\"\n"), 1);
  DLG_Install();
  Run("PRINT DIALOG.STRING(NAME)\nPRINT DIALOG.STRING(P)\nPRINT DIALOG.BOOLEAN(ON)\n"
      "DIALOG.Set ON\nPRINT DIALOG.BOOLEAN(ON)\n");
  EXPECT_EQ(Printed(), (std::vector<std::string>{"kvn", "x", "FALSE", "TRUE"}));
  Run("PRINT DIALOG.STRING(ON)\n");
  EXPECT_EQ(Key(), "#com_dlglabne");
  Run("PRINT DIALOG.BOOLEAN(NOSUCH)\n");
  EXPECT_EQ(Key(), "#com_dlglabnf");
}

}  // namespace
