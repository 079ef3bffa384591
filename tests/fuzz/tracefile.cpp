// Trace files (".ad"): magic, header, raw or packed record blocks, block and
// flow indexes, whole-file LZW and gzip containers.  The file is loaded into
// the analyzer's LOAD and FILE objects, and as a file of the kinds with a
// header extension (and zero-time block) into an object of its own; every
// record (with its flow record) is read through the objects' read
// callbacks, in order and scattered.
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"

namespace {

void ReadAll(TraceObject& o) {
  if (o.stateFn(&o, nullptr) < 0) return;
  TraceRecord r;
  const std::int64_t first = o.First(), last = o.Last();
  for (std::int64_t n = first - 1; n <= last + 1 && n < first + 2048; ++n)
    o.readFn(&o, static_cast<std::int32_t>(n), &r, kTraceReadSequential | kTraceReadAll);
  for (std::int64_t n = last; n >= first && n > last - 600; n -= 97) o.readFn(&o, static_cast<std::int32_t>(n), &r, 0xff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  const std::string path = fuzz::WriteTemp("t.ad", data, size);
  for (int loadFlag : {0, 1}) {
    fuzz::Guarded([&] {
      if (ANA_ReadTraceFile(path.c_str(), 0, loadFlag) != 1) return;
      ReadAll(loadFlag ? ANA_FileObject() : ANA_LoadObject());
    });
  }
  fuzz::Guarded([] {
    ANA_CloseLoadedFile();
    ANA_FreeObjectBuffers(&ANA_FileObject());
  });
  for (TraceKind kind : {TraceKind::Wexlantor, TraceKind::Jaxtel, TraceKind::Integrator}) {
    TraceSource source;
    ANA_InitObject(&source);
    TraceObject file;
    ANA_InitFromDescriptor(&file, &source, 0);
    fuzz::Guarded([&] {
      if (ANA_LoadTraceFileInto(&file, path.c_str(), ANA_SaveMagicOf(kind)) == 1) ReadAll(file);
    });
    ANA_FreeObjectBuffers(&file);
  }
  return 0;
}
