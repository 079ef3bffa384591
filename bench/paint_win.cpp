// kvnview-win repainting a 160 x 60 window of mixed attributes from a
// recorded row stream (bench/paint_stream.h) with the faces of its font
// file, under wine on the X server of the win32 tests.  Google Benchmark is
// not built for Windows here, so this program times the repaints itself: it
// prints the best of its runs in the form that bench_paint prints for the X
// back end.
//   bench_paint_win.exe [runs]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bench/paint_stream.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  WIN32_CreateFonts(nullptr);
  WIN32_BindSystemFunctions();
  const Win32Cell cell = WIN32_Fonts().medium;
  WNDCLASSA c{};
  c.lpfnWndProc = &DefWindowProcA;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "KVNBENCHPAINT";
  RegisterClassA(&c);
  HWND window = CreateWindowA("KVNBENCHPAINT", "bench", WS_POPUP | WS_VISIBLE, 0, 0, paintbench::kColumns * cell.width,
                              paintbench::kLines * cell.height, nullptr, nullptr, c.hInstance, nullptr);
  if (!window) {
    std::printf("cannot make the window\n");
    return 1;
  }
  const std::vector<std::uint8_t> stream = paintbench::Stream();
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER start{}, end{};
    QueryPerformanceCounter(&start);
    HDC dc = GetDC(window);
    WIN32_BeginPaintRows(dc, cell.width, cell.height, cell.ascent, -1);
    const std::size_t n = WIN32_PaintRows(stream, 0);
    GdiFlush();
    // The picture is on the server once a pixel of it can be read back.
    GetPixel(dc, paintbench::kColumns * cell.width - 1, paintbench::kLines * cell.height - 1);
    ReleaseDC(window, dc);
    QueryPerformanceCounter(&end);
    if (n != stream.size()) {
      std::printf("the stream was not read to its end\n");
      return 1;
    }
    const double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    if (i == 0 || ms < best) best = ms;
  }
  DestroyWindow(window);
  WIN32_RemoveFontFile();
  std::printf("BM_RepaintWindow %.3f ms (best of %d)\n", best, runs);
  return 0;
}
