// Host names of HLL expressions: the built-in script functions and the host
// variables of the script language.
#include <cctype>
#include <cstddef>

#include "core/dev.h"
#include "core/host/state.h"
#include "core/zevfunc.h"
#include "hll/hll.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symindex.h"
#include "symbols/symrec.h"

namespace {

HllHostVariableFinder g_hostFinder = nullptr;

// The longest name of a function-table row, and room for a name that is
// longer than any of them (such a name matches nothing).
constexpr std::size_t kFunctionNameMax = sizeof(ScriptFunctionEntry{}.name);

const ScriptFunctionEntry* FindRow(const ScriptFunctionEntry* table, const char* name) {
  // A table may continue in the one its end row names; the hop count only
  // guards against a chain that loops.
  for (int hops = 0; table && hops < 64; ++hops) {
    const ScriptFunctionEntry* row = table;
    for (; row->name[0] != '\0'; ++row)
      if (HLL_MatchFunctionName(row->name, name)) return row;
    table = row->next;
  }
  return nullptr;
}

// The type that a call of the function yields, by the row's result type.
TypeRecord* ResultTypeOf(const ScriptFunctionEntry& row) {
  switch (row.resultType) {
    case 5:   // float
    case 11:  // time
      return HLL_BasicType(static_cast<int>(BasicType::Double));
    case 7:  // string
      return HLL_NewNameNode("", 0);
    case 9:  // address
      return HLL_BasicType(static_cast<int>(BasicType::VoidPointer));
    default:
      return HLL_BasicType(static_cast<int>(BasicType::LongLong));
  }
}

}  // namespace

bool HLL_MatchFunctionName(const char* tableName, const char* name) {
  if (!tableName || !name || tableName[0] == '\0' || tableName[0] != name[0]) return false;
  std::size_t i = 0;
  for (; tableName[i] != '\0' && name[i] != '\0'; ++i) {
    const char t = tableName[i];
    const char n = name[i];
    if (t == n) continue;
    if (t == '.' && n == '_') continue;
    return false;
  }
  return tableName[i] == '\0' && name[i] == '\0';
}

HllHostVariableFinder HLL_SetHostVariableFinder(HllHostVariableFinder finder) {
  const HllHostVariableFinder before = g_hostFinder;
  g_hostFinder = finder;
  return before;
}

HllHostRecord* HLL_FindBuiltinFunction(const char* name) {
  if (!name) return nullptr;
  if (*name == '\\') ++name;
  char upper[kFunctionNameMax + 1];
  std::size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    if (n >= kFunctionNameMax) return nullptr;  // longer than every row's name
    upper[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
  }
  upper[n] = '\0';
  if (n == 0) return nullptr;

  const ScriptFunctionEntry* row = FindRow(DEV_ServiceTable(), upper);
  if (!row) row = FindRow(ZEV_CommonFunctionTable(), upper);
  if (!row) return nullptr;

  auto* record = HLL_ArenaNew<HllHostRecord>();
  record->generation = 0;
  record->row = row;
  record->templateValue = HLL_NewValueOfType(HLL_NewFunctionType(ResultTypeOf(*row)));
  return record;
}

HllHostRecord* HLL_FindHostName(const char* name) {
  if (!name) return nullptr;
  if (HllHostRecord* builtin = HLL_FindBuiltinFunction(name)) return builtin;
  if (!g_hostFinder) return nullptr;
  HllHostRecord* record = g_hostFinder(*name == '\\' ? name + 1 : name);
  if (!record || record->generation != SYM_SymbolGeneration()) return nullptr;
  return record;
}
