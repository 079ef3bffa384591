// The source search over 2,000 generated source files of 500 lines: the
// loading steps read every file and the search steps search every line, as
// the source search window runs them in its slices.  The goal is a whole
// search (loading included) within 3 seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/platform.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "symbols/symsource.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tools/hostreg.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr int kLines = 500;

const fs::path& SourceDir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("kvn_bench_grep_" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (int f = 0; f < kFiles; ++f) {
      std::ofstream out(d / ("module" + std::to_string(f) + ".c"), std::ios::binary);
      for (int l = 0; l < kLines; ++l) {
        if (l % 50 == 7) out << "  total = compute_total(total, " << l << ");\n";
        else out << "  value_" << f << "_" << l << " = table[" << l << "] * factor + offset;  /* step */\n";
      }
    }
    return d;
  }();
  return dir;
}

void LoadProgram() {
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotFile, &DRV_FileSystemDriver, "FILE");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  // The directories as the program reads them at its start: the temporary
  // files (the store of the source texts read) go to the sources' own
  // directory, which goes at the end.
  fs::current_path(SourceDir());
  FILE_Init();
  DEV_SetCurrent(DEV_Host());
  ProgramRecord* p = SYMLOAD_NewProgram();
  std::strcpy(p->programName, "bench");
  p->nameLength = 5;
  ModuleRecord* module = SYMLOAD_AddGlobalModule();
  std::uint32_t at = 0x100000;
  for (int f = 0; f < kFiles; ++f) {
    const std::string path = (SourceDir() / ("module" + std::to_string(f) + ".c")).string();
    SourceFileRecord t;
    t.kind = kSymKindRange;
    t.flags = kSymFlagsDefault;
    t.start = 0xFFFFFFFFu;
    t.parent = module;
    std::strncpy(t.translatedPath, path.c_str(), sizeof t.translatedPath - 1);
    SourceFileRecord* s = SYMLOAD_AddSourceFile(t, path.c_str(), static_cast<std::uint32_t>(path.size()));
    for (std::uint32_t line = 1; line <= kLines; line += 5) {
      LineRecord r;
      r.start = at;
      r.end = at + 15;
      r.firstLine = r.lastLine = line;
      r.source = s;
      SYMLOAD_AddLine(r);
      at += 16;
    }
  }
  // As a load does: the texts are loaded and the records completed when
  // first needed.
  SYMLOAD_BuildLineIndex(0);
  SYMLOAD_MergeNewProgram();
}

void BM_GrepAllSources(benchmark::State& state) {
  LoadProgram();
  const std::uint32_t flags = static_cast<std::uint32_t>(state.range(0));
  std::vector<SourceHit> table(1000);
  std::uint32_t hits = 0;
  for (auto _ : state) {
    // Dropping the texts read: every pass reads all files.
    SRC_ResetTexts();
    for (std::int32_t p = 0; (p = SYM_LoadNextSourceFile(p, "")) >= 0;) ++p;
    std::uint32_t stored = 0;
    hits = 0;
    for (std::int32_t p = 0; p >= 0;)
      p = SYM_SearchSourceFile(p, "", "compute_total", flags, table.data(), &stored, 1000, &hits);
  }
  // The table holds 1000 entries: the search ends when it is full.
  state.counters["hits"] = hits;
  state.counters["files"] = kFiles;
  KVN_ResetAll();
}
BENCHMARK(BM_GrepAllSources)->Arg(0)->Arg(kSourceSearchWord | kSourceSearchCase)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same search when nothing is found: every line of every file is searched.
void BM_GrepNoHit(benchmark::State& state) {
  LoadProgram();
  std::vector<SourceHit> table(1000);
  for (auto _ : state) {
    SRC_ResetTexts();
    for (std::int32_t p = 0; (p = SYM_LoadNextSourceFile(p, "")) >= 0;) ++p;
    std::uint32_t stored = 0, hits = 0;
    for (std::int32_t p = 0; p >= 0;)
      p = SYM_SearchSourceFile(p, "", "no such text", 0, table.data(), &stored, 1000, &hits);
    if (hits != 0) state.SkipWithError("found");
  }
  KVN_ResetAll();
}
BENCHMARK(BM_GrepNoHit)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("kvn_bench_grep_" + std::to_string(::getpid())), ec);
  }
} g_cleanup;

}  // namespace
