// The screen-request dispatcher.
#include "platform/win32/display/winscreen.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "core/host/platform.h"
#include "platform/win32/display/winbars.h"
#include "platform/win32/display/winfind.h"
#include "platform/win32/display/winbox.h"
#include "platform/win32/display/winclip.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/display/windialog.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/windlglist.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winrequest.h"
#include "platform/win32/services/winpdf.h"
#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/wincontrol.h"
#include "platform/win32/display/winwindow.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winstatus.h"
#include "platform/win32/display/wintoolbar.h"

namespace {

// 113 template bytes plus the 256-byte lead byte table make 369, so the language text starts at
// offset 369.
constexpr std::size_t kCapabilityFixed = 369;  // the data before the language text

constexpr std::array<std::uint8_t, 113> MakeTemplate() {
  std::array<std::uint8_t, 113> t{};
  t[0] = 0x20;
  t[1] = 74;
  t[2] = 0x86;
  const char name[] = "WINDOWS";
  // The name array has 8 bytes with its terminator, so the loop copies 7 letters to t[3] to t[9].
  // t[10] stays zero from the initialiser and ends the name.
  for (std::size_t i = 0; i + 1 < sizeof name; ++i) t[3 + i] = static_cast<std::uint8_t>(name[i]);
  t[64] = 160;
  t[65] = 60;
  t[66] = 8;
  t[67] = 16;
  t[68] = 20;
  t[77] = 8;
  t[78] = 1;
  t[79] = 8;
  t[80] = 16;
  t[83] = 2;
  t[84] = 0x40;
  t[85] = 1;
  t[86] = 0x73;
  t[87] = 1;
  t[88] = 7;
  t[89] = 13;
  t[90] = 8;
  t[91] = 16;
  for (std::size_t i = 97; i < 104; ++i) t[i] = 1;
  return t;
}
constexpr std::array<std::uint8_t, 113> kTemplate = MakeTemplate();

// Callers go straight on to read the stream after this call, so they rely on WIN32_FatalEnd not
// returning.
void Incompatible() {
  WIN32_WarningBox("Software Incompatibility,\nPlease reset unit and try again.");
  DRV_ShutdownAll(0);
  WIN32_RemoveFontFile();
  WIN32_FatalEnd(0);
}

// Flashes only a minimised frame. The flag set here blocks further flashes until other code clears
// it.
void FlashOnce(Win32DisplayState& d) {
  if (!d.frame || !IsIconic(d.frame) || d.frameFlashed) return;
  FlashWindow(d.frame, TRUE);
  d.frameFlashed = true;
}

// Carries out one continuing request that this build acts on; the others
// are read past.
void Continuing(Win32DisplayState& d, std::span<const std::uint8_t> s, std::size_t at, std::uint32_t& streamLength) {
  // The code is at s[at] and its operands start at at + 1. The dispatcher has already worked out
  // where the request ends, so the handlers' own return values are not used.
  switch (s[at]) {
    case 8: {
      const bool busy = (s[at + 1] & 0x10) != 0;
      d.busy = busy;
      // Busy wins over pick mode. The status bar's WM_SETCURSOR handler reads the same d.busy,
      // which keeps the wait cursor while the pointer is over the bar.
      SetCursor(LoadCursor(nullptr, busy ? IDC_WAIT : (d.pickMode ? IDC_HELP : IDC_ARROW)));
      WIN32_UpdateBreakButton();
      WIN32_EnableFindButton();
      break;
    }
    case 17: {
      if (!d.frame) break;
      RECT r{};
      GetWindowRect(d.frame, &r);
      RECT client{};
      GetClientRect(d.frame, &client);
      int width = r.right - r.left;
      int height = r.bottom - r.top;
      // Outer size minus client size leaves the borders, to which the wanted cells are added. With
      // an outer width of 656, a client width of 640 and 100 cells of 8 pixels, the result is 16 +
      // 800 = 816. A count of 255 keeps the present size.
      if (s[at + 1] != 255) width = width - client.right + s[at + 1] * d.cellWidth;
      if (s[at + 2] != 255) height = height - client.bottom + s[at + 2] * d.cellHeight;
      int x = r.left;
      int y = r.top;
      std::uint8_t show = 255;
      // Position and show state are read only when the stream length is above 4. 0xFFFF keeps a
      // coordinate; other values are signed, so 0xFFF0 places the frame at -16.
      if (streamLength > 4) {
        if (LoadU16LE(&s[at + 3]) != 0xFFFF) x = static_cast<std::int16_t>(LoadU16LE(&s[at + 3]));
        if (LoadU16LE(&s[at + 5]) != 0xFFFF) y = static_cast<std::int16_t>(LoadU16LE(&s[at + 5]));
        show = s[at + 7];
      }
      // The move comes first so that it applies to the frame before it is minimised or maximised.
      // A show value of 255 matches neither test and leaves the state alone.
      MoveWindow(d.frame, x, y, width, height, TRUE);
      if (show == 1) ShowWindow(d.frame, SW_MINIMIZE);
      if (show == 2) ShowWindow(d.frame, SW_MAXIMIZE);
      break;
    }
    case 5: WIN32_PaintMainRows(s, at + 1); break;
    case 39: WIN32_ButtonBarRequest(s, at + 1); break;
    case 45: WIN32_SetEditorButtons(s, at + 1); break;
    case 49: WIN32_BuildDialog(s, at + 1); break;
    case 50: WIN32_UpdateDialog(s, at + 1); break;
    case 37: WIN32_MessageLineRequest(s, at + 1); break;
    case 31: WIN32_PaintWindowRows(s, at + 1); break;
    case 32: WIN32_SoftkeyRequest(s, at + 1); break;
    case 33: WIN32_ScrollBarRequest(s, at + 1); break;
    case 34: WIN32_PaneRequest(s, at + 1); break;
    case 44: WIN32_TitleRequest(s, at + 1); break;
    case 62: WIN32_MarkerRequest(s, at + 1); break;
    case 67: WIN32_PaletteRequest(s, at + 1); break;
    case 77: WIN32_ScaleRequest(s, at + 1); break;
    // Replaces the length that the dispatcher passes to WIN32_RequestEnd for the requests that
    // follow. It also decides whether a later request 17 reads its position.
    case 18: streamLength = LoadU16LE(&s[at + 3]); break;
    case 56:
      if (d.frame) SetWindowTextA(d.frame, reinterpret_cast<const char*>(&s[at + 1]));
      break;
    case 60: FlashOnce(d); break;
    case 21: WIN32_StatusRequest(s, at + 1); break;
    case 66: WIN32_SetRecentFiles(s, at + 1); break;
    case 68: WIN32_ToolTipRequest(s, at + 1); break;
    default: break;
  }
}

// The zero-terminated text at `at` (to the end of the stream without a zero).
std::string_view TextAfter(std::span<const std::uint8_t> s, std::size_t at) {
  // The result is a view into the stream, so a handler that keeps the text must copy it. A start
  // at or past the end gives an empty text.
  if (at >= s.size()) return {};
  std::size_t n = 0;
  while (at + n < s.size() && s[at + n] != 0) ++n;
  return std::string_view(reinterpret_cast<const char*>(s.data() + at), n);
}

// A dialog update with an entry of a kind that has no layout: its length
// is unknown, so the reading stops before it (logged, never guessed).
bool UnknownDialogUpdate(std::span<const std::uint8_t> s, std::size_t at) {
  const auto update = WIN32_ReadDialogUpdate(s, at + 1);
  // A failed read also returns false, and the dispatcher then ends the program through
  // Incompatible().
  if (!update || !update->unknownKind) return false;
  OS_ConsoleMessage(("dialog update of window " + std::to_string(update->window) + ": entry of unknown kind " +
                     std::to_string(*update->unknownKind) + ", rest of the request skipped")
                        .c_str());
  return true;
}

// Carries out the request that closes a stream. Nothing after it is read, so its end is not worked
// out beforehand and operands may be cut short; several cases therefore test the size first.
void Ending(Win32DisplayState& d, std::span<const std::uint8_t> s, std::size_t at) {
  switch (s[at]) {
    case 13: d.waitForInput = true; break;
    case 14: d.waitForInput = false; break;
    case 30: WIN32_CreateWindow(s, at + 1); break;
    case 35: WIN32_CloseWindow(s, at + 1); break;
    case 36: WIN32_CommandLineRequest(s, at + 1); break;
    case 41: WIN32_InlineEditRequest(s, at + 1); break;
    case 47: WIN32_ShowRequest(s, at + 1); break;
    case 42: WIN32_FocusCommandLine(); break;
    case 20: WIN32_BuildMenu(s, at + 1); break;
    case 52: WIN32_ToolBarRequest(s, at + 1); break;
    case 53: WIN32_BarsRequest(s, at + 1); break;
    case 72: WIN32_ShowLargeTip(s, at + 1); break;
    case 22: WIN32_CommonDialogRequest(s, at + 1); break;
    case 40: WIN32_EditorRequest(s, at + 1); break;
    case 46: WIN32_ClipboardPutText(TextAfter(s, at + 1)); break;
    case 51: WIN32_StartDrag(s, at + 1); break;
    case 54: WIN32_PasteRequest(); break;
    case 59:
      if (at + 1 < s.size()) WIN32_ClipboardPiece(s[at + 1], TextAfter(s, at + 2));
      break;
    case 57: WIN32_EnterPickMode(); break;
    case 63: WIN32_PdfDdeRequest(s, at + 1); break;
    case 70:
    case 71:
    case 73:
    case 74:
    // The handler gets the code separately and a span holding only the operands, which is empty
    // when the code is the last byte.
    case 75: WIN32_PdfHelpRequest(s[at], s.subspan(at + 1)); break;
    case 254:
    case 255: {
      std::size_t end = at + 1;
      while (end < s.size() && s[end] != 0) ++end;
      WIN32_StatusText(std::string_view(reinterpret_cast<const char*>(s.data() + at + 1), end - at - 1), s[at] == 255);
      // The core hears that the operation was shown at the next event wait.
      WIN32_Deferred().acknowledge = true;
      break;
    }
    case 58: {
      // The code and a 32-bit handle take five bytes, so with at = 0 the stream must hold at least
      // 5.
      if (at + 5 > s.size()) Incompatible();
      const std::uint32_t handle = LoadU32LE(&s[at + 1]);
      // Window handles carry only 32 significant bits, so widening the value is enough in a 64-bit
      // process. Zero makes the frame the owner again.
      d.owner = handle ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)) : d.frame;
      break;
    }
    case 64:
      if (at + 1 < s.size()) d.editorTabWidth = s[at + 1];
      break;
    case 69:
      if (at + 1 < s.size()) WIN32_PaintState().charsetMode = s[at + 1];
      break;
    default: break;
  }
}

}  // namespace

// Returns the record's length, or 0 when the reply cannot take it.
std::size_t WIN32_ScreenCapabilities(DrvRecord reply) {
  const std::string& language = WIN32_Display().settings.language;
  // The extra byte is the terminator: a two-letter language gives 369 + 2 + 1 = 372.
  const std::size_t n = kCapabilityFixed + language.size() + 1;
  if (!DrvReplySet(reply, n)) return 0;
  std::uint8_t* data = DrvReplyData(reply);
  std::memset(data, 0, n);
  // The template must go in before WIN32_FontCapabilities writes to the record, or it would
  // overwrite values placed in its first 113 bytes.
  std::memcpy(data, kTemplate.data(), kTemplate.size());
  // The cells and the screen in cells, once the fonts are made.
  if (WIN32_Fonts().slots[0]) WIN32_FontCapabilities(data);
  std::memcpy(data + kTemplate.size(), WIN32_Fonts().leadBytes.data(), 256);
  std::memcpy(data + kTemplate.size() + 256, language.c_str(), language.size() + 1);
  return n;
}

// Codes 0 to 3 are single operations answered in the reply. Higher codes begin a stream of
// requests, carried out in order until an ending one.
void WIN32_ScreenRequest(DrvRecord request, DrvRecord reply) {
  Win32DisplayState& d = WIN32_Display();
  const int n = DrvRequestLength(request);
  if (n <= 0) {
    d.waitForInput = true;
    if (!reply.empty()) DrvReplyEmpty(reply);
    return;
  }
  const std::size_t length = static_cast<std::size_t>(n);
  // The data follows a two-byte prefix, so a length of 10 needs a request record of at least 12
  // bytes.
  if (length > kWin32RequestBuffer || length + 2 > request.size()) Incompatible();
  std::vector<std::uint8_t> work(request.begin() + 2, request.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  const std::uint8_t code = work[0];
  if (code <= 3) {
    if (reply.size() < 2) {
      WIN32_WarningBox("Fatal dispatch error #858");
      return;
    }
    if (code == 3) {
      WIN32_ScreenCapabilities(reply);
    } else if (code == 2) {
      // The line starts after the code and stops at a zero, a newline or the end of the data. Its
      // length is n - 1 because n also counts the code.
      std::size_t n = 1;
      while (n < work.size() && work[n] != 0 && work[n] != '\n') ++n;
      WIN32_ScreenConfigLine(std::string_view(reinterpret_cast<const char*>(work.data() + 1), n - 1), reply);
    } else {
      DrvReplyEmpty(reply);
    }
    return;
  }
  std::uint32_t streamLength = static_cast<std::uint32_t>(length);
  std::size_t at = 0;
  const std::span<const std::uint8_t> s(work);
  // A well-formed stream must close with an ending request; running off its end is treated as
  // incompatible.
  for (;;) {
    if (at >= s.size()) Incompatible();
    const Win32RequestKind kind = WIN32_RequestKind(s[at]);
    if (kind == Win32RequestKind::Unknown) Incompatible();
    if (kind == Win32RequestKind::Ending) {
      Ending(d, s, at);
      // The status and fatal texts leave the reply as it was.
      if (s[at] != 254 && s[at] != 255 && reply.size() >= 2) DrvReplyEmpty(reply);
      return;
    }
    // The end is found before the request is carried out, because request 18 changes streamLength
    // and a request without a known end must not run.
    const std::optional<std::size_t> next = WIN32_RequestEnd(s, at, streamLength);
    if (!next && s[at] == 50 && UnknownDialogUpdate(s, at)) {
      WIN32_UpdateDialog(s, at + 1);
      // The rest of the stream cannot be found: the request ends here.
      if (reply.size() >= 2) DrvReplyEmpty(reply);
      return;
    }
    if (!next) Incompatible();
    Continuing(d, s, at, streamLength);
    at = *next;
  }
}

// Marks the front end busy during the request and then restores the former value, so nested calls
// work. A handler that changes the mark must put it back, or the warning appears.
void WIN32_ScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  Win32DisplayState& d = WIN32_Display();
  const Win32FrontEnd saved = d.frontEnd;
  d.frontEnd = Win32FrontEnd::Busy;
  WIN32_ScreenRequest(request, reply);
  if (d.frontEnd != Win32FrontEnd::Busy) WIN32_WarningBox("Fatal Dispatch Error #463");
  d.frontEnd = saved;
}

void WIN32_KeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  // request[2] is the first byte after the length prefix. If the reply cannot take 120 bytes,
  // control falls through to the empty reply.
  if (DrvRequestLength(request) >= 1 && request[2] == 3 && DrvReplySet(reply, 120)) {
    std::uint8_t* data = DrvReplyData(reply);
    std::memset(data, 0, 120);
    data[0] = 0x21;
    data[1] = 0x10;
    data[2] = 0x10;
    // Copies the 12 characters without their terminator; the cleared byte at offset 15 ends the
    // text.
    std::memcpy(data + 3, "WINDOWS KEYB", 12);
    for (std::size_t i = 97; i <= 103; ++i) data[i] = 1;
    return;
  }
  DrvReplyEmpty(reply);
}

void WIN32_MouseDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }
