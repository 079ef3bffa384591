// The script windows: PLIST (the lines of the current script level with the
// execution bar), PMACRO (the levels of the script stack with their macros,
// events and the open file channels) and PEDIT (a script in the editor, run
// from there).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "core/zevfunc.h"
#include "core/zevint.h"
#include "core/filearg.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Cell attributes: the script text and its comments as source text, the
// left part in the body attribute, the breakpoint's line number as the
// listings show breakpoints.
constexpr std::uint32_t kAttrScript = 0x1C00;
constexpr std::uint32_t kAttrComment = 0x1400;
constexpr std::uint32_t kAttrBreakpoint = 0xCE00;
// Line glyphs: a block level, the corners of "(" and ")" lines.
constexpr std::uint8_t kGlyphLevel = 10;
constexpr std::uint8_t kGlyphOpen = 3;
constexpr std::uint8_t kGlyphClose = 9;
constexpr int kNestingShown = 5;
// The left part: the kind mark, the nesting glyphs and the block glyph, the
// line number and a blank.
constexpr int kNumberColumn = 2 + kNestingShown;
constexpr int kTextColumn = kNumberColumn + 6;
constexpr int kBarPriority = 100;
constexpr int kPmacroMinLines = 10;
constexpr int kPlistMinLines = 10;

// Window event codes.
constexpr int kEvMenu = 1;
constexpr int kEvPress = 2;
constexpr int kEvDouble = 4;
constexpr int kEvPressDone = 100;

bool Executing() { return CBF_ExecutionMode() != kCbfPreview; }

std::string Quoted(const std::string& name) {
  return name.find_first_of(" \t") == std::string::npos ? name : "\"" + name + "\"";
}

// ---- PLIST ------------------------------------------------------------------------------------

// The private block of a PLIST window: the selected line (from 0, -1 none).
struct PlistView {
  int selected;
};

int DrawPlist(WindowRecord& w);

PlistView* PlistOf(WindowRecord* w) {
  if (!w || w->draw != &DrawPlist || w->privateSize < sizeof(PlistView)) return nullptr;
  return &w->PrivateAs<PlistView>();
}

// The lines the window shows: the current level's statements (none for an
// encrypted level or without a level).
int ShownLines() {
  if (g_zev.top == 0) return 0;
  const ScriptFrame& f = ZevTop();
  return f.encrypted || !f.statements ? 0 : f.statementCount;
}

int CurrentIndex() {
  if (g_zev.top == 0) return -1;
  const ScriptFrame& f = ZevTop();
  const int line = ZevLineNumber(f, f.current);
  return line >= 1 && line <= ShownLines() ? line - 1 : -1;
}

char KindMark(const ScriptStatement& s) {
  switch (s.kind) {
    case STMT_GOTO: return 'g';
    case STMT_GOSUB_ARGS: return 's';
    case STMT_GOSUB: return 'S';
    case STMT_RETURN: return 'r';
    case STMT_OPEN: return '(';
    case STMT_CLOSE: return ')';
    case STMT_ELSE: return 'e';
    default: return ' ';
  }
}

// The text of a line with its tabs expanded; commentAt becomes the column
// at which the comment starts (-1 none).
std::string Expanded(const ScriptStatement& s, int* commentAt) {
  std::string out;
  *commentAt = -1;
  const int tab = std::max(WIN_TabWidth(), 1);
  const char* text = s.text ? s.text : "";
  for (int i = 0; text[i]; ++i) {
    if (i == s.commentOffset) *commentAt = static_cast<int>(out.size());
    if (text[i] == '\t') {
      out.append(static_cast<std::size_t>(tab - static_cast<int>(out.size()) % tab), ' ');
    } else {
      out.push_back(text[i]);
    }
  }
  if (s.commentOffset == 0) *commentAt = 0;
  return out;
}

void PutLine(const ScriptStatement& s, int index, int y) {
  WIN_GoTo(0, y);
  WIN_SetAttribute(kAttrBody);
  WIN_PutChar(static_cast<std::uint8_t>(KindMark(s)));
  // The nesting glyphs: a ")" stands on the level of the block it closes.
  const int nest = std::clamp(static_cast<int>(s.level) - (s.kind == STMT_CLOSE ? 2 : 1), 0, kNestingShown);
  for (int i = 0; i < nest; ++i) WIN_PutChar(kGlyphLevel);
  if (s.kind == STMT_OPEN) WIN_PutChar(kGlyphOpen);
  if (s.kind == STMT_CLOSE) WIN_PutChar(kGlyphClose);
  WIN_SetColumn(kNumberColumn);
  if (s.kind != STMT_EMPTY) {
    char number[16];
    std::snprintf(number, sizeof number, "%5d", index + 1);
    WIN_SetAttribute(&s == g_zev.breakStatement ? kAttrBreakpoint : kAttrBody);
    WIN_PutString(number);
  }
  WIN_SetColumn(kTextColumn);
  int commentAt = -1;
  const std::string text = Expanded(s, &commentAt);
  const std::size_t split = commentAt < 0 ? text.size() : static_cast<std::size_t>(commentAt);
  WIN_SetAttribute(kAttrScript);
  WIN_PutTextView(std::string_view(text).substr(0, split));
  WIN_SetAttribute(kAttrComment);
  WIN_PutTextView(std::string_view(text).substr(split));
  WIN_SetAttribute(kAttrScript);
  WIN_ClearToEol(kAttrScript | ' ');
}

// Unless the user scrolled, the current statement is kept away from the
// window's edges: when it comes into the top tenth or the bottom third, it
// is put at one fifth of the height.
void FollowCurrent(WindowRecord& w, int current, int lines) {
  if (current < 0 || w.geometry.heldScroll == kHeldScrollUser) return;
  const int visible = std::max(std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop), 1);
  const int at = current - w.geometry.scrollLine;
  if (at >= visible / 10 && at < visible - visible / 3) return;
  w.geometry.scrollLine = std::clamp(current - visible / 5, 0, std::max(lines - visible, 0));
}

int DrawPlist(WindowRecord& w) {
  const int lines = ShownLines();
  const int current = CurrentIndex();
  int width = kTextColumn;
  if (lines > 0) {
    const ScriptStatement* s = ZevTop().statements;
    for (int i = 0; i < lines; ++i) {
      int commentAt = 0;
      width = std::max(width, kTextColumn + static_cast<int>(Expanded(s[i], &commentAt).size()));
    }
  }
  w.contentWidth = width;
  w.contentHeight = std::max(lines, 1);
  FollowCurrent(w, current, lines);
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  if (lines == 0) {
    WIN_GoTo(0, 0);
    WIN_SetAttribute(kAttrBody);
    if (g_zev.top == 0) WIN_PutString(g_zev.singleStepMode ? "single step" : "no program");
    WIN_ClearToEol(kAttrBody | ' ');
    WIN_GoTo(0, 1);
    WIN_ClearToEnd();
    w.highlight.markFirst = -1;
    return 1;
  }
  const ScriptStatement* s = ZevTop().statements;
  for (int y = c.firstLine; y <= c.lastLine && y < lines; ++y) PutLine(s[y], y, y);
  WIN_GoTo(0, lines);
  WIN_SetAttribute(kAttrScript);
  WIN_ClearToEnd();
  if (current >= 0) {
    WIN_SetLineMarker(w, 0, -1, current, 1, kBarPriority, 0);
  } else {
    w.highlight.markFirst = -1;
  }
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  return 1;
}

int ScrollPlist(WindowRecord&) { return WIN_ApplyScrollMarked(); }

// The file of the current level for a command, "" for a text block.
std::string FileForCommand() {
  if (g_zev.top == 0) return {};
  const std::string file = ZevTop().fileName ? ZevTop().fileName : "";
  return file.empty() || file[0] == '(' ? std::string() : file;
}

// The selected line of the window the menu belongs to (from 1, 0 none).
int SelectedLine() {
  const PlistView* v = PlistOf(WIN_LastEventWindow());
  return v && v->selected >= 0 && v->selected < ShownLines() ? v->selected + 1 : 0;
}

bool SelectedIsBreakpoint() {
  const int line = SelectedLine();
  return line > 0 && g_zev.breakStatement == ZevTop().statements + (line - 1);
}

int RunForSelected(const std::string& command) {
  if (SelectedLine() == 0) return 0;
  return WIN_ExecWindowCommand(command.c_str());
}

std::string WithFile(std::string command) {
  const std::string file = FileForCommand();
  if (!file.empty()) command += " " + Quoted(file);
  return command;
}

int MenuGoTill(std::uintptr_t) { return RunForSelected(WithFile("CONT " + std::to_string(SelectedLine()) + ".")); }
int MenuSetPc(std::uintptr_t) { return RunForSelected("GOTONE " + std::to_string(SelectedLine()) + "."); }
int MenuToggleBreak(std::uintptr_t) {
  if (SelectedIsBreakpoint()) return RunForSelected("PBREAK ");
  return RunForSelected(WithFile("PBREAK " + std::to_string(SelectedLine()) + "."));
}
int MenuEditHere(std::uintptr_t) {
  const std::string file = FileForCommand();
  return RunForSelected("PEDIT " + (file.empty() ? std::string() : Quoted(file) + " ") +
                        std::to_string(SelectedLine()) + ".");
}

enum PlistMenuRow : int { kPmTitle, kPmGoTill, kPmSetPc, kPmBreak, kPmEdit, kPmRows };

CommandEntry g_plistMenu[] = {
    {0x13, nullptr, nullptr, "Zevorant", 0, nullptr, nullptr},
    {kCmdTextItem, nullptr, nullptr, "Goto Till Here", 0, &MenuGoTill, nullptr},
    {kCmdTextItem, nullptr, nullptr, "Set PC Here", 0, &MenuSetPc, nullptr},
    {kCmdTextItem, nullptr, nullptr, "Toggle breakpoint", 0, &MenuToggleBreak, nullptr},
    {kCmdTextItem, nullptr, nullptr, "Edit Here", 0, &MenuEditHere, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The toolbar: each button runs its command in the window.
CommandEntry g_plistButtons[] = {
    {kCmdTextItem, "PSTEP", nullptr, "  Step   ", 0, nullptr, "Step"},
    {kCmdTextItem, "CONT", nullptr, "Continue ", 0, nullptr, "Continue"},
    {kCmdTextItem, "STOP", nullptr, "  Stop   ", 0, nullptr, "Stop"},
    {kCmdTextItem, "ENDDO", nullptr, "  EndDo  ", 0, nullptr, "EndDo"},
    {kCmdTextItem, "PLIST", nullptr, "  List   ", 0, nullptr, "List"},
    {kCmdTextItem, "PMACRO", nullptr, " Macros  ", 0, nullptr, "Macros"},
    {kCmdTextItem, "PEDIT", nullptr, "  Edit   ", 0, nullptr, "Edit"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool SelectPointed(WindowRecord& w, PlistView& v) {
  const int line = WIN_Pointer().contentLine;
  if (!WIN_Pointer().inside || line < 0 || line >= ShownLines()) return false;
  v.selected = line;
  WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), line);
  return true;
}

int PlistEvent(WindowRecord& w, int code) {
  PlistView& v = w.PrivateAs<PlistView>();
  WIN_SetLastEventWindow(&w);
  switch (code) {
    case kEvMenu: {
      const bool none = g_zev.top == 0;
      for (int row = kPmGoTill; row < kPmRows; ++row) {
        std::uint32_t& flags = g_plistMenu[row].flags;
        flags = none ? (flags | kCmdLocked) : (flags & ~kCmdLocked);
      }
      std::uint32_t& flags = g_plistMenu[kPmBreak].flags;
      flags = SelectedIsBreakpoint() ? (flags | kCmdChecked) : (flags & ~kCmdChecked);
      return 1;
    }
    case kEvPress:
      if (!SelectPointed(w, v)) return 0;
      WIN_SetInputFocus(w);
      return 1;
    case kEvPressDone:
      if (v.selected < 0) return 0;
      ZEV_SetTrackLine(v.selected + 1, 0);
      return 1;
    case kEvDouble:
      if (v.selected < 0 || g_zev.top == 0) return 0;
      MenuToggleBreak(0);
      return 1;
    default:
      return 0;
  }
}

WindowRecord* FindPlist() {
  for (int i = 0; i < WIN_Count(); ++i)
    if (PlistOf(WIN_At(i))) return WIN_At(i);
  return nullptr;
}

// Shows a line (from 0) near the top of the window; the window then keeps
// its place until the user scrolls it back to the execution bar.
void ShowLine(WindowRecord& w, int index) {
  const int visible = std::max<int>(w.geometry.height - w.geometry.shownTop, 1);
  w.geometry.scrollLine = std::clamp(index - visible / 5, 0, std::max(ShownLines() - visible, 0));
  WindowRecord* current = WIN_Current();
  WIN_SetCurrent(&w);
  WIN_MarkScrolled();
  WIN_SetCurrent(current);
  w.redraw |= kRedrawFull;
}

// ---- PMACRO -----------------------------------------------------------------------------------

int LineOf(int frame, const ScriptStatement* s) { return frame >= 0 ? ZevLineNumber(ZevFrame(frame), s) : 0; }

std::string FileOf(const ScriptFrame& f) { return f.fileName ? f.fileName : ""; }

std::string LevelHeading(int index) {
  const ScriptFrame& f = ZevFrame(index);
  const std::string origin = std::to_string(LineOf(index - 1, f.origin));
  switch (f.kind) {
    case FRAME_SCRIPT:
      return "do " + FileOf(f) + (f.callLine > 0 ? " from line " + std::to_string(f.callLine) : "");
    case FRAME_GOSUB: {
      const int line = f.origin ? LineOf(index - 1, f.origin) : f.callLine;
      return "gosub " + FileOf(f) + (line > 0 ? " from line " + std::to_string(line) : "");
    }
    case FRAME_BLOCK:
      return "block from line " + origin + " to " +
             std::to_string(f.origin && f.origin->target ? LineOf(index - 1, f.origin->target) : 0);
    case FRAME_WHILE:
      return "while at line " + origin;
    case FRAME_REPEAT:
    case FRAME_REPEAT_WHILE:
      return "repeat at line " + origin +
             (f.repeatCount >= 0 ? ", " + std::to_string(f.repeatCount) + " iterations" : "");
    default:
      return "global";
  }
}

std::string EventLine(const ScriptEvent& e) {
  static const char* const kActions[] = {"NOTHING", "GOTO", "JUMPTO", "GOSUB", "DO"};
  std::string line = std::string("ON ") + e.name + " " + kActions[std::clamp(e.action, 0, 4)];
  if (e.action == kZevActionDo) return line + " " + e.command;
  if (e.action == kZevActionNothing) return line;
  if (!ZevFrameAlive(e.labelFrame, e.labelSerial)) return line + " ?";
  const ScriptFrame& f = ZevFrame(e.labelFrame);
  return line + " " + FileOf(f) + " line " + std::to_string(ZevLineNumber(f, e.labelStatement));
}

std::vector<std::string> PmacroLines() {
  std::vector<std::string> lines;
  bool locked = false;
  for (int i = g_zev.top; i >= 0; --i) {
    const ScriptFrame& f = ZevFrame(i);
    lines.push_back(LevelHeading(i));
    // From the first locked level down the macros are not visible.
    locked = locked || f.macroLock != 0;
    for (const ScriptMacro* m = f.macros; m; m = m->next) {
      std::string text;
      if (m->list) m->list(*m, text);
      if (text.empty()) continue;
      lines.push_back("  " + (locked ? "(" + text + ")" : text));
    }
    for (const ScriptEvent* e = f.events; e; e = e->next) lines.push_back("  " + EventLine(*e));
  }
  for (int c = 0; c < kZevChannels; ++c) {
    if (const char* path = ZEV_ChannelPath(c)) lines.push_back("FILE #" + std::to_string(c) + " " + path);
  }
  return lines;
}

int DrawPmacro(WindowRecord& w) {
  const std::vector<std::string> lines = PmacroLines();
  int width = 20;
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()));
  w.contentWidth = width;
  w.contentHeight = static_cast<int>(lines.size());
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  for (int y = c.firstLine; y <= c.lastLine && y < static_cast<int>(lines.size()); ++y) {
    WIN_GoTo(0, y);
    const std::string& l = lines[static_cast<std::size_t>(y)];
    WIN_SetAttribute(l.rfind("  ", 0) == 0 ? kAttrScript : kAttrBody);
    WIN_PutTextView(l);
    WIN_ClearToEol(kAttrScript | ' ');
  }
  WIN_GoTo(0, static_cast<int>(lines.size()));
  WIN_SetAttribute(kAttrScript);
  WIN_ClearToEnd();
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  return 1;
}

// ---- PEDIT ------------------------------------------------------------------------------------

// Runs the text of the current editor window as a script named after its file.
bool RunEditorText() {
  std::string text, name;
  if (!TOOL_Services().editGetWindowText(WIN_Current(), text, name)) return false;
  ZEV_CompileText(text.c_str(), text.size(), name.c_str());
  return true;
}

int ButtonDo(std::uintptr_t) { return RunEditorText() ? 1 : 0; }

int ButtonDebug(std::uintptr_t) {
  WindowRecord* editor = WIN_Current();
  g_zev.singleStepMode = true;
  if (!RunEditorText()) {
    g_zev.singleStepMode = false;
    return 0;
  }
  WIN_SetCurrent(editor);
  return WIN_ExecWindowCommand("PLIST");
}

int ButtonQuit(std::uintptr_t) { return CBF_CloseInputWindow(); }

// Save+Do: the editor's save command, then the text runs.
int ButtonSaveDo(std::uintptr_t value) { return TOOL_EditSave(value) && RunEditorText() ? 1 : 0; }

// The editor's buttons; saving is the editor's own.
CommandEntry g_peditButtons[] = {
    {kCmdTextItem, "SAVE", nullptr, "  Save   ", 0, &TOOL_EditSave, "Save"},
    {kCmdTextItem, "SAVEAS", nullptr, " SaveAs  ", 0, &TOOL_EditSaveAs, "Save As..."},
    {kCmdTextItem, "SAVECLOSE", nullptr, "SaveClose", 0, &TOOL_EditSaveClose, "Save+Close"},
    {kCmdTextItem, "QUITCLOSE", nullptr, "QuitClose", 0, &ButtonQuit, "Quit+Close"},
    {kCmdTextItem, "SAVEDO", nullptr, " SaveDo  ", 0, &ButtonSaveDo, "Save+Do"},
    {kCmdTextItem, "DO", nullptr, "   Do    ", 0, &ButtonDo, "Do"},
    {kCmdTextItem, "DEBUG", nullptr, "  Debug  ", 0, &ButtonDebug, "Debug"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

constexpr int kFileKindScript = 4;

const FileKind g_scriptKind = {"ZEVORANT", kFileKindScript, nullptr, nullptr, nullptr, nullptr, nullptr,
                               g_peditButtons};

}  // namespace

// ---- Commands -------------------------------------------------------------------------------------

int ZevCmdPlist(std::uintptr_t) {
  int frame = 0;
  ScriptStatement* label = nullptr;
  const int given = ZEV_FindLabel(&frame, &label);
  CBF_EndOfArgs();
  if (!Executing()) return 1;
  if (given && ZevFrame(frame).statements != ZevTop().statements) WIN_Error("#zev_labnloc");
  const int index = given ? ZevLineNumber(ZevTop(), label) - 1 : -1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(PlistView));
  if (!w) {
    // The open window was raised; it shows the line asked for.
    if (WindowRecord* open = FindPlist(); open && index >= 0) ShowLine(*open, index);
    return 1;
  }
  w->PrivateAs<PlistView>().selected = -1;
  w->draw = &DrawPlist;
  w->scroll = &ScrollPlist;
  w->elementCommand = &PlistEvent;
  w->localTables[0] = g_plistMenu;
  w->buttonTable = g_plistButtons;
  w->contentWidth = 80;
  w->contentHeight = std::max(ShownLines(), 1);
  // Room for a script that comes while it is open.
  w->requestedHeight = std::max(w->contentHeight, kPlistMinLines);
  WIN_Open();
  if (index >= 0) ShowLine(*w, index);
  return 1;
}

int ZevCmdPmacroList() {
  if (!Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawPmacro;
  w->contentWidth = 60;
  w->contentHeight = static_cast<int>(PmacroLines().size());
  // Room for the levels that come while it is open.
  w->requestedHeight = std::max(w->contentHeight, kPmacroMinLines);
  WIN_Open();
  return 1;
}

int ZevCmdPedit(std::uintptr_t) {
  // Without a file the current script is edited.
  const std::string current = FileForCommand();
  WindowRecord* w = TOOL_Services().editOpenSourceWindow(g_scriptKind, current.empty() ? nullptr : current.c_str());
  if (!w) return 1;
  w->name = "ZEVORANT";
  w->helpKey = kHelpKeyEditWindow;
  w->buttonTable = g_peditButtons;
  // The buttons go to the display with the next pass.
  w->redraw |= kRedrawLocalMenu;
  return 1;
}
