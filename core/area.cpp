// Message areas and the AREA commands.
#include "core/area.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "window/dlg.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr int kColumnsMin = 10;
constexpr int kColumnsMax = 4096;
constexpr int kLinesMin = 2;
constexpr int kLinesMax = 32767;
constexpr std::size_t kLogLineMax = 1023;
constexpr std::size_t kPrintStringMax = 1000;
constexpr std::uint32_t kAreaBits = 0x2001000;
constexpr std::uint32_t kTextCell = 0x2008000;
constexpr std::uint32_t kBlankCell = kTextCell | ' ';

struct MessageArea {
  bool used = false;
  bool changed = false;
  char name[10] = {};  // 9 characters, blank-padded
  int columns = 0;
  int lines = 0;
  int cursorColumn = 0;
  int currentLine = 0;
  int ringStart = 0;
  std::vector<std::uint32_t> cells;
  BufferedFile* log = nullptr;
  std::size_t received = 0;  // lines received since the ring was made
};

// A line typed for ENTER into an AREA window: the window that takes it (its
// number, -1 none) and the line once it was entered.
struct AreaInput {
  int window = -1;
  bool entered = false;
  std::string line;
};

struct AreaState {
  std::array<MessageArea, kAreaMax> areas{};
  int selected = 0;
  std::uint32_t openMode = 0;  // the options of AREA.OPEN being read
  AreaInput input;
};
AreaState g_area;

int DefaultColumns() { return std::clamp(WIN_ScreenColumns() - 2, kColumnsMin, kColumnsMax); }
int DefaultLines() { return std::clamp(WIN_ScreenLines() - 3, kLinesMin, kLinesMax); }

void SetName(MessageArea& a, const char* name) {
  std::snprintf(a.name, sizeof a.name, "%-9.9s", name);
}

std::string Trimmed(const char* name) {
  std::string n = name;
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void MakeRing(MessageArea& a, int columns, int lines) {
  a.columns = columns;
  a.lines = lines;
  a.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines), kBlankCell);
  a.cursorColumn = 0;
  a.currentLine = lines - 1;
  a.ringStart = 0;
  a.received = 0;
  a.changed = true;
}

std::uint32_t* Row(MessageArea& a, int logical) {
  const int physical = (a.ringStart + logical) % a.lines;
  return a.cells.data() + static_cast<std::size_t>(physical) * static_cast<std::size_t>(a.columns);
}

const std::uint32_t* Row(const MessageArea& a, int logical) {
  const int physical = (a.ringStart + logical) % a.lines;
  return a.cells.data() + static_cast<std::size_t>(physical) * static_cast<std::size_t>(a.columns);
}

void TurnRing(MessageArea& a) {
  a.ringStart = (a.ringStart + 1) % a.lines;
  std::uint32_t* last = Row(a, a.lines - 1);
  std::fill(last, last + a.columns, kBlankCell);
  ++a.received;
}

MessageArea* Area(int index) {
  if (index < 0 || index >= kAreaMax || !g_area.areas[static_cast<std::size_t>(index)].used) return nullptr;
  return &g_area.areas[static_cast<std::size_t>(index)];
}

void CreateDefault() {
  MessageArea& a = g_area.areas[0];
  a = MessageArea{};
  a.used = true;
  SetName(a, "A000");
  // The message log keeps every message line whole, however narrow the
  // screen is.
  MakeRing(a, std::max(DefaultColumns(), static_cast<int>(kMessageCells)), DefaultLines());
  g_area.selected = 0;
}

void AreaReset() {
  g_area = AreaState{};
  CreateDefault();
}
KvnResetRegistration g_areaReset(AreaReset);
struct AreaInit {
  AreaInit() { CreateDefault(); }
} g_areaInit;

void WriteLog(int index, MessageArea& a, const std::uint32_t* cells, std::size_t count) {
  if (!a.log) return;
  std::string line;
  count = std::min(count, kLogLineMax);
  line.reserve(count);
  for (std::size_t i = 0; i < count; ++i) line.push_back(static_cast<char>(cells[i] & 0xFF));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  BufferedFile* log = a.log;
  const bool ok = FILE_WriteLine(log, line.c_str()) >= 0;
  // Each line reaches the file at once: a log is read while the program runs.
  if (ok) FILE_FlushWindow(log);
  if (!ok) {
    // The log goes; its error is shown (which logs again, into the ring only).
    a.log = nullptr;
    log->mode &= ~kFileErrorMask;
    FILE_Close(log);
    (void)index;
    WIN_ShowError(FILE_LastErrorKey());
  }
}

// ---- The AREA window -------------------------------------------------------------------------

// The private block of an AREA window: its area and how many lines the view
// stands above the ring's last line.
struct AreaView {
  int area;
  int offset;
};

int DrawAreaWindow(WindowRecord& w);
int DrawAreaDialogWindow(WindowRecord& w);

AreaView* ViewOf(WindowRecord* w) {
  if (!w || (w->draw != &DrawAreaWindow && w->draw != &DrawAreaDialogWindow) || w->privateSize < sizeof(AreaView))
    return nullptr;
  return &w->PrivateAs<AreaView>();
}

int VisibleLines(const WindowRecord& w) {
  return std::max(std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop), 1);
}

// The lines that do not fit the window.
int HiddenLines(const WindowRecord& w, const MessageArea& a) { return std::max(a.lines - VisibleLines(w), 0); }

// The window shows the ring's lines aligned to its bottom: its last line is
// logical line lines - 1 - offset.  The scroll origin follows the offset, so
// that the scroll bar shows the view.
int DrawAreaWindow(WindowRecord& w) {
  AreaView& v = w.PrivateAs<AreaView>();
  const MessageArea* a = Area(v.area);
  if (!a || a->cells.empty()) {
    WIN_SelectArea(kAreaBody);
    WIN_SetAttribute(kAttrBody);
    WIN_ClearArea();
    return 1;
  }
  w.contentWidth = a->columns;
  w.contentHeight = a->lines;
  const int hidden = HiddenLines(w, *a);
  v.offset = std::clamp(v.offset, 0, hidden);
  w.geometry.scrollLine = hidden - v.offset;
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrPlain);
  const OutputCursor& c = WIN_Cursor();
  for (int line = c.firstLine; line <= c.lastLine && line < a->lines; ++line) {
    WIN_GoTo(0, line);
    WIN_PutCells(Row(*a, line), a->columns);
    WIN_ClearToEol(kBlankCell);
  }
  WIN_GoTo(0, std::min(c.lastLine + 1, a->lines));
  WIN_ClearToEnd();
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  return 1;
}

// Scrolling changes the offset; the next draw places the view.
int ScrollAreaWindow(WindowRecord& w) {
  AreaView& v = w.PrivateAs<AreaView>();
  const int result = WIN_ApplyScroll();
  if (const MessageArea* a = Area(v.area)) {
    const int hidden = HiddenLines(w, *a);
    v.offset = std::clamp(hidden - w.geometry.scrollLine, 0, hidden);
  }
  w.redraw |= kRedrawFull;
  return result;
}


void EndInput() {
  AreaInput& in = g_area.input;
  if (in.window < 0) return;
  if (WindowRecord* w = WIN_ByNumber(in.window); w && ViewOf(w) && !DRV_ScreenOff())
    SCR_RemoveWindowCommandLine(*w);
  in.window = -1;
}

// The text that the window's input field hands back (code 115): it is
// written into the area at its cursor, and the waiting script goes on.
int AreaWindowEvent(WindowRecord& w, int code) {
  constexpr int kFieldText = 115;
  AreaInput& in = g_area.input;
  if (code != kFieldText || in.window != w.number) return 0;
  char text[kMessageCells + 1];
  WIN_GetLastPickedText(text, sizeof text);
  const AreaView& v = w.PrivateAs<AreaView>();
  for (const char* p = text; *p; ++p) AREA_PutChar(v.area, *p, 0);
  EndInput();
  in.entered = true;
  in.line = text;
  if (ZEV_HasScriptLevel()) ZEV_Continue();
  return 1;
}

void CloseAreaWindow(WindowRecord& w) {
  if (g_area.input.window == w.number) g_area.input = AreaInput{};
}

// ---- Dialogs in message areas ------------------------------------------------------------

// A window of DIALOG.AREA: the dialog's elements are the display's controls
// in the band above the pane (WIN_Open leaves room for the band), and the
// pane shows the area's lines as the AREA window does.  A display without
// controls of its own gets the elements drawn in cells, which the lines
// then cover, as in the other windows whose band holds controls.
int DrawAreaDialogWindow(WindowRecord& w) {
  const int number = w.number;
  const int status = DLG_Refresh(w);
  // The dialog's UPDATE command may have closed the window.
  if (WIN_ByNumber(number) != &w) return 0;
  if (status == -1) return -1;
  WIN_SetCurrent(&w);
  return DrawAreaWindow(w);
}

// The elements take their events first; what they leave is the area's
// (the line that ENTER waits for).
int AreaDialogEvent(WindowRecord& w, int code) {
  if (WIN_ElementCommand(w, code)) return 1;
  return AreaWindowEvent(w, code);
}

// The dialog leaves the window with it: a dialog that was only loaded for
// it is freed.
void CloseAreaDialogWindow(WindowRecord& w) {
  CloseAreaWindow(w);
  DLG_WindowClosed(w);
}

void OpenAreaWindow(int area) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(AreaView));
  if (!w) return;
  w->PrivateAs<AreaView>() = AreaView{area, 0};
  w->draw = &DrawAreaWindow;
  w->scroll = &ScrollAreaWindow;
  w->elementCommand = &AreaWindowEvent;
  w->close = &CloseAreaWindow;
  const MessageArea* a = Area(area);
  w->contentWidth = a ? a->columns : 80;
  w->contentHeight = a ? a->lines : 1;
  WIN_Open();
}

// ---- Commands ------------------------------------------------------------------------------

int SetOpenOption(std::uintptr_t value) {
  g_area.openMode = static_cast<std::uint32_t>(value);
  return 1;
}

CommandEntry g_openOptions[] = {
    {kCmdOption, "C", "CREATE", " Create  ", kFileWrite | kFileCreate | kFileStartEmpty, &SetOpenOption, nullptr},
    {kCmdOption, "A", "APPEND", " Append  ", kFileWrite | kFileCreate, &SetOpenOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_nameTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdValueItem, nullptr, nullptr, " <area>  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// An optional size value in [low, high]; -1 when absent.
int SizeArg(const char* label, int low, int high) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return -1;
  CBF_TypedArg(kParBinary | kParHex | kParInteger, label);
  const std::int64_t v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v < low) CBF_ErrorAtArg("##cbf_valtoosmall");
  if (v > high) CBF_ErrorAtArg("##cbf_valtoolarge");
  return static_cast<int>(v);
}

// The name word of AREA.Create (any name may be given).
std::string NewNameArg() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return {};
  char name[16];
  CBF_WordArgToBuffer(" <area>  ", name, sizeof name, 9, nullptr);
  return name;
}

int CmdView(std::uintptr_t) {
  const int index = AREA_NameArg();
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  OpenAreaWindow(index < 0 ? 0 : index);
  return 1;
}

int CmdSelect(std::uintptr_t) {
  const int index = AREA_NameArg();
  CBF_EndOfArgs();
  g_area.selected = index < 0 ? 0 : index;
  return 1;
}

int CmdCreate(std::uintptr_t) {
  const std::string name = NewNameArg();
  const int columns = SizeArg(" <cols>  ", kColumnsMin, kColumnsMax);
  const int lines = columns < 0 ? -1 : SizeArg(" <lines> ", kLinesMin, kLinesMax);
  CBF_EndOfArgs();
  const int existing = name.empty() ? -1 : AREA_Find(name.c_str());
  if (existing >= 0) {
    g_area.selected = existing;
    if (columns >= 0) {
      MessageArea& a = g_area.areas[static_cast<std::size_t>(existing)];
      MakeRing(a, columns, lines >= 0 ? lines : DefaultLines());
    }
    return 1;
  }
  const int index = AREA_Create(columns >= 0 ? columns : DefaultColumns(), lines >= 0 ? lines : DefaultLines());
  if (!name.empty()) SetName(g_area.areas[static_cast<std::size_t>(index)], name.c_str());
  g_area.selected = index;
  return 1;
}

int CmdOpen(std::uintptr_t) {
  int index = AREA_NameArg();
  char path[kPathBuffer];
  CBF_FileArg(path, 2);
  g_area.openMode = kFileWrite | kFileCreate | kFileStartEmpty;
  CBF_Options(g_openOptions);
  CBF_EndOfArgs();
  if (index < 0) index = 0;
  MessageArea& a = g_area.areas[static_cast<std::size_t>(index)];
  AREA_CloseLog(index);
  BufferedFile* log = FILE_Open(path, kFileText | g_area.openMode | kFileErrorMask);
  if (!log) WIN_Error(FILE_LastErrorKey());
  if (!(g_area.openMode & kFileStartEmpty)) FILE_Seek64(log, static_cast<std::int64_t>(FILE_GetLength64(log)));
  // Lines are written while messages are shown: a write error there closes
  // the log and is shown, it does not abandon whatever showed the message.
  log->mode &= ~kFileErrorMask;
  a.log = log;
  return 1;
}

int CmdClose(std::uintptr_t) {
  const int index = AREA_NameArg();
  CBF_EndOfArgs();
  if (index >= 0) {
    AREA_CloseLog(index);
  } else {
    for (int i = 0; i < kAreaMax; ++i) AREA_CloseLog(i);
  }
  return 1;
}

int CmdClear(std::uintptr_t) {
  // A name that no area has does nothing.
  CBF_SkipBlanks();
  int index = 0;
  bool known = true;
  if (!CBF_AtEnd()) {
    char name[16];
    CBF_WordArgToBuffer(" <area>  ", name, sizeof name, 9, nullptr);
    index = AREA_Find(name);
    known = index >= 0;
  }
  CBF_EndOfArgs();
  if (!known) return 1;
  MessageArea& a = g_area.areas[static_cast<std::size_t>(index)];
  std::fill(a.cells.begin(), a.cells.end(), kBlankCell);
  a.cursorColumn = 0;
  a.currentLine = a.lines - 1;
  a.ringStart = 0;
  a.received = 0;
  a.changed = true;
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  AREA_Init();
  return 1;
}

}  // namespace

CommandEntry AREA_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "VIEW", nullptr, "  view   ", 0, &CmdView, ":area.view"},
    {kCmdSubCommand, "S", "SELECT", " Select  ", 0, &CmdSelect, ":area.select"},
    {kCmdSubCommand, "CREATE", nullptr, " Create  ", 0, &CmdCreate, ":area.create"},
    {kCmdSubCommand, "OPEN", nullptr, "  OPEN   ", 0, &CmdOpen, ":area.open"},
    {kCmdSubCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &CmdClose, ":area.close"},
    {kCmdSubCommand, "CLEAR", nullptr, "  CLEAR  ", 0, &CmdClear, ":area.clear"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, ":area.reset"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Lines --------------------------------------------------------------------------------

void AREA_PutLine(int area, const std::uint32_t* cells, std::size_t count) {
  MessageArea* a = Area(area);
  if (!a) return;
  a->changed = true;
  if (a->cells.empty()) return;
  if (!cells) count = 0;
  TurnRing(*a);
  std::uint32_t* row = Row(*a, a->lines - 1);
  const std::size_t n = std::min(count, static_cast<std::size_t>(a->columns));
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = cells[i] & ~0x100u;
    if ((c & 0xFD00) == 0x8D00) c &= ~0x900u;
    row[i] = c | kAreaBits;
  }
  WriteLog(area, *a, cells, count);
}

void AREA_PrintString(int area, const char* text) {
  std::uint32_t cells[kPrintStringMax];
  std::size_t n = 0;
  for (const char* p = text ? text : ""; *p && n < kPrintStringMax; ++p)
    cells[n++] = kTextCell | static_cast<std::uint8_t>(*p);
  AREA_PutLine(area, cells, n);
}

void AREA_Init() {
  for (int i = 0; i < kAreaMax; ++i) AREA_CloseLog(i);
  g_area = AreaState{};
  CreateDefault();
}

int AREA_Create(int columns, int lines) {
  int index = -1;
  for (int i = 0; i < kAreaMax && index < 0; ++i) {
    if (!g_area.areas[static_cast<std::size_t>(i)].used) index = i;
  }
  if (index < 0) WIN_Error("#win_tmareas");
  MessageArea& a = g_area.areas[static_cast<std::size_t>(index)];
  a = MessageArea{};
  a.used = true;
  char name[8];
  std::snprintf(name, sizeof name, "A%03d", index);
  SetName(a, name);
  MakeRing(a, std::clamp(columns, kColumnsMin, kColumnsMax), std::clamp(lines, kLinesMin, kLinesMax));
  return index;
}

int AREA_NameArg() {
  CBF_SkipBlanks();
  CBF_Push(g_nameTable);
  if (CBF_AtEnd()) {
    CBF_Accept(&g_nameTable[0]);
    return -1;
  }
  CBF_Accept(&g_nameTable[1]);
  char name[16];
  CBF_WordArgToBuffer(" <area>  ", name, sizeof name, 9, nullptr);
  const int index = AREA_Find(name);
  if (index < 0) CBF_ErrorAtArg("##com_invarea");
  return index;
}

void AREA_CloseLog(int area) {
  MessageArea* a = Area(area);
  if (!a || !a->log) return;
  BufferedFile* log = a->log;
  a->log = nullptr;
  FILE_Close(log);
}

void AREA_RefreshWindows() {
  WindowRecord* current = WIN_Current();
  bool drawn = false;
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (!ViewOf(w)) continue;
    w->redraw |= kRedrawFull;
    WIN_SetCurrent(w);
    WIN_DrawCurrent();
    drawn = true;
  }
  WIN_SetCurrent(current);
  if (drawn && !DRV_ScreenOff()) WIN_RedrawPass();
  WIN_RefreshStatus();
}

bool AREA_IsAreaWindow(const WindowRecord& window) { return ViewOf(const_cast<WindowRecord*>(&window)) != nullptr; }

int AREA_WindowArea(const WindowRecord& window) {
  const AreaView* v = ViewOf(const_cast<WindowRecord*>(&window));
  return v ? v->area : -1;
}

WindowRecord* AREA_InputWindow(int area) {
  WindowRecord* w = WIN_Current();
  const AreaView* v = ViewOf(w);
  return v && v->area == area && w->openState == kWinOpened ? w : nullptr;
}

bool AREA_BeginInput(WindowRecord& window) {
  AreaView* v = ViewOf(&window);
  MessageArea* a = v ? Area(v->area) : nullptr;
  // Without a display nobody can type the line: it is empty at once.
  if (!a || DRV_ScreenOff() || !SCR_OpAllowed(kScrOpWindowCommandLine)) return false;
  AreaInput& in = g_area.input;
  EndInput();
  in = AreaInput{};
  in.window = window.number;
  // The view goes to the bottom, so that the area's current line shows.
  v->offset = std::max(a->lines - 1 - a->currentLine, 0);
  window.redraw |= kRedrawFull;
  WindowRecord* current = WIN_Current();
  WIN_SetCurrent(&window);
  WIN_DrawCurrent();
  WIN_SetCurrent(current);
  // The field's place in the pane: the cursor's cell below the shown header.
  const int row = window.geometry.shownTop + a->currentLine - window.geometry.scrollLine;
  const int column = window.geometry.shownLeft + a->cursorColumn - window.geometry.scrollColumn;
  SCR_ShowWindowCommandLine(window, column, row, std::max(a->columns - a->cursorColumn, 1));
  return true;
}

WindowRecord* AREA_ShowDialog(const char* name) {
  if (!DLG_Loaded()) return nullptr;
  const int area = std::max(AREA_Find(name), 0);
  WindowRecord* w =
      WIN_Define(kDefTextPane | kDefElements | kDefHalfCoordinates, 0, 1, 0, 0, sizeof(AreaView));
  if (!w) return nullptr;
  w->PrivateAs<AreaView>() = AreaView{area, 0};
  const MessageArea* a = Area(area);
  w->contentWidth = a ? a->columns : 80;
  w->contentHeight = a ? a->lines : 1;
  DLG_AttachToWindow(*w);
  w->draw = &DrawAreaDialogWindow;
  w->scroll = &ScrollAreaWindow;
  w->elementCommand = &AreaDialogEvent;
  w->close = &CloseAreaDialogWindow;
  WIN_Open();
  return w;
}

bool AREA_TakeEnteredLine(std::string& line) {
  AreaInput& in = g_area.input;
  if (!in.entered) return false;
  line = in.line;
  in = AreaInput{};
  return true;
}

void AREA_CancelInput() {
  EndInput();
  g_area.input = AreaInput{};
}

void AREA_NewLine(int area) {
  MessageArea* a = Area(area);
  if (!a || a->cells.empty()) return;
  a->changed = true;
  a->cursorColumn = 0;
  if (a->currentLine < a->lines - 1) {
    ++a->currentLine;
    ++a->received;
  } else {
    TurnRing(*a);
  }
}

void AREA_Home(int area) {
  MessageArea* a = Area(area);
  if (!a) return;
  a->changed = true;
  a->currentLine = 0;
  a->cursorColumn = 0;
}

void AREA_PutChar(int area, char c, std::uint32_t attribute) {
  MessageArea* a = Area(area);
  if (!a || a->cells.empty() || a->cursorColumn >= a->columns) return;
  a->changed = true;
  Row(*a, a->currentLine)[a->cursorColumn++] = (attribute << 8) | static_cast<std::uint8_t>(c) | kAreaBits;
}

int AREA_Selected() { return Area(g_area.selected) ? g_area.selected : 0; }
bool AREA_HasLog(int area) {
  const MessageArea* a = Area(area);
  return a && a->log;
}

int AREA_Count() {
  return static_cast<int>(std::count_if(g_area.areas.begin(), g_area.areas.end(),
                                        [](const MessageArea& a) { return a.used; }));
}

int AREA_Find(const char* name) {
  if (!name) return -1;
  std::string wanted = Upper(Trimmed(name));
  for (int i = 0; i < kAreaMax; ++i) {
    const MessageArea& a = g_area.areas[static_cast<std::size_t>(i)];
    if (!a.used) continue;
    if (Upper(Trimmed(a.name)) == wanted) return i;
  }
  return -1;
}

std::string AREA_Name(int area) {
  const MessageArea* a = Area(area);
  return a ? Trimmed(a->name) : std::string();
}

int AREA_Columns(int area) {
  const MessageArea* a = Area(area);
  return a ? a->columns : 0;
}

int AREA_Lines(int area) {
  const MessageArea* a = Area(area);
  return a ? a->lines : 0;
}

bool AREA_TakeChanged(int area) {
  MessageArea* a = Area(area);
  if (!a) return false;
  const bool changed = a->changed;
  a->changed = false;
  return changed;
}

std::size_t AREA_LineCount(int area) {
  const MessageArea* a = Area(area);
  return a ? a->received : 0;
}

std::string AREA_RingLine(int area, int line) {
  const MessageArea* a = Area(area);
  if (!a || line < 0 || line >= a->lines) return {};
  const std::uint32_t* row = Row(*a, line);
  std::string text;
  for (int i = 0; i < a->columns; ++i) text.push_back(static_cast<char>(row[i] & 0xFF));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string AREA_LineText(int area, std::size_t index) {
  const MessageArea* a = Area(area);
  if (!a || index >= a->received) return {};
  const std::size_t back = a->received - index;  // 1 for the newest line
  if (back > static_cast<std::size_t>(a->lines)) return {};
  // The newest line is the current line.
  const int line = a->currentLine - static_cast<int>(back - 1);
  return line >= 0 ? AREA_RingLine(area, line) : std::string();
}
