// Trace files of the probe module ("korvane zarn hollow data", or the port
// analyzer's magic for the same layout; plain or in a packed container)
// loaded into the FILE and the LOAD object of a probe made present without
// hardware, then records read back.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/probe/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("t.ad", data, size);
  fuzz::Guarded([] { PROBE_InitOffline(); });
  for (const bool fileObject : {true, false}) {
    fuzz::Guarded([&] {
      if (PROBE_LoadFile(path.c_str(), false, fileObject) != 1) return;
      TraceObject& o = fileObject ? PROBE_FileObject() : PROBE_LoadObject();
      TraceRecord r;
      for (std::int64_t n = o.First(); n <= o.Last() && n < std::int64_t{o.First()} + 4096; ++n)
        o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  fuzz::Guarded([] {
    PROBE_LoadFile("", false, true);
    PROBE_LeaveFileMode();
  });
  return 0;
}
