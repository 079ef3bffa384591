// The editor's slots and the EDIT command group: one slot per file, 32 at
// most, saving with a backup copy, read-only files and change detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/screen_recorder.h"
#include "tools/edit.h"
#include "tools/help.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/setup.h"
#include "window/win.h"

namespace {

class EditTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_InitAll();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string P(const std::string& name) const { return tempDir_ + "/" + name; }
};

TEST_F(EditTest, TheSameFileSharesOneSlotAndAThirtyThirdIsRefused) {
  WriteFile(P("t.cmm"), "PRINT 1");  // no final line feed
  ASSERT_EQ(CBF_Execute(("EDIT " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  ASSERT_EQ(CBF_Execute(("EDIT.OPEN " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  const int slot = EDIT_FindSlot(P("t.cmm").c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(EDIT_SlotText(slot), "PRINT 1\n");
  int used = 0;
  for (int i = 0; i < kEditSlots; ++i) used += EDIT_SlotName(i).empty() ? 0 : 1;
  EXPECT_EQ(used, 1);
  for (int i = 1; i < kEditSlots; ++i) EDIT_OpenFile(P("f" + std::to_string(i) + ".txt").c_str());
  EXPECT_EQ(CBF_Execute(("EDIT " + P("one-too-many.txt")).c_str()), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#edit_nmf");
  // A file in a slot still opens.
  EXPECT_EQ(CBF_Execute(("EDIT " + P("f3.txt")).c_str()), 1) << WIN_MessageHelpKey();
  // Freed slots take new files.
  ASSERT_EQ(CBF_Execute("EDIT.QUIT"), 1);
  EXPECT_EQ(EDIT_FindSlot(P("t.cmm").c_str()), -1);
  EXPECT_EQ(CBF_Execute(("EDIT " + P("one-too-many.txt")).c_str()), 1) << WIN_MessageHelpKey();
}

TEST_F(EditTest, SaveKeepsTheOldFileAsBackupAndClearsTheEditedState) {
  WriteFile(P("t.cmm"), "PRINT 1\r\nPRINT 2\n");
  ASSERT_EQ(CBF_Execute(("EDIT " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  const int slot = EDIT_FindSlot(P("t.cmm").c_str());
  EDIT_SetText(*w, "PRINT 1\nPRINT 2\nPRINT 3");
  EXPECT_TRUE(EDIT_SlotState(slot) & kEditEdited);
  ASSERT_EQ(CBF_Execute(("EDIT.SAVE " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Read(P("t.cmm")), "PRINT 1\nPRINT 2\nPRINT 3\n");
  EXPECT_EQ(Read(P("t.bak")), "PRINT 1\r\nPRINT 2\n");
  EXPECT_FALSE(EDIT_SlotState(slot) & kEditEdited);
  EXPECT_FALSE(std::filesystem::exists(P("t.$$$")));
  // Save under a new name: the slot takes the name.
  ASSERT_EQ(CBF_Execute(("EDIT.SAVE " + P("t.cmm") + " " + P("u.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Read(P("u.cmm")), "PRINT 1\nPRINT 2\nPRINT 3\n");
  EXPECT_EQ(EDIT_FindSlot(P("u.cmm").c_str()), slot);
  // Commands on a file that no slot holds.
  for (const char* command : {"EDIT.SAVE ", "EDIT.LOAD ", "EDIT.CLOSE ", "EDIT.QUIT "}) {
    EXPECT_EQ(CBF_Execute((command + P("none.cmm")).c_str()), 0) << command;
    EXPECT_EQ(WIN_MessageHelpKey(), "#edit_notfnd") << command;
  }
}

TEST_F(EditTest, ReadOnlyFilesAreNotSaved) {
  if (::geteuid() == 0) GTEST_SKIP() << "the super-user writes read-only files";
  WriteFile(P("ro.txt"), "fixed\n");
  std::filesystem::permissions(P("ro.txt"), std::filesystem::perms::owner_read);
  ASSERT_EQ(CBF_Execute(("EDIT " + P("ro.txt")).c_str()), 1) << WIN_MessageHelpKey();
  const int slot = EDIT_FindSlot(P("ro.txt").c_str());
  EXPECT_TRUE(EDIT_SlotReadOnly(slot));
  EDIT_SetText(*WIN_Current(), "changed\n");
  EXPECT_EQ(CBF_Execute(("EDIT.SAVE " + P("ro.txt")).c_str()), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#edit_readonly");
  EXPECT_EQ(Read(P("ro.txt")), "fixed\n");
}

TEST_F(EditTest, AFileChangedOnDiskIsNoticedOnceAndReloadBringsItsText) {
  WriteFile(P("t.cmm"), "old\n");
  ASSERT_EQ(CBF_Execute(("EDIT " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  const int slot = EDIT_FindSlot(P("t.cmm").c_str());
  EXPECT_FALSE(EDIT_CheckFileChanged(slot));
  WriteFile(P("t.cmm"), "new from another editor\n");
  const auto later = std::filesystem::last_write_time(P("t.cmm")) + std::chrono::seconds(5);
  std::filesystem::last_write_time(P("t.cmm"), later);
  EXPECT_TRUE(EDIT_CheckFileChanged(slot));
  EXPECT_EQ(HLP_HelpKey(), "_EDIT_CONS");
  EXPECT_FALSE(EDIT_CheckFileChanged(slot));  // asked once
  // Saving stops at a file changed on disk: the question comes first.
  WriteFile(P("t.cmm"), "newer\n");
  std::filesystem::last_write_time(P("t.cmm"), later + std::chrono::seconds(5));
  EDIT_SetText(*WIN_Current(), "mine\n");
  ASSERT_EQ(CBF_Execute("EDIT.SAVE"), 1);
  EXPECT_EQ(Read(P("t.cmm")), "newer\n");
  ASSERT_EQ(CBF_Execute(("EDIT.LOAD " + P("t.cmm")).c_str()), 1);
  EXPECT_EQ(EDIT_SlotText(slot), "newer\n");
}

// A reload hands the new text to the window's text field at once, so that
// a save that fetches the field's text back does not write the old one.
TEST_F(EditTest, ReloadSendsTheNewTextToTheWindowAtOnce) {
  ScreenRecorder::Install();
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities()));
  WriteFile(P("t.cmm"), "old\n");
  ASSERT_EQ(CBF_Execute(("EDIT " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  WriteFile(P("t.cmm"), "reloaded from disk\n");
  ScreenRecorder::Clear();
  ASSERT_EQ(CBF_Execute(("EDIT.LOAD " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
  const std::string text = "reloaded from disk\n";
  bool sent = false;
  for (const ScreenRecorder::Request& r : ScreenRecorder::Requests())
    sent = sent || std::search(r.stream.begin(), r.stream.end(), text.begin(), text.end()) != r.stream.end();
  EXPECT_TRUE(sent);
}

TEST_F(EditTest, TheExternalEditorGetsTheFileAndLineAsArgumentsWithoutAShell) {
  struct Case {
    const char* command;
    const char* file;
    int line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"gvim * +#", "a b.c", 12, {"gvim", "a b.c", "+12"}},
      {"\"/opt/my editor/ed\" -l # *", "x;rm -rf y", 0, {"/opt/my editor/ed", "-l", "0", "x;rm -rf y"}},
      {"ed --file=*:#", "$(id).c", 3, {"ed", "--file=$(id).c:3"}},
      {"  ", "f", 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(EDIT_ExternalCommand(c.command, c.file, c.line), c.words) << c.command;

  // Without a command there is no editor to start.
  WriteFile(P("t.c"), "x\n");
  EXPECT_EQ(CBF_Execute(("EDIT.EXTern " + P("t.c")).c_str()), 0);
  // A file name that a shell would split runs nothing else: the program
  // gets it as one argument.
  SETUP_SetExternalEditor(true, "/usr/bin/touch *.#");
  const std::string odd = P("a b;touch x");
  ASSERT_EQ(CBF_Execute(("EDIT \"" + odd + "\" 7").c_str()), 1) << WIN_MessageHelpKey();
  for (int i = 0; i < 100 && !std::filesystem::exists(odd + ".7"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(odd + ".7"));
  EXPECT_FALSE(std::filesystem::exists(P("a")));
  EXPECT_EQ(EDIT_FindSlot(odd.c_str()), -1);  // no editor window of its own
  // EDIT.OPEN still opens the editor window.
  ASSERT_EQ(CBF_Execute(("EDIT.OPEN " + P("t.c")).c_str()), 1) << WIN_MessageHelpKey();
  EXPECT_GE(EDIT_FindSlot(P("t.c").c_str()), 0);
  // A program that does not exist is an error.
  SETUP_SetExternalEditor(true, "no-such-editor-here *");
  EXPECT_EQ(CBF_Execute(("EDIT.EXTern " + P("t.c")).c_str()), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#FILE_ERRNFD");
}

// QUIT with an edited file asks first; the answer No drops the text and
// ends the program, the answer Yes saves the file before.
TEST_F(EditTest, QuitAsksAboutAnEditedFileAndEndsAfterTheAnswer) {
  struct Case {
    int answer;
    const char* saved;
  };
  ScreenRecorder::Install();
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities()));
  for (const Case& c : {Case{kScrAnswerNo, "old\n"}, Case{kScrAnswerYes, "new\n"}}) {
    WriteFile(P("t.cmm"), "old\n");
    ASSERT_EQ(CBF_Execute(("EDIT " + P("t.cmm")).c_str()), 1) << WIN_MessageHelpKey();
    EDIT_SetText(*WIN_Current(), "new\n");
    ASSERT_TRUE(SCR_CanShowDialog());
    ASSERT_TRUE(EDIT_SlotState(EDIT_FindSlot(P("t.cmm").c_str())) & kEditEdited);
    int code = -1;
    try {
      CBF_Execute("QUIT");
    } catch (const CoreExit& e) {
      code = e.code;
    }
    ASSERT_EQ(code, -1) << "ended without asking";
    EXPECT_EQ(HLP_HelpKey(), "_EDIT_ABORT");
    ASSERT_NE(SCR_DialogCompletion(), nullptr);
    try {
      SCR_DialogCompletion()(c.answer);
    } catch (const CoreExit& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 0) << c.answer;
    EXPECT_EQ(Read(P("t.cmm")), c.saved) << c.answer;
  }
}

}  // namespace
