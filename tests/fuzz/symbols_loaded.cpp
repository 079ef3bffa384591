// What works on a loaded program: ELF files loaded with Data.LOAD.Elf
// (without code), then the database check, the memory count, the clean-up
// and the symbol windows (lists, browsers, the information of the first
// symbols) opened and drawn over what the load made of the file.  The first
// byte chooses: bit 0 PACK, bit 1 per-unit entry tables (NOGLOBTYPES),
// bit 2 ENUMCONSTS, bit 3 demangling on with parameters, bit 4 GHS; the rest
// is the file.
#include <cstdio>
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlookup.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Draws every window to its end, then closes them.
void DrawAndClose() {
  WIN_DrawAll(3);
  WIN_RedrawPass();
  for (int guard = 0; guard < 64 && WIN_Count() > 0; ++guard)
    if (WindowRecord* w = WIN_At(0)) WIN_Close(*w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.elf", data + 1, size - 1);
  const std::uint8_t o = data[0];
  std::string load = "Data.LOAD.Elf " + path + " /NOCODE";
  if (o & 1) load += " /PACK";
  if (o & 2) load += " /NGT";
  if (o & 4) load += " /ENUMCONSTS";
  if (o & 0x10) load += " /GHS";
  bool loaded = false;
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    loaded = CBF_Execute(load.c_str()) == 1;
  });
  if (!loaded || !SYM_ProgramAt(0)) return 0;
  if (o & 8) fuzz::Guarded([] { CBF_Execute("sYmbol.DEMangle ON ON"); });
  for (const char* command : {"sYmbol.CHECK", "sYmbol.MEMory", "sYmbol.List.Function", "sYmbol.List.Static",
                              "sYmbol.List.Local", "sYmbol.List.Type", "sYmbol.List.Module", "sYmbol.List.SOURCE",
                              "sYmbol.List.LINE", "sYmbol.List.STACK", "sYmbol.List.FRAME", "sYmbol.Browse",
                              "sYmbol.Browse.Type", "sYmbol.Browse.Enum", "sYmbol.Browse.Class", "sYmbol.CLEANUP"}) {
    fuzz::Guarded([&] {
      CBF_Execute(command);
      DrawAndClose();
    });
  }
  // The information of the first symbols, by their addresses.
  int shown = 0;
  for (const SymbolRecord* r = SYM_ProgramAt(0) ? SYM_ProgramAt(0)->globals.head : nullptr; r && shown < 8;
       r = r->next, ++shown) {
    char info[40];
    std::snprintf(info, sizeof info, "sYmbol.INFO 0x%X", static_cast<unsigned>(r->start));
    fuzz::Guarded([&] {
      CBF_Execute(info);
      DrawAndClose();
    });
  }
  return 0;
}
