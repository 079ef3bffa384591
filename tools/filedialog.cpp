// The file selector: file and directory arguments with wildcards open the
// display's file dialog; the chosen name takes the argument's place in the
// command line, which then runs again.
#include "tools/filedialog.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/zev.h"
#include "window/scr.h"

namespace {

constexpr int kDialogOpenFile = 1;
constexpr int kDialogDirectory = 8;

// The command waiting for the dialog's answer.
struct Pending {
  std::string line;           // the command line, saved when the dialog opened
  std::size_t from = 0;       // the argument's place in it
  std::size_t to = 0;
  CbfCompletionFn callback = nullptr;  // receives the name instead
  int column = 0;
  bool scriptWasRunning = false;
  bool open = false;  // the dialog is open and its answer still to come
};
Pending g_pending;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string QuotedName(const std::string& name) {
  return name.find_first_of(" \t") == std::string::npos ? name : "\"" + name + "\"";
}

void BrowseDone(int) {
  Pending p = std::exchange(g_pending, {});
  const std::string name = SCR_DialogText();
  if (p.callback) {
    int column = p.column;
    p.callback(name.c_str(), &column);
  } else if (!name.empty()) {
    const std::string line = p.line.substr(0, p.from) + QuotedName(name) + p.line.substr(p.to);
    CBF_ExecuteAsTyped(line.c_str());
  }
  if (p.scriptWasRunning) ZEV_Continue();
}

// Saves the command line, opens the dialog and abandons the command.  The
// argument begins at `position` of the parse text and ends before the
// parse cursor.
[[noreturn]] void OpenAndAbandon(std::string pattern, std::size_t position, int kind, CbfCompletionFn callback) {
  // One answer can come back: a second dialog while the first is open would
  // take the place of the command (or script) that waits for it.
  if (g_pending.open && SCR_DialogCompletion() == &BrowseDone) WIN_Error("!!a file dialog is already open");
  const std::string_view text = CBF_ParseText();
  std::string line(text);
  while (!line.empty() && IsBlank(line.back())) line.pop_back();
  const std::size_t from = std::min(position, line.size());
  std::size_t to = std::min(std::max(CBF_ParseCursor(), from), line.size());
  while (to > from && IsBlank(line[to - 1])) --to;

  Pending p;
  p.line = line;
  p.from = from;
  p.to = to;
  p.callback = callback;
  p.column = static_cast<int>(position);
  p.scriptWasRunning = ZEV_IsRunning();
  p.open = true;
  if (p.scriptWasRunning) ZEV_Halt();
  g_pending = std::move(p);
  SCR_OpenFileDialog(pattern, "", "", callback ? "Browse Files" : g_pending.line, kind, &BrowseDone);
  CBF_Abort();
}

// The dialog's path: the argument, or with a callback and no argument the
// current directory with "*" and the default extension.
std::string PatternOf(const char* name, int kind) {
  if (name && *name) return name;
  char extension[16] = "";
  if (kind >= 0) CBF_CopyDefaultExtension(extension, sizeof extension, kind);
  std::string dir = FILE_CurrentDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "*" + extension;
}

bool Browses(const char* name, CbfCompletionFn callback) {
  return CBF_HasWildcard(name) || (callback && (!name || !*name));
}

}  // namespace

bool CBF_HasWildcard(const char* name) { return name && std::strpbrk(name, "*?") != nullptr; }

int CBF_BrowseFileArg(const char* name, std::size_t position, int kind, int dialogFlags, CbfCompletionFn completion) {
  if (!Browses(name, completion)) return 0;
  OpenAndAbandon(PatternOf(name, kind), position, kDialogOpenFile | ((dialogFlags & 3) << 4), completion);
}

int CBF_BrowseDirArg(const char* name, std::size_t position, CbfCompletionFn completion) {
  if (!Browses(name, completion)) return 0;
  OpenAndAbandon(PatternOf(name, -1), position, kDialogDirectory, completion);
}
