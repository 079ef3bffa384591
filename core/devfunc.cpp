// The script-function tables of the system devices and the symbol services
// that the expression parser calls through them.
//
// Every device table begins with the service rows "_SYMBOL", "_ACCESS" and
// "_SEGMENT"; the parser reaches them by position.  Minimal for now: the
// device functions (CPU, D.L, Y.RANGE ...) come with the subsystems that
// own them, and symbol and segment names are resolved by the symbol
// database once it exists; until then every look-up answers
// "#sym_notavail".
#include <cstring>

#include "core/dev.h"
#include "core/par.h"
#include "core/zevfunc.h"

namespace {

// A table row: name, handler, result type and argument types.
constexpr ScriptFunctionEntry Row(const char* name, ScriptFunctionHandler handler, std::uint32_t resultType,
                                  std::uint32_t argumentCount = 0) {
  ScriptFunctionEntry row;
  for (std::size_t i = 0; name[i] != '\0' && i + 1 < sizeof row.name; ++i) row.name[i] = name[i];
  row.handler = handler;
  row.resultType = resultType;
  row.argumentCount = argumentCount;
  return row;
}

constexpr ScriptFunctionEntry AccessRow(const AddressTypeDescriptor* descriptor) {
  ScriptFunctionEntry row = Row("_ACCESS", nullptr, 0);
  row.descriptor = descriptor;
  return row;
}

constexpr ScriptFunctionEntry kEnd{};

// No symbols here: the look-up fails with "#sym_notavail".
void NoSymbols(void* result, const void* const*) {
  PAR_SetLookupError("#sym_notavail");
  const std::int32_t failed = -1;
  std::memcpy(result, &failed, sizeof failed);
}

// CPUHELP and CPUDERIVATE of a device without a processor: the empty text.
void EmptyText(void* result, const void* const*) { static_cast<char*>(result)[0] = '\0'; }

}  // namespace

const ScriptFunctionEntry DEV_HostFunctions[] = {
    Row("_SYMBOL", &NoSymbols, 0),      AccessRow(nullptr),
    Row("_SEGMENT", &NoSymbols, 0),     Row("CPUHELP", &EmptyText, kParTString),
    Row("CPUDERIVATE", &EmptyText, kParTString), kEnd,
};

// The debugger's "_SYMBOL" row becomes the symbol database's path resolver.
const ScriptFunctionEntry DEV_DebuggerFunctions[] = {
    Row("_SYMBOL", &NoSymbols, 0),      AccessRow(&PAR_Type32Descriptor),
    Row("_SEGMENT", &NoSymbols, 0),     Row("CPUHELP", &EmptyText, kParTString),
    Row("CPUDERIVATE", &EmptyText, kParTString), kEnd,
};

const ScriptFunctionEntry DEV_ZovFunctions[] = {
    Row("_SYMBOL", &NoSymbols, 0), AccessRow(nullptr), Row("_SEGMENT", &NoSymbols, 0), kEnd,
};

const ScriptFunctionEntry DEV_JexFunctions[] = {
    Row("_SYMBOL", &NoSymbols, 0), AccessRow(nullptr), Row("_SEGMENT", &NoSymbols, 0), kEnd,
};

namespace {

// Calls service row `index` of the current device's table with the name.
int CallService(std::size_t index, const char* name) {
  const SystemDevice* d = DEV_Current();
  const ScriptFunctionEntry* table = d ? d->serviceTable : nullptr;
  if (!table) {
    PAR_SetLookupError("#sym_notavail");
    return -1;
  }
  for (std::size_t i = 0; i < index; ++i) {
    if (table[i].name[0] == '\0') {
      PAR_SetLookupError("#sym_notavail");
      return -1;
    }
  }
  if (!table[index].handler) {
    PAR_SetLookupError("#sym_notavail");
    return -1;
  }
  std::int32_t out = -1;
  const void* args[1] = {name};
  table[index].handler(&out, args);
  return out;
}

}  // namespace

int DEV_SymbolValue(const char* path) { return CallService(0, path); }
int DEV_SegmentValue(const char* name) { return CallService(2, name); }
