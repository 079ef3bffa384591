// PLD files of the stimuli generator: Intel HEX text read into an image of
// half the file's length, as PLDLOAD reads it.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_env.h"
#include "tools/jex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const JexPldImage image = JEX_ReadPld(data, size, size / 2);
  if (image.data.size() > size / 2) __builtin_trap();
  return 0;
}
