// SNOOP files ("korvane snoop data", plain or in a packed container) loaded
// with SNOOP.FILE and SNOOP.LOAD, then every record read back.
#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/methods/snoop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("t.ad", data, size);
  for (const char* command : {"SNOOP.FILE ", "SNOOP.LOAD "}) {
    fuzz::Guarded([&] {
      if (CBF_Execute((command + path).c_str()) != 1) return;
      TraceObject& o = command[6] == 'F' ? SNOOP_FileObject() : SNOOP_LoadObject();
      TraceRecord r;
      for (std::int64_t n = o.First(); n <= o.Last() && n < std::int64_t{o.First()} + 4096; ++n)
        o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  SNOOP_Reset();
  return 0;
}
