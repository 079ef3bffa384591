// The redraw pass of the screen-driver client: one request stream with what
// changed since the last pass.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "core/toolsvc.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/scrint.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::size_t kStatusMax = 4095;
constexpr std::size_t kStatusMaxOld = 255;  // below level 55
constexpr std::size_t kButtonNameMax = 19;
constexpr std::size_t kHistoryTexts = 10;

// Keeps the output vector's state across a painter that the pass calls, so
// that a pass started from inside a draw handler leaves its output as it was.
class OutputGuard {
 public:
  OutputGuard() : kind_(WIN_Output().kind), cursor_(WIN_Cursor()) {}
  ~OutputGuard() {
    switch (kind_) {
      case kOutputText:
        WIN_OutputToBuffer(cursor_.text, cursor_.lastColumn + 1);
        break;
      case kOutputScreen:
        WIN_SelectArea(kAreaScreen);
        break;
      case kOutputClipped:
        WIN_OutputToCells(cursor_.base, 0);
        break;
      default:
        WIN_ResetOutput();
        return;
    }
    WIN_Cursor() = cursor_;
  }
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

 private:
  int kind_;
  OutputCursor cursor_;
};

std::string PaintStatusText() {
  std::vector<char> buffer(kStatusMax + 1, 0);
  {
    OutputGuard guard;
    WIN_OutputToBuffer(buffer.data(), static_cast<int>(kStatusMax + 1));
    WIN_SetAttribute(0xD000);
    WIN_GoTo(0, 0);
    if (WinStatusPainter painter = WIN_FocusStatusPainter()) painter();
  }
  std::size_t n = 0;
  while (n < buffer.size() && buffer[n] != 0) ++n;
  std::size_t max = SCR_DriverLevel() >= 55 ? kStatusMax : kStatusMaxOld;
  return std::string(buffer.data(), std::min(n, max));
}

std::vector<std::uint32_t> PaintMessageLine() {
  int width = std::clamp(WIN_ScreenColumns(), 1, 256);
  std::vector<std::uint32_t> cells(static_cast<std::size_t>(width), 0x8000u | ' ');
  int length = 0;
  {
    OutputGuard guard;
    WIN_OutputToCells(cells.data(), width);
    WIN_SetAttribute(0x8000);
    WIN_GoTo(0, 0);
    std::size_t n = std::min<std::size_t>(WIN_MessageLength(), static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < n; ++i) WIN_PutCell(WIN_MessageCell(i));
    if (MessagePainter painter = WIN_MessagePainter()) painter();
    length = std::max(static_cast<int>(n), WIN_Cursor().column);
  }
  cells.resize(static_cast<std::size_t>(std::clamp(length, 0, width)));
  return cells;
}

std::vector<std::string> CurrentHistory() {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < std::min(TOOL_Services().historyCommandCount(), kHistoryTexts); ++i) {
    std::string text = TOOL_Services().historyCommandAt(i);
    if (!text.empty()) list.push_back(std::move(text));
  }
  return list;
}

// The name of a button without a leading icon reference "[...]".
std::string_view ButtonName(std::string_view name) {
  if (!name.empty() && name.front() == '[') {
    std::size_t close = name.find(']');
    if (close != std::string_view::npos) name.remove_prefix(close + 1);
  }
  return name.substr(0, std::min(name.size(), kButtonNameMax));
}

bool SameButton(const WinButton& a, const WinButton& b) {
  return a.flags == b.flags && std::string_view(a.name).substr(0, kButtonNameMax) ==
                                   std::string_view(b.name).substr(0, kButtonNameMax);
}

void PutSoftkeyLayout(const std::vector<ScrSoftkeyField>& fields) {
  SCR_EnsureSpace(fields.size() + 16);
  if (!SCR_PutOp(kScrOpStatusField)) return;
  SCR_PutByte(255);
  SCR_PutByte(0);
  SCR_PutByte(255);
  for (const ScrSoftkeyField& f : fields) SCR_PutByte(static_cast<std::uint8_t>(std::clamp(f.width, 1, 254)));
  SCR_PutByte(0);
}

void PutStatusField(int field, int colour, std::string_view text) {
  SCR_EnsureSpace(text.size() + 16);
  if (!SCR_PutOp(kScrOpStatusField)) return;
  SCR_PutByte(static_cast<std::uint8_t>(field));
  SCR_PutByte(static_cast<std::uint8_t>(colour));
  // A text ends at its first zero byte on the wire.
  SCR_PutText(text.substr(0, std::min(text.find('\0'), text.size())));
}

void PutMessageLine(const std::vector<std::uint32_t>& cells) {
  SCR_EnsureSpace(cells.size() * 4 + 32);
  if (!SCR_OpAllowed(kScrOpMessageRows)) return;
  SCR_BeginMessageRows();
  // The display keeps the line as sent and blanks the rest: the whole line
  // goes, and a position item keeps an empty line from being dropped.
  SCR_PutRowPosition(0, 0);
  if (!cells.empty()) {
    std::vector<std::uint32_t> unknown(cells.size(), kCellUnknown);
    SCR_EncodeRow(0, cells.data(), unknown.data(), static_cast<int>(cells.size()));
  }
  SCR_EndRows();
}

void PutTooltip(ScreenClientState& g) {
  ScrTooltip& t = g.tooltip;
  if (t.window >= 0) {
    WindowRecord* w = WIN_ByNumber(t.window);
    if (!w || w->highlight.pointerState != 1) {
      if (t.state != 2) t.oldWindow = t.window;
      t.state = 2;
      t.window = -1;
    }
  }
  if (t.state == 0) return;
  SCR_EnsureSpace(t.text.size() + 32);
  if (t.state == 2) {
    if (SCR_PutOp(kScrOpTooltip)) {
      SCR_PutByte(static_cast<std::uint8_t>(t.oldWindow));
      for (int i = 0; i < 5; ++i) SCR_PutByte(0);
      SCR_PutByte(0);
    }
    t.state = t.window >= 0 ? 1 : 0;
    t.oldWindow = -1;
  }
  if (t.state == 1 && t.window >= 0) {
    WindowRecord* w = WIN_ByNumber(t.window);
    if (w && SCR_PutOp(kScrOpTooltip)) {
      auto column = [&](int c) {
        return static_cast<std::uint8_t>(std::clamp(c - w->geometry.scrollColumn + w->geometry.shownLeft, 0, 255));
      };
      auto line = [&](int l) {
        return static_cast<std::uint8_t>(std::clamp(l - w->geometry.scrollLine + w->geometry.shownTop, 0, 255));
      };
      SCR_PutByte(static_cast<std::uint8_t>(w->number));
      SCR_PutByte(static_cast<std::uint8_t>(t.flags));
      SCR_PutByte(column(t.lastColumn));
      SCR_PutByte(line(t.lastLine));
      SCR_PutByte(column(t.firstColumn));
      SCR_PutByte(line(t.firstLine));
      SCR_PutText(t.text);
    }
    t.state = 0;
  }
}

// ---- Per-window parts ------------------------------------------------------------------

// The window's buttons and the entries of its BUTTONS block, as the menus
// that are loaded now give them (an empty list when there are none).
void PutHeaderItems(WindowRecord& w) { MENU_PutWindowButtons(w); }

void PutHeaderText(WindowRecord& w) {
  SCR_EnsureSpace(w.screen.headerText.size() + 16);
  if (!SCR_PutOp(kScrOpHeaderItems)) return;
  SCR_PutByte(static_cast<std::uint8_t>(w.number));
  SCR_PutByte(w.screen.headerBold ? 5 : 4);
  SCR_PutByte(0);
  SCR_PutByte(0);
  SCR_PutText(w.screen.headerText);
  SCR_PutByte(0);
}

void PutHeaderColour(WindowRecord& w) {
  WindowScreenState& s = w.screen;
  bool colour = s.headerColour != s.headerColourSent;
  bool text = s.headerText != s.headerTextSent;
  if (!colour && !text) return;
  SCR_EnsureSpace(s.headerText.size() + 24);
  if (SCR_PutOp(kScrOpHeaderItems)) {
    SCR_PutByte(static_cast<std::uint8_t>(w.number));
    if (colour && s.headerColour >= 0) {
      SCR_PutByte(9);
      SCR_PutByte(0);
      SCR_PutByte(0);
      // Each colour byte plus one, so that none is the text's end.
      for (int shift : {16, 8, 0}) {
        int c = (s.headerColour >> shift) & 0xFF;
        SCR_PutByte(static_cast<std::uint8_t>(std::min(c + 1, 255)));
      }
      SCR_PutByte(0);
    }
    if (text) {
      SCR_PutByte(10);
      SCR_PutByte(0);
      SCR_PutByte(0);
      SCR_PutText(s.headerText);
    }
    SCR_PutByte(0);
  }
  s.headerColourSent = s.headerColour;
  s.headerTextSent = s.headerText;
}

void PutPalette(WindowRecord& w) {
  SCR_EnsureSpace(800);
  if (!SCR_PutOp(kScrOpPalette)) return;
  SCR_PutByte(static_cast<std::uint8_t>(w.number));
  std::uint8_t palette[768] = {};
  std::memcpy(palette, w.screen.palette.data(), std::min<std::size_t>(w.screen.palette.size(), sizeof palette));
  SCR_PutBytes(palette);
}

int FrameFlags(const WindowRecord& w) {
  int flags = 0;
  if (w.freeze & kFreezeFrozen) flags |= 1;
  if (w.screen.holdsCommandLine) flags |= 2;
  if (SCR_DriverLevel() >= 50) {
    if (w.geometry.heldScroll != 0) flags |= 4;
    if (w.extended) flags |= 8;
  }
  return flags;
}

void PutSeparators(WindowRecord& w) {
  SCR_EnsureSpace(300);
  if (!SCR_PutOp(kScrOpSeparators)) return;
  SCR_PutByte(static_cast<std::uint8_t>(w.number));
  std::int64_t sum = 0;
  int written = 0;
  for (std::int32_t width : w.columns) {
    if (width == -1 || written >= 250) break;
    sum += width & 0x7FFFFFFF;
    // Fixed columns get no handle: the display numbers the handles it
    // reports drags of as WIN_SetSeparator counts them, resizable ones only.
    if (width & static_cast<std::int32_t>(0x80000000u)) continue;
    std::int64_t position = sum - 1 - w.geometry.scrollColumn;
    SCR_PutByte(position < 0 || position >= 254 ? 254 : static_cast<std::uint8_t>(position));
    ++written;
  }
  SCR_PutByte(255);
}

void PutScrollBar(WindowRecord& w, bool horizontal) {
  const WindowScrollBar& bar = horizontal ? w.hBar : w.vBar;
  std::int16_t* sent = w.barsSent.data() + (horizontal ? 0 : 4);
  const std::int16_t step = static_cast<std::int16_t>(w.screen.fineStep);
  const std::int16_t now[4] = {bar.total, bar.position, bar.size, step};
  if (std::equal(now, now + 4, sent)) return;
  std::copy(now, now + 4, sent);
  // A bar that the user has just dragged is where the display put it.
  if (w.screen.barDragged) return;
  SCR_EnsureSpace(16);
  if (!SCR_PutOp(kScrOpScrollBar)) return;
  SCR_PutByte(static_cast<std::uint8_t>(w.number));
  if (step >= 0 && step <= 3) SCR_PutByte(static_cast<std::uint8_t>(32 + step));
  if (bar.total == -1) {
    SCR_PutByte(horizontal ? 'A' : 'B');
  } else if (bar.total < 0 || bar.total < bar.position + bar.size) {
    SCR_PutByte(horizontal ? 0x81 : 0x82);
  } else {
    SCR_PutByte(horizontal ? 1 : 2);
    SCR_PutU16(static_cast<std::uint16_t>(bar.total));
    SCR_PutU16(static_cast<std::uint16_t>(bar.position));
    SCR_PutU16(static_cast<std::uint16_t>(bar.size));
  }
}

// Graphic cells of a run go to the window's graphic handlers.
struct PainterContext {
  WindowRecord* window;
  int bufferLine;
  int bufferColumn;
};

bool PaintGraphicRun(const ScrGraphicRun& run, void* context) {
  auto* c = static_cast<PainterContext*>(context);
  WindowRecord& w = *c->window;
  const std::size_t bpc = static_cast<std::size_t>(std::max(w.bytesPerCell, 0));
  const std::size_t first = static_cast<std::size_t>(c->bufferLine) * static_cast<std::size_t>(w.bufferWidth) +
                            static_cast<std::size_t>(c->bufferColumn + run.first);
  const std::size_t cells = static_cast<std::size_t>(run.last - run.first + 1);
  std::uint8_t* current = nullptr;
  std::uint8_t* shown = nullptr;
  if (bpc > 0 && (first + cells) * bpc <= w.graphicCurrent.size() && (first + cells) * bpc <= w.graphicShown.size()) {
    current = w.graphicCurrent.data() + first * bpc;
    shown = w.graphicShown.data() + first * bpc;
  }
  WinGraphicCellHandler handler = run.attrOnly ? w.graphicAttr : w.graphicCells;
  handler(run.first, run.last, run.line, run.cell, current, shown, w.bytesPerCell, w.bytesPerCell, w);
  return true;
}

// A changed line goes whole when the display's glyph table marks one of its
// characters.
bool NeedsWholeLine(const std::uint32_t* cells, int count) {
  const ScrCapabilities& d = SCR_Display();
  if (!d.anyGlyph) return false;
  for (int i = 0; i < count; ++i)
    if (d.glyphTable[cells[i] & 0xFF]) return true;
  return false;
}

void PutRows(WindowRecord& w) {
  if (w.cells.empty() || w.shown.size() != w.cells.size()) return;
  const int W = w.bufferWidth;
  const int H = w.bufferHeight;
  const int lineOffset = w.bufferTop - w.geometry.shownTop;
  const int column0 = w.bufferLeft - w.geometry.shownLeft;
  if (column0 < 0 || column0 >= W) return;
  const int count = std::min<int>(w.geometry.width, W - column0);
  const int lines = std::min<int>(w.geometry.height, H);
  const bool graphic = (w.defineFlags & (kDefGraphic | kDefGraphic12)) && w.bytesPerCell > 0;
  PainterContext context{&w, 0, column0};
  ScrRowOptions options;
  if (graphic) {
    options.painter = &PaintGraphicRun;
    options.painterContext = &context;
  }
  SCR_BeginWindowRows(w.number);
  SCR_CheckRowSpace();
  for (int i = 0; i < lines && count > 0; ++i) {
    const int bufferLine = i + lineOffset;
    if (bufferLine < 0 || bufferLine >= H) continue;
    const std::uint32_t* cells = w.cells.data() + static_cast<std::size_t>(bufferLine) * W + column0;
    std::uint32_t* shown = w.shown.data() + static_cast<std::size_t>(i) * W;
    context.bufferLine = bufferLine;
    options.whole = NeedsWholeLine(cells, count);
    SCR_EncodeRow(i, cells, shown, count, options);
    SCR_CheckRowSpace();
  }
  SCR_EndRows();
}

}  // namespace

bool SCR_PutSoftkeys(WindowRecord* window, const std::vector<WinButton>& buttons, std::vector<WinButton>& cache,
                     bool& cacheValid) {
  const std::size_t n = std::min<std::size_t>(buttons.size(), kScrMainButtons);
  bool same = cacheValid && cache.size() == n;
  for (std::size_t i = 0; same && i < n; ++i) same = SameButton(buttons[i], cache[i]);
  if (same) return false;
  SCR_EnsureSpace(n * (kButtonNameMax + 2) + 16);
  bool written = window ? SCR_PutOp(kScrOpWindowSoftkeys) : SCR_PutOp(kScrOpSoftkeys);
  if (written) {
    if (window) SCR_PutByte(static_cast<std::uint8_t>(window->number));
    for (std::size_t i = 0; i < n; ++i) {
      SCR_PutByte(static_cast<std::uint8_t>(buttons[i].flags & 0x9F));
      SCR_PutText(ButtonName(buttons[i].name));
    }
    SCR_PutByte(0);
  }
  cache.assign(buttons.begin(), buttons.begin() + static_cast<std::ptrdiff_t>(n));
  for (WinButton& b : cache) b.name.resize(std::min(b.name.size(), kButtonNameMax));
  cacheValid = true;
  return written;
}

void SCR_PutElementStates(WindowRecord& window) {
  // The elements of a pane window are not refreshed by the element windows'
  // draw handler: their states are taken here from what the window holds now.
  if ((window.defineFlags & 0x78) && window.openElements) {
    std::span<std::uint8_t> current = WIN_CurrentControls(window);
    if (!current.empty()) {
      const std::size_t n = WIN_BuildControlStates(current, window.openElements, window.openElementMask);
      if (n < current.size()) current[n] = 0;
    }
  }
  if (!WIN_ControlsChanged(window)) return;
  SCR_EnsureSpace(200);
  SCR_BeginElementList(kScrOpElementStates, window.number);
  WIN_SendControlChanges(window);
  SCR_PutByte(0);
}

void WIN_SendWindowUpdates(WindowRecord& w) {
  ScreenClientState& g = SCR_ClientState();
  const int level = SCR_DriverLevel();

  // 1. The window's own softkeys.
  WindowScreenState& s = w.screen;
  if (s.softkeySource && (s.softkeysChanged || !s.softkeyCacheValid)) {
    bool held = g.softkeyHoldSet && static_cast<std::int32_t>(OS_GetTimeMs() - g.softkeyHold) < 0;
    if (!held) {
      s.softkeysChanged = false;
      std::vector<WinButton> buttons;
      s.softkeySource(w, buttons);
      SCR_PutSoftkeys(&w, buttons, s.softkeyCache, s.softkeyCacheValid);
    }
  }
  // 2. Local menu.
  if (w.redraw & kRedrawLocalMenu) {
    w.redraw &= ~kRedrawLocalMenu;
    PutHeaderItems(w);
    w.redraw |= kRedrawHeaderText | kRedrawHeaderColour;
  }
  // 3, 4. Header text and colour.
  if (w.redraw & kRedrawHeaderText) {
    w.redraw &= ~kRedrawHeaderText;
    if (level >= 57 && !s.headerText.empty()) PutHeaderText(w);
  }
  if (w.redraw & kRedrawHeaderColour) {
    w.redraw &= ~kRedrawHeaderColour;
    if (level >= 74) PutHeaderColour(w);
  }
  // 5. Palette.
  if (w.redraw & kRedrawPalette) {
    w.redraw &= ~kRedrawPalette;
    if (!s.palette.empty()) PutPalette(w);
  }
  // 6. Frame, element states, header sizes, bars and cells.
  const std::uint32_t transfer = kRedrawCells | kRedrawCells2 | kRedrawHeaderSizes | kRedrawSeparators;
  if (w.redraw & transfer) {
    w.redraw &= ~(kRedrawCells | kRedrawCells2);
    WIN_ApplyHighlights(w);
    const int frame = FrameFlags(w);
    if (frame != s.frameSent) {
      SCR_EnsureSpace(16);
      if (SCR_PutOp(kScrOpFrameState)) {
        SCR_PutByte(static_cast<std::uint8_t>(w.number));
        SCR_PutByte(static_cast<std::uint8_t>(frame));
      }
      s.frameSent = frame;
    }
    if ((w.defineFlags & kDefElements) && (!(w.defineFlags & 0x78) || level >= 48)) SCR_PutElementStates(w);
    if (w.defineFlags & 0x68) {
      if (w.redraw & kRedrawHeaderSizes) {
        SCR_EnsureSpace(16);
        if (SCR_PutOp(kScrOpHeaderSize)) {
          SCR_PutByte(static_cast<std::uint8_t>(w.number));
          SCR_PutByte(3);
          SCR_PutByte(static_cast<std::uint8_t>(w.geometry.shownLeft));
          SCR_PutByte(static_cast<std::uint8_t>(w.geometry.shownTop));
        }
      }
      if ((w.redraw & kRedrawSeparators) && SCR_OpAllowed(kScrOpSeparators)) PutSeparators(w);
      if (s.progress != s.progressSent && SCR_OpAllowed(kScrOpWindowProgress)) {
        SCR_EnsureSpace(s.progressText.size() + 16);
        SCR_PutOp(kScrOpWindowProgress);
        SCR_PutByte(static_cast<std::uint8_t>(w.number));
        SCR_PutByte(static_cast<std::uint8_t>(s.progress));
        SCR_PutText(s.progressText);
        s.progressSent = s.progress;
      }
      PutScrollBar(w, true);
      PutScrollBar(w, false);
    }
    w.redraw &= ~(kRedrawHeaderSizes | kRedrawSeparators);
    s.barDragged = false;
    PutRows(w);
    WIN_ApplyHighlights(w);
  }
}

void WIN_RedrawPass() {
  ScreenClientState& g = SCR_ClientState();
  const int level = SCR_DriverLevel();

  // 1-3. What the status bar and the message line show now.
  const std::string status = PaintStatusText();
  std::vector<ScrSoftkeyField> fields;
  if (g.softkeyPainter) g.softkeyPainter(fields);
  if (fields.size() > static_cast<std::size_t>(kScrSoftkeyFields)) fields.resize(kScrSoftkeyFields);
  const std::vector<std::uint32_t> message = PaintMessageLine();

  // 4. The request.
  SCR_BeginRequest();
  SCR_SetWideAttributes(false);
  if (g.sync && SCR_PutOp(kScrOpSync)) g.sync = false;
  // 5. Progress.
  if (g.progress != kScrProgressNone || g.progressShown != kScrProgressNone) {
    if (SCR_PutOp(kScrOpProgress)) {
      SCR_PutByte(255);
      SCR_PutByte(0);
    }
    g.progress = g.progressShown = kScrProgressNone;
  }
  // 6-8. Softkey layout, status text and softkey fields.
  bool layout = !g.softkeysValid || fields.size() != g.softkeys.size();
  for (std::size_t i = 0; !layout && i < fields.size(); ++i) layout = fields[i].width != g.softkeys[i].width;
  if (layout) PutSoftkeyLayout(fields);
  if (layout || !g.statusValid || status != g.statusText) {
    PutStatusField(0, 0, status);
    g.statusText = status;
    g.statusValid = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!layout && fields[i].text == g.softkeys[i].text && fields[i].attribute == g.softkeys[i].attribute) continue;
    PutStatusField(static_cast<int>(i) + 1, fields[i].attribute, fields[i].text);
  }
  g.softkeys = fields;
  g.softkeysValid = true;
  // 9. Message line.
  if (!g.messageValid || message != g.messageCells) {
    PutMessageLine(message);
    g.messageCells = message;
    g.messageValid = true;
  }
  // 10. Main softkey buttons.
  if (g.buttonsRefresh || !g.buttonsValid) {
    g.buttonsRefresh = false;
    std::vector<WinButton> buttons;
    if (g.buttonSource) g.buttonSource(buttons);
    SCR_PutSoftkeys(nullptr, buttons, g.buttons, g.buttonsValid);
  }
  // 11. Selection text.
  if (g.selectionWindow != kScrNoSelection) {
    SCR_EnsureSpace(g.selectionText.size() + 16);
    if (SCR_PutOp(kScrOpSelection)) {
      SCR_PutByte(g.selectionWindow < 0 ? 0xFF : static_cast<std::uint8_t>(g.selectionWindow));
      SCR_PutText(g.selectionText);
    }
    g.selectionWindow = kScrNoSelection;
  }
  // 12. Tooltip.
  if (level >= 55) PutTooltip(g);
  // 13. Command history.
  if (level >= 50) {
    std::vector<std::string> history = CurrentHistory();
    if (!g.historyValid || history != g.history) {
      std::size_t size = 16;
      for (const std::string& t : history) size += t.size() + 1;
      SCR_EnsureSpace(size);
      if (SCR_PutOp(kScrOpHistory)) {
        for (const std::string& t : history) SCR_PutText(t);
        SCR_PutByte(0);
      }
      g.history = std::move(history);
      g.historyValid = true;
    }
  }
  // 14. Windows from the bottom of the list to the top.
  for (int i = WIN_Count() - 1; i >= 0; --i) {
    WindowRecord* w = WIN_At(i);
    if (!w || w->visibility != 0 || w->creating) continue;
    SCR_SetWideAttributes((w->defineFlags & 0x400) && level >= 64);
    WIN_SendWindowUpdates(*w);
  }
  SCR_SetWideAttributes(false);
  if (g.softkeyHoldSet && static_cast<std::int32_t>(OS_GetTimeMs() - g.softkeyHold) >= 0) g.softkeyHoldSet = false;
  // 15. Mode word.
  const int mode = g.modeWord & 0x3F;
  if (mode != g.lastMode) {
    SCR_EnsureSpace(8);
    if (SCR_PutOp(kScrOpMode)) SCR_PutByte(static_cast<std::uint8_t>(g.modeWord & 0xFF));
    g.lastMode = mode;
  }
  g.lastUpdate = OS_GetTimeMs();
  SYS_SetInputHandled(false);
  // 16.
  SCR_FinishRequest(1);
}
