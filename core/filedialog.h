// File and directory dialogs for file arguments with wildcards.
#pragma once

#include <cstddef>

#include "core/cbf.h"

// True when the name holds "*" or "?".
bool CBF_HasWildcard(const char* name);

// The file selector.  When the name holds a wildcard, or is empty and a
// callback is given: the command line is saved and the display's file
// dialog opens with the name's directory and pattern (for an empty name the
// current directory, "*" and the kind's default extension) and as title the
// command line, or "Browse Files" with a callback; a running script halts
// until the dialog answers, and the command is abandoned.  When the user
// picks a file, the name (quoted when it holds blanks) replaces the argument
// in the saved line, which runs as typed; with a callback the callback gets
// the name instead (also the empty one of a cancelled dialog).  Returns 0
// (nothing done) otherwise.  position is the argument's offset in the parse
// text, which ends before the parse cursor; dialogFlags are the file
// argument's flag bits 11 and 12.
int CBF_BrowseFileArg(const char* name, std::size_t position, int kind, int dialogFlags, CbfCompletionFn completion);
// The same for directory arguments with the directory dialog.
int CBF_BrowseDirArg(const char* name, std::size_t position, CbfCompletionFn completion);
