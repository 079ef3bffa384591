// The help keys of the shared sub-commands of the trace method groups.
#include "trace/methods/methodcmd.h"

#include <cctype>
#include <deque>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/tracecore.h"
#include "trace/methods/anagroup.h"
#include "trace/tracecore.h"

const char* TRACE_MethodHelpKey(const char* prefix, const char* name) {
  // The tables keep the keys' addresses: a deque does not move what it holds.
  static std::deque<std::string> keys;
  std::string key = std::string(prefix) + name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& k : keys)
    if (k == key) return k.c_str();
  return keys.emplace_back(std::move(key)).c_str();
}

std::array<CommandEntry, 5> TRACE_MethodHeadRows(const MethodRowNames& n, CommandHandler state) {
  return {{
      {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, state, n.help},
      {kCmdNested, nullptr, nullptr, "  trace  ", CBF_TableValue(TRACE_GenericCommands), nullptr, nullptr},
      {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, TRACE_MethodHelpKey(n.help, "stat")},
      {kCmdSubCommand, "COV", "COVERAGE", n.coverageLabel, 0, &TRACE_CoverageCommands, TRACE_MethodHelpKey(n.help, "cov")},
      {kCmdSubCommand | kCmdDisabled, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
  }};
}

std::int64_t TRACE_MethodSizeArg(std::int64_t max, bool required) {
  if (CBF_ValueArg(" <records> ") == static_cast<int>(kParEmpty)) {
    if (required) CBF_ErrSyntax();
    CBF_EndOfArgs();
    return -1;
  }
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v < 0) CBF_ErrValueTooSmall();
  if (v > max) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  return v;
}

std::uint64_t TRACE_MethodRateArg() {
  constexpr std::uint64_t kUnitsPerSecond = 12800000000ull;
  const int type = CBF_TypedArg(kParTime | kParBinary | kParHex | kParInteger, " <rate> ");
  const std::uint64_t v = CBF_ArgResult().value;
  CBF_EndOfArgs();
  std::uint64_t rate = v;
  if (type == static_cast<int>(kParTime)) {
    if (v == 0) WIN_Error("##cbf_serror");
    rate = kUnitsPerSecond / v;
  } else if (type == static_cast<int>(kParEmpty)) {
    CBF_ErrSyntax();
  }
  if (rate > 0xFFFFFFFFull) CBF_ErrValueTooLarge();
  return rate;
}

std::array<CommandEntry, 2> TRACE_MethodFlowRows(const MethodRowNames& n) {
  return {{
      {kCmdSubCommand, "FLOWSTART", nullptr, "FLOWSTART", 0, &ANA_CmdFlowStart, TRACE_MethodHelpKey(n.help, "flowstart")},
      {kCmdSubCommand, "FLOWPROCESS", nullptr, "FLOWPROCESS", 1, &ANA_CmdFlowStart,
       TRACE_MethodHelpKey(n.help, "flowprocess")},
  }};
}

std::array<CommandEntry, 4> TRACE_MethodFileRows(const MethodRowNames& n, CommandHandler loadOrFile,
                                                 CommandHandler saveOrExport) {
  return {{
      {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, loadOrFile, TRACE_MethodHelpKey(n.help, "load")},
      {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 1, loadOrFile, TRACE_MethodHelpKey(n.help, "file")},
      {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, saveOrExport, TRACE_MethodHelpKey(n.help, "save")},
      {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 1, saveOrExport, TRACE_MethodHelpKey(n.help, "export")},
  }};
}

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"
bool g_pack = false;

struct SaveContext {
  const MethodSave& save;
  MethodSaveJob job;
};

bool WriteSave(void* context, BufferedFile* file) {
  const SaveContext& c = *static_cast<const SaveContext*>(context);
  return c.save.write(c.job, file);
}

}  // namespace

int TRACE_MethodPackOption(std::uintptr_t) {
  g_pack = true;
  return 1;
}

int TRACE_MethodSave(const MethodSave& save, bool exportFile) {
  char path[kPathBuffer] = {};
  const int named = CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  TraceObject* o = save.object();
  std::int32_t first = TRACE_UNSET, last = TRACE_UNSET;
  ANA_GetSaveRangeArgs(o, &first, &last);
  g_pack = false;
  CBF_Options(save.options);
  CBF_EndOfArgs();
  const bool pack = g_pack;
  save.ready(o);
  if (!named || !path[0]) {
    TRACE_OpenSaveDialog(exportFile ? 1 : 0);
    return 1;
  }
  ANA_DefaultRange(o, &first, &last);
  ANA_ClipRange(o, &first, &last);
  if (last < first) {
    first = 0;
    last = -1;
  }
  SaveContext context{save, {o, exportFile, pack, first, last}};
  return ANA_WriteTraceOutput(path, &WriteSave, &context) + 1;
}

int TRACE_RunGenericRow(const char* name, std::uintptr_t value) {
  CommandEntry* row = CBF_FindByName(TRACE_GenericCommands, name);
  if (!row || !row->handler) WIN_Error("##cbf_lockcomm");
  return row->handler(value);
}

int TRACE_RunGenericRow(const char* name) {
  CommandEntry* row = CBF_FindByName(TRACE_GenericCommands, name);
  return TRACE_RunGenericRow(name, row ? row->value : 0);
}
