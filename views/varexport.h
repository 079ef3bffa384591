// Var.EXPORT: the values of expressions written to a file in CSV instead of
// being shown in a window.  The command takes a file name and then the
// arguments of Var.View; the View window that they define is printed in
// full into the file and closed again.
#pragma once

#include <cstdint>

struct CommandEntry;

// Var.EXPORT <file> [%<format>] <expression> ...
int VAR_ExportCommand(std::uintptr_t value);

// Enters Var.EXPORT into the Var group (start-up).
void VAR_InstallExportCommand();
