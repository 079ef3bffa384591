// Command lines as the user types them, on the debugger's own command
// tables: the line is previewed (parsed up to its end as at every keystroke,
// nothing acts), with the cursor at the column the first byte gives.
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::string line(fuzz::Text(data + 1, size - 1));
  const int cursor = data[0] == 0xFF ? -1 : static_cast<int>(data[0] % (line.size() + 1));
  fuzz::Guarded([&] {
    CBF_SetTypedText(line, cursor);
    CBF_PreviewTypedLine();
  });
  return 0;
}
