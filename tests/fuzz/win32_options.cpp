// Lines of the "SCREEN=" section as kvnview-win reads them: every line is
// taken or refused, and a refused one changes nothing.
#include <cstdint>
#include <string_view>

#include "platform/win32/display/winoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A line is at most 250 characters.
  const std::string_view line(reinterpret_cast<const char*>(data), size < 250 ? size : 250);
  Win32DisplaySettings s;
  const Win32DisplaySettings before = s;
  const Win32OptionResult r = WIN32_ApplyScreenOption(line, s);
  if (!r.ok) {
    if (s.renderWords != before.renderWords || r.column > line.size()) __builtin_trap();
    for (std::size_t i = 0; i < s.palette.size(); ++i)
      if (s.palette[i].colour != before.palette[i].colour) __builtin_trap();
  }
  return 0;
}
