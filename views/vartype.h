// Type descriptions of the variable views: the text of a type of the
// symbol database (its kind, size, representation and, for structures,
// unions, classes and enumerations, the members), the Var.TYPE window that
// shows it for expressions and the Var.INFO window that shows the symbol
// information of an expression.
#pragma once

#include <cstdint>

struct CommandEntry;
struct SymbolRecord;
struct TypeRecord;
struct VarExpr;
struct WindowRecord;

// Writes the description of the type at the output cursor.  Member lists
// break their lines while levels (the nesting levels that may still break
// lines) is at least 1; with 0 everything stays on one line and the list
// stops before an item once the cursor passed the column limit.  The
// details are chosen by the working display format (VAR_CurrentFormat).
void VAR_DescribeType(const TypeRecord* type, int columnLimit, int levels);

// The widest column a description reached since the last reset (for the
// horizontal extent of a window).
int VAR_DescribedWidth();
void VAR_ResetDescribedWidth();

// One Var.TYPE line of an evaluated entry: the name of the value's type, a
// blank, the expression text and the description (all levels of the entry's
// open level may break lines).
void VAR_PrintTypeLine(const VarExpr& entry);

// Var.TYPE (value 0) and Var.INFO (value 1).
int VAR_TypeCommand(std::uintptr_t value);
// The draw handlers of both windows.
int VAR_DrawTypeWindow(WindowRecord& window);
int VAR_DrawInfoWindow(WindowRecord& window);

// The symbol information writer of the Var.INFO window, given by the owner
// of the symbol information window: writes the text, symbol (may be null)
// and type (may be null) from the output cursor; returns 1 when the content
// ended inside the area, else 2.  Width and lines (may be null) receive the
// widest line plus one and the lines written.  Without a writer the window
// stays empty.
using VarInfoWriter = int (*)(const char* text, const SymbolRecord* symbol, const TypeRecord* type, int* width,
                              int* lines);
void VAR_SetInfoWriter(VarInfoWriter writer);

// The rows of Var.TYPE and Var.INFO.
extern CommandEntry VAR_TypeCommands[];
// Enters them into the Var group (start-up).
void VAR_InstallTypeCommands();
