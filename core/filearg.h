// Description files (menus, dialogs): the file-argument service that reads a
// file named in a command, or a default file, or the block that follows the
// command in a running script, and hands its text to the kind's loader.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;

// The loader of a description text: the text is the parse text of a nested
// parse, the cursor at its start.  1 when it loaded, 0 when it reported an
// error.
using FileLoadFn = int (*)(const char* name);
using FileLineCheckFn = int (*)(const char* line);

// One kind of editable description file.
struct FileKind {
  char name[20];
  std::uint32_t kindWord;          // low byte: the file kind of the file argument (19 ".men", 20 ".dlg")
  CommandEntry* keywords;          // the keyword table of the language
  FileLineCheckFn checkLine;       // checks one line as it stands
  FileLineCheckFn checkLineAppend; // checks one line with " \n" appended
  FileLoadFn compile;              // the editor's Compile
  void (*editorHook)();
  CommandEntry* editorButtons;     // null: the editor's default buttons
  std::uint64_t textLimit = 0;     // bytes of text a file of the kind may have (0: no limit)
};

// Results of FILE_GetFileArgument.
inline constexpr int kFileArgNone = 0;      // no name given (modes 1 and 6)
inline constexpr int kFileArgNamed = 1;
inline constexpr int kFileArgDefault = 2;
inline constexpr int kFileArgInline = 3;
inline constexpr int kFileArgFailed = 4;    // the loader reported an error
inline constexpr int kFileArgMissing = -1;  // mode 3: no default file opened

// Modes: bit 1 (2) reads no argument; 1 and 6 return 0 without a name; 3
// returns -1 quietly when no default file opens.  defaultName: names
// separated by control characters, each tried in the system directory.
// inlineAllowed: without a name, while a script runs whose next statement
// opens a block, the block is the text.  keyText: the file must be an
// enciphered description file ("#crypt_invmagic" otherwise, the key not
// tried) and is deciphered with the key (already prepared by the caller);
// its plain text is wiped after the load.
// moreArguments: reads the command's further arguments after the file name
// (before the end of the line is required).  editorAllowed: a named file
// that an editor slot holds is taken as the editor has it (result 3).
int FILE_GetFileArgument(int mode, const char* defaultName, const FileKind& kind, FileLoadFn load,
                         bool inlineAllowed, const char* keyText = nullptr, void (*moreArguments)() = nullptr,
                         bool editorAllowed = false);
// Runs the loader on a text that the caller holds (the edited text of an
// editor window) as FILE_GetFileArgument runs it on a file's text: as the
// parse text of a nested parse.  The loader's result.
int FILE_LoadText(const char* name, const std::string& text, FileLoadFn load);
// The name under which the text was loaded last (the file's path, or
// "(" script ")" for a block).
const char* FILE_LastArgumentName();
