// The host editor in kvnview-win as a user works with it: the script opens
// a text file in an editor window, keys typed there and the save command
// typed into the command line write the file, with line feeds as its line
// ends and a lone carriage return kept; the buttons the core gives the
// editor, one pressed with the mouse.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/win32/win_program.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A text with its line ends visible.
std::string Visible(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

HWND FirstDescendant(HWND parent, const std::string& className) {
  struct Search {
    std::string className;
    HWND found = nullptr;
  } search{className};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(data);
        if (wintest::ClassOf(window) != s.className) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void Type(const std::string& text) {
  for (char c : text) {
    const SHORT scan = VkKeyScanA(c);
    const WORD key = LOBYTE(scan);
    const bool shift = (HIBYTE(scan) & 1) != 0;
    std::vector<std::pair<WORD, bool>> k;
    if (shift) k.emplace_back(VK_SHIFT, false);
    k.emplace_back(key, false);
    k.emplace_back(key, true);
    if (shift) k.emplace_back(VK_SHIFT, true);
    wintest::Keys(k);
  }
}

// With the plain edit control ("NORICHEDIT") a lone carriage return stays
// as it is; rich edit makes every line end a paragraph, saved as a line
// feed.
void EditAndSave(bool richEdit) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "kvn_editor_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string file = dir + "\\t.txt";
  std::ofstream(file, std::ios::binary) << "PRINT 1\nkeep\rthis\n";
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n" << (richEdit ? "" : "NORICHEDIT\n")
                                   << "\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "EDIT t.txt\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, editor = nullptr, text = nullptr, line = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    editor = frame ? FirstDescendant(frame, "KVNEDITCHILD") : nullptr;
    text = editor ? FirstDescendant(editor, "RichEdit20A") : nullptr;
    if (editor && !text) text = FirstDescendant(editor, "Edit");
    line = frame ? FirstDescendant(FirstDescendant(frame, "KVNCOMMAND"), "Edit") : nullptr;
    // Another process's control answers its text only to messages.
    return text && line && SendMessageA(text, WM_GETTEXTLENGTH, 0, 0) > 0;
  })) << (frame ? "" : "no frame ") << (editor ? "" : "no editor ") << (text ? "" : "no text control ")
      << (line ? "" : "no command line ") << run.Output();
  // The loaded text, in the control's line ends.
  char shown[256] = {};
  SendMessageA(text, WM_GETTEXT, sizeof shown, reinterpret_cast<LPARAM>(shown));
  EXPECT_NE(std::string(shown).find("PRINT 1"), std::string::npos) << shown;

  // A line typed at the end of the text.
  wintest::Click(text);
  wintest::Keys({{VK_CONTROL, false}, {VK_END, false}, {VK_END, true}, {VK_CONTROL, true}});
  Type("PRINT 2");
  // Saved by the command typed into the command line.
  wintest::Click(line);
  Type("EDIT.SAVE t.txt");
  wintest::Keys({{VK_RETURN, false}, {VK_RETURN, true}});
  // The saved file ends its last line too.
  const std::string saved = richEdit ? "PRINT 1\nkeep\nthis\nPRINT 2\n" : "PRINT 1\nkeep\rthis\nPRINT 2\n";
  EXPECT_TRUE(run.WaitFor([&] { return ReadAll(file) == saved; }, 20000)) << Visible(ReadAll(file));
  for (const char* name : {"cfg.kvn", "kvn.cmm", "t.txt", "t.bak"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

// The editor's local button bar shows the buttons the core gives it;
// "Save" pressed with the mouse writes what was typed.
TEST(Win32EditorProgram, TheSaveButtonOfTheEditorSavesTheTypedText) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "kvn_editorbar_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string file = dir + "\\b.txt";
  std::ofstream(file, std::ios::binary) << "first\n";
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\nNORICHEDIT\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "EDIT b.txt\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND text = nullptr, save = nullptr;
  std::string labels;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    HWND editor = frames.empty() ? nullptr : FirstDescendant(frames[0], "KVNEDITCHILD");
    HWND bar = editor ? FirstDescendant(editor, "KVNSOFTKEYS") : nullptr;
    text = editor ? GetDlgItem(editor, 0x104) : nullptr;  // the text control
    labels = bar ? "" : "(no bar)";
    save = nullptr;
    for (HWND b = bar ? GetWindow(bar, GW_CHILD) : nullptr; b; b = GetWindow(b, GW_HWNDNEXT)) {
      if (!IsWindowVisible(b)) continue;
      char label[64] = {};
      SendMessageA(b, WM_GETTEXT, sizeof label, reinterpret_cast<LPARAM>(label));
      labels += std::string("[") + label + "]";
      if (std::string(label).find("Save") != std::string::npos && !save) save = b;
    }
    return text && save && SendMessageA(text, WM_GETTEXTLENGTH, 0, 0) > 0;
  })) << "buttons " << labels << " " << run.Output();
  wintest::Click(text);
  wintest::Keys({{VK_CONTROL, false}, {VK_END, false}, {VK_END, true}, {VK_CONTROL, true}});
  Type("second");
  wintest::Click(save);
  EXPECT_TRUE(run.WaitFor([&] { return ReadAll(file) == "first\nsecond\n"; }, 20000))
      << Visible(ReadAll(file)) << " buttons " << labels;
  for (const char* name : {"cfg.kvn", "kvn.cmm", "b.txt", "b.bak"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

TEST(Win32EditorProgram, APlainEditorSavesTypedLinesWithLineFeedsAndKeepsALoneCarriageReturn) { EditAndSave(false); }

TEST(Win32EditorProgram, ARichEditorSavesTypedLinesWithLineFeeds) { EditAndSave(true); }

}  // namespace
