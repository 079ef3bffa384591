// Script files as DO loads them: read line by line and compiled into a
// script level, which never runs here.  A file that starts with the magic of
// an encrypted file goes through the encrypted loader with the built-in key.
#include <string>

#include "core/zev.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("fuzz.cmm", data, size);
  fuzz::Guarded([&] { ZEV_LoadScript(path.c_str(), "a b", 1, nullptr); });
  return 0;
}
