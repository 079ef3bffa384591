// The PDF viewer start of kvnview-win: a stand-in viewer
// (fake_pdfviewer.exe, copied into a folder of its own) registered as the
// application path "Acrobat.exe", started with the document, the plug-in
// copied once and never over a file, only the started viewer's window
// minimised, and the failures posted to the core as message texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/services/winpdf.h"
#include "tests/win32/win_program.h"

namespace {

constexpr char kKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Acrobat.exe";

std::string Temp() {
  char p[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, p);
  return p;
}

std::string ProgramDir() {
  char p[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, p, MAX_PATH);
  std::string s = p;
  return s.substr(0, s.find_last_of("\\/") + 1);
}

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <typename F>
bool WaitFor(F done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
  return true;
}

std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}

std::vector<std::uint8_t> Record(const std::string& document, const std::string& pluginDir) {
  std::vector<std::uint8_t> r{0};
  r.insert(r.end(), document.begin(), document.end());
  r.push_back(0);
  if (!pluginDir.empty()) {
    r.insert(r.end(), pluginDir.begin(), pluginDir.end());
    r.push_back(0);
  }
  r[0] = static_cast<std::uint8_t>(r.size());
  return r;
}

std::vector<HWND> ViewerWindows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        char t[101] = {};
        GetWindowTextA(w, t, sizeof t);
        if (std::string(t) == "Fake Acrobat Viewer") reinterpret_cast<std::vector<HWND>*>(l)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void CloseViewers() {
  for (HWND w : ViewerWindows()) PostMessageA(w, WM_CLOSE, 0, 0);
  WaitFor([] { return ViewerWindows().empty(); }, 10000);
}

// The texts of the failures: posted for the core's next event wait, and
// no box shown.
TEST(Win32PdfStart, FailuresArePostedToTheCore) {
  struct Case {
    const char* name;
    const char* viewer;  // registered path; null: no viewer registered
    const char* message;
  };
  const Case cases[] = {
      {"no viewer", nullptr, "Please install Acrobat Reader to see pdf help files!"},
      {"viewer missing", "C:\\kvn_no_such_dir\\Acrobat.exe", "Error occured while trying to start Acrobat Reader!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    if (c.viewer) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.viewer),
                     static_cast<DWORD>(std::strlen(c.viewer) + 1));
      RegCloseKey(key);
    }
    WIN32_ResetPdfViewer();
    Win32Deferred& pending = WIN32_Deferred();
    pending.messagePending = false;
    pending.message.clear();
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    EXPECT_EQ(WIN32_StartPdfViewer(Record("x.pdf", ""), false), 0);
    WIN32_SetBoxHook(nullptr);
    EXPECT_TRUE(g_boxes.empty()) << g_boxes[0];
    EXPECT_TRUE(pending.messagePending);
    EXPECT_EQ(pending.message, c.message);
    pending.messagePending = false;
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
}

TEST(Win32PdfStart, StartsTheViewerAndCopiesThePluginOnce) {
  const std::string dir = Temp() + "kvn_viewer\\";
  const std::string plugins = dir + "plug_ins\\";
  const std::string source = Temp() + "kvn_plugin_src\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  CreateDirectoryA(plugins.c_str(), nullptr);
  CreateDirectoryA(source.c_str(), nullptr);
  DeleteFileA((dir + "viewer_log.txt").c_str());
  DeleteFileA((plugins + "korvane.api").c_str());
  const std::string viewer = dir + "Acrobat.exe";
  ASSERT_TRUE(CopyFileA((ProgramDir() + "fake_pdfviewer.exe").c_str(), viewer.c_str(), FALSE));
  std::ofstream(source + "korvane.api", std::ios::binary) << "first plug-in";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(viewer.c_str()),
                 static_cast<DWORD>(viewer.size() + 1));
  RegCloseKey(key);
  WIN32_ResetPdfViewer();

  // A record without a plug-in directory installs nothing.
  EXPECT_EQ(WIN32_StartPdfViewer(Record("/A first.pdf", ""), false), 1);
  EXPECT_EQ(GetFileAttributesA((plugins + "korvane.api").c_str()), INVALID_FILE_ATTRIBUTES);
  // With it: copied once; the second copy would not overwrite anyway, so
  // the source changes to tell the two apart.
  EXPECT_EQ(WIN32_StartPdfViewer(Record("second.pdf", source), false), 1);
  EXPECT_EQ(Read(plugins + "korvane.api"), "first plug-in");
  DeleteFileA((plugins + "korvane.api").c_str());
  EXPECT_EQ(WIN32_StartPdfViewer(Record("third.pdf", source), true), 1);
  EXPECT_EQ(GetFileAttributesA((plugins + "korvane.api").c_str()), INVALID_FILE_ATTRIBUTES);

  // Each start runs the viewer once with its document (the minimised one
  // too; its window is not checked here).
  const std::string expected = viewer + " /A first.pdf\n" + viewer + " second.pdf\n" + viewer + " third.pdf\n";
  const auto started = [&] {
    std::istringstream log(Read(dir + "viewer_log.txt"));
    std::string lines, line;
    while (std::getline(log, line))
      if (line.rfind(viewer, 0) == 0) lines += line + "\n";
    return lines;
  };
  EXPECT_TRUE(WaitFor([&] { return started() == expected; }, 20000)) << Read(dir + "viewer_log.txt");
  CloseViewers();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
}

// Request 73: the viewer just started is minimised; another viewer with
// "Acrobat" in its title and a window of this process stay as they are.
TEST(Win32PdfStart, MinimisesOnlyTheViewerItStarted) {
  const std::string dir = Temp() + "kvn_viewer_min\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  DeleteFileA((dir + "viewer_log.txt").c_str());
  const std::string viewer = dir + "Acrobat.exe";
  ASSERT_TRUE(CopyFileA((ProgramDir() + "fake_pdfviewer.exe").c_str(), viewer.c_str(), FALSE));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(viewer.c_str()),
                 static_cast<DWORD>(viewer.size() + 1));
  RegCloseKey(key);
  WIN32_ResetPdfViewer();
  CloseViewers();

  // A viewer that someone else started, with its window up.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION other{};
  std::string line = viewer + " other.pdf";
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &other));
  CloseHandle(other.hThread);
  CloseHandle(other.hProcess);
  ASSERT_TRUE(WaitFor([] { return ViewerWindows().size() == 1; }, 20000));
  // And a window of this process whose title holds the word.
  WNDCLASSA c{};
  c.lpfnWndProc = &DefWindowProcA;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "KvnOwnAcrobat";
  RegisterClassA(&c);
  HWND own = CreateWindowA("KvnOwnAcrobat", "Acrobat of the test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                           nullptr, nullptr, c.hInstance, nullptr);
  ASSERT_NE(own, nullptr);

  // The fake shows its window well within the second the start waits.
  EXPECT_EQ(WIN32_StartPdfViewer(Record("help.pdf", ""), true), 1);
  const std::string minimised = "minimised " + viewer + " help.pdf";
  EXPECT_TRUE(WaitFor([&] { return Read(dir + "viewer_log.txt").find(minimised) != std::string::npos; }, 10000))
      << Read(dir + "viewer_log.txt");
  // Whatever this process was sent has arrived once its queue is empty.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_FALSE(IsIconic(own));
  const std::string log = Read(dir + "viewer_log.txt");
  EXPECT_EQ(log.find("minimised " + viewer + " other.pdf"), std::string::npos) << log;
  EXPECT_EQ(ViewerWindows().size(), 2u);
  DestroyWindow(own);
  CloseViewers();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
}

// Cancel in the configuration error box of kvnview-win opens the
// installation manual under the system directory in the registered viewer.
TEST(Win32PdfStart, TheConfigurationErrorBoxOpensTheManual) {
  const std::string dir = Temp() + "kvn_viewer_manual\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  DeleteFileA((dir + "viewer_log.txt").c_str());
  const std::string viewer = dir + "Acrobat.exe";
  ASSERT_TRUE(CopyFileA((ProgramDir() + "fake_pdfviewer.exe").c_str(), viewer.c_str(), FALSE));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(viewer.c_str()),
                 static_cast<DWORD>(viewer.size() + 1));
  RegCloseKey(key);
  const std::string config = dir + "bad.kvn";
  std::ofstream(config) << "SCREEN=\nNOSUCHOPTION\n\n";

  // The system directory from the environment, as an installation sets it.
  const std::string system = dir + "sys";
  CreateDirectoryA(system.c_str(), nullptr);
  SetEnvironmentVariableA("KVNSYS", system.c_str());
  wintest::WinProgram run("-c \"" + config + "\"");
  SetEnvironmentVariableA("KVNSYS", nullptr);
  ASSERT_TRUE(run.Started());
  run.AnswerCancel();
  EXPECT_EQ(run.Wait(), 2) << run.Output();
  ASSERT_EQ(run.Boxes().size(), 1u);
  const std::string& text = run.Boxes()[0].text;
  const std::size_t at = text.find("\nKVNSYS: ");
  ASSERT_NE(at, std::string::npos) << text;
  std::string shown = text.substr(at + 9, text.find('\n', at + 9) - (at + 9));
  ASSERT_FALSE(shown.empty()) << text;
  if (shown.back() != '\\' && shown.back() != '/') shown += '\\';
  const std::string expected = viewer + " " + shown + "pdf\\installation.pdf";
  EXPECT_TRUE(WaitFor([&] { return Read(dir + "viewer_log.txt").find(expected) != std::string::npos; }, 20000))
      << Read(dir + "viewer_log.txt") << " / " << expected;
  CloseViewers();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
  DeleteFileA(config.c_str());
  RemoveDirectoryA(system.c_str());
}

}  // namespace
