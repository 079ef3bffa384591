// The file and directory argument fetchers and file-name completion.
//
// A file argument is a word (double quotes group blanks) that gets the
// default extension of its file kind when it has none and is expanded against
// the current directory.  A name with "*" or "?" asks the display's file
// dialog for the file when the line is executed; without a display that can
// show one it is a syntax error, so a script never waits for a dialog nobody
// can answer.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/filedialog.h"
#include "core/host/state.h"
#include "window/scr.h"

namespace {

constexpr int kWordMax = 255;  // characters of a file or directory word
constexpr std::uintptr_t kFileHistory = kCbfHistoryAddress;  // the history list of file names
constexpr int kDirectoryEntries = 4096;  // completion lists at most this many entries

struct CbfFileState {
  int kind = 0;  // of the file argument read last (its completion uses it)
  // The last file name used of each kind: the history buffers of the file
  // value items.
  std::array<std::array<char, kPathBuffer>, kCbfFileKinds> lastNames{};
};
CbfFileState g_file;

void CbfFileReset() { g_file = CbfFileState{}; }
KvnResetRegistration g_cbfFileReset(CbfFileReset);

#define CBF_OK_ROW {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"}
#define CBF_END_ROW {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}
CommandEntry g_fileTable[] = {CBF_OK_ROW,
                              {kCmdValueItem, nullptr, nullptr, " <file>  ", kFileHistory, nullptr, nullptr},
                              CBF_END_ROW};
CommandEntry g_dirTable[] = {CBF_OK_ROW,
                             {kCmdValueItem, nullptr, nullptr, " <dir>   ", kFileHistory, nullptr, nullptr},
                             CBF_END_ROW};
#undef CBF_OK_ROW
#undef CBF_END_ROW

bool IsSeparator(char c) { return c == '/' || (FILE_Separator() && c == FILE_Separator()); }

void CopyBounded(char* path, std::string_view text) {
  const std::size_t n = std::min(text.size(), kPathMax);
  std::memcpy(path, text.data(), n);
  path[n] = '\0';
}

// The offset in the parse text of character `index` of a word that starts at
// `start` (the double quotes of the text are not part of the word).
std::size_t OffsetInText(std::size_t start, std::size_t index) {
  const char* t = CBF_ParseText();
  const std::size_t size = std::strlen(t);
  std::size_t c = std::min(start, size);
  for (std::size_t k = 0; c < size && k < index; ++c)
    if (t[c] != '"') ++k;
  while (c < size && t[c] == '"') ++c;
  return c;
}

// "##file_errsyntax" at character `index` of the word, with the name as the
// search item.
[[noreturn]] void SyntaxError(const std::string& name, std::size_t start, std::size_t index) {
  WIN_SetSearchItem(std::string_view(name).substr(0, kSearchItemMax));
  CBF_SetParseCursor(OffsetInText(start, index));
  CBF_Error("##file_errsyntax");
}

// The index in name of the character where the expansion failed.
std::size_t FailIndex(const std::string& name, const char* bad) {
  const char* begin = name.c_str();
  return bad >= begin && bad <= begin + name.size() ? static_cast<std::size_t>(bad - begin) : 0;
}

// A display that can show the file dialog.
bool DisplayCanBrowse() { return SCR_CanShowDialog(); }

// In execution mode a name with a wildcard goes to the dialog; without a
// display it is refused at the first wildcard of the word.
void Browse(const std::string& word, const char* path, std::size_t start, bool directory, int kind, int dialogFlags) {
  if (CBF_ExecutionMode() == kCbfPreview || !CBF_HasWildcard(path)) return;
  if (!DisplayCanBrowse()) {
    const std::size_t at = word.find_first_of("*?");
    SyntaxError(word, start, at == std::string::npos ? 0 : at);
  }
  if (directory) {
    CBF_BrowseDirArg(path, start, nullptr);
  } else {
    CBF_BrowseFileArg(path, start, kind, dialogFlags, nullptr);
  }
}

// Reads the word of a file or directory level already pushed; a lone ","
// counts as absent.
std::string ReadWord(CommandEntry* table) {
  CBF_Accept(&table[1]);
  const std::size_t start = CBF_ParseCursor();
  CBF_QuotedWordArg(nullptr, kWordMax, nullptr);
  // The level's token ends with the word (its history takes the word).
  std::size_t end = CBF_ParseCursor();
  while (end > start && CbfIsBlank(CBF_ParseText()[end - 1])) --end;
  if (CbfTop().accepted == &table[1] && end > start) CbfTop().end = static_cast<std::int16_t>(end);
  std::string word = CBF_KeywordBuffer();
  if (word == ",") word.clear();
  return word;
}

// ---- Completion ---------------------------------------------------------------------------

bool HasExtension(const char* name, const char* extension) {
  const char* dot = FILE_FindExtension(name);
  return dot && FILE_CompareNames(dot, extension) == 0;
}

std::string Quoted(const std::string& text) {
  return text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
}

int Complete(const char* text, bool directoriesOnly) {
  // The argument: up to the first blank outside double quotes, quotes dropped.
  std::string argument;
  bool quoted = false;
  for (const char* p = text ? text : ""; *p && *p != '\n'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (*p == ' ' || *p == '\t')) break;
    argument += *p;
  }
  const int kind = g_file.kind;
  if (argument.empty()) {
    const char* last = g_file.lastNames[static_cast<std::size_t>(kind)].data();
    if (!directoriesOnly && *last) CBF_AddCompletion(Quoted(last).c_str());
    return 1;
  }
  std::size_t cut = argument.size();
  while (cut > 0 && !IsSeparator(argument[cut - 1])) --cut;
  const std::string directory = argument.substr(0, cut);
  std::string pattern = argument.substr(cut);
  if (pattern.empty() || pattern.back() != '*') pattern += '*';

  char extension[16];
  CBF_CopyDefaultExtension(extension, sizeof extension, kind);
  if (FILE_OpenDirectory(directory.c_str(), pattern.c_str(), 0) < 0) return 1;
  std::array<std::uint8_t, 8192> buffer;
  int listed = 0;
  for (;;) {
    std::uint32_t bytes = 0;
    const int n = FILE_ReadDirectory(&bytes, buffer.data(), 256, buffer.size());
    if (n <= 0) break;
    for (std::size_t at = 0; at + 3 <= bytes;) {
      const std::size_t size = buffer[at];
      if (size < 3 || at + size > bytes) break;
      const bool isDirectory = buffer[at + 1] != 0;
      const char* name = reinterpret_cast<const char*>(&buffer[at + 2]);
      at += size;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (directoriesOnly && !isDirectory) continue;
      if (!isDirectory && *extension && !HasExtension(name, extension)) continue;
      std::string candidate = directory + name;
      if (isDirectory) candidate += '/';
      CBF_AddCompletion(Quoted(candidate).c_str());
    }
    listed += n;
    if (listed >= kDirectoryEntries) break;
  }
  FILE_CloseDirectory();
  return 1;
}

}  // namespace

// ---- Fetchers ----------------------------------------------------------------------------

int CBF_FileArg(char* path, int flags) {
  const int kind = (flags & 0xFF) < kCbfFileKinds ? (flags & 0xFF) : 1;
  const int absent = flags & kCbfFileAbsentMask;
  path[0] = '\0';
  g_file.kind = kind;
  char* last = g_file.lastNames[static_cast<std::size_t>(kind)].data();
  g_fileTable[1].longName = last;
  CBF_SkipBlanks();
  const std::size_t start = CBF_ParseCursor();
  // The accept row is offered only when the name may be left out.
  CBF_PushWithCallback(absent ? g_fileTable : &g_fileTable[1], &CBF_CompleteFileName);
  std::string word = ReadWord(g_fileTable);
  if (word.empty()) {
    switch (absent) {
      case kCbfFileDefaultKvn:
        word = "kvn";
        break;
      case kCbfFileOptional:
        CBF_Accept(&g_fileTable[0]);
        return 0;
      case kCbfFileLast:
        if (!*last) CBF_ErrorAtArg("##cbf_morearg");
        CBF_Accept(&g_fileTable[0]);
        CopyBounded(path, last);
        return 1;
      default:
        CBF_ErrorAtArg("##cbf_morearg");
    }
  }
  if (word[0] == '(') {
    CopyBounded(path, word);
    return 1;
  }
  std::string name = word;
  if (!FILE_FindExtension(name.c_str())) {
    char extension[16];
    CBF_CopyDefaultExtension(extension, sizeof extension, kind);
    name += extension;
  }
  if (const char* bad = FILE_ExpandPathDefault(path, name.c_str())) {
    path[0] = '\0';
    SyntaxError(name, start, FailIndex(name, bad));
  }
  Browse(word, path, start, false, kind, (flags >> 11) & 3);
  if (CBF_ExecutionMode() != kCbfPreview) CopyBounded(last, path);
  return 1;
}

int CBF_DirArgIn(char* path, const char* base) {
  path[0] = '\0';
  CBF_SkipBlanks();
  const std::size_t start = CBF_ParseCursor();
  CBF_PushWithCallback(g_dirTable, &CBF_CompleteDirName);
  const std::string word = ReadWord(g_dirTable);
  if (word.empty()) {
    CBF_Accept(&g_dirTable[0]);
    return 0;
  }
  if (word == "+" || word == "++" || word == "-" || word == "--") {
    CopyBounded(path, word);
    return 1;
  }
  std::string name = word;
  if (name == "." || name == "..") name += '/';
  if (const char* bad = FILE_ExpandPath(path, name.c_str(), base ? base : FILE_CurrentDir().c_str())) {
    path[0] = '\0';
    SyntaxError(name, start, FailIndex(name, bad));
  }
  // A trailing separator goes, unless the path is a root ("/", "c:/").
  std::size_t n = std::strlen(path);
  const bool root = n == 1 || (n == 3 && path[1] == ':');
  if (n > 1 && !root && IsSeparator(path[n - 1])) path[--n] = '\0';
  Browse(word, path, start, true, 0, 0);
  return 1;
}

int CBF_DirArg(char* path) { return CBF_DirArgIn(path, FILE_CurrentDir().c_str()); }

int CBF_CompleteFileName(const char* text, int*) { return Complete(text, false); }

int CBF_CompleteDirName(const char* text, int*) { return Complete(text, true); }

const char* CBF_LastFileName(int kind) {
  if (kind < 0 || kind >= kCbfFileKinds) return "";
  return g_file.lastNames[static_cast<std::size_t>(kind)].data();
}
