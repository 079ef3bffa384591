// Window records, the window list and the draw passes.
//
// Every text window is one WindowRecord: its state, geometry, content
// handlers, an optional private block for the window's owner, and two cell
// buffers (current and shown) sized for the largest window the display can
// show. All records live in one list ordered by z-order: index 0 is the top
// (active) window. Commands create records with WIN_Define and show them with
// WIN_Open (window/windef.h); content is written through the output vector
// (window/winout.h).
//
// Cells are 32-bit words: character bits 0-7, attribute bits 8-23, tag bits
// 24-31 (cells with the same non-zero tag form one field).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SystemDevice;
struct ElementEntry;
struct WindowRecord;
struct CommandEntry;
struct MenuEntry;

// ---- Cells and attributes ------------------------------------------------------------
inline constexpr std::uint32_t kCellUnknown = 0xFFFFFFFFu;  // shown buffer: not known to the display
inline constexpr std::uint32_t kCellFiller = 0x7E1A;        // unused buffer space
inline constexpr std::uint32_t kCellSeparator = 0x7E10;     // column separator
inline constexpr std::uint8_t kGlyphSeparator = 16;
inline constexpr std::uint8_t kGlyphTruncated = 29;         // left of a cut text
inline constexpr std::uint8_t kGlyphTiny = 4;               // non-zero value too small for a bar
// Attribute words as the output cursor carries them (bits 8-31 of a cell).
inline constexpr std::uint32_t kAttrPlain = 0x0000;
inline constexpr std::uint32_t kAttrBody = 0xC400;
inline constexpr std::uint32_t kAttrHeader = 0xC800;
inline constexpr std::uint32_t kAttrTitle = 0xCC00;
inline constexpr std::uint32_t kAttrNotice = 0x7800;
inline constexpr std::uint32_t kAttrFiller = 0x7E00;
inline constexpr std::uint32_t kAttrBar = 0x5600;          // bar-graph glyphs, not a highlight
inline constexpr std::uint32_t kAttrBodyMarked = 0xC500;   // body text with its reverse bit: a cursor line
inline constexpr std::uint32_t kAttrRaw = 0x8800;
inline constexpr std::uint32_t kTagField = 0x2000000;       // tag 2: title line, bars, element fields

inline std::uint32_t WIN_Cell(std::uint8_t character, std::uint32_t attributeWord) {
  return attributeWord | character;
}

// ---- Record flags ----------------------------------------------------------------------
// Visibility.
inline constexpr std::uint32_t kWinOtherPage = 0x1;
inline constexpr std::uint32_t kWinIconified = 0x2;
// Freeze state.
inline constexpr std::uint8_t kFreezeFrozen = 0x1;
inline constexpr std::uint8_t kFreezeNotice = 0x2;
inline constexpr std::uint8_t kFreezeRequested = 0x4;
inline constexpr std::uint8_t kFreezeNoticeDrawn = 0x8;
// State byte.
inline constexpr std::uint8_t kWinStateInvalid = 0x4;  // the content is not valid: the body shows the filler
// Kinds.
inline constexpr std::uint8_t kWinKindScreen = 1;
inline constexpr std::uint8_t kWinKindPrint = 4;
// Redraw flags.
inline constexpr std::uint32_t kRedrawFull = 0x2;
inline constexpr std::uint32_t kRedrawPartial = 0x4;
inline constexpr std::uint32_t kRedrawPartial2 = 0x8;
inline constexpr std::uint32_t kRedrawKeep = 0x10;
inline constexpr std::uint32_t kRedrawTitle = 0x200;
inline constexpr std::uint32_t kRedrawCells = 0x800;
inline constexpr std::uint32_t kRedrawCells2 = 0x1000;
inline constexpr std::uint32_t kRedrawHeaderSizes = 0x10000;
inline constexpr std::uint32_t kRedrawSeparators = 0x20000;
inline constexpr std::uint32_t kRedrawLocalMenu = 0x40000;
inline constexpr std::uint32_t kRedrawPalette = 0x80000;
inline constexpr std::uint32_t kRedrawHeaderText = 0x200000;
inline constexpr std::uint32_t kRedrawHeaderColour = 0x400000;
inline constexpr std::uint32_t kRedrawElements = 0x800000;
inline constexpr std::uint32_t kRedrawOpen = 0x2000E;
// Global redraw word.
inline constexpr std::uint32_t kGlobalStacking = 0x800;
inline constexpr std::uint32_t kGlobalReopened = 0x100;
// Open state.
inline constexpr int kWinDefined = 1;
inline constexpr int kWinOpened = 2;

inline constexpr int kMaxWindows = 127;
inline constexpr std::size_t kTitleMax = 2207;    // characters, without the terminator
inline constexpr std::size_t kNameMax = 19;
inline constexpr std::size_t kHelpKeyMax = 31;

// ---- Handlers -------------------------------------------------------------------------------
// Graphic cells of a run changed (first and last column, visible line, cell
// word, the run's data in the current and in the shown graphic buffer, the
// bytes per cell twice, the window).
using WinGraphicCellHandler = void (*)(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                                       std::uint8_t* shown, int bytesPerCell, int bytesPerCell2,
                                       WindowRecord& window);
// What a window's print slot for graphic cells writes into: bitmap cells
// (rows of up to 8 dots, the leftmost at bit 7), characters printed over
// them by column, and repeats of the cell written last.  The print code
// fills in the cell's pixel size and colour planes.
struct WinPrintCellOutput {
  void (*bitmap)(void* context, const std::uint8_t* rows, int width, int count) = nullptr;
  void (*character)(void* context, int column, std::uint8_t ch) = nullptr;
  void (*repeat)(void* context, int count) = nullptr;
  // Colour cells: count rows of width pixels, each pixel its red, green and
  // blue bytes.  A window with colour cells calls it when it is given, else
  // it writes bitmap cells.
  void (*colour)(void* context, const std::uint8_t* rgb, int width, int count) = nullptr;
  void* context = nullptr;
  int column = 0;       // the output column of the cell
  int cellWidth = 8;    // pixels
  int cellHeight = 16;
  int planeMask = 1;    // the colour planes of the cell data, 16 bytes each
  int cellBytes = 0;    // the size of the cell data
};
// One graphic cell for window printing (a WinPrintCellOutput, column, line,
// cell, the cell's graphic data).
using WinPrintCellHandler = void (*)(void* output, int column, int line, std::uint32_t cell,
                                     const std::uint8_t* data);
// Draw: 0 nothing drawn, -1 more to draw, 4 continue in a later pass, else drawn.
using WinDrawHandler = int (*)(WindowRecord& window);
using WinUpdateHandler = void (*)(WindowRecord& window);
using WinTitleHandler = void (*)(WindowRecord& window);
using WinCloseHandler = void (*)(WindowRecord& window);
using WinScrollHandler = int (*)(WindowRecord& window);
using WinKeyHandler = int (*)(WindowRecord& window, int key);
// Element command (event) handler: the window and a code; non-zero when handled.
using WinEventHandler = int (*)(WindowRecord& window, int code);
// Close query: asked before a close the user requested; 0 keeps the window.
using WinCloseQueryHandler = int (*)(WindowRecord& window);
// The window's own STOre writer: writes the lines that open it again.
using WinStoreHandler = void (*)(const WindowRecord& window);

// Default handlers.
int WIN_DrawDefault(WindowRecord& window);                 // returns 1
int WIN_StubReturnZero(WindowRecord& window);
void WIN_StubNothing(WindowRecord& window);
void WIN_StubGraphicCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                          std::uint8_t* shown, int bytesPerCell, int bytesPerCell2, WindowRecord& window);
void WIN_StubPrintCell(void* output, int column, int line, std::uint32_t cell, const std::uint8_t* data);
int WIN_StubElementCommand(WindowRecord& window, int code);
const ElementEntry* WIN_StubOpenElements();  // the current window's open element list

// ---- Display state of a window ------------------------------------------------------------------

// One softkey button as the display shows it: flags (bit 7 disabled, bits
// 0-4 the kind) and its name.
struct WinButton {
  std::uint32_t flags = 0;
  std::string name;
};
// Rebuilds the list of a window's own softkey buttons.
using WinButtonSource = void (*)(WindowRecord& window, std::vector<WinButton>& buttons);
// Writes the status text through the output vector (the status bar's text).
using WinStatusPainter = void (*)();

// What the display shows of a window besides its cells, and the window's
// display items that the screen-driver client sends when they change.
struct WindowScreenState {
  int frameSent = -1;               // frame flags last sent (operation 44)
  bool holdsCommandLine = false;    // the window holds the command line
  int progress = 255;               // window progress 0-200, 254 running, 255 hidden
  std::string progressText;
  int progressSent = -3;
  std::string headerText;           // header item (kind 4, 5 when bold)
  bool headerBold = false;
  std::int32_t headerColour = -1;   // swatch colour 0xRRGGBB, -1 none
  std::int32_t headerColourSent = -1;
  std::string headerTextSent;
  std::vector<std::uint8_t> palette;  // 768 bytes of graphic windows (operation 67)
  int fineStep = -1;                // fine-scroll step 0-3 of the scroll bars, -1 none
  bool barDragged = false;          // the bars were just moved by a thumb drag
  // The window's own softkey buttons (operation 45).
  WinButtonSource softkeySource = nullptr;
  bool softkeysChanged = false;
  bool softkeyCacheValid = false;
  std::vector<WinButton> softkeyCache;
};

// Input focus, selection and line marker of a window (buffer coordinates).
struct WindowHighlights {
  std::uint32_t pointerState = 0;   // 0 none, 1 input focus, 2 and 3 owner selection modes
  int selFirst = -1;                // selection: first column (-1 none), last column, line
  int selLast = -1;
  int selLine = 0;
  int markFirst = -1;               // line marker: first column (-1 none), last (-1 line end)
  int markLast = -1;
  int markLine = 0;
  std::int32_t markValue = 0;
  int markColour = 0;               // colour mode 0 or 1
  int imageFirst = 0;               // where the marker went in the last screen image
  int imageLast = 0;
  int imageLine = 0xFFFF;           // 0xFFFF: not marked
};

// ---- The record ---------------------------------------------------------------------------------

// The largest scroll origin (content line or column) that a window can show:
// with its 16-bit buffer behind it, every visible line and column number and
// every count derived from them stay within 32 bits.
inline constexpr std::int32_t kWinScrollMax = 0x7FFF0000;

// Position, size, header sizes, scroll origin, element list and view state:
// the part of a record that the saved copies restore.
struct WindowGeometry {
  std::int16_t column = 0;       // cells on the screen
  std::int16_t line = 0;
  std::int16_t width = 0;        // visible size in cells
  std::int16_t height = 0;
  std::int16_t shownLeft = 0;    // left-header columns shown
  std::int16_t shownTop = 0;     // top-header lines shown
  std::int32_t scrollColumn = 0; // first shown content column
  std::int32_t scrollLine = 0;   // first shown content line
  const ElementEntry* elements = nullptr;
  std::uint32_t elementMask = 0;
  std::array<std::uint32_t, 8> view{};  // the owner's
  std::uint32_t heldScroll = 0;
};

// One scroll bar: total (-1 no bar, -2 everything visible), scaling shift,
// position and size of the slider.
struct WindowScrollBar {
  std::int16_t total = -1;
  std::int16_t shift = 0;
  std::int16_t position = 333;
  std::int16_t size = 0;
};

struct WindowRecord {
  // Graphic cell handlers: attribute-only change, other change, a third kept
  // for owners, and the printer's.
  WinGraphicCellHandler graphicAttr = &WIN_StubGraphicCells;
  WinGraphicCellHandler graphicCells = &WIN_StubGraphicCells;
  WinGraphicCellHandler graphicThird = &WIN_StubGraphicCells;
  WinPrintCellHandler graphicPrint = &WIN_StubPrintCell;

  std::uint32_t visibility = 0;
  std::uint8_t printing = 0;  // its whole content is being printed
  bool blankFiller = false;   // its unused space (kCellFiller) prints blank
  std::uint8_t freeze = 0;
  // kWinState* bits; the owner sets the invalid mark with WIN_SetInvalidMark.
  std::uint8_t state = 0;
  bool invalidShown = false;  // the body holds the filler of the invalid mark
  std::uint8_t kind = kWinKindScreen;
  std::uint8_t extended = 0;     // "we."
  std::uint8_t transparent = 0;  // "wt."
  std::uint32_t ownerTag = 0;
  std::uint32_t pointerIn = 0;
  std::uint32_t redraw = 0;

  WindowGeometry geometry;
  std::string helpKey;

  int page = 0;
  int number = 0;   // 0-126, names the window in every screen request
  int zIndex = 0;   // position in the window list

  WinUpdateHandler update = nullptr;
  SystemDevice* device = nullptr;

  int bytesPerCell = 0;
  std::vector<std::uint8_t> graphicCurrent;
  std::vector<std::uint8_t> graphicShown;

  WinDrawHandler draw = &WIN_DrawDefault;
  WinTitleHandler titleHandler = nullptr;
  WinCloseHandler close = nullptr;
  WinScrollHandler scroll = nullptr;  // null: apply the pending scroll
  // null: the standard key handling (line input with define flag 0x1) for
  // windows with header lines, else none.
  WinKeyHandler key = nullptr;
  WinEventHandler elementCommand = &WIN_StubElementCommand;
  void (*query)() = nullptr;

  std::uint8_t back = 0;          // "wb."
  std::uint8_t resist = 0;        // "wr."
  std::uint8_t displayFlag = 0;
  std::uint8_t continuation = 0;

  WindowScrollBar hBar;
  WindowScrollBar vBar;
  std::array<std::int16_t, 8> barsSent{-3, -3, -3, -3, -3, -3, -3, -3};
  WindowGeometry keptGeometry;     // restore slot: WIN_SaveGeometry
  WindowGeometry definedGeometry;  // restore slot: as defined or opened
  WindowGeometry focusGeometry;    // taken with the input focus
  bool heldFocus = false;          // the window has had the input focus since it opened

  std::int16_t bufferWidth = 0;
  std::int16_t bufferHeight = 0;
  std::int32_t contentWidth = 0;
  std::int32_t contentHeight = 0;
  std::int16_t bufferLeft = 0;     // left-header columns of the buffer
  std::int16_t bufferTop = 0;      // top lines of the buffer (title line included)
  std::int16_t maxWidth = 0;       // largest visible size
  std::int16_t maxHeight = 0;
  std::int16_t headerColumns = 0;  // header areas
  std::int16_t headerLines = 0;
  std::int32_t requestedHeight = 0;  // the owner's wish for WIN_Open (0: content height)
  std::int32_t requestedWidth = 0;
  std::int32_t keepClipping = 0;   // 1: stays clipped while being frozen
  int pixelX = 0;                  // position in pixels when one was given
  int pixelY = 0;

  int openState = 0;
  std::uint32_t defineFlags = 0;

  int fontKind = 0;
  int cellWidth = 1;
  int cellHeight = 1;
  int stepX = 1;                   // sub-cell steps
  int stepY = 1;
  int graphicDataCode = 0;
  int elementParameters[2] = {0, 0};

  WindowRecord* parent = nullptr;
  WindowRecord* child = nullptr;

  std::string textBlock;            // private text block, freed on close
  std::vector<std::int32_t> columns;  // column separator widths; bit 31 a flag
  const ElementEntry* openElements = nullptr;
  std::uint32_t openElementMask = 0;
  // Element windows: the control buffer (current states, and 128 bytes after
  // them the states last sent), the size counted for the states, the index
  // of the kind-35 element (-1 none) and the height of the element band.
  std::vector<std::uint8_t> controls;
  std::size_t controlSize = 0;
  int controlIndex35 = -1;
  int elementBand = 0;
  int elementsVersion = 0;

  std::string title;
  std::string name;
  // The window's icon in the display's table of window icons (1 and up; 0:
  // the display's choice).
  int icon = 0;
  // The title that WinPOS gave the window for the display's frame (empty:
  // the title above).
  std::string displayTitle;

  // The screen-driver client's state of the window.
  bool creating = false;
  WindowScreenState screen;
  WindowHighlights highlight;
  WinStatusPainter statusPainter = nullptr;  // null: the default status painter
  WinCloseQueryHandler closeQuery = nullptr;  // null: a close request always closes
  WinStoreHandler store = nullptr;            // null: its WinPOS line and its command

  // Menus of the window: two local command tables (its context menu; a slot
  // given as menu entries is copied instead of converted), the softkey table
  // whose rows start its button bar, a second key for MENU and BUTTONS
  // blocks (compared as it stands), and the index of its STOP button
  // (0x8000 + index, -1 none).
  CommandEntry* localTables[2] = {nullptr, nullptr};
  const MenuEntry* localMenus[2] = {nullptr, nullptr};
  CommandEntry* buttonTable = nullptr;
  std::string secondKey;
  int stopButton = -1;
  // Marks of the event dispatcher: bit 0 maximised, bit 1 not drawn yet; and
  // the version of the window's text that the display handed back.
  std::uint8_t uiFlags = 0;
  std::uint32_t textVersion = 0;

  // Cell buffers: bufferWidth x bufferHeight each; line 0 is the title line.
  std::vector<std::uint32_t> cells;
  std::vector<std::uint32_t> shown;

  // The owner's private block (zero-filled, 8-byte aligned).
  std::unique_ptr<std::uint64_t[]> privateBlock;
  std::size_t privateSize = 0;

  std::uint32_t* BufferStart() { return cells.data(); }
  // The cell of the first body line and column.
  std::uint32_t* Body() { return cells.data() + static_cast<std::size_t>(bufferTop) * bufferWidth + bufferLeft; }
  void* Private() { return privateBlock.get(); }
  template <class T>
  T& PrivateAs() {
    return *static_cast<T*>(Private());
  }
};

// ---- The window list ------------------------------------------------------------------------------
int WIN_Count();
WindowRecord* WIN_At(int index);          // z-order: 0 is the top; null beyond the count
WindowRecord* WIN_ByNumber(int number);   // null for a free number
WindowRecord* WIN_Current();
void WIN_SetCurrent(WindowRecord* window);
std::uint32_t& WIN_GlobalRedraw();
// The window of the last window event (set by the event dispatch).
WindowRecord* WIN_LastEventWindow();
void WIN_SetLastEventWindow(WindowRecord* window);

// Creates a record with the first free number at the top of the list; null
// when 127 windows exist. Used by WIN_Define.
WindowRecord* WIN_CreateRecord();
// Removes a record from the list and frees it.
void WIN_DestroyRecord(WindowRecord* window);

void WIN_BringToFront(WindowRecord& window);
void WIN_RaiseOnScreen(WindowRecord& window);
void WIN_SendBehind(WindowRecord& window);
void WIN_Iconify(WindowRecord& window);
void WIN_ApplyBackFlag();
void WIN_SortByPage();
// Handler of "WINDOW.NAME" and "WIN.EXIST": stores 1 or 0 into result.
int WIN_FindByName(std::uint64_t* result, const char* name);
WindowRecord* WIN_FindByOwner(std::uint32_t tag);
void WIN_ForEachWithDrawHandler(WinDrawHandler handler, void (*function)(WindowRecord& window));
void WIN_SetFontKind(WindowRecord& window, int kind);
int WIN_PointAtCursor();
int WIN_PointPixelX(const WindowRecord& window);
int WIN_PointPixelY(const WindowRecord& window);

// ---- Start and draw passes ----------------------------------------------------------------------
void WIN_Init();
void WIN_DrawAll(int mode);
void WIN_DrawPass();
// Update handler of element windows: keeps them updating on every pass.
void WIN_KeepUpdating(WindowRecord& window);
// Empties the message line when the kind shown has a bit of the mask.
void WIN_ClearMessageOfKind(std::uint32_t kindMask);
// The again flag: set when a window could not be drawn completely in the
// last update (its continuation flag was set); the main loop then runs the
// next pass without waiting.
bool WIN_DrawIncomplete();
void WIN_SetDrawIncomplete(bool on);
// Status -1 or 4: more to draw; else the window is finished for this pass.
// A window with the invalid mark gets its body filled with the filler.
void WIN_AfterDraw(WindowRecord& window, int status);
// The invalid mark: while it is set, every draw of the window ends with its
// body filled with the filler cell, so that content that is not valid is
// not taken for real content.  Clearing it requests a complete draw, and
// the pass after the first draw without the mark draws the window
// completely once more.
void WIN_SetInvalidMark(WindowRecord& window, bool invalid);
bool WIN_InvalidMark(const WindowRecord& window);
void WIN_DrawCurrent();
// The default idle handler of the input: the current device's status painter.
void WIN_DeviceIdle();
// Set by the caller of a draw pass for its duration: element windows whose
// list changed are described again in the next pass instead.
bool WIN_DescribingHold();
void WIN_SetDescribingHold(bool on);

// ---- The pointed position -----------------------------------------------------------------------
// Where the pointer (or the output cursor, WIN_PointAtCursor) points in the
// window last pointed at: set by the pointer events, read by click handlers.
struct WinPointer {
  int column = 0;          // visible cell, counted from the body
  int line = 0;
  bool outside = false;    // in a header (a negative column or line)
  bool inside = false;     // within the largest visible size
  int contentColumn = 0;   // plus the scroll origin
  int contentLine = 0;
  std::uint32_t cell = 0;  // the body cell pointed at (when inside)
  std::uint32_t cellUpper = 0;  // its attribute high byte and tag
  int subX = 0;            // pixel offset within the cell
  int subY = 0;
};
WinPointer& WIN_Pointer();
