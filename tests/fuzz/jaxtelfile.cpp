// Trace files of the Jaxtel probe, plain or in a packed container, loaded
// into its FILE and LOAD objects without the probe; every record read back.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/jaxtel/jaxtel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("jx.ad", data, size);
  ANAPROBE_ResetOffline();
  for (bool file : {true, false}) {
    fuzz::Guarded([&] {
      TraceObject& o = file ? ANAPROBE_FileObject() : ANAPROBE_LoadObject();
      if (ANAPROBE_LoadFile(&o, path.c_str(), false) != 1 || !o.File()) return;
      TraceRecord r;
      for (std::int64_t n = o.First(); n <= o.Last() && n < std::int64_t{o.First()} + 4096; ++n)
        o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  ANAPROBE_LoadFile(&ANAPROBE_LoadObject(), "", false);
  ANAPROBE_LoadFile(&ANAPROBE_FileObject(), "", false);
  return 0;
}
