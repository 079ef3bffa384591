// The value views of the Data group over arbitrary arguments and target
// memory: the first byte chooses the command (TABle, BDTAB, CHAIN, Print,
// View), the text up to the first zero byte is its argument list after the
// address (sizes, link offsets, "%" formats and columns), the rest is the
// simulator memory at 0x10000000 that the tables, descriptors and links
// lie in.  The window is drawn, scrolled and its lines' events run.
#include <string>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/datatab.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kBase = 0x10000000;
constexpr std::size_t kMemoryMax = 0x4000;

const char* const kCommands[] = {
    "Data.TABle D:0x10000000--0x100000FF ", "Data.BDTAB D:0x10000000--0x100003FF ", "Data.CHAIN D:0x10000000 ",
    "Data.Print ", "Data.View ",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartDebugger();
  std::size_t end = 1;
  while (end < size && data[end] != 0) ++end;
  const std::string arguments(fuzz::Text(data + 1, end - 1));
  const std::size_t memoryStart = end < size ? end + 1 : size;
  const std::size_t memorySize = std::min(size - memoryStart, kMemoryMax);
  fuzz::Guarded([&] {
    CBF_Execute("B::SYStem.Up");
    AddressValue at{kBase, 0};
    EMU_ResolveDataAccess(&at);
    if (memorySize > 0) EMU_WriteMemory(&at, static_cast<std::uint32_t>(memorySize), 1, data + memoryStart, 0);
    const std::string line = std::string("B::") + kCommands[data[0] % 5] + arguments;
    if (CBF_Execute(line.c_str()) != 1 || WIN_Count() == 0) return;
    WindowRecord* w = WIN_At(0);
    for (int pass = 0; pass < 3; ++pass) {
      w->redraw |= kRedrawFull;
      WIN_DrawAll(1);
    }
    // Further down, then the events of a line under the pointer.
    w->geometry.scrollLine = data[0] >> 3;
    w->redraw |= kRedrawFull;
    WIN_DrawAll(1);
    WIN_Pointer().contentLine = w->geometry.scrollLine + (data[0] & 7);
    for (int code : {2, 3, 4}) w->elementCommand(*w, code);
    WIN_Close(*w);
  });
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  return 0;
}
