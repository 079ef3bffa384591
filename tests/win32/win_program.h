// kvnview-win.exe (or a copy of it) run by a test: started with a command
// line in a directory, its message boxes read (caption and text) and answered as a
// user would, what it shows on the screen taken as pixels, and its exit
// code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace wintest {

struct Box {
  std::string caption;
  std::string text;
};

inline std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

inline std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class WinProgram {
 public:
  // The program is kvnview-win.exe, or another build of it beside it.
  WinProgram(const std::string& arguments, const std::string& directory = "",
             const std::string& programName = "kvnview-win.exe") {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    capture_ = std::string(temp) + "kvn_run_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(capture_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    char program[MAX_PATH] = {};
    GetFullPathNameA(programName.c_str(), MAX_PATH, program, nullptr);
    std::string line = programName + " " + arguments;
    started_ = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              directory.empty() ? nullptr : directory.c_str(), &startup, &process_) != 0;
    CloseHandle(out);
  }
  ~WinProgram() {
    if (started_) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, INFINITE);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    DeleteFileA(capture_.c_str());
  }
  WinProgram(const WinProgram&) = delete;
  WinProgram& operator=(const WinProgram&) = delete;

  bool Started() const { return started_; }
  bool Running() const { return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  DWORD ProcessId() const { return process_.dwProcessId; }

  // The top-level windows of the program of a class (the visible ones, or
  // all).
  std::vector<HWND> Windows(const char* className, bool visibleOnly = true) const {
    struct Search {
      DWORD process;
      const char* className;
      bool visibleOnly;
      std::vector<HWND> found;
    } search{process_.dwProcessId, className, visibleOnly, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          Search& s = *reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == s.process && (!s.visibleOnly || IsWindowVisible(window)) && ClassOf(window) == s.className)
            s.found.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Waits until `ready` holds (checked as the program runs, its boxes
  // answered meanwhile); false when the program ended or the time ran out.
  template <typename Ready>
  bool WaitFor(Ready ready, DWORD timeoutMs = 30000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < deadline) {
      AnswerBoxes();
      if (ready()) return true;
      if (!Running()) return false;
      WaitForSingleObject(process_.hProcess, 20);
    }
    return false;
  }

  // Waits for the end of the program, answering every box it shows; its
  // exit code, or -1 when it did not end in time.
  int Wait(DWORD timeoutMs = 60000) {
    if (!started_) return -100;
    WaitFor([] { return false; }, timeoutMs);
    if (Running()) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

  // The boxes shown so far, in order; each was answered with its first
  // button (OK, or Yes) as it came, or with Cancel where the box has one
  // once AnswerCancel was called.
  const std::vector<Box>& Boxes() const { return boxes_; }
  void AnswerCancel() { cancel_ = true; }

  // What the program printed on its standard output and error.
  std::string Output() const {
    std::ifstream file(capture_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  void AnswerBoxes() {
    for (HWND box : Windows("#32770")) {
      bool seen = false;
      for (HWND old : answered_) seen = seen || old == box;
      if (seen) continue;
      Box b{TextOf(box), ""};
      EnumChildWindows(
          box,
          [](HWND child, LPARAM data) -> BOOL {
            std::string& text = *reinterpret_cast<std::string*>(data);
            if (text.empty() && ClassOf(child) == "Static") text = TextOf(child);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&b.text));
      boxes_.push_back(b);
      answered_.push_back(box);
      const int button = cancel_ && GetDlgItem(box, IDCANCEL) ? IDCANCEL : GetDlgItem(box, IDOK) ? IDOK : IDYES;
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    }
  }

  bool started_ = false;
  PROCESS_INFORMATION process_{};
  std::string capture_;
  std::vector<Box> boxes_;
  std::vector<HWND> answered_;
  bool cancel_ = false;
};

// The pixels of a rectangle of the screen, 0x00RRGGBB, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const {
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// Copies `width` x `height` pixels from a device context at (x, y).
inline Pixels CopyPixels(HDC from, int x, int y, int width, int height) {
  Pixels p;
  p.width = width;
  p.height = height;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(from);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, from, x, y, SRCCOPY);
  GdiFlush();
  const auto* words = static_cast<const std::uint32_t*>(bits);
  p.rgb.assign(words, words + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::uint32_t& v : p.rgb) v &= 0x00FFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return p;
}

// What the screen shows in a rectangle.
inline Pixels Screenshot(const RECT& r) {
  HDC screen = GetDC(nullptr);
  Pixels p = CopyPixels(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
  ReleaseDC(nullptr, screen);
  return p;
}

// A Windows colour (0x00BBGGRR) as the pixels hold it.
inline std::uint32_t Rgb(COLORREF c) { return GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c); }

// A left click at the middle of the window, and keys pressed (false) or
// released (true) in order, as real input.
inline void Click(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT i[2] = {};
  i[0].type = i[1].type = INPUT_MOUSE;
  i[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  i[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, i, sizeof(INPUT));
}

inline void Keys(const std::vector<std::pair<WORD, bool>>& keys) {
  std::vector<INPUT> inputs;
  for (const auto& [key, up] : keys) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = key;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(i);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace wintest
