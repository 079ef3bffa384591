// The settings of the HostVOJ driver.
#include "platform/win32/multicore/vojsettings.h"

#include <cstdio>
#include <cstring>

#include "drivers/cfg.h"

namespace {

// The value up to the end of the line or a newline; false (the setting
// kept) when it is longer than its field.
bool TakeText(const char* value, std::size_t limit, std::string* setting) {
  const std::size_t n = std::strcspn(value, "\n");
  if (n > limit) return false;
  setting->assign(value, n);
  return true;
}

}  // namespace

HostVojLine HOSTVOJ_ApplyLine(HostVojSettings& settings, const char* line) {
  const auto key = [&](const char* k) { return std::strncmp(line, k, std::strlen(k)) == 0; };
  if (key("CORE=") || key("PORT=")) {
    const bool port = key("PORT=");
    const std::uint32_t value = CFG_ParseNumber(line + 5);
    if (value == 0 || (port && value > 0xFFFF)) return HostVojLine::SyntaxError;
    if (port) {
      settings.port = static_cast<std::uint16_t>(value);
    } else {
      settings.core = value;
    }
    return HostVojLine::Taken;
  }
  struct Text {
    const char* key;
    std::size_t limit;
    std::string HostVojSettings::*setting;
  };
  static constexpr Text kTexts[] = {
      {"NODE=", kHostVojNodeMax, &HostVojSettings::node},
      {"SERVER=", kHostVojPathMax, &HostVojSettings::server},
      {"LIB=", kHostVojPathMax, &HostVojSettings::library},
  };
  for (const Text& t : kTexts) {
    if (!key(t.key)) continue;
    return TakeText(line + std::strlen(t.key), t.limit, &(settings.*t.setting)) ? HostVojLine::Taken
                                                                                 : HostVojLine::SyntaxError;
  }
  return HostVojLine::Ignored;
}

std::string HOSTVOJ_CommandLineOf(const HostVojSettings& settings) {
  if (settings.core > 1) return "";
  char line[kHostVojCommandLineMax + 1];
  const int n = std::snprintf(line, sizeof line, "%s %s %d", settings.server.c_str(), settings.library.c_str(),
                              static_cast<int>(settings.port));
  return n > 0 && static_cast<std::size_t>(n) <= kHostVojCommandLineMax ? std::string(line) : std::string();
}
