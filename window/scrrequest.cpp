// The one-operation requests of the screen-driver client: window creation
// and show state, the command line, texts, clipboard, drag, dialogs and the
// help viewers.  Each builds one request and sends it.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/host/file.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/scrint.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winsel.h"

namespace {

constexpr std::size_t kTextPiece = 16384;
constexpr std::size_t kHelpBlockMax = 255;  // the length byte of the help requests

int DropReply(DrvRecord) {
  SCR_ReplyHandled();
  return 0;
}

// A request of one operation, ended by 13 unless the operation ends itself.
template <class Fields>
void SendOne(std::uint8_t op, Fields&& fields) {
  SCR_BeginRequest();
  if (SCR_PutOp(op)) fields();
  SCR_FinishRequest(1);
}

void SendOneBusy(std::uint8_t op, auto&& fields) {
  ScrBusyScope busy;
  SendOne(op, fields);
}

std::string Expanded(std::string_view file, bool expand) {
  std::string name(file);
  if (!expand) return name;
  char out[kPathBuffer];
  if (FILE_ExpandPathDefault(out, name.c_str()) != nullptr) return name;
  return out;
}

}  // namespace

// ---- Window requests ----------------------------------------------------------------------

void WIN_SendShowState(WindowRecord& window, int state) {
  SendOneBusy(kScrOpShowState, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(static_cast<std::uint8_t>(state));
  });
  SCR_PollUntilIdle();
}

void SCR_WindowOp(WindowRecord& window, int columns, int lines) {
  SendOneBusy(kScrOpShowState, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(3);
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(columns, 0, 255)));
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(lines, 0, 255)));
  });
  SCR_PollUntilIdle();
}

void WIN_SendDestroy(WindowRecord& window) {
  window.creating = true;
  SendOneBusy(kScrOpDestroyWindow, [&] { SCR_PutByte(static_cast<std::uint8_t>(window.number)); });
  SCR_PollUntilIdle();
  window.creating = false;
}

void WIN_SendWindowCreate(WindowRecord& window, int placement, bool noWait) {
  window.creating = true;
  const int level = SCR_DriverLevel();
  std::uint32_t flags = window.defineFlags & ~0x400u;
  if ((flags & kDefElements) && (flags & 0x78) && level < 48) flags &= ~kDefElements;
  if (!noWait) SCR_PollUntilIdle();
  int frame;
  if (flags & 0x2) {
    frame = 0;
    if (window.geometry.shownLeft + window.contentWidth != window.geometry.width) frame |= 1;
    if (window.geometry.shownTop + window.contentHeight != window.geometry.height) frame |= 2;
  } else {
    frame = 3;
  }
  if (window.defineFlags & 0x100000) frame |= 4;
  if (window.defineFlags & 0x200000) frame |= 8;
  ScrWindowCreate r;
  r.window = window.number;
  r.state = static_cast<int>(window.visibility & 3);
  r.icon = window.icon > 0 && window.icon < 255 ? window.icon : 0;
  r.defineFlags = flags;
  // Texts dropped on a window go to its event handler: a window with a
  // handler of its own takes them.
  r.dropTarget = window.elementCommand && window.elementCommand != &WIN_StubElementCommand ? 1 : 0;
  r.keepClipping = window.keepClipping & 0xFF;
  r.frame = frame;
  r.placement = placement & 3;
  r.cellWidth = window.cellWidth;
  r.cellHeight = window.cellHeight;
  r.contentWidth = window.contentWidth;
  r.contentHeight = window.contentHeight;
  r.leftColumns = window.bufferLeft;
  r.topLines = window.bufferTop;
  r.x = window.pixelX;
  r.y = window.pixelY;
  r.width = window.geometry.width;
  r.height = window.geometry.height;
  r.shownLeft = window.geometry.shownLeft;
  r.shownTop = window.geometry.shownTop;
  r.dialogLines = (flags & kDefElements) && (flags & 0x78) ? window.elementBand : 0;
  r.title = window.displayTitle.empty() ? window.title : window.displayTitle;
  // Header items: the window's own buttons and, unless no-wait is set, the
  // entries of its BUTTONS block; they follow in a second request, behind the
  // element rows of an element window.
  r.headerItems = noWait ? MENU_CountOwnButtons(window) : MENU_CountWindowButtons(window);
  const bool elements = (flags & kDefElements) && window.openElements;
  {
    ScrBusyScope busy;
    SCR_BeginRequest();
    SCR_PutWindowCreate(r);
    if (noWait)
      SCR_FinishRequestWith(&DropReply);
    else
      SCR_FinishRequest(1);
    const bool elementRows = elements && SCR_OpAllowed(kScrOpElements);
    if (elementRows || r.headerItems > 0) {
      SCR_BeginRequest();
      if (elementRows) {
        SCR_BeginElementList(kScrOpElements, window.number);
        WIN_BuildControls(window);
        SCR_PutByte(0);
      }
      if (r.headerItems > 0) MENU_PutWindowButtons(window);
      if (noWait)
        SCR_FinishRequestWith(&DropReply);
      else
        SCR_FinishRequest(1);
    }
  }
  if (!noWait) SCR_PollUntilIdle();
  window.creating = false;
}

void SCR_RequestMainGeometry() {
  SendOne(kScrOpReportGeometry, [] {});
  SCR_PollUntilIdle();
  SYS_DrainInput();
  SYS_DrainInput();
  SCR_PollUntilIdle();
}

void SCR_SendWindowPlacement(int x, int y, int columns, int lines, int reserved) {
  if (SCR_DriverLevel() < 66) return;
  SendOne(kScrOpMainGeometry, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(columns, 0, 255)));
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(lines, 0, 255)));
    SCR_PutU16(static_cast<std::uint16_t>(x));
    SCR_PutU16(static_cast<std::uint16_t>(y));
    SCR_PutByte(static_cast<std::uint8_t>(reserved));
  });
}

void SCR_SetScreenSize(int columns, int lines) {
  SendOne(kScrOpMainGeometry, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(columns, 0, 255)));
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(lines, 0, 255)));
    SCR_PutU16(0xFFFF);
    SCR_PutU16(0xFFFF);
    SCR_PutByte(0);
  });
}

void SCR_ResizeMainWindow(int columns, int lines) {
  WIN_SetScreenSize(columns, lines);
  SCR_SetScreenSize(WIN_ScreenColumns(), WIN_ScreenLines());
  WIN_InvalidateAll();
}

void SCR_SetTabSize(int size) {
  WIN_SetTabWidth(size);
  WIN_InvalidateAll();
}

void SCR_SetFrameGeometry(int x, int y, int columns, int lines, int state) {
  if (SCR_DriverLevel() < 66) return;
  SendOne(kScrOpMainGeometry, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(columns < 0 ? 255 : std::min(columns, 254)));
    SCR_PutByte(static_cast<std::uint8_t>(lines < 0 ? 255 : std::min(lines, 254)));
    SCR_PutU16(static_cast<std::uint16_t>(x < 0 ? 0xFFFF : std::min(x, 0xFFFE)));
    SCR_PutU16(static_cast<std::uint16_t>(y < 0 ? 0xFFFF : std::min(y, 0xFFFE)));
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(state, 0, 2)));
  });
  SCR_PollUntilIdle();
}

namespace {
bool g_commandLineWindow = false;
void CommandLineWindowReset() { g_commandLineWindow = false; }
KvnResetRegistration g_commandLineWindowReset(CommandLineWindowReset);
}  // namespace

bool SCR_CommandLineIsWindow() { return g_commandLineWindow; }
void SCR_SetCommandLineWindow(bool separate) { g_commandLineWindow = separate; }

void SCR_SendElementRows(WindowRecord& window) {
  if (SCR_DriverLevel() < 51 || !SCR_OpAllowed(kScrOpElements)) return;
  ScrBusyScope busy;
  SCR_BeginRequest();
  SCR_BeginElementList(kScrOpElements, window.number);
  WIN_BuildControls(window);
  SCR_PutByte(0);
  SCR_FinishRequest(1);
}

// ---- Command line, title, texts --------------------------------------------------------

void SCR_SetCommandLine(int flags, std::string_view prompt, std::string_view text, int cursor) {
  SendOne(kScrOpCommandLine, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(flags & 0x1F));
    if (flags & 1) SCR_PutText(prompt);
    if (flags & 2) SCR_PutText(text);
    if (flags & 4) SCR_PutU16(static_cast<std::uint16_t>(cursor));
  });
}

void SCR_FocusCommandLine() {
  SCR_BeginRequest();
  SCR_PutOp(kScrOpSync);
  SCR_PutOp(kScrOpFocusCommandLine);
  SCR_FinishRequest(1);
}

void SCR_ShowWindowCommandLine(WindowRecord& window, int column, int line, int width) {
  SendOne(kScrOpWindowCommandLine, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(1);
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(column, 0, 255)));
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(line, 0, 255)));
    SCR_PutByte(static_cast<std::uint8_t>(std::clamp(width, 0, 255)));
    SCR_PutText("");
  });
}

void SCR_RemoveWindowCommandLine(WindowRecord& window) {
  SendOne(kScrOpWindowCommandLine, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(0);
  });
}

void SCR_SetMainTitle(std::string_view text) {
  if (SCR_DriverLevel() < 34) return;
  SendOne(kScrOpMainTitle, [&] { SCR_PutText(text); });
}

void SCR_SetWindowStatusText(WindowRecord& window, std::string_view text, int mode) {
  int code = mode == 0 ? 8 : (mode == 2 && SCR_DriverLevel() >= 68 ? 10 : 9);
  SendOne(kScrOpWindowText, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(static_cast<std::uint8_t>(code));
    SCR_PutText(text);
  });
  SCR_ClientState().buttonsValid = false;
}

void SCR_SendWindowText(WindowRecord& window, std::uint32_t line, int column, bool select) {
  SendOne(kScrOpWindowText, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(select ? 5 : 4);
    if (line < 65520) {
      SCR_PutU16(static_cast<std::uint16_t>(line));
    } else {
      SCR_PutU16(0xFFFF);
      SCR_PutU32(line);
    }
    SCR_PutU16(static_cast<std::uint16_t>(column));
  });
  SCR_PollUntilIdle();
}

void SCR_SendWindowTextPieces(WindowRecord& window, std::string_view text, std::uint32_t lines, bool insertion) {
  // The display takes an insertion only as one piece: a longer one replaces
  // the whole text instead.
  if (insertion && text.size() > kTextPiece) insertion = false;
  const std::size_t pieces = std::max<std::size_t>(1, (text.size() + kTextPiece - 1) / kTextPiece);
  for (std::size_t i = 0; i < pieces; ++i) {
    const bool first = i == 0;
    const bool last = i + 1 == pieces;
    std::string_view piece = text.substr(std::min(text.size(), i * kTextPiece), kTextPiece);
    int code = insertion ? 6 : (first ? 1 : 0) | (last ? 2 : 0);
    ScrBusyScope busy;
    SendOne(kScrOpWindowText, [&] {
      SCR_PutByte(static_cast<std::uint8_t>(window.number));
      SCR_PutByte(static_cast<std::uint8_t>(code));
      if (code & 1) {
        SCR_PutU32(static_cast<std::uint32_t>(text.size()));
        SCR_PutU32(lines);
      }
      SCR_PutText(piece);
    });
  }
  SCR_PollUntilIdle();
}

void SCR_RequestWindowText(WindowRecord& window) {
  SendOne(kScrOpWindowText, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(16);
  });
}

void SCR_SetCharacterOptions(int options) {
  if (!SCR_OpAllowed(kScrOpCharOptions)) return;
  SendOne(kScrOpCharOptions, [&] { SCR_PutByte(static_cast<std::uint8_t>(options & 7)); });
}

void SCR_SetDisplayOption(int value) {
  if (!SCR_OpAllowed(kScrOpDisplaySetting)) return;
  SendOne(kScrOpDisplaySetting, [&] { SCR_PutByte(static_cast<std::uint8_t>(value)); });
}

void SCR_SendReady() { SendOne(kScrOpReady, [] {}); }

void SCR_EnterPickMode() {
  if (!SCR_OpAllowed(kScrOpPickMode)) return;
  SendOne(kScrOpPickMode, [] {});
}

void SCR_SetSelectionText(WindowRecord* window, std::string_view text) {
  ScreenClientState& g = SCR_ClientState();
  g.selectionWindow = window ? window->number : kScrSelectionNoWindow;
  g.selectionText.assign(text);
  WIN_SetLastPickedText(text);
}

void WIN_SetPending(WindowRecord& window, std::string_view text, int flags, int lastColumn, int lastLine,
                    int firstColumn, int firstLine) {
  ScrTooltip& t = SCR_ClientState().tooltip;
  if (t.window >= 0 && t.window != window.number) {
    t.oldWindow = t.window;
    t.state = 2;
  } else if (t.state != 2) {
    t.state = 1;
  }
  t.window = window.number;
  t.flags = flags;
  t.lastColumn = lastColumn;
  t.lastLine = lastLine;
  t.firstColumn = firstColumn;
  t.firstLine = firstLine;
  t.text.assign(text);
}

void WIN_ClearPending() {
  ScrTooltip& t = SCR_ClientState().tooltip;
  if (t.window < 0) return;
  if (t.state != 2) t.oldWindow = t.window;
  t.state = 2;
  t.window = -1;
  t.text.clear();
}

// ---- Clipboard, drag and dialogs ----------------------------------------------------------

void SCR_CopyToClipboard(std::string_view text) {
  SendOne(kScrOpClipboard, [&] { SCR_PutText(text.substr(0, std::min(text.size(), kTextPiece))); });
}

void SCR_PutClipboardText(int piece, std::string_view text) {
  if (!SCR_OpAllowed(kScrOpClipboardPiece)) return;
  SendOne(kScrOpClipboardPiece, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(piece));
    SCR_PutText(text.substr(0, std::min(text.size(), kTextPiece)));
  });
}

namespace {
void Paste(int source) {
  WIN_SetLastPickedText("");
  SendOne(kScrOpPaste, [&] { SCR_PutByte(static_cast<std::uint8_t>(source)); });
  SCR_PollUntilIdle();
  SYS_DrainInput();
  SYS_DrainInput();
  SCR_PollUntilIdle();
}
}  // namespace

void SCR_PasteClipboard() { Paste(1); }
void SCR_PasteSelection() { Paste(0); }

void SCR_StartDrag(int kind, std::string_view text) {
  SendOne(kScrOpDrag, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(kind));
    SCR_PutText(text.substr(0, std::min(text.size(), kTextPiece)));
  });
}

bool SCR_CanShowDialog() { return !DRV_ScreenOff() && SCR_OpAllowed(kScrOpDialog); }

void SCR_OpenFileDialog(std::string_view text2, std::string_view text3, std::string_view text4,
                        std::string_view text1, int kind, ScrDialogCompletion completion) {
  SCR_ClientState().dialogText.clear();
  if (!SCR_CanShowDialog()) {
    // Nobody can answer: the dialog ends as if cancelled, a script that
    // waits for it goes on.
    SCR_ClientState().dialogCompletion = nullptr;
    if (completion) completion(kScrDialogCancelled);
    return;
  }
  SCR_ClientState().dialogCompletion = completion;
  if (SCR_DriverLevel() < 64) kind &= 0x0F;
  SendOne(kScrOpDialog, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(kind));
    for (std::string_view t : {text1, text2, text3, text4}) SCR_PutText(t.substr(0, std::min(t.size(), kTextPiece / 4)));
  });
}

void SCR_AskQuestion(std::string_view text, ScrDialogCompletion completion) {
  SCR_OpenFileDialog("", "", "", text, 3, completion);
}

ScrDialogCompletion SCR_DialogCompletion() { return SCR_ClientState().dialogCompletion; }

ScrDialogCompletion SCR_EndDialog(std::string_view text) {
  ScreenClientState& s = SCR_ClientState();
  s.dialogText.assign(text);
  return std::exchange(s.dialogCompletion, nullptr);
}

const std::string& SCR_DialogText() { return SCR_ClientState().dialogText; }

// ---- Help viewers -------------------------------------------------------------------------

void SCR_ShowHyperHelp(int topic, std::string_view file, std::string_view key) {
  SendOne(kScrOpHyperHelp, [&] {
    SCR_PutU16(static_cast<std::uint16_t>(topic));
    SCR_PutText(file.substr(0, std::min<std::size_t>(file.size(), kPathMax)));
    SCR_PutText(key.substr(0, std::min<std::size_t>(key.size(), 4096)));
  });
}

void SCR_ShowHelpTip(std::string_view text, std::string_view link) {
  if (!SCR_OpAllowed(kScrOpHelpTip)) return;
  SendOne(kScrOpHelpTip, [&] {
    SCR_PutText(text.substr(0, std::min<std::size_t>(text.size(), 4096)));
    SCR_PutText(link.substr(0, std::min<std::size_t>(link.size(), 4096)));
  });
}

namespace {
// A help block: the length byte (counting the leading value bytes and the
// texts with their zeros), the value bytes and the texts.  The texts are cut
// so that the length fits its byte.
void PutHelpBlock(std::initializer_list<std::uint8_t> values, std::initializer_list<std::string_view> texts) {
  // Every text keeps its terminating zero.
  std::size_t room = kHelpBlockMax - values.size() - texts.size();
  std::string cut[4];
  std::size_t n = 0;
  for (std::string_view t : texts) {
    std::size_t take = std::min(t.size(), room);
    cut[n++].assign(t.substr(0, take));
    room -= take;
  }
  std::size_t length = values.size();
  for (std::size_t i = 0; i < n; ++i) length += cut[i].size() + 1;
  SCR_PutByte(static_cast<std::uint8_t>(length));
  for (std::uint8_t v : values) SCR_PutByte(v);
  for (std::size_t i = 0; i < n; ++i) SCR_PutText(cut[i]);
}
}  // namespace

void SCR_HelpOpenIndex(std::string_view file, std::string_view text, bool expand) {
  std::string path = Expanded(file, expand);
  SendOne(kScrOpHelpIndex, [&] { PutHelpBlock({}, {path, text}); });
}

void SCR_HelpOpenFind(std::string_view file, std::string_view text, int value1, int value2, int value3,
                      bool expand) {
  std::string path = Expanded(file, expand);
  SendOne(kScrOpHelpFind, [&] {
    PutHelpBlock({static_cast<std::uint8_t>(value1), static_cast<std::uint8_t>(value2),
                  static_cast<std::uint8_t>(value3)},
                 {path, text});
  });
}

void SCR_HelpOpenKey(std::string_view file, int value, std::string_view topic, std::string_view text,
                     bool expand) {
  std::string path = Expanded(file, expand);
  SendOne(kScrOpHelpTopic, [&] { PutHelpBlock({static_cast<std::uint8_t>(value)}, {path, topic, text}); });
}

void SCR_HelpOpenFile(std::string_view file, bool expand) {
  std::string path = Expanded(file, expand);
  SendOne(kScrOpHelpFile, [&] { PutHelpBlock({}, {path, FILE_SystemDir()}); });
}

void SCR_SendHelpData(const std::uint8_t* data, std::size_t length, int value1, int value2) {
  length = data ? std::min(length, kHelpBlockMax - 2) : 0;
  SendOne(kScrOpHelpData, [&] {
    SCR_PutByte(static_cast<std::uint8_t>(length + 2));
    SCR_PutByte(static_cast<std::uint8_t>(value1));
    SCR_PutByte(static_cast<std::uint8_t>(value2));
    if (length) SCR_PutBytes(std::span<const std::uint8_t>(data, length));
  });
}
