// Dialog files: the dialog language compiled as DIALOG.view reads a file.
#include <string>

#include "tests/fuzz/fuzz_env.h"
#include "window/dlg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string text(fuzz::Text(data, size));
  fuzz::Guarded([&] { DLG_LoadText("fuzz.dlg", text); });
  return 0;
}
