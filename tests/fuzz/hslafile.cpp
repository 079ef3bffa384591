// Trace files of the integrator ("korvane halver moorstead data", plain or
// in a packed container) loaded into the FILE and the LOAD object of an
// integrator made present without the module, then records read back.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("t.ad", data, size);
  fuzz::Guarded([] { HSLA_FileReset(); });
  for (const bool load : {false, true}) {
    fuzz::Guarded([&] {
      if (HSLA_LoadFile(path.c_str(), false, load) != 1) return;
      TraceObject& o = load ? HSLA_LoadObject() : HSLA_FileObject();
      TraceRecord r;
      for (std::int64_t n = o.First(); n <= o.Last() && n < std::int64_t{o.First()} + 4096; ++n)
        o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  fuzz::Guarded([] {
    HSLA_LoadFile("", false, false);
    HSLA_LoadFile("", false, true);
  });
  return 0;
}
