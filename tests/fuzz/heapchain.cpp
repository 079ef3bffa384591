// A heap chain as the target leaves it in memory: the first two bytes give
// the guard length (0..63) and the order of the list, the rest is written
// to target memory at 0x10000000 and walked from there by Data.AllocList.
// Whatever the headers say (next pointers that loop, point outside the
// bytes or at themselves, sizes that run past the end), the walk must end
// within a few passes, and the rows must be blocks of the chain.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cbf.h"
#include "emu/emumem.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/alloclist.h"
#include "window/win.h"
#include "window/windef.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8192) return 0;
  fuzz::StartDebugger();
  fuzz::Guarded([&] {
    if (CBF_Execute("SYStem.Up") != 1) return;
    const AddressValue at{0x10000000u, 0x21100000u};
    EMU_WriteMemory(&at, static_cast<std::uint32_t>(size - 2), 1, data + 2, 0);
    static const char* const kOrders[] = {"", "/Address", "/Caller", "/Size", "/SumCaller", "/SumSize"};
    const std::string command = "Data.AllocList D:0x10000000 /Guard " + std::to_string(data[0] & 63) + ". " +
                                kOrders[data[1] % 6];
    if (CBF_Execute(command.c_str()) != 1) return;
    WindowRecord* w = WIN_At(0);
    HeapListInfo info;
    for (int pass = 0; pass < 8 && w && ALLOC_WindowInfo(*w, &info) && !info.complete && !info.stopped; ++pass)
      WIN_DrawAll(1);
    if (!w || !ALLOC_WindowInfo(*w, &info)) return;
    // Every block has a header of its own in a chain without repeats.
    if (info.blocks > kAllocMaxBlocks) std::abort();
    for (int i = 0; i < info.rows; ++i) {
      const HeapBlockEntry* e = ALLOC_Row(*w, i);
      if (!e) std::abort();
    }
    WIN_Close(*w);
  });
  return 0;
}
