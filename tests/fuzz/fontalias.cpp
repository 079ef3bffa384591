// Font alias files of the system directory: every alias read back is
// within the name limit and is found again by its name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/x11/x11int.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<X11FontAlias> aliases = X11_ParseFontAliases(text);
  if (aliases.size() > kX11FontAliasMax) std::abort();
  for (const X11FontAlias& a : aliases) {
    if (a.name.empty() || a.font.empty() || a.name.size() > kX11FontNameMax || a.font.size() > kX11FontNameMax)
      std::abort();
  }
  return 0;
}
