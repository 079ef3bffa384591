// The printer list of a PostScript prolog: the models after "KVN-PRINTERS"
// in the first 4096 bytes, read as the first print target list loads them.
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "tools/prt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<PrintMode> models;
  const bool ok = PS_ParsePrinterList(std::string_view(reinterpret_cast<const char*>(data), size), models);
  if (!ok && !models.empty()) __builtin_trap();
  if (models.size() > 50) __builtin_trap();
  for (const PrintMode& m : models)
    if (m.shortName.size() > 6 || m.longName.size() > 31 || !(m.params[0] & 0x80)) __builtin_trap();
  return 0;
}
