// Minimal for now: the window commands and the store writers that window
// records carry come with the host window commands; until then the window
// components of STOre write no lines, and the window command of a window text
// event is the search in the window's body.
#include "tools/hostwin.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/message.h"
#include "core/state.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "window/win.h"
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

int Search(WindowRecord& w, bool back) {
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
  for (long pages = 0; !found && pages <= std::max(w.contentHeight, 0); ++pages) {
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return 1;
    }
    if (!ScrollPage(w, back) || WIN_ByNumber(number) != &w) break;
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

int COM_StoreWindows(std::uintptr_t) { return 1; }
int COM_StoreWinPage(std::uintptr_t) { return 1; }
int COM_StoreWinTop(std::uintptr_t) { return 1; }

int COM_WindowCommand(int options, std::string_view text) {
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
  return Search(*w, (options & kWinCmdBack) != 0);
}
