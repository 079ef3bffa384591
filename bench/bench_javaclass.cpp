// Speed of the ".class" reader: 1000 class files (copies of a class made by
// javac -g) read by Java.LOADCLASS, one command per class, and by one
// Java.LOAD that walks all of them, beside "javap -l" printing the line and
// local variable tables of the same files.  Figures are class files per
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "symbols/ldjava.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "bench/sim_session.h"

namespace {

constexpr int kClasses = 1000;
constexpr std::uint32_t kFirstClass = 0x100000;
constexpr std::uint32_t kClassStep = 0x1000;

struct Files {
  std::string dir;
  Files() : dir(BENCH_TempDirectory("javaclass")) {
    const std::string fixture = std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/java/classes/pkg/Counter.class";
    std::filesystem::create_directories(dir + "/pkg");
    for (int i = 0; i < kClasses; ++i)
      std::filesystem::copy_file(fixture, dir + "/pkg/" + Name(i) + ".class",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  static std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "C%04d", i);
    return name;
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// The class at an address: pkg.C0000 at the first, and so on; each with the
// five methods of the file.
void LoadClass(const AddressValue& address) {
  const int i = static_cast<int>((address.offset - kFirstClass) / kClassStep);
  const std::string name = "pkg." + Files::Name(i);
  if (JAVA_IsClassLoaded(name, address.offset)) return;
  ModuleRecord* module = JAVA_AddClassModule(name, address.offset);
  std::vector<SymbolRecord*> blocks;
  for (std::uint32_t j = 0; j < 5; ++j)
    blocks.push_back(JAVA_AddMethod(module, name + ".m" + std::to_string(j), address.offset + 0x100 * j, 0x100, nullptr));
  JAVA_ReadClassFile(name, blocks, module);
}

void BM_LoadClassFiles(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_StartSimulatorDebugger(f.dir);
  JAVA_SetVmReader({&LoadClass, nullptr, nullptr});
  SPATH_AddDirectory(f.dir.c_str(), kSpathBase);
  std::vector<std::string> commands;
  for (int i = 0; i < kClasses; ++i)
    commands.push_back("Java.LOADCLASS " + std::to_string(kFirstClass + kClassStep * static_cast<std::uint32_t>(i)));
  for (auto _ : state) {
    state.PauseTiming();
    SYMLOAD_DeleteProgramByName("JAVA");
    state.ResumeTiming();
    for (const std::string& c : commands) {
      if (!CBF_Execute(c.c_str())) {
        state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
        return;
      }
    }
  }
  JAVA_SetVmReader({});
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kClasses);
}
BENCHMARK(BM_LoadClassFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// All classes in one load.
void WalkClasses() {
  for (int i = 0; i < kClasses; ++i) LoadClass(AddressValue{kFirstClass + kClassStep * static_cast<std::uint32_t>(i), 0});
}

void BM_LoadAllClassFiles(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_StartSimulatorDebugger(f.dir);
  JAVA_SetVmReader({&LoadClass, &WalkClasses, nullptr});
  SPATH_AddDirectory(f.dir.c_str(), kSpathBase);
  for (auto _ : state) {
    if (!CBF_Execute("Java.RELOAD")) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      return;
    }
  }
  JAVA_SetVmReader({});
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kClasses);
}
BENCHMARK(BM_LoadAllClassFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// javap over the same files, all in one run.
void BM_JavapLines(benchmark::State& state) {
  const Files& f = TheFiles();
  if (std::system("javap -version > /dev/null 2>&1") != 0) {
    state.SkipWithError("javap is not installed");
    return;
  }
  const std::string command = "cd " + f.dir + " && javap -l pkg/*.class > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("javap failed");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kClasses);
}
// The work is done in the child process: the figure is of wall time.
BENCHMARK(BM_JavapLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
