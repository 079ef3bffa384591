// Port analyzer files ("korvane port analyzer2 data", plain or in a packed
// container) loaded into the port analyzer's FILE and LOAD objects, then
// every record read back.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/port/portrec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("p.ad", data, size);
  for (TraceObject* o : {&PORT_FileObject(), &PORT_LoadObject()}) {
    fuzz::Guarded([&] {
      if (PORT_LoadFile(o, path.c_str()) != 1) return;
      TraceRecord r;
      for (std::int64_t n = o->First(); n <= o->Last() && n < std::int64_t{o->First()} + 4096; ++n)
        o->readFn(o, static_cast<std::int32_t>(n), &r, kTraceReadAll);
    });
  }
  fuzz::Guarded([] { PORT_LoadFile(&PORT_LoadObject(), ""); });
  return 0;
}
