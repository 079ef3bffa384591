// Speed of the EPROM simulator's Data.LOAD.S3Record: a 4 MiB image written
// as S3 records (at run time, 32 data bytes per record) loaded into a ROM
// module half over the Ethernet link of the loopback box emulator, beside
// srec_cat converting the same file to binary and beside the debugger's
// Data.LOAD of it into VM: (the ceiling of the record reader).  Figures are
// bytes of file per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ethernet_session.h"
#include "bench/sim_session.h"
#include "bench/srec_cat.h"
#include "core/cbf.h"
#include "core/message.h"
#include "emu/map.h"
#include "tools/zov.h"
#include "tools/zovload.h"

namespace {

constexpr std::uint32_t kImageSize = 4u << 20;

struct Files {
  std::string dir, text, bin;
  std::size_t textSize = 0;
  std::vector<std::uint8_t> tail;
  Files() : dir(BENCH_TempDirectory("zovload")) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(kImageSize / 32 * 80);
    std::uint32_t x = 4711;
    std::vector<std::uint8_t> record(32);
    for (std::uint32_t a = 0; a < kImageSize; a += 32) {
      unsigned sum = 32 + 5;
      out += "S325";
      for (int i = 3; i >= 0; --i) {
        const auto b = static_cast<std::uint8_t>(a >> (8 * i));
        sum += b;
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
      }
      for (auto& b : record) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
        sum += b;
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
      }
      const auto check = static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
      out += kDigits[check >> 4];
      out += kDigits[check & 15];
      out += "\r\n";
      if (a + 32 == kImageSize) tail.assign(record.end() - 16, record.end());
    }
    out += "S70500000000FA\r\n";
    text = dir + "/image.s3";
    bin = dir + "/image.bin";
    std::ofstream(text, std::ios::binary) << out;
    textSize = out.size();
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void BM_ZovLoadS3(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_StartSimulatorDebugger(f.dir);
  benchlink::EthernetSession link(1024, [](LinkBoxEmulator& box) {
    box.controller.target.assign(kImageSize + 0x10000, 0);
  });
  if (link.error()) {
    state.SkipWithError(link.error());
    return;
  }
  ZOV_RegisterDevice();
  // One 8 MB module of the tool; its low half named directly.
  const MapInstanceScope tool(MapInstance::Zov);
  MAP_Modules().descriptor = {0x810011, 0x810012};
  MAP_Modules().configCode = {0, 0};
  MAP_Modules().lineControl = {0};
  ZOV_SetDefaultAccess(kMapModuleClass | 1);
  const std::string command = "ZOV::Data.LOAD.S3Record " + f.text;
  for (auto _ : state) {
    if (CBF_Execute(command.c_str()) != 1) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  std::vector<std::uint8_t> last(16);
  if (ZOV_ReadMemory(AddressValue{kImageSize - 16, kMapModuleClass | 1}, last.data(), 16) != 1 || last != f.tail)
    state.SkipWithError("the image did not arrive");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.textSize));
  ZOV_SetDefaultAccess(kMapDefaultClass);
  MAP_Modules() = RomModuleTable{};
}
BENCHMARK(BM_ZovLoadS3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same file through srec_cat into a binary file.
void BM_SrecCatS3(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_SrecCatToBinary(state, f.text, "-motorola", f.bin, kImageSize, f.textSize);
}
// The work is done in the child process: the figure is of wall time.
BENCHMARK(BM_SrecCatS3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The debugger's own S3 loader into VM: memory: no link, the reader's ceiling.
void BM_DebuggerLoadS3IntoVm(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_StartSimulatorDebugger(f.dir);
  const std::string command = "B::Data.LOAD.S3Record " + f.text + " /VM /NOSYMBOL";
  for (auto _ : state) {
    if (CBF_Execute(command.c_str()) != 1) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.textSize));
}
BENCHMARK(BM_DebuggerLoadS3IntoVm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
