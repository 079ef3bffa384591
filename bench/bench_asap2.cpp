// Speed of the ASAP2 reader: MB/s of a generated description of about 20 MB
// (MEASUREMENTs with IF_DATA, CHARACTERISTICs with an AXIS_DESCR, their
// conversions and record layouts, comments and quoted texts), parsed into
// the model, beside a plain tokenizer pass over the same file (lines read
// the same way and split at blanks, nothing kept) as the floor of what
// reading the file costs, and /usr/bin/wc -l run as a child process over
// the written file for the record.  All three are timed by the wall clock
// (the child's time is not the benchmark thread's CPU time).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/setup_failure.h"
#include "bench/sim_session.h"
#include "core/host/file.h"
#include "symbols/asap2.h"

namespace {

constexpr std::size_t kTargetSize = 20u << 20;

struct Files {
  std::string dir, a2l;
  std::size_t size = 0;
  std::size_t identifiers = 0;
  std::size_t lines = 0;
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) BENCH_SetUpFailed("no temporary directory");
    dir = pattern;
    a2l = dir + "/big.a2l";
    std::string out = "ASAP2_VERSION 1 61\n/begin PROJECT P \"generated\"\n/begin MODULE M \"module\"\n";
    out.reserve(kTargetSize + 4096);
    for (int i = 0; out.size() < kTargetSize; ++i) {
      const std::string n = std::to_string(i);
      char address[16];
      std::snprintf(address, sizeof address, "0x%08X", 0x10000000u + static_cast<unsigned>(i) * 64u);
      out += "/* conversion " + n + " */\n/begin COMPU_METHOD CM." + n +
             " \"linear\" RAT_FUNC \"%6.2\" \"mV\"\n  COEFFS 0 2 " + n + " 0 0 1\n/end COMPU_METHOD\n";
      out += "/begin RECORD_LAYOUT RL." + n +
             "\n  AXIS_PTS_X 1 UWORD INCREASE DIRECT\n  FNC_VALUES 2 UBYTE COLUMN_DIR DIRECT\n/end RECORD_LAYOUT\n";
      out += "/begin MEASUREMENT meas_" + n + " \"a measured value with a \\\"quoted\\\" note\" UWORD CM." + n +
             " 1 100 0 1000\n  ECU_ADDRESS " + address +
             " ARRAY_SIZE 4\n  /begin IF_DATA ETK KP_BLOB 0x0 1 2 /end IF_DATA\n/end MEASUREMENT\n";
      out += "/begin CHARACTERISTIC curve_" + n + " \"a curve\" CURVE " + address + " RL." + n + " 0 CM." + n +
             " 0 100\n  /begin AXIS_DESCR STD_AXIS NO_INPUT_QUANTITY CM." + n +
             " 8 0 100 /end AXIS_DESCR\n/end CHARACTERISTIC\n";
      identifiers += 2;
    }
    out += "/end MODULE\n/end PROJECT\n";
    std::ofstream(a2l, std::ios::binary) << out;
    size = out.size();
    for (const char c : out) lines += c == '\n';
    BENCH_StartSimulatorDebugger(dir);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void BM_Asap2Parse20MB(benchmark::State& state) {
  const Files& f = TheFiles();
  for (auto _ : state) {
    BufferedFile* file = FILE_Open(f.a2l.c_str(), kFileRead | kFileText);
    if (!file) {
      state.SkipWithError("the file does not open");
      break;
    }
    Asap2Model model;
    const Asap2ParseResult r = ASAP2_Parse(model, file);
    FILE_Close(file);
    if (r.aborted || r.warnings || model.identifiers.size() != f.identifiers) {
      state.SkipWithError("the description was not read whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.size));
}
BENCHMARK(BM_Asap2Parse20MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PlainTokenizer20MB(benchmark::State& state) {
  const Files& f = TheFiles();
  std::string line(kAsap2BufferSize, '\0');
  for (auto _ : state) {
    BufferedFile* file = FILE_Open(f.a2l.c_str(), kFileRead | kFileText);
    if (!file) {
      state.SkipWithError("the file does not open");
      break;
    }
    std::size_t tokens = 0;
    for (long n; (n = FILE_ReadLine(file, line.data(), static_cast<long>(line.size()))) > 0;) {
      bool in = false;
      for (long i = 0; i < n; ++i) {
        const bool blank = line[static_cast<std::size_t>(i)] == ' ' || line[static_cast<std::size_t>(i)] == '\t' ||
                           line[static_cast<std::size_t>(i)] == '\0';
        if (!blank && !in) ++tokens;
        in = !blank;
      }
    }
    FILE_Close(file);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.size));
}
BENCHMARK(BM_PlainTokenizer20MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The line count that wc -l prints for the file; -1 when it could not be run.
long long WcLines(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    char* const argv[] = {const_cast<char*>("wc"), const_cast<char*>("-l"), const_cast<char*>(path.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("LC_ALL=C"), nullptr};
    execve("/usr/bin/wc", argv, envp);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atoll(text.c_str());
}

void BM_WcLines20MB(benchmark::State& state) {
  const Files& f = TheFiles();
  if (::access("/usr/bin/wc", X_OK) != 0) {
    state.SkipWithError("/usr/bin/wc not found");
    return;
  }
  for (auto _ : state) {
    if (WcLines(f.a2l) != static_cast<long long>(f.lines)) {
      state.SkipWithError("wc -l did not count the lines of the file");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.size));
}
BENCHMARK(BM_WcLines20MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
