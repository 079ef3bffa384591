// Configuration files: sections, driver settings, environment references and
// includes, read as the start-up reads the file named with -c.
#include <cstdio>

#include "drivers/cfg.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  const std::string path = fuzz::WriteTemp("fuzz.kvn", data, size);
  fuzz::Guarded([&] { CFG_ParseConfigFile(CfgFile(std::fopen(path.c_str(), "r"))); });
  return 0;
}
