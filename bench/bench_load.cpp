// Speed of Data.LOAD and Data.SAVE: a 16 MiB image as Binary, Intel HEX and
// S3 records loaded into the VM: space and into the built-in simulator
// target, with asynchronous message completion on and off, and saved back
// from the target.  Figures are bytes of file per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "emu/simcore.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "symbols/load.h"
#include "tools/hostreg.h"
#include "window/win.h"
#include "window/windef.h"
#include "bench/sim_session.h"

namespace {

// Builds one pseudo-random image and its three file forms on first use, then times debugger
// commands that read or write them. The files sit in a function-local static, so the load and save
// cases share them and they are deleted at process exit. Each case starts its own simulator
// session, repeats one command in the timed loop and resets the global debugger state before it
// returns. Load cases also read back the end of the image, so a load that stored nothing does not
// pass as a fast one.
constexpr std::uint32_t kImageSize = 16u << 20;
// The command strings and the S7 end record below spell this address out, so they must change with
// it. Its low 16 bits are zero, which makes WriteHex put an upper-address record ahead of the
// first data record.
constexpr std::uint32_t kBase = 0x10000000;

struct Files {
  std::string dir;
  std::string bin, hex, s3;
  std::size_t binSize = 0, hexSize = 0, s3Size = 0;
  std::vector<std::uint8_t> tail;  // the last 16 bytes of the image
  Files() {
    // mkdtemp overwrites the X characters in this buffer, so the directory name is valid only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) BENCH_SetUpFailed("no temporary directory");
    dir = pattern;
    std::vector<std::uint8_t> image(kImageSize);
    std::uint32_t x = 12345;
    for (auto& b : image) {
      // The fixed seed gives the same image in each run. The byte comes from bits 16 to 23 because
      // the low bits of such a generator repeat after short periods.
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 16);
    }
    tail.assign(image.end() - 16, image.end());
    bin = dir + "/image.bin";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), kImageSize);
    hex = dir + "/image.hex";
    s3 = dir + "/image.s3";
    WriteHex(image);
    WriteS3(image);
    binSize = kImageSize;
    // The writers' streams are temporaries, flushed and closed when their statements end, so the
    // sizes read here are complete.
    hexSize = std::filesystem::file_size(hex);
    s3Size = std::filesystem::file_size(s3);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void Record(std::string& out, const char* start, const std::vector<std::uint8_t>& bytes, bool intel) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    unsigned sum = 0;
    out += start;
    for (std::uint8_t b : bytes) {
      sum += b;
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
    // The sum covers count, address, type and data, but not the start mark. Intel HEX takes the
    // two's complement, S-records the one's complement: 02 00 00 04 10 00 sums to 0x16 and gets
    // EA. For a zero sum the cast turns 0x100 into 00.
    const std::uint8_t check = intel ? static_cast<std::uint8_t>(0x100 - (sum & 0xFF)) : static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
    out += kDigits[check >> 4];
    out += kDigits[check & 15];
    out += "\r\n";
  }
  void WriteHex(const std::vector<std::uint8_t>& image) const {
    std::string out;
    out.reserve(kImageSize * 3);
    for (std::uint32_t a = 0; a < kImageSize; a += 32) {
      const std::uint32_t address = kBase + a;
      // A data record carries just the low 16 address bits, so the upper half is sent again at
      // each 64 KB boundary, 256 times for this image.
      if ((address & 0xFFFF) == 0)
        Record(out, ":", {2, 0, 0, 4, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)}, true);
      std::vector<std::uint8_t> r = {32, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0};
      r.insert(r.end(), image.begin() + a, image.begin() + a + 32);
      Record(out, ":", r, true);
    }
    out += ":00000001FF\r\n";
    std::ofstream(hex, std::ios::binary) << out;
  }
  void WriteS3(const std::vector<std::uint8_t>& image) const {
    std::string out;
    out.reserve(kImageSize * 3);
    for (std::uint32_t a = 0; a < kImageSize; a += 32) {
      const std::uint32_t address = kBase + a;
      // The count byte 37 covers what follows it: 4 address bytes, 32 data bytes and the checksum.
      std::vector<std::uint8_t> r = {37, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                                     static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
      r.insert(r.end(), image.begin() + a, image.begin() + a + 32);
      Record(out, "S3", r, false);
    }
    out += "S70510000000EA\r\n";
    std::ofstream(s3, std::ios::binary) << out;
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void Start(bool async) {
  BENCH_StartSimulatorDebugger(TheFiles().dir);
  CBF_Execute("SYStem.Up");
  EMU_SetAsyncCompletion(async);
}

// state.range(0): 0 Binary, 1 Intel HEX, 2 S3; range(1): 0 the target, 1
// VM: only; range(2): asynchronous completion.
void BM_Load(benchmark::State& state) {
  const Files& f = TheFiles();
  Start(state.range(2) != 0);
  const char* const kCommands[] = {"Data.LOAD.Binary ", "Data.LOAD.IntelHex ", "Data.LOAD.S3Record "};
  const std::string* const kPaths[] = {&f.bin, &f.hex, &f.s3};
  const std::size_t kSizes[] = {f.binSize, f.hexSize, f.s3Size};
  const auto k = static_cast<std::size_t>(state.range(0));
  // The two text formats carry their addresses in the records; a binary file has none, so its
  // command must name one.
  std::string command = kCommands[k] + *kPaths[k] + (k == 0 ? " 0x10000000" : "");
  if (state.range(1)) command += " /VM";
  for (auto _ : state) {
    if (!CBF_Execute(command.c_str())) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  // The image arrived up to its last byte.
  std::vector<std::uint8_t> last(16);
  // This is 0x10FFFFF0, read from the same space the load wrote to, so the VM cases check VM: and
  // not the target.
  const AddressValue at{kBase + kImageSize - 16, state.range(1) ? kAccessVM : 0};
  if (EMU_ReadMemory(&at, last.data(), 16) != 1 || last != f.tail) state.SkipWithError("the image did not arrive");
  // The text formats are counted at their file size: 77 characters of Intel HEX or 80 of S3 for
  // every 32 image bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSizes[k]));
  // All cases run in one process and share the debugger's global state, so it is cleared here even
  // after a failed load.
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_Load)
    ->ArgNames({"format", "vm", "async"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_Save(benchmark::State& state) {
  const Files& f = TheFiles();
  Start(false);
  CBF_Execute(("Data.LOAD.Binary " + f.bin + " 0x10000000").c_str());
  const char* const kCommands[] = {"Data.SAVE.Binary ", "Data.SAVE.IntelHex ", "Data.SAVE.S3Record "};
  const auto k = static_cast<std::size_t>(state.range(0));
  const std::string out = f.dir + "/out";
  // The end address is inclusive, so the range is exactly the 16 MiB image. The output lies in the
  // shared directory and is removed with it.
  const std::string command = kCommands[k] + out + " 0x10000000--0x10FFFFFF";
  for (auto _ : state) {
    if (!CBF_Execute(command.c_str())) {
      state.SkipWithError(("the save failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(out)));
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_Save)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
