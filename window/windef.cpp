/*
 * Turns the settings a command line leaves behind into window records, opens and closes those
 * windows, and keeps the pages that group them. The functions share one state, g_def, which holds
 * the screen sizes, the pending definition, the prefix flags, the running command and the page
 * lists. The command text and options must be in place before WIN_Define, which builds a record
 * from them and makes it the current window. The caller then fills in handlers and content sizes,
 * and WIN_Open works on whatever window is current to settle its size and place and to announce
 * it. WIN_Close takes the links to a window apart before its record is destroyed.
 */
#include "window/windef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/dev.h"
#include "core/message.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

// The starting values here double as the reset state: WinDefReset and WIN_InitDefinitions assign a
// fresh object, so a new member needs an initializer that suits both.
struct WinDefState {
  WinScreenGeometry screen;
  WinPendingDefinition pending;
  std::uint32_t prefixFlags = 0;
  int placement = 1;
  int printState = 0;
  std::string command;
  std::string commandHelpKey;
  // The key of the command's first word (a group's), where the command
  // below it has a key of its own: the window's menus may be named by it.
  std::string commandFirstKey;
  int defaultFontKind = 0;
  std::vector<WindowPage> pages;
  int currentPage = 0;
  std::string menuTitle = "Pages";
  std::vector<WinPageMenuRow> menu;
};
WinDefState g_def;
void WinDefReset() { g_def = WinDefState{}; }
KvnResetRegistration g_winDefReset(WinDefReset);

constexpr std::size_t kPageTextMax = 256;

// Flags 1 marks a command row, so CheckCurrentPageRow passes over it and its value is not read as
// a page index.
WinPageMenuRow NewPageRow() {
  WinPageMenuRow row;
  row.flags = 1;
  row.label = "New Page";
  row.shortName = "WPAGE.C";
  row.helpKey = ":wpage.c";
  return row;
}

std::string Cut(std::string_view text, std::size_t max) { return std::string(text.substr(0, max)); }

// Ends a pending replacement: the waiting window is marked for repainting.
void CancelReplacement() { CBF_EndWaitingNow(); }

// Tells whether something pending would shape a new window, in which case raising an existing one
// would lose it. The duplicate request is tested apart in FindReusable; column widths, font kind
// and title do not count here.
bool PendingGeometry() {
  const WinPendingDefinition& p = g_def.pending;
  return p.x >= 0 || p.y >= 0 || p.width >= 0 || p.height >= 0 || p.shownLeft >= 0 || p.shownTop >= 0 ||
         p.openMode >= 0 || !p.name.empty() || p.hasTextBlock;
}

// The title text after its first "::".
std::string_view TitleCommand(const std::string& title) {
  // The view points into the title's own characters, so the title must outlive it. Prefix texts
  // belong to the result: "B::wf.Data.dump" gives "wf.Data.dump", which does not equal the plain
  // command "Data.dump". A title without "::" gives an empty view.
  std::size_t at = title.find("::");
  return at == std::string::npos ? std::string_view() : std::string_view(title).substr(at + 2);
}

// Finds an open window that may be raised in place of a new definition. It must be on the current
// page and device, neither frozen, iconified by definition nor filling the main area, and its
// title must carry exactly the running command.
WindowRecord* FindReusable(std::uint32_t flags) {
  if (!(flags & kDefReusable) || (flags & kDefMainArea)) return nullptr;
  if (g_def.prefixFlags || g_def.pending.duplicate || CBF_PendingReplacement() || g_def.printState == 1)
    return nullptr;
  // The empty command has to be ruled out here: TitleCommand returns an empty view for a title
  // without "::", and the two would compare equal.
  if (g_def.placement == 0 || PendingGeometry() || g_def.command.empty()) return nullptr;
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w->defineFlags & (kDefMainArea | kDefIconified)) continue;
    if (w->page != g_def.currentPage || w->device != DEV_Current()) continue;
    if (w->freeze & (kFreezeFrozen | kFreezeRequested)) continue;
    if (TitleCommand(w->title) == g_def.command) return w;
  }
  return nullptr;
}

// Bytes per cell and graphic data code of windows with graphic cell data.
void GraphicCellSize(std::uint32_t flags, int& bytesPerCell, int& code) {
  // The first matching flag wins. kDefGraphic12 then changes the size alone: with no other flag
  // the result is 12 bytes and code 129, while three planes without it give 60 and 135.
  if (flags & 0x2000000) {
    bytesPerCell = 384;
    code = 0;
  } else if (flags & 0x800000) {
    bytesPerCell = 128;
    code = 255;
  } else if (flags & kDefFourPlanes) {
    bytesPerCell = 76;
    code = 143;
  } else if (flags & kDefThreePlanes) {
    bytesPerCell = 60;
    code = 135;
  } else {
    bytesPerCell = 28;
    code = 129;
  }
  if (flags & kDefGraphic12) bytesPerCell = 12;
}

// Replaces the unflagged widths of the window's column table by the pending
// column widths, in order.
void ApplyPendingColumns(WindowRecord& w) {
  std::size_t next = 0;
  for (std::int32_t& width : w.columns) {
    // The end mark -1 also has the top bit set, so it must be tested before the flag test below,
    // which would skip it and run on. With columns {10, 0x80000005, 12, -1} and pending widths {6,
    // 8, 9}, the table becomes {6, 0x80000005, 8, -1} and the 9 is left over.
    if (width == -1 || next >= g_def.pending.columnWidths.size()) break;
    if (width & static_cast<std::int32_t>(0x80000000u)) continue;
    width = g_def.pending.columnWidths[next++];
  }
}

void SaveGeometry(WindowRecord& w) {
  w.keptGeometry = w.geometry;
  w.definedGeometry = w.geometry;
}

}  // namespace

int WIN_TabWidth() { return g_def.screen.tabWidth; }
void WIN_SetTabWidth(int width) { g_def.screen.tabWidth = std::clamp(width, 1, 20); }

namespace {
// The host's text services expand tabs to this setting.
struct TabWidthRegistration {
  // Hands over the function rather than a number, so the source can be asked again after
  // WIN_SetTabWidth has changed the setting.
  TabWidthRegistration() { STR_SetTabWidthSource(&WIN_TabWidth); }
};
TabWidthRegistration g_tabWidthRegistration;
}  // namespace

// ---- Screen geometry -----------------------------------------------------------------------------

const WinScreenGeometry& WIN_Screen() { return g_def.screen; }
int WIN_ScreenColumns() { return g_def.screen.columns; }
int WIN_ScreenLines() { return g_def.screen.lines; }

void WIN_SetDisplayMaximum(int columns, int lines, int cellWidth, int cellHeight) {
  // Records the limits only. The current size, the pixel size and the main area keep their values
  // until WIN_SetScreenSize or WIN_ResetMainArea works them out again.
  WinScreenGeometry& s = g_def.screen;
  s.maxColumns = std::max(columns, 1);
  s.maxLines = std::max(lines, 1);
  s.cellWidth = std::max(cellWidth, 1);
  s.cellHeight = std::max(cellHeight, 1);
}

void WIN_SetScreenSize(int columns, int lines) {
  WinScreenGeometry& s = g_def.screen;
  // The lower bound is applied last and so beats the display maximum: with a maximum of 132
  // columns, 200 becomes 132, but with a maximum of 30 the result is still 40.
  columns = std::max(std::min(columns, s.maxColumns), 40);
  lines = std::max(std::min(lines, s.maxLines), 10);
  s.columns = columns;
  s.lines = lines;
  s.pixelWidth = columns * s.cellWidth;
  s.pixelHeight = lines * s.cellHeight;
  WIN_ResizeScreenCells(columns, lines);
  WIN_ResetMainArea();
}

void WIN_ResetMainArea() {
  // The area and open limits follow the current screen, the buffer basis follows the display
  // maximum. At 80 x 24 for both, the limits are 79 x 24 and the basis 80 x 22. WIN_Define sizes
  // buffers by the basis, so they can hold more than the present screen shows.
  WinScreenGeometry& s = g_def.screen;
  s.areaColumn = 0;
  s.areaLine = 0;
  s.areaColumns = s.columns;
  s.areaLines = s.lines;
  s.limitColumns = s.areaColumns - 1;
  s.limitLines = s.areaLines;
  s.basisColumns = s.maxColumns;
  s.basisLines = std::max(s.maxLines - 2, 1);
}

// ---- Pending definition state ---------------------------------------------------------------------

WinPendingDefinition& WIN_PendingDefinition() { return g_def.pending; }
// Drops the pending definition as a whole. Prefix flags, placement and print state are kept
// outside it and stay as they are.
void WIN_ResetDefineState() { g_def.pending = WinPendingDefinition{}; }
std::uint32_t& WIN_PrefixFlags() { return g_def.prefixFlags; }
int& WIN_PlacementState() { return g_def.placement; }
int& WIN_PrintState() { return g_def.printState; }

void WIN_SetDefiningCommand(std::string_view text, std::string_view helpKey) {
  // Every command line sets them: the strings keep their room.
  g_def.command.assign(text.substr(0, kTitleMax));
  g_def.commandHelpKey.assign(helpKey.substr(0, kHelpKeyMax));
  // Both keys start out equal. Only a later WIN_SetDefiningHelpKey makes them differ, and that
  // difference is how WIN_Define knows that the window needs a second key.
  g_def.commandFirstKey = g_def.commandHelpKey;
}
void WIN_SetDefiningHelpKey(std::string_view helpKey) { g_def.commandHelpKey.assign(helpKey.substr(0, kHelpKeyMax)); }
const std::string& WIN_DefiningCommand() { return g_def.command; }

WindowRecord* WIN_Replacement() { return CBF_PendingReplacement(); }

// ---- Definition ---------------------------------------------------------------------------------------

WindowRecord* WIN_Define(std::uint32_t flags, int leftColumns, int topLines, int headerColumns, int headerLines,
                         std::size_t extraBytes) {
  WinScreenGeometry& s = g_def.screen;
  leftColumns = std::max(leftColumns, 0);
  topLines = std::max(topLines, 0);

  // 1. Reuse a window that shows the same command.
  if (WindowRecord* reused = FindReusable(flags)) {
    reused->redraw |= kRedrawFull | kRedrawPartial | kRedrawPartial2;
    WIN_RaiseOnScreen(*reused);
    WIN_ResetDefineState();
    // With no current window, a WIN_Open that follows returns at once instead of opening some
    // other window a second time.
    WIN_SetCurrent(nullptr);
    return nullptr;
  }

  // 2. Windows that fill the main area.
  if (flags & kDefMainArea) {
    // Print state and replacement are cleared before they are read below, so a window filling the
    // main area is made as a screen window. Placement 0 is left alone; any other value becomes 3,
    // which makes WIN_Open centre the window.
    flags |= kDefExtended;
    if (g_def.placement != 0) g_def.placement = 3;
    g_def.printState = 0;
    CancelReplacement();
    s.limitColumns = s.areaColumns - 1;
    s.limitLines = s.areaLines;
    s.basisColumns = s.maxColumns;
    s.basisLines = std::max(s.maxLines - 2, 1);
  }

  // 4. The record (the count is checked before anything is allocated).
  if (WIN_Count() >= kMaxWindows) WIN_Error("#win_toomany");
  const bool printing = g_def.printState == 1;
  // Read before CancelReplacement runs below, so that a print window still inherits page, pointer
  // state and font from the window it came from.
  WindowRecord* replaced = CBF_PendingReplacement();
  // The basis less 2 is the largest inner size, and the fixed left columns and top lines come on
  // top of it. With a basis of 80 x 22, 9 left columns and 2 top lines, the buffer is 87 x 22.
  const int bufferWidth = std::max(leftColumns + s.basisColumns - 2, 1);
  const int bufferHeight = std::max(topLines + s.basisLines - 2, 1);
  WindowRecord* w = WIN_CreateRecord();
  if (!w) WIN_Error("#win_toomany");
  if (printing) CancelReplacement();
  w->kind = printing ? kWinKindPrint : kWinKindScreen;

  // 3. Graphic cell data.
  if (flags & (kDefGraphic | kDefGraphic12)) {
    int code = 0;
    GraphicCellSize(flags, w->bytesPerCell, code);
    // The cast on the first factor makes the whole product a size_t calculation. 28 bytes per cell
    // in an 87 x 22 buffer come to 53592 bytes for each of the two copies.
    std::size_t size = static_cast<std::size_t>(w->bytesPerCell) * bufferWidth * bufferHeight;
    w->graphicCurrent.assign(size, 0);
    w->graphicShown.assign(size, 0);
  }

  // 5. Name and defaults.
  char name[24];
  std::snprintf(name, sizeof name, "W%03d", w->number);
  // Without a pending name the record number supplies one: number 7 gives "W007".
  w->name = g_def.pending.name.empty() ? std::string(name) : Cut(g_def.pending.name, kNameMax);
  g_def.pending.name.clear();  // a name names one window
  // A stand-by value for the steps up to the title; the caller's flags replace it near the end of
  // this function.
  w->defineFlags = 8;
  w->helpKey = g_def.commandHelpKey;
  if (g_def.commandFirstKey != g_def.commandHelpKey) w->secondKey = g_def.commandFirstKey;
  w->page = g_def.currentPage;
  if (replaced) {
    w->page = replaced->page;
    w->pointerIn = replaced->pointerIn;
    w->fontKind = replaced->fontKind;
  } else {
    w->fontKind = g_def.pending.fontKind >= 0 ? g_def.pending.fontKind : g_def.defaultFontKind;
  }
  w->displayTitle = g_def.pending.title;
  w->device = DEV_Current();
  w->geometry.column = static_cast<std::int16_t>(s.areaColumn);
  w->geometry.line = static_cast<std::int16_t>(s.areaLine);
  // Position and size are provisional. WIN_Open works the size out again from the content, which
  // the caller can only supply after this function returns.
  w->geometry.width = static_cast<std::int16_t>(s.limitColumns - 2);
  w->geometry.height = static_cast<std::int16_t>(s.limitLines - 2);
  w->geometry.shownLeft = static_cast<std::int16_t>(leftColumns);
  // With 2 top lines a screen window starts with shownTop 1 and a print window with 2; with none,
  // both start at 0. WIN_Open adds this value to the content height.
  w->geometry.shownTop =
      static_cast<std::int16_t>(std::max(w->kind == kWinKindPrint ? topLines : topLines - 1, 0));
  w->headerColumns = static_cast<std::int16_t>(std::max(headerColumns, 0));
  w->headerLines = static_cast<std::int16_t>(std::max(headerLines, 0));
  w->bufferWidth = static_cast<std::int16_t>(bufferWidth);
  w->bufferHeight = static_cast<std::int16_t>(bufferHeight);
  w->bufferLeft = static_cast<std::int16_t>(leftColumns);
  w->bufferTop = static_cast<std::int16_t>(topLines);
  w->maxWidth = static_cast<std::int16_t>(s.basisColumns - 2);
  w->maxHeight = static_cast<std::int16_t>(s.basisLines - 2);
  w->cellWidth = s.cellWidth;
  w->cellHeight = s.cellHeight;
  if (g_def.pending.hasTextBlock) {
    w->textBlock = std::move(g_def.pending.textBlock);
    // The string has been moved from, so the flag must go too, or the next definition would take a
    // text block that is no longer there.
    g_def.pending.hasTextBlock = false;
  }
  if (extraBytes > 0) {
    // Rounds up to whole 8-byte words: 12 bytes take 2 words, and privateSize then says 16. The
    // size may therefore exceed what the caller asked for.
    std::size_t words = (extraBytes + 7) / 8;
    w->privateBlock = std::make_unique<std::uint64_t[]>(words);  // zero-filled
    w->privateSize = words * 8;
  }

  // 6. Buffers: a blank title line, the filler elsewhere; nothing known shown.
  const std::size_t cellsCount = static_cast<std::size_t>(bufferWidth) * bufferHeight;
  w->cells.assign(cellsCount, kCellFiller);
  // Both buffer sizes are at least 1, so this first row always lies within the cells.
  std::fill(w->cells.begin(), w->cells.begin() + bufferWidth, kAttrTitle | ' ');
  w->shown.assign(cellsCount, kCellUnknown);

  // 7. Prefix flags.
  const std::uint32_t prefixes = g_def.prefixFlags;
  if (prefixes & kPrefixFreeze) w->freeze = kFreezeRequested;
  if (prefixes & kPrefixResist) w->resist = 1;
  if (prefixes & kPrefixBack) w->back = 1;
  if (prefixes & kPrefixTransparent) w->transparent = 1;
  if (prefixes & kPrefixExtended) w->extended = 1;

  // 8. Title.
  WIN_SetCurrent(w);
  // A window without top lines gets no title here, and the title is what FindReusable matches on.
  if (topLines != 0) {
    std::string title = w->device ? w->device->prompt : "";
    // The table fixes the order of the prefix texts, however they were typed. With the prompt
    // "B::", the freeze and resist flags and the command "Data.dump", the title becomes
    // "B::wf.wr.Data.dump".
    static constexpr struct {
      std::uint32_t flag;
      const char* text;
    } kPrefixTexts[] = {{kPrefixFreeze, "wf."},
                        {kPrefixBack, "wb."},
                        {kPrefixResist, "wr."},
                        {kPrefixTransparent, "wt."},
                        {kPrefixExtended, "we."}};
    for (const auto& p : kPrefixTexts)
      if (prefixes & p.flag) title += p.text;
    title += g_def.command;
    w->title = Cut(title, kTitleMax);
    // These calls take no window argument, so they depend on the window having been made current
    // just above.
    WIN_SelectArea(kAreaRaw);
    WIN_GoTo(0, 1);
    WIN_SetAttribute(topLines == 2 ? kAttrHeader : kAttrBody);
  }

  // 9, 10.
  w->openState = kWinDefined;
  // From here the real flags stand. The extended state can come from the caller's flag or from the
  // "we." prefix, and the next two lines bring the record's field and its flag into agreement
  // whichever it was.
  w->defineFlags = flags;
  if (flags & kDefExtended) w->extended = 1;
  if (w->extended) w->defineFlags |= kDefExtended;
  WIN_SetFontKind(*w, w->fontKind);
  // Default handlers for windows with elements. The caller gets the record before it is opened and
  // may put its own functions in their place.
  if (flags & kDefElements) {
    w->update = &WIN_KeepUpdating;
    w->draw = &WIN_RefreshContent;
    w->elementCommand = &WIN_ElementCommand;
    w->elementParameters[0] = 4;
    w->elementParameters[1] = 5;
    if (!(flags & (0x8 | kDefEditor | kDefGraphic | kDefGraphic12))) {
      w->geometry.elements = nullptr;
      w->geometry.elementMask = 0xFFFFFFFFu;
    }
  }
  return w;
}

WindowRecord* WIN_Recreate(std::uint32_t flags, int leftColumns, int topLines, int headerColumns, int headerLines,
                           std::size_t extraBytes, std::uint32_t identifier) {
  // Closing comes first, so the old window no longer counts against the window limit and cannot be
  // picked for reuse. The identifier serves this search only; the new record does not receive it
  // here.
  if (WindowRecord* old = WIN_FindByOwner(identifier)) WIN_Close(*old);
  return WIN_Define(flags, leftColumns, topLines, headerColumns, headerLines, extraBytes);
}

// ---- Opening ---------------------------------------------------------------------------------------

int WIN_Open() {
  // Each path returns 2, even when there is no current window, so the result does not tell whether
  // a window opened; openState does.
  WindowRecord* wp = WIN_Current();
  if (!wp) return 2;
  WindowRecord& w = *wp;
  const WinScreenGeometry& s = g_def.screen;

  // 1.
  if ((w.defineFlags & kDefElements) && !w.openElements) {
    w.openElements = w.geometry.elements;
    w.openElementMask = w.geometry.elementMask;
  }
  if (w.parent) w.device = w.parent->device;

  // 2. Size from the content.
  auto fromContent = [](std::int32_t requested, std::int32_t content, int header, int buffer, int fallback) {
    // A positive requested size beats the content size, and the header part is added to either.
    // With 20 content lines, header 1 and buffer 22 the height is 21; 500 lines give 22. Zero,
    // negative values and 0x10001000 count as no size and give the smaller of buffer and default.
    // The sum is done in 64 bits because a large content size plus the header could overflow 32.
    std::int32_t v = requested > 0 ? requested : content;
    if (v <= 0 || v == 0x10001000) return std::min(buffer, fallback);
    return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(v) + header, buffer));
  };
  int height = fromContent(w.requestedHeight, w.contentHeight, w.geometry.shownTop, w.bufferHeight, s.defaultHeight);
  int width = fromContent(w.requestedWidth, w.contentWidth, w.geometry.shownLeft, w.bufferWidth, s.defaultWidth);

  // 3. Limits.
  const int L = s.limitLines;
  const int C = s.limitColumns;
  // Of the bits in 0x7C only kDefElements being set exempts a window from these limits. Combined
  // with a text pane, an editor or graphics, or with none of these bits set, the window is
  // limited.
  if ((w.defineFlags & 0x7C) != kDefElements) {
    const int X = (w.defineFlags & kDefElements) ? WIN_ElementBandHeight(w) : 0;
    // A content size beyond the threshold falls back to a moderate one, not to the threshold. With
    // 60 limit lines and no element band, 45 lines are kept, but 50 become 25. With 24 lines the
    // threshold is 18, so 21 lines become 18.
    if (height > L - X - L / 4) height = std::min(L - X - L / 4, 25);
    if (width > C - L / 2) width = std::min(C - L / 2, 80);
    height = std::min(height, L - X - 2);
    width = std::min(width, C - 2);
  }
  height = std::max(height, 1);
  width = std::max(width, 1);
  w.geometry.width = static_cast<std::int16_t>(width);
  w.geometry.height = static_cast<std::int16_t>(height);

  // 4.
  w.redraw |= kRedrawOpen;
  WIN_GlobalRedraw() |= kGlobalStacking | kGlobalReopened;
  WIN_DrawTitleLine();

  // 5. In place of the window whose command is re-run.
  WindowRecord* old = CBF_PendingReplacement();
  bool skipPrinting = false;
  if (old) {
    // The waiting window cannot replace itself or its own child. The wait is ended and the window
    // opens on the ordinary path, with printing left out.
    if (old == &w || old->child == &w) {
      CancelReplacement();
      skipPrinting = true;
    } else {
      // The old window's place and size override the size just worked out from the content.
      w.geometry.column = old->geometry.column;
      w.geometry.line = old->geometry.line;
      w.pixelX = old->pixelX;
      w.pixelY = old->pixelY;
      w.geometry.width = old->geometry.width;
      w.geometry.height = old->geometry.height;
      w.geometry.shownLeft = std::min(old->geometry.shownLeft, w.bufferLeft);
      w.geometry.shownTop = std::min<std::int16_t>(old->geometry.shownTop, w.bufferTop);
      // Widths carry over only if the tables have the same layout: equal length, flags in the same
      // places and equal flagged entries. {10, 0x80000005, -1} and {14, 0x80000005, -1} agree and
      // the old 14 is taken; a flagged entry of 0x80000006 on one side would prevent it.
      if (!w.columns.empty() && w.columns.size() == old->columns.size()) {
        bool agree = true;
        for (std::size_t i = 0; i < w.columns.size() && agree; ++i) {
          std::int32_t a = w.columns[i], b = old->columns[i];
          bool flagA = (a & static_cast<std::int32_t>(0x80000000u)) != 0;
          bool flagB = (b & static_cast<std::int32_t>(0x80000000u)) != 0;
          agree = flagA == flagB && (!flagA || a == b);
        }
        if (agree) w.columns = old->columns;
      }
      SaveGeometry(w);
      CbfReplaceFn callback = CBF_ReplacementCallback();
      CBF_NoteReplacement(w);
      // Must run before the old window is closed, since the callback is given both records and may
      // carry content over.
      if (callback) callback(w, *old);
      // The whole value is saved and put back, rather than the one bit cleared, so a window that
      // was already iconified stays so.
      std::uint32_t visibility = w.visibility;
      w.visibility |= kWinIconified;
      WIN_Close(*old);
      w.visibility = visibility;
      // WIN_Close puts back whichever window was current before it, which need not be this one
      // after the callback has run.
      WIN_SetCurrent(&w);
      WIN_ApplyBackFlag();
      WIN_SendWindowCreate(w, 0xF, false);
      w.openState = kWinOpened;
      return 2;
    }
  }

  // 6. Printing: nothing goes to the screen.
  if (!skipPrinting && (w.kind == kWinKindPrint || g_def.printState == 1)) {
    // Lets a print window grow to its whole content if the buffer holds it: 18 lines under 2 top
    // lines in a buffer of 22 give a height of 20. Otherwise the height from the limits above
    // stays.
    if (w.contentHeight + w.geometry.shownTop <= w.bufferHeight && w.contentHeight > 0)
      w.geometry.height = static_cast<std::int16_t>(w.contentHeight + w.geometry.shownTop);
    w.geometry.column = 0;
    w.geometry.line = 0;
    if (g_def.pending.shownTop >= 0)
      w.geometry.shownTop = static_cast<std::int16_t>(std::clamp<int>(g_def.pending.shownTop, 0, w.bufferTop));
    ApplyPendingColumns(w);
    WIN_ResetDefineState();
    w.openState = kWinOpened;
    // Moves the state off 1, so a further window defined by the same command is no longer made as
    // a print window.
    g_def.printState = 2;
    return 2;
  }

  // Tells WIN_SendWindowCreate which values were given explicitly: 1 for x, 2 for y, 4 for width,
  // 8 for height. The replacement path and WIN_RebuildAll send 0xF, all four.
  int geometryBits = 0;
  if (g_def.placement == 3) {
    // 7. Centred in the main area.
    if (C - width - 2 <= 9 && L - height - 2 <= 3) {
      width = C - 2;
      height = L - 2;
      w.geometry.width = static_cast<std::int16_t>(width);
      w.geometry.height = static_cast<std::int16_t>(height);
    }
    // The 2 stands for the room kept beside the inner size. In an area with limits 79 x 24, a 60 x
    // 10 window lands 6 lines down and 8 columns in. A 70 x 20 window leaves only 7 columns and 2
    // lines over, so the step above has already widened it to 77 x 22.
    w.geometry.line = static_cast<std::int16_t>(s.areaLine + (L - height - 2) / 2);
    w.geometry.column = static_cast<std::int16_t>(s.areaColumn + (C - width - 2) / 2);
  } else {
    // 8. The pending definition.
    WinPendingDefinition& p = g_def.pending;
    if (p.shownTop >= 0) {
      // The start line stays below bufferTop for screen windows: with 2 top lines, a request for 2
      // or more gives 1. The print path above allows the full value.
      int top = std::clamp<int>(p.shownTop, 0, w.bufferTop);
      if (top == w.bufferTop) top = w.bufferTop - 1;
      w.geometry.shownTop = static_cast<std::int16_t>(std::max(top, 0));
    }
    if (p.x >= 0) {
      // The exact pixel position is kept beside the cell position, which loses the remainder: x =
      // 100 with cells 8 wide gives column 12.
      w.pixelX = p.x;
      w.geometry.column = static_cast<std::int16_t>(p.x / std::max(w.cellWidth, 1));
      geometryBits |= 1;
    }
    if (p.y >= 0) {
      w.pixelY = p.y;
      w.geometry.line = static_cast<std::int16_t>(p.y / std::max(w.cellHeight, 1));
      geometryBits |= 2;
    }
    if (p.width >= 0) {
      w.geometry.width = static_cast<std::int16_t>(p.width);
      geometryBits |= 4;
    }
    if (p.height >= 0) {
      w.geometry.height = static_cast<std::int16_t>(p.height);
      geometryBits |= 8;
    }
    if (p.openMode == 1) w.visibility |= kWinIconified;
    if (p.openMode == 2) w.displayFlag = 1;
    // Explicit sizes bypass the content limits above but may not exceed the buffer basis less 2.
    w.geometry.width = std::min(w.geometry.width, w.maxWidth);
    w.geometry.height = std::min(w.geometry.height, w.maxHeight);
    ApplyPendingColumns(w);
    // Comes after the last use of the pending values, because p refers to the very object that is
    // cleared here.
    WIN_ResetDefineState();
  }

  // 9.
  if (w.defineFlags & kDefIconified) WIN_Iconify(w);
  SaveGeometry(w);
  if (w.kind == kWinKindScreen) WIN_ApplyBackFlag();
  WIN_SortByPage();
  WIN_SendWindowCreate(w, geometryBits, false);
  w.openState = kWinOpened;
  return 2;
}

// ---- Closing -----------------------------------------------------------------------------------------

void WIN_Close(WindowRecord& window) {
  // Keeps the current window so that closing another one does not change it. If the window being
  // closed is current, none is current afterwards.
  WindowRecord* remembered = WIN_Current() == &window ? nullptr : WIN_Current();
  WIN_Iconify(window);
  WIN_SetCurrent(&window);
  // Runs while the window is current and its child and parent links still stand, so the handler
  // can use them.
  if (window.close) window.close(window);

  if (window.child) {
    WindowRecord* child = window.child;
    // Both links are cut before the recursive call, so the child's own closing does not reach back
    // into this window. That nested call finds this window current and makes it current again when
    // it ends.
    child->parent = nullptr;
    window.child = nullptr;
    WIN_Close(*child);
  }
  if (window.parent) {
    window.parent->child = nullptr;
    window.parent = nullptr;
  }

  WIN_SendDestroy(window);
  if (remembered == &window) remembered = nullptr;
  WIN_SetCurrent(remembered);
  // References to the window are dropped first and the record is destroyed last. After this
  // function the caller's reference is no longer valid.
  CBF_ForgetWindow(window);
  if (WIN_LastEventWindow() == &window) WIN_SetLastEventWindow(nullptr);
  WIN_DestroyRecord(&window);
}

void WIN_RebuildAll() {
  for (int i = WIN_Count() - 1; i >= 0; --i) {
    WindowRecord* w = WIN_At(i);
    // Forgetting what the display shows and asking for a full redraw makes the content go out
    // again, not just the window frame.
    std::fill(w->shown.begin(), w->shown.end(), kCellUnknown);
    w->redraw |= kRedrawFull;
    WIN_SendWindowCreate(*w, 0xF, false);
  }
}

// ---- Pages ----------------------------------------------------------------------------------------------

int WIN_PageCount() { return static_cast<int>(g_def.pages.size()); }
int WIN_CurrentPage() { return g_def.currentPage; }
const WindowPage* WIN_Page(int index) {
  // Points into the page vector, so adding or removing a page may invalidate it. An index out of
  // range gives null.
  return index >= 0 && index < WIN_PageCount() ? &g_def.pages[static_cast<std::size_t>(index)] : nullptr;
}
const std::string& WIN_PageMenuTitle() { return g_def.menuTitle; }
const std::vector<WinPageMenuRow>& WIN_PageMenu() { return g_def.menu; }

namespace {
void CheckCurrentPageRow() {
  for (WinPageMenuRow& row : g_def.menu) {
    // The mask strips the check mark before comparing: a checked row is 12 + 32 = 44, and 44 &
    // 0x1F is 12 again. The "New Page" row and the end row do not match and keep their flags.
    if ((row.flags & 0x1F) != kPageRow) continue;
    row.flags = row.value == g_def.currentPage ? (kPageRow | kPageChecked) : kPageRow;
  }
}
}  // namespace

int WIN_CreatePage() {
  // Returns 0 when the page limit is reached and 1 otherwise. The new page is added but not
  // selected.
  if (WIN_PageCount() >= kMaxPages) return 0;
  WindowPage page;
  page.device = DEV_Current();
  if (page.device) page.prompt = Cut(page.device->prompt, kPageTextMax);
  char name[16];
  std::snprintf(name, sizeof name, "P%03d     ", WIN_PageCount());
  page.name = name;
  int index = WIN_PageCount();
  g_def.pages.push_back(page);
  WinPageMenuRow row;
  row.flags = kPageRow;
  row.label = page.name;
  row.value = index;
  // The page row takes the place of "New Page", which moves one down.
  g_def.menu.resize(static_cast<std::size_t>(index));
  // The menu was just cut to the page rows, dropping the old "New Page" and end rows, which are
  // added anew behind the new page. This keeps menu row i on page i, which WIN_RenamePage and
  // WIN_RemovePageEntry index by.
  g_def.menu.push_back(row);
  g_def.menu.push_back(NewPageRow());
  g_def.menu.push_back(WinPageMenuRow{});
  CheckCurrentPageRow();
  return 1;
}

void WIN_SelectPage(int page, bool save) {
  if (page < 0 || page >= WIN_PageCount()) return;
  SCR_RequestMainGeometry();
  const int old = g_def.currentPage;
  if (save) {
    // The leaving page's device and prompt must be stored before DEV_SetCurrent switches to the
    // entered page's device, or the wrong device would be noted.
    WindowPage& from = g_def.pages[static_cast<std::size_t>(old)];
    from.device = DEV_Current();
    if (from.device) from.prompt = Cut(from.device->prompt, kPageTextMax);
    const WindowPage& to = g_def.pages[static_cast<std::size_t>(page)];
    if (to.device) DEV_SetCurrent(to.device);
  }
  if (page != old) {
    for (int i = WIN_Count() - 1; i >= 0; --i) {
      WindowRecord* w = WIN_At(i);
      // Such a window moves along to the new page and so stays visible. Windows on neither the old
      // nor the new page are left alone, as their visibility does not change.
      if (w->resist) w->page = page;
      if (w->page == page) {
        w->visibility &= ~kWinOtherPage;
        w->redraw |= kRedrawPartial;
      } else if (w->page == old) {
        w->visibility |= kWinOtherPage;
        w->redraw |= kRedrawPartial;
      } else {
        continue;
      }
      // Without save, the visibility bits and redraw requests are still set, but no show state is
      // sent and the device is not switched.
      if (save) WIN_SendShowState(*w, (w->visibility & kWinOtherPage) ? 0 : 1);
    }
  }
  g_def.currentPage = page;
  WIN_SortByPage();
  CheckCurrentPageRow();
}

int WIN_FindPage(int direction) {
  const int n = WIN_PageCount();
  const int current = g_def.currentPage;
  // n and -1 stand for nothing found. Only pages that hold windows are seen, so empty ones are
  // passed over, and the search wraps around. With windows on pages 0, 2 and 5 and page 2 current,
  // next is 5 and previous is 0; from page 5, next is 0. Without windows the answer is 0.
  int above = n, lowest = n, below = -1, highest = -1;
  for (int i = 0; i < WIN_Count(); ++i) {
    int p = WIN_At(i)->page;
    if (p > current) above = std::min(above, p);
    lowest = std::min(lowest, p);
    if (p < current) below = std::max(below, p);
    highest = std::max(highest, p);
  }
  const bool none = WIN_Count() == 0;
  if (direction == 8) return above < n ? above : (none ? 0 : lowest);
  if (direction == 2) return below >= 0 ? below : (none ? 0 : highest);
  return 0;
}

void WIN_NextPage(bool save) { WIN_SelectPage(WIN_FindPage(8), save); }
void WIN_PrevPage(bool save) { WIN_SelectPage(WIN_FindPage(2), save); }

void WIN_RemovePageEntry(int index) {
  if (index < 0 || index >= WIN_PageCount()) return;
  // Changes the page and menu lists alone; the windows' own page numbers are not touched here.
  g_def.pages.erase(g_def.pages.begin() + index);
  g_def.menu.erase(g_def.menu.begin() + index);
  // The rows behind the gap have moved up by one and need their new index. The loop ends at the
  // page count, so the "New Page" and end rows are left as they are.
  for (int i = index; i < WIN_PageCount(); ++i) {
    WinPageMenuRow& row = g_def.menu[static_cast<std::size_t>(i)];
    row.value = i;
    row.label = g_def.pages[static_cast<std::size_t>(i)].name;
  }
  if (g_def.currentPage >= WIN_PageCount()) g_def.currentPage = std::max(WIN_PageCount() - 1, 0);
  CheckCurrentPageRow();
}

void WIN_RenamePage(int index, const std::string& name) {
  if (index < 0 || index >= WIN_PageCount()) return;
  g_def.pages[static_cast<std::size_t>(index)].name = name;
  // The menu holds a copy of the name, so both lists have to be changed together.
  g_def.menu[static_cast<std::size_t>(index)].label = name;
}

void WIN_InitDefinitions() {
  // The display's maximum and cell size outlive the restart, and the screen size does too once
  // brought into range. The rest, such as the tab width, returns to its starting value.
  WinScreenGeometry keep = g_def.screen;
  g_def = WinDefState{};
  g_def.screen.maxColumns = keep.maxColumns;
  g_def.screen.maxLines = keep.maxLines;
  g_def.screen.cellWidth = keep.cellWidth;
  g_def.screen.cellHeight = keep.cellHeight;
  // std::clamp needs an upper bound no smaller than the lower one, hence the inner std::max when
  // the display maximum is under 40 columns.
  g_def.screen.columns = std::clamp(keep.columns, 40, std::max(keep.maxColumns, 40));
  g_def.screen.lines = std::clamp(keep.lines, 10, std::max(keep.maxLines, 10));
  WIN_ResetMainArea();
  // Makes page 0, so that the current page number 0 refers to an existing page from the start.
  WIN_CreatePage();
}
