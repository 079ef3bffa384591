// Reply payloads of the integrator's trace-RAM reads: the classic tag and
// data streams (also in 2 GHz mode) and the newer interface's compressed
// pages, decoded from exactly the bytes given.  The first byte picks the
// decoder, the rest is the payload.
#include <cstdint>
#include <cstring>
#include <vector>

#include "trace/integrator/hslaupload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t which = data[0];
  // A copy of exactly the payload, so that a read beyond it is caught.
  const std::vector<std::uint8_t> payload(data + 1, data + size);
  if (which & 0x80) {
    std::vector<HslaPageRecord> pages(kHslaPageRecords);
    HSLA_DecompressPages(pages.data(), payload.data(), payload.size(), kHslaPageRecords);
  } else {
    std::vector<HslaWorkRecord> work(kHslaTimestampGroup);
    HSLA_DecodeBits(work.data(), payload.data(), payload.size(), kHslaTimestampGroup);
    const int n = HSLA_DecodeRecords(work.data(), payload.data(), payload.size(), kHslaBlockRecords, which & 1);
    std::uint8_t samples[kHslaSubSamples];
    for (int i = 0; i < n; ++i) HSLA_Expand2G(work[static_cast<std::size_t>(i)], samples);
  }
  return 0;
}
