// File and directory dialogs for file arguments with wildcards.
//
// Minimal for now: the dialog is opened and the command abandoned; putting
// the chosen name back into the command (the dialog's answer) comes with the
// file commands.
#pragma once

#include <cstddef>

#include "core/cbf.h"

// True when the name holds "*" or "?".
bool CBF_HasWildcard(const char* name);

// When the name holds a wildcard: opens the display's file dialog (kind 1)
// with the name as path and pattern and abandons the command, which runs
// again with the chosen name when the dialog answers.  Returns 0 (nothing
// done) for a name without wildcard.  position is the name's offset in the
// parse text; dialogFlags are the file argument's flag bits 11 and 12.
int CBF_BrowseFileArg(const char* name, std::size_t position, int kind, int dialogFlags, CbfCompletionFn completion);
// The same for directory arguments (dialog kind 8).
int CBF_BrowseDirArg(const char* name, std::size_t position, CbfCompletionFn completion);
