// The UI dispatcher: window and command-line events on arrival and when the
// main loop reaches them, the scroll kinds and window-menu codes, and the
// softkeys of the main command line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/toolsvc.h"
#include "core/ui.h"
#include "core/uiint.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "core/host/os.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/setup.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"
#include "window/wininput.h"
#include "window/winsel.h"

namespace {

UiState g_ui;
void UiReset() { g_ui = UiState{}; }
KvnResetRegistration g_uiReset(UiReset);

constexpr std::size_t kCommandTextMax = kCbfLineMax + 1;  // 4200
constexpr std::size_t kEditFieldMax = 4198;
constexpr std::size_t kWindowTextMax = 99;
constexpr std::size_t kTextPieceMax = 16384;
constexpr std::size_t kWindowTextLimit = 16u << 20;  // text handed back by the display
constexpr std::uint32_t kMessageAge = 1000;
constexpr int kSoftkeysMax = 32;
constexpr std::uint32_t kRedrawInput = 0x4000;

bool IsEvent(std::uint16_t w) { return w >= kInputEventFirst && w <= kInputEventLast; }

std::int16_t Signed(std::uint16_t v) { return static_cast<std::int16_t>(v); }

// The text of an event: length bytes from the queue position on, at most max.
std::string EventText(int position, std::size_t length, std::size_t max) {
  length = std::min(length, max);
  std::string buffer(length + 1, '\0');
  std::size_t n = SYS_CopyEventText(buffer.data(), buffer.size(), position, length);
  buffer.resize(n);
  return buffer;
}

// The current word's argument k (1-based): queue position 1 + k.
std::uint16_t Arg(int k) { return SYS_InputWord(1 + k); }

void ConsumeArguments() { WIN_ConsumeInput(std::max(SYS_EventWords(1) - 1, 0)); }

// ---- On arrival ---------------------------------------------------------------------------------

int ArrivalResize(int p) {
  WindowRecord* w = UiWindow(SYS_InputWord(p + 1));
  if (!w) return 0;  // stays queued; the dispatcher takes it and its arguments
  WIN_ResizeRequest(*w, SYS_InputWord(p + 2), SYS_InputWord(p + 3));
  return 1;
}

int ArrivalRepaint(int p) {
  WindowRecord* w = UiWindow(SYS_InputWord(p + 1));
  if (!w) return 0;  // stays queued; the dispatcher takes it and its arguments
  if (w->visibility & kWinIconified) {
    WIN_BringToFront(*w);
    w->uiFlags &= static_cast<std::uint8_t>(~kUiNotDrawn);
  }
  WIN_RepaintRect(*w, Signed(SYS_InputWord(p + 2)), Signed(SYS_InputWord(p + 3)), Signed(SYS_InputWord(p + 4)),
                  Signed(SYS_InputWord(p + 5)));
  return 1;
}

int ArrivalPosition(int p) {
  WindowRecord* w = UiWindow(SYS_InputWord(p + 1));
  if (!w) return 0;  // stays queued; the dispatcher takes it and its arguments
  w->pixelX = Signed(SYS_InputWord(p + 2));
  w->pixelY = Signed(SYS_InputWord(p + 3));
  w->geometry.column = static_cast<std::int16_t>(w->pixelX / std::max(w->cellWidth, 1));
  w->geometry.line = static_cast<std::int16_t>(w->pixelY / std::max(w->cellHeight, 1));
  return 1;
}

// A piece of a window's text (the answer to operation 40 code 16).
int ArrivalTextPiece(int p) {
  WindowRecord* w = UiWindow(SYS_InputWord(p + 1));
  if (!w) return 0;  // stays queued; the dispatcher takes it and its arguments
  const std::uint32_t offset =
      static_cast<std::uint32_t>(SYS_InputWord(p + 2)) | (static_cast<std::uint32_t>(SYS_InputWord(p + 3)) << 16);
  const std::size_t length = std::min<std::size_t>(SYS_InputWord(p + 4), kTextPieceMax);
  std::string& text = w->textBlock;
  if (length == 0) {
    // The end of the text (an offset of -1 ends nothing).
    if (offset == 0xFFFFFFFFu || offset > text.size()) return 1;
    // The text ends with a line end; one that it has already is not doubled
    // (an edited text would otherwise grow an empty line at every fetch).
    text.resize(offset);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    ++w->textVersion;
    // The whole edited text of an editor window goes to its editor slot.
    std::string held, name;
    if (TOOL_Services().editGetWindowText(w, held, name)) TOOL_Services().editSetText(*w, text);
    return 1;
  }
  // Pieces come in order: an offset beyond the text or past the limit is
  // dropped, nothing is allocated for it.
  if (offset > text.size() || offset + length > kWindowTextLimit) return 1;
  const std::string piece = EventText(p + 5, length, length);
  if (text.size() < offset + piece.size()) text.resize(offset + piece.size());
  std::copy(piece.begin(), piece.end(), text.begin() + offset);
  ++w->textVersion;
  return 1;
}

void ArrivalScreenSize(int p) {
  const WinScreenGeometry& s = WIN_Screen();
  const int columns = SYS_InputWord(p + 1) / std::max(s.cellWidth, 1);
  const int lines = SYS_InputWord(p + 2) / std::max(s.cellHeight, 1);
  WIN_SetScreenSize(columns, lines);
  g_ui.visibleSoftkeys = std::clamp<int>(SYS_InputWord(p + 3), 0, kSoftkeysMax);
}

void ArrivalButton(int p) {
  WindowRecord* w = UiWindow(SYS_InputWord(p + 1));
  if (w && w->stopButton >= 0 && SYS_InputWord(p + 2) == w->stopButton) WIN_SetBreakFlag(true);
}

void ArrivalWindowSize(int p) {
  WindowRecord* w = UiWindow(SYS_InputWord(p + 1));
  if (!w) return;
  w->geometry.width = static_cast<std::int16_t>(std::min<int>(SYS_InputWord(p + 2), w->maxWidth));
  w->geometry.height = static_cast<std::int16_t>(std::min<int>(SYS_InputWord(p + 3), w->maxHeight));
  w->screen.softkeysChanged = true;
}

// ---- The line typed in an editor -------------------------------------------------------------------

// An editor that checks its lines as they are typed leaves the parse stack
// of the line up to the cursor: the main softkeys offer what may follow
// there, a press puts its word into that line (in place of the word being
// typed), and the help key asks for the topic of the word before the
// cursor.  Forgotten when the main command line is edited or the stack is
// parsed anew.
struct EditedLine {
  int window = -1;
  std::string text;  // the whole line
  int column = 0;    // the cursor: the stack holds the text before it
  int depth = 0;     // the stack as the check left it
  const CommandEntry* table = nullptr;
};
EditedLine g_edited;
KvnResetRegistration g_editedReset([] { g_edited = EditedLine{}; });

void NoteEditedLine(const WindowRecord& w, const std::string& text, int column) {
  if (!(w.defineFlags & kDefLineCheck)) {
    g_edited = EditedLine{};
    return;
  }
  g_edited.window = w.number;
  g_edited.text = text;
  g_edited.column = std::clamp(column, 0, static_cast<int>(text.size()));
  g_edited.depth = CBF_ParseDepth();
  g_edited.table = CBF_ParseLevelAt(g_edited.depth).table;
}

// The editor window whose line the parse stack still holds (the levels
// of a folder pressed since may lie above it).
WindowRecord* EditedWindow() {
  if (g_edited.window < 0 || CBF_ParseDepth() < g_edited.depth ||
      CBF_ParseLevelAt(g_edited.depth).table != g_edited.table)
    return nullptr;
  WindowRecord* w = UiWindow(g_edited.window);
  return w && (w->defineFlags & kDefLineCheck) ? w : nullptr;
}

// A softkey pressed for the edited line: its word replaces the part of the
// level at the cursor (the word begun there), the display's line follows
// and the line is checked again.  False when the key puts no word.
bool PressForEditedLine(const SoftkeySlot& key) {
  WindowRecord* w = EditedWindow();
  const CommandEntry* row = key.row;
  if (!w || !row || key.locked || (row->flags & (kCmdDisabled | kCmdLocked))) return false;
  const std::string word = CBF_SoftkeyWord(*row);
  if (word.empty()) return false;
  const int cursor = g_edited.column;
  int from = cursor, to = cursor;
  for (int i = 1; i <= CBF_ParseDepth(); ++i) {
    const ParseLevel& l = CBF_ParseLevelAt(i);
    if (l.end < 0 || l.end > cursor) {
      from = std::min<int>(l.start, cursor);
      to = l.end < 0 ? cursor : std::min<int>(l.end, cursor);
      break;
    }
  }
  const std::string& old = g_edited.text;
  std::string line = old.substr(0, static_cast<std::size_t>(from)) + word + old.substr(static_cast<std::size_t>(to));
  const int column = from + static_cast<int>(word.size());
  // The display puts the line in place of the cursor's line and keeps the
  // cursor as far from its end as it was: behind the word.
  SCR_SendWindowTextPieces(*w, line, 1, true);
  TOOL_Services().editTypedLine(*w, line, column);
  NoteEditedLine(*w, line, column);
  return true;
}

// The row accepted last with a help key on the edited line's stack.
const CommandEntry* EditedHelpRow() {
  if (!EditedWindow()) return nullptr;
  for (int i = g_edited.depth; i > 0; --i) {
    const CommandEntry* row = CBF_ParseLevelAt(i).accepted;
    if (row && row->helpKey && *row->helpKey) return row;
  }
  return nullptr;
}

// ---- Command-line events --------------------------------------------------------------------------

bool HoldActive() { return (CBF_HoldMode() & 0x1F) != 0; }

void EndHold() {
  CBF_RestoreCommandLine();
  WIN_SetFocusStatusPainter(nullptr, nullptr);
}

void CommandLineEvent(int subCode, int column, const std::string& text) {
  CBF_SetReceiver(nullptr, true);
  CBF_RestoreParseStack();
  WIN_ClearMessageOfKind(32);
  const int plain = subCode & 0x7FFF;
  // A softkey pressed may still be meant for an editor's line; anything
  // else done in the command line is not.
  if (plain <= 255) g_edited = EditedLine{};
  // The error of a line that failed stays until the line is changed or run
  // again; a cursor move alone keeps it.
  if (plain != 0 || text != CBF_TypedText()) WIN_UnpinMessage();
  if (plain == 5 || plain == 6) {
    WIN_SetLastPickedText(text);
  } else {
    CBF_SetTypedText(text, CBF_PromptLength() + column);
  }
  WIN_GlobalRedraw() |= kRedrawInput;
  switch (plain) {
    case 1: {
      CBF_SetRunFlag(true);
      WIN_ClearMessageOfKind(1);
      WIN_ResendStatusLine();
      WIN_ClearInputFocus();
      const bool held = HoldActive();
      const int result = CBF_LineOperation1();
      if (result && held && HoldActive()) EndHold();
      break;
    }
    case 2:
    case 3: {
      std::string entry = plain == 2 ? TOOL_Services().historyPrevious(CBF_TypedText()) : TOOL_Services().historyNext(CBF_TypedText());
      CBF_SetTypedText(entry, -1);
      CBF_SendEditedLine();
      CBF_LineOperation1();
      break;
    }
    case 5:
    case 6:
      CBF_OpenFileCommand(text.c_str(), plain == 5 ? 1 : 0);
      break;
    case 7:
    case 8:
      CBF_CycleCompletion(plain == 7 ? 0 : 1, g_ui.previousSubCode == 7 || g_ui.previousSubCode == 8);
      break;
    default:
      if (plain > 255) {
        const bool held = HoldActive();
        WIN_PressMainSoftkey(plain - 256);
        if (held && HoldActive() && !WIN_ParseErrorFlag() && CBF_TypedText().empty()) EndHold();
      } else if (plain >= 9) {
        // Nothing.
      } else {
        TOOL_Services().historyResetPosition();
        if (text.empty() && (plain == 4 || CBF_Waiting())) {
          if (HoldActive()) EndHold();
          CBF_EndWaitingNow();
        }
        CBF_LineOperation1();
      }
      break;
  }
  g_ui.previousSubCode = plain;
  g_ui.helpKey = kHelpKeyCommandLine;
  // The softkey buttons follow the parse level the line or a pressed
  // softkey reached (only changed buttons are sent).
  SCR_RefreshButtons();
}

// ---- Window-menu codes ------------------------------------------------------------------------------

void ChangeFont(WindowRecord& w, int kind) {
  const long pixelWidth = static_cast<long>(w.geometry.width) * w.cellWidth;
  const long pixelHeight = static_cast<long>(w.geometry.height) * w.cellHeight;
  WIN_SetFontKind(w, kind);
  const long width = (pixelWidth + w.cellWidth - 1) / std::max(w.cellWidth, 1);
  const long height = (pixelHeight + w.cellHeight - 1) / std::max(w.cellHeight, 1);
  w.geometry.width = static_cast<std::int16_t>(std::min<long>(width, w.maxWidth));
  w.geometry.height = static_cast<std::int16_t>(std::min<long>(height, w.maxHeight));
  WIN_InvalidateContents(w);
  w.redraw |= kRedrawFull;
  SCR_WindowOp(w, w.geometry.width, w.geometry.height);
}

void SelectPage(int page) {
  if (page < 0 || page >= kMaxPages) return;
  while (WIN_PageCount() <= page)
    if (!WIN_CreatePage()) return;
  WIN_SelectPage(page, true);
}

void WindowMenu(WindowRecord& w, int code) {
  CBF_SetReceiver(nullptr, true);
  WIN_SetCurrent(&w);
  switch (code) {
    case -1:
      w.freeze = static_cast<std::uint8_t>((w.freeze & kFreezeFrozen) ? 0 : kFreezeFrozen);
      w.redraw |= kRedrawFull | kRedrawPartial;
      break;
    // Printing: the window is the current window now.
    case -2: TOOL_Services().printWindow(); break;
    case -6: TOOL_Services().printWithMode(false); break;
    case -10: TOOL_Services().printWindowContent(); break;
    case -11: TOOL_Services().printWithMode(true); break;
    case -3: ChangeFont(w, 1); break;
    case -4: ChangeFont(w, 0); break;
    case -5: ChangeFont(w, 2); break;
    case -7:
      w.extended = w.extended ? 0 : 1;
      w.defineFlags ^= kDefExtended;
      w.redraw |= kRedrawFull | kRedrawPartial;
      break;
    case -8:
      if (w.geometry.heldScroll == kHeldScrollMenu)
        WIN_ReleaseScroll();
      else
        WIN_HoldScroll();
      break;
    case -9:
      CBF_Execute("STOre * WINTOP");
      break;
    default:
      if (code >= -37 && code <= -16) {
        const int page = -code - 16;
        SelectPage(page);
        if (WIN_Page(page)) {
          w.page = page;
          WIN_SelectPage(page, true);
        }
      } else if (code >= 0) {
        CBF_TakeCommandLine(-1, nullptr);
      }
      break;
  }
}

// ---- Other events ------------------------------------------------------------------------------------

void ButtonEvent(WindowRecord& w, int index) {
  if ((w.defineFlags & kDefElements) && !(index & 0x8000)) {
    WIN_SetElementEvent(index, "");
    w.redraw |= kRedrawPartial;
    bool gone = false;
    UiCall(w, kElementUsed, &gone);
    return;
  }
  MENU_PressWindowButton(w, index & 0x7FFF);
}

void DialogAnswer(int kind, int value, const std::string& text) {
  (void)value;
  SCR_PollUntilIdle();
  const int word = (kind << 8) | static_cast<int>(text.size());
  if (kind == 1 || kind == 2 || kind == 8 || kind == 24 || (word >= 0x1100 && word <= 0x12FF)) {
    // The chosen name (empty when cancelled) goes to the file selector that
    // waits for it; else into the command line as the argument.
    if (ScrDialogCompletion completion = SCR_EndDialog(text)) {
      completion(static_cast<int>(text.size()));
      return;
    }
    if (!text.empty()) CBF_InsertText(text.c_str());
    return;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  switch (kind) {
    case 3:
      if (ScrDialogCompletion completion = SCR_DialogCompletion())
        completion(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
      break;
    case 4: SETUP_ColourAnswer(bytes, text.size()); break;
    case 5: TOOL_Services().printDialogAnswer(bytes, text.size()); break;
    default: break;
  }
}

void EditFieldEvent(WindowRecord& w, int column, int code, const std::string& text) {
  WIN_SetLastPickedText(text);
  if ((w.defineFlags & kDefElements) && !(code & 0x8000)) {
    WIN_SetElementEvent(code, text);
    bool gone = false;
    UiCall(w, kElementUsed, &gone);
    return;
  }
  const int plain = code & 0x7FFF;
  // The line typed in an editor window is checked, not run.
  if (code == 0x8000 && TOOL_Services().editTypedLine && TOOL_Services().editTypedLine(w, text, column)) {
    NoteEditedLine(w, text, column);
    return;
  }
  CBF_SetReceiver(&w, false);
  WIN_SetCurrent(&w);
  if (plain == 0) {
    WIN_ExecWindowCommand(text.c_str());
  } else if (plain == 1) {
    bool gone = false;
    UiCall(w, 1, &gone);
  } else if (plain > 255) {
    MENU_PressWindowButton(w, plain - 256);
  }
}

void WindowTexts(WindowRecord& w, int code, const std::string& first) {
  constexpr int kOptionShift = 8;
  constexpr int kOptionMask = 0x1F;
  if (code == 7) {
    WIN_SetLastPickedText(first);
    return;
  }
  WIN_SetCurrent(&w);
  switch (code) {
    case 4: WIN_SaveGeometry(); break;
    case 5: WIN_RestoreGeometry(); break;
    case 8: WIN_ResetGeometry(w); break;
    case 9: WIN_RestoreFocusGeometry(w); break;
    default: TOOL_Services().windowCommand((code >> kOptionShift) & kOptionMask, first); break;
  }
}

void WindowPositions() {
  const int n = Arg(1);
  std::vector<WindowRecord*> listed;
  for (int i = 0; i < n; ++i) {
    const int base = 2 + 8 * i;
    WindowRecord* w = UiWindow(Arg(base));
    if (!w) continue;
    w->pixelX = Signed(Arg(base + 2));
    w->pixelY = Signed(Arg(base + 3));
    w->geometry.column = static_cast<std::int16_t>(w->pixelX / std::max(w->cellWidth, 1));
    w->geometry.line = static_cast<std::int16_t>(w->pixelY / std::max(w->cellHeight, 1));
    listed.push_back(w);
  }
  int open = 0;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i)->visibility == 0) ++open;
  if (open == 0 || static_cast<int>(listed.size()) != open) return;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it)
    if ((*it)->visibility == 0) WIN_BringToFront(**it);
}

void HelpPick(int code) {
  if (code >= 0x4100 && code <= 0x410F) {
    TOOL_Services().helpForArea(1001);
  } else if (code >= 0x4200 && code <= 0x4FFF) {
    if (MenuEntry* e = MENU_FindEntry(code - 0x4200)) TOOL_Services().helpForMenuEntry(e->helpKey, e->command);
  } else if (code == 3 && (WIN_MessageKind() == kMsgParseError || WIN_MessageKind() == kMsgError)) {
    // The message shown: its own page.
    TOOL_Services().helpForMessage();
  } else {
    TOOL_Services().helpForArea(code);
  }
}

// The help key (F1): with a command typed, help on that command; else on
// the window the pointer is in (the window that has the input, without a
// window manager the one under the pointer), else on the current window.
// The display reports the key pressed over the main window's areas (the
// command line, the softkeys, the message and status lines) as a pick of
// that area.
void HelpKey() {
  const std::string& typed = CBF_TypedText();
  if (typed.find_first_not_of(" \t") != std::string::npos) {
    TOOL_Services().helpForCommandEntry(nullptr, typed.c_str());
    return;
  }
  WindowRecord* w = WIN_PointerWindow();
  if (!w) w = WIN_Current();
  // In an editor that checks its lines: the topic of the word at the cursor.
  if (const CommandEntry* row = EditedHelpRow(); row && w == EditedWindow()) {
    TOOL_Services().helpForCommandEntry(row, nullptr);
    return;
  }
  TOOL_Services().helpForWindow(w);
}

bool RunsAsCommand(const CommandEntry* row) {
  if (!row) return false;
  const std::uint32_t k = CBF_Kind(*row);
  return k == kCmdNested || k == kCmdNextPage || k == kCmdPrevious;
}

void ButtonHelpPick(int window, int index) {
  if (window == 0xFFFF) {
    if (index < 256) return;
    const int n = index - 256;
    std::vector<SoftkeySlot> keys(static_cast<std::size_t>(std::max(WIN_VisibleSoftkeys(), 1)));
    CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), static_cast<int>(keys.size()));
    if (n >= static_cast<int>(keys.size())) return;
    if (RunsAsCommand(keys[static_cast<std::size_t>(n)].row)) {
      CBF_PressSoftkey(keys[static_cast<std::size_t>(n)]);
      SCR_EnterPickMode();
    } else {
      TOOL_Services().helpForCommandEntry(keys[static_cast<std::size_t>(n)].row, nullptr);
    }
    return;
  }
  WindowRecord* w = UiWindow(window);
  if (!w) return;
  if ((w->defineFlags & kDefElements) && !(index & 0x8000)) {
    TOOL_Services().helpForElement(w, WIN_FindElementInWindow(*w, index));
    return;
  }
  index &= 0x7FFF;
  if (index > 255) {
    TOOL_Services().helpForWindow(w);
    return;
  }
  int i = 0;
  for (CommandEntry* row = w->buttonTable; row && row->flags != 0 && row->flags != kCmdKeyword; ++row) {
    if (row->flags & kCmdDisabled) continue;
    if (i++ == index) {
      TOOL_Services().helpForBarEntry(row->helpKey);
      return;
    }
  }
  for (MenuEntry* e = MENU_FindWindowButtons(*w, nullptr); e; e = e->next) {
    if (MENU_IsMarker(*e) || e->kind == kMenuSeparator) continue;
    if (i++ == index) {
      TOOL_Services().helpForMenuEntry(e->helpKey, e->command);
      return;
    }
  }
  TOOL_Services().helpForWindow(w);
}

void ToolbarCode(int code) {
  if (code == 256) {
    // The main toolbar's entries as a popup menu.
    for (MenuEntry* e = MENU_TopList(); e; e = e->next) {
      if (e->kind == kMenuToolbar && e->text && !*e->text) {
        MENU_SendMenu(3, e->child, e->translation, 0, 0);
        return;
      }
    }
    return;
  }
  if (code >= 1 && code <= 32) {
    if (SystemDevice* d = DEV_At(static_cast<std::size_t>(code - 1))) MENU_ShowTableMenu(d->rootTable, nullptr);
    return;
  }
  if (code >= 129 && code <= 160) {
    if (WinPopupHandler h = g_ui.popupHandlers[static_cast<std::size_t>(code - 129)]) h(4);
  }
}

// Takes the next pending word and dispatches it when it is a window event.
void DispatchFollowingEvent() {
  if (SYS_InputQueueEmpty()) return;
  const std::uint16_t next = SYS_InputWord(kInputFirstPending);
  if (next < kInputEventFirst || next > 0x6223) return;
  SYS_NextInputWord();
  WIN_DispatchUiEvent();
}

int DispatchEvent(std::uint16_t word) {
  switch (word) {
    case 0x6202: {
      const std::size_t length = Arg(1);
      const int column = Arg(2) & 0xFFF;
      const int subCode = Arg(3);
      const std::string text = EventText(5, length, kCommandTextMax - 1);
      ConsumeArguments();
      CommandLineEvent(subCode, column, text);
      return 1;
    }
    case 0x6203: {
      WindowRecord* w = UiWindow(Arg(1));
      ConsumeArguments();
      if (w) WIN_CloseRequest(*w);
      return 1;
    }
    case 0x6204: {
      const int number = Arg(1);
      const int kind = Arg(2);
      int value = Signed(Arg(3));
      ConsumeArguments();
      // Thumb events of one window that follow directly count once, with the last value.
      if (kind == kScrollThumbH || kind == kScrollThumbV) {
        while (!SYS_InputQueueEmpty() && SYS_InputWord(2) == 0x6204 && SYS_PendingInputWords() >= 4 &&
               SYS_InputWord(3) == number && SYS_InputWord(4) == kind) {
          value = Signed(SYS_InputWord(5));
          WIN_ConsumeInput(4);
        }
      }
      if (WindowRecord* w = UiWindow(number)) WIN_HandleScroll(*w, kind, value);
      return 1;
    }
    case 0x6205: {
      WindowRecord* w = UiWindow(Arg(1));
      const int axis = Arg(2), value = Signed(Arg(3));
      ConsumeArguments();
      if (w) WIN_SetScrollOrigin(*w, axis, value);
      return 1;
    }
    case 0x6206:
      ConsumeArguments();
      CBF_SendCommandLine();
      CBF_SendEditedLine();
      SCR_RefreshButtons();
      DispatchFollowingEvent();
      return 1;
    case 0x6207:
    case 0x6200:
    case 0x6201:
    case 0x620D:
      ConsumeArguments();
      return 1;
    case 0x6208: {
      WindowRecord* w = UiWindow(Arg(1));
      const int code = Signed(Arg(2));
      ConsumeArguments();
      if (w) WindowMenu(*w, code);
      return 1;
    }
    case 0x620A: {
      WindowRecord* w = UiWindow(Arg(1));
      const int index = Arg(2);
      ConsumeArguments();
      if (w) ButtonEvent(*w, index);
      return 1;
    }
    case 0x620B: {
      WindowRecord* w = UiWindow(Arg(1));
      const int state = Arg(2), x = Signed(Arg(3)), y = Signed(Arg(4));
      ConsumeArguments();
      if (w) UiPointerEvent(*w, state, x, y);
      return 1;
    }
    case 0x620C: {
      const int kind = Arg(1) >> 8;
      const std::size_t length = Arg(1) & 0xFF;
      const int value = Arg(2);
      const std::string text = EventText(4, length, 255);
      ConsumeArguments();
      DialogAnswer(kind, value, text);
      return 1;
    }
    case 0x620E: {
      WindowRecord* w = UiWindow(Arg(1));
      const std::string text = EventText(4, Arg(2), kTextPieceMax);
      ConsumeArguments();
      if (w) {
        WIN_SetLastPickedText(text);
        // The element handler may take the text; otherwise it becomes the
        // editor's current line (a window without editor text ignores it).
        if (!UiCall(*w, 115, nullptr)) TOOL_Services().editReplaceLine(*w, 0, -1, text.c_str());
      }
      WIN_GlobalRedraw() |= kRedrawInput;
      return 1;
    }
    case 0x620F: {
      const std::uint16_t key = Arg(1);
      ConsumeArguments();
      ZEV_DeliverKey(key);
      return 1;
    }
    case 0x6210:
      WindowPositions();
      ConsumeArguments();
      return 1;
    case 0x6211: {
      WindowRecord* w = UiWindow(Arg(1));
      const std::size_t length = Arg(2);
      const int column = Arg(3) & 0xFF;
      const int code = Arg(4);
      const std::string text = EventText(6, length, kEditFieldMax);
      ConsumeArguments();
      if (w) EditFieldEvent(*w, column, code, text);
      return 1;
    }
    case 0x6212: {
      WindowRecord* w = UiWindow(Arg(1));
      ConsumeArguments();
      if (w) w->screen.softkeysChanged = true;
      DispatchFollowingEvent();
      return 1;
    }
    case 0x6213: {
      WindowRecord* w = UiWindow(Arg(1));
      const int code = Arg(2);
      const std::size_t first = Arg(3) & 0xFF;
      const std::string text = EventText(5, first, kWindowTextMax);
      ConsumeArguments();
      if (code == 7)
        WIN_SetLastPickedText(text);
      else if (w)
        WindowTexts(*w, code, text);
      return 1;
    }
    case 0x6214:
      HelpKey();
      return 1;
    case 0x6215:
      TOOL_Services().quitRun(0);
      return 1;
    case 0x6217:
      SCR_PollUntilIdle();
      SCR_SendReady();
      SCR_PollUntilIdle();
      WIN_InvalidateAll();
      return 1;
    case 0x6218: {
      WindowRecord* w = UiWindow(Arg(1));
      const std::string text = EventText(6, Arg(4), kTextPieceMax);
      ConsumeArguments();
      if (w) {
        WIN_SetLastPickedText(text);
        bool gone = false;
        UiCall(*w, 106, &gone);
      }
      return 1;
    }
    case 0x621A:
      g_ui.mainGeometry = WinMainGeometry{std::max<int>(Signed(Arg(2)), 0), std::max<int>(Signed(Arg(3)), 0),
                                          std::max<int>(Signed(Arg(4)), 0), std::max<int>(Signed(Arg(5)), 0)};
      ConsumeArguments();
      return 1;
    case 0x621B:
      WIN_ClearInputFocus();
      return 1;
    case 0x621C: {
      const int code = Arg(1);
      ConsumeArguments();
      HelpPick(code);
      return 1;
    }
    case 0x621D: {
      const int window = Arg(1), index = Arg(2);
      ConsumeArguments();
      ButtonHelpPick(window, index);
      return 1;
    }
    case 0x621E:
      // The link of the help pop-up: the document that the last hint named.
      TOOL_Services().helpOpenHintTarget();
      return 1;
    case 0x6221: {
      WindowRecord* w = UiWindow(Arg(1));
      const int index = Arg(2), column = Signed(Arg(3));
      ConsumeArguments();
      if (w) WIN_SetSeparator(*w, index, column);
      return 1;
    }
    case 0x6222: {
      const std::string text = EventText(3, Arg(1), 254);
      ConsumeArguments();
      WIN_FatalError(text);
      return 1;
    }
    case 0x6223: {
      const int code = Arg(1);
      ConsumeArguments();
      ToolbarCode(code);
      return 1;
    }
    default:
      // Events without a meaning here are taken with their arguments.
      ConsumeArguments();
      return 1;
  }
}

}  // namespace

UiState& UiStateRef() { return g_ui; }

WindowRecord* UiWindow(int number) { return WIN_ByNumber(number & 0x7F); }

int UiCall(WindowRecord& window, int code, bool* gone) {
  const int number = window.number;
  const int result = window.elementCommand ? window.elementCommand(window, code) : 0;
  if (gone) *gone = WIN_ByNumber(number) != &window || WIN_Current() != &window;
  return result;
}

// ---- Entry points --------------------------------------------------------------------------------------

int WIN_HandleWindowEvent(int position) {
  const std::uint16_t word = SYS_InputWord(position);
  if (!IsEvent(word)) return 0;
  SCR_SetInputArrived(true);
  switch (word) {
    case 0x6200: return ArrivalResize(position);
    case 0x6201: return ArrivalRepaint(position);
    case 0x6206: ArrivalScreenSize(position); return 0;
    case 0x6207: return ArrivalPosition(position);
    case 0x620A: ArrivalButton(position); return 0;
    case 0x620D: return ArrivalTextPiece(position);
    case 0x620F: ZEV_DeliverKey(SYS_InputWord(position + 1)); return 1;
    case 0x6212: ArrivalWindowSize(position); return 0;
    default: return 0;
  }
}

int WIN_DispatchUiEvent() {
  const std::uint16_t word = SYS_CurrentInputWord();
  CBF_SelectLineTable((CBF_HoldMode() & 0x1F) ? kLineTableWindow : kLineTableMain);
  CBF_SetReceiver(nullptr, false);
  if (word == kInputIdle || word == kInputHandled || word == kInputEnd) return 0;
  // Help on the message line asks about the message shown: it stays.
  const bool messageHelp = word == 0x621C && Arg(1) == 3;
  if (word != 0x6201 && word != 0x6214 && !messageHelp &&
      static_cast<std::int32_t>(OS_GetTimeMs() - WIN_MessageTime()) > static_cast<std::int32_t>(kMessageAge))
    WIN_ClearMessageOfKind(80);
  if (IsEvent(word)) {
    SYS_SetInputHandled(true);
    return DispatchEvent(word);
  }
  if (word >= 0x4100 && word <= 0x4115) {
    SelectPage(word - 0x4100);
    return 1;
  }
  if (word >= 0x4180 && word <= 0x41FF) return HIST_DispatchRecallWord();
  // An identifier that no entry has leaves the word untaken.
  if (word >= 0x4200 && word <= 0x4FFF) return MENU_DispatchItemWord();
  return 0;
}

WindowRecord* WIN_PointerWindow() {
  WindowRecord* w = WIN_ByNumber(g_ui.pointerNumber);
  return w && w == g_ui.pointerWindow ? w : nullptr;
}

const char* WIN_EventHelpKey() { return g_ui.helpKey.c_str(); }
const WinMainGeometry& WIN_MainGeometry() { return g_ui.mainGeometry; }

void WIN_RegisterPopupHandler(int code, WinPopupHandler handler) {
  if (code >= 129 && code <= 160) g_ui.popupHandlers[static_cast<std::size_t>(code - 129)] = handler;
}

// ---- Window operations -----------------------------------------------------------------------------------

void WIN_HandleScroll(WindowRecord& w, int kind, int value) {
  if (w.freeze & kFreezeFrozen) {
    if (kind & 0x5) std::fill(w.barsSent.begin(), w.barsSent.begin() + 4, static_cast<std::int16_t>(-3));
    if (kind & 0xA) std::fill(w.barsSent.begin() + 4, w.barsSent.end(), static_cast<std::int16_t>(-3));
    return;
  }
  w.redraw |= kRedrawFull;
  WIN_SetCurrent(&w);
  std::int64_t& target = WIN_ThumbTarget();
  target = -1;
  int base = kind;
  if (kind >= 80 && kind <= 127) {
    bool gone = false;
    if (UiCall(w, kind + 432, &gone) != 0) return;
    base = kind - 80;
  }
  WinScrollRequest request;
  const int pageColumns = std::max(w.geometry.width - w.geometry.shownLeft - 2, 1);
  const int pageLines = std::max(w.geometry.height - w.geometry.shownTop - 2, 1);
  auto thumb = [&](WindowScrollBar& bar, std::int32_t& step, int sentAt) {
    request.source = kScrollFromThumb;
    if (bar.total <= 0) {
      step = (value - bar.position) / 4;
      target = -1;
    } else {
      const std::int64_t difference = static_cast<std::int64_t>(value) - bar.position;
      const std::int64_t shifted = difference * (std::int64_t{1} << std::clamp<int>(bar.shift, 0, 31));
      if (shifted > 0x0FFFFFFF)
        step = 0x10000FFF;
      else if (shifted < -0x0FFFFFFF)
        step = static_cast<std::int32_t>(0xEFFFF001u);
      else
        step = static_cast<std::int32_t>(shifted);
      target = static_cast<std::int64_t>(value) << std::clamp<int>(bar.shift, 0, 31);
    }
    bar.position = static_cast<std::int16_t>(value);
    w.barsSent[static_cast<std::size_t>(sentAt)] = bar.position;
    w.screen.barDragged = true;
  };
  switch (base) {
    case 1: request.columnStep = 1; break;
    case 2: request.lineStep = 1; break;
    case 4: request.columnStep = -1; break;
    case 8: request.lineStep = -1; break;
    case 17: request.columnStep = pageColumns; break;
    case 18: request.lineStep = pageLines; break;
    case 20: request.columnStep = -pageColumns; break;
    case 24: request.lineStep = -pageLines; break;
    case 33: request.columnStep = kScrollToEnd; break;
    case 34: request.lineStep = kScrollToEnd; break;
    case 36: request.columnStep = kScrollToStart; break;
    case 40: request.lineStep = kScrollToStart; break;
    case kScrollThumbH: thumb(w.hBar, request.columnStep, 1); break;
    case kScrollThumbV: thumb(w.vBar, request.lineStep, 5); break;
    case kScrollWheel: {
      // The display sends 120 per notch; the window's handler reads the
      // notches from the request.
      request.wheelNotches = value / 120;
      WIN_ScrollRequest() = request;
      bool gone = false;
      if (UiCall(w, 528, &gone) != 0) return;
      request.source = kScrollFromWheel;
      // The display sends 120 per notch towards the user (down), -120 away.
      request.lineStep = value / 40;
      break;
    }
    case 65:
      w.hBar.position = 333;
      std::fill(w.barsSent.begin(), w.barsSent.begin() + 4, static_cast<std::int16_t>(-3));
      return;
    case 66:
      w.vBar.position = 333;
      std::fill(w.barsSent.begin() + 4, w.barsSent.end(), static_cast<std::int16_t>(-3));
      return;
    case 129:
    case 130: {
      const int step = std::clamp(w.screen.fineStep, 0, 3);
      const std::int32_t amount = static_cast<std::int32_t>(value * (std::int32_t{1} << (6 * step)));
      request.source = kScrollFromFine;
      (base == 129 ? request.columnStep : request.lineStep) = amount;
      break;
    }
    case 144:
      w.screen.fineStep = 0;
      return;
    case 145:
    case 146:
      w.screen.fineStep = value < 0 ? (-value >= 256 ? 3 : -value / 64) : 0;
      return;
    default:
      return;
  }
  WIN_ScrollRequest() = request;
  WIN_RunScrollHandler();
}

int WIN_CloseRequest(WindowRecord& window) {
  if (window.closeQuery && !window.closeQuery(window)) return 0;
  WIN_SetCurrent(&window);
  CBF_CloseInputWindow();
  return 1;
}

void WIN_RepaintRect(WindowRecord& w, int lastColumn, int lastLine, int firstColumn, int firstLine) {
  if (w.shown.empty() || w.bufferWidth <= 0 || w.bufferHeight <= 0) return;
  firstColumn = std::clamp(firstColumn, 0, w.bufferWidth - 1);
  lastColumn = std::clamp(lastColumn, 0, w.bufferWidth - 1);
  firstLine = std::clamp(firstLine, 0, w.bufferHeight - 1);
  lastLine = std::clamp(lastLine, 0, w.bufferHeight - 1);
  for (int line = firstLine; line <= lastLine; ++line)
    for (int column = firstColumn; column <= lastColumn; ++column)
      w.shown[static_cast<std::size_t>(line) * static_cast<std::size_t>(w.bufferWidth) + static_cast<std::size_t>(column)] =
          kCellUnknown;
  w.redraw |= kRedrawCells;
}

void WIN_SetRectUnknown(int lastColumn, int lastLine, int firstColumn, int firstLine) {
  if (WindowRecord* w = WIN_Current()) WIN_RepaintRect(*w, lastColumn, lastLine, firstColumn, firstLine);
}

void WIN_SetScrollOrigin(WindowRecord& w, int axis, int value) {
  value = std::max(value, 0);
  if (axis == 1)
    w.geometry.shownLeft = static_cast<std::int16_t>(std::min<int>(value, w.bufferLeft));
  else if (axis == 2)
    w.geometry.shownTop = static_cast<std::int16_t>(std::min<int>(value, std::max(w.bufferTop - 1, 0)));
  else
    return;
  WIN_InvalidateContents(w);
  w.redraw |= kRedrawFull;
}

void WIN_ResizeRequest(WindowRecord& w, int width, int height) {
  if (w.visibility != 0) return;
  width = std::min<int>(width, w.maxWidth);
  height = std::min<int>(height, w.maxHeight);
  if (width == w.geometry.width && height == w.geometry.height) return;
  if (width > w.geometry.width || height > w.geometry.height) w.uiFlags |= kUiNotDrawn;
  w.geometry.width = static_cast<std::int16_t>(std::max(width, 0));
  w.geometry.height = static_cast<std::int16_t>(std::max(height, 0));
  WIN_InvalidateContents(w);
  w.redraw |= kRedrawFull;
}

void WIN_SetSeparator(WindowRecord& w, int index, int column) {
  int n = 0;
  std::int32_t position = 0;  // the content column where the previous separator lies
  for (std::size_t i = 0; i < w.columns.size(); ++i) {
    std::int32_t& width = w.columns[i];
    if (width == -1) break;
    if (width & static_cast<std::int32_t>(0x80000000u)) {
      position += width & 0x7FFFFFFF;
      continue;
    }
    if (n++ == index) {
      std::int32_t wanted = column + w.geometry.scrollColumn - position;
      if (wanted <= 0) wanted = (w.bufferLeft == 0 && index == 0) ? 1 : 0;
      width = wanted;
      w.redraw |= kRedrawSeparators | kRedrawHeaderSizes | kRedrawFull;
      return;
    }
    position += width;
  }
}

// ---- Main softkeys ---------------------------------------------------------------------------------------

namespace {
std::vector<SoftkeySlot> MainKeys() {
  std::vector<SoftkeySlot> keys(static_cast<std::size_t>(std::max(g_ui.visibleSoftkeys, 1)));
  CBF_BuildSoftkeys(CBF_ParseDepth() >= 0 ? CBF_TopLevel() : CBF_ParseLevelAt(0), keys.data(),
                    static_cast<int>(keys.size()));
  return keys;
}
}  // namespace

int WIN_VisibleSoftkeys() { return g_ui.visibleSoftkeys; }

void WIN_PaintMainSoftkeys(std::vector<ScrSoftkeyField>& fields) {
  for (const SoftkeySlot& key : MainKeys()) {
    ScrSoftkeyField f;
    f.width = 9;
    f.attribute = key.locked || (key.row && (key.row->flags & (kCmdDisabled | kCmdLocked))) ? 1 : 0;
    f.text = CBF_SoftkeyLabel(key);
    fields.push_back(std::move(f));
  }
}

void WIN_MainSoftkeyButtons(std::vector<WinButton>& buttons) {
  for (const SoftkeySlot& key : MainKeys()) {
    WinButton b;
    const std::uint32_t kind = key.row ? CBF_Kind(*key.row) : 0;
    // A blank key (kind 0) goes as a disabled one: a zero flags byte would
    // end the list, and the keys behind it would never reach the row.
    const bool off = key.locked || (key.row && (key.row->flags & (kCmdDisabled | kCmdLocked))) || (kind & 0x1F) == 0;
    b.flags = (kind & 0x1F) | (off ? 0x80u : 0u);
    b.name = CBF_SoftkeyLabel(key);
    buttons.push_back(std::move(b));
  }
}

int WIN_PressMainSoftkey(int n) {
  std::vector<SoftkeySlot> keys = MainKeys();
  if (n < 0 || n >= static_cast<int>(keys.size())) return 0;
  if (PressForEditedLine(keys[static_cast<std::size_t>(n)])) return 1;
  CBF_PressSoftkey(keys[static_cast<std::size_t>(n)]);
  return 1;
}
