// Stored analyzer records as trace files hold them, through the unpacker of
// their analyzer variant and packed again.
//
// Input: byte 0 the variant, byte 1 the object's flags (bit 0 timestamps,
// bit 1 the prestore word, bit 2 the channel words), byte 2 the record size;
// the rest is the stored record (cut or padded with zeros to its size).
#include <algorithm>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  TraceObject object;
  ANA_InitObject(&object);
  object.recordFormat = data[0];
  object.hasTimestamps = data[1] & 1;
  object.hasExtraWord = (data[1] >> 1) & 1;
  object.recordFlags = (data[1] & 4) ? 0x8f : 0x80;
  object.recordSize = data[2];
  // The stored record in a buffer of exactly its size.
  std::vector<std::uint8_t> stored(data[2]);
  std::copy_n(data + 3, std::min(stored.size(), size - 3), stored.begin());
  TraceRecord record;
  TRACE_ClearRecord(record);
  ANA_UnpackStoredRecord(&object, object.recordFormat, stored.data(), &record);
  ANA_DefaultRecordDecoder(&object, 0, &record);
  std::vector<std::uint8_t> packed(kTraceStoredRecordMax);
  ANA_PackAnalyzerRecord(&object, record, packed.data());
  return 0;
}
