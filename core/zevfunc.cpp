// The common script-function table, searched after the current device's.
// Minimal for now: its rows (OS.DIR, STRING.LEN ...) come with the
// script-function work; the table exists so that look-ups end in it.
#include "core/zevfunc.h"

namespace {

constexpr ScriptFunctionEntry kCommonFunctions[] = {ScriptFunctionEntry{}};

}  // namespace

const ScriptFunctionEntry* ZEV_CommonFunctionTable() { return kCommonFunctions; }
