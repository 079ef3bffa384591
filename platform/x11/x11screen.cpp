// The screen driver of slot 4 and the interpreter of screen requests.
//
// The window system describes everything that is to appear on the display
// as a stream of byte-coded operations inside one driver request:
//
//   u16 n, operation stream[n]
//
// Each operation is a code byte and its self-delimiting arguments; the
// stream ends with an operation that ends the request.  The interpreter
// works on a private copy of the stream, so that operations may send
// further driver requests while it is read, and never reads past the n
// bytes that the request holds.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/state.h"
#include "core/host/os.h"
#include "platform/x11/x11.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

namespace {

// Builds the fixed part of the record. Indexes not assigned here stay zero because of the empty
// initialiser. X11_FillCapabilities later writes the entries that depend on settings, screen size
// and cell sizes; the two sets of indexes do not overlap, so filling leaves these values alone.
std::array<std::uint8_t, kX11CapabilitySize> MakeCapabilityTemplate() {
  std::array<std::uint8_t, kX11CapabilitySize> r{};
  r[0] = 0x20;
  r[1] = 74;
  r[2] = 113;
  r[3] = 'C';
  r[4] = 'D';
  r[5] = 'E';
  r[68] = 20;
  r[78] = 1;
  r[83] = 2;
  r[84] = 0x40;
  r[86] = 0x63;
  r[87] = 1;
  for (int i = 97; i < 104; ++i) r[static_cast<std::size_t>(i)] = 1;
  return r;
}

// Everything the driver remembers between requests. Reset replaces the whole object, so a new
// field needs just a default initialiser here to be reset with the rest. After a reset the
// capability record is back at its template and has to be filled again.
struct ScreenModule {
  std::array<std::uint8_t, kX11CapabilitySize> capability = MakeCapabilityTemplate();
  bool hidden = false;
  std::vector<std::uint8_t> mainStore;  // RowStreams of the main area since the last layout report
  bool repeatAcknowledged = false;
  // Follows bit 0x10 of the mode byte of operation 8.
  bool busy = false;
  bool pickMode = false;
  std::uint8_t ignored64 = 0, ignored65 = 0, ignored69 = 0;
};

ScreenModule g;

void Reset() { g = ScreenModule{}; }
// Declared after g, so that g is already constructed when Reset is handed over.
KvnResetRegistration g_reset(&Reset);

// What an operation did with the rest of the request.
enum class Then { Continue, End, EndNoFlush, EndKeepReply, Cut };

// A bounded reader of the working copy.
struct Stream {
  // Points into the working copy inside X11_ScreenRequest. The span, and the pointers that Text
  // returns, are valid until that function returns.
  std::span<const std::uint8_t> s;  // the n bytes of the request
  // Invariant: pos does not exceed s.size(). The members test a new position before they store it,
  // so s.size() - pos cannot wrap round.
  std::size_t pos = 0;

  bool Byte(std::uint8_t& v) {
    if (pos >= s.size()) return false;
    v = s[pos++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (pos + 2 > s.size()) return false;
    v = LoadU16LE(s.data() + pos);
    pos += 2;
    return true;
  }
  bool Skip(std::size_t n) {
    // Landing exactly on the end is allowed: with 7 bytes and pos 3, skipping 4 succeeds, while
    // skipping 5 fails and leaves pos at 3.
    if (pos + n > s.size()) return false;
    pos += n;
    return true;
  }
  // A zero-terminated text; null when the stream holds no terminator.
  const char* Text() {
    if (pos >= s.size()) return nullptr;
    const void* zero = std::memchr(s.data() + pos, 0, s.size() - pos);
    if (!zero) return nullptr;
    const char* t = reinterpret_cast<const char*>(s.data() + pos);
    // Steps over the terminator as well: for "AB" at position 3 the zero is at 5 and pos becomes
    // 6.
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data()) + 1;
    return t;
  }
  bool SkipText() { return Text() != nullptr; }
  // Applies a handler that returns the position after its arguments.
  bool Run(std::size_t next) {
    // Refuses both the handlers' cut mark and a position beyond the end, which would break the
    // invariant of pos. A position equal to the size passes; the next read then fails by itself.
    if (next == kX11StreamCut || next > s.size()) return false;
    pos = next;
    return true;
  }
};

void Flush() {
  // Xlib buffers its requests; this sends them to the server without waiting for it to process
  // them.
  if (X11_DisplayOpen()) XFlush(X11_Session().display);
}

// ---- Operations of this driver ------------------------------------------------------

void SetWindowMarks(int window, std::uint8_t flags, const char* newTitle) {
  XWindowRecord* rec = X11_WindowRecord(window);
  if (!rec) return;
  // Stored before the tests below, so the record has the new flags even when the window has no
  // shell or the display is closed.
  rec->activeState = flags;
  if (!rec->shell || !X11_DisplayOpen()) return;
  X11Session& s = X11_Session();
  std::string title;
  if (newTitle) {
    title = newTitle;
  } else {
    char* current = nullptr;
    X11Args get;
    get.Ptr(XmNtitle, &current);
    XtGetValues(rec->shell, get.list(), get.count());
    // Copied into the string because the XtSetValues call at the end replaces the title that the
    // shell holds.
    title = current ? current : "";
  }
  // Any one of these four style bits selects the status colours for the border instead of the menu
  // colours.
  bool pane = rec->style & 0x78;
  Pixel border;
  // Flag 0x02 wins over 0x01: flags 0x03 give the shadow colour, and palette entry 17 appears when
  // 0x01 is set without 0x02.
  if (flags & 0x02) border = pane ? s.statusBottomShadow : s.menuBottomShadow;
  else if (flags & 0x01) border = X11_PaletteEntry(17).pixel;
  else border = pane ? s.statusBackground : s.menuBackground;
  if (rec->workForm) {
    X11Args a;
    a.Set(XmNborderColor, border);
    XtSetValues(rec->workForm, a.list(), a.count());
  }
  std::string shown;
  bool set = false;
  bool bracketed = !title.empty() && title[0] == '[';
  // Flag 0x04 is shown as brackets round the title. With it, "Edit" becomes "[Edit]"; a second
  // call finds the bracket and adds no other pair; a call without the flag turns it back into
  // "Edit".
  if ((flags & 0x04) && !bracketed) {
    shown = "[" + title + "]";
    set = true;
  } else if (!(flags & 0x04) && bracketed) {
    // A title of just "[" has length 1, and the subtraction of 2 would wrap round, so it becomes
    // empty instead.
    shown = title.size() >= 2 ? title.substr(1, title.size() - 2) : std::string();
    set = true;
  } else if (newTitle) {
    shown = title;
    set = true;
  }
  // Reached with nothing set when no new title was passed and the brackets already agree with the
  // flag; the shell is then left untouched.
  if (!set) return;
  if (shown.size() > 255) shown.resize(255);
  X11Args a;
  a.Set(XmNtitle, reinterpret_cast<XtArgVal>(shown.c_str()));
  XtSetValues(rec->shell, a.list(), a.count());
}

// Expects 768 readable bytes at rgb, three for each of the 256 entries. It does not test this;
// operation 67 checks the length before the call.
void SetImagePalette(int window, const std::uint8_t* rgb) {
  XWindowRecord* rec = X11_WindowRecord(window);
  if (!rec || !X11_DisplayOpen()) return;
  X11Session& s = X11_Session();
  Colormap map = DefaultColormap(s.display, s.screen);
  XImage* scratch = X11_ScratchImage();
  bool failed = false;
  for (int i = 0; i < 256; ++i) {
    XColor& c = rec->palette[static_cast<std::size_t>(i)];
    // Multiplying by 257 spreads a byte over the full 16-bit range: 0 stays 0, 0x80 becomes 0x8080
    // and 0xFF becomes 0xFFFF.
    c.red = static_cast<unsigned short>(rgb[3 * i] * 257);
    c.green = static_cast<unsigned short>(rgb[3 * i + 1] * 257);
    c.blue = static_cast<unsigned short>(rgb[3 * i + 2] * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    // A failure does not stop the loop. The remaining entries are still tried, and a single
    // message after the loop stands for the whole palette.
    if (!XAllocColor(s.display, map, &c)) failed = true;
    std::uint32_t raw = static_cast<std::uint32_t>(c.pixel);
    if (scratch) {
      // Writing the pixel into the scratch image and reading the bytes back gives the value as it
      // lies in image memory, in the image's own byte order. Without a scratch image, or at depths
      // other than 8 and 32 bits per pixel, the plain pixel value is kept.
      XPutPixel(scratch, 0, 0, c.pixel);
      if (scratch->bits_per_pixel == 8) raw = static_cast<std::uint8_t>(scratch->data[0]);
      else if (scratch->bits_per_pixel == 32) std::memcpy(&raw, scratch->data, 4);
    }
    rec->palettePixels[static_cast<std::size_t>(i)] = raw;
  }
  if (failed) OS_ConsolePrint("cannot allocate colors for image");
}

void ReportGeometry() {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.shell) return;
  X11_ReportStacking();
  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  X11Args a;
  a.Ptr(XmNx, &x).Ptr(XmNy, &y).Ptr(XmNwidth, &w).Ptr(XmNheight, &h);
  XtGetValues(s.shell, a.list(), a.count());
  // The position is signed but the words are not: an x of -5 goes out as 65531, and the receiver
  // has to turn it back.
  X11_PostWords({0x621A, 0, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), w, h});
}

void ShowBars(bool toolbar, bool statusbar) {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen()) return;
  X11_SetMainMinHeight(toolbar, statusbar);
  // Unmanaging takes a bar out of the layout but keeps its widget, so a later request can show it
  // again. A bar that was not created is passed over.
  auto show = [](Widget w, bool on) {
    if (!w) return;
    if (on) XtManageChild(w);
    else XtUnmanageChild(w);
  };
  show(s.toolbar, toolbar);
  show(s.statusBar, statusbar);
}

void SetMainTitle(const char* text) {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.shell) return;
  X11Args a;
  a.Set(XmNtitle, reinterpret_cast<XtArgVal>(text)).Set(XmNiconName, reinterpret_cast<XtArgVal>(text));
  XtSetValues(s.shell, a.list(), a.count());
}

// Prints the working copy in rows of 16 bytes through the row that holds
// the byte 16 places past the bad code.
void DumpStream(std::span<const std::uint8_t> copy, std::size_t badAt) {
  // The loop prints whole rows, so this limit only decides which row is the last. For a bad code
  // at 5 it is 22: the rows at 0 and 16 appear, through byte 31 if the stream is that long.
  std::size_t last = std::min(copy.size(), badAt + 17);
  for (std::size_t row = 0; row < last; row += 16) {
    std::string line;
    for (std::size_t i = row; i < row + 16 && i < copy.size(); ++i) {
      // Room for two digits, the space and the terminator.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", copy[i]);
      line += hex;
    }
    OS_ConsolePrint(line.c_str());
  }
}

// Operations that are skipped while the main window is hidden.
bool HiddenSkips(std::uint8_t op) {
  switch (op) {
    case 20: case 21: case 32: case 36: case 37: case 38: case 61: case 254: case 255:
      return true;
    default:
      return false;
  }
}

// Carries out one operation whose code has already been read, so in.pos stands at its first
// argument. The result tells X11_ScreenRequest whether to read on and how to end. An operation
// that fills the reply itself must return EndKeepReply, since the other endings write an empty
// reply over it.
Then Interpret(Stream& in, std::uint8_t op, DrvRecord reply) {
  switch (op) {
    case 0:
    case 1:
      return Then::EndNoFlush;
    case 2: {
      const char* line = in.Text();
      if (!line) return Then::Cut;
      // The key is applied whether or not the caller left room for a reply; only the error report
      // depends on that.
      int error = X11_ApplyScreenKey(line);
      if (reply.size() >= 2) X11_ConfigLineReply(reply, error);
      return Then::EndKeepReply;
    }
    case 3:
      if (reply.size() >= 2) {
        // The data may be copied only after DrvReplySet has accepted the size; otherwise the reply
        // is made empty.
        if (DrvReplySet(reply, kX11CapabilitySize)) std::memcpy(DrvReplyData(reply), g.capability.data(), kX11CapabilitySize);
        else DrvReplyEmpty(reply);
      }
      return Then::EndKeepReply;
    case 5:
      // The pattern of most handlers: they get the whole stream and a position and return the
      // position after their arguments, which Run checks and takes over.
      return in.Run(X11_PaintMainRows(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 8: {
      std::uint8_t mode = 0;
      if (!in.Byte(mode)) return Then::Cut;
      g.busy = mode & 0x10;
      // While the main window is hidden the flag is stored without touching the pointer.
      if (!g.hidden) X11_UpdatePointerState();
      return Then::Continue;
    }
    case 13:
      DRV_SetDispatchActivity(true);
      return Then::End;
    case 14:
      DRV_SetDispatchActivity(false);
      return Then::End;
    case 17:
      return in.Run(X11_SetMainGeometry(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 18:
      return in.Skip(4) ? Then::Continue : Then::Cut;
    case 19:
      return in.Run(X11_OfferSelection(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 20:
      // The menu body: everything after the code, n - 1 bytes wherever the
      // operation stands; the menu builder takes it whole.
      X11_DefineMenu(in.s, in.pos);
      return Then::End;
    case 21: {
      std::uint8_t field = 0, colour = 0;
      if (!in.Byte(field) || !in.Byte(colour)) return Then::Cut;
      const char* text = in.Text();
      if (!text) return Then::Cut;
      X11_SetStatusField(field, colour, text);
      return Then::Continue;
    }
    case 22: {
      std::uint8_t kind = 0;
      if (!in.Byte(kind)) return Then::Cut;
      const char* text1 = in.Text();
      // The second text is read only if the first one was found, so the test of text2 covers both.
      const char* text2 = text1 ? in.Text() : nullptr;
      if (!text2) return Then::Cut;
      X11_OpenStandardDialog(kind, text1, text2);
      return Then::End;
    }
    case 30:
      return X11_CreateWindow(in.s.subspan(in.pos)) ? Then::End : Then::Cut;
    case 31:
      return in.Run(X11_PaintWindowRows(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 32:
      // The -1 stands where operation 45 passes the window number that it reads first.
      return in.Run(X11_SetSoftkeys(in.s, in.pos, -1)) ? Then::Continue : Then::Cut;
    case 33:
      return in.Run(X11_SetScrollBar(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 34:
      return in.Run(X11_SetMargins(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 35: {
      std::uint8_t w = 0;
      if (!in.Byte(w)) return Then::Cut;
      X11_CloseWindow(w);
      return Then::End;
    }
    case 36:
      return in.Run(X11_SetCommandLine(in.s, in.pos)) ? Then::End : Then::Cut;
    case 37:
      return in.Run(X11_SetMessageLine(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 38:
      X11_SetRelayoutPending();
      return Then::End;
    case 39:
      return in.Run(X11_SetButtonRow(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 40:
      X11_EditWindowOp(in.s, in.pos);
      return Then::End;
    case 41:
      return in.Run(X11_SetWindowCommandLine(in.s, in.pos)) ? Then::End : Then::Cut;
    case 42:
      X11_FocusCommandLine();
      return Then::End;
    case 43:
      ReportGeometry();
      return Then::End;
    case 44: {
      std::uint8_t w = 0, flags = 0;
      if (!in.Byte(w) || !in.Byte(flags)) return Then::Cut;
      const char* title = nullptr;
      // Bit 0x80 announces a title in the stream. Without it title stays null, and SetWindowMarks
      // works on the title the shell already has.
      if (flags & 0x80) {
        title = in.Text();
        if (!title) return Then::Cut;
      }
      SetWindowMarks(w, flags, title);
      return Then::Continue;
    }
    case 45: {
      std::uint8_t w = 0;
      if (!in.Byte(w)) return Then::Cut;
      return in.Run(X11_SetSoftkeys(in.s, in.pos, w)) ? Then::Continue : Then::Cut;
    }
    case 47:
      return in.Run(X11_ShowWindow(in.s, in.pos)) ? Then::End : Then::Cut;
    case 46: {
      const char* text = in.Text();
      if (!text) return Then::Cut;
      X11_CopyToClipboard(text);
      return Then::End;
    }
    case 48:
      return Then::End;
    case 49:
      return in.Run(X11_DefineDialog(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 50: {
      bool unknown = false;
      if (!in.Run(X11_UpdateDialog(in.s, in.pos, unknown))) return Then::Cut;
      // When the handler reports unknown, the rest of the stream is left unread although its
      // arguments were complete.
      return unknown ? Then::End : Then::Continue;
    }
    case 51: {
      // One byte stands before the text and is ignored. A failed skip and a missing terminator
      // both end up as null.
      const char* text = in.Skip(1) ? in.Text() : nullptr;
      if (!text) return Then::Cut;
      X11_StartDrag(text);
      return Then::End;
    }
    case 52:
      X11_DefineToolbar(in.s, in.pos);
      return Then::End;
    case 53: {
      std::uint8_t toolbar = 0, statusbar = 0;
      if (!in.Byte(toolbar) || !in.Byte(statusbar)) return Then::Cut;
      ShowBars(toolbar != 0, statusbar != 0);
      return Then::End;
    }
    case 54: {
      std::uint8_t source = 0;
      if (!in.Byte(source)) return Then::Cut;
      X11_Paste(source);
      return Then::End;
    }
    case 55:
      // The code is passed on because the same function also serves operations 63 and 70 to 75.
      return X11_HelpRequest(op, in.s, in.pos) ? Then::End : Then::Cut;
    case 56: {
      const char* title = in.Text();
      if (!title) return Then::Cut;
      SetMainTitle(title);
      return Then::Continue;
    }
    case 57:
      g.pickMode = true;
      X11_UpdatePointerState();
      return Then::End;
    case 59: {
      std::uint8_t mode = 0;
      if (!in.Byte(mode)) return Then::Cut;
      const char* text = in.Text();
      if (!text) return Then::Cut;
      X11_AccumulateClipboard(mode, text);
      return Then::End;
    }
    case 60:
      return Then::Continue;
    case 61:
      return in.Run(X11_SetProgress(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 62:
      return in.Run(X11_SetTabs(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 63:
      return X11_HelpRequest(op, in.s, in.pos) ? Then::End : Then::Cut;
    case 64:
    case 65:
    case 69: {
      std::uint8_t v = 0;
      if (!in.Byte(v)) return Then::Cut;
      (op == 64 ? g.ignored64 : op == 65 ? g.ignored65 : g.ignored69) = v;
      return Then::End;
    }
    case 66:
      return in.Run(X11_SetHistory(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 67: {
      std::uint8_t w = 0;
      if (!in.Byte(w)) return Then::Cut;
      // Remembered before Skip moves on. Skip proves that all 768 bytes are present, which
      // SetImagePalette relies on.
      std::size_t at = in.pos;
      if (!in.Skip(768)) return Then::Cut;
      SetImagePalette(w, in.s.data() + at);
      return Then::Continue;
    }
    case 68:
      return in.Run(X11_SetTooltipArea(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 70: case 71: case 72: case 73: case 74: case 75:
      return X11_HelpRequest(op, in.s, in.pos) ? Then::End : Then::Cut;
    case 76:
      return Then::End;
    case 77:
      return in.Run(X11_SetWindowScale(in.s, in.pos)) ? Then::Continue : Then::Cut;
    case 254:
    case 255: {
      const char* text = in.Text();
      if (!text) return Then::Cut;
      X11_SetStatusText(text, op == 254 ? 0 : 1);
      X11_SetStatusShown();
      // EndKeepReply does not flush, so the new text has to be sent from here.
      Flush();
      return Then::EndKeepReply;
    }
    default:
      return Then::Cut;  // not reached: unknown codes are caught before
  }
}

// Has to agree with the cases of Interpret. A code refused here shuts the program down; a code let
// through without a case there would be reported as a cut request. A new operation therefore needs
// a change in both places.
bool KnownOperation(std::uint8_t op) {
  if (op == 4 || op == 6 || op == 7 || (op >= 9 && op <= 12) || op == 15 || op == 16) return false;
  if ((op >= 23 && op <= 29) || op == 58) return false;
  if (op >= 78 && op <= 253) return false;
  return true;
}

}  // namespace

// ---- Driver state ------------------------------------------------------------------------

const std::array<std::uint8_t, kX11CapabilitySize>& X11_CapabilityRecord() { return g.capability; }

void X11_FillCapabilities(int screenWidth, int screenHeight, const X11Metrics& m) {
  const X11Settings& s = X11_Settings();
  // The entries are single bytes, so values are clamped rather than truncated: 300 becomes 255,
  // not 44, and a negative value becomes 0.
  auto cap255 = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  // A setting other than 0 wins. Otherwise it is the number of whole small cells that fit: a 1920
  // pixel screen with 8 pixel cells gives 240. The lower bound of 1 prevents a division by zero.
  int columns = s.columns != 0 ? s.columns : screenWidth / std::max(1, m.smallCellWidth);
  int lines = s.lines != 0 ? s.lines : screenHeight / std::max(1, m.smallCellHeight);
  std::uint8_t* r = g.capability.data();
  r[64] = cap255(columns);
  r[65] = cap255(lines);
  r[66] = cap255(m.cellWidth);
  r[67] = cap255(m.cellHeight);
  r[77] = cap255(m.cellWidth);
  r[79] = cap255(m.cellWidth);
  r[80] = cap255(m.cellHeight);
  r[88] = cap255(m.smallCellWidth);
  r[89] = cap255(m.smallCellHeight);
  r[90] = cap255(m.largeCellWidth);
  r[91] = cap255(m.largeCellHeight);
  StoreU16LE(r + 92, static_cast<std::uint16_t>(screenWidth));
  StoreU16LE(r + 94, static_cast<std::uint16_t>(screenHeight));
}

bool X11_HiddenMain() { return g.hidden; }
void X11_SetHiddenMain(bool on) { g.hidden = on; }
// The span refers to the store's own memory, so a later append or clear can leave it dangling.
std::span<const std::uint8_t> X11_MainAreaStore() { return g.mainStore; }

void X11_AppendMainAreaStore(std::span<const std::uint8_t> rows) {
  std::vector<std::uint8_t>& store = g.mainStore;
  // Reserves 10000 bytes beyond the need, so that a run of small appends does not move the store
  // each time. The rows must not come from the store itself, because this call may release the
  // memory they lie in.
  if (store.size() + rows.size() > store.capacity()) store.reserve(store.size() + rows.size() + 10000);
  store.insert(store.end(), rows.begin(), rows.end());
}

// Swapping with an empty vector also gives the memory back, which clear() would not do.
void X11_ClearMainAreaStore() { std::vector<std::uint8_t>().swap(g.mainStore); }
bool X11_BusyFlag() { return g.busy; }
bool X11_PickMode() { return g.pickMode; }
void X11_SetPickMode(bool on) { g.pickMode = on; }
bool X11_RepeatAcknowledged() { return g.repeatAcknowledged; }
void X11_SetRepeatAcknowledged(bool on) { g.repeatAcknowledged = on; }

// ---- The interpreter -----------------------------------------------------------------------

void X11_ScreenRequest(DrvRecord request, DrvRecord reply) {
  const bool haveReply = reply.size() >= 2;
  // The common ending: an empty reply, or a console message when the caller left no room for one.
  // Anything to be flushed goes out before the reply is written.
  auto endRequest = [&](bool flush) {
    if (flush) Flush();
    if (haveReply) DrvReplyEmpty(reply);
    else OS_ConsolePrint("Fatal dispatch error #858");
  };
  if (request.size() < 2) {
    endRequest(false);
    return;
  }
  std::size_t n = LoadU16LE(request.data());
  if (n == 0) {
    // Acknowledges one auto-repeat step of a paging button.
    g.repeatAcknowledged = true;
    DRV_SetDispatchActivity(true);
    endRequest(true);
    return;
  }
  // The count does not include its own two bytes, so n of 10 needs a request of at least 12. Both
  // tests must precede the copy below, which relies on them for source and destination alike.
  if (n > kX11WorkingCopy || n + 2 > request.size()) {
    char text[80];
    std::snprintf(text, sizeof text, "screen request of %zu bytes refused", n);
    OS_ConsolePrint(text);
    endRequest(false);
    return;
  }
  // The working copy: handlers may reuse the request buffer meanwhile.
  std::array<std::uint8_t, kX11WorkingCopy> copy;
  std::memcpy(copy.data(), request.data() + 2, n);
  Stream in{std::span<const std::uint8_t>(copy.data(), n), 0};

  for (;;) {
    std::uint8_t op = 0;
    // Position of the code itself, kept for the dump, since Byte has moved on by then.
    std::size_t at = in.pos;
    if (!in.Byte(op)) {
      OS_ConsolePrint("screen request ends without its end operation");
      // What the earlier operations did stays in effect and is flushed; nothing is rolled back.
      endRequest(true);
      return;
    }
    if (!KnownOperation(op)) {
      DumpStream(in.s, at);
      OS_ConsolePrint("Software Incompatibility,\nPlease reset ICE and try again.");
      DRV_ShutdownAll(0);
      // The core and the display disagree about the protocol: a failure.
      OS_Exit(1);
    }
    // The first such operation ends the whole request, so operations behind it in the stream are
    // not carried out either.
    if (g.hidden && HiddenSkips(op)) {
      if (op == 254 || op == 255) return;  // the reply stays as passed
      endRequest(true);
      return;
    }
    Then then = Interpret(in, op, reply);
    switch (then) {
      case Then::Continue:
        continue;
      case Then::End:
        endRequest(true);
        return;
      case Then::EndNoFlush:
        endRequest(false);
        return;
      case Then::EndKeepReply:
        // Operations 254 and 255 write no reply, so missing room for one is reported just for the
        // others that end this way.
        if (!haveReply && op != 254 && op != 255) OS_ConsolePrint("Fatal dispatch error #858");
        return;
      case Then::Cut: {
        char text[80];
        std::snprintf(text, sizeof text, "screen request cut short in operation %u", op);
        OS_ConsolePrint(text);
        endRequest(true);
        return;
      }
    }
  }
}

void DRV_ScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  // The marker is held at 2 while the request runs and put back afterwards. A nested call saves 2,
  // sets 2 and restores 2, so the outer check still holds; any other value means that something in
  // between did not restore it.
  int& marker = OS_EventWaitMarker();
  int saved = marker;
  marker = 2;
  X11_ScreenRequest(request, reply);
  if (marker != 2) OS_ConsolePrint("Fatal Dispatch Error #463");
  marker = saved;
}
