// STP sample streams of the system-trace port through the decoder of the
// system-trace views (input layout in systrace_input.h).
#include "tests/fuzz/systrace_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunSystraceStream(4, data, size);
  return 0;
}
