// The PDF viewer start of kvnview-win: a stand-in viewer
// (fake_pdfviewer.exe, copied into a folder of its own) registered as the
// application path "Acrobat.exe", started with the document, and the
// plug-in copied once and never over a file.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/display/winconsole.h"
#include "platform/win32/services/winpdf.h"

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

TEST(Win32PdfStart, NoViewerRegisteredAsksForOne) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
  WIN32_ResetPdfViewer();
  g_boxes.clear();
  WIN32_SetBoxHook(&RecordBox);
  EXPECT_EQ(WIN32_StartPdfViewer(Record("x.pdf", ""), false), 0);
  WIN32_SetBoxHook(nullptr);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Please install Acrobat Reader to see pdf help files!");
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

}  // namespace
