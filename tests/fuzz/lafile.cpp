// Files taken by the LA method: LA files (LOAD), saved trace files of any
// of the system's magics (FILE) and export-data files (IMPORT), plain or in
// a packed container; every record read back.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/methods/la.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("la.ad", data, size);
  for (int kind : {0, 1, 2}) {
    fuzz::Guarded([&] {
      if (LA_Load(path.c_str(), kind) != 1) return;
      TraceObject& o = kind == 1 ? LA_FileObject() : LA_LoadObject();
      if (!o.File()) return;
      TraceRecord r;
      for (std::int64_t n = o.First(); n <= o.Last() && n < std::int64_t{o.First()} + 4096; ++n)
        o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  LA_Reset();
  return 0;
}
