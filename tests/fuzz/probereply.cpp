// Replies of the probe module: the column-wise packed upload of the sample
// memory (first byte: the bytes per row, 4 to 12; 1024 rows) and, from the
// same bytes, the status reply with every request.
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "trace/probe/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int rowBytes = 4 + data[0] % 9;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes) * 1024);
  PROBE_UnpackColumns(data + 1, size - 1, rowBytes, 1024, rows.data());
  for (int flags : {1, 3, 5, 15}) {
    ProbeStatus status;
    PROBE_DecodeStatus(data + 1, size - 1, flags, status);
  }
  return 0;
}
