// Windows command lines of kvnview-win: the "-c" name and the arguments fit
// their 256-byte fields, and at most 19 words are taken.
#include <cstdint>
#include <string_view>

#include "platform/win32/display/wincmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Win32CommandLine line = WIN32_SplitCommandLine(std::string_view(reinterpret_cast<const char*>(data), size));
  if (line.configName.size() >= kWin32CommandLineField || line.args.size() > kWin32ArgumentEntries) __builtin_trap();
  for (const auto& a : line.args)
    if (a.size() >= kWin32CommandLineField) __builtin_trap();
  return 0;
}
