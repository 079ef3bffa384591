// Replies of the QORN analyzer's block reads: the run-length coded columns
// decoded into a block of 128 cache entries, then every entry unpacked as
// the QORN reader does.
//
// Input: byte 0 the record length, byte 1 options (bit 0 40-byte room, bit
// 1 the PRESTORE option, bit 2 32-byte port-analyzer records); the rest is
// the reply payload.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"
#include "trace/methods/anasettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int room = (data[1] & 1) ? 40 : 32;
  ANA_Settings().prestore = (data[1] >> 1) & 1;
  ANA_ItemConfig().portAnalyzer = (data[1] & 4) != 0;
  // Exactly the 128 entries of a block: a write beyond them is caught.
  std::vector<std::uint8_t> entries(128 * static_cast<std::size_t>(room), 0);
  ANA_DecodeQornColumns(data + 2, size - 2, data[0], room, entries.data());
  for (std::size_t i = 0; i < 128; ++i) {
    std::uint8_t entry[40] = {};
    std::memcpy(entry, entries.data() + i * static_cast<std::size_t>(room), static_cast<std::size_t>(room));
    TraceRecord record;
    TRACE_ClearRecord(record);
    ANA_UnpackQornEntry(&record, entry);
  }
  ANA_Settings().prestore = 0;
  ANA_ItemConfig().portAnalyzer = false;
  return 0;
}
