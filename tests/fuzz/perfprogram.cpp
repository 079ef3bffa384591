// Performance program files: a text compiled as PERF.ReProgram compiles a
// file, with the hot-loop program's symbols loaded, so that names resolve;
// the first line also as the program window checks it.
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/perf/perf.h"
#include "trace/perf/perfprogram.h"

namespace {

void LoadSymbols() {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/trace_perf/fixtures/hotloop.elf";
  CBF_Execute("SYStem.Up");
  CBF_Execute(("Data.LOAD.Elf " + elf).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  fuzz::Guarded([] { LoadSymbols(); });
  const std::string text(fuzz::Text(data, size));
  fuzz::Guarded([&] {
    const std::string line = text.substr(0, text.find('\n'));
    PERF_CheckProgramLine(line.c_str());
    PERF_CheckEditedProgramLine(line.c_str());
  });
  fuzz::Guarded([&] { PERF_CompileProgram(text, "fuzz.ps"); });
  // Whatever compiled, the entries it left are consistent.
  if (const PerfState* st = PERF_GetState()) {
    volatile std::size_t sink = 0;
    for (int i = 0; i < st->count && static_cast<std::size_t>(i) < st->entries.size(); ++i)
      sink = sink + st->entries[static_cast<std::size_t>(i)].nameLength;
    (void)sink;
  }
  fuzz::Guarded([] { PERF_Reset(); });
  return 0;
}
