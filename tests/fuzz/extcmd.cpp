// The descriptors an RTOS extension registers its commands, functions and
// window menu with: the input is the extension's data segment, its first
// words the addresses of the descriptors.  Whatever the bytes, the host
// must not read past the segments, every text it takes must keep to its
// field's size, and the unload must leave the debugger's tables as they
// were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/zevfunc.h"
#include "rtos/extcmd.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/viewsdevice.h"

namespace {

constexpr std::uint32_t kDataLow = 0x10000;

std::uint32_t Word(const std::vector<std::uint8_t>& d, std::size_t at) {
  if (at + 4 > d.size()) return 0;
  return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
         static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

const ScriptFunctionEntry* EndRow() {
  const ScriptFunctionEntry* row = EMU_DebuggerFunctions;
  while (row->name[0] != '\0') ++row;
  return row;
}

bool Within(const char* text, std::size_t size) { return text == nullptr || strnlen(text, size + 1) <= size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16 || size > 0x3000) return 0;
  fuzz::StartCore();
  const ScriptFunctionEntry* const endNext = EndRow()->next;
  // Text: a few words of its own; data: the input, from the segment's start.
  std::vector<std::uint8_t> text(64, 0);
  std::vector<std::uint8_t> image(0x3000, 0);
  std::memcpy(image.data(), data, size);
  ExtMemoryRecord loaded;
  loaded.textEnd = static_cast<std::uint32_t>(text.size());
  loaded.dataLow = kDataLow;
  loaded.dataHigh = kDataLow + 0x3000;
  loaded.dataAddress = kDataLow + 0x1000;
  loaded.textImage = text.data();
  loaded.dataImage = image.data();
  fuzz::Guarded([&] {
    ExtSimContext ctx;
    PPCSIM_InitContext(ctx, loaded, nullptr, false);
    // Word 0: commands, word 1: functions, word 2: a menu, word 3: its count.
    const std::uint32_t count = Word(image, 12) & 15;
    for (std::uint32_t i = 0; i < count; ++i) {
      EXT_RunKind() = ext_run::kInit;
      EXT_DefineCommand(ctx, Word(image, 0) + 20 * i);
      EXT_DefineFunction(ctx, Word(image, 4) + 24 * i);
    }
    EXT_RunKind() = ext_run::kCommandDescription;
    ctx.regs.gpr[3] = Word(image, 8);
    EXT_FieldService(1811, ctx);
    if (const CommandEntry* rows = EXT_Commands()) {
      for (; rows->flags != 0; ++rows)
        if (!Within(rows->longName, 10) || !Within(rows->shortName, 10) || !Within(rows->label, 10) ||
            !Within(rows->helpKey, 63))
          std::abort();
    }
    if (const ScriptFunctionEntry* rows = EXT_Functions()) {
      for (; rows->name[0] != '\0'; ++rows)
        if (!Within(rows->name, 24) || rows->argumentCount > 2) std::abort();
    }
  });
  EXT_RunKind() = 0;
  EXT_ClearCommands();
  if (EndRow()->next != endNext || EXT_Commands() != nullptr || EXT_Functions() != nullptr) std::abort();
  return 0;
}
