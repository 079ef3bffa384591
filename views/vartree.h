// The symbol windows of the variable views: Var.PATtern lists the global and
// static variables whose names (and types) match patterns, one variable per
// line with its value; Var.TREE shows the tree of programs, modules and
// their variables with the values of the variables.  Both draw every line
// through the value formatter's symbol lines (views/varfmt.h) with the
// window's own display format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hll/hll.h"
#include "symbols/symlist.h"
#include "views/varformat.h"

struct CommandEntry;
struct SymbolRecord;
struct WindowRecord;

// Path components of a Var.PATtern window: program, module, name.
inline constexpr int kVarPatternComponents = 3;

// The record of a Var.PATtern window.
struct VarPatternWindow {
  VarFormat format;
  // The path pattern: empty components match everything.
  std::array<std::string, kVarPatternComponents> components;
  std::string typePattern;  // empty: any type
  std::uint32_t generation = 0;  // of the symbol database at the last collection
  std::vector<const SymbolRecord*> matches;
  // The values of the lines are made in this context's arena.
  HllContext context;
};

// The record of a Var.TREE window.
struct VarTreeWindow {
  ListModel model;
  VarFormat format;
  HllContext context;
};

// The record of a window (null for other windows).
VarPatternWindow* VAR_PatternWindowOf(WindowRecord* window);
VarTreeWindow* VAR_TreeWindowOf(WindowRecord* window);

// Collects the matching global and static variables again.
void VAR_PatternRefresh(VarPatternWindow& window);

// Define and open the windows with a copy of the display format; null when
// the window system made none.
WindowRecord* VAR_OpenPatternWindow(const VarFormat& format,
                                    const std::array<std::string, kVarPatternComponents>& components,
                                    const std::string& typePattern);
WindowRecord* VAR_OpenTreeWindow(const VarFormat& format);

// Draw handlers: 1 everything drawn (also after an error was shown), 2 the
// content continues below the visible area.
int VAR_PatternDraw(WindowRecord& window);
int VAR_TreeDraw(WindowRecord& window);

// Var.PATtern [path-pattern [type-pattern]] and Var.TREE [%option ...].
int VAR_PatternCommand(std::uintptr_t value);
int VAR_TreeCommand(std::uintptr_t value);
// The rows of the two commands in the Var group.
const CommandEntry* VAR_SymbolWindowRows();
