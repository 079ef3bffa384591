// The command line's hold state: the start of the command processor, the
// hand-over of the command line to a window (CBF_ExecuteIn) and back
// (CBF_RestoreCommandLine), waiting windows whose re-run command may open a
// window in their place, and the command-line handler tables.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "core/ui.h"
#include "core/zev.h"
#include "tools/hist.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

using EndFn = void (*)();

// The command line as CBF_SaveCommandLine keeps it.
struct SavedLine {
  bool valid = false;
  std::string prompt;
  std::string typed;
  int cursor = 0;
  int idleMode = 2;
  int holdMode = kHoldFree;
  WindowRecord* receiver = nullptr;
  bool commandLineReceives = true;
  WindowRecord* focusWindow = nullptr;
  WinStatusPainter focusPainter = nullptr;
  SystemDevice* device = nullptr;
  int lineTable = kLineTableMain;
};

struct HoldState {
  int holdMode = kHoldFree;
  int previousHoldMode = kHoldFree;  // the mode when the hold last ended
  int idleMode = 2;
  bool runFlag = false;
  int lineTable = kLineTableMain;
  WindowRecord* holder = nullptr;     // the window that holds the command line
  WindowRecord* receiver = nullptr;   // the window that receives commands
  bool commandLineReceives = true;
  EndFn endFunction = nullptr;
  // Waiting: the window whose command text is in the held line, the
  // callback of its owner and the window opened in its place.
  bool waiting = false;
  WindowRecord* waitingWindow = nullptr;
  CbfReplaceFn replaceCallback = nullptr;
  WindowRecord* replacement = nullptr;
  SavedLine saved;
};
HoldState g_hold;

void HoldReset() { g_hold = HoldState{}; }
KvnResetRegistration g_holdReset(HoldReset);

// The argument range becomes that of the main command line.
void ResetArgumentRange() {
  CBF_RestoreParseStack();
  g_cbf.current = &g_cbf.mainStack;
  g_cbf.owner = 1;
}

void SetHolder(WindowRecord* window) {
  if (g_hold.holder == window) return;
  if (g_hold.holder) {
    g_hold.holder->screen.holdsCommandLine = false;
    g_hold.holder->redraw |= kRedrawCells;
  }
  g_hold.holder = window;
  if (window) {
    window->screen.holdsCommandLine = true;
    window->redraw |= kRedrawCells;
  }
}

void PutPrompt(const std::string& prompt) {
  g_cbf.promptText = prompt.substr(0, kCbfLineMax);
  CBF_SendCommandLine();
}

// Ends a hold while the current window stays current.
void ReleaseKeepingCurrent() {
  if (!(g_hold.holdMode & 0x1F) && !g_hold.endFunction) return;
  WindowRecord* current = WIN_Current();
  CBF_RestoreCommandLine();
  WIN_SetCurrent(current);
}

}  // namespace

// ---- Start ---------------------------------------------------------------------------------

void CBF_Init() {
  ZEV_Init();
  g_hold.holdMode = kHoldFree;
  CBF_SetIdleMode(2);
  g_hold.runFlag = false;
  CBF_EndWaitingNow();
  g_cbf.typedText.clear();
  ResetArgumentRange();
  CBF_ResetParseStack();
  SystemDevice* device = DEV_SelectDefault();
  DEV_SetCommandLineDevice(device);
  DEV_SetCurrent(device);
  DEV_SelectServices();
  g_cbf.promptText = device ? device->prompt : "";
  g_cbf.cursorColumn = CBF_PromptLength();
  CBF_SendCommandLine();
  CBF_SetReceiver(nullptr, true);
  g_hold.lineTable = kLineTableMain;
  CBF_LineOperation1();
  SCR_SetButtonSource(&WIN_MainSoftkeyButtons);
  SCR_RefreshButtons();
  CBF_SaveParseState();
  if (WIN_BeginMessage(&WIN_PaintBanner, kMsgBanner, "_logo")) WIN_PaintBanner();
  HIST_Create(kHistEntries);
}

// ---- Saving and restoring ------------------------------------------------------------------

void CBF_SaveCommandLine() {
  CBF_RestoreParseStack();
  SavedLine& s = g_hold.saved;
  s.valid = true;
  s.prompt = g_cbf.promptText;
  s.typed = g_cbf.typedText;
  s.cursor = g_cbf.cursorColumn;
  s.idleMode = g_hold.idleMode;
  s.holdMode = g_hold.holdMode;
  s.receiver = g_hold.receiver;
  s.commandLineReceives = g_hold.commandLineReceives;
  s.focusWindow = WIN_FocusWindow();
  s.focusPainter = s.focusWindow ? WIN_FocusStatusPainter() : nullptr;
  s.device = DEV_Current();
  s.lineTable = g_hold.lineTable;
}

int CBF_RestoreCommandLine() {
  WIN_ClearMessageOfKind(8);
  const SavedLine& s = g_hold.saved;
  if (s.valid) {
    g_hold.lineTable = s.lineTable;
    CBF_SetIdleMode(s.idleMode);
  } else {
    g_hold.lineTable = kLineTableMain;
  }
  g_cbf.commandHelpKey = nullptr;
  if ((g_hold.holdMode & 0x1F) && s.valid && s.device) {
    DEV_SetCurrent(s.device);
    DEV_SelectServices();
    g_cbf.typedText.clear();
    PutPrompt(s.device->prompt);
    g_cbf.cursorColumn = CBF_PromptLength();
    CBF_SendEditedLine();
    ResetArgumentRange();
    CBF_SetReceiver(nullptr, true);
    CBF_PreviewTypedLine();
    CBF_SaveParseState();
    if (!g_hold.waiting) WIN_SetFocusStatusPainter(s.focusWindow, s.focusPainter);
  }
  g_hold.saved.valid = false;
  CBF_SetReceiver(nullptr, false);
  WIN_SetCurrent(nullptr);
  g_hold.previousHoldMode = g_hold.holdMode;
  g_hold.holdMode = kHoldFree;
  SetHolder(nullptr);
  if (EndFn end = g_hold.endFunction) {
    g_hold.endFunction = nullptr;
    end();
  }
  return 1;
}

int CBF_CloseInputWindow() {
  WindowRecord* window = WIN_Current();
  int result = 1;
  // The command line comes back when the window holds it or waits for it.
  if ((g_hold.holdMode & 0x1F) &&
      (!window || !g_hold.holder || window == g_hold.holder || window == g_hold.waitingWindow)) {
    result = CBF_RestoreCommandLine();
    if (result != 1) --result;
  }
  if (window) WIN_Close(*window);
  CBF_SetReceiver(nullptr, false);
  WIN_SetCurrent(nullptr);
  return result;
}

// ---- Handing the command line to a window -----------------------------------------------------

int CBF_ExecuteIn(const char* prefix, const char* text, int cursor) {
  if (!prefix) prefix = "";
  if (!text) text = "";
  const std::size_t prefixLength = std::strlen(prefix);
  const std::size_t textLength = std::strlen(text);
  if (prefixLength + textLength + 10 > kCbfLineMax) {
    WIN_Warning("#cbf_linetoolong");
    return 0;
  }
  WindowRecord* window = WIN_Current();
  // 2. A window that holds the command line lets it go first.
  if (g_hold.holdMode & 0x1F) ReleaseKeepingCurrent();
  WIN_SetCurrent(window);
  // 3.
  ResetArgumentRange();
  WIN_ClearMessageOfKind(8);
  CBF_SaveCommandLine();
  // 4. The prompt: the window device's prompt and the prefix.
  SystemDevice* device = window && window->device ? window->device : DEV_Current();
  std::string prompt = device ? device->prompt : "";
  prompt += prefix;
  PutPrompt(prompt);
  // 5, 6.
  std::string typed = text;
  if (!typed.empty() && typed.back() != ' ') typed += ' ';
  g_cbf.typedText = typed.substr(0, kCbfLineMax - std::min(kCbfLineMax, g_cbf.promptText.size()));
  const int end = CBF_PromptLength() + static_cast<int>(g_cbf.typedText.size());
  const int column = cursor < 0 ? end : std::min(CBF_PromptLength() + cursor, end);
  g_cbf.cursorColumn = column;
  // 7.
  CBF_ResetParseStack();
  CBF_SetReceiver(nullptr, true);
  g_hold.endFunction = nullptr;
  g_hold.holdMode = kHoldWindow;
  SetHolder(window);
  WIN_SetCurrent(nullptr);
  // 8.
  g_hold.runFlag = false;
  CBF_PreviewTypedLine();
  g_cbf.cursorColumn = column;
  g_hold.lineTable = kLineTableWindow;
  CBF_SendEditedLine();
  return 1;
}

int CBF_ExecuteInWrap(const char* prefix, const char* text, int cursor) { return CBF_ExecuteIn(prefix, text, cursor); }

int CBF_TakeCommandLine(int cursor, CbfReplaceFn callback) {
  WindowRecord* window = WIN_Current();
  if (!window) return 0;
  if ((g_hold.holdMode & 0x1F) || g_hold.endFunction) ReleaseKeepingCurrent();
  WIN_SetCurrent(window);
  // The command text is the title after its first "::".
  std::string command;
  std::size_t at = window->title.find("::");
  if (at != std::string::npos) command = window->title.substr(at + 2);
  if (!CBF_ExecuteIn("", command.c_str(), cursor)) return 0;
  // Set after CBF_ExecuteIn, which clears the end function.
  g_hold.waitingWindow = window;
  g_hold.replaceCallback = callback;
  g_hold.replacement = nullptr;
  g_hold.waiting = true;
  g_hold.endFunction = &CBF_EndWaiting;
  return 1;
}

void CBF_EndWaiting() {
  if (g_hold.waiting && g_hold.replacement) {
    WindowRecord* replacement = g_hold.replacement;
    CBF_SetReceiver(replacement, false);
    if (g_hold.previousHoldMode == 3)
      WIN_SetFocusStatusPainter(replacement, replacement->statusPainter);
    else
      WIN_SetFocusStatusPainter(nullptr, nullptr);
    g_hold.waiting = false;
    g_hold.waitingWindow = nullptr;
    g_hold.replaceCallback = nullptr;
    g_hold.replacement = nullptr;
    return;
  }
  CBF_EndWaitingNow();
}

void CBF_EndWaitingNow() {
  if (g_hold.waitingWindow) g_hold.waitingWindow->redraw |= 0x20E;
  g_hold.waiting = false;
  g_hold.waitingWindow = nullptr;
  g_hold.replaceCallback = nullptr;
  g_hold.replacement = nullptr;
  if (g_hold.endFunction == &CBF_EndWaiting) g_hold.endFunction = nullptr;
}

// ---- State ---------------------------------------------------------------------------------------

int CBF_HoldMode() { return g_hold.holdMode; }
void CBF_SetHoldMode(int mode) { g_hold.holdMode = mode & 0xFF; }
WindowRecord* CBF_HoldingWindow() { return g_hold.holdMode ? g_hold.holder : nullptr; }

WindowRecord* CBF_PendingReplacement() {
  return g_hold.waiting && !g_hold.replacement ? g_hold.waitingWindow : nullptr;
}
CbfReplaceFn CBF_ReplacementCallback() { return CBF_PendingReplacement() ? g_hold.replaceCallback : nullptr; }
bool CBF_Waiting() { return g_hold.waiting; }

void CBF_NoteReplacement(WindowRecord& newWindow) {
  if (!g_hold.waiting) return;
  g_hold.replacement = &newWindow;
  g_hold.replaceCallback = nullptr;
}

void CBF_ForgetWindow(WindowRecord& window) {
  if (g_hold.holder == &window) g_hold.holder = nullptr;
  if (g_hold.receiver == &window) g_hold.receiver = nullptr;
  if (g_hold.waitingWindow == &window) {
    // The window whose command is re-run goes: a replacement opened for it
    // stays the result of the waiting; without one the waiting ends.
    g_hold.waitingWindow = nullptr;
    if (!g_hold.replacement) CBF_EndWaitingNow();
  }
  if (g_hold.replacement == &window) g_hold.replacement = nullptr;
  if (g_hold.saved.receiver == &window) g_hold.saved.receiver = nullptr;
  if (g_hold.saved.focusWindow == &window) {
    g_hold.saved.focusWindow = nullptr;
    g_hold.saved.focusPainter = nullptr;
  }
}

WindowRecord* CBF_ReceivingWindow() { return g_hold.receiver; }
bool CBF_CommandLineReceives() { return g_hold.commandLineReceives; }
void CBF_SetReceiver(WindowRecord* window, bool commandLine) {
  g_hold.receiver = window;
  g_hold.commandLineReceives = commandLine && !window;
}

// ---- Handler tables -------------------------------------------------------------------------------

int CBF_LineTable() { return g_hold.lineTable; }
void CBF_SelectLineTable(int table) { g_hold.lineTable = table == kLineTableWindow ? table : kLineTableMain; }
void CBF_SetRunFlag(bool on) { g_hold.runFlag = on; }
bool CBF_RunFlag() { return g_hold.runFlag; }

int CBF_LineOperation1() {
  const bool run = g_hold.runFlag;
  g_hold.runFlag = false;
  if (g_hold.lineTable == kLineTableMain) return run ? CBF_RunTypedLine() : CBF_PreviewTypedLine();
  // A held command line runs in place.
  g_cbf.source = kCbfSourceTyped;
  g_cbf.executionMode = run ? kCbfExecute : kCbfPreview;
  g_cbf.owner = 1;
  const int result = CBF_RunCommandLineInPlace();
  if (run && result) {
    g_cbf.cursorColumn = CBF_PromptLength();
    CBF_SendEditedLine();
  }
  return result;
}

int CBF_LineOperation2(int from, int to, const char* text) { return CBF_ReplaceText(from, to, text); }
void CBF_LineOperation3(int column) { CBF_SetCursorColumn(column); }

int CBF_IdleMode() { return g_hold.idleMode; }
void CBF_SetIdleMode(int mode) {
  g_hold.idleMode = mode & 0x7F;
  SCR_SetIdleMode(g_hold.idleMode);
}
