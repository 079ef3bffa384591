// Speed of source texts and line tables: the first line lookup into a
// source of 50,000 lines with 20,000 line records (the text found, read,
// prepared with the C beautifier and written, the records completed and
// put back into the line index), then later line lookups and steps by
// source lines in address and in line order.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/host/state.h"
#include "symbols/srclines.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSourceLines = 50000;
constexpr std::uint32_t kRecords = 20000;
constexpr std::uint32_t kBase = 0x00100000;
constexpr std::uint32_t kStride = 0x10;

const fs::path& SourcePath() {
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("kvn_bench_srctext_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path p = dir / "big.c";
    std::ofstream out(p, std::ios::binary);
    for (std::uint32_t l = 1; l <= kSourceLines; ++l) {
      switch (l % 10) {
        case 1: out << "int function_" << l << "(int a, int b) {\n"; break;
        case 2: out << "  /* compute the value\n"; break;
        case 3: out << "     of the step */\n"; break;
        case 4: out << "  if (a > b)\n"; break;
        case 5: out << "    a = b + \"{\"[0];\n"; break;
        case 6: out << "  for (int i = 0; i < a; ++i) {\n"; break;
        case 7: out << "    b += table[i] * factor; // scaled\n"; break;
        case 8: out << "  }\n"; break;
        case 9: out << "  return a + b;\n"; break;
        default: out << "}\n"; break;
      }
    }
    return p;
  }();
  return path;
}

// A program whose one source file has kRecords line records, every
// 2.5 lines one.
SourceFileRecord* BuildProgram() {
  SYMLOAD_ResetDatabase();
  SRC_ResetTexts();
  SRC_Settings().beautifier = true;
  if (LoadedFileEntry* e = SYM_LoadedFileAt(0)) e->languageBits = 0x01;  // C
  ProgramRecord* p = SYMLOAD_NewProgram();
  std::strcpy(p->programName, "bench");
  p->nameLength = 5;
  ModuleRecord module;
  module.start = kBase;
  module.end = kBase + kRecords * kStride - 1;
  module.kind = kSymKindModule;
  module.flags = kSymFlagsDefault;
  module.parent = p;
  ModuleRecord* m = SYMLOAD_AddModule(module, "big", 3);
  SourceFileRecord st;
  st.kind = kSymKindRange;
  st.flags = kSymFlagsDefault;
  st.start = 0xFFFFFFFFu;
  st.parent = m;
  const std::string path = SourcePath().string();
  std::strncpy(st.translatedPath, path.c_str(), sizeof st.translatedPath - 1);
  SourceFileRecord* s = SYMLOAD_AddSourceFile(st, "big.c", 5);
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    LineRecordColumns l;
    l.start = kBase + i * kStride;
    l.end = l.start + kStride - 1;
    l.access = SYMLOAD_DefaultProgramAccess();
    // Lines in address order with some going back (loops).
    l.firstLine = l.lastLine = 1 + (i * 5) / 2 + ((i % 7 == 3) ? 0 : 1);
    l.source = s;
    SYMLOAD_AddLine(l);
  }
  SYMLOAD_BuildLineIndex(0);
  SYMLOAD_MergeNewProgram();
  return s;
}

AddressValue At(std::uint32_t offset) { return AddressValue{offset, SYMLOAD_DefaultProgramAccess()}; }

void BM_FirstLineLookup(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    SourceFileRecord* s = BuildProgram();
    state.ResumeTiming();
    const LineRecord* r = SYM_FindLineRecord(At(kBase + 1000 * kStride));
    if (!r || s->textCheck) state.SkipWithError("text not loaded");
    benchmark::DoNotOptimize(r);
  }
  state.counters["lines"] = kSourceLines;
  state.counters["records"] = kRecords;
}
BENCHMARK(BM_FirstLineLookup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_LaterLineLookup(benchmark::State& state) {
  BuildProgram();
  SYM_FindLineRecord(At(kBase));
  std::uint32_t i = 0;
  for (auto _ : state) {
    // Far apart addresses: the cursor does not help.
    i = (i + 7919) % kRecords;
    benchmark::DoNotOptimize(SYM_FindLineRecord(At(kBase + i * kStride + 4)));
    SYM_InvalidateCaches();
  }
}
BENCHMARK(BM_LaterLineLookup)->Unit(benchmark::kNanosecond);

void BM_StepLineRecord(benchmark::State& state) {
  BuildProgram();
  SYM_FindLineRecord(At(kBase));
  const std::uint32_t mode = static_cast<std::uint32_t>(state.range(0));
  std::uint32_t i = 0;
  for (auto _ : state) {
    i = (i + 7919) % kRecords;
    const LineRecord* r = SYM_FindLineRecord(At(kBase + i * kStride));
    const LineRecord* reached = nullptr;
    long position = -1;
    benchmark::DoNotOptimize(SYM_StepLineRecord(r, -1, (i & 1) ? 6 : -6, mode, &reached, &position));
  }
}
BENCHMARK(BM_StepLineRecord)->Arg(0)->Arg(kStepLineOrder)->Unit(benchmark::kNanosecond);

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("kvn_bench_srctext_" + std::to_string(::getpid())), ec);
  }
} g_cleanup;

}  // namespace
