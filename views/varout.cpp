// The Var output commands: set, Call, Assign, PRINT, WRITE, LOG and the
// script function V.STRING.
#include "views/varout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/zevfuncint.h"
#include "core/host/os.h"
#include "emu/emuflag.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symlookup.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varscope.h"
#include "views/vargroup.h"
#include "core/host/fmt.h"
#include "window/winout.h"

namespace {

// The result of a Var output command, with the display flags that the
// symbol's additional information gives it; a scaled variable brings its
// scaling.
void PrintResult(HllValue* result, std::string_view text) {
  // A value known only as the parameter's value at the function's entry
  // is named and marked as such.
  if (result->entryValue) {
    WIN_PutTextView(std::string(text) + kVarEntryValueMark + " = ");
  }
  VarDisplayFlags flags = result->displayFlags | (VAR_CurrentFormat.inherited ? kVarShowBases : 0);
  if ((flags & kVarScaled) && result->kind == HllValueKind::TargetMemory && result->offset == 0)
    VAR_LoadSymbolScaling(SYM_FindSymbolStartingAt(result->address));
  VAR_PrintValue(result, 0, flags);
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

constexpr int kLineCells = 4096;
constexpr int kItemsMax = 100;
constexpr std::int64_t kTimeUnitsPerMs = 12'800'000;
// The value bytes that the Changes option compares.
constexpr std::int32_t kCompareMax = 127;

// The format an evaluation of these commands uses: one line, no change
// tracking; the open byte is the access mode of the evaluation.
void UseOneLineFormat(const VarFormat& format, int accessMode) {
  VAR_CurrentFormat = format;
  VAR_CurrentFormat.open = static_cast<std::int8_t>(accessMode);
  VAR_CurrentFormat.spotlight = 0;
  HLL_SetAccessMode(accessMode);
}

// The output goes into cells (one line of count cells) with the table.
void BeginLine(std::uint32_t* cells, int count, const VarAttributeTable& table) {
  std::fill(cells, cells + count, 0u);
  WIN_OutputToCells(cells, count);
  VarFormatterState& f = VAR_Formatter();
  f.attributes = &table;
  f.attributeIndex = 0;
  f.nestingOffset = 0;
  f.indentColumn = 0;
  f.exprFirstLine = WIN_Cursor().line;
}

// The cursor column, at most limit; the cells after it cleared.
int EndLine(std::uint32_t* cells, int count, int limit) {
  const int n = std::clamp(WIN_Cursor().column, 0, limit);
  std::fill(cells + n, cells + count, 0u);
  return n;
}

// A line on the message line (kind 32, no help key) and in area 0: at most
// the message line's cells.
void ShowLine(const std::uint32_t* cells, int length) {
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), kMessageCells);
  if (WIN_BeginMessage(&WIN_PaintStandardMessage, kMsgInfo, "")) WIN_SetMessageCells(cells, n);
  AREA_PutLine(0, cells, n);
}

// Reports the pending evaluation error at the expression's place in the
// command line.
void ReportAt(std::size_t expressionStart) {
  CBF_SetParseCursor(expressionStart);
  HLL_ReportErrorAtCursor();
}

// One item of a command: its format and the place of its text.
struct Item {
  VarFormat format;
  std::size_t start = 0;
  std::int32_t length = 0;
};

std::string_view ItemText(const Item& item) {
  return std::string_view(CBF_ParseText() + item.start, static_cast<std::size_t>(item.length));
}

// Up to 100 items ("%" options kept from one item to the next, then an
// expression), stopping at "/" or at the end.
std::vector<Item> ParseItems(int flags) {
  std::vector<Item> items;
  VAR_UseDefaultFormat();
  while (static_cast<int>(items.size()) < kItemsMax) {
    if (!VAR_ParseFormatOptions(flags)) break;
    if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') break;
    Item item;
    item.format = VAR_CurrentFormat;
    char* start = nullptr;
    item.length = VAR_ScanVariableArg(&start);
    item.start = static_cast<std::size_t>(start - CBF_ParseText());
    if (item.length <= 0) break;
    items.push_back(std::move(item));
  }
  return items;
}

// ---- The log ------------------------------------------------------------------------------

struct LogEntry {
  std::unique_ptr<HllContext> context;
  VarFormat format;
  std::string text;
  int shownLines = 1;
  std::vector<std::uint8_t> last;  // the bytes compared by Changes
  bool lastValid = false;
};

struct LogState {
  std::vector<LogEntry> entries;
  int area = 0;
  int totalLines = 0;
  std::uint32_t mode = 0;
  std::uint32_t periodMs = 0;
  std::uint32_t nextTime = 0;
  std::uint32_t startTime = 0;
  std::uint32_t previousTime = 0;
  bool timeStamps = false;
  bool idleInstalled = false;
};
LogState g_log;

// What the options of the LOG command set.
struct LogOptions {
  std::uint32_t mode = 0;
  bool timeStamps = false;
  int area = 0;
  std::uint32_t periodMs = 0;
};
LogOptions g_logOptions;

int OptOnBreak(std::uintptr_t) {
  g_logOptions.mode &= ~0x1Eu;
  return 1;
}
int OptOnSpot(std::uintptr_t) {
  g_logOptions.mode = (g_logOptions.mode & ~0x1Eu) | kVarLogOnSpot;
  return 1;
}
int OptOnFlag(std::uintptr_t value) {
  g_logOptions.mode = (g_logOptions.mode & ~0x1Eu) | static_cast<std::uint32_t>(value);
  return 1;
}
int OptOnTime(std::uintptr_t) {
  CBF_TypedArg(kParTime, " <time>  ");
  const std::uint64_t ms = CBF_ArgResult().value / kTimeUnitsPerMs;
  if (ms > std::numeric_limits<std::uint32_t>::max()) CBF_Error("##cbf_valtoolarge");
  g_logOptions.periodMs = static_cast<std::uint32_t>(ms);
  g_logOptions.mode = (g_logOptions.mode & ~0xEu) | kVarLogOnTime;
  return 1;
}
int OptTimeStamp(std::uintptr_t) {
  g_logOptions.timeStamps = true;
  return 1;
}
int OptChanges(std::uintptr_t) {
  g_logOptions.mode |= kVarLogChanges;
  return 1;
}
int OptArea(std::uintptr_t) {
  const int area = AREA_NameArg();
  g_logOptions.area = area < 0 ? 0 : area;
  return 1;
}

CommandEntry g_logOptionRows[] = {
    {kCmdOption, "ONBREAK", nullptr, " ONBREAK ", 0, &OptOnBreak, nullptr},
    {kCmdOption, "ONSPOT", nullptr, " ONSPOT  ", 0, &OptOnSpot, nullptr},
    {kCmdOption, "ONFLAG", nullptr, " ONFLAG  ", kVarLogOnFlag, &OptOnFlag, nullptr},
    {kCmdOption, "ONFLAG2", nullptr, " ONFLAG2 ", kVarLogOnFlag | kVarLogOnFlag2, &OptOnFlag, nullptr},
    {kCmdOption, "ONTIME", nullptr, " ONTIME  ", 0, &OptOnTime, nullptr},
    {kCmdOption, "TI", "TIMESTAMP", "TImestamp", 0, &OptTimeStamp, nullptr},
    {kCmdOption | kCmdHidden, "TS", "TIMESTAMP", nullptr, 0, &OptTimeStamp, nullptr},
    {kCmdOption, "C", "CHANGES", " Changes ", 0, &OptChanges, nullptr},
    {kCmdOption, "AREA", nullptr, "  AREA   ", 0, &OptArea, nullptr},
    kEnd,
};
constexpr int kRowOnFlag = 2, kRowOnFlag2 = 3;

bool HasFlagMemory() { return FLAG_Available(); }

// Whether the flag memory shows a write to a logged target-memory value
// (under 128 bytes); the write flags of such a value are cleared.
bool TakeFlaggedWrites() {
  bool flagged = false;
  for (LogEntry& e : g_log.entries) {
    const HllValue* v = e.context ? e.context->result : nullptr;
    if (!v || v->kind != HllValueKind::TargetMemory || v->size <= 0 || v->size >= kHllCacheMax) continue;
    const AddressValue start{v->address.offset + static_cast<std::uint32_t>(v->offset), v->address.access};
    std::array<std::uint8_t, kHllCacheMax> flags{};
    if (FLAG_ReadRange(start, static_cast<std::uint32_t>(v->size), flags.data()) != 1) continue;
    const auto written = [](std::uint8_t b) { return (b & 2) != 0 && b != 0xFF && b != 0xFE; };
    if (!std::any_of(flags.begin(), flags.begin() + v->size, written)) continue;
    flagged = true;
    const AddressValue end{start.offset + static_cast<std::uint32_t>(v->size) - 1, start.access};
    FLAG_SetRangeList(1, 512, {{start, end}});
  }
  return flagged;
}

// The first bytes of the value (at most kCompareMax) as Changes compares them.
std::vector<std::uint8_t> ValueBytes(HllValue* value) {
  std::vector<std::uint8_t> bytes;
  if (!value || value->size <= 0) return bytes;
  const std::int32_t n = std::min(value->size, kCompareMax);
  if (value->kind == HllValueKind::TargetMemory || value->refetch) HLL_ValueFetch(value, 0, n, 0);
  if (value->cacheStart != 0 || value->cacheLength < n) return bytes;
  bytes.assign(value->cache, value->cache + n);
  return bytes;
}

void PutTimeField(std::uint32_t ms) {
  char text[64] = {};
  const int n = FMT_Time(text, static_cast<std::int64_t>(ms) * kTimeUnitsPerMs);
  WIN_PutText(text, std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
}

void PutLogSeparator() {
  WIN_PutChar(' ');
  WIN_PutChar(0x0A);
  WIN_PutChar(' ');
}

// Makes one log line into cells; false when no value changed.
bool MakeLogLine(std::uint32_t* cells, std::uint32_t now) {
  const VarFormatRestore restore;
  BeginLine(cells, kLineCells, VAR_LogAttributes);
  if (g_log.timeStamps) {
    PutTimeField(now - g_log.startTime);
    PutLogSeparator();
    if (g_log.previousTime != 0) {
      PutTimeField(now - g_log.previousTime);
    } else {
      WIN_PrintRepeated(' ', 10);
    }
    PutLogSeparator();
  }
  bool changed = (g_log.mode & kVarLogChanges) == 0;
  bool first = true;
  for (LogEntry& e : g_log.entries) {
    if (!first) PutLogSeparator();
    first = false;
    if (!e.context || !e.context->pool) {
      WIN_PutString(e.text.c_str());
      WIN_PutString(" = ?");
      continue;
    }
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = e.context.get();
    UseOneLineFormat(e.format, kHllFullAccess);
    HllValue* value = nullptr;
    const bool ok = HLL_Try([&] {
      HLL_ExprEval();
      value = e.context->result;
    });
    if (ok && value) {
      if (g_log.mode & kVarLogChanges) {
        std::vector<std::uint8_t> now = ValueBytes(value);
        if (!e.lastValid || now != e.last) changed = true;
        e.last = std::move(now);
        e.lastValid = true;
      }
      if (!HLL_Try([&] { VAR_FormatExprLine(e.text.c_str(), value, 0); })) WIN_PutString(" = ?");
    } else {
      const char* key = HLL_PendingErrorKey;
      WIN_PutString(e.text.c_str());
      if (key && key[0] == '#' && key[1] == 'e') {
        WIN_PutString(" access error");
      } else {
        WIN_PutString(" = ?");
      }
      if (g_log.mode & kVarLogChanges) {
        if (e.lastValid) changed = true;
        e.lastValid = false;
      }
    }
    HLL_CurrentContext = saved;
  }
  return changed;
}

void WriteLogLine(std::uint32_t now) {
  std::vector<std::uint32_t> cells(kLineCells);
  if (!MakeLogLine(cells.data(), now)) return;
  if (g_log.mode & kVarLogOnFlag2) {
    // Writes that keep coming while the line is made: read again.
    for (int again = 0; again < 4 && TakeFlaggedWrites(); ++again) MakeLogLine(cells.data(), now);
  }
  const int n = EndLine(cells.data(), kLineCells, kLineCells - 1);
  AREA_PutLine(g_log.area, cells.data(), static_cast<std::size_t>(n));
  g_log.previousTime = now;
}

// ---- Rows ------------------------------------------------------------------------------

}  // namespace

CommandEntry VAR_OutputCommands[] = {
    {kCmdCommand, "", "SET", "   set   ", 0, &VAR_SetCommand, "emu:v."},
    {kCmdCommand, "C", "CALL", "  Call   ", 1, &VAR_SetCommand, "emu:v.c"},
    {kCmdCommand, "A", "ASSIGN", " Assign  ", 2, &VAR_SetCommand, "emu:v.a"},
    {kCmdCommand, "PRINT", nullptr, "  PRINT  ", 0, &VAR_PrintCommand, "emu:v.print"},
    {kCmdCommand, "WRITE", nullptr, "  WRITE  ", 1, &VAR_PrintCommand, "emu:v.write"},
    {kCmdCommand, "LOG", nullptr, "   LOG   ", 0, &VAR_LogCommand, "emu:v.log"},
    kEnd,
};

// ---- set, Call, Assign ------------------------------------------------------------------------

int VAR_SetCommand(std::uintptr_t code) {
  VAR_UseDefaultFormat();
  const bool any = VAR_ParseFormatOptions(0) != 0;
  char* start = nullptr;
  std::int32_t length = 0;
  if (any && !CBF_AtEnd()) length = VAR_ScanVariableArg(&start);
  CBF_EndOfArgs();
  if (length <= 0) return 1;
  const std::size_t at = static_cast<std::size_t>(start - CBF_ParseText());
  const VarFormat format = VAR_CurrentFormat;
  bool failed = false;
  {
    const VarFormatRestore restore;
    VarPrivateContext scope(std::string_view(start, static_cast<std::size_t>(length)));
    if (!scope.ok()) WIN_ErrMemory();
    UseOneLineFormat(format, code == 1 ? kHllPrepareCall : kHllFullAccess);
    std::array<std::uint32_t, kMessageCells> cells{};
    failed = !HLL_Try([&] {
      HLL_ExprEval();
      HllValue* value = scope.context().result;
      if (code == 2) return;
      BeginLine(cells.data(), static_cast<int>(cells.size()), VAR_LogAttributes);
      VAR_FormatExprLine(scope.context().text, value, 0);
    });
    if (!failed && code != 2) {
      const int n = EndLine(cells.data(), static_cast<int>(cells.size()), static_cast<int>(kMessageCells) - 1);
      ShowLine(cells.data(), n);
    }
    // The error's key and name live in the context: reported before it goes.
    if (failed) ReportAt(at);
  }
  return 1;
}

// ---- PRINT, WRITE ---------------------------------------------------------------------------------

int VAR_PrintCommand(std::uintptr_t code) {
  int channel = 0;
  if (code == 1) channel = ZEV_ChannelArg();
  CBF_SkipBlanks();
  bool continued = false;
  {
    const char* t = CBF_ParseText() + CBF_ParseCursor();
    if (strncasecmp(t, "%CONT", 5) == 0 && (t[5] == ' ' || t[5] == '\t')) {
      continued = code == 1;
      CBF_SetParseCursor(CBF_ParseCursor() + 6);
      CBF_SkipBlanks();
    }
  }
  const std::vector<Item> items = ParseItems(0);
  CBF_EndOfArgs();

  std::vector<std::uint32_t> cells(kLineCells);
  WIN_OutputToCells(cells.data(), kLineCells);
  const VarFormatRestore restore;
  for (const Item& item : items) {
    bool failed = false;
    {
      VarPrivateContext scope(ItemText(item));
      if (!scope.ok()) {
        std::fill(cells.begin(), cells.end(), 0u);
        WIN_ErrMemory();
      }
      UseOneLineFormat(item.format, kHllFullAccess);
      const int column = WIN_Cursor().column;
      WIN_OutputToCells(cells.data(), kLineCells);
      WIN_GoTo(column, 0);
      VarFormatterState& f = VAR_Formatter();
      f.attributes = &VAR_PrintAttributes;
      f.attributeIndex = 0;
      f.nestingOffset = 0;
      f.indentColumn = 0;
      f.exprFirstLine = 0;
      failed = !HLL_Try([&] {
        HLL_ExprEval();
        PrintResult(scope.context().result, ItemText(item));
      });
      // The error's key and name live in the context: reported before it goes.
      if (failed) {
        std::fill(cells.begin(), cells.end(), 0u);
        ReportAt(item.start);
        return 1;
      }
    }
  }
  const int n = EndLine(cells.data(), kLineCells, kLineCells - 1);
  if (code == 1) {
    std::string text(static_cast<std::size_t>(n), ' ');
    for (int i = 0; i < n; ++i) {
      const auto c = static_cast<char>(cells[static_cast<std::size_t>(i)] & 0xFF);
      text[static_cast<std::size_t>(i)] = c == 0 ? ' ' : c;
    }
    ZEV_WriteChannel(channel, text, continued);
    return 1;
  }
  const int area = AREA_Selected();
  if (area == 0) {
    ShowLine(cells.data(), n);
  } else {
    AREA_PutLine(area, cells.data(), static_cast<std::size_t>(n));
  }
  return 1;
}

// ---- LOG ----------------------------------------------------------------------------------------

int VAR_LogCommand(std::uintptr_t) {
  g_logOptions = LogOptions{};
  const std::vector<Item> items = ParseItems(kVarParseOptions);
  const bool flags = HasFlagMemory();
  for (int row : {kRowOnFlag, kRowOnFlag2}) {
    if (flags) {
      g_logOptionRows[row].flags &= ~kCmdLocked;
    } else {
      g_logOptionRows[row].flags |= kCmdLocked;
    }
  }
  CBF_Options(g_logOptionRows);
  CBF_EndOfArgs();

  VAR_StopLog();
  if (items.empty()) return 1;
  const VarFormatRestore restore;

  g_log.entries.resize(items.size());
  bool anyFailed = false;
  bool memoryReported = false;
  int total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    LogEntry& e = g_log.entries[i];
    e.text = std::string(ItemText(items[i]));
    e.format = items[i].format;
    e.context = std::make_unique<HllContext>();
    const std::size_t n = std::min(e.text.size(), sizeof e.context->text - 1);
    std::memcpy(e.context->text, e.text.data(), n);
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = e.context.get();
    if (!HLL_ExprContextInit()) {
      HLL_CurrentContext = saved;
      if (!memoryReported) MEM_ReportOutOfMemory();
      memoryReported = true;
      anyFailed = true;
      total += 1;
      continue;
    }
    UseOneLineFormat(e.format, kHllFullAccess);
    HllValue* value = nullptr;
    if (HLL_Try([&] {
          HLL_ExprEval();
          value = e.context->result;
        }) &&
        value) {
      e.shownLines = VAR_ValueLineCount(value->type);
    } else {
      if (!anyFailed) {
        const std::size_t saveCursor = CBF_ParseCursor();
        CBF_SetParseCursor(items[i].start);
        HLL_ReportErrorAtStart();
        CBF_SetParseCursor(saveCursor);
      }
      anyFailed = true;
      e.shownLines = 1;
    }
    HLL_CurrentContext = saved;
    total += e.shownLines;
  }
  g_log.area = g_logOptions.area;
  g_log.totalLines = total;
  g_log.mode = g_logOptions.mode;
  g_log.periodMs = g_logOptions.periodMs;
  g_log.timeStamps = g_logOptions.timeStamps;
  g_log.nextTime = 0;
  g_log.startTime = g_log.timeStamps ? OS_GetTimeMs() : 0;
  g_log.previousTime = 0;
  if (!anyFailed && !(g_log.mode & kVarLogOnTime)) VAR_LogEvent(kVarLogCommand);
  if ((g_log.mode & (kVarLogOnFlag | kVarLogOnTime)) && !g_log.idleInstalled) {
    SYS_AddIdle(&VAR_LogTimer);
    g_log.idleInstalled = true;
  }
  return 1;
}

void VAR_StopLog() {
  if (g_log.idleInstalled) {
    const int slot = SYS_FindIdle(&VAR_LogTimer);
    if (slot >= 0) SYS_RemoveIdle(slot);
    g_log.idleInstalled = false;
  }
  for (LogEntry& e : g_log.entries) {
    if (!e.context) continue;
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = e.context.get();
    HLL_ExprContextFree();
    HLL_CurrentContext = saved == e.context.get() ? nullptr : saved;
  }
  g_log.entries.clear();
  g_log.mode = 0;
}

int VAR_LogCount() { return static_cast<int>(g_log.entries.size()); }
std::uint32_t VAR_LogMode() { return g_log.mode; }

void VAR_LogEvent(int kind) {
  if (g_log.entries.empty() || EMU_System().systemState < 5) return;
  const std::uint32_t now = OS_GetTimeMs();
  if (kind == kVarLogStarted) {
    if (g_log.mode & kVarLogOnTime) {
      g_log.startTime = now;
      g_log.previousTime = 0;
    }
    return;
  }
  if (kind == kVarLogStopping && !(g_log.mode & kVarLogOnSpot)) return;
  if (g_log.mode & kVarLogOnTime) {
    if (EMU_RunState() != 0) {
      if (g_log.nextTime != 0 && static_cast<std::int32_t>(now - g_log.nextTime) < 0) return;
      g_log.nextTime = now + g_log.periodMs;
      if (g_log.nextTime == 0) g_log.nextTime = 1;
    } else if (kind != kVarLogCommand) {
      if (g_log.nextTime == 0) return;
      g_log.nextTime = 0;
    }
  } else if (g_log.mode & kVarLogOnFlag) {
    if (!TakeFlaggedWrites() && kind != kVarLogCommand) return;
  } else if (g_log.mode & kVarLogOnSpot) {
    if (kind != kVarLogCommand && kind != kVarLogStopping) return;
  }
  WriteLogLine(now);
}

int VAR_LogTimer(int) {
  VAR_LogEvent(kVarLogIdle);
  return 0;
}

// ---- V.STRING -----------------------------------------------------------------------------------

void VAR_FuncString(void* result, const void* const* args) {
  if (CBF_ExecutionMode() == kCbfPreview) {
    ZevResultText(result, "");
    return;
  }
  std::string_view text = ZevArgText(args, 0);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const VarFormatRestore restore;
  VarFormat format = VAR_DefaultFormat;
  format.string = 1;
  format.wideString = 1;
  constexpr int kOutMax = 256;
  char out[kOutMax + 1] = {};
  bool failed = false;
  int length = 0;
  {
    VarPrivateContext scope(text);
    if (!scope.ok()) PAR_FunctionError("!out of memory");
    UseOneLineFormat(format, kHllFullAccess);
    failed = !HLL_Try([&] {
      HLL_ExprEval();
      WIN_OutputToBuffer(out, kOutMax);
      VarFormatterState& f = VAR_Formatter();
      f.attributes = &VAR_WindowAttributes;
      f.attributeIndex = 0;
      f.nestingOffset = 0;
      f.indentColumn = 0;
      f.exprFirstLine = 0;
      PrintResult(scope.context().result, text);
      length = std::clamp(WIN_Cursor().column, 0, kOutMax);
    });
    // The error's key lives in the context: reported before it goes.
    if (failed) {
      if (const char* key = HLL_GetPendingError()) PAR_FunctionError(key);
      ZevResultText(result, "");
      return;
    }
  }
  out[length] = 0;
  std::string_view value(out, static_cast<std::size_t>(length));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  ZevResultText(result, value);
}

// ---- Start-up -------------------------------------------------------------------------------------

void VAR_InstallOutputCommands() {
  VAR_RegisterCommandRows(VAR_OutputCommands);
  VAR_RegisterGroup();
}
