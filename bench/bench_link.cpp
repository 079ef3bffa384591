// The link to the debug box: packing of repeated words (bytes of unpacked
// request per second), target memory read over the Ethernet transport from
// the loopback box emulator, packet length 1024 (bytes read per second; the
// MB counter is MB per second: the link's block-transfer rate), and a JTAG
// shift of 4096 bytes over the same link.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "core/host/file.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "tools/hostreg.h"
#include "drivers/link.h"
#include "emu/emujtag.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "bench/ethernet_session.h"

namespace {

// A request as memory writes look: runs of equal words between short
// stretches of changing ones.
std::vector<std::uint8_t> Repetitive(std::size_t words) {
  std::vector<std::uint8_t> data(words * 4);
  std::uint32_t value = 0x12345678;
  for (std::size_t i = 0; i < words; ++i) {
    if (i % 64 == 0 || i % 64 > 48) value = value * 1103515245u + 12345u;
    StoreU32LE(&data[4 * i], value);
  }
  return data;
}

void BM_PackRepetitive(benchmark::State& state) {
  const std::size_t words = 4096;  // one request of 16 KB
  const std::vector<std::uint8_t> data = Repetitive(words);
  std::vector<std::uint8_t> out((words + 1) * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LINK_PackWords(data.data(), words, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PackRepetitive);

using benchlink::EthernetSession;

void BM_EthernetRead1MB(benchmark::State& state) {
  EthernetSession session;
  if (session.error()) {
    state.SkipWithError(session.error());
    return;
  }
  constexpr std::uint32_t kPiece = 15360;  // the payload of one message
  constexpr std::uint32_t kTotal = 1u << 20;
  EmuMessage m{};
  for (auto _ : state) {
    for (std::uint32_t at = 0; at < kTotal; at += kPiece) {
      const std::uint32_t n = std::min(kPiece, kTotal - at);
      m.SetCode(10);
      m.SetStatus(0);
      m.SetWord(kEmuParam0, at);
      m.SetWord(kEmuParam2, n);
      LINK_SendChannel2(m, EMU_LengthWord(kEmuHeaderSize, static_cast<std::uint32_t>(kEmuHeaderSize) + n), -1);
      if (m.Status() != 1) {
        state.SkipWithError("read failed");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_EthernetRead1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A JTAG shift of 4096 data bytes through TDI over the same link (bytes
// shifted per second): four sequence bytes per bit, in messages within the
// payload limit, each answered with one byte per sequence byte; with the
// slow clock six.
void BM_JtagShift4096(benchmark::State& state) {
  EthernetSession session;
  if (session.error()) {
    state.SkipWithError(session.error());
    return;
  }
  EMU_SelectMessageEntry(0);
  EMU_SystemConfig().slowJtag = state.range(0) != 0;
  std::vector<std::uint8_t> bits(4096 * 8);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>((i * 5 + i / 3) & 1);
  std::uint64_t sum = 0;
  for (auto _ : state) sum += EMU_JtagShift(kJtagTdi, bits);
  benchmark::DoNotOptimize(sum);
  EMU_SystemConfig().slowJtag = false;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096));
}
BENCHMARK(BM_JtagShift4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// FDIAGW of three numbered 16 KB blocks and FDIAGR of them, run as commands
// while the link to the box emulator is up (bytes written and read back per
// second, KB/s in the counter): beside BM_EthernetRead1MB, the ceiling of
// the same link.
void BM_FdiagWriteRead49152(benchmark::State& state) {
  EthernetSession link;
  if (link.error()) {
    state.SkipWithError(link.error());
    return;
  }
  // The host's commands with the host and file-system drivers; the display
  // answers nothing.
  DRV_RegisterDrivers();
  COM_RegisterHost();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotFile, &DRV_FileSystemDriver, "FILE");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  FILE_Init();
  DEV_SetCurrent(DEV_Host());
  DEV_SelectServices();
  CBF_Init();
  const std::string path = std::string(link.dir()) + "/fdiag.bin";
  const std::string write = "FDIAGW " + path + " 3";
  const std::string read = "FDIAGR " + path;
  for (auto _ : state) {
    if (CBF_Execute(write.c_str()) != 1 || CBF_Execute(read.c_str()) != 1) {
      char text[300];
      WIN_CopyMessageText(text, sizeof text);
      state.SkipWithError((std::string("FDIAGW/FDIAGR failed: ") + WIN_MessageHelpKey().data() + " " + text).c_str());
      break;
    }
  }
  std::remove(path.c_str());
  constexpr std::int64_t kBytes = 2 * 49152;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
  state.counters["KB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBytes / 1024.0,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FdiagWriteRead49152)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
