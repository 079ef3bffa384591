// 1 MB of target memory read through the HostVOJ driver from the stand-in
// multicore server (tests/win32/fakes, next to this program) on loopback,
// under wine.  Google Benchmark is not built for Windows here, so this
// program times the reads itself and prints the best of its runs.
//   bench_hostvoj_win.exe [runs]
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "platform/win32/multicore/hostvoj.h"

namespace {

constexpr std::uint32_t kBytes = 1u << 20;
// 1 MB is no multiple of this: a run takes 69 messages, 68 full ones and a last one of 4096 bytes.
constexpr std::uint32_t kChunk = 15360;

// Passes one setting to the driver, laid out as a request: a 16-bit length that leaves out its own
// two bytes, the byte 2, then the text with its closing zero. "LIB=normal" makes 14 bytes with the
// length 12; the driver gets a pointer to the text, past the first three.
void Line(const std::string& text) {
  std::vector<std::uint8_t> request(3 + text.size() + 1);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(1 + text.size() + 1));
  request[2] = 2;
  std::copy(text.begin(), text.end(), request.begin() + 3);
  std::vector<std::uint8_t> reply(300);
  HOSTVOJ_ConfigLine(reinterpret_cast<const char*>(request.data() + 3), reply);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir = path;
  // Keeps the trailing separator, so a file name can be appended directly.
  dir = dir.substr(0, dir.find_last_of("\\/") + 1);
  // Between 33000 and 36999; concurrent runs share a port only if their process ids are equal
  // modulo 4000.
  const int port = 33000 + static_cast<int>(GetCurrentProcessId() % 4000);
  HOSTVOJ_SetDefaults();
  Line("SERVER=" + dir + "fake_vojtcpipserver.exe");
  Line("LIB=normal");
  Line("PORT=" + std::to_string(port));
  char text[256] = {};
  if (!HOSTVOJ_Start(text, sizeof text - 1)) {
    std::printf("the start failed:%s\n", text);
    return 1;
  }
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  double best = 0;
  int status = 0;
  EmuMessage m{};
  for (int i = 0; i < runs && status == 0; ++i) {
    LARGE_INTEGER start{}, end{};
    QueryPerformanceCounter(&start);
    for (std::uint32_t at = 0; at < kBytes && status == 0; at += kChunk) {
      const std::uint32_t n = std::min(kChunk, kBytes - at);
      // The status is read back from the same object, so each request starts from a cleared
      // message.
      m = EmuMessage{};
      m.SetCode(10);
      m.SetWord(kEmuParam0, at);
      m.SetWord(kEmuParam2, n);
      // The result must count the header and all n bytes, so a short reply ends the run as a
      // failure too.
      if (HOSTVOJ_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize, 0), 0) != static_cast<int>(kEmuHeaderSize + n) ||
          m.Status() != 1)
        status = 1;
    }
    QueryPerformanceCounter(&end);
    const double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    if (i == 0 || ms < best) best = ms;
  }
  // Reached after a failed read as well, before the status is looked at.
  HOSTVOJ_Stop();
  if (status != 0) {
    std::printf("a read failed\n");
    return status;
  }
  std::printf("BM_HostVojRead1MB %.1f ms %.1f MB/s (best of %d)\n", best,
              static_cast<double>(kBytes) / 1048576.0 / (best / 1000.0), runs);
  return 0;
}
