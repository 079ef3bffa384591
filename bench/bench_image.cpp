// Speed of the picture window (Data.IMAGE) on the built-in simulator:
// decoding a 1024 x 768 baseline JPEG held in target memory, beside djpeg
// decoding the same file; and RGB565 frames of 640 x 480 into the window's
// chart cells and through the redraw pass, beside ffmpeg converting the same
// frames to RGB (for the record).  The pictures are made at run time in a
// temporary directory (cjpeg, ffmpeg: libjpeg-turbo-progs, ffmpeg).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "emu/emuaddr.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumem.h"
#include "emu/emusys.h"
#include "emu/map.h"
#include "emu/simcore.h"
#include "flash/flash.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/dataimage.h"
#include "views/viewsdevice.h"
#include "window/chart.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kArea = 0x10100000;

// The pictures are made once per run in a directory of the run's own, which
// goes when the program ends.
struct WorkDirectory {
  fs::path path = fs::temp_directory_path() / ("kvn_bench_image_" + std::to_string(::getpid()));
  WorkDirectory() { fs::create_directories(path); }
  ~WorkDirectory() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path WorkDir() {
  static const WorkDirectory dir;
  return dir.path;
}

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A 1024 x 768 photograph-like picture (gradients and detail), baseline JPEG.
fs::path Jpeg() {
  const fs::path jpg = WorkDir() / "picture.jpg";
  if (fs::exists(jpg)) return jpg;
  const int w = 1024, h = 768;
  std::string ppm = "P6\n1024 768\n255\n";
  ppm.reserve(ppm.size() + 3u * w * h);
  std::uint32_t noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>(noise >> 28);
      ppm += static_cast<char>((x * 255 / w + n) & 0xFF);
      ppm += static_cast<char>((y * 255 / h + ((x / 32 + y / 32) % 2) * 64) & 0xFF);
      ppm += static_cast<char>(((x ^ y) & 0x7F) + n);
    }
  std::ofstream(WorkDir() / "picture.ppm", std::ios::binary) << ppm;
  const std::string cmd = "cjpeg -quality 85 -baseline " + (WorkDir() / "picture.ppm").string() + " > " + jpg.string();
  if (std::system(cmd.c_str()) != 0) return {};
  return jpg;
}

// Frames of RGB565 (little endian), 640 x 480.
std::vector<std::uint8_t> Frame(int seed) {
  std::vector<std::uint8_t> f(640u * 480u * 2u);
  for (std::size_t i = 0; i < f.size() / 2; ++i) {
    const auto v = static_cast<std::uint16_t>((i % 640) * 97 + (i / 640) * 31 + static_cast<std::size_t>(seed) * 4099);
    f[2 * i] = static_cast<std::uint8_t>(v);
    f[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return f;
}

bool Start() {
  KVN_ResetAll();
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  SYM_RegisterTargetHooks();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  WIN_Init();
  WIN_SetDisplayMaximum(200, 80, 8, 16);
  WIN_SetScreenSize(200, 80);
  if (EMU_ParseKezMode("SIM") != 1) return false;
  SIMCORE_RegisterBackEnd();
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute("SYStem.Up") == 1;
}

// The data address of the pictures, as the command reads it.
AddressValue Area() {
  static AddressValue a;
  CBF_SetExecutionMode(kCbfExecute);
  CBF_SetParseText("D:0x10100000");
  CBF_TryCall(
      [](void*) {
        CBF_GetAddressArgument(0x200100);
        a = EMU_ResultAddress();
        EMU_ResolveDataAccess(&a);
      },
      nullptr);
  CBF_SetExecutionMode(kCbfPreview);
  return a;
}

bool Place(const std::vector<std::uint8_t>& bytes) {
  static const AddressValue a = Area();
  return a.offset == kArea && EMU_WriteMemory(&a, static_cast<std::uint32_t>(bytes.size()), 0, bytes.data(), 0) == 1;
}

WindowRecord* Open(const std::string& command, int columns, int lines, std::pair<int, int> picture) {
  WIN_PendingDefinition().width = columns;
  WIN_PendingDefinition().height = lines;
  if (CBF_Execute(command.c_str()) != 1) return nullptr;
  WindowRecord* w = WIN_At(0);
  if (!w || !IMAGE_IsImageWindow(*w)) return nullptr;
  // The whole picture is to be visible, so that all of it is drawn.
  return CHART_BodyPixelWidth(*w) >= picture.first && CHART_BodyPixelHeight(*w) >= picture.second ? w : nullptr;
}

// Draws the picture from its first line to the end.
bool DrawWhole(WindowRecord& w) {
  IMAGE_Refresh(w);
  for (int i = 0; i < 100000; ++i) {
    WIN_SetCurrent(&w);
    const int status = IMAGE_Draw(w);
    if (status == 1) return true;
    if (status != 4) return false;
  }
  return false;
}

void BM_JpegInTargetMemory(benchmark::State& state) {
  const fs::path jpg = Jpeg();
  if (jpg.empty() || !Start() || !Place(ReadFile(jpg))) {
    state.SkipWithError("no picture in target memory");
    return;
  }
  WindowRecord* w = Open("Data.IMAGE D:0x10100000 1024. 768. /JPEG /FULLUPDATE", 130, 50, {1024, 768});
  if (!w) {
    state.SkipWithError("no picture window");
    return;
  }
  for (auto _ : state)
    if (!DrawWhole(*w)) state.SkipWithError("the decoding failed");
  state.counters["bytes"] = static_cast<double>(fs::file_size(jpg));
  state.counters["pictures/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  KVN_ResetAll();
}
BENCHMARK(BM_JpegInTargetMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// djpeg on the same file, one process per picture.
void BM_DjpegSameFile(benchmark::State& state) {
  const fs::path jpg = Jpeg();
  const std::string cmd = "djpeg -rgb -ppm -outfile /dev/null " + jpg.string();
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("djpeg failed");
  state.counters["pictures/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DjpegSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two alternating RGB565 frames: every picture converts 640 x 480 pixels
// into the cells and the redraw pass sends the glyphs that changed.
void BM_Rgb565IntoChartCells(benchmark::State& state) {
  const std::vector<std::uint8_t> frames[] = {Frame(0), Frame(1)};
  if (!Start() || !Place(frames[0])) {
    state.SkipWithError("no frame in target memory");
    return;
  }
  WindowRecord* w = Open("Data.IMAGE D:0x10100000 640. 480. /RGB565LE /FULLUPDATE", 82, 32, {640, 480});
  if (!w) {
    state.SkipWithError("no picture window");
    return;
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Place(frames[n++ % 2]);
    state.ResumeTiming();
    if (!DrawWhole(*w)) state.SkipWithError("the drawing failed");
    WIN_DrawAll(1);
  }
  state.counters["pictures/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  KVN_ResetAll();
}
BENCHMARK(BM_Rgb565IntoChartCells)->Unit(benchmark::kMillisecond)->UseRealTime();

// ffmpeg converting 60 such frames to RGB, per frame.
void BM_FfmpegRgb565ToRgb(benchmark::State& state) {
  const fs::path raw = WorkDir() / "frames.rgb565le";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < 60; ++i) {
      const std::vector<std::uint8_t> f = Frame(i % 2);
      out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
  }
  const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt rgb565le -s 640x480 -i " + raw.string() +
                          " -f rawvideo -pix_fmt rgb24 /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  state.counters["pictures/s"] = benchmark::Counter(60, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FfmpegRgb565ToRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
