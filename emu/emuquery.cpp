// Hardware query functions, core context set-up, text accessors, the trace
// memory callbacks, and the hooks and command stubs of this build.
#include "emu/emuquery.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/zevfuncint.h"
#include "cpu/discache.h"
#include "drivers/cfg.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"

namespace {

struct QueryState {
  std::vector<std::uint32_t> idCodes;
};
QueryState g_query;
void QueryReset() { g_query = QueryState{}; }
KvnResetRegistration g_queryReset(QueryReset);

constexpr AccessWord kProgram = 0x11100000u;
constexpr AccessWord kData = 0x21100000u;

int Ignored(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

}  // namespace

// ---- Script functions ---------------------------------------------------------------------------

std::vector<std::uint32_t>& EMU_IdCodes() { return g_query.idCodes; }

void EMU_FnIdCodeNumber(void* result, const void* const*) { ZevResult64(result, g_query.idCodes.size()); }

void EMU_FnIdCode(void* result, const void* const* args) {
  const std::uint64_t n = ZevArg64(args, 0);
  std::uint64_t code = 0;
  if (n <= 0xFFFFFFFFu && n < g_query.idCodes.size()) code = g_query.idCodes[static_cast<std::size_t>(n)];
  ZevResult64(result, code);
}

// No trace preprocessor with a serial number is attached in this build.
void EMU_FnVersionSerialPrepro(void* result, const void* const*) { ZevResultText(result, ""); }

// ---- Core context ---------------------------------------------------------------------------------

void EMU_SetDefaultContextSpaces(std::uint32_t* context) {
  context[kRegWordProgAccess] = 0x11000000u;
  context[kRegWordDataAccess] = 0x21000000u;
}

void EMU_InitCoreSpaces(std::uint32_t* context) {
  std::uint32_t space = 0;
  if (EMU_CoreSelection().multicore) space = context[kRegWordSpace] & 0xFFFFu;
  context[kRegWordProgAccess] = kProgram | space;
  context[kRegWordDataAccess] = kData | space;
  context[kRegWordPp] = context[kRegWordPc];
  context[kRegWordSp] = context[kRegIndexSp];
}

void EMU_LoadRegisterContext(std::uint32_t* context, const std::uint32_t* block) {
  std::memcpy(context, block, kRegBlockBytes);
  const bool current = context == EMU_RegisterContext(kRegCurrent);
  if (current) {
    EMU_NoteLastWrittenStatus(block[kRegWordStatus]);
    for (auto& v : EMU_RegisterImage().validity) v = kRegKnown;
  }
  context[kRegWordValid] = 1;
  context[kRegWordStatusCode] = 1;
  context[kRegWordCallerFrame] = 0;
  context[kRegWordInlineLevel] = 0;
  EMU_SetDefaultContextSpaces(context);
  EMU_InitCoreSpaces(context);
  DIS_InvalidateCache();
}

int EMU_CoreSelectorIndex(int selector) {
  if (selector == -2) return -2;
  if (selector == -3) return 0;
  return 1;
}

// ---- Texts ----------------------------------------------------------------------------------------------

int EMU_CopyHardwareStateText(char* buffer, std::size_t capacity) {
  const std::string& text = EMU_HardwareStatus().stateText;
  if (capacity == 0) return text.empty() ? 0 : 1;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return text.empty() ? 0 : 1;
}

void EMU_CopySystemDirectory(char* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  const std::string& dir = CFG_Directory(CfgDir::System);
  const std::size_t n = std::min(dir.size(), capacity - 1);
  std::memcpy(buffer, dir.data(), n);
  buffer[n] = '\0';
}

int EMU_ExpandSystemPath(char* destination, std::size_t capacity, const char* name) {
  char path[kPathBuffer];
  if (!FILE_ExpandPath(path, name, CFG_Directory(CfgDir::System).c_str())) return 0;
  const std::size_t n = strnlen(path, sizeof path);
  if (capacity == 0 || n >= capacity) return 0;
  std::memcpy(destination, path, n + 1);
  return 1;
}

int EMU_LookupKeyValue(const char* key, char* buffer, std::size_t capacity) {
  const std::string list = SYS_DriverListText();
  const std::string wanted = std::string(key) + ":";
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && list[at] == ' ') ++at;
    std::size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    if (list.compare(at, wanted.size(), wanted) == 0 && end - at >= wanted.size()) {
      const std::string value = list.substr(at + wanted.size(), end - at - wanted.size());
      if (capacity > 0) {
        const std::size_t n = std::min(value.size(), capacity - 1);
        std::memcpy(buffer, value.data(), n);
        buffer[n] = '\0';
      }
      return 1;
    }
    at = end;
  }
  return 0;
}

void EMU_DebugPrint(const char* text) { EMU_DebugPrintf("%s", text); }

void EMU_DebugPrintInt(const char* format, int value) {
  char text[256];
  std::snprintf(text, sizeof text, "%s%d", format ? format : "", value);
  EMU_DebugPrintf("%s", text);
}

// ---- Trace memory -----------------------------------------------------------------------------------------

int EMU_WriteTraceMemory(std::uint32_t, const std::uint8_t*, std::uint32_t) { return 1; }

int EMU_ReadTraceMemory(std::uint32_t, std::uint8_t* destination, std::uint32_t length) {
  if (destination && length) std::memset(destination, 0, length);
  return 1;
}

// ---- Hooks ----------------------------------------------------------------------------------------------------

void EMU_RunTimeCounterHook() {}
void EMU_ComponentResetHook() {}
void EMU_IdleNoOpHook() {}
void EMU_TraceRunStateHook() {}
void EMU_CoreStateHook() {}
void EMU_StoppedStateHook() {}
int EMU_PredicateTrue() { return 1; }
int EMU_PredicateFalse() { return 0; }
int EMU_PredicateMinusOne() { return -1; }

// ---- Command stubs ---------------------------------------------------------------------------------------------

int EMU_CmdIgnored(std::uintptr_t value) { return Ignored(value); }

CommandEntry EMU_StubCommands[] = {
    {kCmdCommand | kCmdLocked, "REF", "REFRESH", " REFresh ", 0, &EMU_CmdIgnored, "emu:refresh"},
    {kCmdCommand | kCmdLocked, "SP", "SPOT", "  SPot   ", 0, &EMU_CmdIgnored, "emu:spot"},
    {kCmdCommand | kCmdLocked, "SHADOW", nullptr, " SHADOW  ", 0, &EMU_CmdIgnored, "emu:shadow"},
    {kCmdCommand | kCmdHidden, "EEPROMICE", nullptr, nullptr, 0, &EMU_CmdIgnored, nullptr},
    {kCmdCommand | kCmdHidden, "EEPROMHA", nullptr, nullptr, 0, &EMU_CmdIgnored, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry EMU_TaskTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
