// Dialogs and pasting in kvnview-win as a user meets them: the shipped
// dialog of the system directory shows its controls at their grid places
// and a button runs its command; three lines put on the X clipboard by
// xclip and pasted into the command line run one after the other.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/win32/win_program.h"

namespace {

std::string Directory(const char* name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// The configuration of a run with the system directory of the sources.
void WriteConfig(const std::string& dir) {
  const char* source = std::getenv("KVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\nSYS=Z:" << source
                                   << "/sys\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
}

void RemoveRunDirectory(const std::string& dir) {
  for (const char* name : {"cfg.kvn", "kvn.cmm"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

std::vector<HWND> Descendants(HWND parent, const std::string& className) {
  struct Search {
    std::string className;
    std::vector<HWND> found;
  } search{className, {}};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(data);
        if (wintest::ClassOf(window) == s.className && IsWindowVisible(window)) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FirstDescendant(HWND parent, const std::string& className) {
  const std::vector<HWND> all = Descendants(parent, className);
  return all.empty() ? nullptr : all.front();
}

// A control's text as the window system keeps it for the program that
// owns the control (no message to the program).
std::string ControlText(HWND control) { return wintest::TextOf(control); }

HWND ButtonNamed(HWND pane, const std::string& text) {
  for (HWND b : Descendants(pane, "Button"))
    if (ControlText(b) == text) return b;
  return nullptr;
}

// A button pressed as a click presses it (the button's own press and
// release).
void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

bool Checked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// A place in the pane's client coordinates.
RECT PlaceIn(HWND pane, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The shipped dialog (DIALOG without a file, sys/kvn.dlg): its three choose
// boxes stand in a column from 1 character and 1.75 lines in, one line
// apart, with their labels drawn; the box of the radix in force is chosen,
// and choosing another runs its command, which the dialog then shows.
TEST(Win32DialogProgram, TheShippedDialogShowsItsBoxesAtTheirPlacesAndAChoiceRunsItsCommand) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  const std::string dir = Directory("kvn_dialog");
  WriteConfig(dir);
  std::ofstream(dir + "\\kvn.cmm") << "RADIX Decimal\nDIALOG\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  const char* const labels[] = {"Hexadecimal", "Decimal", "Classic"};
  HWND frame = nullptr, dialog = nullptr, pane = nullptr;
  HWND boxes[3] = {};
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    dialog = frame ? FirstDescendant(frame, "KVNDIALOG") : nullptr;
    if (!dialog) {
      const std::vector<HWND> top = run.Windows("KVNDIALOG");
      dialog = top.empty() ? nullptr : top[0];
    }
    pane = dialog ? FirstDescendant(dialog, "KVNDIALOG2") : nullptr;
    if (!pane) return false;
    for (int i = 0; i < 3; ++i) boxes[i] = ButtonNamed(pane, labels[i]);
    return boxes[0] && boxes[1] && boxes[2] && Checked(boxes[1]);
  })) << (dialog ? "" : "no dialog ") << run.Output();

  // The grid: 9 x 22 pixel dialog cells and a margin of 2.
  const int cw = 9, ch = 22, m = 2;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(labels[i]);
    const RECT r = PlaceIn(pane, boxes[i]);
    EXPECT_EQ(r.left, m + 2 * cw / 2);
    EXPECT_EQ(r.top, m + (7 + 4 * i) * ch / 4);
    EXPECT_EQ(r.bottom, m + (7 + 4 * i + 4) * ch / 4);
  }
  // What the screen shows: each label in the button text colour on the
  // button face, to the right of its round box.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(labels[i]);
    RECT r{};
    GetWindowRect(boxes[i], &r);
    int ink = 0, face = 0;
    ASSERT_TRUE(run.WaitFor([&] {
      const wintest::Pixels p = wintest::Screenshot(r);
      ink = face = 0;
      for (int y = 0; y < p.height; ++y)
        for (int x = 20; x < p.width; ++x) {
          ink += p.At(x, y) == wintest::Rgb(GetSysColor(COLOR_BTNTEXT)) ? 1 : 0;
          face += p.At(x, y) == wintest::Rgb(GetSysColor(COLOR_BTNFACE)) ? 1 : 0;
        }
      return ink > 20 && face > ink;
    }, 10000)) << "text pixels " << ink << ", face pixels " << face;
  }
  EXPECT_FALSE(Checked(boxes[0]));
  EXPECT_FALSE(Checked(boxes[2]));

  // Choosing Hexadecimal runs "RADIX Hex"; the dialog's update follows it.
  Press(boxes[0]);
  EXPECT_TRUE(run.WaitFor([&] { return Checked(boxes[0]) && !Checked(boxes[1]); }, 10000))
      << Checked(boxes[0]) << Checked(boxes[1]) << Checked(boxes[2]);
  // The default button ends the dialog.
  HWND close = ButtonNamed(pane, "Close");
  ASSERT_NE(close, nullptr);
  Press(close);
  EXPECT_TRUE(run.WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000));
  RemoveRunDirectory(dir);
}

// Runs a program of the X side with `input` on its standard input.
bool RunUnix(const std::string& program, const std::string& arguments, const std::string& input) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string inName = std::string(temp) + "kvn_paste_in_" + std::to_string(GetCurrentProcessId()) + ".txt";
  std::ofstream(inName, std::ios::binary) << input;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileA(inName.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  // Its output goes nowhere: xclip stays to serve the selection, and would
  // hold the test's own output open.
  HANDLE none = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = none;
  startup.hStdError = none;
  PROCESS_INFORMATION process{};
  std::string line = program + " " + arguments;
  const std::string path = "Z:" + program;
  const bool started =
      CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != 0;
  CloseHandle(in);
  CloseHandle(none);
  if (started) {
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  DeleteFileA(inName.c_str());
  return started;
}

// The text windows of the program (MDI children or top-level frames) by
// their titles.
std::vector<std::string> TextWindowTitles(const wintest::WinProgram& run, HWND frame) {
  std::vector<std::string> titles;
  for (HWND w : Descendants(frame, "KVNCHILD")) titles.push_back(wintest::TextOf(w));
  for (HWND w : run.Windows("KVNCHILD")) titles.push_back(wintest::TextOf(w));
  return titles;
}

bool Has(const std::vector<std::string>& titles, const std::string& title) {
  for (const std::string& t : titles)
    if (t == title) return true;
  return false;
}

// Three lines put on the X clipboard by xclip, pasted into the command line
// with Ctrl+V: each line runs as a command and opens its window.
TEST(Win32DialogProgram, ThreeLinesPastedFromTheXClipboardRunOneAfterTheOther) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  if (GetFileAttributesA("Z:\\usr\\bin\\xclip") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no xclip";
  const std::string dir = Directory("kvn_paste");
  WriteConfig(dir);
  std::ofstream(dir + "\\kvn.cmm") << "RADIX Hex\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, line = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    line = frame ? FirstDescendant(FirstDescendant(frame, "KVNCOMMAND"), "Edit") : nullptr;
    return line != nullptr;
  })) << run.Output();
  const char* const titles[] = {"B::Data.dump 0x1000", "B::Data.dump 0x2000", "B::Var.View 3+4"};
  ASSERT_TRUE(RunUnix("/usr/bin/xclip", "-i -selection clipboard", "Data.dump 0x1000\nData.dump 0x2000\nVar.View 3+4\n"));
  wintest::Click(line);
  // The clipboard of the X side reaches the program through wine; pasted
  // again when the first window did not come.
  bool first = false;
  for (int attempt = 0; attempt < 4 && !first; ++attempt) {
    wintest::Keys({{VK_CONTROL, false}, {'V', false}, {'V', true}, {VK_CONTROL, true}});
    first = run.WaitFor([&] { return Has(TextWindowTitles(run, frame), titles[0]); }, 5000);
  }
  ASSERT_TRUE(first) << run.Output();
  EXPECT_TRUE(run.WaitFor([&] {
    const std::vector<std::string> shown = TextWindowTitles(run, frame);
    return Has(shown, titles[1]) && Has(shown, titles[2]);
  }, 20000));
  // The command line is empty again.
  EXPECT_EQ(ControlText(line), "");
  // The clipboard taken back: xclip, which serves it until then, ends.
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  RemoveRunDirectory(dir);
}

}  // namespace
