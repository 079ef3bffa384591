// A stand-in for the PDF viewer: it appends its command line to
// "viewer_log.txt" in its own directory and shows a window titled
// "Fake Acrobat Viewer" until it is closed (or 30 seconds pass); a request
// to minimise it adds "minimised" and its command line.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string g_log;

void Log(const char* text) {
  if (std::FILE* f = std::fopen(g_log.c_str(), "ab")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MINIMIZE) {
    std::string line = "minimised ";
    line += GetCommandLineA();
    Log(line.c_str());
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  g_log = path;
  g_log = g_log.substr(0, g_log.find_last_of('\\') + 1) + "viewer_log.txt";
  Log(GetCommandLineA());
  WNDCLASSA c{};
  c.lpfnWndProc = &Procedure;
  c.hInstance = instance;
  c.lpszClassName = "FakeViewer";
  RegisterClassA(&c);
  HWND window = CreateWindowA("FakeViewer", "Fake Acrobat Viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                              nullptr, nullptr, instance, nullptr);
  if (!window) Log(("no window " + std::to_string(GetLastError())).c_str());
  const DWORD end = GetTickCount() + 30000;
  for (;;) {
    const DWORD now = GetTickCount();
    if (now >= end) return 0;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return 0;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}
