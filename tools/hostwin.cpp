// The STOre writers of the window layout and the search in a window's body.
#include "tools/hostwin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/dev.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/ui.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "tools/store.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

constexpr std::size_t kSearchTextMax = 100;
constexpr std::uint32_t kNoSearchAttribute = 0xF0;  // cells from this attribute byte on are not searched
constexpr int kNone = -0x40000000;

struct HostWinState {
  std::string text;   // the last search
  bool matchCase = false;
  int window = -1;    // the window of the last match and its place (content cells)
  int line = kNone;
  int column = kNone;
};
HostWinState g_hostWin;
void HostWinReset() { g_hostWin = HostWinState{}; }
KvnResetRegistration g_hostWinReset(HostWinReset);

struct VisibleBody {
  int lines = 0;
  int columns = 0;
};

VisibleBody Visible(const WindowRecord& w) {
  VisibleBody v;
  v.lines = std::clamp(w.geometry.height - w.geometry.shownTop, 0, std::max(w.bufferHeight - w.bufferTop, 0));
  v.columns = std::clamp(w.geometry.width - w.geometry.shownLeft, 0, std::max(w.bufferWidth - w.bufferLeft, 0));
  return v;
}

// The visible body line as text; cells that take no part in searching become
// zero bytes, which match nothing.
std::string BodyLine(const WindowRecord& w, int line, int columns, bool matchCase) {
  std::string text(static_cast<std::size_t>(columns), '\0');
  const std::size_t row = static_cast<std::size_t>(w.bufferTop + line) * static_cast<std::size_t>(w.bufferWidth);
  for (int c = 0; c < columns; ++c) {
    const std::uint32_t cell = w.cells[row + static_cast<std::size_t>(w.bufferLeft + c)];
    if (((cell >> 8) & 0xFF) >= kNoSearchAttribute) continue;
    const char ch = static_cast<char>(cell & 0xFF);
    text[static_cast<std::size_t>(c)] =
        matchCase ? ch : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return text;
}

// Searches the visible body from the content place (line, column) on,
// that place included; true with the place of the match.
bool SearchVisible(const WindowRecord& w, const std::string& needle, bool back, bool matchCase, int& line,
                   int& column) {
  const VisibleBody v = Visible(w);
  const int top = w.geometry.scrollLine;
  const int left = w.geometry.scrollColumn;
  const int n = static_cast<int>(needle.size());
  for (int i = 0; i < v.lines; ++i) {
    const int l = back ? v.lines - 1 - i : i;
    const int contentLine = top + l;
    if (!back && contentLine < line) continue;
    if (back && contentLine > line) continue;
    const std::string text = BodyLine(w, l, v.columns, matchCase);
    for (int k = 0; k + n <= v.columns; ++k) {
      const int c = back ? v.columns - n - k : k;
      const int contentColumn = left + c;
      if (contentLine == line && (back ? contentColumn > column : contentColumn < column)) continue;
      if (text.compare(static_cast<std::size_t>(c), needle.size(), needle) == 0) {
        line = contentLine;
        column = contentColumn;
        return true;
      }
    }
  }
  return false;
}

// Scrolls the current window by a page; false when it did not move.
bool ScrollPage(WindowRecord& w, bool back) {
  const int before = w.geometry.scrollLine;
  const int page = std::max(w.geometry.height - w.geometry.shownTop - 2, 1);
  WIN_ResetScrollRequest();
  WIN_ScrollRequest().lineStep = back ? -page : page;
  WIN_RunScrollHandler();
  WIN_ResetScrollRequest();
  if (w.geometry.scrollLine == before) return false;
  WIN_DrawCurrent();
  return true;
}

int Search(WindowRecord& w, bool back, std::int64_t count) {
  std::string needle = g_hostWin.text;
  if (!g_hostWin.matchCase)
    for (char& c : needle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const int number = w.number;
  int line = kNone, column = kNone;
  if (g_hostWin.window == w.number && g_hostWin.line != kNone) {
    line = g_hostWin.line;
    column = g_hostWin.column + (back ? -1 : 1);
  } else if (back) {
    line = -kNone;
    column = -kNone;
  }
  const WindowGeometry start = w.geometry;
  bool found = SearchVisible(w, needle, back, g_hostWin.matchCase, line, column);
  // The content height bounds the pages to look at, whatever the scroll handler does.
  std::int64_t searched = Visible(w).lines;
  for (long pages = 0; !found && pages <= std::max(w.contentHeight, 0); ++pages) {
    if (count >= 0 && searched >= count) break;
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return 1;
    }
    if (!ScrollPage(w, back) || WIN_ByNumber(number) != &w) break;
    searched += Visible(w).lines;
    line = back ? w.geometry.scrollLine + Visible(w).lines - 1 : w.geometry.scrollLine;
    column = back ? -kNone : kNone;
    found = SearchVisible(w, needle, back, g_hostWin.matchCase, line, column);
  }
  if (WIN_ByNumber(number) != &w) return 1;
  const std::string quoted = "\"" + g_hostWin.text + "\"";
  if (!found) {
    if (w.geometry.scrollLine != start.scrollLine || w.geometry.scrollColumn != start.scrollColumn) {
      w.geometry.scrollLine = start.scrollLine;
      w.geometry.scrollColumn = start.scrollColumn;
      w.redraw |= kRedrawFull;
      WIN_DrawCurrent();
    }
    g_hostWin.window = -1;
    WIN_Info(quoted + " not found.");
    return 1;
  }
  g_hostWin.window = w.number;
  g_hostWin.line = line;
  g_hostWin.column = column;
  WIN_SetSelection(w, column, column + static_cast<int>(g_hostWin.text.size()) - 1, line);
  WIN_Info(quoted + " found.");
  return 1;
}

}  // namespace

// ---- The window layout as commands ----------------------------------------------------------

namespace {

// A number of character cells as a decimal fraction.
std::string Cells(int pixels, int cell) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5g", static_cast<double>(pixels) / std::max(cell, 1));
  std::string t = text;
  if (t.find('.') == std::string::npos && t.find('e') == std::string::npos) t += ".0";
  return t;
}

std::string Dec(long value) { return std::to_string(value) + "."; }

// The command of a window as its title keeps it: the device prompt, the
// window prefixes, then the command; empty for windows without one.
struct WindowCommand {
  std::string device;   // "B::", "::" ...
  std::string command;
};

WindowCommand CommandOf(const WindowRecord& w) {
  WindowCommand c;
  const std::size_t at = w.title.find("::");
  if (at == std::string::npos) return c;
  c.device = w.title.substr(0, at + 2);
  std::string rest = w.title.substr(at + 2);
  static constexpr const char* kPrefixes[] = {"wf.", "wb.", "wr.", "wt.", "we.", "ws.", "wm.", "wl."};
  for (bool again = true; again;) {
    again = false;
    for (const char* p : kPrefixes) {
      if (rest.rfind(p, 0) == 0) {
        rest.erase(0, 3);
        again = true;
      }
    }
  }
  c.command = rest;
  return c;
}

bool IsCommandWindow(const WindowRecord& w) { return !CommandOf(w).command.empty(); }

}  // namespace

void COM_StoreWinPos(const WindowRecord& w) {
  const WinScreenGeometry& s = WIN_Screen();
  const int x = w.pixelX > 0 ? w.pixelX : w.geometry.column * std::max(s.cellWidth, 1);
  const int y = w.pixelY > 0 ? w.pixelY : w.geometry.line * std::max(s.cellHeight, 1);
  std::string line = "WINPOS " + Cells(x, s.cellWidth) + " " + Cells(y, s.cellHeight) + " " +
                     Dec(w.geometry.width) + " " + Dec(w.geometry.height) + " " + Dec(w.geometry.shownTop) + " " +
                     Dec(w.geometry.shownLeft) + " " + w.name;
  if (w.visibility & kWinIconified) {
    line += " ICONIC";
  } else if (!w.displayTitle.empty()) {
    line += " NORMAL";
  }
  if (!w.displayTitle.empty()) line += " \"" + w.displayTitle + "\"";
  COM_StoreLine(line.c_str());
}

void COM_StoreWindowEntry(const WindowRecord& w, bool withPan) {
  const WindowCommand c = CommandOf(w);
  if (c.command.empty()) return;
  if (w.store) {
    w.store(w);
    return;
  }
  COM_StoreWinPos(w);
  std::string tabs;
  for (std::int32_t width : w.columns) {
    if (width == -1) break;
    if (width < 0) continue;
    tabs += " " + Dec(width);
  }
  if (!tabs.empty()) COM_StoreLine(("WINTABS" + tabs).c_str());
  std::string command;
  if (w.extended) command += "we.";
  if (w.transparent) command += "wt.";
  if (w.freeze & (kFreezeFrozen | kFreezeRequested)) command += "wf.";
  if (w.fontKind == 1) command += "ws.";
  if (w.fontKind == 2) command += "wl.";
  const SystemDevice* lineDevice = DEV_CommandLineDevice();
  const std::string linePrompt = lineDevice ? lineDevice->prompt : "";
  if (c.device != linePrompt) command = c.device + command;
  command += c.command;
  COM_StoreLine(command.c_str());
  if (withPan && (w.geometry.scrollColumn != 0 || w.geometry.scrollLine != 0))
    COM_StoreLine(("WINPAN " + Dec(w.geometry.scrollColumn) + " " + Dec(w.geometry.scrollLine)).c_str());
  COM_StoreNewline();
}

int COM_StoreWinPage(std::uintptr_t) {
  COM_StoreLine("WINCLEAR");
  const int page = WIN_CurrentPage();
  for (int i = WIN_Count() - 1; i >= 0; --i) {
    const WindowRecord* w = WIN_At(i);
    if (w->page == page && !w->resist && IsCommandWindow(*w)) COM_StoreWindowEntry(*w, true);
  }
  return 1;
}

int COM_StoreWinTop(std::uintptr_t) {
  const WindowRecord* top = WIN_Count() > 0 ? WIN_At(0) : nullptr;
  if (top && top->page == WIN_CurrentPage() && IsCommandWindow(*top)) COM_StoreWindowEntry(*top, true);
  return 1;
}

int COM_StoreWindows(std::uintptr_t) {
  SCR_RequestMainGeometry();
  COM_StoreOnOff("TOOLBAR", MENU_ToolbarSwitch() ? 1 : 0);
  COM_StoreOnOff("STATUSBAR", MENU_StatusBarSwitch() ? 1 : 0);
  if (SCR_CommandLineIsWindow()) {
    // The display reports the command line's window as its main geometry.
    const WinScreenGeometry& s = WIN_Screen();
    const WinMainGeometry& g = WIN_MainGeometry();
    COM_StoreLine(("CMDPOS " + Cells(g.x, s.cellWidth) + " " + Cells(g.y, s.cellHeight) + " " +
                   Dec(g.width / std::max(s.cellWidth, 1)) + " " + Dec(g.height / std::max(s.cellHeight, 1)))
                      .c_str());
  }
  const int current = WIN_CurrentPage();
  const int pages = WIN_PageCount();
  if (pages == 0 || !WIN_Page(current)) return 1;  // no window system
  COM_StoreLine("WINPAGE.RESET");
  COM_StoreNewline();
  if (pages > 1) {
    COM_StoreLine(("WINPAGE.CREATE " + WIN_Page(0)->name).c_str());
    COM_StoreNewline();
    for (int i = WIN_Count() - 1; i >= 0; --i) {
      const WindowRecord* w = WIN_At(i);
      if (w->resist && IsCommandWindow(*w)) COM_StoreWindowEntry(*w, true);
    }
  }
  for (int page = 0; page < pages; ++page) {
    WIN_SelectPage(page, false);
    COM_StoreWinPage(0);
    if (page + 1 < pages) {
      COM_StoreLine(("WINPAGE.CREATE " + WIN_Page(page + 1)->name).c_str());
      COM_StoreNewline();
    }
  }
  WIN_SelectPage(current, false);
  COM_StoreLine(("WINPAGE.SELECT " + WIN_Page(current)->name).c_str());
  COM_StoreNewline();
  return 1;
}

int COM_WindowCommand(int options, std::string_view text) { return COM_WindowSearch(options, text, -1); }

int COM_WindowSearch(int options, std::string_view text, std::int64_t count) {
  WindowRecord* w = WIN_Current();
  if (!w || WIN_IsDirty()) return 0;
  if (text.size() > kSearchTextMax) return 0;
  // A text window of the display searched its own text and selected a match.
  if (options & kWinCmdSearchedByDisplay) {
    if (!(options & kWinCmdFound) && !text.empty()) WIN_Info("\"" + std::string(text) + "\" not found.");
    return 1;
  }
  if (!text.empty()) {
    g_hostWin.text.assign(text);
    g_hostWin.matchCase = (options & kWinCmdCase) != 0;
  }
  if (g_hostWin.text.empty()) return 0;
  return Search(*w, (options & kWinCmdBack) != 0, count);
}
