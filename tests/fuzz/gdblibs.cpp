// The library list a GDB server sends for "qXfer:libraries:read": any bytes
// as the document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/drvgdbint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  for (const GdbLibrary& lib : GDB_ParseLibraryList(xml))
    if (lib.path.size() > xml.size()) __builtin_trap();
  return 0;
}
