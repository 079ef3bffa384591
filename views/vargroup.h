// The Var command group of the debugger: its table and the rows that the
// owners of the variable commands put into it.
//
// The group's first row is its default command (Var.set, run when the group
// is followed by something that is not a sub-command); every other row
// comes from an owner, which registers its own table at start-up
// (VAR_RegisterCommandRows).  The rows are searched in the order they were
// registered.
#pragma once

struct CommandEntry;

// The table of the group "Var" ("V").
extern CommandEntry VAR_CommandTable[];

// Appends the rows of an owner's table (up to its end row) to the group; a
// row already entered is not entered twice.
void VAR_RegisterCommandRows(const CommandEntry* rows);

// Enters the group into the debugger's root table (once is enough; repeated
// calls do nothing more).
void VAR_RegisterGroup();
