// The ".class" reader: the input is the class file of the class "F", read for
// a class with eight methods of byte code (the first byte chooses which of
// them the virtual machine has with byte code, the rest is the file).
#include <string>
#include <vector>

#include "symbols/ldjava.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartCore();
  SPATH_ResetPath();
  fuzz::WriteTemp("F.class", data + 1, size - 1);
  SPATH_AddDirectory(fuzz::TempDir().c_str(), kSpathPlain);
  JAVA_SetDiagnostics((data[0] & 0x80) != 0);
  fuzz::Guarded([&] {
    JAVA_BeginLoad();
    ModuleRecord* module = JAVA_AddClassModule("F", 0x1000);
    std::vector<SymbolRecord*> blocks;
    for (std::uint32_t j = 0; j < 8; ++j)
      blocks.push_back(data[0] >> j & 1 ? JAVA_AddMethod(module, "F.m" + std::to_string(j), 0x4000 + 0x100 * j, 0x100,
                                                         nullptr)
                                        : nullptr);
    JAVA_ReadClassFile("F", blocks, module);
    JAVA_EndLoad();
  });
  JAVA_AbandonLoad();
  SPATH_ResetPath();
  return 0;
}
