// Screen protocol: the byte-coded requests to the display back end.
//
// Everything shown on the screen travels to the screen driver (slot 4) as a
// stream of operations inside one host request:
//
//   u16 length (bytes after this field), slot 0, '#', operation stream
//
// The host driver strips its own level and hands the stream to slot 4. Each
// operation is one byte and its fields; a chained operation is followed by the
// next operation byte, a final one ends the stream (0/1 end, 13 last request
// of a batch, 14 more requests follow, 48/76 no effect). The replies carry the
// display's 16-bit input words.
//
// This module owns the wire format: the request builder (one request at a
// time, split at 16384 bytes with continuation marks), the row encoder for
// cell contents, the graphic payloads of chart and bitmap cells, the window
// creation record, level gating, and the capability record. The screen-driver
// client decides what to send and when.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/host/drvslot.h"

// ---- Operation codes -----------------------------------------------------------
enum ScrOp : std::uint8_t {
  kScrOpEnd = 0,
  kScrOpStop = 1,
  kScrOpConfigLine = 2,
  kScrOpCapability = 3,
  kScrOpRowEnd = 4,  // end of a row stream (inside 5, 31, 37)
  kScrOpMainRows = 5,
  kScrOpMode = 8,
  kScrOpEndBatch = 13,   // final: last request of a batch
  kScrOpEndMore = 14,    // final: more requests of the batch follow
  kScrOpMainGeometry = 17,
  kScrOpReserved18 = 18,
  kScrOpSelection = 19,
  kScrOpMenuBar = 20,
  kScrOpStatusField = 21,
  kScrOpDialog = 22,
  kScrOpCreateWindow = 30,
  kScrOpWindowRows = 31,
  kScrOpSoftkeys = 32,
  kScrOpScrollBar = 33,
  kScrOpHeaderSize = 34,
  kScrOpDestroyWindow = 35,
  kScrOpCommandLine = 36,
  kScrOpMessageRows = 37,
  kScrOpReady = 38,
  kScrOpHeaderItems = 39,
  kScrOpWindowText = 40,
  kScrOpWindowCommandLine = 41,
  kScrOpFocusCommandLine = 42,
  kScrOpReportGeometry = 43,
  kScrOpFrameState = 44,
  kScrOpWindowSoftkeys = 45,
  kScrOpClipboard = 46,
  kScrOpShowState = 47,
  kScrOpFlush = 48,
  kScrOpElements = 49,
  kScrOpElementStates = 50,
  kScrOpDrag = 51,
  kScrOpToolbar = 52,
  kScrOpShowBars = 53,
  kScrOpPaste = 54,
  kScrOpHyperHelp = 55,
  kScrOpMainTitle = 56,
  kScrOpPickMode = 57,
  kScrOpClipboardPiece = 59,
  kScrOpSync = 60,
  kScrOpProgress = 61,
  kScrOpSeparators = 62,
  kScrOpHelpFileAlt = 63,
  kScrOpDisplaySetting = 64,
  kScrOpDisplaySetting2 = 65,
  kScrOpHistory = 66,
  kScrOpPalette = 67,
  kScrOpTooltip = 68,
  kScrOpCharOptions = 69,
  kScrOpHelpIndex = 70,
  kScrOpHelpFind = 71,
  kScrOpHelpTip = 72,
  kScrOpHelpFile = 73,
  kScrOpHelpData = 74,
  kScrOpHelpTopic = 75,
  kScrOpFlush2 = 76,
  kScrOpWindowProgress = 77,
  kScrOpStatusText = 254,
  kScrOpStatusAlert = 255,
};

// Whether the operation ends the stream after its own fields.
bool SCR_IsFinalOp(std::uint8_t op);
// The level that the screen driver must exceed before the operation is sent
// (0 for operations that are always sent).
int SCR_OpLevel(std::uint8_t op);
// Whether the current screen driver may be sent the operation.
bool SCR_OpAllowed(std::uint8_t op);

// ---- Capability record ---------------------------------------------------------
inline constexpr int kScrMinLevel = 33;  // drivers below this level are refused

struct ScrCapabilities {
  bool present = false;  // false: no display answered; the defaults below hold
  int level = 0;
  int maxColumns = 80;
  int maxLines = 24;
  int cellWidth = 1;   // font 0
  int cellHeight = 1;
  std::array<std::uint8_t, 9> displayParams{};  // kept, not used
  int graphicCellWidth = 0;
  int chartMode = 0;  // low 5 bits of the graphic cell width: 0 one-byte chart cells
  int setupSetting = 0;
  int windowPositionCap = 0;
  int displayFlags = 0;  // bit 6 status notices, bit 5/4 help kind
  int font1Width = 0, font1Height = 0;
  int font2Width = 0, font2Height = 0;
  int pixelWidth = 80, pixelHeight = 24;
  bool hasGlyphTable = false;
  bool anyGlyph = false;  // some entry of the glyph table is set
  std::array<std::uint8_t, 256> glyphTable{};  // non-zero: send cell by cell
  std::string language;
};

// Decodes the data bytes of a capability reply (after its length field).
// An empty record gives the defaults (80 x 24 cells of 1 x 1 pixel).
ScrCapabilities SCR_ParseCapabilities(std::span<const std::uint8_t> record);

// The capabilities of the screen driver in use (set once at start).
const ScrCapabilities& SCR_Display();
void SCR_SetDisplay(const ScrCapabilities& caps);
int SCR_DriverLevel();

// ---- Request builder -----------------------------------------------------------
inline constexpr std::size_t kScrRequestLimit = 16384;   // requests are split here
inline constexpr std::size_t kScrRequestCapacity = 16662;  // hard size of the request area
inline constexpr std::size_t kScrRowReserve = 1200;      // rows flush below this space

// Begins a request: length placeholder, slot 0, '#'. A request being built
// is discarded.
void SCR_BeginRequest();
bool SCR_RequestOpen();
// Bytes written so far (including the length field).
std::size_t SCR_RequestSize();
// Bytes left below the split size (0 when past it).
std::size_t SCR_RequestSpace();
// Marks everything written so far as the request head: a request that gains
// nothing beyond its head is sent empty (the display only flushes).
void SCR_MarkRequestHead();
bool SCR_RequestGained();

// Starts an operation: writes its code and returns true, or writes nothing
// and returns false when the screen driver's level is too low for it.
bool SCR_PutOp(std::uint8_t op);
void SCR_PutByte(std::uint8_t value);
void SCR_PutU16(std::uint16_t value);
void SCR_PutU32(std::uint32_t value);
void SCR_PutBytes(std::span<const std::uint8_t> bytes);
// A text and its terminating zero.
void SCR_PutText(std::string_view text);

// Ends and sends the current request:
//   kind 0: rows of a window are open: ends them with 4 and 14, sends, and
//           reopens operation 31 for the same window in a new request;
//   kind 1: ends with 13, starts nothing;
//   kind 2: ends with 14 and starts a new empty request.
// A request that gained nothing beyond its head is sent with length 2.
void SCR_FinishRequest(int kind);
// As kind 1, with another reply handler (which must lower the pending count).
void SCR_FinishRequestWith(int (*replyHandler)(DrvRecord reply));
// Writes the length of the request as built and sends it unchanged.
void SCR_SendCurrentRequest();

// ---- Lists continued over requests -------------------------------------------------
// Opens an element list (49) or element state list (50) for a window; the
// caller writes the records and ends the list with 0.
void SCR_BeginElementList(std::uint8_t op, int window);
// When fewer than n + 100 bytes are left: writes 255 (the list continues),
// sends with kind 2 and reopens the list for the same window.
void SCR_CheckElementSpace(std::size_t n);
void SCR_CheckElementStateSpace(std::size_t n);
// Menu (20) and toolbar (52) lists: continuation reopens with the kind byte 255.
void SCR_BeginMenuList(std::uint8_t op);
void SCR_CheckMenuSpace(std::size_t reserve);  // 100 for menus, 500 for toolbars

// ---- Row encoder ---------------------------------------------------------------------
// Row streams: 2 col line (position), 1 a (attribute low byte), 1 F7 lo hi
// (full attribute), 3 n c (n copies), 0 c (literal 0-4), 5-255 one character,
// 4 end. Positions and repeat counts are single bytes: rows are limited to
// 256 cells (columns 0-255) and repeats to 255.

// Opens the rows of a window (31, w), the main screen area (5) or the
// message line (37, 0), resetting the row state.
void SCR_BeginWindowRows(int window);
void SCR_BeginMainRows();
void SCR_BeginMessageRows();
// Writes the pending repeat; removes the operation again when it gained
// nothing, else writes 4. Returns true when rows were kept.
bool SCR_EndRows();
bool SCR_RowsOpen();
// Before each line of a window: flushes with kind 0 when fewer than 1200
// bytes are left.
void SCR_CheckRowSpace();

// Wide attributes: the full 16-bit attribute form is used when the high byte
// changes (windows with 16-bit attributes at high enough levels).
void SCR_SetWideAttributes(bool on);

void SCR_ResetRowState();
void SCR_PutRowPosition(int column, int line);
void SCR_PutRowChar(std::uint8_t character);
void SCR_PutRowAttr(std::uint32_t attribute);  // 16-bit attribute value
// Writes the short attribute form and returns the request offset of its
// attribute byte (so that a painter can patch it).
std::size_t SCR_PutRowAttrByte(std::uint8_t attribute);
// Patches a byte written earlier in the current request.
void SCR_PatchByte(std::size_t offset, std::uint8_t value);
void SCR_FlushRepeat();
void SCR_CountRepeat();
// The row stream's state: whether it stands at (column, line), and whether
// an attribute differs from its current one (always after a flush).
bool SCR_RowPositionIs(int column, int line);
bool SCR_RowAttrDiffers(std::uint32_t attribute);
// For a pending repeat of a graphic cell: inserts 3 and count + 1 before the
// graphic payload written last.
void SCR_InsertRepeatPrefix();

// Cell words: character bits 0-7, attribute bits 8-23, tag bits 24-31.
inline std::uint8_t ScrCellChar(std::uint32_t cell) { return static_cast<std::uint8_t>(cell); }
inline std::uint32_t ScrCellAttr(std::uint32_t cell) { return (cell >> 8) & 0xFFFF; }
// A graphic cell carries a kind code of 0xF0 or more in its attribute: in the
// low byte (bits 8-15, the chart windows' body words, whose character byte
// holds the window slot and a toggle in bit 7) or in the high byte.
inline bool ScrIsGraphicCell(std::uint32_t cell) {
  return ((cell >> 8) & 0xFF) >= 0xF0 || ((cell >> 16) & 0xFF) >= 0xF0;
}
// The bit whose change alone leaves a graphic cell's glyphs to be compared
// with the previous ones: bit 7 of the character for a kind code in the low
// byte, bit 7 of the attribute otherwise.
inline std::uint32_t ScrGraphicToggleBit(std::uint32_t cell) {
  return ((cell >> 8) & 0xFF) >= 0xF0 ? 0x80u : 0x8000u;
}
inline constexpr std::uint32_t kScrUnknownCell = 0xFFFFFFFFu;  // shown buffer: not known

// A run of changed graphic cells of one line: columns first..last carry the
// cell word; attrOnly is set when the new word equals the shown one apart
// from attribute bit 7 and the tag. The painter writes the attribute and the
// payloads; it returns false when it wrote nothing.
struct ScrGraphicRun {
  int first;
  int last;
  int line;
  std::uint32_t cell;
  bool attrOnly;
};
using ScrGraphicPainter = bool (*)(const ScrGraphicRun& run, void* context);

struct ScrRowOptions {
  bool whole = false;  // a changed line goes whole, cell after cell
  ScrGraphicPainter painter = nullptr;  // null: graphic cells go as characters
  void* painterContext = nullptr;
};

// Encodes the changed cells of one line: cells[0..count) against the shown
// cells, which are updated. Returns the number of cells sent.
int SCR_EncodeRow(int line, const std::uint32_t* cells, std::uint32_t* shown, int count,
                  const ScrRowOptions& options = {});

// ---- Graphic payloads -------------------------------------------------------------
// Chart cell of 12 bytes b0..b11 (one-byte or extended form by the display's
// chart mode and level).
void SCR_PutChartCell(const std::uint8_t* record);
// Bitmap cell: data of the window's bytes per cell, a plane mask (0 true
// colour), the window's horizontal and vertical sub-cell steps.
void SCR_PutBitmapCell(const std::uint8_t* data, int planeMask, int hSteps, int vSteps);
// The payload bytes that the two writers produce, for tests and painters
// that compare payloads before writing them.
std::size_t SCR_EncodeChartCell(std::uint8_t* out, const std::uint8_t* record, int chartMode, int level);
std::size_t SCR_EncodeBitmapCell(std::uint8_t* out, std::size_t capacity, const std::uint8_t* data,
                                 int planeMask, int hSteps, int vSteps, int level);

// ---- Window creation record (operation 30) -------------------------------------------
struct ScrWindowCreate {
  int window = 0;
  int state = 0;           // maximised flag times 4, plus visibility bits 0 and 1
  int icon = 0;            // icon number; 255 with iconName
  std::string_view iconName;
  std::uint32_t defineFlags = 0;  // low 16 bits are sent
  int dropTarget = 0;      // 1: the pane takes dropped texts
  int keepClipping = 0;
  int frame = 0;           // bit 0/1 scroll bars, bits 2/3 from define flags
  int placement = 0;       // bit 0 x given, bit 1 y given
  int cellWidth = 0;
  int cellHeight = 0;
  int contentWidth = 0;    // low bytes are sent
  int contentHeight = 0;
  int leftColumns = 0;     // left-header columns of the buffer
  int topLines = 0;        // top lines of the buffer (title line included)
  int x = 0;               // pixels
  int y = 0;
  int width = 0;           // visible size in cells
  int height = 0;
  int shownLeft = 0;
  int shownTop = 0;
  int dialogLines = 0;     // element windows of the dialog kinds
  std::string_view title;
  int headerItems = 0;
};
// Writes operation 30 with its record (a final operation).
void SCR_PutWindowCreate(const ScrWindowCreate& record);
