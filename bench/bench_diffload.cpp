// Speed of the differential download: a second Data.LOAD /DIFFLOAD of a
// 4 MiB image with 1 %, 10 % and 50 % of its 16 KB pages changed (a few
// bytes each) or moved (their contents shifted by 100 bytes), and of the
// unchanged image, beside a plain Data.LOAD.Binary of the same image.  On
// the built-in simulator in this process (bytes sent counted at the agent's
// runner and the plain writes) and on QEMU through the GDB back-end with the
// real program (time of the second load alone: the run without it is
// subtracted).  rsync's "Total bytes sent" for the same two files stands
// beside the bytes for the record.  Also the encoding of one sub-run of
// growing size (linear).  Images are generated at start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "flash/flashdiff.h"
#include "symbols/loaddiff.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr std::uint32_t kImageSize = 4u << 20;
constexpr std::uint32_t kPages = kImageSize / kLoadImagePageSize;
const std::string kAgentRange = " 0x10100000 /DIFFLOAD 0x10000000--0x1000FFFF \"" KVN_SOURCE_DIR
                                "/sys/demo/nios/diffload/diffagent.bin\"";

using Bytes = std::vector<std::uint8_t>;

Bytes CodeLike(std::size_t n, std::uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<std::uint32_t> vocabulary(4096);
  for (auto& w : vocabulary) w = g();
  Bytes b(n);
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t w = vocabulary[g() % vocabulary.size()];
    for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(w >> (8 * k));
  }
  return b;
}

struct Scenario {
  const char* kind;  // "changed", "moved", "unchanged"
  int percent;
};
const Scenario kScenarios[] = {{"unchanged", 0}, {"changed", 1}, {"changed", 10}, {"changed", 50},
                               {"moved", 1},     {"moved", 10},  {"moved", 50}};

Bytes Variant(const Bytes& a, const Scenario& s) {
  Bytes b = a;
  std::mt19937 g(static_cast<std::uint32_t>(s.percent * 7 + s.kind[0]));
  const std::uint32_t count = kPages * static_cast<std::uint32_t>(s.percent) / 100;
  std::vector<std::uint32_t> pages(kPages);
  for (std::uint32_t i = 0; i < kPages; ++i) pages[i] = i;
  std::shuffle(pages.begin(), pages.end(), g);
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint8_t* page = b.data() + static_cast<std::size_t>(pages[k]) * kLoadImagePageSize;
    if (s.kind[0] == 'c') {
      for (int i = 0; i < 8; ++i) page[g() % kLoadImagePageSize] ^= static_cast<std::uint8_t>(1 + g() % 255);
    } else {
      // Moved up by 100 bytes inside the page, 100 new bytes below.
      std::memmove(page + 100, page, kLoadImagePageSize - 100);
      for (int i = 0; i < 100; ++i) page[i] = static_cast<std::uint8_t>(g());
    }
  }
  return b;
}

std::string Name(const Scenario& s) { return std::string(s.kind) + "_" + std::to_string(s.percent); }

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The files of all scenarios, and rsync's bytes for each.
struct Files {
  std::string dir = BENCH_TempDirectory("diffload");
  std::string a = dir + "/a.bin";
  std::map<std::string, std::string> b;
  std::map<std::string, double> rsyncSent;
  Files() {
    const Bytes image = CodeLike(kImageSize, 5);
    WriteFile(a, image);
    for (const Scenario& s : kScenarios) {
      const std::string path = dir + "/" + Name(s) + ".bin";
      WriteFile(path, Variant(image, s));
      b[Name(s)] = path;
      rsyncSent[Name(s)] = Rsync(path);
    }
  }
  // rsync's bytes sent to turn a copy of a.bin into the file.
  double Rsync(const std::string& path) const {
    const std::string target = dir + "/rsync";
    const std::string command = "mkdir -p '" + target + "' && cp '" + a + "' '" + target +
                                "/x.bin' && rsync --stats --no-whole-file --ignore-times --inplace '" + path + "' '" + target +
                                "/x.bin' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char line[512];
    double sent = -1;
    while (std::fgets(line, sizeof line, p)) {
      // The number may have thousands separators.
      if (std::string(line).rfind("Total bytes sent:", 0) != 0) continue;
      std::string digits;
      for (const char* c = line; *c; ++c)
        if (*c >= '0' && *c <= '9') digits += *c;
      if (!digits.empty()) sent = std::stod(digits);
    }
    pclose(p);
    return sent;
  }
};
const Files& F() {
  static const Files files;
  return files;
}

// ---- The simulator in this process ----------------------------------------------------------------

struct Counted {
  static inline const DiffAgentRunner* inner = nullptr;
  static inline std::uint64_t sent = 0, read = 0;
  static void Place(const DiffAreas& a, const std::string& agent) {
    sent += agent.size();
    inner->place(a, agent);
  }
  static void Start(const std::uint8_t* bytes, std::uint32_t n) {
    sent += n;
    inner->start(bytes, n);
  }
  static void Wait() { inner->wait(); }
  static void Read(std::uint8_t* out, std::uint32_t n) {
    read += n;
    inner->read(out, n);
  }
  static void End() { inner->end(); }
};
const DiffAgentRunner kCounted{&Counted::Place, &Counted::Start, &Counted::Wait, &Counted::Read, &Counted::End};

bool SimUp() {
  static const bool up = [] {
    if (!BENCH_StartSimulatorSession("diffload_sim")) return false;
    FLASH_RegisterDiffAgent();
    Counted::inner = LOAD_DiffAgentRunner();
    LOAD_SetDiffAgentRunner(&kCounted);
    return true;
  }();
  return up;
}

void BM_DiffloadSim(benchmark::State& state) {
  const Scenario& s = kScenarios[state.range(0)];
  state.SetLabel(Name(s));
  if (!SimUp()) return state.SkipWithError("the simulator did not come up");
  const std::string first = "B::Data.LOAD.Binary " + F().a + kAgentRange;
  const std::string second = "B::Data.LOAD.Binary " + F().b.at(Name(s)) + kAgentRange;
  double agentBytes = 0, fullBytes = 0, readBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LOAD_FreeImage(LOAD_TargetImage());
    if (CBF_Execute(first.c_str()) != 1) return state.SkipWithError("the first load failed");
    Counted::sent = Counted::read = 0;
    state.ResumeTiming();
    if (CBF_Execute(second.c_str()) != 1) return state.SkipWithError("the second load failed");
    state.PauseTiming();
    agentBytes = static_cast<double>(Counted::sent);
    readBytes = static_cast<double>(Counted::read);
    fullBytes = static_cast<double>(LOAD_DiffFigures().fullBytes);
    state.ResumeTiming();
  }
  state.counters["agent_bytes"] = agentBytes;
  state.counters["full_bytes"] = fullBytes;
  state.counters["sent_bytes"] = agentBytes + fullBytes;
  state.counters["signature_bytes_read"] = readBytes;
  state.counters["rsync_sent"] = F().rsyncSent.at(Name(s));
}
BENCHMARK(BM_DiffloadSim)->DenseRange(0, std::size(kScenarios) - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BinarySim(benchmark::State& state) {
  if (!SimUp()) return state.SkipWithError("the simulator did not come up");
  const std::string load = "B::Data.LOAD.Binary " + F().a + " 0x10100000";
  for (auto _ : state)
    if (CBF_Execute(load.c_str()) != 1) return state.SkipWithError("the load failed");
  state.counters["sent_bytes"] = kImageSize;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_BinarySim)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- QEMU through the GDB back-end, the real program ---------------------------------------------------

// Runs the script's lines after SYStem.Up on a fresh QEMU; the seconds the
// program ran, negative when it failed.
double RunOnQemu(const std::string& lines) {
  const std::string dir = F().dir;
  const std::string kernel = qemugdb::WriteImage(dir + "/k.bin", {0x003FFF06u});
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kernel, "-S", "-display", "none",
                       "-serial", "none", "-monitor", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir + "/qemu.out");
  if (!peers::WaitForTcp(port)) return -1;
  std::ofstream(dir + "/cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:"
                                  << port << "\n";
  std::ofstream(dir + "/q.cmm") << "ON ERROR GOTO failed\nSYStem.Up\n" << lines << "QUIT 0\nfailed:\nQUIT 4\n";
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "cd '" + dir + "' && KVNSYS='" KVN_BINARY_DIR "/sys' KVNTMP=. '" KVN_BINARY_DIR
                              "/kvnview' -c cfg.kvn,q.cmm > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

void BM_DiffloadQemu(benchmark::State& state) {
  const Scenario& s = kScenarios[state.range(0)];
  state.SetLabel(Name(s));
  if (!qemugdb::Available()) return state.SkipWithError("qemu-system-nios2 is not installed");
  const std::string first = "Data.LOAD.Binary " + F().a + kAgentRange + "\n";
  const std::string second = "Data.LOAD.Binary " + F().b.at(Name(s)) + kAgentRange + "\n";
  for (auto _ : state) {
    const double base = RunOnQemu(first);
    const double both = RunOnQemu(first + second);
    if (base < 0 || both < 0) return state.SkipWithError("a load on QEMU failed");
    state.SetIterationTime(std::max(both - base, 0.0));
  }
  state.counters["rsync_sent"] = F().rsyncSent.at(Name(s));
}
BENCHMARK(BM_DiffloadQemu)
    ->DenseRange(0, std::size(kScenarios) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_BinaryQemu(benchmark::State& state) {
  if (!qemugdb::Available()) return state.SkipWithError("qemu-system-nios2 is not installed");
  for (auto _ : state) {
    const double base = RunOnQemu("");
    const double load = RunOnQemu("Data.LOAD.Binary " + F().a + " 0x10100000\n");
    if (base < 0 || load < 0) return state.SkipWithError("the load on QEMU failed");
    state.SetIterationTime(std::max(load - base, 0.0));
  }
  state.counters["sent_bytes"] = kImageSize;
}
BENCHMARK(BM_BinaryQemu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Encoding one sub-run -----------------------------------------------------------------------------

void BM_EncodeSubRun(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  Bytes od = CodeLike(n, 9);
  Bytes nw = Variant(CodeLike(kImageSize, 9), Scenario{"moved", 10});
  nw.resize(n);
  // Changes every 4 KB on top of the moved pages.
  for (std::uint32_t i = 0; i < n; i += 4096) nw[i] ^= 0x11;
  od.resize(n + 16, 0);
  nw.resize(n + 16, 0);
  std::size_t length = 0;
  for (auto _ : state) {
    DiffProgram p = LOAD_DiffNewProgram(n, 61440 - 256);
    LOAD_DiffBuildProgram(p, 0x10100000, nw.data(), od.data(), n);
    length = p.bytes.size();
    benchmark::DoNotOptimize(length);
  }
  state.counters["program_bytes"] = static_cast<double>(length);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_EncodeSubRun)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
