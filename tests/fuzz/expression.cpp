// Expressions as command arguments: the argument text of a command "X"
// evaluated, checked for syntax only, read as a standard argument (as the
// commands' value fetchers read it), or previewed while typed, in either
// radix mode.  The first byte chooses the way, the rest is the text.
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/par.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

std::uint32_t g_mode = 0;

int RunX(std::uintptr_t) {
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  if (g_mode & 8) {
    CBF_TypedArg(0xFFFFu, " <value> ");
    CBF_EndOfArgs();
  } else if (g_mode & 1) {
    PAR_CheckSyntax(text, 0);
  } else {
    PAR_Evaluate(text, 0);
  }
  return 1;
}

CommandEntry kRoot[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &RunX, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartCore();
  DEV_Debugger()->rootTable = kRoot;
  DEV_InitAll();
  g_mode = data[0];
  const std::string line = "X " + std::string(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([&] {
    CBF_SetRadixMode((g_mode & 2) ? 16 : 0);
    if (g_mode & 4) {
      CBF_SetTypedText(line, -1);
      CBF_PreviewTypedLine();
    } else {
      CBF_Execute(line.c_str());
    }
  });
  return 0;
}
