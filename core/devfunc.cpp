// The script-function tables of the host, ZOV and JEX devices (the
// debugger's owner registers the debugger's own) and the symbol services
// that the expression parser calls through the current device's table.
//
// Every device table begins with the service rows "_SYMBOL", "_ACCESS" and
// "_SEGMENT"; the parser reaches them by position.  The rows of functions
// whose owners are not there yet are pending rows (refused when called,
// "##PAR_264"); each owner fills in its handler, result and argument types
// in place.  Minimal for now: symbol and segment names are resolved by the
// symbol database once it exists; until then every look-up answers
// "#sym_notavail".
#include <cstring>

#include "core/dev.h"
#include "core/par.h"
#include "core/zevfunc.h"

namespace {

constexpr ScriptFunctionEntry Fn(const char* name, ScriptFunctionHandler handler, std::uint32_t resultType,
                                 std::initializer_list<std::uint32_t> argumentTypes = {},
                                 std::uint32_t rawArguments = 0) {
  return ZEV_FunctionRow(name, handler, resultType, argumentTypes, rawArguments);
}

constexpr ScriptFunctionEntry Pending(const char* name) { return ZEV_PendingRow(name); }

constexpr ScriptFunctionEntry kEnd{};

// CPUHELP and CPUDERIVATE of a device without a processor: the empty text.
void EmptyText(void* result, const void* const*) { static_cast<char*>(result)[0] = '\0'; }

}  // namespace

void DEV_FnNoSymbols(void* result, const void* const*) {
  PAR_SetLookupError("#sym_notavail");
  const std::int32_t failed = -1;
  std::memcpy(result, &failed, sizeof failed);
}

const ScriptFunctionEntry DEV_HostFunctions[] = {
    Fn("_SYMBOL", &DEV_FnNoSymbols, 0),
    ZEV_AccessRow(nullptr),
    Fn("_SEGMENT", &DEV_FnNoSymbols, 0),
    Fn("CPUHELP", &EmptyText, kParTString),
    Fn("CPUDERIVATE", &EmptyText, kParTString),
    kEnd,
};

ScriptFunctionEntry DEV_ZovFunctions[] = {
    Fn("_SYMBOL", &DEV_FnNoSymbols, 0),
    ZEV_AccessRow(nullptr),
    Fn("_SEGMENT", &DEV_FnNoSymbols, 0),
    Pending("COUNT.VALUE"),
    Pending("COUNT.LEVEL"),
    kEnd,
};

ScriptFunctionEntry DEV_JexFunctions[] = {
    Fn("_SYMBOL", &DEV_FnNoSymbols, 0),
    ZEV_AccessRow(nullptr),
    Fn("_SEGMENT", &DEV_FnNoSymbols, 0),
    ZEV_PendingRow("POD", 0, {kParTString}, 1),
    ZEV_PendingRow("TRIGGER", 0, {kParTString}, 1),
    ZEV_PendingRow("IN", 0, {kParTString}, 1),
    Pending("LEVEL"),
    Pending("CON"),
    Pending("COUNT.VALUE"),
    Pending("COUNT.LEVEL"),
    Pending("VERSION.BUILD"),
    kEnd,
};

bool DEV_ProvideFunction(ScriptFunctionEntry* table, const char* name, ScriptFunctionHandler handler,
                         std::uint32_t resultType) {
  for (ScriptFunctionEntry* row = table; row->name[0] != '\0'; ++row) {
    if (row->flags != kScriptFunctionPending || std::strcmp(row->name, name) != 0) continue;
    row->handler = handler;
    row->resultType = resultType;
    row->flags = 0;
    return true;
  }
  return false;
}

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
