// The link to the debug box: packing of repeated words (bytes of unpacked
// request per second), and target memory read over the Ethernet transport
// from the loopback box emulator, packet length 1024 (bytes read per
// second; the MB counter is MB per second).
#include <benchmark/benchmark.h>

#include <unistd.h>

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
#include "drivers/cfg.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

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

std::string Setting(const std::string& line) {
  std::vector<std::uint8_t> request(line.size() + 4, 0);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(line.size() + 2));
  request[2] = kDrvOpConfig;
  std::memcpy(request.data() + 3, line.c_str(), line.size() + 1);
  std::vector<std::uint8_t> reply(256, 0);
  std::uint32_t slotState = 0;
  DRV_TorvixDriver(request, reply, slotState);
  return LoadU16LE(reply.data()) == 0 ? "" : "refused";
}

// The Ethernet link to the loopback box emulator, packet length 1024, up
// for the life of the object; ready() is false (and the state skipped) when
// it could not start.
class BoxLink {
 public:
  explicit BoxLink(benchmark::State& state) {
    if (!box_.Start()) {
      state.SkipWithError("no loopback box");
      return;
    }
    if (!mkdtemp(dir_)) {
      state.SkipWithError("no directory");
      return;
    }
    made_ = true;
    linktest::WriteBytes(std::string(dir_) + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000})));
    setenv("KVNSYSFCC", dir_, 1);
    CFG_ReadEnvironment();
    for (const std::string& line : {std::string("NET"), std::string("NODE=127.0.0.1"),
                                    "PORT=" + std::to_string(box_.port()), std::string("PACKLEN=1024")})
      Setting(line);
    if (!linktest::TorvixStart().empty()) {
      state.SkipWithError("link start failed");
      return;
    }
    ready_ = true;
  }
  ~BoxLink() {
    if (ready_) linktest::TorvixStop();
    if (made_) {
      std::remove((std::string(dir_) + "/fcc.kvn").c_str());
      rmdir(dir_);
    }
  }
  BoxLink(const BoxLink&) = delete;
  BoxLink& operator=(const BoxLink&) = delete;
  bool ready() const { return ready_; }
  const char* dir() const { return dir_; }

 private:
  LinkBoxEmulator box_;
  char dir_[20] = "/tmp/kvnbenchXXXXXX";
  bool made_ = false;
  bool ready_ = false;
};

void BM_EthernetRead1MB(benchmark::State& state) {
  BoxLink link(state);
  if (!link.ready()) return;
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

// FDIAGW of three numbered 16 KB blocks and FDIAGR of them, run as commands
// while the link to the box emulator is up (bytes written and read back per
// second, KB/s in the counter): beside BM_EthernetRead1MB, the ceiling of
// the same link.
void BM_FdiagWriteRead49152(benchmark::State& state) {
  BoxLink link(state);
  if (!link.ready()) return;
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
