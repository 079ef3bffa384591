// Onchip files ("korvane onchip data", plain or in a packed container)
// loaded into the ONCHIP FILE and LOAD objects, then every record read back.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/methods/onchip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("o.ad", data, size);
  for (bool toFile : {true, false}) {
    fuzz::Guarded([&] {
      if (ONCHIP_Load(path.c_str(), toFile) != 1) return;
      TraceObject& o = toFile ? ONCHIP_FileObject() : ONCHIP_LoadObject();
      if (!o.File()) return;
      TraceRecord r;
      for (std::int64_t n = o.First(); n <= o.Last() && n < std::int64_t{o.First()} + 4096; ++n)
        o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  ONCHIP_Reset();
  return 0;
}
