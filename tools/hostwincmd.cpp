// The window commands of the host device: the prefixes that change how the
// next window opens, the settings of the next window (WINPOS, WINTABS,
// WINDUPLICATE), the commands that raise, pan, resize, search and close
// windows, and the window pages (WINPAGE).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "tools/hostwin.h"
#include "tools/prt.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Ends the command and keyword tables below; a new entry has to go above it to be found.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
// Page names are held at this fixed width with blanks on the right, so "AB" is stored as "AB" plus
// seven blanks. PageName makes that form, and a comparison with a name that is not padded would
// fail.
constexpr std::size_t kPageNameLength = 9;
constexpr std::size_t kTabStopsMax = 49;
constexpr int kEvPress = 2;

// Results that the keyword and option callbacks leave for the command being parsed. A callback
// gets only its table value, so the commands reset the field they use before parsing keywords and
// read it afterwards. pageListChanges works differently: it counts up, and the page list windows
// compare it with the value they saw last.
struct WinCmdState {
  std::uint32_t pageListChanges = 0;
  int findOptions = 0;  // what the WINFIND options collected
  // -1 stands for no keyword given; otherwise the value from g_stateKeywords, 0 to 2.
  int state = -1;       // the state keyword of WINPOS
  bool printAll = false;  // WINPRT /ALL
};
WinCmdState g_wc;
void WinCmdReset() { g_wc = WinCmdState{}; }
KvnResetRegistration g_winCmdReset(WinCmdReset);

// ---- Prefixes -----------------------------------------------------------------------------

// Each prefix sets its part and runs the rest of the line, the command that
// opens the window (or a further prefix).
int PrefixFlag(std::uintptr_t flag) {
  // The bits are added with OR so that prefixes can be stacked: in "WF WB" followed by a command,
  // the first handler sets its bit and runs the rest, where the second adds its own before the
  // command opens the window.
  WIN_PrefixFlags() |= static_cast<std::uint32_t>(flag);
  CBF_RunCommand(nullptr);
  return 1;
}
int PrefixFont(std::uintptr_t kind) {
  // Set only while the line is executed, so that a line that is merely being checked leaves the
  // settings of the next window alone. With two font prefixes the later one wins, because it runs
  // inside the earlier one.
  if (CBF_Executing()) WIN_PendingDefinition().fontKind = static_cast<int>(kind);
  CBF_RunCommand(nullptr);
  return 1;
}
int PrefixWindow(std::uintptr_t) {
  CBF_RunCommand(nullptr);
  return 1;
}
// WinPrint: the window that the command defines is printed in full instead
// of shown, when the command line has run.
int PrefixPrint(std::uintptr_t) {
  // The scope has to exist before the rest of the line runs. It is released only on the executing
  // path, just before the output is finished; both early returns leave with it still held.
  PrtCommandOutputScope scope;
  // 1: the display prints the output itself and runs the line again.
  if (PRT_PrintCommandOutput()) return 1;
  CBF_RunCommand(nullptr);
  if (!CBF_Executing()) return 1;
  scope.Release();
  PRT_FinishCommandOutput();
  return 1;
}

// ---- Arguments ----------------------------------------------------------------------------

bool AtArgumentEnd() {
  // A "/" starts the options, so a positional argument missing before "/ALL" counts as omitted
  // instead of being read as a name.
  CBF_SkipBlanks();
  const char c = CBF_ParseText()[CBF_ParseCursor()];
  return CBF_AtEnd() || c == '/';
}

// Skips one "," that stands for an omitted value.
bool TakeComma() {
  // The comma is the whole argument here: in "WPOS ,5" the first read takes the comma and leaves
  // <left> omitted, and the second read gets 5 for <up>.
  CBF_SkipBlanks();
  if (CBF_ParseText()[CBF_ParseCursor()] != ',') return false;
  CBF_SetParseCursor(CBF_ParseCursor() + 1);
  return true;
}

// Skips the "," that ends a value when it follows the value directly.
void TakeSeparator() {
  // Blanks are not skipped first, and that matters: "10,5" gives 10 and 5, while in "10 ,5" the
  // comma is left for the next argument, which then counts as omitted, and 5 goes to the one after
  // it.
  if (CBF_ParseText()[CBF_ParseCursor()] == ',') CBF_SetParseCursor(CBF_ParseCursor() + 1);
}

// A position or size argument: the kind of value given and its number.
struct PlaceArg {
  // The kind tells which one of the three numbers below is filled in; the others keep 0.
  enum Kind { kOmitted, kCells, kFraction, kPercent } kind = kOmitted;
  std::int64_t cells = 0;
  double fraction = 0;
  int percent = 0;
};

// A number standing alone up to the next blank or ",": the expression
// parser would read a "," as part of the expression.
struct Number {
  bool isFloat = false;
  std::int64_t value = 0;
  double fraction = 0;
};

// Cuts the token out and evaluates only that copy, so "10,5" yields 10 and leaves the cursor on
// the comma for TakeSeparator. The start of the argument is marked first because the errors below
// are reported there.
Number TokenNumber(const char* label, bool allowFloat) {
  CBF_SkipBlanks();
  CBF_MarkArgStart();
  const char* at = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (at[n] && at[n] != ' ' && at[n] != '\t' && at[n] != ',' && at[n] != '\n') ++n;
  if (n == 0) CBF_ErrorAtArg("##cbf_serror");
  const std::string token(at, n);
  PAR_Evaluate(token.c_str(), kParSwScanEnd);
  const ParserResult& r = PAR_Result();
  Number v;
  if (r.type & kParError) CBF_ErrorAtArg(r.ErrorKey()[0] ? r.ErrorKey() : "##cbf_serror");
  // A float passes only where the caller allows it. Tab stops and counts pass false, so 2.5 ends
  // in the syntax error below.
  if (allowFloat && r.type == kParFloat) {
    v.isFloat = true;
    // The fraction is rounded to thousandths while still in the parser's own float format: 2.5
    // becomes 2500 and then 2.5 as a double.
    const std::int64_t thousandths = MATH_FloatRoundToInt64(MATH_FloatMul(r.F(), MATH_IntToFloat(1000)));
    v.fraction = static_cast<double>(thousandths) / 1000.0;
  } else if (r.type & kParIntKinds) {
    v.value = static_cast<std::int64_t>(r.I());
  } else {
    (void)label;
    CBF_ErrorAtArg("##cbf_serror");
  }
  CBF_SetParseCursor(CBF_ParseCursor() + n);
  return v;
}

// Reads one position or size in any of its forms. An omitted argument returns kOmitted, which the
// conversions below turn into -1, the sign for their callers to keep the present setting.
PlaceArg ReadPlace(const char* label) {
  PlaceArg a;
  if (AtArgumentEnd() || TakeComma()) return a;
  const char* at = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (at[n] && at[n] != ' ' && at[n] != '\t' && at[n] != ',' && at[n] != '\n') ++n;
  // Percentages are recognised by the last character of the token and read by hand, digits only;
  // "-5%" and "2.5%" are therefore syntax errors. Everything else goes through the expression
  // parser.
  if (n > 0 && at[n - 1] == '%') {
    // The digits before the "%".
    if (n == 1) CBF_Error("##cbf_serror");
    int value = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (at[i] < '0' || at[i] > '9') CBF_Error("##cbf_serror");
      // The cap keeps a long run of digits from overflowing: the largest value before the cut is
      // 100000 * 10 + 9.
      value = std::min(value * 10 + (at[i] - '0'), 100000);
    }
    CBF_SetParseCursor(CBF_ParseCursor() + n);
    a.kind = PlaceArg::kPercent;
    a.percent = value;
  } else {
    const Number v = TokenNumber(label, true);
    if (v.isFloat) {
      a.kind = PlaceArg::kFraction;
      a.fraction = v.fraction;
    } else {
      a.kind = PlaceArg::kCells;
      a.cells = v.value;
    }
  }
  TakeSeparator();
  return a;
}

// Pixels of a position: cells times the cell size, fractions rounded, a
// percentage of the reference extent from its origin; -1 when omitted.
int PositionPixels(const PlaceArg& a, int cell, int origin, int extent) {
  switch (a.kind) {
    // The product is formed in 64 bits and negative positions become 0, so -1 remains free to mean
    // omitted. 10 cells of 8 pixels give 80.
    case PlaceArg::kCells: return static_cast<int>(std::clamp<std::int64_t>(a.cells * cell, 0, 1 << 24));
    case PlaceArg::kFraction: return std::max(0, static_cast<int>(a.fraction * cell + 0.5));
    // Only percentages are taken relative to the origin. With an extent of 640 and 50 percent,
    // (640 * 50 * 2 + 1) / 200 is 320, added to the origin.
    case PlaceArg::kPercent: return origin + (extent * a.percent * 2 + 1) / 200;
    default: return -1;
  }
}

// Cells of a size: a count, or a percentage of the reference extent less
// the frame; at least 1; -1 when omitted.
int SizeCells(const PlaceArg& a, int extent, int frame) {
  switch (a.kind) {
    case PlaceArg::kCells: return static_cast<int>(std::clamp<std::int64_t>(a.cells, 1, 0x7FFF));
    case PlaceArg::kFraction: return std::clamp(static_cast<int>(a.fraction + 0.5), 1, 0x7FFF);
    // The frame is taken off percentages only, since a plain count already means the inside of the
    // window. With 80 columns, 50 percent and a frame of 4: 8001 / 200 is 40, less 4 is 36.
    case PlaceArg::kPercent: return std::max(1, (extent * a.percent * 2 + 1) / 200 - frame);
    default: return -1;
  }
}

// Reads an optional word; an empty result stands for end of line, the start of the options and a
// lone comma alike, so callers cannot tell these apart.
std::string WordArg(const char* label) {
  if (AtArgumentEnd()) return {};
  if (TakeComma()) return {};
  char word[80] = {};
  CBF_WordArgToBuffer(label, word, sizeof word, static_cast<int>(sizeof word - 1), nullptr);
  TakeSeparator();
  return word;
}

// The name argument of the commands that act on a window.
WindowRecord* NamedWindow(const std::string& name) {
  // Compares exactly, including case. If several windows share the name, the first in list order
  // is returned.
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w->name == name) return w;
  }
  return nullptr;
}

// The named window, or the top window without a name; raises
// "#com_notfnd" and "#com_nowindow" unless the flag allows none.
WindowRecord* FindNamedWindow(const std::string& name, bool allowNone) {
  // Callers that pass false use the result without testing it, so they depend on WIN_Error leaving
  // the command and not returning here.
  if (!name.empty()) {
    WindowRecord* w = NamedWindow(name);
    if (!w && !allowNone) WIN_Error("#com_notfnd");
    return w;
  }
  WindowRecord* top = WIN_Count() > 0 ? WIN_At(0) : nullptr;
  if (!top && !allowNone) WIN_Error("#com_nowindow");
  return top;
}

// ---- WINPOS, WINTABS, WINDUPLICATE ----------------------------------------------------------

int SetState(std::uintptr_t value) {
  g_wc.state = static_cast<int>(value);
  return 1;
}
// The number in each entry is what SetState receives. CmdWinPos and FramePlace both read these
// numbers, so a change here affects the two of them.
CommandEntry g_stateKeywords[] = {
    {kCmdKeyword, "N", "NORMAL", " Normal  ", 0, &SetState, nullptr},
    {kCmdKeyword, "I", "ICONIC", " Iconic  ", 1, &SetState, nullptr},
    {kCmdKeyword, "M", "MAXIMIZED", "Maximized", 2, &SetState, nullptr},
    kEnd,
};

// Parses the whole line first and then fills the pending definition, which the next window takes
// its place, size, name and title from. Nothing is stored unless the line is executed, so a syntax
// error leaves the definition untouched.
int CmdWinPos(std::uintptr_t) {
  const WinScreenGeometry& s = WIN_Screen();
  const int cw = std::max(s.cellWidth, 1);
  const int ch = std::max(s.cellHeight, 1);
  // The window area of the main frame, in pixels and in cells.
  const int originX = s.areaColumn * cw;
  const int originY = s.areaLine * ch;
  const PlaceArg left = ReadPlace(" <left>  ");
  const PlaceArg up = ReadPlace("  <up>   ");
  const PlaceArg hsize = ReadPlace(" <hsize> ");
  const PlaceArg vsize = ReadPlace(" <vsize> ");
  const PlaceArg vscale = ReadPlace("<vscale> ");
  const PlaceArg hscale = ReadPlace("<hscale> ");
  const std::string name = WordArg(" <name>  ");
  // Reset before the keyword is parsed; otherwise the state of an earlier WINPOS would apply to a
  // line that gives none.
  g_wc.state = -1;
  if (!AtArgumentEnd() && !TakeComma()) {
    // A quotation mark at this place means that the state was left out without a comma and the
    // title follows.
    if (CBF_ParseText()[CBF_ParseCursor()] != '"') CBF_KeywordArg(g_stateKeywords);
  }
  std::string title;
  if (!AtArgumentEnd()) {
    CBF_TypedArg(kParString, " <title> ");
    title = PAR_Result().S();
  }
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WinPendingDefinition& p = WIN_PendingDefinition();
  // Conversions that return -1 leave the pending value as it was, so an omitted argument does not
  // undo an earlier setting.
  if (int x = PositionPixels(left, cw, originX, s.areaColumns * cw); x >= 0) p.x = x;
  if (int y = PositionPixels(up, ch, originY, s.areaLines * ch); y >= 0) p.y = y;
  if (int w = SizeCells(hsize, s.areaColumns, 4); w >= 0) p.width = w;
  if (int h = SizeCells(vsize, s.areaLines, 4); h >= 0) p.height = h;
  // The scales take whole numbers only and are limited to 0 to 255; in the other forms they are
  // read but not used.
  if (vscale.kind == PlaceArg::kCells) p.shownTop = static_cast<int>(std::clamp<std::int64_t>(vscale.cells, 0, 255));
  if (hscale.kind == PlaceArg::kCells) p.shownLeft = static_cast<int>(std::clamp<std::int64_t>(hscale.cells, 0, 255));
  if (!name.empty()) p.name = name;
  // NORMAL is passed on as -1, ICONIC and MAXIMIZED as 1 and 2. Without a keyword the open mode is
  // not touched.
  if (g_wc.state >= 0) p.openMode = g_wc.state == 0 ? -1 : g_wc.state;
  // Assigned even when empty, unlike the name, so a WINPOS without a title removes one that was
  // pending.
  p.title = title;
  return 1;
}

// CMDPOS and FRAMEPOS: <left> <up> <hsize> <vsize> [state], percentages
// of the whole screen.  Each applies only in its display mode (the command
// line a window of its own, or inside the main frame); the other one is
// accepted and does nothing.
int FramePlace(bool commandLine) {
  // Shared by both commands; the flag says for which display mode the caller is meant. The mode is
  // compared only after all arguments are parsed, so a malformed line raises its error in either
  // mode.
  const PlaceArg left = ReadPlace(" <left>  ");
  const PlaceArg up = ReadPlace("  <up>   ");
  const PlaceArg hsize = ReadPlace(" <hsize> ");
  const PlaceArg vsize = ReadPlace(" <vsize> ");
  g_wc.state = -1;
  if (!AtArgumentEnd() && !TakeComma()) CBF_KeywordArg(g_stateKeywords);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  if (SCR_CommandLineIsWindow() != commandLine) return 1;
  const bool percent = left.kind == PlaceArg::kPercent || up.kind == PlaceArg::kPercent ||
                       hsize.kind == PlaceArg::kPercent || vsize.kind == PlaceArg::kPercent;
  // Must come before the screen geometry and display size are fetched below, since percentages are
  // worked out from them.
  if (percent) SCR_RequestMainGeometry();
  const WinScreenGeometry& s = WIN_Screen();
  const int cw = std::max(s.cellWidth, 1);
  const int ch = std::max(s.cellHeight, 1);
  const int screenWidth = std::max(SCR_Display().pixelWidth, 1);
  const int screenHeight = std::max(SCR_Display().pixelHeight, 1);
  // The origin is 0 and no frame is deducted, because here the reference is the whole screen and
  // not the window area. On a screen 1920 pixels wide, 25 percent places the left edge at 480.
  const int x = PositionPixels(left, cw, 0, screenWidth);
  const int y = PositionPixels(up, ch, 0, screenHeight);
  const int columns = SizeCells(hsize, screenWidth / cw, 0);
  const int lines = SizeCells(vsize, screenHeight / ch, 0);
  // Omitted values go on as -1. A missing state is raised from -1 to 0, the value of NORMAL.
  SCR_SetFrameGeometry(x, y, columns, lines, std::max(g_wc.state, 0));
  return 1;
}

int CmdCmdPos(std::uintptr_t) { return FramePlace(true); }
int CmdFramePos(std::uintptr_t) { return FramePlace(false); }

// Collects the stops in a local list and hands it over only when executing. A WINTABS without
// values passes an empty list, which clears stops set earlier.
int CmdWinTabs(std::uintptr_t) {
  std::vector<std::uint8_t> stops;
  while (!AtArgumentEnd()) {
    // Tested before the next value is read: 49 stops are accepted and the attempt to give a 50th
    // is the error.
    if (stops.size() >= kTabStopsMax) CBF_Error("##cbf_nomorearg");
    const std::int64_t v = TokenNumber("  <tab>  ", false).value;
    if (v < 0) CBF_ErrorAtArg("##cbf_valtoosmall");
    if (v > 254) CBF_ErrorAtArg("##cbf_valtoolarge");
    stops.push_back(static_cast<std::uint8_t>(v));
    TakeSeparator();
  }
  CBF_EndOfArgs();
  if (CBF_Executing()) WIN_PendingDefinition().columnWidths = std::move(stops);
  return 1;
}

int CmdWinDuplicate(std::uintptr_t) {
  CBF_EndOfArgs();
  if (CBF_Executing()) WIN_PendingDefinition().duplicate = true;
  return 1;
}

// ---- Commands on open windows -------------------------------------------------------------

int CmdWinTop(std::uintptr_t) {
  const std::string name = WordArg(" <name>  ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  // Without a name, or with one that no window has, the command quietly does nothing, whereas
  // WINPAN and WINRESIZE raise an error.
  WindowRecord* w = name.empty() ? nullptr : NamedWindow(name);
  if (!w) return 1;
  // The page changes first, so that the window is brought to the front on the page that is then
  // current.
  if (w->page != WIN_CurrentPage()) WIN_SelectPage(w->page, true);
  WIN_BringToFront(*w);
  WIN_RaiseOnScreen(*w);
  WIN_SetCurrent(w);
  return 1;
}

// An omitted count is returned as 0, the same as a written 0. For WINPAN this means no movement
// along that axis, for WINRESIZE that the dimension stays.
std::int64_t OptionalCount(const char* label) {
  if (AtArgumentEnd() || TakeComma()) return 0;
  const std::int64_t v = TokenNumber(label, false).value;
  TakeSeparator();
  return v;
}

// Pans by making the window current, filling the shared scroll request and letting the window's
// own handler carry it out. The window that was current before is restored at the end.
int CmdWinPan(std::uintptr_t) {
  const std::int64_t x = OptionalCount("   <x>   ");
  const std::int64_t y = OptionalCount("   <y>   ");
  const std::string name = WordArg(" <name>  ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = FindNamedWindow(name, false);
  WindowRecord* before = WIN_Current();
  WIN_SetCurrent(w);
  // The request is shared state. It is cleared before use so that steps left from other scrolling
  // are not added, and again afterwards so that these steps are not carried out twice.
  WIN_ResetScrollRequest();
  WIN_ScrollRequest().columnStep = static_cast<std::int32_t>(std::clamp<std::int64_t>(x, -0x3FFFFFFF, 0x3FFFFFFF));
  WIN_ScrollRequest().lineStep = static_cast<std::int32_t>(std::clamp<std::int64_t>(y, -0x3FFFFFFF, 0x3FFFFFFF));
  WIN_RunScrollHandler();
  WIN_ResetScrollRequest();
  w->redraw |= kRedrawFull;
  if (before && before != w) WIN_SetCurrent(before);
  return 1;
}

int CmdWinResize(std::uintptr_t) {
  const std::int64_t width = OptionalCount(" <width> ");
  const std::int64_t height = OptionalCount("<height> ");
  const std::string name = WordArg(" <name>  ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = FindNamedWindow(name, false);
  // Zero and negative sizes keep the present width; the same holds for the height below.
  const int columns = width > 0 ? static_cast<int>(std::min<std::int64_t>(width, 0x7FFF)) : w->geometry.width;
  const int lines = height > 0 ? static_cast<int>(std::min<std::int64_t>(height, 0x7FFF)) : w->geometry.height;
  SCR_WindowOp(*w, columns, lines);
  return 1;
}

// WINPRT [<name>] [/ALL]: the window (or the top window) is printed, its
// visible part or with /ALL its whole content.
int SetPrintAll(std::uintptr_t) {
  g_wc.printAll = true;
  return 1;
}
CommandEntry g_printOptions[] = {
    {kCmdKeyword, "ALL", "ALL", "   ALL   ", 0, &SetPrintAll, nullptr},
    kEnd,
};

int CmdWinPrt(std::uintptr_t) {
  const std::string name = WordArg(" <name>  ");
  // Cleared before the options are parsed, as SetPrintAll only ever sets it.
  g_wc.printAll = false;
  CBF_Options(g_printOptions);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = FindNamedWindow(name, false);
  const WindowRecord* before = WIN_Current();
  // The number is kept and not just the pointer, because the record may no longer exist after
  // printing; WIN_ByNumber then decides whether there is a window to return to.
  const int beforeNumber = before ? before->number : -1;
  if (g_wc.printAll)
    PRT_WindowPrintAll(*w);
  else
    PRT_WindowPrint(*w);
  if (before != w)
    if (WindowRecord* again = beforeNumber >= 0 ? WIN_ByNumber(beforeNumber) : nullptr) WIN_SetCurrent(again);
  return 1;
}

int SetFindOption(std::uintptr_t bit) {
  g_wc.findOptions |= static_cast<int>(bit);
  return 1;
}
CommandEntry g_findOptions[] = {
    {kCmdKeyword, "B", "BACK", "  Back   ", kWinCmdBack, &SetFindOption, nullptr},
    {kCmdKeyword, "C", "CASE", "  Case   ", kWinCmdCase, &SetFindOption, nullptr},
    kEnd,
};

int CmdWinFind(std::uintptr_t) {
  std::int64_t count = -1;
  CBF_SkipBlanks();
  const char first = CBF_ParseText()[CBF_ParseCursor()];
  // A leading digit decides between <count> and <text>. Without a count, -1 goes to the search and
  // means no limit on the lines.
  if (first >= '0' && first <= '9') {
    CBF_TypedArg(kParBinary | kParHex | kParInteger, " <count> ");
    count = static_cast<std::int64_t>(CBF_ArgResult().value);
  }
  std::string text;
  if (!AtArgumentEnd()) {
    CBF_TypedArg(kParString, " <text>  ");
    text = PAR_Result().S();
  }
  const std::string name = WordArg(" <name>  ");
  g_wc.findOptions = 0;
  CBF_Options(g_findOptions);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = FindNamedWindow(name, false);
  // The searched window stays current after the command; there is no return to the former one as
  // in WINPAN.
  WIN_SetCurrent(w);
  COM_WindowSearch(g_wc.findOptions, text, count);
  return 1;
}

// WINCLEAR: "TOP" closes the top window; no name every window of the
// current page; a name the windows of that name, or all of the page when it
// names the page.  Windows opened with the resist prefix stay.
int CmdWinClear(std::uintptr_t) {
  const std::string name = WordArg(" <name>  ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const int page = WIN_CurrentPage();
  if (name == "TOP" || name == "top") {
    // Looks for the first window of the current page and stops there in any case. If that one
    // resists, it stays and the window below it is not closed in its place.
    for (int i = 0; i < WIN_Count(); ++i) {
      WindowRecord* w = WIN_At(i);
      if (w->page != page) continue;
      if (!w->resist) WIN_Close(*w);
      break;
    }
    return 1;
  }
  // The stored name carries its padding, which has to go before it can equal the name typed by the
  // user.
  std::string pageName = WIN_Page(page) ? WIN_Page(page)->name : "";
  while (!pageName.empty() && pageName.back() == ' ') pageName.pop_back();
  const bool all = name.empty() || name == pageName;
  // Closing removes entries from the window list and shifts the positions, so the numbers are
  // collected first and looked up again one by one. A window that has disappeared meanwhile is
  // skipped.
  std::vector<int> closing;
  for (int i = 0; i < WIN_Count(); ++i) {
    const WindowRecord* w = WIN_At(i);
    if (w->page == page && !w->resist && (all || w->name == name)) closing.push_back(w->number);
  }
  for (int number : closing)
    if (WindowRecord* w = WIN_ByNumber(number)) WIN_Close(*w);
  return 1;
}

// ---- Pages --------------------------------------------------------------------------------

std::string PageName(std::string name) {
  // Longer names are cut before padding, so "ABCDEFGHIJ" and "ABCDEFGHI" refer to the same page.
  if (name.size() > kPageNameLength) name.resize(kPageNameLength);
  name.append(kPageNameLength - name.size(), ' ');
  return name;
}

// Returns a position in the page list, or -1. The position holds only until a page is removed,
// because the pages behind it move down by one.
int FindPage(const std::string& name) {
  const std::string padded = PageName(name);
  for (int i = 0; i < WIN_PageCount(); ++i)
    if (WIN_Page(i)->name == padded) return i;
  return -1;
}

std::string PageArg() {
  if (AtArgumentEnd()) return {};
  char word[32] = {};
  CBF_WordArgToBuffer(" <page>  ", word, sizeof word, static_cast<int>(kPageNameLength), nullptr);
  return word;
}

int CmdPageSelect(std::uintptr_t) {
  const std::string name = PageArg();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  // Raised before anything changes, even if the name turns out to be wrong; an open page list is
  // then merely drawn once more.
  ++g_wc.pageListChanges;
  if (name.empty()) {
    WIN_NextPage(true);
    return 1;
  }
  const int page = FindPage(name);
  if (page < 0) WIN_Error("#com_invpage");
  WIN_SelectPage(page, true);
  return 1;
}

// An existing name selects that page instead of making a second one. Otherwise a page is appended,
// named if a name was given, and selected.
int CmdPageCreate(std::uintptr_t) {
  const std::string name = PageArg();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  ++g_wc.pageListChanges;
  if (!name.empty()) {
    if (const int page = FindPage(name); page >= 0) {
      WIN_SelectPage(page, true);
      return 1;
    }
  }
  // With 20 pages another can still be created; from 21 on the command is refused.
  if (WIN_PageCount() > 20) WIN_Error("#com_invpage");
  int page = -1;
  // The single default page is taken over instead of adding another one if it still has its
  // initial name and no window lies on it. After a reset, creating "WORK" thus leaves one page and
  // not two.
  if (WIN_PageCount() == 1 && !name.empty() && WIN_Page(0)->name == PageName("P000")) {
    bool empty = true;
    for (int i = 0; i < WIN_Count(); ++i) empty = empty && WIN_At(i)->page != 0;
    if (empty) page = 0;
  }
  if (page < 0) {
    if (!WIN_CreatePage()) WIN_Error("#com_invpage");
    page = WIN_PageCount() - 1;
  }
  if (!name.empty()) WIN_RenamePage(page, PageName(name));
  WIN_SelectPage(page, true);
  return 1;
}

// The order matters: leave the page, close or move its windows, renumber the windows behind it,
// and only then remove the entry. Window records refer to pages by position, so a renumbering left
// out would attach them to the wrong page.
int CmdPageDelete(std::uintptr_t) {
  const std::string name = PageArg();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  ++g_wc.pageListChanges;
  const int a = name.empty() ? -1 : FindPage(name);
  if (WIN_PageCount() <= 1 || a < 0) WIN_Error("#com_invpage");
  // Selects the neighbour in front, or page 1 when page 0 goes. There is one, since a single page
  // was refused above.
  if (a == WIN_CurrentPage()) WIN_SelectPage(a == 0 ? 1 : a - 1, true);
  std::vector<int> closing;
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w->page == a) {
      if (w->resist) {
        // Resisting windows move to page 0. If page 0 itself is deleted, they keep that number and
        // belong to the page that takes its position.
        w->page = 0;
      } else {
        closing.push_back(w->number);
      }
    }
  }
  for (int number : closing)
    if (WindowRecord* w = WIN_ByNumber(number)) WIN_Close(*w);
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w->page > a) --w->page;
  }
  const int current = WIN_CurrentPage();
  WIN_RemovePageEntry(a);
  // Follows the shift of the positions. Deleting page 1 while page 3 is current makes that same
  // page number 2; if the current page lies before the deleted one, nothing needs adjusting.
  if (current >= a && current > 0) WIN_SelectPage(current - 1, false);
  WIN_SortByPage();
  return 1;
}

// Returns to one empty page with the default name. Windows opened with the resist prefix are
// closed here too, as the flag is not looked at.
int CmdPageReset(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  ++g_wc.pageListChanges;
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  while (WIN_PageCount() > 1) WIN_RemovePageEntry(WIN_PageCount() - 1);
  WIN_RenamePage(0, PageName("P000"));
  WIN_SelectPage(0, false);
  return 1;
}

struct PageListBlock {
  std::uint32_t seen = 0;
};

// Compares the counter and asks for a redraw only when a page command has run since, so an
// unchanged list costs no drawing.
void PageListUpdate(WindowRecord& w) {
  PageListBlock& b = w.PrivateAs<PageListBlock>();
  if (b.seen != g_wc.pageListChanges) {
    b.seen = g_wc.pageListChanges;
    w.redraw |= kRedrawFull;
  }
}

int DrawPageList(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  w.contentHeight = WIN_PageCount();
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    // The first visible line shows the page at the scroll position: scrolled by 3, the top line
    // shows page 3.
    const int page = y - c.firstLine + w.geometry.scrollLine;
    WIN_GoTo(0, y);
    if (page < WIN_PageCount()) {
      WIN_SetAttribute(page == WIN_CurrentPage() ? kAttrBodyMarked : kAttrBody);
      WIN_PutTextView(WIN_Page(page)->name);
    }
    WIN_SetAttribute(kAttrBody);
    // Also reached for lines below the last page, which wipes names left there after pages were
    // deleted.
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

// Translates a press into a command line: on a page line it selects that page, anywhere else it
// creates a new one.
int PageListEvent(WindowRecord& w, int code) {
  if (code != kEvPress) return 0;
  const int page = WIN_Pointer().contentLine;
  (void)w;
  if (page >= 0 && page < WIN_PageCount()) {
    std::string name = WIN_Page(page)->name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return WIN_ExecWindowCommand(("WPAGE  " + name).c_str());
  }
  return WIN_ExecWindowCommand("WPAGE.C");
}

int CmdPageList(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(PageListBlock));
  if (!w) return 1;
  // Starts with the present counter, so that a new list is not redrawn at once for changes it
  // already shows.
  w->PrivateAs<PageListBlock>() = PageListBlock{g_wc.pageListChanges};
  w->draw = &DrawPageList;
  w->update = &PageListUpdate;
  w->elementCommand = &PageListEvent;
  w->contentWidth = static_cast<int>(kPageNameLength);
  w->requestedWidth = static_cast<int>(kPageNameLength);
  WIN_Open();
  return 1;
}

CommandEntry g_pageTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "SELECT", " select  ", 0, &CmdPageSelect, ":wpage."},
    {kCmdSubCommand, "C", "CREATE", " Create  ", 0, &CmdPageCreate, ":wpage.c"},
    {kCmdSubCommand, "D", "DELETE", " Delete  ", 0, &CmdPageDelete, ":wpage.d"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdPageList, ":wpage.l"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdPageReset, ":wpage.res"},
    kEnd,
};

int PageGroup(std::uintptr_t value) { return CBF_SubCommand(value); }

// Uses the same lookup as the commands, so names are cut and padded alike and the answer agrees
// with what WINPAGE would find.
void FnPageExist(void* result, const void* const* args) {
  const std::string name = ZevRawName(ZevArgText(args, 0));
  ZevResultBool(result, FindPage(name) >= 0);
}

}  // namespace

// The number in each entry is handed to its handler. This is how one function serves several
// prefixes: PrefixFlag receives the bit to set, PrefixFont the font kind, with 0 for WINMID, 1 for
// WINSMALL and 2 for WINLARGE.
CommandEntry COM_WindowCommands[] = {
    {kCmdWindowPrefix, "W", "WIN", "   Win   ", 0, &PrefixWindow, ":w"},
    {kCmdWindowPrefix, "WF", "WINFREEZE", "WinFreeze", kPrefixFreeze, &PrefixFlag, ":wf"},
    {kCmdWindowPrefix, "WB", "WINBACK", " WinBack ", kPrefixBack, &PrefixFlag, ":wb"},
    {kCmdWindowPrefix, "WR", "WINRESIST", "WinResist", kPrefixResist, &PrefixFlag, ":wr"},
    {kCmdWindowPrefix, "WS", "WINSMALL", "WinSmall ", 1, &PrefixFont, ":ws"},
    {kCmdWindowPrefix, "WM", "WINMID", " WinMid  ", 0, &PrefixFont, ":wm"},
    {kCmdWindowPrefix, "WL", "WINLARGE", "WinLarge ", 2, &PrefixFont, ":wl"},
    {kCmdWindowPrefix, "WT", "WINTRANS", "WinTrans ", kPrefixTransparent, &PrefixFlag, ":wt"},
    {kCmdWindowPrefix, "WE", "WINEXT", " WinExt  ", kPrefixExtended, &PrefixFlag, ":we"},
    {kCmdWindowPrefix, "WP", "WINPRINT", "WinPrint ", 0, &PrefixPrint, ":wp"},
    {kCmdCommand, "WFIND", "WINFIND", " WinFIND ", 0, &CmdWinFind, ":wfind"},
    {kCmdCommand, "WPOS", "WINPOS", " WinPOS  ", 0, &CmdWinPos, ":wpos"},
    {kCmdCommand, "WTABS", "WINTABS", " WinTABS ", 0, &CmdWinTabs, ":wtabs"},
    {kCmdCommand, "WD", "WINDUPLICATE", "WinDuplicate", 0, &CmdWinDuplicate, ":wd"},
    {kCmdCommand, "WTOP", "WINTOP", " WinTOP  ", 0, &CmdWinTop, ":wtop"},
    {kCmdCommand, "WPAN", "WINPAN", " WinPAN  ", 0, &CmdWinPan, ":wpan"},
    {kCmdCommand, "WRESIZE", "WINRESIZE", "WinRESIZE", 0, &CmdWinResize, ":wresize"},
    {kCmdCommand, "WPRT", "WINPRT", " WinPRT  ", 0, &CmdWinPrt, ":wprt"},
    {kCmdCommand, "WCLEAR", "WINCLEAR", "WinCLEAR ", 0, &CmdWinClear, ":wclear"},
    {kCmdGroup, "WPAGE", "WINPAGE", " WinPAGE ", CBF_TableValue(g_pageTable), &PageGroup, ":wpage"},
    {kCmdCommand, "CPOS", "CMDPOS", " CmdPOS  ", 0, &CmdCmdPos, ":cpos"},
    {kCmdCommand, "FPOS", "FRAMEPOS", "FramePOS ", 0, &CmdFramePos, ":fpos"},
    kEnd,
};

void COM_ProvideWindowFunctions() { ZEV_ProvideCommonFunction("WINPAGE.EXIST", &FnPageExist); }
