// The source search window (Data.GREP): a list window that searches a text
// in the source files of the loaded programs and lists each matching line
// with its code address.  The search runs in slices of 100 ms inside the
// draw handler, so input and redraws go on during a long search.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/symsource.h"
#include "symbols/symrec.h"
#include "views/dislist.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kSliceMs = 100;
constexpr int kEvDouble = 4;  // the window event of a double click
constexpr std::uint32_t kSeparatorCell = 0xCC10;
// File headers: the body attribute with its reverse bit.
constexpr std::uint32_t kAttrFileHeader = kAttrBodyMarked;

// The text and pattern read by the command, and the tool rows of the open
// windows by window number.
struct GrepModule {
  std::string text;
  std::string pattern;
  std::uint32_t flags = 0;
  std::map<int, std::vector<ElementEntry>> rows;
};
GrepModule g_grep;
void GrepReset() { g_grep = GrepModule{}; }
KvnResetRegistration g_grepReset(GrepReset);

void PutText(std::string_view text) { WIN_PutTextView(text); }

void Restart(DisGrepState& g) {
  g.state = kGrepLoading;
  g.position = 0;
  g.stored = 0;
  g.hitCount = 0;
  g.top = 0;
  g.generation = SYM_SourceGeneration();
}

// ---- The tool row --------------------------------------------------------------------------------

enum GrepElement : std::uint32_t { kGrepText, kGrepSearch, kGrepWord, kGrepCase, kGrepFileLabel, kGrepFile };

WindowRecord* RowWindow(const ElementEntry& e) {
  WindowRecord* w = WIN_ByNumber(e.number);
  return w && w->draw == &DIS_DrawGrepWindow ? w : nullptr;
}

int CopyOut(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

void CopyIn(char* field, std::size_t capacity, std::string_view text) {
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

int RowValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = RowWindow(e);
  if (!w) return 0;
  DisListState& d = DIS_ListState(*w);
  DisGrepState& g = DIS_GrepState(*w);
  const auto what = static_cast<GrepElement>(e.reserved);
  switch (args.call) {
    case ElementCall::Query: return what == kGrepWord || what == kGrepCase ? 1 : 0;
    case ElementCall::State:
      if (what == kGrepWord) return (g.flags & kSourceSearchWord) ? 1 : 0;
      if (what == kGrepCase) return (g.flags & kSourceSearchCase) ? 1 : 0;
      return 0;
    case ElementCall::Text:
      if (what == kGrepText) return CopyOut(args, d.argument);
      if (what == kGrepFile) return CopyOut(args, g.pattern);
      return 0;
    case ElementCall::Command:
      switch (what) {
        case kGrepText: CopyIn(d.argument, sizeof d.argument, args.text ? args.text : ""); break;
        case kGrepFile: CopyIn(g.pattern, sizeof g.pattern, args.text ? args.text : ""); break;
        case kGrepWord: g.flags ^= kSourceSearchWord; break;
        case kGrepCase: g.flags ^= kSourceSearchCase; break;
        case kGrepSearch: DIS_RestartGrep(*w); break;
        default: break;
      }
      w->redraw |= kRedrawFull;
      return 0;
    default: return 0;
  }
}

CommandEntry kLabelText{kCmdCommand, nullptr, nullptr, "", 0, nullptr, nullptr};
CommandEntry kLabelSearch{kCmdCommand, nullptr, nullptr, "Search", 0, nullptr, nullptr};
CommandEntry kLabelWordBox{kCmdCommand, nullptr, nullptr, "Word", 0, nullptr, nullptr};
CommandEntry kLabelCaseBox{kCmdCommand, nullptr, nullptr, "Case", 0, nullptr, nullptr};
CommandEntry kLabelFile{kCmdCommand, nullptr, nullptr, "File:", 0, nullptr, nullptr};

ElementEntry RowEntry(int window, GrepElement what, const CommandEntry* label, int kind, std::uint32_t word,
                      int column, int end) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(end);  // exclusive end
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = &RowValue;
  e.valueWord = word;
  e.entry = label;
  e.number = window;
  e.reserved = what;
  return e;
}

void PutToolRow(WindowRecord& w) {
  std::vector<ElementEntry>& list = g_grep.rows[w.number];
  list.clear();
  const int n = w.number;
  list.push_back(RowEntry(n, kGrepText, &kLabelText, 5, 255, 0, 26));
  list.push_back(RowEntry(n, kGrepSearch, &kLabelSearch, 3, 0, 26, 35));
  list.push_back(RowEntry(n, kGrepWord, &kLabelWordBox, 1, 1, 35, 42));
  list.push_back(RowEntry(n, kGrepCase, &kLabelCaseBox, 1, 1, 42, 49));
  list.push_back(RowEntry(n, kGrepFileLabel, &kLabelFile, 0, 0, 49, 53));
  list.push_back(RowEntry(n, kGrepFile, &kLabelFile, 5, 255, 53, 68));
  list.push_back(ElementEntry{});
  w.geometry.elements = list.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

// ---- Drawing ------------------------------------------------------------------------------------------

// Runs loading and search steps for at most one slice; true when work is left.
bool RunSlice(DisListState& d, DisGrepState& g) {
  const std::uint32_t startMs = OS_GetTimeMs();
  while (g.state != kGrepDone) {
    if (g.state == kGrepLoading) {
      const std::int32_t handled = SYM_LoadNextSourceFile(g.position, g.pattern);
      if (handled < 0) {
        g.position = 0;
        g.state = kGrepSearching;
      } else {
        g.position = handled + 1;
      }
    } else {
      const std::int32_t next = d.argument[0] == 0 ? -1
                                                    : SYM_SearchSourceFile(g.position, g.pattern, d.argument, g.flags,
                                                                           g.hits, &g.stored, g.capacity, &g.hitCount);
      if (next < 0) {
        g.position = 0;
        g.state = kGrepDone;
      } else {
        g.position = next;
      }
    }
    if (g.state != kGrepDone && OS_GetTimeMs() - startMs >= kSliceMs) return true;
  }
  return false;
}

void PutStatus(WindowRecord& w, const DisListState& d, const DisGrepState& g) {
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(std::max(d.leftWidth - 11, 0), 1);
  WIN_SetAttribute(kAttrHeader);
  const int length = std::max(SYM_SourceListLength(), 0);
  char count[16];
  std::snprintf(count, sizeof count, "%5u", g.hitCount);
  if (g.state == kGrepLoading) {
    w.screen.progress = static_cast<int>(std::min<std::int64_t>(std::int64_t{g.position} * 200 / (length + 1), 200));
    w.screen.progressText = "Loading files...";
    PutText("loading   ");
  } else if (g.state == kGrepSearching) {
    w.screen.progress = static_cast<int>(std::min<std::int64_t>(std::int64_t{g.position} * 200 / (length + 1), 200));
    w.screen.progressText = "Searching...";
    PutText("hits:");
    PutText(count);
  } else {
    w.screen.progress = 255;
    w.screen.progressText.clear();
    PutText("hits:");
    PutText(count);
  }
  WIN_GoTo(d.leftWidth - 1, 1);
  WIN_PutCell(kSeparatorCell);
}

}  // namespace

DisGrepState& DIS_GrepState(WindowRecord& window) {
  return *reinterpret_cast<DisGrepState*>(static_cast<char*>(window.Private()) + sizeof(DisListState));
}

void DIS_ReadGrepArguments() {
  char text[kDisArgumentMax] = {};
  CBF_SkipBlanks();
  CBF_WordArgToBuffer(" <text>  ", text, sizeof text, kCbfWordRequired | 255, nullptr);
  char pattern[kGrepPatternMax + 1] = {};
  // An option follows when there is no pattern.
  if (CBF_ParseText()[CBF_ParseCursor()] != '/')
    CBF_WordArgToBuffer(" <file>  ", pattern, sizeof pattern, 255, nullptr);
  g_grep.text = text;
  g_grep.pattern = pattern;
  if (g_grep.pattern == "*") g_grep.pattern.clear();
}

void DIS_SetGrepOption(std::uint32_t flag) { g_grep.flags |= flag; }
void DIS_ClearGrepOptions() { g_grep.flags = 0; }

void DIS_SetUpGrepWindow(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  DisGrepState& g = DIS_GrepState(w);
  CopyIn(d.argument, sizeof d.argument, g_grep.text);
  CopyIn(g.pattern, sizeof g.pattern, g_grep.pattern);
  g.flags = g_grep.flags;
  g.capacity = kGrepCapacity;
  Restart(g);
  for (DisLine& l : d.lines) {
    l = DisLine{};
    l.offset = kDisNoAddress;
    l.lineKind = -1;
    l.linePosition = -1;
    l.foldNext = -1;
  }
  d.trackingMode = 0;
  w.draw = &DIS_DrawGrepWindow;
  w.scroll = &DIS_ScrollGrepWindow;
  w.elementCommand = &DIS_GrepWindowEvent;
  w.close = &DIS_CloseGrepWindow;
  w.helpKey = kHelpKeyGrepWindow;
  w.contentWidth = 0;
  PutToolRow(w);
}

void DIS_RestartGrep(WindowRecord& w) {
  WIN_ClearInputFocus();
  w.geometry.scrollColumn = 0;
  Restart(DIS_GrepState(w));
  w.redraw |= kRedrawFull;
}

int DIS_DrawGrepWindow(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  DisGrepState& g = DIS_GrepState(w);
  // A new set of programs or sources starts the search again.
  if (g.generation != SYM_SourceGeneration()) Restart(g);
  w.redraw |= kRedrawElements;
  if (RunSlice(d, g)) w.redraw |= kRedrawFull;  // the search goes on in the next pass
  if (d.needHeader) DIS_PrintColumnHeader(w);
  PutStatus(w, d, g);

  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int y0 = c.firstLine;
  const int visible = std::max(c.lastLine - c.firstLine + 1, 0);
  d.visibleLines = visible;
  const int slots = std::min(visible + 1, kDisLineArea - 1);
  std::size_t widest = 0;
  std::string text;
  for (int i = 0; i < slots; ++i) {
    DisLine& l = d.lines[i];
    l = DisLine{};
    l.offset = kDisNoAddress;
    l.lineKind = -1;
    l.linePosition = -1;
    l.foldNext = -1;
    const std::int64_t index = std::int64_t{g.top} + i;
    const bool shown = i < visible;
    if (shown) {
      WIN_GoTo(0, y0 + i);
      WIN_SetAttribute(kAttrBody);
    }
    if (index >= g.stored) {
      if (shown) WIN_ClearToEol(kAttrBody | ' ');
      continue;
    }
    const SourceHit& hit = g.hits[index];
    const LineRecord* record = SYM_SourceHitRecord(hit.file, hit.line);
    if (record) {
      l.offset = record->start;
      l.access = SYM_LineRecordAccess(record) ? SYM_LineRecordAccess(record) : d.topAccess;
      l.length = record->end - record->start + 1;
    }
    if (hit.line < 0) {
      text = SYM_SourceHitFileName(hit.file);
      if (shown) {
        WIN_SetAttribute(kAttrFileHeader);
        PutText(text);
        WIN_SetAttribute(kAttrBody);
        WIN_ClearToEol(kAttrBody | ' ');
      }
    } else {
      l.lineKind = 1;
      l.sourceLine = static_cast<std::uint32_t>(hit.line) + 1;
      l.textPresent = SYM_SourceHitText(hit.file, hit.line, text) ? 1 : 0;
      if (!l.textPresent) text.clear();
      if (shown) {
        PutText(text);
        WIN_ClearToEol(kAttrBody | ' ');
      }
    }
    widest = std::max(widest, text.size());
  }
  d.lineCount = slots;
  int width = 0;
  for (int i = 0; i < 4; ++i) width += std::max(d.columns[i], 0);
  w.contentWidth = std::max<std::int32_t>(width, static_cast<std::int32_t>(std::min<std::size_t>(widest, 4000)));
  DIS_PrintLeftColumns(w, d, y0, std::min(slots, visible));
  WIN_SelectArea(kAreaBody);
  WIN_SetLineScrollRaw(static_cast<int>(g.stored), static_cast<int>(g.top), std::max(visible, 1));
  d.drawn = 1;
  return 1;
}

int DIS_ScrollGrepWindow(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  DisGrepState& g = DIS_GrepState(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  request = WinScrollRequest{};
  w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  const std::int64_t last = std::max<std::int64_t>(std::int64_t{g.stored} - std::max(d.visibleLines, 1), 0);
  const std::int64_t top = std::clamp<std::int64_t>(std::int64_t{g.top} + lines, 0, last);
  g.top = static_cast<std::uint32_t>(top);
  w.redraw |= kRedrawFull;
  return 2;
}

int DIS_GrepWindowEvent(WindowRecord& w, int code) {
  DisListState& d = DIS_ListState(w);
  switch (code) {
    case kElementUsed: return WIN_ElementCommand(w, code);
    case kEvDouble: {
      const int line = WIN_Pointer().contentLine - w.geometry.scrollLine;
      if (line < 0 || line >= d.lineCount || line >= kDisLineArea) return 1;
      const DisLine& l = d.lines[line];
      if (l.lineKind != 1 || l.offset == kDisNoAddress) return 1;
      char address[64];
      const AddressValue at{l.offset, l.access};
      const int n = EMU_FormatAddress(address, &at);
      const std::string command = std::string(d.apu ? "APU.List " : "Data.List ") +
                                  std::string(address, static_cast<std::size_t>(std::max(n, 0)));
      return WIN_ExecWindowCommand(command.c_str());
    }
    default: return DIS_ListWindowEvent(w, code);
  }
}

void DIS_CloseGrepWindow(WindowRecord& w) { g_grep.rows.erase(w.number); }
