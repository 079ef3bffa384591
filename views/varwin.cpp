// The expression windows of the variable views: the commands that create
// and change them, their update and close handlers and the Watch window's
// STOre output.  The drawing is in views/vardraw.cpp.
#include "views/varwin.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/host/state.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hllexpr.h"
#include "hll/hllvalue.h"
#include "tools/hostwin.h"
#include "tools/store.h"
#include "views/varsel.h"
#include "views/varfmt.h"
#include "views/vargroup.h"
#include "views/vartree.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The Var part of every open Var window; a window's private block holds the
// pointer to its part.
struct VarWindows {
  std::vector<std::unique_ptr<VarWindow>> parts;
};
VarWindows g_windows;
void WindowsReset() { g_windows = VarWindows{}; }
KvnResetRegistration g_windowsReset(WindowsReset);

bool IsVarWindow(const WindowRecord& w) {
  return (w.draw == &VAR_DrawViewWindow || w.draw == &VAR_DrawTableWindow || w.draw == &VAR_DrawChainWindow ||
          w.draw == &VAR_DrawRefWindow) && w.privateSize >= sizeof(VarWindow*) && w.privateBlock;
}

// Makes the entry's context the evaluator's current one for its lifetime.
class ContextScope {
 public:
  explicit ContextScope(HllContext* context) : saved_(HLL_CurrentContext) { HLL_CurrentContext = context; }
  ~ContextScope() { HLL_CurrentContext = saved_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  HllContext* saved_;
};

// One item of a command line: its format and its expression text.
struct VarItem {
  VarFormat format;
  std::string text;
};

// Up to 100 items: "%" options and an expression each.  The options of one
// item carry over to the next (VAR_ParseFormatOptions starts from the
// working record as it stands).
std::vector<VarItem> ParseItems() {
  std::vector<VarItem> items;
  for (int k = 0; k < kVarExprMax; ++k) {
    if (!VAR_ParseFormatOptions(0)) break;
    if (CBF_AtEnd()) break;
    VarItem item;
    item.format = VAR_CurrentFormat;
    item.format.lines.reset();
    char* start = nullptr;
    const std::int32_t length = VAR_ScanVariableArg(&start);
    if (!start || length <= 0) break;
    item.text.assign(start, static_cast<std::size_t>(length));
    items.push_back(std::move(item));
  }
  return items;
}

// Initialises the entry's context; false (reported once per command) when
// there is no memory for it.
bool InitContext(VarExpr& e, bool& reported) {
  ContextScope scope(&e.context);
  if (HLL_ExprContextInit()) return true;
  if (!reported) MEM_ReportOutOfMemory();
  reported = true;
  return false;
}

// Evaluates a new entry at command time and records its line count; the
// first failing entry of the command shows its error at the start of the
// line.
void EvaluateNew(VarExpr& e, bool& errorShown) {
  ContextScope scope(&e.context);
  VAR_UseWindowFormat(&e.format);
  e.shownLines = 1;
  if (!e.context.pool) return;
  const bool ok = HLL_Try([&] {
    HLL_ExprEval();
    if (e.context.result) e.shownLines = VAR_ValueLineCount(e.context.result->type);
  });
  if (!ok) {
    e.context.result = nullptr;
    if (!errorShown) HLL_ReportErrorAtStart();
    errorShown = true;
  }
  VAR_UseWindowFormat(nullptr);
}

void ReleaseEntry(VarExpr& e) {
  VAR_FreeFormatLines(e.format);
  ContextScope scope(&e.context);
  HLL_ExprContextFree();
}

// ---- The window commands of the Var group ----------------------------------------------------------

// Var.Ref /Track.
int g_refTrack = 0;
int SetRefTrack(std::uintptr_t) {
  g_refTrack = 1;
  return 1;
}
CommandEntry g_refOptions[] = {
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &SetRefTrack, nullptr},
    kEnd,
};

CommandEntry g_windowRows[] = {
    {kCmdCommand, "V", "VIEW", "  View   ", kVarKindView, &VAR_ViewCommand, "emu:v.v"},
    {kCmdCommand, "W", "WATCH", "  Watch  ", kVarKindWatch, &VAR_ViewCommand, "emu:v.w"},
    {kCmdCommand, "R", "REF", "   Ref   ", kVarKindRef, &VAR_ViewCommand, "emu:v.r"},
    {kCmdCommand, "TAB", "TABLE", "  TABle  ", kVarKindTable, &VAR_ViewCommand, "emu:v.tab"},
    {kCmdCommand, "FTAB", "FIXEDTABLE", "FixedTABle", kVarKindFixedTable, &VAR_ViewCommand, "emu:v.ftab"},
    {kCmdCommand, "CHAIN", "CHAIN", "  CHAIN  ", kVarKindChain, &VAR_ViewCommand, "emu:v.chain"},
    {kCmdCommand, "FCHAIN", "FIXEDCHAIN", "FixedCHAIN", kVarKindFixedChain, &VAR_ViewCommand, "emu:v.fchain"},
    {kCmdCommand, "AW", "ADDWATCH", "AddWatch ", 0, &VAR_AddWatchCommand, "emu:v.aw"},
    {kCmdCommand, "DW", "DELWATCH", "DelWatch ", 1, &VAR_AddWatchCommand, "emu:v.dw"},
    kEnd,
};

}  // namespace

void VAR_InstallWindows() {
  VAR_RegisterCommandRows(g_windowRows);
  VAR_RegisterCommandRows(VAR_SymbolWindowRows());
  VAR_RegisterGroup();
}

void VarExpr::SetText(const std::string& text) {
  const std::size_t n = std::min(text.size(), sizeof context.text - 1);
  std::memcpy(context.text, text.data(), n);
  context.text[n] = 0;
}

VarWindow* VAR_WindowOf(WindowRecord* window) {
  if (!window || !IsVarWindow(*window)) return nullptr;
  return *static_cast<VarWindow**>(window->Private());
}

WindowRecord* VAR_FindWatchWindow() {
  WindowRecord* w = WIN_FindByOwner(kVarWatchIdentifier);
  return w && VAR_WindowOf(w) ? w : nullptr;
}

// ---- Var.View and Var.Watch ------------------------------------------------------------------------

int VAR_ViewCommand(std::uintptr_t value) {
  const auto kind = static_cast<std::uint32_t>(value);
  VAR_UseDefaultFormat();
  const bool ref = kind == kVarKindRef;
  std::vector<VarItem> items;
  g_refTrack = 0;
  if (ref) {
    // Only "%" options and /Track: the entries are the names referenced.
    VAR_ParseFormatOptions(kVarParseNoVariable | kVarParseOptions);
    CBF_Options(g_refOptions);
  } else {
    items = ParseItems();
  }
  if (CBF_ExecutionMode() == kCbfPreview) return 1;

  int capacity = static_cast<int>(items.size());
  if (kind == kVarKindWatch) capacity = kVarWatchSlots;
  if (ref) capacity = kVarRefSlots;
  auto part = std::make_unique<VarWindow>();
  part->track = g_refTrack;
  part->exprs.resize(static_cast<std::size_t>(std::max(capacity, 1)));
  for (auto& e : part->exprs) e = std::make_unique<VarExpr>();

  // The fixed table kinds lay their first expression out in columns.
  const bool fixedKind = kind == kVarKindFixedTable || kind == kVarKindFixedChain;
  if (fixedKind && !items.empty()) {
    items[0].format.fixed = 1;
    items[0].format.tree = 0;
    items[0].format.open = 0;
  }
  bool memoryReported = false;
  bool errorShown = false;
  std::int32_t height = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    VarExpr& e = *part->exprs[i];
    e.SetText(items[i].text);
    e.format = items[i].format;
    VAR_CurrentFormat = e.format;
    if (InitContext(e, memoryReported)) {
      EvaluateNew(e, errorShown);
    } else {
      e.shownLines = 1;
    }
    height += e.shownLines;
  }
  for (std::size_t i = items.size(); i < part->exprs.size(); ++i) {
    VarExpr& e = *part->exprs[i];
    e.format = VAR_CurrentFormat;
    e.format.lines.reset();
    InitContext(e, memoryReported);
    e.shownLines = 1;
  }
  const bool chain = kind == kVarKindChain || kind == kVarKindFixedChain;
  const bool table = kind == kVarKindTable || kind == kVarKindFixedTable || chain;
  if (table) height = items.empty() ? 0 : std::max(5 * part->exprs[0]->shownLines, 10);
  CBF_EndOfArgs();

  // Tables have a left index column of 30 columns.
  const int left = table ? 30 : 0;
  // The fixed kinds have a second header line for the column titles.
  // Tables, chains and the Watch window have a row of elements above their text.
  const bool band = table || kind == kVarKindWatch;
  const std::uint32_t flags = kDefTextPane | kDefReusable | (band ? kDefElements : 0);
  WindowRecord* w = WIN_Define(flags, left, fixedKind ? 2 : 1, left, fixedKind ? 1 : 0, sizeof(VarWindow*));
  if (!w) {
    for (auto& e : part->exprs) ReleaseEntry(*e);
    return 1;
  }
  part->kind = kind;
  part->exprCount = ref ? capacity : static_cast<int>(items.size());
  part->exprCapacity = capacity;
  VarWindow* raw = part.get();
  g_windows.parts.push_back(std::move(part));
  *static_cast<VarWindow**>(w->Private()) = raw;
  w->icon = chain ? kVarTypeChain : table ? kVarTypeTable : kind == kVarKindWatch ? kVarTypeWatch : kVarTypeView;
  w->draw = chain ? &VAR_DrawChainWindow : table ? &VAR_DrawTableWindow : &VAR_DrawViewWindow;
  if (ref) {
    w->icon = kVarTypeRef;
    w->draw = &VAR_DrawRefWindow;
  }
  w->update = &VAR_UpdateWindow;
  w->close = &VAR_CloseWindow;
  w->elementCommand = chain ? &VAR_ChainEvent : table ? &VAR_TableEvent : &VAR_ViewEvent;
  w->statusPainter = &VAR_ShowSelectionStatus;
  if (kind == kVarKindWatch) {
    w->store = &VAR_StoreWatchWindow;
    w->ownerTag = kVarWatchIdentifier;
  }
  w->contentWidth = 0;
  w->contentHeight = height;
  w->requestedHeight = std::max(height, 5);
  VAR_PutHeaderElements(*w);
  WIN_Open();
  return 1;
}

void VAR_UpdateWindow(WindowRecord& window) {
  if (window.draw == &VAR_DrawRefWindow) VAR_UpdateRefWindow(window);
  // Values follow the target: drawn again after every change of memory,
  // registers or run state; the expressions are parsed again in every pass,
  // so that a new symbol database is looked up afresh.
  if (EMU_UpdateFlags() & (kUpdMemory | kUpdRan | kUpdRegisters)) window.redraw |= kRedrawFull;
  // After the target ran, where an interrupted TABle or CHAIN pass stopped
  // no longer tells where the elements are.
  VarWindow* v = VAR_WindowOf(&window);
  if (v && (EMU_UpdateFlags() & kUpdRan) && (v->kind & (kVarKindTable | kVarKindChain | kVarKindFixedTable | kVarKindFixedChain)))
    VAR_ResetChainState(*v);
  window.redraw |= kRedrawKeep;
}

void VAR_CloseWindow(WindowRecord& window) {
  VarWindow* v = VAR_WindowOf(&window);
  if (!v) return;
  for (auto& e : v->exprs) ReleaseEntry(*e);
  if (VAR_Selection().markerPart == v) VAR_Selection() = Selection{};
  *static_cast<VarWindow**>(window.Private()) = nullptr;
  auto& parts = g_windows.parts;
  parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const auto& p) { return p.get() == v; }), parts.end());
}

// ---- Var.AddWatch and Var.DelWatch -----------------------------------------------------------------

int VAR_AddWatchCommand(std::uintptr_t code) {
  if (CBF_ExecutionMode() == kCbfPreview) {
    VAR_AddWatchExprs(nullptr, static_cast<int>(code));
    return 1;
  }
  WindowRecord* w = VAR_FindWatchWindow();
  if (w) {
    WIN_BringToFront(*w);
    VAR_AddWatchExprs(w, static_cast<int>(code));
    return 1;
  }
  if (code != 0) return 1;
  // A Watch window made by Var.AddWatch holds added entries only: STOre
  // writes them all back.
  const int result = VAR_ViewCommand(kVarKindWatch);
  if (VarWindow* v = VAR_WindowOf(VAR_FindWatchWindow())) {
    for (int k = 0; k < v->exprCount; ++k) v->exprs[static_cast<std::size_t>(k)]->flags |= kVarExprAddedByWatch;
  }
  return result;
}

void VAR_AddWatchExprs(WindowRecord* window, int code) {
  VarWindow* v = VAR_WindowOf(window);
  VAR_UseDefaultFormat();
  if (v && v->exprs[0]) {
    VAR_CurrentFormat = v->exprs[0]->format;
    VAR_CurrentFormat.lines.reset();
  }
  std::vector<VarItem> items = ParseItems();
  CBF_EndOfArgs();
  if (!v) return;
  auto& slots = v->exprs;
  const int capacity = static_cast<int>(slots.size());
  if (code == 0) {
    const int n = std::min(static_cast<int>(items.size()), capacity);
    // The last slots drop off the end; their entries come back at the top.
    VAR_MoveExprsToFront(*v, n);
    v->exprCount = std::min(v->exprCount + n, v->exprCapacity);
    bool errorShown = false;
    bool memoryReported = false;
    for (int k = 0; k < n; ++k) {
      VarExpr& e = *slots[static_cast<std::size_t>(k)];
      e.flags |= kVarExprAddedByWatch;
      e.SetText(items[static_cast<std::size_t>(k)].text);
      VAR_FreeFormatLines(e.format);
      e.format = items[static_cast<std::size_t>(k)].format;
      VAR_CurrentFormat = e.format;
      if (!e.context.pool) InitContext(e, memoryReported);
      EvaluateNew(e, errorShown);
    }
  } else {
    for (const VarItem& item : items) {
      for (int k = 0; k < v->exprCount; ++k) {
        VarExpr& e = *slots[static_cast<std::size_t>(k)];
        if (item.text != e.text()) continue;
        // The entry moves to the end of the slots, the ones after it move up.
        VAR_RemoveExprFromOrder(*v, k);
        break;
      }
    }
  }
  std::int32_t height = 0;
  for (int k = 0; k < v->exprCount; ++k) height += slots[static_cast<std::size_t>(k)]->shownLines;
  window->contentHeight = height;
  window->redraw |= kRedrawFull;
}

// ---- The order of the entries -------------------------------------------------------------------

void VAR_MoveExprsToFront(VarWindow& window, int n) {
  auto& slots = window.exprs;
  const int capacity = std::min(std::max(window.exprCapacity, 1), static_cast<int>(slots.size()));
  if (capacity <= 0 || n <= 0) return;
  n %= capacity;
  std::rotate(slots.begin(), slots.begin() + (capacity - n), slots.begin() + capacity);
}

void VAR_RemoveExprFromOrder(VarWindow& window, int index) {
  auto& slots = window.exprs;
  const int capacity = std::min(std::max(window.exprCapacity, 1), static_cast<int>(slots.size()));
  if (index < 0 || index >= capacity || index >= window.exprCount) return;
  std::rotate(slots.begin() + index, slots.begin() + index + 1, slots.begin() + capacity);
  --window.exprCount;
}

void VAR_ReevaluateExprs(VarWindow& window, int first) {
  const VarFormat saved = VAR_CurrentFormat;
  bool errorShown = true;  // quietly: a failing entry keeps no value
  for (int k = std::max(first, 0); k < window.exprCount && k < static_cast<int>(window.exprs.size()); ++k) {
    VarExpr& e = *window.exprs[static_cast<std::size_t>(k)];
    VAR_CurrentFormat = e.format;
    EvaluateNew(e, errorShown);
  }
  VAR_CurrentFormat = saved;
}

// ---- STOre ------------------------------------------------------------------------------------------

void VAR_StoreWatchWindow(const WindowRecord& window) {
  COM_StoreWinPos(window);
  COM_StoreNewline();
  const VarWindow* v = VAR_WindowOf(const_cast<WindowRecord*>(&window));
  if (!v) return;
  // Entries in use only: those removed by Var.DelWatch are not written.
  for (int k = std::min(v->exprCount, static_cast<int>(v->exprs.size())) - 1; k >= 0; --k) {
    const VarExpr& e = *v->exprs[static_cast<std::size_t>(k)];
    if (e.text()[0] == 0 || !(e.flags & kVarExprAddedByWatch)) continue;
    COM_StoreLine((std::string("VAR.ADDWATCH ") + e.text()).c_str());
  }
  COM_StoreNewline();
}

VarRunningCells::VarRunningCells(WindowRecord& window) : window_(window) {
  if (EMU_RunState() != 0) cells_ = window.cells;
}

bool VarRunningCells::Restore(bool valuesShown) {
  if (!valuesShown || cells_.size() != window_.cells.size() || EMU_RunState() == 0) return false;
  window_.cells = cells_;
  WIN_MarkNotCurrent(window_, 0, -1);
  return true;
}

bool VarRunningCells::RestoreLines(bool valuesShown, int first, int count) {
  if (!valuesShown || cells_.size() != window_.cells.size() || EMU_RunState() == 0) return false;
  const int rows = window_.bufferHeight - window_.bufferTop;
  const int from = std::max(first - window_.geometry.scrollLine, 0);
  const int to = std::min(first + count - window_.geometry.scrollLine, rows);
  const std::ptrdiff_t body = window_.Body() - window_.cells.data();
  for (int row = from; row < to; ++row) {
    const std::ptrdiff_t at = body + static_cast<std::ptrdiff_t>(row) * window_.bufferWidth;
    std::copy(cells_.begin() + at, cells_.begin() + at + (window_.bufferWidth - window_.bufferLeft),
              window_.cells.begin() + at);
  }
  if (to > from) WIN_MarkNotCurrent(window_, from, to - from);
  return true;
}
