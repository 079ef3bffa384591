// The names referenced at code addresses, read from a source file: the
// input is the text of cn.c, the source of tests/hll/fixtures/cn.elf, which
// is found there through the path translation of its directory.  The names
// are collected at the start and inside of every line record, and the
// Var.Ref window is drawn at each of them.
#include <array>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/symindex.h"
#include "symbols/symrec.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"
#include "views/varsvc.h"
#include "window/win.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  fuzz::WriteTemp("cn.c", data, size);
  std::string dir = fuzz::TempDir();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  const std::string command = std::string("Data.LOAD.Elf ") + KVN_SOURCE_DIR + "/tests/hll/fixtures/cn.elf /NOCODE";
  fuzz::Guarded([&] {
    SPATH_SetTranslation("/fixture", dir.c_str());
    CBF_Execute(command.c_str());
    CBF_Execute("Var.Ref /Track");
    std::array<std::string, 20> names;
    const std::vector<SymbolRecord*> symbols = SYM_Indexes().address.entries;
    for (const SymbolRecord* s : symbols) {
      if (s->kind != kSymKindFunction) continue;
      for (std::uint32_t at = s->start; at < s->end && at - s->start < 0x400; at += 4) {
        const AddressValue address{at, kAccessProgram};
        VAR_CollectIdentifiers(address, names.data(), nullptr, static_cast<int>(names.size()), (at & 4) != 0);
        EMU_SetTrackProgramAddress(&address);
        WIN_DrawAll(1);
      }
    }
  });
  SPATH_ResetPath();
  return 0;
}
