// FDX trace files ("korvane fdx data", plain or in a packed container)
// loaded with FDX.FILE and FDX.LOAD, then every record read back.
#include "core/cbf.h"
#include "drivers/fdx.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/fdxtrace.h"
#include "trace/tracecore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("t.ad", data, size);
  for (const char* command : {"FDX.FILE ", "FDX.LOAD "}) {
    fuzz::Guarded([&] {
      if (CBF_Execute((command + path).c_str()) != 1) return;
      TraceObject& o = command[4] == 'F' ? FDX_FileObject() : FDX_LoadObject();
      TraceRecord r;
      for (std::int64_t n = o.First(); n <= o.Last() && n < std::int64_t{o.First()} + 4096; ++n)
        o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  FDX_Reset();
  return 0;
}
