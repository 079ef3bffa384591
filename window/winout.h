// The output vector: all window content is written through it.
//
// A draw handler selects an area of the current window, places the cursor in
// content coordinates and writes characters, texts and cells; the area maps
// the coordinates onto the window's cell buffer and drops what falls outside.
// The same calls can write into a plain cell line or into a text buffer, so
// every formatter and draw handler also serves for printing and exporting.
//
//   WIN_SelectArea(kAreaBody);
//   WIN_GoTo(0, line);
//   WIN_SetAttribute(kAttrBody);
//   WIN_PrintHex32(address);
//   WIN_EndLine();
//
// The attribute word's bits 8-31 are ORed onto every character written
// (so it may carry a tag); cells written with WIN_PutCell go unchanged.
#pragma once

#include <cstdint>
#include <string_view>

struct WindowRecord;
struct SoftFloat;

// Output kinds.
inline constexpr int kOutputClipped = 0;
inline constexpr int kOutputScreen = 9;
inline constexpr int kOutputText = 10;

// Areas of the current window.
enum WinArea : int {
  kAreaRaw = 0,          // the whole buffer
  kAreaTopHeader = 1,    // visible part
  kAreaLeftHeader = 2,
  kAreaBody = 3,
  kAreaRaw4 = 4,
  kAreaTopHeaderFull = 5,
  kAreaLeftHeaderFull = 6,
  kAreaBodyFull = 7,
  kAreaKeep8 = 8,        // 8-10: bounds unchanged
  kAreaKeep9 = 9,
  kAreaKeep10 = 10,
  kAreaScreen = 11,      // the screen cell array
};

struct OutputVector {
  void (*putChar)(std::uint8_t character);
  void (*putCell)(std::uint32_t cell);
  void (*putString)(const char* text);
  void (*putText)(const char* bytes, int count);
  void (*putCells)(const std::uint32_t* cells, int count);
  void (*goTo)(int column, int line);
  void (*fill)(int lastColumn, int lastLine, int firstColumn, int firstLine, std::uint32_t cell);
  int kind;
};

struct OutputCursor {
  int column = 0;
  int line = 0;
  std::uint32_t attribute = 0;     // bits 8-31 ORed onto characters
  std::uint32_t* base = nullptr;   // cell of the area's first line and column
  int stride = 0;                  // cells per line
  int firstColumn = 0;
  int lastColumn = -1;
  int firstLine = 0;
  int lastLine = -1;
  std::uint32_t* row = nullptr;    // the current line's cells
  int rowFirst = 0;                // enabled columns of the current line
  int rowLast = -1;
  char* text = nullptr;            // the text buffer
};

const OutputVector& WIN_Output();
OutputCursor& WIN_Cursor();

// ---- Output selection ----------------------------------------------------------------
void WIN_SelectArea(int area);
void WIN_OutputToCells(std::uint32_t* cells, int count);
void WIN_OutputToBuffer(char* buffer, int count);
// The output selection and cursor, kept while a caller prints elsewhere
// (a value's text into a buffer in the middle of a window's drawing) and
// put back afterwards.
struct WinSavedOutput {
  OutputVector vector{};
  bool installed = false;
  OutputCursor cursor;
  int textCount = 0;
};
WinSavedOutput WIN_SaveOutput();
void WIN_RestoreOutput(const WinSavedOutput& saved);
// Forgets the installed implementation (the next selection installs one).
void WIN_ResetOutput();

// The screen cell array written by area 11 (screen columns x lines).
std::uint32_t* WIN_ScreenCells();
void WIN_ResizeScreenCells(int columns, int lines);

// ---- Writing ------------------------------------------------------------------------------
void WIN_PutChar(std::uint8_t character);
void WIN_PutCell(std::uint32_t cell);
void WIN_PutString(const char* text);
void WIN_PutText(const char* bytes, int count);
void WIN_PutTextView(std::string_view text);
void WIN_PutCells(const std::uint32_t* cells, int count);
void WIN_GoTo(int column, int line);
void WIN_FillRect(int lastColumn, int lastLine, int firstColumn, int firstLine, std::uint32_t cell);
void WIN_SetAttribute(std::uint32_t attribute);

void WIN_PrintDecimalMark();
void WIN_NewLine();
void WIN_Tab();
void WIN_SetColumn(int column);
void WIN_PrintRepeated(std::uint8_t character, int count);
void WIN_PutCellRepeated(std::uint32_t cell, int count);
void WIN_ClearToEol(std::uint32_t cell);
void WIN_EndLine();
void WIN_ClearToEnd();
void WIN_ClearArea();
void WIN_FillArea(std::uint32_t cell);
void WIN_FillRemainingLines();
void WIN_ClearRest();
void WIN_DrawColumnSeparators();
void WIN_RepeatLine(const char* text);
inline void WIN_PrintRight(const char* text) { WIN_RepeatLine(text); }
void WIN_FillBodyWithText(const char* text);
void WIN_PrintPadded(const char* text, int width);
void WIN_PrintFitted(const char* text, int width);
void WIN_PrintText(const char* bytes, int count, std::uint32_t attribute, int step);
int WIN_TextToCells(std::uint32_t* cells, const std::uint8_t* bytes, const std::uint8_t* validity,
                    const std::uint8_t* marks, int count, std::uint32_t attribute, std::uint8_t invalidAttribute,
                    std::uint8_t markAttribute, int step);
void WIN_PrintSavedLine();
void WIN_SetSavedLine(const std::uint32_t* cells, int count);  // count 0: none
int WIN_DivideByStep(int value);
void WIN_SetGlobalStep(int step);
void WIN_SetTextCursor(int column, int line);
void WIN_SetTextCursorAll(int column, int line);
struct WinTextCursor {
  int column = -1;
  int line = -1;
};
const WinTextCursor& WIN_TextCursor();

// Character options: the map from text bytes to cell characters, the byte map
// and the display modes (identity maps and all modes off by default).
struct WinCharacterOptions {
  std::uint8_t characterMap[256];
  std::uint8_t byteMap[256];
  bool showBlanks = false;
  bool byteMapMode = false;
  std::uint8_t quoteChar = '\'';  // closes the open tree marks: 39 or 34
};
WinCharacterOptions& WIN_CharacterOptions();
inline std::uint8_t WIN_QuoteChar() { return WIN_CharacterOptions().quoteChar; }

// ---- Window furniture -----------------------------------------------------------------------
void WIN_DrawTitleLine();
void WIN_ShowContentNotice(WindowRecord& window, const char* text, bool deferred);
void WIN_ShowNotice(const char* text);
void WIN_FillUnusedCells();

// A value that was not read since the target last stopped, kept on the
// screen while it runs: shadowed text on the normal background, dimmer than
// the normal text but still readable (about 3.5:1 in the default colours).
// Line glyphs among such cells (arrows, separators) take the shadowed text of
// the line font, as this attribute would draw them with the code font.
inline constexpr std::uint32_t kAttrNotCurrent = 0x7400;
inline constexpr std::uint32_t kAttrNotCurrentGlyph = 0x0400;
// The cell in the not-current form: its character and field tag kept, the
// attribute replaced.  Tree-marker cells (tag 0xFF) stay as they are.
inline std::uint32_t WIN_NotCurrentCell(std::uint32_t cell) {
  const std::uint32_t tag = cell & 0xFF000000u;
  if (tag == 0xFF000000u) return cell;
  const std::uint32_t character = cell & 0xFFu;
  return tag | (character < 0x20 ? kAttrNotCurrentGlyph : kAttrNotCurrent) | character;
}
// Puts count body rows of the window's buffer from firstRow on (0 the first
// visible line of the body; count -1: to the last) into the not-current form.
void WIN_MarkNotCurrent(WindowRecord& window, int firstRow, int count);
// Fills the visible body of the current window with the filler cell (its
// invalid mark).
void WIN_FillInvalidBody();

// ---- Scroll bars --------------------------------------------------------------------------------
void WIN_SetColumnScrollRaw(int total, int first, int visible);  // horizontal bar
void WIN_SetLineScrollRaw(int total, int first, int visible);    // vertical bar
void WIN_SetColumnScroll();
void WIN_SetLineScroll();
void WIN_NoLineScroll(WindowRecord& window);
void WIN_NoColumnScroll(WindowRecord& window);

// ---- Printing the formatter family at the cursor ------------------------------------------------
void WIN_PrintHex4(std::uint32_t value);
void WIN_PrintHex8(std::uint32_t value);
void WIN_PrintHex16(std::uint32_t value);
void WIN_PrintHex24(std::uint32_t value);
void WIN_PrintHex32(std::uint32_t value);
void WIN_PrintHexBlank8(std::uint32_t value);
void WIN_PrintHexLeft8(std::uint32_t value);
void WIN_PrintHexCompact(std::uint32_t value);
void WIN_PrintHexShort(std::uint32_t value);
void WIN_PrintHexPrefixed(std::uint32_t value);
void WIN_PrintSignedHexShort(std::int32_t value);
void WIN_PrintHexField8(std::uint32_t value);
void WIN_PrintHex64Short(std::uint32_t low, std::uint32_t high);
void WIN_PrintHex64Prefixed(std::uint32_t low, std::uint32_t high);
void WIN_PrintHex48(std::uint64_t value);
void WIN_PrintHex64(std::uint64_t value);
void WIN_PrintHex64Field16(std::uint32_t low, std::uint32_t high);
void WIN_PrintOctal3(std::uint32_t value);
void WIN_PrintOctal6(std::uint32_t value);
void WIN_PrintOctal11(std::uint32_t value);
void WIN_PrintBin4(std::uint32_t value);
void WIN_PrintBin8(std::uint32_t value);
void WIN_PrintBinAuto(std::uint32_t value);
void WIN_PrintBinary(std::uint32_t low, std::uint32_t high);
void WIN_PrintDec2(std::uint32_t value);
void WIN_PrintDec2Blank(std::uint32_t value);
void WIN_PrintDec3(std::uint32_t value);
void WIN_PrintDec5Zero(std::uint32_t value);
void WIN_PrintDec10Zero(std::uint32_t value);
void WIN_PrintDec3Padded(std::uint32_t value);
void WIN_PrintDec5(std::uint32_t value);
void WIN_PrintDec10(std::uint32_t value);
void WIN_PrintDec7Dot(std::uint32_t value);
void WIN_PrintSignedDec6(std::int32_t value);
void WIN_PrintDecShort(std::uint32_t value);
void WIN_PrintDec(std::uint32_t value);
void WIN_PrintSignedDec(std::int32_t value);
void WIN_PrintDecDot(std::int32_t value);
void WIN_PrintSignedDecRight(std::int32_t value);
void WIN_PrintSignedDecField10(std::int32_t value);
void WIN_PrintDecCentered(std::uint32_t value);
void WIN_PrintDecCenteredPlain(std::uint32_t value);
void WIN_PrintDec64Padded(std::uint32_t low, std::uint32_t high);
void WIN_PrintDecWide(std::uint32_t low, std::uint32_t high);
void WIN_PrintSignedDecWide(std::int64_t value);
void WIN_PrintSignedDec64Padded(std::int64_t value);
void WIN_PrintSignedDec64(std::int64_t value);
void WIN_PrintDec15(std::uint32_t low, std::uint32_t high);
void WIN_PrintSignedDec16(std::int64_t value);
void WIN_PrintDec15Zero(std::uint32_t low, std::uint32_t high);
void WIN_PrintFloat(const SoftFloat& value);
void WIN_PrintTime(std::int64_t time);
void WIN_PrintTimeNsOpt(std::int64_t time, bool allowNanoseconds);
void WIN_PrintTimeTrim(std::int64_t time);
void WIN_PrintTimeTrimNs(std::int64_t time);
void WIN_PrintEnergy(std::int64_t picojoule);
void WIN_PrintPower(std::int64_t picowatt);
void WIN_PrintTimeFull(std::int64_t time);
void WIN_PrintTimeFullTrim(std::int64_t time);
void WIN_PrintPowerFull(std::int64_t value);
void WIN_PrintEnergyFull(std::int64_t value);
void WIN_PrintFrequency(std::uint32_t low, std::uint32_t high);
void WIN_PrintFrequencyRounded(std::uint32_t low, std::uint32_t high);
void WIN_PrintPercent(std::int32_t value);
void WIN_PrintByteForms(std::uint8_t value);
void WIN_PrintHalfForms(std::uint16_t value);
void WIN_PrintWordForms(std::uint32_t value);
void WIN_PrintLongAscii(std::uint32_t value);
// A percentage bar of `cells` cells in a field of fieldWidth columns.
void WIN_DrawPercentBar(const WindowRecord& window, std::int32_t value, int cells, int fieldWidth, bool logarithmic);
// The scale under a percentage bar: the tick line (51 glyph characters, not
// terminated) and the label line (terminated); either may be null. Returns
// the number of tick characters.
int FMT_PercentBarScale(char* tickLine, char* labelLine, const WindowRecord& window, int cells, bool logarithmic);
