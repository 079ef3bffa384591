// Replies of the integrator module and its configuration file: the status
// reply of both interface generations with every request, the levels reply
// in each sampling mode, and "fcc.kvn" searched for each configuration
// number (the input as the file).
#include "core/host/file.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"
#include "trace/integrator/hsla.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  for (const bool newer : {false, true})
    for (int what : {1, 3, 7, 15}) {
      HslaStatus status;
      HSLA_DecodeStatus(data, size, what, newer, status);
    }
  for (std::uint8_t mode : {kHslaSample250, kHslaSample500, kHslaSample2G}) {
    HSLA_Config().sampleMode = mode;
    TraceRecord record;
    HSLA_DecodeLevels(data, size, &record);
  }
  const std::string path = fuzz::WriteTemp("fcc.kvn", data, size);
  for (int number = 199; number <= 212; ++number) {
    fuzz::Guarded([&] {
      BufferedFile* file = FILE_Open(path.c_str(), kFileRead);
      if (!file) return;
      std::uint32_t offset = 0, length = 0;
      HSLA_FindConfiguration(file, number, &offset, &length);
      FILE_Close(file);
    });
  }
  return 0;
}
