// Speed of Data.LOAD.AsciiHex: an 8 MiB image written as AsciiHex (at run
// time) loaded into the built-in simulator target, beside srec_cat
// converting the same file to binary.  Figures are bytes of file per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "core/cbf.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "core/message.h"
#include "drivers/drv.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "tools/hostreg.h"
#include "window/win.h"
#include "bench/sim_session.h"
#include "bench/srec_cat.h"

namespace {

constexpr std::uint32_t kImageSize = 8u << 20;
constexpr std::uint32_t kBase = 0x10000000;

// The directory and the text file exist from construction to destruction. The constructor only
// names bin; nothing is written there until a benchmark does it.
struct Files {
  std::string dir, text, bin;
  std::size_t textSize = 0;
  std::vector<std::uint8_t> tail;
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) BENCH_SetUpFailed("no temporary directory");
    dir = pattern;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Three characters per byte and a two-character line end per 16 bytes, so 24 MiB + 1 MiB for
    // the 8 MiB image; the 64 covers the header and the trailer.
    out.reserve(kImageSize * 3 + kImageSize / 8 + 64);
    out += "\x02$A0000,\r\n";
    std::uint32_t x = 12345;
    unsigned sum = 0;
    for (std::uint32_t a = 0; a < kImageSize; ++a) {
      x = x * 1103515245u + 12345u;
      // The low bits of a generator modulo 2^32 repeat after short periods, so the byte comes from
      // bits 16 to 23.
      const auto b = static_cast<std::uint8_t>(x >> 16);
      if (a >= kImageSize - 16) tail.push_back(b);
      // Cannot wrap: 8388608 bytes of at most 255 add up to 2139095040, which fits 32 bits. The
      // trailer carries only the low 16 bits.
      sum += b;
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
      out += ' ';
      if ((a & 15) == 15) out += "\r\n";
    }
    char end[16];
    std::snprintf(end, sizeof end, "\x03$S%04X", sum & 0xFFFF);
    out += end;
    text = dir + "/image.ahx";
    bin = dir + "/image.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(text, std::ios::binary) << out;
    textSize = out.size();
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Files& TheFiles() {
  // Built on the first call and shared, so both benchmarks read the same file whichever runs
  // first.
  static const Files files;
  return files;
}

void BM_LoadAsciiHex(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_StartSimulatorDebugger(f.dir);
  CBF_Execute("SYStem.Up");
  // The address repeats kBase as text; the readback below depends on the two being equal.
  const std::string command = "Data.LOAD.AsciiHex " + f.text + " 0x10000000";
  for (auto _ : state) {
    if (!CBF_Execute(command.c_str())) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  std::vector<std::uint8_t> last(16);
  // 0x10000000 + 0x800000 - 16 = 0x107FFFF0, the last 16 bytes of the image, which a load that
  // stopped early would not have reached.
  const AddressValue at{kBase + kImageSize - 16, 0};
  if (EMU_ReadMemory(&at, last.data(), 16) != 1 || last != f.tail) state.SkipWithError("the image did not arrive");
  // Counts characters of text, about 3.1 per image byte.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.textSize));
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_LoadAsciiHex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same file through srec_cat into a binary file.
void BM_SrecCatAsciiHex(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_SrecCatToBinary(state, f.text, "-ascii_hex", f.bin, kImageSize, f.textSize);
}
// The work is done in the child process: the figure is of wall time.
BENCHMARK(BM_SrecCatAsciiHex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
