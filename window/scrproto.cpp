/*
 * Builds screen requests in place in the host's request buffer, with one static record holding all
 * state. A request opens with a four-byte head, operations and arguments are appended, and
 * finishing it fills in the length and passes it to SCR_SendBuilt. The driver level filters
 * operations, so SCR_SetDisplay has to come first. Rows travel as a stream of items, and the
 * encoder remembers the position, attribute and character last sent so that it can leave out what
 * the display already has. Repeats are only counted until a different item comes, so the item
 * writers flush them first. Window rows and lists that outgrow a request continue in the next.
 */
#include "window/scrproto.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

// Lies outside the 0 to 255 that a row line can have, so a comparison with a real line fails and a
// position item is forced.
constexpr int kNoLine = 0xFFF6;  // row encoder: no position sent yet
constexpr std::uint8_t kHostOpScreen = 0x23;

// SCR_BeginRequest resets the row and list fields; display and wide outlast the request.
struct ScrProtoState {
  ScrCapabilities display;

  // The request being built in place in the host request buffer
  // (dispatcher form, length written last).
  std::uint8_t* buf = nullptr;
  // Hard end of the buffer for Put; Space() measures against kScrRequestLimit instead.
  std::size_t cap = 0;
  std::size_t pos = 0;        // write position
  std::size_t head = 0;       // end of the request head
  std::size_t opStart = 0;    // start of the operation being written
  bool open = false;
  bool overflow = false;      // a write did not fit the request area
  bool finalOp = false;       // the last operation started ends the stream itself

  // Rows.
  int rowsOp = -1;            // 5, 31 or 37 while rows are open
  int rowsWindow = -1;
  std::size_t rowsStart = 0;  // offset of the rows operation byte
  std::size_t rowsBody = 0;   // offset after the operation's lead bytes
  // Set through SCR_SetWideAttributes and kept over requests; it decides whether a change of the
  // attribute's high byte is sent.
  bool wide = false;
  int lastLine = kNoLine;
  int lastColumn = 0;         // the column the next character lands in
  std::int32_t lastAttr = -1; // 16-bit attribute last sent, -1 none
  int lastHigh = 0;           // the display's current attribute high byte
  int lastChar = -1;
  std::size_t lastCharPos = 0;
  int repeat = 0;
  bool lastWasGraphic = false;
  // Where the last graphic payload starts, its escape byte included; a repeat prefix is inserted
  // here.
  std::size_t lastPayloadPos = 0;
  std::size_t lastPositionPos = 0;  // offset of the last position item

  // A list continued over requests.
  int listOp = -1;
  int listLead = -1;          // byte written after the operation on reopening
};

ScrProtoState g;
void ScrProtoReset() { g = ScrProtoState{}; }
KvnResetRegistration g_scrProtoReset(ScrProtoReset);

// The level above which each operation may be sent (0: always).
int OpLevelTable(std::uint8_t op) {
  switch (op) {
    case kScrOpMainGeometry: return 65;
    case kScrOpElements: return 50;
    case kScrOpMainTitle: return 33;
    case kScrOpPickMode: return 33;
    case kScrOpClipboardPiece: return 35;
    case kScrOpSync: return 36;
    case kScrOpSeparators: return 37;
    case kScrOpDisplaySetting: return 39;
    case kScrOpHistory: return 49;
    case kScrOpTooltip: return 54;
    case kScrOpCharOptions: return 64;
    case kScrOpHelpTip: return 66;
    case kScrOpWindowProgress: return 72;
    default: return 0;
  }
}

// Returns 0 once the position has passed the limit, since the unsigned subtraction would otherwise
// wrap to a huge value.
inline std::size_t Space() { return g.pos < kScrRequestLimit ? kScrRequestLimit - g.pos : 0; }

// A byte that does not fit sets the overflow mark and is not written, so callers need not test
// each write; Send deals with the mark.
inline void Put(std::uint8_t v) {
  if (g.pos < g.cap) {
    g.buf[g.pos++] = v;
  } else {
    g.overflow = true;
  }
}

void WriteHeader() {
  DrvRecord record = HOST_GetRequestRecord();
  g.buf = record.data();
  g.cap = std::min(record.size(), kScrRequestCapacity);
  g.pos = 0;
  // The first two bytes hold the length, which is known only when Send fills it in.
  Put(0);
  Put(0);
  Put(0);  // slot 0, the host driver
  Put(kHostOpScreen);
  g.head = g.pos;
  g.opStart = g.pos;
  g.open = true;
  g.overflow = false;
  g.finalOp = false;
}

void Send(int (*replyHandler)(DrvRecord reply) = &SCR_QueueEvents) {
  if (!g.open) return;
  if (g.overflow) {
    // The operation that did not fit is dropped whole; the stream ends there.
    g.pos = g.opStart;
    g.buf[g.pos++] = kScrOpEndBatch;
    g.overflow = false;
  }
  // Covers a head extended by SCR_MarkRequestHead too: if nothing follows it, the extra head bytes
  // are cut off again.
  if (g.pos <= g.head) g.pos = 4;  // nothing gained: slot and '#' only
  // The length does not count its own two bytes: a request of 4 bytes carries 2.
  StoreU16LE(g.buf, static_cast<std::uint16_t>(g.pos - 2));
  // Closed before the call, because replies arrive during it and a reply handler must not find
  // this request still open.
  g.open = false;
  g.pos = 0;
  SCR_SendBuilt(replyHandler);
}

void ResetRows() {
  g.lastLine = kNoLine;
  g.lastColumn = 0;
  g.lastAttr = -1;
  g.lastHigh = 0;  // the display resets its high byte for each row operation
  g.lastChar = -1;
  g.repeat = 0;
  g.lastWasGraphic = false;
}

// A negative lead means that the operation has no lead byte. rowsBody is taken after the lead, so
// that SCR_EndRows can tell an empty operation from one with items.
void OpenRows(int op, int lead) {
  g.rowsStart = g.pos;
  g.opStart = g.pos;
  g.finalOp = false;
  Put(static_cast<std::uint8_t>(op));
  if (lead >= 0) Put(static_cast<std::uint8_t>(lead));
  g.rowsOp = op;
  g.rowsBody = g.pos;
  ResetRows();
}

void PutCharByte(std::uint8_t c) {
  // Values 0 to 4 are row codes (1 attribute, 2 position, 3 repeat), so a character in that range
  // follows a 0 as escape: character 2 goes as 0, 2.
  if (c <= 4) Put(0);
  Put(c);
}

// When rows are open and fewer than n bytes are left, the request is sent
// and the rows continue in the next one at the same place and attribute.
void EnsureRowSpace(std::size_t n) {
  // Only window rows are split; main and message rows have to fit in their request. The 2 extra
  // bytes leave room for the row end and the closing code.
  if (g.rowsOp != kScrOpWindowRows || Space() >= n + 2) return;
  // Saved first, because reopening the rows resets all three.
  int line = g.lastLine;
  int column = g.lastColumn;
  std::int32_t attr = g.lastAttr;
  SCR_FinishRequest(0);
  if (line != kNoLine) {
    // This calls EnsureRowSpace again, but the new request has room, so the recursion stops there.
    SCR_PutRowPosition(column, line);
    if (attr >= 0) SCR_PutRowAttr(static_cast<std::uint32_t>(attr));
  }
}

// With wide attributes and a high byte of 0 in force, 0x0107 goes as 1, F7, 07, 01; a following
// 0x0105 needs only 1, 05, because the display keeps the high byte.
void PutAttrItem(std::uint32_t attribute) {
  std::uint8_t low = static_cast<std::uint8_t>(attribute);
  int high = static_cast<int>((attribute >> 8) & 0xFF);
  Put(1);
  // A low byte of 0xF7 would read as the long form: it always goes long.
  if ((g.wide && high != g.lastHigh) || low == 0xF7) {
    Put(0xF7);
    Put(low);
    Put(static_cast<std::uint8_t>(high));
    g.lastHigh = high;
  } else {
    Put(low);
  }
  g.lastAttr = static_cast<std::int32_t>(attribute & 0xFFFF);
}

bool AttrDiffers(std::uint32_t attribute) {
  // After a reset no attribute counts as sent, so the first cell always brings its own.
  if (g.lastAttr < 0) return true;
  std::uint32_t last = static_cast<std::uint32_t>(g.lastAttr);
  if (g.wide) return attribute != last;
  // Without wide attributes only the low byte travels; the high byte counts
  // only where the low byte needs the long form.
  return (attribute & 0xFF) != (last & 0xFF) || ((attribute & 0xFF) == 0xF7 && attribute != last);
}

}  // namespace

// ---- Operation table -----------------------------------------------------------

bool SCR_IsFinalOp(std::uint8_t op) {
  // No end code is added after an operation listed here. Its arguments therefore have to be the
  // last thing in the request.
  switch (op) {
    case kScrOpEnd:
    case kScrOpStop:
    case kScrOpConfigLine:
    case kScrOpCapability:
    case kScrOpEndBatch:
    case kScrOpEndMore:
    case kScrOpMenuBar:
    case kScrOpDialog:
    case kScrOpCreateWindow:
    case kScrOpDestroyWindow:
    case kScrOpCommandLine:
    case kScrOpReady:
    case kScrOpWindowText:
    case kScrOpWindowCommandLine:
    case kScrOpFocusCommandLine:
    case kScrOpReportGeometry:
    case kScrOpClipboard:
    case kScrOpShowState:
    case kScrOpFlush:
    case kScrOpDrag:
    case kScrOpToolbar:
    case kScrOpShowBars:
    case kScrOpPaste:
    case kScrOpHyperHelp:
    case kScrOpPickMode:
    case kScrOpClipboardPiece:
    case kScrOpHelpFileAlt:
    case kScrOpDisplaySetting:
    case kScrOpDisplaySetting2:
    case kScrOpCharOptions:
    case kScrOpHelpIndex:
    case kScrOpHelpFind:
    case kScrOpHelpTip:
    case kScrOpHelpFile:
    case kScrOpHelpData:
    case kScrOpHelpTopic:
    case kScrOpFlush2:
    case kScrOpStatusText:
    case kScrOpStatusAlert:
      return true;
    default:
      return false;
  }
}

int SCR_OpLevel(std::uint8_t op) { return OpLevelTable(op); }

// The level must be above the table entry, not equal to it: kScrOpElements with entry 50 needs
// level 51. At level 0 even operations with entry 0 are refused.
bool SCR_OpAllowed(std::uint8_t op) { return g.display.level > OpLevelTable(op); }

// ---- Capability record ---------------------------------------------------------

ScrCapabilities SCR_ParseCapabilities(std::span<const std::uint8_t> r) {
  // An empty record returns the default capabilities without setting present.
  ScrCapabilities c;
  if (r.empty()) return c;
  // Bytes past the end of the record read as 0, so a short record gives zero fields and no access
  // out of range.
  auto at = [&](std::size_t i) -> int { return i < r.size() ? r[i] : 0; };
  c.present = true;
  c.level = at(1);
  c.maxColumns = at(64);
  c.maxLines = at(65);
  c.cellWidth = at(66);
  c.cellHeight = at(67);
  for (std::size_t i = 0; i < c.displayParams.size(); ++i) c.displayParams[i] = static_cast<std::uint8_t>(at(68 + i));
  c.graphicCellWidth = at(77);
  c.chartMode = c.graphicCellWidth & 0x1F;
  c.setupSetting = at(82);
  c.windowPositionCap = at(85);
  c.displayFlags = at(86);
  c.font1Width = at(88);
  c.font1Height = at(89);
  c.font2Width = at(90);
  c.font2Height = at(91);
  // A 16-bit value, low byte first. When it is 0 the size comes from the cells: 80 columns of 8
  // pixels give 640.
  int pixelWidth = at(92) | (at(93) << 8);
  if (pixelWidth != 0) {
    c.pixelWidth = pixelWidth;
    c.pixelHeight = at(94) | (at(95) << 8);
  } else {
    c.pixelWidth = c.cellWidth * c.maxColumns;
    c.pixelHeight = c.cellHeight * c.maxLines;
  }
  // The table takes bytes 113 to 368, so the record needs at least 369 bytes.
  if (r.size() > 368) {
    c.hasGlyphTable = true;
    for (std::size_t i = 0; i < 256; ++i) {
      c.glyphTable[i] = r[113 + i];
      if (c.glyphTable[i]) c.anyGlyph = true;
    }
  }
  // The language text runs from byte 369 to a zero byte or the end of the record, whichever comes
  // first.
  if (r.size() > 369) {
    std::size_t end = 369;
    while (end < r.size() && r[end] != 0) ++end;
    c.language.assign(reinterpret_cast<const char*>(r.data() + 369), end - 369);
  }
  return c;
}

const ScrCapabilities& SCR_Display() { return g.display; }
void SCR_SetDisplay(const ScrCapabilities& caps) { g.display = caps; }
int SCR_DriverLevel() { return g.display.level; }

// ---- Request builder -----------------------------------------------------------

void SCR_BeginRequest() {
  WriteHeader();
  g.rowsOp = -1;
  g.listOp = -1;
  ResetRows();
}

bool SCR_RequestOpen() { return g.open; }
std::size_t SCR_RequestSize() { return g.pos; }
std::size_t SCR_RequestSpace() { return Space(); }
// Counts what has been written so far as head: if nothing is added after it, the request is
// treated as empty.
void SCR_MarkRequestHead() { g.head = g.pos; }
bool SCR_RequestGained() { return g.pos > g.head; }

bool SCR_PutOp(std::uint8_t op) {
  // On false nothing was written, so the caller has to leave out the arguments as well.
  if (!SCR_OpAllowed(op)) return false;
  // Opens a request on demand, but unlike SCR_BeginRequest it leaves the row and list state alone.
  if (!g.open) WriteHeader();
  // If the arguments overflow, Send cuts the request back to this point.
  g.opStart = g.pos;
  g.finalOp = SCR_IsFinalOp(op);
  Put(op);
  return true;
}

void SCR_PutByte(std::uint8_t value) { Put(value); }

void SCR_PutU16(std::uint16_t value) {
  Put(static_cast<std::uint8_t>(value));
  Put(static_cast<std::uint8_t>(value >> 8));
}

void SCR_PutU32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) Put(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Copies all the bytes or none; a block that does not fit only sets the overflow mark.
void SCR_PutBytes(std::span<const std::uint8_t> bytes) {
  if (g.pos + bytes.size() > g.cap) {
    g.overflow = true;
    return;
  }
  std::memcpy(g.buf + g.pos, bytes.data(), bytes.size());
  g.pos += bytes.size();
}

void SCR_PutText(std::string_view text) {
  // The extra byte is for the closing zero, so a text never goes out without its end.
  if (g.pos + text.size() + 1 > g.cap) {
    g.overflow = true;
    return;
  }
  std::memcpy(g.buf + g.pos, text.data(), text.size());
  g.pos += text.size();
  g.buf[g.pos++] = 0;
}

// Kind 0 sends and reopens the current rows in a new request, 1 ends the batch, and 2 announces
// more and opens a new request. Kind 0 without open rows sends with the "more" code and opens
// nothing.
void SCR_FinishRequest(int kind) {
  if (!g.open) WriteHeader();
  if (kind == 0 && g.rowsOp >= 0) {
    int op = g.rowsOp;
    int window = g.rowsWindow;
    // Pending repeats belong to the old request and must be written before its row end; OpenRows
    // clears the count.
    SCR_FlushRepeat();
    Put(kScrOpRowEnd);
    Put(kScrOpEndMore);
    Send();
    WriteHeader();
    // The lead byte has to match the one from the matching SCR_Begin...Rows: the window number, 0
    // for message rows, none for main rows.
    OpenRows(op, op == kScrOpWindowRows ? window : (op == kScrOpMessageRows ? 0 : -1));
    g.rowsWindow = window;
    return;
  }
  // Must come before the gain test, since rows without any item are taken back here and may leave
  // the request empty.
  if (g.rowsOp >= 0) SCR_EndRows();
  // A final operation ends the stream itself.
  bool gained = g.pos > g.head;
  if (gained && !g.finalOp) Put(kind == 1 ? kScrOpEndBatch : kScrOpEndMore);
  g.rowsOp = -1;
  Send();
  if (kind == 2) WriteHeader();
}

void SCR_FinishRequestWith(int (*replyHandler)(DrvRecord reply)) {
  if (!g.open) WriteHeader();
  if (g.rowsOp >= 0) SCR_EndRows();
  if (g.pos > g.head && !g.finalOp) Put(kScrOpEndBatch);
  g.rowsOp = -1;
  Send(replyHandler);
}

// Adds no row end and no end code and does not flush repeats; the caller must have written the
// closing code itself, as SCR_Flush does.
void SCR_SendCurrentRequest() {
  if (!g.open) return;
  g.rowsOp = -1;
  Send();
}

// ---- Lists continued over requests ---------------------------------------------------

void SCR_BeginElementList(std::uint8_t op, int window) {
  // When the level refuses the operation, no list is recorded, and the space checks that follow do
  // nothing.
  if (!SCR_PutOp(op)) return;
  Put(static_cast<std::uint8_t>(window));
  g.listOp = op;
  g.listLead = window;
}

namespace {
void ContinueList(std::size_t reserve) {
  // Must be called between list entries: the 255 below closes the list at this point, and the rest
  // follows under the same operation and lead byte.
  if (g.listOp < 0 || Space() >= reserve) return;
  int op = g.listOp;
  int lead = g.listLead;
  Put(255);
  SCR_FinishRequest(2);
  // Written without SCR_PutOp, as the header is already open and the operation was started before.
  g.opStart = g.pos;
  g.finalOp = SCR_IsFinalOp(static_cast<std::uint8_t>(op));
  Put(static_cast<std::uint8_t>(op));
  Put(static_cast<std::uint8_t>(lead));
  g.listOp = op;
  g.listLead = lead;
}
}  // namespace

void SCR_CheckElementSpace(std::size_t n) {
  // The margin of 100 is added to the entry size: an entry of 40 bytes moves to a new request when
  // fewer than 140 are left.
  if (g.listOp == kScrOpElements) ContinueList(n + 100);
}
void SCR_CheckElementStateSpace(std::size_t n) {
  if (g.listOp == kScrOpElementStates) ContinueList(n + 100);
}

// Writes nothing: the caller starts the operation itself, and 255 is the lead byte only when the
// list is reopened.
void SCR_BeginMenuList(std::uint8_t op) {
  g.listOp = op;
  g.listLead = 255;
}
void SCR_CheckMenuSpace(std::size_t reserve) {
  if (g.listOp == kScrOpMenuBar || g.listOp == kScrOpToolbar) ContinueList(reserve);
}

// ---- Row encoder ---------------------------------------------------------------------

void SCR_BeginWindowRows(int window) {
  if (!g.open) WriteHeader();
  OpenRows(kScrOpWindowRows, window & 0xFF);
  g.rowsWindow = window;
}

void SCR_BeginMainRows() {
  if (!g.open) WriteHeader();
  OpenRows(kScrOpMainRows, -1);
  g.rowsWindow = -1;
}

void SCR_BeginMessageRows() {
  if (!g.open) WriteHeader();
  OpenRows(kScrOpMessageRows, 0);
  g.rowsWindow = -1;
}

// Returns whether any row item was sent. An operation without items is removed, lead bytes
// included, so the display does not see it.
bool SCR_EndRows() {
  if (g.rowsOp < 0) return false;
  SCR_FlushRepeat();
  g.rowsOp = -1;
  if (g.pos == g.rowsBody) {
    g.pos = g.rowsStart;  // nothing written after the operation's lead bytes
    return false;
  }
  Put(kScrOpRowEnd);
  return true;
}

bool SCR_RowsOpen() { return g.rowsOp >= 0; }

void SCR_CheckRowSpace() {
  if (g.rowsOp == kScrOpWindowRows && Space() < kScrRowReserve) SCR_FinishRequest(0);
}

void SCR_SetWideAttributes(bool on) { g.wide = on; }

void SCR_ResetRowState() { ResetRows(); }

void SCR_PutRowPosition(int column, int line) {
  EnsureRowSpace(8);
  SCR_FlushRepeat();
  // A character after a jump must not count as a repeat of the one before it.
  g.lastChar = -1;
  g.lastPositionPos = g.pos;
  Put(2);
  Put(static_cast<std::uint8_t>(column));
  Put(static_cast<std::uint8_t>(line));
  g.lastLine = line;
  g.lastColumn = column;
}

// The first character is written at once and equal ones are only counted. Four times 'A' first
// writes 'A' and counts 3; the flush then replaces it with 3, 4, 'A'.
void SCR_PutRowChar(std::uint8_t c) {
  EnsureRowSpace(8);
  if (!g.lastWasGraphic && g.lastChar == c) {
    // A repeat count is one byte and counts the first character too.
    if (++g.repeat == 254) SCR_FlushRepeat();
  } else {
    SCR_FlushRepeat();
    g.lastCharPos = g.pos;
    PutCharByte(c);
    g.lastChar = c;
    g.lastWasGraphic = false;
  }
  // Also advances for characters that are only counted, since the display's column moves for them
  // too.
  ++g.lastColumn;
}

void SCR_PutRowAttr(std::uint32_t attribute) {
  EnsureRowSpace(8);
  SCR_FlushRepeat();
  g.lastChar = -1;
  PutAttrItem(attribute & 0xFFFF);
}

// Returns the offset of the attribute byte so that SCR_PatchByte can change it later; the offset
// is valid only while this request is being built.
std::size_t SCR_PutRowAttrByte(std::uint8_t attribute) {
  EnsureRowSpace(8);
  SCR_FlushRepeat();
  g.lastChar = -1;
  Put(1);
  std::size_t at = g.pos;
  Put(attribute);
  // Only the low byte is sent, so the high byte in force at the display stays part of the
  // remembered attribute.
  g.lastAttr = static_cast<std::int32_t>((static_cast<std::uint32_t>(g.lastHigh) << 8) | attribute);
  return at;
}

void SCR_PatchByte(std::size_t offset, std::uint8_t value) {
  if (offset < g.pos) g.buf[offset] = value;
}

void SCR_FlushRepeat() {
  if (g.repeat == 0) {
    return;
  }
  // For a graphic cell lastChar is -1, so the repeat has to be built from the stored payload
  // instead.
  if (g.lastWasGraphic) {
    SCR_InsertRepeatPrefix();
    return;
  }
  std::uint8_t c = static_cast<std::uint8_t>(g.lastChar);
  // A pair is written out twice, as a repeat item would take three bytes.
  if (g.repeat == 1) {
    PutCharByte(c);
  } else {
    // Goes back over the first character together with its escape; the repeat item takes the
    // character bare.
    g.pos = g.lastCharPos;
    Put(3);
    Put(static_cast<std::uint8_t>(g.repeat + 1));
    Put(c);
  }
  g.repeat = 0;
  g.lastChar = -1;
}

bool SCR_RowPositionIs(int column, int line) { return g.lastLine == line && g.lastColumn == column; }

bool SCR_RowAttrDiffers(std::uint32_t attribute) { return AttrDiffers(attribute & 0xFFFF); }

// For a caller that has found the next graphic cell equal to the last: nothing is written, and the
// payload is given its count at the next flush.
void SCR_CountRepeat() {
  ++g.repeat;
  ++g.lastColumn;
}

void SCR_InsertRepeatPrefix() {
  if (g.repeat == 0) return;
  std::size_t at = g.lastPayloadPos;
  // The payload already in the buffer is the first of the cells. 299 repeats make 300 cells, sent
  // as counts of 255 and 45.
  int remaining = g.repeat + 1;
  g.repeat = 0;
  if (at > g.pos || g.pos + 2 > g.cap) {
    g.overflow = true;
    return;
  }
  // Counts above 255 repeat the item with the same payload.
  std::size_t payloadLength = g.pos - at;
  std::uint8_t payload[2048];
  if (payloadLength > sizeof payload) {
    g.overflow = true;
    return;
  }
  // Copied out because the prefix is written over the place where the payload stands.
  std::memcpy(payload, g.buf + at, payloadLength);
  // The repeat item takes its character literally: an escaped one-byte
  // payload loses its escape there.
  const std::uint8_t* repeated = payload;
  std::size_t repeatedLength = payloadLength;
  if (payloadLength == 2 && payload[0] == 0) {
    repeated = payload + 1;
    repeatedLength = 1;
  }
  g.pos = at;
  while (remaining > 0) {
    int n = std::min(remaining, 255);
    // A single cell left over, as with 256 cells, goes without a prefix and therefore keeps its
    // escape.
    if (n == 1) {
      SCR_PutBytes(std::span<const std::uint8_t>(payload, payloadLength));
    } else {
      Put(3);
      Put(static_cast<std::uint8_t>(n));
      SCR_PutBytes(std::span<const std::uint8_t>(repeated, repeatedLength));
    }
    remaining -= n;
  }
}

// Sends the cells that differ from shown and copies them there, so shown has to hold what the
// display has. Returns the number of cells sent as changed; characters resent to bridge a gap are
// not counted.
int SCR_EncodeRow(int line, const std::uint32_t* cells, std::uint32_t* shown, int count,
                  const ScrRowOptions& options) {
  // Line and column each travel as one byte, which also limits the count to 256.
  if (line < 0 || line > 255) return 0;
  if (count > 256) count = 256;
  int sent = 0;
  // Most lines of a pass are unchanged: one block compare settles them.
  if (std::memcmp(cells, shown, static_cast<std::size_t>(count) * sizeof *cells) == 0) return 0;
  if (options.whole) {
    bool changed = false;
    for (int i = 0; i < count && !changed; ++i) changed = cells[i] != shown[i];
    if (!changed) return 0;
  }
  for (int col = 0; col < count; ++col) {
    std::uint32_t cell = cells[col];
    if (!options.whole && cell == shown[col]) continue;
    if (options.painter && ScrIsGraphicCell(cell)) {
      // The run of following changed cells with the same word.
      std::uint32_t old = shown[col];
      // The old cells of a run must agree apart from this bit, so that one attrOnly answer holds
      // for the whole run.
      const std::uint32_t toggle = ScrGraphicToggleBit(cell);
      int last = col;
      while (last + 1 < count && cells[last + 1] == cell && cells[last + 1] != shown[last + 1] &&
             (shown[last + 1] & ~toggle) == (old & ~toggle))
        ++last;
      // True when old and new differ only in the top byte or the toggle bit.
      bool attrOnly = ((cell ^ old) & ~(0xFF000000u | toggle)) == 0;
      for (int i = col; i <= last; ++i) shown[i] = cell;
      bool positioned = false;
      if (g.lastLine != line || g.lastColumn != col) {
        SCR_PutRowPosition(col, line);
        positioned = true;
      }
      std::size_t positionAt = g.lastPositionPos;
      std::size_t before = g.pos;
      ScrGraphicRun run{col, last, line, cell, attrOnly};
      bool wrote = options.painter(run, options.painterContext);
      if (!wrote || g.pos == before) {
        // Nothing painted: the position item goes again.
        if (positioned && g.pos == before && positionAt + 3 == g.pos) g.pos = positionAt;
        // The display's position is no longer certain, so the next changed cell sends one.
        g.lastLine = kNoLine;
        g.lastChar = -1;
      } else {
        // The painter may have left repeats counted; they belong to this run and are written
        // before the column is set.
        SCR_FlushRepeat();
        g.lastLine = line;
        g.lastColumn = last + 1;
        g.lastChar = -1;
        sent += last - col + 1;
      }
      col = last;
      continue;
    }
    if (g.lastLine != line || g.lastColumn != col) {
      int gap = col - g.lastColumn;
      // Up to three unchanged cells are resent as characters, because a position item costs three
      // bytes. With changes at columns 10 and 12, the character at 11 takes one byte. It works
      // only if those cells have the attribute last sent.
      bool fill = g.lastLine == line && gap >= 1 && gap <= 3 && g.lastAttr >= 0 && (g.lastAttr & 0xFF) < 0xF0 &&
                  ((g.lastAttr >> 8) & 0xFF) < 0xF0;
      for (int i = g.lastColumn; fill && i < col; ++i)
        fill = ScrCellAttr(cells[i]) == static_cast<std::uint32_t>(g.lastAttr);
      if (fill) {
        for (int i = g.lastColumn; i < col; ++i) SCR_PutRowChar(ScrCellChar(cells[i]));
      } else {
        SCR_PutRowPosition(col, line);
      }
    }
    std::uint32_t attr = ScrCellAttr(cell);
    if (AttrDiffers(attr)) SCR_PutRowAttr(attr);
    SCR_PutRowChar(ScrCellChar(cell));
    shown[col] = cell;
    ++sent;
  }
  return sent;
}

// ---- Graphic payloads -------------------------------------------------------------

std::size_t SCR_EncodeChartCell(std::uint8_t* out, const std::uint8_t* b, int chartMode, int level) {
  std::size_t n = 0;
  if (chartMode == 0) {
    if (b[7] != 0 && b[4] == 0 && b[5] == 0 && b[6] == 0) {
      out[n++] = static_cast<std::uint8_t>(b[7] & 0x7F);
    } else {
      std::uint8_t v = 0x80;
      // Bit 0 of each of the first seven bytes: with b[0] and b[2] set to 1 the result is 0x85.
      for (int i = 0; i < 7; ++i) v |= static_cast<std::uint8_t>((b[i] & 1) << i);
      out[n++] = v;
    }
    return n;
  }
  std::uint8_t flags = 0x08;
  // The place is reserved now and filled at the end, when the flags are known. With only b[0] = 5
  // and b[4] = 9 the plain form is 19, 05, 09.
  std::size_t flagsAt = n++;
  for (int i = 0; i < 3; ++i) {
    if (b[i]) {
      flags |= static_cast<std::uint8_t>(1 << i);
      out[n++] = b[i];
    }
  }
  bool segments = level > 48 && (b[8] | b[9] | b[10] | b[11]) != 0;
  if (!segments) {
    if (b[4]) {
      flags |= 0x10;
      out[n++] = b[4];
    }
    if (b[5]) {
      flags |= 0x20;
      // The plain form has no fields for b[8] and b[9], so they are merged into b[5] when that is
      // set.
      out[n++] = static_cast<std::uint8_t>(b[5] | b[8] | b[9]);
    }
    if (b[6]) {
      flags |= 0x40;
      out[n++] = b[6];
    }
    if (b[7]) {
      flags |= 0x80;
      out[n++] = b[7];
    }
  } else {
    // Bit 0x08 tells the forms apart: set in the plain form, clear in the segment form, where the
    // upper bits name other fields.
    flags &= static_cast<std::uint8_t>(~0x08);
    if (b[8]) {
      flags |= 0x20;
      out[n++] = b[8];
    }
    if (b[9]) {
      flags |= 0x40;
      out[n++] = b[9];
    }
    if (b[11]) {
      flags |= 0x80;
      out[n++] = b[11];
    }
    bool wantB10 = b[10] != 0 && level > 51;
    if ((b[4] | b[5] | b[6] | b[7]) != 0 || wantB10) {
      // Here 0x10 announces a second flags byte, whose upper four bits name b[4] to b[7].
      flags |= 0x10;
      std::uint8_t second = 0x08;
      std::size_t secondAt = n++;
      if (wantB10) {
        second |= 0x04;
        out[n++] = b[10];
      }
      for (int i = 4; i < 8; ++i) {
        if (b[i]) {
          second |= static_cast<std::uint8_t>(0x10 << (i - 4));
          out[n++] = b[i];
        }
      }
      out[secondAt] = second;
    }
  }
  out[flagsAt] = flags;
  return n;
}

namespace {
// Runs of one plane: row*16 + literal count (16 as 0), the literals, and
// 0xF0 + r when the last literal repeats r (2 or more) further rows; the
// plane ends with 0xF0.
std::size_t EncodePlane(std::uint8_t* out, const std::uint8_t* rows, int count) {
  std::size_t n = 0;
  int row = 0;
  while (row < count) {
    if (rows[row] == 0) {
      ++row;
      continue;
    }
    std::size_t headerAt = n++;
    int start = row;
    int literals = 0;
    std::uint8_t endByte = 0;
    while (row < count && rows[row] != 0) {
      std::uint8_t v = rows[row];
      int same = 0;
      while (row + 1 + same < count && rows[row + 1 + same] == v) ++same;
      out[n++] = v;
      ++literals;
      // A repeat of one cannot be coded: 0xF1 is the header of a run that starts at row 15 with
      // one literal.
      if (same >= 2) {
        endByte = static_cast<std::uint8_t>(0xF0 + same);
        row += 1 + same;
        break;
      }
      ++row;
    }
    out[headerAt] = static_cast<std::uint8_t>(start * 16 + (literals & 15));
    if (endByte) out[n++] = endByte;
  }
  out[n++] = 0xF0;
  return n;
}
}  // namespace

// Plane mask 0 means three bytes per pixel, sent as runs; otherwise data holds 16 bytes for each
// plane named in the mask and then, for four planes, 12 colour bytes. Returns 0 and writes nothing
// when the result exceeds the capacity.
std::size_t SCR_EncodeBitmapCell(std::uint8_t* out, std::size_t capacity, const std::uint8_t* data,
                                 int planeMask, int hSteps, int vSteps, int level) {
  // The worst case of a cell is far below the scratch size used here.
  std::uint8_t tmp[2048];
  std::size_t n = 0;
  int rows = std::clamp(vSteps, 0, 16);
  if (planeMask == 0) {
    tmp[n++] = 0x40;
    int pixels = std::clamp(hSteps * vSteps, 0, 256);
    int i = 0;
    while (i < pixels) {
      const std::uint8_t* c = data + 3 * i;
      // A run is one byte and 0 ends the list, so the limit is 255: 256 equal pixels go as runs of
      // 255 and 1.
      int run = 1;
      while (i + run < pixels && run < 255 && std::memcmp(data + 3 * (i + run), c, 3) == 0) ++run;
      tmp[n++] = static_cast<std::uint8_t>(run);
      tmp[n++] = c[0];
      tmp[n++] = c[1];
      tmp[n++] = c[2];
      i += run;
    }
    tmp[n++] = 0;
  } else {
    bool eightPlanes = (planeMask & 0x40) != 0;
    int planes = eightPlanes ? 8 : 4;
    std::uint8_t flags = eightPlanes ? 0x00 : 0x40;
    int named = 0;
    for (int p = 0; p < planes; ++p)
      if (planeMask & (1 << p)) ++named;
    // Only the planes named in the mask are stored, so the colour part moves with their number.
    const std::uint8_t* colour = data + 16 * named;
    std::uint8_t merged[16 * 8];
    std::memcpy(merged, data, static_cast<std::size_t>(16 * named));
    if (!eightPlanes && level < 56) {
      // Older displays know no colour part: the colours mark the first plane.
      std::uint8_t orMask = static_cast<std::uint8_t>(colour[2] | colour[3] | colour[4] | colour[5] | colour[6]);
      for (int i = 0; i < 16; ++i) merged[i] = static_cast<std::uint8_t>(merged[i] | orMask);
    }
    std::uint8_t planeBytes[1024];
    std::size_t planeLength = 0;
    int index = 0;
    for (int p = 0; p < planes; ++p) {
      if (!(planeMask & (1 << p))) continue;
      // The index also advances for an empty plane, which is not sent but still takes its 16 bytes
      // in the data.
      const std::uint8_t* plane = merged + 16 * index++;
      bool empty = true;
      for (int i = 0; i < 16; ++i) empty = empty && plane[i] == 0;
      if (empty) continue;
      flags |= static_cast<std::uint8_t>(1 << p);
      planeLength += EncodePlane(planeBytes + planeLength, plane, rows);
    }
    std::uint8_t colourBytes[16];
    std::size_t colourLength = 0;
    // Eight-plane cells carry no colour part.
    bool anyColour = false;
    for (int i = 0; i < 12 && !eightPlanes; ++i) anyColour = anyColour || colour[i] != 0;
    if (!eightPlanes && level >= 56 && anyColour) {
      static constexpr std::uint8_t kFirstFlags[3] = {0x80, 0x10, 0x20};
      for (int i = 0; i < 3; ++i) {
        if (colour[i]) {
          flags |= kFirstFlags[i];
          colourBytes[colourLength++] = colour[i];
        }
      }
      bool rest = false;
      for (int i = 3; i < 12; ++i) rest = rest || colour[i] != 0;
      if (rest) {
        // For four planes, a cleared 0x40 tells the display that a second colour flags byte
        // follows the first colours.
        flags &= static_cast<std::uint8_t>(~0x40);
        std::uint8_t second = 0;
        std::size_t secondAt = colourLength++;
        for (int i = 3; i < 6; ++i) {
          if (colour[i]) {
            second |= static_cast<std::uint8_t>(1 << (i - 3));
            colourBytes[colourLength++] = colour[i];
          }
        }
        if (colour[6] | colour[7] | colour[8]) {
          second |= 0x08;
          // This group goes whole, zeros included, as one flag stands for all three bytes.
          for (int i = 6; i < 9; ++i) colourBytes[colourLength++] = colour[i];
        }
        if (colour[9] | colour[10]) {
          second |= 0x10;
          for (int i = 9; i < 12; ++i) colourBytes[colourLength++] = colour[i];
        }
        colourBytes[secondAt] = second;
      }
    }
    if (flags <= 4) {
      // A flags byte of 4 or less would read as a row item: it names plane 3
      // as well, which is sent empty where its data belongs.
      flags = static_cast<std::uint8_t>(flags + 0x08);
      // The end is the right place: flags of 4 or less mean that no plane after plane 2 was sent.
      planeBytes[planeLength++] = 0xF0;
    }
    tmp[n++] = flags;
    std::memcpy(tmp + n, planeBytes, planeLength);
    n += planeLength;
    std::memcpy(tmp + n, colourBytes, colourLength);
    n += colourLength;
  }
  if (n > capacity) return 0;
  std::memcpy(out, tmp, n);
  return n;
}

void SCR_PutChartCell(const std::uint8_t* record) {
  // Large enough for the longest form, which is 13 bytes: two flags bytes and eleven fields.
  std::uint8_t payload[16];
  std::size_t n = SCR_EncodeChartCell(payload, record, g.display.chartMode, g.display.level);
  EnsureRowSpace(n + 8);
  SCR_FlushRepeat();
  // Taken after the space check and the flush, as both can move the write position; the escape
  // below then counts as part of the payload.
  g.lastPayloadPos = g.pos;
  // A one-byte payload below 5 would read as a row item: it is escaped.
  if (n == 1 && payload[0] <= 4) Put(0);
  SCR_PutBytes(std::span<const std::uint8_t>(payload, n));
  g.lastWasGraphic = true;
  g.lastChar = -1;
  ++g.lastColumn;
}

void SCR_PutBitmapCell(const std::uint8_t* data, int planeMask, int hSteps, int vSteps) {
  std::uint8_t payload[2048];
  std::size_t n = SCR_EncodeBitmapCell(payload, sizeof payload, data, planeMask, hSteps, vSteps, g.display.level);
  EnsureRowSpace(n + 8);
  SCR_FlushRepeat();
  // As for chart cells, this must follow the space check and the flush, or a repeat prefix would
  // land in the wrong place.
  g.lastPayloadPos = g.pos;
  SCR_PutBytes(std::span<const std::uint8_t>(payload, n));
  g.lastWasGraphic = true;
  g.lastChar = -1;
  ++g.lastColumn;
}

// ---- Window creation record (operation 30) -------------------------------------------

void SCR_PutWindowCreate(const ScrWindowCreate& r) {
  if (!SCR_PutOp(kScrOpCreateWindow)) return;
  const int level = g.display.level;
  Put(static_cast<std::uint8_t>(r.window));
  Put(static_cast<std::uint8_t>(r.state));
  // Icon 255 means an icon given by name, which is sent from level 48 on; below that the window
  // gets icon 0 and no name.
  if (r.icon == 255) {
    if (level >= 48) {
      Put(255);
      SCR_PutText(r.iconName);
    } else {
      Put(0);
    }
  } else {
    Put(static_cast<std::uint8_t>(r.icon));
  }
  // Only the low 16 bits travel, low byte first.
  Put(static_cast<std::uint8_t>(r.defineFlags));
  Put(static_cast<std::uint8_t>(r.defineFlags >> 8));
  Put(r.dropTarget ? 1 : 0);
  Put(static_cast<std::uint8_t>(r.keepClipping));
  Put(static_cast<std::uint8_t>(r.frame));
  Put(static_cast<std::uint8_t>(r.placement));
  Put(static_cast<std::uint8_t>(r.cellWidth));
  Put(static_cast<std::uint8_t>(r.cellHeight));
  Put(static_cast<std::uint8_t>(r.contentWidth));
  Put(static_cast<std::uint8_t>(r.contentHeight));
  Put(static_cast<std::uint8_t>(r.leftColumns));
  // Sent as one less than the number of lines: 1 goes as 0.
  Put(static_cast<std::uint8_t>(r.topLines - 1));
  SCR_PutU16(static_cast<std::uint16_t>(r.x));
  SCR_PutU16(static_cast<std::uint16_t>(r.y));
  Put(static_cast<std::uint8_t>(r.width));
  Put(static_cast<std::uint8_t>(r.height));
  Put(static_cast<std::uint8_t>(r.shownLeft));
  Put(static_cast<std::uint8_t>(r.shownTop));
  // The display reads the dialog size of every element window of a dialog
  // kind, so it is sent for those whatever its value.
  if (level >= 48 && (r.defineFlags & 0x4) && (r.defineFlags & 0x78))
    Put(static_cast<std::uint8_t>(r.dialogLines));
  SCR_PutText(r.title);
  Put(static_cast<std::uint8_t>(r.headerItems));
}
