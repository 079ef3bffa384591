// The expression windows of the variable views: Var.View shows the
// expressions given, Var.Watch keeps a list that Var.AddWatch and
// Var.DelWatch change.  Every expression is an evaluation context of its
// own with its own display format; the windows evaluate their expressions
// again in every redraw pass and let the value formatter (views/varfmt.h)
// write the values into their cells.
//
// One command handler (VAR_ViewCommand) creates the windows; the drawing
// handlers keep the content extent and the scroll bars right.  Entries of a
// Watch window added by Var.AddWatch are written back by STOre as
// "VAR.ADDWATCH" lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/address.h"
#include "hll/hll.h"
#include "views/varformat.h"
#include "views/varprim.h"

struct CommandEntry;
struct WindowRecord;

// ---- Window kinds (the commands' value words) -----------------------------------------------------
inline constexpr std::uint32_t kVarKindView = 1, kVarKindWatch = 2, kVarKindRef = 4, kVarKindTable = 8,
                               kVarKindChain = 0x10, kVarKindFixedTable = 0x20, kVarKindFixedChain = 0x40;
// The identifier word by which Var.AddWatch finds the Watch window.
inline constexpr std::uint32_t kVarWatchIdentifier = 0x54415805u;
// Expressions of one command; slots of a Watch and of a Ref window.
inline constexpr int kVarExprMax = 100;
inline constexpr int kVarWatchSlots = 100;
inline constexpr int kVarRefSlots = 20;
// Window type numbers reported to the display.
inline constexpr int kVarTypeView = 17, kVarTypeWatch = 42, kVarTypeRef = 35, kVarTypeTable = 60,
                     kVarTypeChain = 61;

// One expression of a window: its evaluation context (text, parse and
// result), the lines it took at its last drawing and its display format.
struct VarExpr {
  HllContext context;
  std::uint32_t flags = 0;  // bit 0: added by Var.AddWatch (written by STOre)
  int shownLines = 1;
  VarFormat format;

  const char* text() const { return context.text; }
  HllValue* result() const { return context.result; }
  void SetText(const std::string& text);
};
inline constexpr std::uint32_t kVarExprAddedByWatch = 0x1;

// The variable part of a Var window.
struct VarWindow {
  int track = 0;
  std::uint32_t kind = 0;
  int exprCount = 0;
  int exprCapacity = 0;
  const CommandEntry* windowMenu = nullptr;
  std::int32_t firstIndex = -1;
  int indexRadix = 10;
  AddressValue refLastAddr{};
  AddressValue refTrackAddr{};
  int compress = 0;
  // The entries in display order (at least one slot).
  std::vector<std::unique_ptr<VarExpr>> exprs;
  // FixedTABle and FixedCHAIN: the column widths measured (high bit set;
  // unmeasured words are kVarColumnUnmeasured) with the header text, and
  // the number of columns at the last pass (-1 at start).
  VarFixedColumnTable columns = [] {
    VarFixedColumnTable t;
    t.word.fill(kVarColumnUnmeasured);
    return t;
  }();
  int columnCount = -1;
  // CHAIN: the element index and address to start from (0: the first
  // expression's element).
  std::int32_t chainStartIndex = 0;
  std::uint32_t chainStartAddress = 0;
  // Drawing state of the last pass.
  int widestColumn = 1;
  int estimate = 0;
};

// The Var part of a window (null for other windows).
VarWindow* VAR_WindowOf(WindowRecord* window);
// The Watch window (null when none is open).
WindowRecord* VAR_FindWatchWindow();

// ---- Commands ----------------------------------------------------------------------------------
// Var.View, Var.Watch ... (value: the window kind).
int VAR_ViewCommand(std::uintptr_t kind);
// Var.AddWatch (0) and Var.DelWatch (1).
int VAR_AddWatchCommand(std::uintptr_t code);
// Adds (0) or removes (1) the expressions of the command line in the Watch
// window (null: only parses them).
void VAR_AddWatchExprs(WindowRecord* window, int code);

// ---- Window handlers ---------------------------------------------------------------------------
void VAR_UpdateWindow(WindowRecord& window);
void VAR_CloseWindow(WindowRecord& window);
// The drawing of View and Watch windows.
int VAR_DrawViewWindow(WindowRecord& window);
// The drawing of Ref windows: the names referenced at the program counter
// (or the tracked address) are collected when it moved, then the entries
// are drawn as a View window's.
int VAR_DrawRefWindow(WindowRecord& window);
// Puts the variables referenced at the address into the Ref window's
// entries (new names first; the oldest entries drop off the end).
void VAR_CollectReferences(VarWindow& window, const AddressValue& address);
// The update of a Ref window with /Track: the tracked address follows the
// data track address (else the program track address) unless the window
// is the active one.
void VAR_UpdateRefWindow(WindowRecord& window);
// The drawing of TABle windows: the elements of the first expression's
// array, one group of display lines each, with the markers of the other
// expressions.
int VAR_DrawTableWindow(WindowRecord& window);
// Scrolls a TABle window so that the element with the index (or the last
// one) is at the top.
void VAR_ScrollTableToIndex(WindowRecord& window, std::int32_t index);
// The drawing of CHAIN windows: the elements of a linked list from the
// first expression's element through the link member that the second
// expression names, with the markers of the further expressions.
int VAR_DrawChainWindow(WindowRecord& window);
// Scrolls a CHAIN window so that the element n steps after the first (or
// the last one) is at the top.
void VAR_ChainGoTo(WindowRecord& window, std::int32_t n);
// The width estimate of a whole expression line; the widest is kept for the
// window's horizontal extent.
int VAR_MeasureEntryWidth(const VarExpr& entry);
// STOre output of the Watch window.
void VAR_StoreWatchWindow(const WindowRecord& window);

// ---- The window commands of the Var group ----------------------------------------------------------
// Enters View, Watch, TABle, CHAIN, AddWatch and DelWatch into the Var
// group and the group into the debugger's root table (start-up).
void VAR_InstallWindows();
