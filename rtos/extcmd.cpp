// The commands, script functions and windows of an RTOS extension: their
// registration during the initialization run, the command handler with
// its display descriptions, the function handler, and the windows whose
// content an extension routine writes with the field services.
#include "rtos/extcmd.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "symbols/symdisplay.h"
#include "views/viewsdevice.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// ---- Reading the extension's memory ---------------------------------------------------------------

const std::uint8_t* Bytes(const ExtSimContext& c, std::uint32_t at, std::size_t& room) {
  return EXT_SegmentTail(c, at, room);
}

// The zero-terminated text at an extension address, at most max characters
// and never past its segment.
std::string Text(const ExtSimContext& c, std::uint32_t at, std::size_t max) {
  std::size_t room = 0;
  const std::uint8_t* p = Bytes(c, at, room);
  if (!p) return {};
  const std::size_t n = std::min(room, max);
  const auto* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, n));
}

// Whether the text at an extension address is shorter than limit.
bool ShorterThan(const ExtSimContext& c, std::uint32_t at, std::size_t limit) {
  std::size_t room = 0;
  const std::uint8_t* p = Bytes(c, at, room);
  if (!p) return false;
  const std::size_t n = std::min(room, limit);
  return strnlen(reinterpret_cast<const char*>(p), n) < n || room < limit;
}

std::uint32_t Word(const ExtSimContext& c, std::uint32_t at) {
  std::size_t room = 0;
  const std::uint8_t* p = Bytes(c, at, room);
  if (!p || room < 4) return 0;
  return PPCSIM_Be32(p);
}

bool Valid(std::uint32_t address) { return address != 0 && address != 0xFFFFFFFFu; }
bool InText(const ExtSimContext& c, std::uint32_t address) { return address != 0 && address < c.mem.textEnd; }

// A per-call data copy that is freed when its scope ends (also when an
// error leaves it), once it is owned and unless a window took it over.
class CallCopy {
 public:
  CallCopy() = default;
  ~CallCopy() {
    if (owned_) TASK_ExtFreeCallData(record);
  }
  CallCopy(const CallCopy&) = delete;
  CallCopy& operator=(const CallCopy&) = delete;
  void Own() { owned_ = true; }
  ExtMemoryRecord Release() {
    owned_ = false;
    return record;
  }
  ExtMemoryRecord record;

 private:
  bool owned_ = false;
};

// The output goes back where it went when the scope ends.
class OutputRedirect {
 public:
  OutputRedirect(char* buffer, int count) : saved_(WIN_SaveOutput()) { WIN_OutputToBuffer(buffer, count); }
  ~OutputRedirect() { WIN_RestoreOutput(saved_); }
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

 private:
  WinSavedOutput saved_;
};

// ---- Commands -------------------------------------------------------------------------------------------

// The name block of a command: the fields as the descriptor gave them (cut
// to their size, zero-filled), and the texts its row points at.
constexpr std::size_t kNameBlockSize = 108;
struct CommandBlock {
  std::array<char, kNameBlockSize> bytes{};
  std::string longName, shortName, label, helpKey;
  std::uint32_t entry = 0;
};

// Fills a field of the block with at most size characters.
std::string Field(CommandBlock& b, std::size_t at, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size);
  std::copy_n(text.begin(), n, b.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return text.substr(0, n);
}

const char* Name(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

struct Commands {
  std::list<CommandBlock> blocks;  // in registration order; rows point into them
  std::vector<CommandEntry> table;
};
Commands gCommands;

// The "  other  " row of the EXTension group.
CommandEntry* ExtensionOtherRow() {
  for (CommandEntry* row = EXT_CommandTable; row->flags != 0; ++row)
    if (CBF_Kind(*row) == kCmdNested && row->label && std::strcmp(row->label, "  other  ") == 0) return row;
  return nullptr;
}

// The table of the commands: their rows and an end row.
void RebuildCommandTable() {
  std::vector<CommandEntry>& t = gCommands.table;
  t.clear();
  t.reserve(gCommands.blocks.size() + 1);
  for (const CommandBlock& b : gCommands.blocks)
    t.push_back(CommandEntry{kCmdCommand, Name(b.shortName), Name(b.longName), Name(b.label), b.entry,
                             &EXT_RunCommand, Name(b.helpKey)});
  t.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  if (CommandEntry* row = ExtensionOtherRow()) {
    row->value = CBF_TableValue(t.data());
    row->flags &= ~kCmdDisabled;
  }
  TASK_SetOtherCommands(t.data());
}

// ---- Script functions ---------------------------------------------------------------------------------

constexpr std::size_t kFunctionGrowth = 10;
constexpr std::size_t kFunctionNameMax = 24;
constexpr std::size_t kFunctionTextMax = 256;

// What a function row does not hold itself.
struct FunctionInfo {
  std::uint32_t entry = 0;
  std::uint32_t optional = 0;  // bit 0 first, bit 1 second argument optional
};

struct Functions {
  std::vector<ScriptFunctionEntry> table;  // rows, then the row with the empty name
  std::vector<FunctionInfo> info;
  std::size_t count = 0;
  ScriptFunctionEntry* hungOn = nullptr;  // the end row the table hangs on
  const ScriptFunctionEntry* hungNext = nullptr;
};
Functions gFunctions;

ScriptFunctionEntry* DebuggerEndRow() {
  ScriptFunctionEntry* row = EMU_DebuggerFunctions;
  while (row->name[0] != '\0') ++row;
  return row;
}

void HangFunctionTable() {
  Functions& f = gFunctions;
  if (!f.hungOn) {
    f.hungOn = DebuggerEndRow();
    f.hungNext = f.hungOn->next;
  }
  f.table[f.count].next = f.hungNext;
  f.hungOn->next = f.table.data();
}

void ClearFunctions() {
  Functions& f = gFunctions;
  if (f.hungOn) f.hungOn->next = f.hungNext;
  f = Functions{};
}

// ---- Windows ---------------------------------------------------------------------------------------------

constexpr std::size_t kMaxFields = 1024;
constexpr std::size_t kPoolSize = 16384;
constexpr std::size_t kMaxToggles = 1024;
constexpr std::size_t kTemplateLimit = 200;
constexpr std::uint32_t kFirstTag = 0x2000000;
constexpr std::uint32_t kTagStep = 0x10000;
constexpr std::uint32_t kHighlight = 0x6800;
constexpr std::uint32_t kSeparatorCell = 0xCC00u | 0x10u;
constexpr std::uint32_t kToggleAttribute = 0xC800;
constexpr std::uint32_t kDefaultExtent = 0x10001000;
constexpr int kMenuRows = 5;
constexpr std::uint32_t kMenuEntryFlags = 12;
constexpr int kWindowRedrawAgain = 2;
constexpr int kDefaultWidth = 80;
constexpr int kDefaultLines = 16;

struct ExtField {
  AddressValue address;
  std::optional<std::string> extra;
  std::optional<std::string> command;
  std::optional<std::string> menu;
  ExtFieldKind kind = ExtFieldKind::Address;
};

struct ExtMenu {
  std::array<CommandEntry, kMenuRows> rows{};
  std::array<std::string, kMenuRows - 1> names;
};

// The extension part of a window record.
struct ExtWindow {
  std::uint32_t generation = 0;
  std::uint32_t displayType = 0;
  std::uint32_t redraw = 0;
  std::string header;                // display type 1
  std::vector<std::string> columns;  // display type 3
  std::vector<int> widths;           // text length + 1 each, ended by -1
  ExtSimContext context;
  ExtMemoryRecord call;              // owns the window's data copy
  std::uint32_t updateRoutine = 0;
  std::uint32_t closeRoutine = 0;
  ExtMenu menu;
  std::vector<ExtField> fields;
  std::size_t poolUsed = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> toggles;
  std::array<std::uint32_t, 2> extent{};
};

std::unordered_map<const WindowRecord*, std::unique_ptr<ExtWindow>> gWindows;
// What the display-description routine sets for the window about to open.
struct PendingWindow {
  std::uint32_t updateRoutine = 0;
  std::uint32_t closeRoutine = 0;
  ExtMenu menu;
};
PendingWindow gPending;
// The window being redrawn (field services act on it).
ExtWindow* gDrawing = nullptr;
WindowRecord* gDrawingRecord = nullptr;

// The field services act on the window while its redraw routine runs;
// afterwards the output carries no tag.
class DrawingScope {
 public:
  DrawingScope(ExtWindow& w, WindowRecord& record) {
    gDrawing = &w;
    gDrawingRecord = &record;
  }
  ~DrawingScope() {
    gDrawing = nullptr;
    gDrawingRecord = nullptr;
    ExtOutputState& out = EXT_Output();
    out.tag = 0;
    out.attribute = 0;
    out.fieldOpen = false;
  }
  DrawingScope(const DrawingScope&) = delete;
  DrawingScope& operator=(const DrawingScope&) = delete;
};

ExtWindow* Find(const WindowRecord& window) {
  const auto it = gWindows.find(&window);
  return it == gWindows.end() ? nullptr : it->second.get();
}

void EmptyMenu(ExtMenu& menu) {
  for (CommandEntry& row : menu.rows) row = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  for (std::string& name : menu.names) name.clear();
}

// The rows point at the names of their own menu.
void CopyMenu(ExtMenu& to, const ExtMenu& from) {
  to = from;
  for (std::size_t i = 0; i < to.names.size(); ++i)
    if (to.rows[i].label) to.rows[i].label = to.names[i].c_str();
}

bool Stale(const ExtWindow& w) { return w.generation != TASK_State().awarenessGeneration; }

// Runs a routine in the window's own context.
std::uint32_t RunInWindow(ExtWindow& w, std::uint32_t entry, std::uint8_t kind) {
  EXT_RunKind() = kind;
  PPCSIM_InitContext(w.context, EXT_LoadedRecord(), &w.call, false);
  return PPCSIM_Run(w.context, entry, nullptr);
}

// The field under the pointer: its number is in the cell's tag (the tag
// of the first field is one step above the redraw's first tag).
ExtField* PointedField(ExtWindow& w) {
  const std::uint32_t tag = WIN_Pointer().cell & 0xFFFF0000u;
  if (tag <= kFirstTag) return nullptr;
  const std::size_t index = (tag - kFirstTag) / kTagStep - 1;
  return index < w.fields.size() ? &w.fields[index] : nullptr;
}

AddressValue FieldAddress(const ExtField& f) {
  AddressValue a = f.address;
  if (a.access == 0) a.access = TASK_GetMemoryAccess();
  return a;
}

std::string ShortHex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The command line of a field's template.
std::string ExpandTemplate(const std::string& form, const ExtField& f) {
  std::string line;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '%' && i + 1 < form.size()) {
      const char c = form[i + 1];
      if (c == 's') {
        line += f.extra.value_or("");
        ++i;
        continue;
      }
      if (c == 'd') {
        line += std::to_string(static_cast<std::int32_t>(f.address.offset));
        ++i;
        continue;
      }
      if (c == 'x') {
        line += ShortHex(f.address.offset);
        ++i;
        continue;
      }
      if (c == '%') {
        line += '%';
        ++i;
        continue;
      }
    }
    line += form[i];
  }
  return line;
}

void Activate(WindowRecord& window, ExtField& f) {
  const AddressValue a = FieldAddress(f);
  EMU_SelectAddress(a, window.number);
  if (!f.command) return;
  WIN_SetCurrent(&window);
  WIN_ExecWindowCommand(ExpandTemplate(*f.command, f).c_str());
}

// The next field of the window being drawn, or null when the list is full.
ExtField* AddField(ExtSimContext& c, ExtFieldKind kind, std::uint32_t address) {
  ExtWindow& w = *gDrawing;
  if (w.fields.size() >= kMaxFields) return nullptr;
  ExtField& f = w.fields.emplace_back();
  f.kind = kind;
  f.address = AddressValue{address, 0};
  EXT_ServiceAddress(c, f.address);
  EXT_Output().tag = kFirstTag + static_cast<std::uint32_t>(w.fields.size()) * kTagStep;
  EXT_Output().attribute = EXT_Output().tag;
  return &f;
}

std::optional<std::string> Template(ExtSimContext& c, std::uint32_t at) {
  if (at == 0 || !ShorterThan(c, at, kTemplateLimit)) return std::nullopt;
  return Text(c, at, kTemplateLimit);
}

// A copy of a text into the window's string pool; nothing when it is full.
std::optional<std::string> PoolCopy(ExtWindow& w, std::string text) {
  if (w.poolUsed + text.size() + 1 > kPoolSize) return std::nullopt;
  w.poolUsed += text.size() + 1;
  return text;
}

void Toggle(ExtSimContext& c) {
  ExtWindow& w = *gDrawing;
  const std::uint32_t value = c.regs.gpr[3];
  ExtField* f = AddField(c, ExtFieldKind::Toggle, value);
  std::uint8_t state = 0;
  const auto it = std::find_if(w.toggles.begin(), w.toggles.end(), [&](const auto& t) { return t.first == value; });
  if (it != w.toggles.end())
    state = it->second;
  else if (w.toggles.size() < kMaxToggles)
    w.toggles.emplace_back(value, 0);
  const std::uint32_t tag = f ? EXT_Output().tag : 0;
  WIN_PutCell(tag | kToggleAttribute | static_cast<std::uint32_t>(state ? '-' : '+'));
  WIN_PutCell(tag | kToggleAttribute | ' ');
  if (f) EXT_Output().attribute = tag;
  c.regs.gpr[3] = state;
}

void SetMenu(ExtSimContext& c, ExtMenu& menu) {
  EmptyMenu(menu);
  std::uint32_t at = c.regs.gpr[3];
  for (std::size_t i = 0; i + 1 < menu.rows.size(); ++i, at += 8) {
    const std::uint32_t name = Word(c, at);
    if (name == 0) break;
    menu.names[i] = Text(c, name, 255);
    menu.rows[i] = CommandEntry{kMenuEntryFlags, nullptr, nullptr, menu.names[i].c_str(), Word(c, at + 4),
                                &EXT_WindowMenuEntry, nullptr};
  }
}

}  // namespace

// ---- Registration -----------------------------------------------------------------------------------

void EXT_DefineCommand(ExtSimContext& context, std::uint32_t descriptor) {
  const std::uint32_t longName = Word(context, descriptor);
  if (longName == 0) return;
  CommandBlock& b = gCommands.blocks.emplace_back();
  b.longName = Field(b, 0, 10, Text(context, longName, 10));
  b.shortName = Field(b, 10, 10, Text(context, Word(context, descriptor + 4), 10));
  b.label = Field(b, 20, 10, Text(context, Word(context, descriptor + 8), 10));
  b.helpKey = Field(b, 30, 63, Text(context, Word(context, descriptor + 12), 63));
  b.entry = Word(context, descriptor + 16);
  for (int i = 0; i < 4; ++i) b.bytes[96 + static_cast<std::size_t>(i)] = static_cast<char>(b.entry >> (24 - 8 * i));
  RebuildCommandTable();
}

void EXT_DefineFunction(ExtSimContext& context, std::uint32_t descriptor) {
  // A row without a name would end the table before the rows after it.
  const std::uint32_t nameAt = Word(context, descriptor);
  const std::string name = nameAt != 0 ? Text(context, nameAt, kFunctionNameMax) : std::string();
  if (name.empty()) return;
  Functions& f = gFunctions;
  if (f.count + 1 >= f.table.size()) {
    // Room for ten more rows (the rows move: the chain is hung anew).
    f.table.resize(f.table.size() + kFunctionGrowth);
    f.info.resize(f.table.size());
  }
  ScriptFunctionEntry& row = f.table[f.count];
  row = ScriptFunctionEntry{};
  std::copy_n(name.begin(), name.size(), row.name);
  row.handler = &EXT_CallFunction;
  row.resultType = Word(context, descriptor + 4);
  const std::uint32_t d = Word(context, descriptor + 8);
  const std::uint32_t e = Word(context, descriptor + 12);
  row.argumentCount = d == 0 ? 0 : (e != 0 ? 2 : 1);
  row.argumentTypes[0] = d & 15;
  row.argumentTypes[1] = e & 15;
  f.info[f.count] = FunctionInfo{Word(context, descriptor + 20), ((d >> 4) & 1) | ((e >> 4) & 1) << 1};
  ++f.count;
  f.table[f.count] = ScriptFunctionEntry{};
  HangFunctionTable();
}

CommandEntry* EXT_Commands() { return gCommands.table.empty() ? nullptr : gCommands.table.data(); }
const ScriptFunctionEntry* EXT_Functions() { return gFunctions.table.empty() ? nullptr : gFunctions.table.data(); }

void EXT_ClearCommands() {
  if (!gCommands.table.empty()) {
    if (CommandEntry* row = ExtensionOtherRow()) row->flags |= kCmdDisabled;
    if (TASK_OtherCommands() == gCommands.table.data()) TASK_SetOtherCommands(nullptr);
  }
  gCommands = Commands{};
  ClearFunctions();
  gPending = PendingWindow{};
}

// ---- Commands ---------------------------------------------------------------------------------------

int EXT_RunCommand(std::uintptr_t entry) {
  CallCopy call;
  EXT_CopyDataImage(call.record, ExtCopyMode::Temporary);
  ExtSimContext context;
  PPCSIM_InitContext(context, EXT_LoadedRecord(), &call.record, false);
  EXT_RunKind() = ext_run::kCommandFirst;
  const std::uint32_t description = PPCSIM_Run(context, static_cast<std::uint32_t>(entry), nullptr);
  if (context.errorFlag != 0) return 1;
  CBF_EndOfArgs();
  // The copy outlives the main loop's step from here on.
  EXT_CopyDataImage(call.record, ExtCopyMode::Keep);
  call.Own();
  context.mem.dataImage = call.record.dataImage;
  if (!Valid(description)) {
    WIN_Info("Warning: missing initialization routine.");
    return 1;
  }
  EXT_RunKind() = ext_run::kCommandDescription;
  gPending = PendingWindow{};
  const std::uint32_t d = PPCSIM_Run(context, description, nullptr);
  if (context.errorFlag != 0 || !Valid(d)) return 1;
  const std::uint32_t type = Word(context, d);
  const std::uint32_t extent = Word(context, d + 4);
  const std::uint32_t text = Word(context, d + 8);
  const std::uint32_t routine = Word(context, d + 12);

  if (type == kExtDisplayMessage) {
    char line[257] = {};
    {
      OutputRedirect into(line, sizeof line - 1);
      WIN_GoTo(0, 0);
      if (routine != 0) {
        EXT_RunKind() = ext_run::kCommandPrint;
        PPCSIM_Run(context, routine, nullptr);
        if (context.errorFlag != 0) return 1;
      } else {
        WIN_PutString(Text(context, text, sizeof line - 1).c_str());
      }
    }
    std::string message(line, strnlen(line, sizeof line));
    while (!message.empty() && message.back() == ' ') message.pop_back();
    if (!message.empty()) WIN_Info(message);
    return 1;
  }
  if (type != kExtDisplayWindow && type != kExtDisplayTable) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", type);
    WIN_Info(std::string("PPCSIM: Unknown display type ") + hex);
    return 1;
  }

  auto w = std::make_unique<ExtWindow>();
  w->displayType = type;
  w->redraw = routine;
  if (type == kExtDisplayWindow) {
    w->header = Text(context, text, 255);
  } else {
    for (std::uint32_t at = text; at != 0 && w->columns.size() < static_cast<std::size_t>(kExtMaxColumns); at += 4) {
      const std::uint32_t name = Word(context, at);
      if (name == 0) break;
      w->columns.push_back(Text(context, name, 255));
      w->widths.push_back(static_cast<int>(w->columns.back().size()) + 1);
    }
  }
  w->widths.push_back(-1);
  w->updateRoutine = gPending.updateRoutine;
  w->closeRoutine = gPending.closeRoutine;
  CopyMenu(w->menu, gPending.menu);
  w->extent[0] = (extent >> 16) & 0xFF;
  w->extent[1] = (extent >> 24) != 0 ? extent >> 24 : kDefaultExtent;
  w->context = context;
  w->generation = TASK_State().awarenessGeneration;

  WindowRecord* record = WIN_Define(kDefTextPane | (type == kExtDisplayWindow ? kDefReusable : 0), 0, 2, 0, 1, 0);
  if (!record) return 1;
  // The window owns the data copy now.
  w->call = call.Release();
  w->context.mem.dataImage = w->call.dataImage;
  record->draw = &EXT_WindowDraw;
  record->elementCommand = &EXT_WindowEvent;
  record->close = &EXT_WindowClose;
  record->update = w->updateRoutine != 0 ? &EXT_WindowUpdate : nullptr;
  record->statusPainter = &EXT_WindowStatus;
  record->localTables[0] = w->menu.rows[0].flags != 0 ? w->menu.rows.data() : nullptr;
  // The scroll range: the width the description gives, else a line of
  // the default width or the table's columns; the height grows with the
  // content unless the description fixes it.
  const int width = w->extent[0] != 0 ? static_cast<int>(w->extent[0]) : kDefaultWidth;
  int columns = 0;
  for (std::size_t i = 0; i < w->columns.size(); ++i) columns += w->widths[i] + 1;
  record->contentWidth = std::max(width, columns);
  record->contentHeight = 1;
  record->requestedHeight = w->extent[1] != kDefaultExtent ? static_cast<std::int32_t>(w->extent[1]) : kDefaultLines;
  WIN_PutString("                           magic");
  WIN_NewLine();
  gWindows[record] = std::move(w);
  WIN_Open();
  return 1;
}

int EXT_WindowMenuEntry(std::uintptr_t entry) {
  WindowRecord* record = WIN_Current();
  ExtWindow* w = record ? Find(*record) : nullptr;
  if (!w || Stale(*w)) return 1;
  RunInWindow(*w, static_cast<std::uint32_t>(entry), ext_run::kWindowMenu);
  return 1;
}

// ---- Script functions -------------------------------------------------------------------------------

bool EXT_InvokeFunction(const ScriptFunctionEntry& row, void* result, const void* const* arguments) {
  const Functions& f = gFunctions;
  if (f.table.empty() || &row < f.table.data() || &row >= f.table.data() + f.count || !EXT_IsLoaded()) return false;
  const FunctionInfo& info = f.info[static_cast<std::size_t>(&row - f.table.data())];
  CallCopy call;
  EXT_CopyDataImage(call.record, ExtCopyMode::Permanent);
  call.Own();
  ExtSimContext context;
  PPCSIM_InitContext(context, EXT_LoadedRecord(), &call.record, false);
  EXT_RunKind() = ext_run::kScriptFunction;
  EXT_FunctionError().failed = false;
  const std::uint32_t firstType = row.argumentTypes[0];
  const std::uint32_t secondType = row.argumentCount > 1 ? row.argumentTypes[1] : 0;
  const std::uint32_t second =
      secondType != 0 && row.argumentCount > 1 ? static_cast<std::uint32_t>(ZevArg64(arguments, 1)) : 0;
  std::uint32_t r3 = 0;
  if (firstType == kParTString && row.argumentCount > 0) {
    const std::string text(ZevArgText(arguments, 0));
    const ExtSimArg args[] = {std::string_view(text), second};
    r3 = PPCSIM_Run(context, info.entry, "si", args);
  } else {
    const std::uint32_t first =
        firstType != 0 && row.argumentCount > 0 ? static_cast<std::uint32_t>(ZevArg64(arguments, 0)) : 0;
    const ExtSimArg args[] = {first, second};
    r3 = PPCSIM_Run(context, info.entry, "ii", args);
  }
  const bool ran = context.errorFlag == 0;
  if (row.resultType == kParTString)
    ZevResultText(result, ran ? Text(context, r3, kFunctionTextMax) : std::string());
  else
    ZevResult64(result, ran ? r3 : 0);
  return ran && !EXT_FunctionError().failed;
}

void EXT_CallFunction(void* result, const void* const* arguments) {
  const ScriptFunctionEntry* row = PAR_CurrentFunctionRow();
  if (row && EXT_InvokeFunction(*row, result, arguments)) return;
  if (EXT_FunctionError().failed) PAR_SetMessageArgument(0, EXT_FunctionError().text.c_str());
  PAR_FunctionError("#task_usrferr");
}

bool EXT_InvokeNamedFunction(const char* name, const char* argument, std::uint64_t& result) {
  const Functions& f = gFunctions;
  for (std::size_t i = 0; i < f.count; ++i) {
    const ScriptFunctionEntry& row = f.table[i];
    if (std::strncmp(row.name, name, sizeof row.name) != 0) continue;
    // Such a function takes a text and nothing else.
    if (row.argumentCount != 1 || row.argumentTypes[0] != kParTString) return false;
    const std::string text = argument ? argument : "";
    const void* args[kScriptFunctionMaxArgs] = {text.c_str()};
    std::array<std::uint8_t, 32> value{};
    if (!EXT_InvokeFunction(row, value.data(), args)) return false;
    std::uint64_t v = 0;
    std::memcpy(&v, value.data(), sizeof v);
    result = v;
    return true;
  }
  return false;
}

// ---- Windows ----------------------------------------------------------------------------------------

int EXT_WindowDraw(WindowRecord& window) {
  ExtWindow* w = Find(window);
  if (!w) return 1;
  if (Stale(*w)) {
    // The extension that wrote the content is gone: the window keeps its
    // place and shows its invalid mark; nothing in it can be picked.
    window.update = nullptr;
    w->closeRoutine = 0;
    w->updateRoutine = 0;
    w->fields.clear();
    WIN_SetInvalidMark(window, true);
    return 1;
  }
  if (window.redraw & (kRedrawFull | kRedrawPartial)) {
    WIN_SelectArea(kAreaTopHeader);
    WIN_GoTo(0, 0);
    WIN_SetAttribute(kAttrHeader);
    if (w->displayType == kExtDisplayWindow) {
      WIN_PutString(w->header.c_str());
    } else {
      for (std::size_t i = 0; i < w->columns.size(); ++i) {
        WIN_PrintPadded(w->columns[i].c_str(), w->widths[i]);
        WIN_PutCell(kSeparatorCell);
      }
    }
    WIN_ClearToEol(kAttrHeader | ' ');
  }
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(0);
  WIN_GoTo(0, WIN_Cursor().firstLine - window.geometry.scrollLine);
  w->fields.clear();
  w->poolUsed = 0;
  ExtOutputState& out = EXT_Output();
  out = ExtOutputState{};
  out.tag = kFirstTag;
  out.columnWidths.assign(w->widths.begin(), w->widths.end() - 1);
  {
    DrawingScope drawing(*w, window);
    if (w->redraw != 0) RunInWindow(*w, w->redraw, ext_run::kWindowRedraw);
  }
  // A last line without its line feed is kept.
  if (WIN_Cursor().column > WIN_Cursor().firstColumn) {
    WIN_ClearToEol(' ');
    WIN_NewLine();
  }
  const int lines = WIN_Cursor().line - (WIN_Cursor().firstLine - window.geometry.scrollLine);
  if (!WIN_InvalidMark(window)) WIN_ClearRest();
  // A selection made in the window is put back over the new content.
  if (WIN_SelectingWindow() == &window)
    WIN_SetSelection(window, kSelNotSet, kSelNotSet, kSelNotSet);
  else
    WIN_EndSelection(window);
  // The buffer grows with the content up to the EXTension maximum.
  const int wanted = std::min(std::max(lines + 1, 1), EXT_Settings().maxVSize);
  const bool grew = wanted > window.contentHeight;
  window.contentHeight = wanted;
  return grew ? kWindowRedrawAgain : 1;
}

int EXT_WindowEvent(WindowRecord& window, int code) {
  ExtWindow* w = Find(window);
  if (!w) return 0;
  ExtField* f = PointedField(*w);
  switch (code) {
    case 1:
      // The window's own entries, then the address menu.
      window.localTables[0] = w->menu.rows[0].flags != 0 ? w->menu.rows.data() : EMU_AddressPopupMenu;
      window.localTables[1] = w->menu.rows[0].flags != 0 ? EMU_AddressPopupMenu : nullptr;
      window.localMenus[0] = nullptr;
      if (f) {
        EMU_SelectAddress(FieldAddress(*f), window.number);
        if (f->menu) {
          if (MenuEntry* menu = MENU_FindNamedMenu(("EMU:" + *f->menu).c_str())) {
            window.localTables[0] = nullptr;
            window.localMenus[0] = menu;
          }
        }
      }
      EMU_BuildAddressPopupMenu();
      return 1;
    case 2:
      if (!f) return 0;
      EMU_SelectAddress(FieldAddress(*f), window.number);
      if (f->extra) WIN_SetLastPickedText(*f->extra);
      WIN_SetInputFocus(window);
      if (f->kind == ExtFieldKind::Toggle)
        WIN_StartSelection(window);
      else
        WIN_SelectField(window);
      return 1;
    case 4:
    case 102:
      if (!f) return 0;
      if (code == 102) {
        if (f->kind == ExtFieldKind::Toggle) {
          for (auto& t : w->toggles)
            if (t.first == f->address.offset) t.second = t.second ? 0 : 1;
          WIN_ClearInputFocus();
          window.redraw |= kRedrawPartial;
          return 1;
        }
        if (f->kind != ExtFieldKind::HighlightedAddress) return 0;
        WIN_ClearInputFocus();
      }
      Activate(window, *f);
      return 1;
    case 100: {
      if (!f) return 0;
      const AddressValue a = FieldAddress(*f);
      EMU_SetTrackDataAddress(&a);
      return 1;
    }
    default: return 0;
  }
}

void EXT_WindowStatus() {
  const SelectedAddress& s = EMU_Selection();
  if (s.state == kSelNone) return;
  EMU_PrintAddress(s.address);
  WIN_PutString("  ");
  SYM_PrintAddressSymbol(s.address, 60);
}

void EXT_WindowUpdate(WindowRecord& window) {
  if (ExtWindow* w = Find(window)) {
    if (Stale(*w)) {
      w->updateRoutine = 0;
      w->closeRoutine = 0;
    } else if (w->updateRoutine != 0) {
      RunInWindow(*w, w->updateRoutine, ext_run::kWindowUpdate);
    }
  }
  // As without an update handler: drawn at every pass.
  window.redraw |= kRedrawPartial;
}

void EXT_WindowClose(WindowRecord& window) {
  const auto it = gWindows.find(&window);
  if (it == gWindows.end()) return;
  ExtWindow& w = *it->second;
  if (w.closeRoutine != 0 && !Stale(w)) RunInWindow(w, w.closeRoutine, ext_run::kWindowClose);
  TASK_ExtFreeCallData(w.call);
  gWindows.erase(it);
}

// ---- Field services ---------------------------------------------------------------------------------

bool EXT_FieldService(std::uint32_t number, ExtSimContext& context) {
  auto& r = context.regs.gpr;
  const bool drawing = EXT_RunKind() == ext_run::kWindowRedraw && gDrawing != nullptr;
  const bool describing = EXT_RunKind() == ext_run::kCommandDescription;
  switch (number) {
    case 1793:
      if (!drawing) return true;
      if (ExtField* f = AddField(context, ExtFieldKind::Address, r[4])) f->command = Template(context, r[3]);
      return true;
    case 1794:
      if (!drawing) return true;
      if (ExtField* f = AddField(context, ExtFieldKind::HighlightedAddress, r[4])) {
        f->command = Template(context, r[3]);
        WIN_PutCell(kExtFieldStartCell | kHighlight | EXT_Output().tag);
        EXT_Output().attribute = EXT_Output().tag | kHighlight;
        EXT_Output().fieldOpen = true;
      }
      return true;
    case 1795:
      if (!drawing) return true;
      if (ExtField* f = AddField(context, ExtFieldKind::Address, r[4])) {
        const std::string form = r[3] != 0 ? Text(context, r[3], kTemplateLimit) : std::string();
        if (form.find("%s") != std::string::npos) {
          f->command = form;
          f->extra = PoolCopy(*gDrawing, Text(context, r[5], kPoolSize));
        }
      }
      return true;
    case 1796:
      if (!drawing || gDrawing->fields.empty()) return true;
      if (r[3] != 0 && ShorterThan(context, r[3], kTemplateLimit))
        gDrawing->fields.back().menu = Text(context, r[3], kTemplateLimit);
      return true;
    case 1797:
      if (drawing) Toggle(context);
      return true;
    case 1809:
    case 1810:
      if (describing && InText(context, r[3]))
        (number == 1809 ? gPending.updateRoutine : gPending.closeRoutine) = r[3];
      return true;
    case 1811:
      if (describing) SetMenu(context, gPending.menu);
      return true;
    case 1812:
      if (drawing) {
        gDrawing->extent[1] = r[3];
        if (gDrawingRecord) gDrawingRecord->requestedHeight = static_cast<std::int32_t>(r[3]);
      }
      return true;
    default: return false;
  }
}

namespace {

void ResetState() {
  EXT_ClearCommands();
  gWindows.clear();
  gDrawing = nullptr;
  gDrawingRecord = nullptr;
}
KvnResetRegistration gReset(ResetState);

}  // namespace
