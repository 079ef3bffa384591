// Files of the streaming analyzer: a trace file ("korvane wexlantor data",
// plain or in a packed container) loaded into the FILE and LOAD objects, and
// a PipeSAVE file read as a trace through the page cache; every record of
// each read back with its time.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/stream/systrace.h"

namespace {

void ReadAll(TraceObject& o) {
  TraceRecord r;
  const std::int64_t first = o.First();
  for (std::int64_t n = first; n <= o.Last() && n < first + 4096; ++n)
    o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("t.ad", data, size);
  for (const bool load : {false, true}) {
    fuzz::Guarded([&] {
      if (SYSTRACE_LoadFile(path.c_str(), false, load) != 1) return;
      ReadAll(load ? SYSTRACE_LoadObject() : SYSTRACE_FileObject());
    });
  }
  fuzz::Guarded([&] {
    SYSTRACE_CloseFile();
    SYSTRACE_LoadFile("", false, false);
  });
  fuzz::Guarded([&] {
    if (SYSTRACE_PipeLoad(path.c_str()) != 1) return;
    ReadAll(SYSTRACE_PipeSource());
  });
  fuzz::Guarded([] { SYSTRACE_PipeLoad(""); });
  return 0;
}
