// Menu files: the menu language loaded and merged into the menu tree, as
// MENU.ReProgram and MENU.AddMenu read a file.
#include <string>

#include "tests/fuzz/fuzz_env.h"
#include "window/menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string text(fuzz::Text(data, size));
  fuzz::Guarded([&] { MENU_LoadText("fuzz.men", text); });
  return 0;
}
