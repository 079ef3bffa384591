// The breakpoint list window of Break.List.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BreakpointEntry;
struct WindowRecord;

// Column widths (0: hidden); a column opens when some entry uses it.
struct BreakListColumns {
  int types = 13;
  int impl = 9;
  int action = 0;
  int options = 0;
  int task = 0;
  int count = 0;
  int data = 0;
  int condition = 0;
  int cmd = 0;
};
BreakListColumns EMU_BreakListColumns();
std::string EMU_BreakListHeader();
// furtherLocation: the entry is a code location of a breakpoint on a
// function after its first one.
std::string EMU_BreakListLine(const BreakpointEntry& entry, bool furtherLocation = false);
// The slots of the table in the order of the window's lines: the table's
// order, except that the entries of a breakpoint on a function follow its
// first one.
struct BreakpointTable;
std::vector<std::uint32_t> EMU_BreakListOrder(const BreakpointTable& table);
int EMU_DrawBreakpointList(WindowRecord& window);
// Selector: 0 main table, 1 on-chip plan, 2 physical, 10 + n comparator bank n.
int EMU_OpenBreakpointList(int selector);
// A text dropped on the window runs as "b.s <text>"; a text with a line
// break is refused.
int EMU_BreakpointListDrop(const std::string& text);
// Events of the window: select, double click (a view of the entry's
// address), Delete key, context menu, dropped text.
int EMU_BreakpointListEvent(WindowRecord& window, int code);
// The selected entry of the last event window: 0 delete, 1 toggle
// enabled/disabled, 2 open the dialog on it; 0 without a selection.
int EMU_BreakpointListAction(int action);
// The information line: the selected address, two blanks and its symbol.
std::string EMU_BreakListInfoLine(WindowRecord& window);
struct CommandEntry;
extern CommandEntry EMU_BreakpointListMenu[];
// The object of an access kind: the memory range or the register; *variable
// is set when the text is an HLL expression.
std::string EMU_FormatBreakpointAccessObject(const BreakpointEntry& entry, bool* variable);

// The Break.SELect window: one line per kind with its implementation choice
// (1 SOFT, 2 HARD, 4 Onchip, 0 AUTO).
std::vector<std::string> EMU_BreakSelectLines();
int EMU_OpenBreakSelectWindow();
