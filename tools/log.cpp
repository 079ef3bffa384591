#include "tools/log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/zev.h"
#include "core/filecmd.h"
#include "tools/store.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr int kFileKindLog = 2;
constexpr int kShownOffMax = 10;
constexpr std::uint32_t kLogMode = kFileWrite | kFileCreate | kFileStartEmpty | kFileText | kFileErrorMask;

struct LogState {
  BufferedFile* file = nullptr;
  std::string name;
  int off = 1;
};
LogState g_log;
void LogReset() { g_log = LogState{}; }
KvnResetRegistration g_logReset(LogReset);

// ---- The LOG window: the end of the open log -------------------------------------------------
int DrawLog(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  const OutputCursor& c = WIN_Cursor();
  std::vector<std::string> lines;
  if (g_log.file) {
    FILE_FlushWindow(g_log.file);
    if (BufferedFile* in = FILE_Open(g_log.name.c_str(), kFileRead)) {
      std::vector<char> line(4096);
      for (;;) {
        const long n = FILE_ReadLine(in, line.data(), static_cast<long>(line.size()));
        if (n < 0) break;
        // The count includes the terminator of a line that ended.
        std::string text(line.data(), strnlen(line.data(), static_cast<std::size_t>(n)));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines.push_back(std::move(text));
      }
      FILE_Close(in);
    }
  }
  const int height = c.lastLine - c.firstLine + 1;
  w.contentHeight = static_cast<int>(lines.size());
  // Unless scrolled, the last lines of the log fill the window.
  const int top = std::max(0, static_cast<int>(lines.size()) - height);
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const std::size_t row = static_cast<std::size_t>(top + y - c.firstLine);
    WIN_GoTo(0, y);
    if (row < lines.size()) WIN_PutTextView(lines[row]);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

int CmdType(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawLog;
  w->name = ":log";
  WIN_Open();
  return 1;
}

int CmdOpen(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileKindLog);
  CBF_EndOfArgs();
  if (g_log.file) WIN_Error("#com_logdef");
  COM_BackupFile(path);
  BufferedFile* f = FILE_Open(path, kLogMode);
  if (!f) WIN_Error(FILE_LastErrorKey());
  g_log.file = f;
  g_log.name = path;
  g_log.off = 0;
  FILE_WriteLine(f, COM_ScriptHeader().c_str());
  FILE_WriteLine(f, "");
  return 1;
}

int CmdClose(std::uintptr_t) {
  CBF_EndOfArgs();
  LOG_Close();
  return 1;
}

int CmdOn(std::uintptr_t) {
  CBF_EndOfArgs();
  if (g_log.file && g_log.off > 0) --g_log.off;
  CBF_SetCommandKind(1);
  return 1;
}

int CmdOff(std::uintptr_t) {
  CBF_EndOfArgs();
  if (g_log.file) ++g_log.off;
  return 1;
}

}  // namespace

CommandEntry LOG_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "TYPE", "  type   ", 0, &CmdType, ":log."},
    {kCmdSubCommand, "OPEN", nullptr, "  OPEN   ", 0, &CmdOpen, ":log.open"},
    {kCmdSubCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &CmdClose, ":log.close"},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 0, &CmdOn, ":log.on"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOff, ":log.off"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

namespace {

std::string StateText() {
  if (!g_log.file) return "log closed.";
  std::string text = "log to " + g_log.name;
  for (int i = 0; i < std::min(g_log.off, kShownOffMax); ++i) text += " OFF";
  return text;
}

}  // namespace

int LOG_CmdGroup(std::uintptr_t value) {
  // The state before the sub-command stands on the message line while it
  // runs; only the state it leaves goes to the message log (and to the
  // console of a run without display), so that opening a log does not
  // report "log closed." first.
  if (CBF_Executing()) WIN_PutMessage(StateText(), nullptr, kMsgInfo, false, kMsgAttrNormal);
  const int result = CBF_SubCommand(value);
  if (CBF_Executing()) LOG_ShowState();
  return result;
}

void LOG_WriteCommand(const char* line, int control) {
  if (!g_log.file || g_log.off != 0 || !line || ZEV_IsSecretLine(line)) return;
  std::string text = control ? "// " : " ";
  text += line;
  FILE_WriteLine(g_log.file, text.c_str());
  // What was logged is on disk even when the program ends abruptly.
  FILE_FlushWindow(g_log.file);
}

void LOG_Close() {
  BufferedFile* f = std::exchange(g_log.file, nullptr);
  g_log.off = 1;
  g_log.name.clear();
  if (f) FILE_Close(f);
}

void LOG_CloseLog() { LOG_Close(); }

void LOG_ShowState() { WIN_Info(StateText()); }

bool LOG_IsOpen() { return g_log.file != nullptr; }
int LOG_OffCount() { return g_log.off; }
