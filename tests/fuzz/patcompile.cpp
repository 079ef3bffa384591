// Pattern program files: the text compiled by the probe's (bit 0 of the
// first byte clear) or the stimuli generator's (bit 0 set) compiler into
// its step buffer, or (bit 1) each line checked as the editor checks it.
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_env.h"
#include "tools/patcompile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const PatBuild build = (data[0] & 1) ? PatBuild::Stimuli : PatBuild::Probe;
  const std::string text(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([&] {
    if (data[0] & 2) {
      std::size_t at = 0;
      while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        PAT_TryCheckLine(build, std::string_view(text).substr(at, end - at));
        at = end + 1;
      }
      return;
    }
    PatProgram program;
    program.build = build;
    if (PAT_TryCompile(program, text) && static_cast<int>(program.steps.size()) > kPatSteps) __builtin_trap();
  });
  return 0;
}
