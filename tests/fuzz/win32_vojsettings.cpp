// Lines of the HostVOJ driver's configuration section: a refused line
// leaves every setting as it was, and no text setting grows beyond its
// field.
#include <cstdint>
#include <string>

#include "platform/win32/multicore/vojsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  HostVojSettings settings;
  const HostVojSettings before = settings;
  const HostVojLine result = HOSTVOJ_ApplyLine(settings, line.c_str());
  const bool same = settings.core == before.core && settings.port == before.port && settings.node == before.node &&
                    settings.server == before.server && settings.library == before.library;
  if (result != HostVojLine::Taken && !same) __builtin_trap();
  if (settings.port == 0 || settings.node.size() > kHostVojNodeMax || settings.server.size() > kHostVojPathMax ||
      settings.library.size() > kHostVojPathMax)
    __builtin_trap();
  if (HOSTVOJ_CommandLineOf(settings).size() > kHostVojCommandLineMax) __builtin_trap();
  return 0;
}
