// The timing-analyser compiler, compiling a program of four levels for the
// integrator that uses all eight selector outputs, both flags and all three
// counters, up to the trigger RAM and a full DSEL image with its selector,
// simple-trigger and transient parts combined (the module's functions keep
// nothing).  The integrator compiles on every change of its trigger
// settings: the goal is 50 ms or less.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/setup_failure.h"
#include "bench/sim_session.h"
#include "core/message.h"
#include "trace/trigger/zhta.h"

namespace {

constexpr const char* kProgram =
    "EVENTCOUNTER ev 1000.\n"
    "EXTERNCOUNTER ex 20.\n"
    "TIMECOUNTER tc 1.us\n"
    "FLAGS fa fb\n"
    "SELECTOR s0 I.CH10000.RISING I.CH10001.XH I.CH10005.LL\n"
    "SELECTOR s1 I.CH10010.FALLING WORD.BUS 0x3 0x5 0x7\n"
    "SELECTOR s2 I.CH10031.EDGE I.CH10032.HX I.CH10090.DOUBLE\n"
    "SELECTOR s3 WORD.BUS 0y1x0x 0y1x1x\n"
    "SELECTOR s4 I.CH10100.XX I.CH100C0.LX\n"
    "SELECTOR s5 I.CH10020.XL I.CH10021.XH I.CH10022.XL I.CH10023.XH\n"
    "SELECTOR s6 I.CH10040.HH I.CH10050.LH\n"
    "SELECTOR s7 I.CH100A0.RISING I.CH100C5.FALLING\n"
    "COUNTER ev IF s0\n"
    "START:\n"
    " SAMPLE IF s1&&s2||fa\n"
    " COUNTER.R tc, GOTO L1 IF s0^^ev\n"
    "L1:\n"
    " F.ON fa IF s3\n"
    " TRIGGER.A IF tc&&s4\n"
    " GOTO L2 IF ev||s5\n"
    "L2:\n"
    " F.TOGGLE fb IF s6&&!ex\n"
    " OUT.A IF s7\n"
    " CONTINUE IF fa\n"
    "L3:\n"
    " COUNTER ex\n"
    " BREAK.TRACE IF s7&&fb\n"
    " GOTO START IF ev&&tc\n";

const std::int32_t kBus[] = {0x10044, 0x10045, 0x10046, 0x10047, -1};
const std::int32_t kSimple[] = {0x10003, 0x10007, 0x10040, -1};
const std::int32_t kModes[] = {0, 1, 3};
const std::uint32_t kClass[] = {5, 0};
CommandEntry g_none[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
int g_banks = 0;

int Channel(const char** cursor, int) {
  if (std::strncmp(*cursor, "CH", 2) != 0) return -1;
  char* end = nullptr;
  const long v = std::strtol(*cursor + 2, &end, 16);
  if (end == *cursor + 2) return -1;
  *cursor = end;
  return static_cast<int>(v);
}

HvExternalFunctionTable Integrator() {
  HvExternalFunctionTable t{};
  t.switchOff = t.takeOver = t.isArmed = t.prepareMuxLookup = t.prepareNameLookup = t.commitComparators = [] {
    return 0;
  };
  t.arm = [](int) { return 0; };
  t.readSettings = [](int* a, int* b, int* c, int* d, int* e) {
    *a = 0;
    *b = 3;
    *c = 1;
    *d = 10;
    *e = 12;
  };
  t.parseChannel = &Channel;
  t.parseGroup = [](const char**, int) { return 0; };
  t.parseWord = [](const char** cursor, int) -> const std::int32_t* {
    if (std::strncmp(*cursor, "BUS", 3) != 0) return nullptr;
    *cursor += 3;
    return kBus;
  };
  for (const CommandEntry*& l : t.softkeyLists) l = g_none;
  t.downloadRam = [](const std::uint8_t*, std::size_t) { return 1; };
  t.programCounters = [](int, int, int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t, int, int, int, int) { return 1; };
  t.writeDselBank = [](const std::uint8_t*, int) { return ++g_banks; };
  t.classifyTransient = [](int channel) { return channel % 3 == 0 ? 1 : channel % 3 == 1 ? 4 : 5; };
  t.simpleLines = kSimple;
  t.simpleModes = kModes;
  t.downloadBmux = [](const std::uint8_t*, std::size_t) { return 1; };
  t.sourceLine = [](int, int* line) {
    *line = -1;
    return 1;
  };
  t.setComparator = [](const ZhtaComparator&) { return 1; };
  t.deleteComparators = [](std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t, int) { return 1; };
  t.comparatorContext = kClass;
  t.addressClass = kClass;
  t.programSelectorRanges = [](const ZhtaSelectorRange* const*, int, int) { return 1; };
  return t;
}

HvExternalFunctionTable g_table;

void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_zhtacompile";
  std::filesystem::create_directories(dir);
  BENCH_RemoveOnFailure(dir);
  BENCH_StartSimulatorDebugger(dir.string());
  g_table = Integrator();
  ZHTA_HV_Reset(&g_table);
  if (!ZHTA_CompileText(true, kProgram, "bench.tap"))
    BENCH_SetUpFailed("the program does not compile: " + std::string(WIN_MessageHelpKey()) + " " +
                      std::string(WIN_MessageArg(0)) + " at line " + std::to_string(ZHTA_ErrorLine()));
  const ZhtaPass1& p1 = ZHTA_Pass1();
  if (p1.levelCount != 4) BENCH_SetUpFailed("the program does not have 4 levels");
  if (p1.selectorCount != zhta::kSelectors) BENCH_SetUpFailed("not every selector output is used");
  for (const ZhtaCounterSlot& slot : p1.counters)
    if (slot.name == 0) BENCH_SetUpFailed("a counter slot is free");
  if (!p1.flags[0] || !p1.flags[1]) BENCH_SetUpFailed("a flag slot is free");
}

void BM_CompileFourLevelsWithDsel(benchmark::State& state) {
  SetUp();
  for (auto _ : state) {
    if (!ZHTA_CompileText(true, kProgram, "bench.tap")) state.SkipWithError("the program no longer compiles");
    ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent();
    ZHTA_HV_Generate_Transient_DSEL_BufferCont();
    g_banks = 0;
    ZHTA_HV_Combine_And_Write_DSELs();
    if (g_banks != 5) state.SkipWithError("the DSEL image was not written");
    benchmark::DoNotOptimize(ZHTA_State().ram.data());
  }
}
BENCHMARK(BM_CompileFourLevelsWithDsel)->Unit(benchmark::kMillisecond);

}  // namespace
