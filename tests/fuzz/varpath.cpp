// Element paths over the types of an ELF file loaded with Data.LOAD.Elf:
// every global variable named at its first, middle and last address and
// one past it, its element found, and its leaf paths walked with arrays
// and pointers (a walk ends after 4096 paths).  The file's types may hold
// themselves, claim any size and bounds, and put members anywhere.
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "symbols/load.h"
#include "symbols/symindex.h"
#include "symbols/symrec.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"
#include "views/varpath.h"

namespace {

struct WalkEnd {};

void Visit(const SymbolRecord* symbol) {
  char text[512];
  TypeRecord* type = nullptr;
  std::uint32_t start = 0;
  const std::uint32_t length = symbol->end - symbol->start;
  for (const std::uint32_t offset : {0u, length / 2, length, length + 1}) {
    const AddressValue address{symbol->start + offset, symbol->access};
    VAR_NameAtAddress(text, sizeof text, 0, address);
    VAR_FullNameAtAddress(text, sizeof text, 4, address);
    VAR_ElementInfoAtAddress(address, text, sizeof text, &type, &start);
  }
  int paths = 0;
  try {
    VAR_ForEachElement(
        symbol,
        [&paths](std::string_view) {
          if (++paths == 4096) throw WalkEnd{};
        },
        kVarEachMembers | kVarEachPointers | kVarEachArrays);
  } catch (const WalkEnd&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.elf", data, size);
  const std::string command = "Data.LOAD.Elf " + path + " /NOCODE";
  fuzz::Guarded([&] {
    CBF_Execute(command.c_str());
    const std::vector<SymbolRecord*> symbols = SYM_Indexes().address.entries;
    for (const SymbolRecord* s : symbols)
      if (s->kind == kSymKindVariable) Visit(s);
  });
  return 0;
}
