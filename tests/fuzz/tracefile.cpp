// Trace files (".ad"): magic, header, raw or packed record blocks, block and
// flow indexes, whole-file LZW and gzip containers; every record and flow
// record is read back through the block cache, in order and scattered.
#include "core/file.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/tracefile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  const std::string path = fuzz::WriteTemp("t.ad", data, size);
  fuzz::Guarded([&] {
    TraceFileState s;
    BufferedFile* f = ANA_OpenTraceFileContent(path.c_str());
    if (!f) return;
    try {
      ANA_OpenTraceContent(s, f, kTraceAnalyzerMagic);
    } catch (...) {
      FILE_Close(f);
      throw;
    }
    const std::int64_t n = s.recordCount;
    for (std::int64_t i = -1; i <= n && i < 2048; ++i) {
      ANA_FileStoredRecord(s, static_cast<std::int32_t>(s.first + i), kTraceReadSequential);
      std::size_t length = 0;
      ANA_FileFlowRecord(s, static_cast<std::int32_t>(s.first + i), 0, &length);
    }
    for (std::int64_t i = n - 1; i >= 0 && i > n - 600; i -= 97)
      ANA_FileStoredRecord(s, static_cast<std::int32_t>(s.first + i), 0);
  });
  return 0;
}
