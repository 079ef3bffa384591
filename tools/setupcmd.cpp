/*
 * Implements the commands of the SETUP group: each handler parses its arguments with the CBF
 * functions, checks the end of the line and then stores the setting or applies it to the windows,
 * the drivers or the devices. SETUP_CommandTable ties the command words to the handlers and is
 * reached through SETUP_Command and through the nested row that SETUP_RegisterRows adds. Settings
 * live mostly behind the SETUP accessors, and SETUP_StoreSettings writes a part of them back as
 * command lines that the same handlers can parse. The palette takes a longer way: COLOR changes an
 * entry, ApplyPalette rewrites the configuration file and informs the screen driver, and
 * SETUP_ReadConfiguredPalette loads the entries from that file.
 */
#include "tools/setupcmd.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "emu/emucmd.h"
#include "tools/edit.h"
#include "tools/hostcmd.h"
#include "window/charconv.h"
#include "window/scr.h"
#include "window/setup.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Ends a command table: its flags are 0, and loops over rows stop there, as the one in DEVNAME
// does. A table without it would be read past its end.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint32_t kLockedCommand = kCmdCommand | kCmdLocked;

std::uint8_t Flag(bool on) { return on ? 1 : 0; }

// An ON/OFF switch of the group (toggled without argument).
int Switch(std::uint8_t& flag) {
  // This one call is the whole parse; no CBF_EndOfArgs follows it here. The flag is changed in
  // place, so callers pass the stored setting itself.
  CBF_LastOnOff(&flag);
  return 1;
}

// A window of text lines (the palette and the driver list): the lines come
// from the window's source at every redraw.
using LineSource = std::vector<std::string> (*)();

// The private data of a text window. It holds the function and not the lines, so a redraw shows
// the state of that moment.
struct TextWindow {
  LineSource source = nullptr;
};

// Draws the visible part of the source's lines. The content height is renewed at each draw because
// the number of lines can change, as it does when a driver stops answering.
int DrawTextWindow(WindowRecord& w) {
  const LineSource source = w.PrivateAs<TextWindow>().source;
  const std::vector<std::string> lines = source ? source() : std::vector<std::string>();
  w.contentHeight = static_cast<std::int32_t>(lines.size());
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int visible = std::max(c.lastLine - c.firstLine + 1, 0);
  const int top = std::max(w.geometry.scrollLine, 0);
  for (int i = 0; i < visible; ++i) {
    WIN_GoTo(0, c.firstLine + i);
    WIN_SetAttribute(kAttrBody);
    const auto n = static_cast<std::size_t>(top + i);
    // Rows behind the last text line get no text but are still cleared to the end, so nothing of
    // an earlier, longer content remains.
    if (n < lines.size()) WIN_PutString(lines[n].c_str());
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

// The source and the draw function are set before WIN_Open, so the window has its content source
// by the time it is opened. Without a window record the command ends silently.
void OpenTextWindow(LineSource source, int columns, int lines) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(TextWindow));
  if (!w) return;
  w->PrivateAs<TextWindow>().source = source;
  w->draw = &DrawTextWindow;
  w->requestedWidth = columns;
  w->requestedHeight = lines;
  w->contentWidth = columns;
  WIN_Open();
}

int CmdRedraw(std::uintptr_t) {
  CBF_EndOfArgs();
  WIN_InvalidateAll();
  return 1;
}

// Shown before and after a change, so RESIZE without arguments serves as a query.
void ShowSize() {
  WIN_StateMessage("columns: " + std::to_string(WIN_ScreenColumns()) + ", lines: " +
                   std::to_string(WIN_ScreenLines()));
}

// The counts, sizes and colour components of the group are decimal
// numbers whatever the radix of expressions ("0x" still gives hex).
class DecimalRadix {
 public:
  // Remembers the radix mode and switches to decimal; the destructor puts the old mode back at the
  // end of the scope. Copying is deleted because a second object would restore the mode a second
  // time.
  DecimalRadix() : saved_(CBF_RadixMode()) { CBF_SetRadixMode(10); }
  ~DecimalRadix() { CBF_SetRadixMode(saved_); }
  DecimalRadix(const DecimalRadix&) = delete;
  DecimalRadix& operator=(const DecimalRadix&) = delete;

 private:
  std::uint8_t saved_;
};

// A value from minimum to maximum, or -1 when none is given.
long RangedValue(const char* label, long minimum, long maximum) {
  // The inner block limits the decimal radix to the parsing of this one argument. All callers use
  // a minimum of 0 or more, so -1 can't be mistaken for a given value.
  int type = 0;
  {
    const DecimalRadix decimal;
    type = CBF_ValueArg(label);
  }
  if (type == static_cast<int>(kParEmpty)) return -1;
  const std::uint64_t v = CBF_ArgResult().value;
  // The comparison is signed, so a value with its top bit set counts as negative and is reported
  // as too small. The narrowing to long comes after both checks, when the value is known to be in
  // range.
  if (static_cast<std::int64_t>(v) < minimum) CBF_ErrValueTooSmall();
  if (static_cast<std::int64_t>(v) > maximum) CBF_ErrValueTooLarge();
  return static_cast<long>(v);
}

// An omitted size keeps the present one, so "RESIZE 100" changes the columns only. The main window
// is resized only if one of the two numbers really differs.
int CmdResize(std::uintptr_t) {
  ShowSize();
  const long x = RangedValue(" <x> ", 40, WIN_Screen().maxColumns);
  const long y = RangedValue(" <y> ", 10, WIN_Screen().maxLines);
  CBF_EndOfArgs();
  const int columns = x < 0 ? WIN_ScreenColumns() : static_cast<int>(x);
  const int lines = y < 0 ? WIN_ScreenLines() : static_cast<int>(y);
  if (columns != WIN_ScreenColumns() || lines != WIN_ScreenLines()) SCR_ResizeMainWindow(columns, lines);
  ShowSize();
  return 1;
}

// Shared by the keyword rows, whose value column carries the number that the keyword stands for.
int KeywordValue(std::uintptr_t value) { return static_cast<int>(value); }

CommandEntry g_softkeyPlaces[] = {
    {kCmdKeyword, "BOTTOM", nullptr, " BOTTOM  ", 1, &KeywordValue, nullptr},
    {kCmdKeyword, "RIGHT", nullptr, "  RIGHT  ", 2, &KeywordValue, nullptr},
    {kCmdKeyword, "BOTH", nullptr, "  BOTH   ", 3, &KeywordValue, nullptr},
    kEnd,
};

int CmdSoftkey(std::uintptr_t) {
  long width = -1;
  // A width is read only behind a place keyword. With no keyword, or a keyword alone, the width
  // becomes 50.
  if (CBF_TryKeyword(g_softkeyPlaces)) width = RangedValue(" <width> ", 4, 50);
  CBF_EndOfArgs();
  SETUP_Modes().softkeyWidth = width < 0 ? 50 : static_cast<int>(width);
  return 1;
}

int CmdSoftName(std::uintptr_t) { return Switch(SETUP_Modes().softkeyNames); }

// The keyword tables whose rows carry their value.
CommandEntry g_screenModes[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 3, &KeywordValue, nullptr},
    {kCmdKeyword, "HARD", nullptr, "  HARD   ", 0, &KeywordValue, nullptr},
    {kCmdKeyword, "LINE", nullptr, "  LINE   ", 1, &KeywordValue, nullptr},
    {kCmdKeyword, "SOFT", nullptr, "  SOFT   ", 2, &KeywordValue, nullptr},
    kEnd,
};
// Second keyword of SCRMODE, looked for only after LINE or SOFT.
CommandEntry g_screenVariants[] = {
    {kCmdKeyword, "FIXED", nullptr, "  FIXED  ", 0, &KeywordValue, nullptr},
    {kCmdKeyword, "MOUSE", nullptr, "  MOUSE  ", 1, &KeywordValue, nullptr},
    {kCmdKeyword, "SOFTWARE", nullptr, "SOFTWARE ", 2, &KeywordValue, nullptr},
    {kCmdKeyword, "AUTO", nullptr, "  AUTO   ", 3, &KeywordValue, nullptr},
    kEnd,
};
// The values don't follow the order of the rows: HARD is 2 and SOFT is 1. They are what barMode
// receives, so rows may be moved but not renumbered.
CommandEntry g_barModes[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &KeywordValue, nullptr},
    {kCmdKeyword, "HARD", nullptr, "  HARD   ", 2, &KeywordValue, nullptr},
    {kCmdKeyword, "SOFT", nullptr, "  SOFT   ", 1, &KeywordValue, nullptr},
    kEnd,
};
CommandEntry g_soundModes[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &KeywordValue, nullptr},
    {kCmdKeyword, "ERROR", nullptr, "  ERROR  ", 1, &KeywordValue, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 4, &KeywordValue, nullptr},
    kEnd,
};

// Valid only directly after a keyword was matched, as the next successful match replaces the found
// entry. Handlers therefore copy the value before they try another table.
int FoundValue() { return static_cast<int>(CBF_FoundEntry()->value); }

int CmdScreenMode(std::uintptr_t) {
  CBF_RequireKeyword(g_screenModes);
  const int mode = FoundValue();
  int variant = -1;
  // Only modes 1 (LINE) and 2 (SOFT) accept a variant. After OFF or HARD a further word is left
  // for CBF_EndOfArgs to deal with.
  if ((mode == 1 || mode == 2) && CBF_TryKeyword(g_screenVariants)) variant = FoundValue();
  CBF_EndOfArgs();
  SETUP_Modes().screenMode = mode;
  // Without a variant keyword the value is still -1, and the variant chosen earlier stays in
  // force.
  if (variant >= 0) SETUP_Modes().screenVariant = variant;
  return 1;
}

int CmdBarMode(std::uintptr_t) {
  CBF_RequireKeyword(g_barModes);
  const int mode = FoundValue();
  CBF_EndOfArgs();
  SETUP_Modes().barMode = mode;
  return 1;
}

int CmdSound(std::uintptr_t) {
  CBF_RequireKeyword(g_soundModes);
  const int mode = FoundValue();
  CBF_EndOfArgs();
  SETUP_Modes().soundMode = mode;
  return 1;
}

// ---- DRiVer ----

constexpr std::size_t kDriverTextMax = 4000;

// Sends a driver-form request to a slot through the host request path; the
// reply's data (empty when the driver answered success).
std::string AskSlot(int slot, std::uint8_t op, std::string_view arguments) {
  // The request is built directly in the host's request buffer: a 16-bit length, the slot, the
  // operation, then the arguments. The length counts slot and operation too, so 8 argument bytes
  // give 10. There is no size check here; callers have to bound their arguments, as DRIVER does
  // with kDriverTextMax.
  std::uint8_t* r = HOST_GetRequestBuffer();
  StoreU16LE(r, static_cast<std::uint16_t>(2 + arguments.size()));
  r[2] = static_cast<std::uint8_t>(slot);
  r[3] = op;
  std::memcpy(r + 4, arguments.data(), arguments.size());
  HOST_SendBuiltRequest(nullptr);
  const DrvRecord reply = HOST_GetReplyRecord();
  // The reply is copied into a string of its own, embedded zeros included, so the next request
  // can't change what the caller holds.
  return std::string(reinterpret_cast<const char*>(DrvReplyData(reply)), DrvReplyLength(reply));
}

// The capability records of the slots that answer: slot number, a blank and
// the record's text.
std::vector<std::string> DriverLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kDrvSlots; ++i) {
    // The argument is a single zero byte. The explicit length 1 is needed, because a view made
    // from the literal alone would be empty.
    const std::string record = AskSlot(i, kDrvOpCapability, std::string_view("\0", 1));
    // The text starts behind three leading bytes, so a reply of three bytes or fewer has none and
    // the slot is left out of the list.
    if (record.size() <= 3) continue;
    std::string shown = record.substr(3, 61);
    // Cuts the text at its first zero byte; up to 61 characters are taken, and the rest of a
    // shorter record would otherwise go into the line.
    shown.resize(std::strlen(shown.c_str()));
    lines.push_back(std::to_string(i) + " " + shown);
  }
  return lines;
}

// DRIVER with a slot and a text sends the text to that driver as configuration; without one of
// them it opens the list of drivers. The text is taken raw from the command line, since its syntax
// is the driver's own.
int CmdDriver(std::uintptr_t) {
  const long slot = RangedValue(" <driver> ", 0, kDrvSlots - 1);
  CBF_SkipBlanks();
  const std::size_t start = CBF_ParseCursor();
  std::string text(CBF_ParseText() + start);
  // Only the rest of the current line belongs to the command; what follows a newline is left to
  // the parser.
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  if (text.size() > kDriverTextMax) CBF_ErrTooLong();
  // The raw text was not read by the parser, so the cursor is moved behind it by hand. Otherwise
  // CBF_EndOfArgs would meet the driver's arguments as surplus input.
  CBF_SetParseCursor(start + text.size());
  CBF_EndOfArgs();
  if (slot < 0 || text.empty()) {
    OpenTextWindow(&DriverLines, 64, kDrvSlots);
    return 1;
  }
  std::string line = text;
  // The terminating zero is made part of the string so that AskSlot counts and sends it.
  line.push_back('\0');
  const std::string reply = AskSlot(static_cast<int>(slot), kDrvOpConfig, line);
  if (reply.empty()) return 1;
  // An error reply starts with a 16-bit offset into the sent text, followed by the message. With
  // the text starting at column 12 and an offset of 5, the cursor goes to 17; the offset is
  // limited to the text length, so the cursor can't pass its end.
  const std::size_t moved = reply.size() >= 2 ? LoadU16LE(reinterpret_cast<const std::uint8_t*>(reply.data())) : 0;
  // Static, because CBF_Error leaves this function and the message must outlive its frame.
  static std::string key;
  key = "!#" + std::string(reply.c_str() + std::min<std::size_t>(2, reply.size()));
  CBF_SetParseCursor(start + std::min(moved, text.size()));
  CBF_Error(key.c_str());
}

// For commands that are accepted without effect; surplus arguments are still checked.
int CmdNothing(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

// ---- EXTension ----

CommandEntry g_extensionKinds[] = {
    {kCmdKeyword, "OS", nullptr, "   OS    ", 1, &KeywordValue, nullptr},
    {kCmdKeyword, "LOG", nullptr, "   LOG   ", 2, &KeywordValue, nullptr},
    {kCmdKeyword, "SLOG", nullptr, "  SLOG   ", 3, &KeywordValue, nullptr},
    {kCmdKeyword, "STO", nullptr, "   STO   ", 4, &KeywordValue, nullptr},
    {kCmdKeyword, "DO", nullptr, "   DO    ", 5, &KeywordValue, nullptr},
    {kCmdKeyword, "AL", nullptr, "   AL    ", 6, &KeywordValue, nullptr},
    {kCmdKeyword, "PRT", nullptr, "   PRT   ", 7, &KeywordValue, nullptr},
    {kCmdKeyword, "AP", nullptr, "   AP    ", 8, &KeywordValue, nullptr},
    {kCmdKeyword, "BAK", nullptr, "   BAK   ", 9, &KeywordValue, nullptr},
    {kCmdKeyword, "ASM", nullptr, "   ASM   ", 10, &KeywordValue, nullptr},
    {kCmdKeyword, "PERF", nullptr, "  PERF   ", 11, &KeywordValue, nullptr},
    kEnd,
};

int CmdExtension(std::uintptr_t) {
  CBF_RequireKeyword(g_extensionKinds);
  const int kind = FoundValue();
  char buffer[kSetupExtensionMax + 2] = {};
  CBF_WordArgToBuffer(" <ext> ", buffer, sizeof buffer, static_cast<int>(kSetupExtensionMax) | kCbfWordRequired,
                      nullptr);
  CBF_EndOfArgs();
  SETUP_SetExtension(kind, buffer);
  // The editor keeps its own copy of the backup extension, so kind 9 (BAK) has to be passed on to
  // it as well.
  if (kind == 9) EDIT_SetBackupExtension(buffer);
  return 1;
}

int CmdBakFile(std::uintptr_t) { return Switch(SETUP_Modes().backupFiles); }
int CmdTimeForm(std::uintptr_t) { return Switch(SETUP_Modes().timeFormat); }
int CmdHoldDir(std::uintptr_t) { return Switch(SETUP_Modes().holdDirectory); }
int CmdTrackMode(std::uintptr_t) {
  // The argument is parsed into a throwaway byte: the command line is still checked, but no
  // setting changes.
  std::uint8_t ignored = 0;
  return Switch(ignored);
}

int CmdWarnStop(std::uintptr_t) {
  // The setting is reached through accessors only, so ON/OFF works on a byte copy that starts with
  // the present state, which a toggle needs.
  std::uint8_t flag = Flag(SETUP_WarnStop());
  CBF_LastOnOff(&flag);
  SETUP_SetWarnStop(flag != 0);
  return 1;
}

int CmdIcons(std::uintptr_t) {
  std::uint8_t flag = Flag(SETUP_Icons());
  CBF_LastOnOff(&flag);
  // The windows are drawn again only when the state really changes; setting the same state costs
  // no redraw.
  if ((flag != 0) != SETUP_Icons()) {
    SETUP_SetIcons(flag != 0);
    WIN_InvalidateAll();
  }
  return 1;
}

// ---- ASCIITEXT ----

CommandEntry g_encodings[] = {
    {kCmdKeyword, "FULL8", nullptr, "  FULL8  ", 0x00, &KeywordValue, nullptr},
    {kCmdKeyword, "FULL7", nullptr, "  FULL7  ", 0x01, &KeywordValue, nullptr},
    {kCmdKeyword, "HEX8", nullptr, "  HEX8   ", 0x100, &KeywordValue, nullptr},
    {kCmdKeyword, "HEX7", nullptr, "  HEX7   ", 0x101, &KeywordValue, nullptr},
    {kCmdKeyword, "PART8", nullptr, "  PART8  ", 0x02, &KeywordValue, nullptr},
    {kCmdKeyword, "PART7", nullptr, "  PART7  ", 0x03, &KeywordValue, nullptr},
    {kCmdKeyword, "PC8", nullptr, "   PC8   ", 0x28, &KeywordValue, nullptr},
    {kCmdKeyword, "DBCS", nullptr, "  DBCS   ", 0x08, &KeywordValue, nullptr},
    {kCmdKeyword, "EUC-JP", nullptr, " EUC-JP  ", 0x18, &KeywordValue, nullptr},
    {kCmdKeyword, "UTF-8", nullptr, "  UTF-8  ", 0x40, &KeywordValue, nullptr},
    kEnd,
};
// Accepted only after an encoding. SPACE adds no bits, and SWAP may stand here directly when
// neither SPACE nor BLANK is wanted.
CommandEntry g_blankModes[] = {
    {kCmdKeyword, "SPACE", nullptr, "  SPACE  ", 0x00, &KeywordValue, nullptr},
    {kCmdKeyword, "BLANK", nullptr, "  BLANK  ", 0x04, &KeywordValue, nullptr},
    {kCmdKeyword, "SWAP", nullptr, "  SWAP   ", 0x80, &KeywordValue, nullptr},
    kEnd,
};
CommandEntry g_swap[] = {
    {kCmdKeyword, "SWAP", nullptr, "  SWAP   ", 0x80, &KeywordValue, nullptr},
    kEnd,
};

// The mode is the OR of the keyword values: "PC8 BLANK SWAP" gives 0x28 | 0x04 | 0x80 = 0xAC.
// Without arguments it is 0, the same as FULL8 with SPACE.
int CmdAsciiText(std::uintptr_t) {
  int mode = 0;
  if (CBF_TryKeyword(g_encodings)) {
    mode = FoundValue();
    if (CBF_TryKeyword(g_blankModes)) {
      const int bits = FoundValue();
      mode |= bits;
      // A second SWAP is looked for only if the blank keyword was not SWAP itself.
      if (bits != 0x80 && CBF_TryKeyword(g_swap)) mode |= 0x80;
    }
  }
  CBF_EndOfArgs();
  // The mode goes to two places: the setup keeps it, and the window code gets it for its character
  // output.
  SETUP_SetTextMode(mode);
  WIN_SetCharacterOptions(mode);
  return 1;
}

// ---- TABSIZE and URATE ----

void ShowTabSize() { WIN_StateMessage("tabsize: " + std::to_string(WIN_TabWidth())); }

int CmdTabSize(std::uintptr_t) {
  ShowTabSize();
  const long size = RangedValue(" <size> ", 1, 20);
  CBF_EndOfArgs();
  // An omitted size arrives as -1 and leaves the tab size alone, so the command then only shows
  // it.
  if (size > 0) {
    SCR_SetTabSize(static_cast<int>(size));
    ShowTabSize();
  }
  return 1;
}

void ShowUpdateRate() {
  const std::uint32_t period = SCR_UpdatePeriod();
  // A period of 0 means no limit, and it must be caught before the division below.
  if (period == 0) {
    WIN_StateMessage("update rate: unlimited");
    return;
  }
  WIN_StateMessage("update rate: " + std::to_string(1000 / period) + " updates per second (every " +
                   std::to_string(period) + "ms)");
}

// Accepts either a rate per second or a time between updates; both are turned into a period in
// milliseconds. Without an argument the present period is set again.
int CmdUpdateRate(std::uintptr_t) {
  ShowUpdateRate();
  int type = 0;
  {
    const DecimalRadix decimal;
    type = CBF_TypedArg(kParInteger | kParHex | kParTime, " <rate> ");
  }
  std::uint64_t period = SCR_UpdatePeriod();
  if (type == static_cast<int>(kParTime)) {
    // The divisor is the number of time units in a millisecond, so a value of 128000000 gives a
    // period of 10 ms.
    period = CBF_ArgResult().value / 12800000u;
  } else if (type != static_cast<int>(kParEmpty)) {
    const std::uint64_t n = CBF_ArgResult().value;
    // The limit of 1000 keeps the division below at 1 ms or more, so the period 0 arises only from
    // the rate 0. Whole milliseconds make the rate approximate: 300 gives 3 ms, which is then
    // shown as 333 updates per second.
    if (n > 1000) CBF_ErrValueTooLarge();
    period = n == 0 ? 0 : 1000 / n;
  }
  CBF_EndOfArgs();
  SCR_SetUpdatePeriod(static_cast<std::uint32_t>(period));
  ShowUpdateRate();
  return 1;
}

// ---- Scripts ----

// An optional file name: empty when none is given.
std::string ScriptArg() {
  // An empty result is meaningful: it removes the script, and for QUITDO this means that quitting
  // runs none and SETUP_StoreSettings writes no line for it.
  char path[kPathBuffer] = {};
  constexpr int kScriptKind = 4;
  const bool named = CBF_FileArg(path, kScriptKind | kCbfFileOptional) != 0;
  return named ? std::string(path) : std::string();
}

int CmdRestartDo(std::uintptr_t) {
  const std::string name = ScriptArg();
  CBF_EndOfArgs();
  SETUP_SetRestartScript(name);
  return 1;
}

int CmdQuitDo(std::uintptr_t) {
  const std::string name = ScriptArg();
  CBF_EndOfArgs();
  SETUP_SetQuitScript(name);
  return 1;
}

// ---- COLOR ----

// The configuration file rewritten through the editor's slot of it, then
// the palette sent to the screen driver and every window drawn again.
void ApplyPalette() {
  const std::string& config = FILE_ConfigFile();
  std::error_code ec;
  // Without a configuration file name, or when the name is a directory, nothing is written, but
  // the colours still take effect in the screen driver.
  if (!config.empty() && !std::filesystem::is_directory(config, ec)) {
    const int slot = EDIT_OpenFile(config.c_str());
    // The rewriting works on the text in the editor's slot and not on the disk content, so the
    // slot and the saved file agree afterwards.
    EDIT_SetText(slot, SETUP_RewritePalette(EDIT_SlotText(slot)));
    EDIT_SaveFile(slot);
  }
  if (DRV_SlotEntry(kSlotScreen)) {
    // A bare PALETTE goes first, then one line for each entry with a colour of its own, such as
    // "PALETTE 5 = 255 0 0". The length 8 includes the literal's terminating zero.
    AskSlot(kSlotScreen, kDrvOpConfig, std::string_view("PALETTE", 8));
    for (int n = 0; n < kSetupPaletteEntries; ++n) {
      const SetupColour& c = SETUP_PaletteEntry(n);
      // A negative red component marks an entry left at its default; it is not sent.
      if (c[0] < 0) continue;
      std::string line = "PALETTE " + std::to_string(n) + " = " + std::to_string(c[0]) + " " +
                         std::to_string(c[1]) + " " + std::to_string(c[2]);
      line.push_back('\0');
      AskSlot(kSlotScreen, kDrvOpConfig, line);
    }
  }
  WIN_InvalidateAll();
}

// Indexed by the palette entry number, so the order is fixed. If kSetupPaletteEntries grows, a
// name must be added here: a missing one would be a null pointer, which PaletteLines would append
// to a string.
constexpr const char* kPaletteNames[kSetupPaletteEntries] = {
    "Normal Text", "Normal Background", "Scale Background", "Shadowed Text", "Disassembler", "Error Text",
    "Marked Error Text", "Marked Background", "Normal Source Text", "Marked Source Text", "Shadowed Ascii Text",
    "Normal Ascii Text", "Marked Ascii Text", "Comment Source Text", "Marked Normal Text", "Error Message Text",
    "Shadowed Scale", "Frozen Window", "Bar Scale Background", "Selected Marked Ascii Text",
    "Selected Normal Ascii Text", "Selected Shadowed Ascii Text", "Selected Marked Source Text",
    "Selected Normal Source Text", "Error Message Background", "Selected Marked Error Text", "Selected Error Text",
    "Bar Background", "Selected Shadowed Text", "Selected Scale Background", "Selected Normal Background",
    "Selected Normal Text", "Spotlight 1/4", "Spotlight 2/4", "Spotlight 3/4", "Spotlight 4/4",
    "Brackets Source Text", "Keywords Source Text", "Keywords2 Source Text", "Keywords3 Source Text",
    "Statusbar Highlight", "Shadowed Disassembler", ".....", ":::::", "$$$$$", "#####", ">>>>>", "Block marker",
    "Superlight Text", "Warning Message Background", "Inactive Bar Background", "Inactive Bar Scale Background",
};
// The order in which the entries are listed, by entry number; related colours stand together. Each
// number has to occur once. A missing initializer would become 0 and list entry 0 again.
constexpr int kPaletteOrder[kSetupPaletteEntries] = {
    1,  0,  3,  48, 4,  41, 5,  8,  13, 36, 37, 38, 39, 11, 10, 27, 50, 7,  14, 6,  9,  12, 30, 31, 28, 26,
    23, 21, 20, 25, 22, 19, 2,  16, 18, 51, 29, 24, 15, 49, 17, 40, 32, 33, 34, 35, 42, 43, 44, 45, 46, 47,
};

// Pads on the left to the width: 255 in a width of 6 gets three blanks. A longer number is not cut
// but shifts the rest of its line.
std::string Right(int value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The heading, then per entry in display order: its number, the buttons,
// the components (or that it is default) and its name.
std::vector<std::string> PaletteLines() {
  std::vector<std::string> lines{"                             r     g     b   usage"};
  for (int n : kPaletteOrder) {
    const SetupColour& c = SETUP_PaletteEntry(n);
    std::string line = Right(n, 2) + "  default   change    ";
    // The default text is 18 characters wide, as are three components of 6, so the names line up
    // in both cases.
    line += c[0] < 0 ? std::string("  --- default --- ")
                     : Right(c[0], 6) + Right(c[1], 6) + Right(c[2], 6);
    line += "   ";
    line += kPaletteNames[n];
    lines.push_back(std::move(line));
  }
  return lines;
}

// COLOR alone opens the palette window, an index alone puts that entry back to its default, and an
// index with three components sets it.
int CmdColor(std::uintptr_t) {
  const long index = RangedValue(" <index> ", 0, kSetupPaletteEntries - 1);
  // -1 in the components means default. It is kept when no red value follows the index.
  SetupColour colour{-1, -1, -1};
  if (index >= 0) {
    const long red = RangedValue(" <r> ", 0, 0xFFFF);
    if (red >= 0) {
      colour[0] = static_cast<std::int32_t>(red);
      for (std::size_t i = 1; i < colour.size(); ++i) {
        const long v = RangedValue(i == 1 ? " <g> " : " <b> ", 0, 0xFFFF);
        // Once red is given, green and blue are required; a partly set colour would otherwise be
        // stored with -1 in it.
        if (v < 0) CBF_Error("##cbf_morearg");
        colour[i] = static_cast<std::int32_t>(v);
      }
    }
  }
  CBF_EndOfArgs();
  if (index < 0) {
    // One line more than there are entries, for the heading.
    OpenTextWindow(&PaletteLines, 78, kSetupPaletteEntries + 1);
    return 1;
  }
  SETUP_SetPaletteEntry(static_cast<int>(index), colour);
  ApplyPalette();
  return 1;
}

int CmdPulldown(std::uintptr_t) {
  std::uint8_t ignored = 0;
  return Switch(ignored);
}

// ---- DEVNAME ----

int CmdDevName(std::uintptr_t) {
  // Room for the 6 characters allowed for a name and its terminator. The short limit also keeps
  // the 9-character label below from growing.
  char buffer[8] = {};
  CBF_WordArgToBuffer(" <name> ", buffer, sizeof buffer, 6 | kCbfWordRequired, nullptr);
  CBF_EndOfArgs();
  SystemDevice* device = DEV_Current();
  if (!device) return 1;
  bool listed = false;
  // Only a device that is in the device list is renamed; for another current device the command
  // ends without a change.
  for (std::size_t i = 0; i < DEV_Count(); ++i) listed = listed || DEV_At(i) == device;
  if (!listed) return 1;
  std::string name(buffer);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::snprintf(device->prompt, sizeof device->prompt, "%s::", name.c_str());
  std::snprintf(device->longPrompt, sizeof device->longPrompt, "%s::", name.c_str());
  std::snprintf(device->shortName, sizeof device->shortName, "%s", name.c_str());
  std::snprintf(device->longName, sizeof device->longName, "%s", name.c_str());
  std::string label(9, ' ');
  // Centres the name in 9 columns: a name of 3 letters starts at column 3, one of 4 letters at (9
  // - 4) / 2 = 2.
  label.replace((9 - name.size()) / 2, name.size(), name);
  std::snprintf(device->label, sizeof device->label, "%s", label.c_str());
  for (CommandEntry* row = DEV_PrefixRows; row->flags != 0; ++row) {
    // The rows that belong to the device carry its address as their value. Their texts are pointed
    // at the device's own buffers, so they stay valid only as long as the device exists.
    if (row->value != reinterpret_cast<std::uintptr_t>(device)) continue;
    row->shortName = device->shortName;
    row->longName = device->longName;
    row->label = device->label;
  }
  // The rows were changed in place, so the parser is told about it and the command line is reset,
  // since the device's prompt is different now.
  CBF_NoteTableChange();
  CBF_ResetCommandLine();
  return 1;
}

// ---- EDITEXT ----

int CmdEditExt(std::uintptr_t) {
  // Starts with the present state, as the command text below does. "EDITEXT ON" without a command
  // therefore keeps the command set earlier.
  std::uint8_t on = Flag(SETUP_ExternalEditorOn());
  CBF_SkipBlanks();
  CBF_Push(CBF_OnOffTable());
  CBF_OnOffArg(&on);
  std::string command = SETUP_ExternalEditorCommand();
  CBF_SkipBlanks();
  if (!CBF_AtEnd() && CBF_TypedArg(kParString, " <command> ") == static_cast<int>(kParString))
    command = PAR_Result().S();
  CBF_EndOfArgs();
  SETUP_SetExternalEditor(on != 0, command);
  return 1;
}

// The command text quoted for a script line (a quote doubled).
std::string Quoted(const std::string& text) {
  // For example, a"b becomes "a""b". Without the doubling, a quote inside the text would end the
  // string early when the line is run.
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace

// The command words, menu labels, handlers and help topics of the group. It stands outside the
// unnamed namespace because other code shares it; kEnd must stay the last row.
CommandEntry SETUP_CommandTable[] = {
    {kCmdCommand, "RD", "REDRAW", " ReDraw  ", 0, &CmdRedraw, ":setup.redraw"},
    {kLockedCommand, "RS", "RESIZE", " ReSize  ", 0, &CmdResize, ":setup.resize"},
    {kCmdCommand, "SOFTKEY", nullptr, " SOFTKEY ", 0, &CmdSoftkey, ":setup.softkey"},
    {kCmdCommand, "SOFTNAME", nullptr, "SOFTNAME ", 0, &CmdSoftName, ":setup.softname"},
    {kCmdCommand, "SM", "SCRMODE", " ScrMode ", 0, &CmdScreenMode, ":setup.scrmode"},
    {kCmdCommand, "BM", "BARMODE", " BarMode ", 0, &CmdBarMode, ":setup.barmode"},
    {kCmdCommand, "SOUND", nullptr, "  SOUND  ", 0, &CmdSound, ":setup.sound"},
    {kCmdCommand, "DRV", "DRIVER", " DRiVer  ", 0, &CmdDriver, ":setup.driver"},
    {kLockedCommand, "CC", "CCLEAR", " CClear  ", 0, &CmdNothing, ":setup.cclear"},
    {kCmdCommand, "EXT", "EXTENSION", "EXTension", 0, &CmdExtension, ":setup.extension"},
    {kCmdCommand, "BAK", "BAKFILE", " BAKfile ", 0, &CmdBakFile, ":setup.bakfile"},
    {kLockedCommand, "MEM", "MEMORY", " MEMory  ", 0, &CmdNothing, ":setup.memory"},
    {kLockedCommand, "STAT", "STATISTIC", "STATistic", 0, &CmdNothing, ":setup.statistic"},
    {kCmdCommand, "ASCIITEXT", nullptr, "ASCIITEXT", 0, &CmdAsciiText, ":setup.asciitext"},
    {kCmdCommand, "TIMEFORM", nullptr, "TIMEFORM ", 0, &CmdTimeForm, ":setup.timeform"},
    {kCmdCommand, "HOLDDIR", nullptr, " HOLDDIR ", 0, &CmdHoldDir, ":setup.holddir"},
    {kCmdCommand, "TS", "TABSIZE", " TabSize ", 0, &CmdTabSize, ":setup.tabsize"},
    {kCmdCommand, "WARNSTOP", nullptr, "WARNSTOP ", 0, &CmdWarnStop, ":setup.warnstop"},
    {kCmdCommand | kCmdHidden, "TRACKMODE", nullptr, nullptr, 0, &CmdTrackMode, nullptr},
    {kCmdCommand, "URATE", nullptr, "  URATE  ", 0, &CmdUpdateRate, ":setup.urate"},
    {kLockedCommand, "RESTARTDO", nullptr, "RESTARTDO", 0, &CmdRestartDo, ":setup.restartdo"},
    {kCmdCommand, "QUITDO", nullptr, " QUITDO  ", 0, &CmdQuitDo, ":setup.quitdo"},
    {kCmdCommand, "COLOR", nullptr, "  COLOR  ", 0, &CmdColor, ":setup.color"},
    {kCmdCommand | kCmdHidden, "PULLDOWN", nullptr, nullptr, 0, &CmdPulldown, ":setup.pulldown"},
    {kCmdCommand, "RADIX", nullptr, "  RADIX  ", 0, &COM_Radix, ":radix"},
    {kCmdCommand, "DEVNAME", nullptr, " DEVNAME ", 0, &CmdDevName, ":setup.devname"},
    {kCmdCommand, "ICONS", nullptr, "  ICONS  ", 0, &CmdIcons, ":setup.icons"},
    {kCmdCommand, "EDITEXT", nullptr, " EDITEXT ", 0, &CmdEditExt, ":setup.editext"},
    kEnd,
};

int SETUP_Command(std::uintptr_t value) { return CBF_SubCommand(value); }

// Writes the settings as SETUP commands that restore them when run. A new line must have a form
// that its handler accepts.
int SETUP_StoreSettings(std::uintptr_t) {
  const SetupModes& m = SETUP_Modes();
  // BOTH is written because SOFTKEY reads a width only after a place keyword.
  COM_StoreLine(("SETUP.SOFTKEY BOTH " + std::to_string(m.softkeyWidth)).c_str());
  COM_StoreOnOff("SETUP.SOFTNAME", m.softkeyNames);
  COM_StoreOnOff("SETUP.BAKFILE", m.backupFiles);
  COM_StoreOnOff("SETUP.TIMEFORM", m.timeFormat);
  COM_StoreOnOff("SETUP.HOLDDIR", m.holdDirectory);
  COM_StoreDec("SETUP.TABSIZE", WIN_TabWidth());
  const std::uint32_t period = SCR_UpdatePeriod();
  // URATE takes a rate, so the period is converted back: 33 ms is stored as 30, which gives 33 ms
  // again when read. The period 0 is stored as the rate 0 and must not reach the division.
  COM_StoreDec("SETUP.URATE", static_cast<std::int32_t>(period == 0 ? 0 : 1000 / period));
  COM_StoreOnOff("SETUP.WARNSTOP", SETUP_WarnStop() ? 1 : 0);
  COM_StoreOnOff("SETUP.ICONS", SETUP_Icons() ? 1 : 0);
  // An empty name is left out, so the stored lines don't clear a quit script that is already set.
  if (!SETUP_QuitScript().empty()) COM_StoreLine(("SETUP.QUITDO " + Quoted(SETUP_QuitScript())).c_str());
  std::string editor = std::string("SETUP.EDITEXT ") + (SETUP_ExternalEditorOn() ? "ON" : "OFF");
  if (!SETUP_ExternalEditorCommand().empty()) editor += " " + Quoted(SETUP_ExternalEditorCommand());
  COM_StoreLine(editor.c_str());
  return 1;
}

void SETUP_ReadConfiguredPalette() {
  const std::string& config = FILE_ConfigFile();
  std::string text;
  std::error_code ec;
  // Only a plain file is read (no name, or a directory, leaves the defaults).
  if (!config.empty() && std::filesystem::is_regular_file(config, ec)) {
    // Read in binary mode, so the text arrives with its line ends unchanged.
    std::ifstream in(config, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Called even with an empty text, so a missing file takes the same path as a file without
  // palette entries.
  SETUP_ReadPalette(text);
}

void SETUP_RegisterRows() {
  // One nested row in the debugger's SETUP: the rows themselves stay one
  // table, shared with the host's SETUP group.
  static CommandEntry kRows[] = {
      {kCmdNested, nullptr, nullptr, "  setup  ", CBF_TableValue(SETUP_CommandTable), nullptr, nullptr},
      kEnd,
  };
  EMU_RegisterSetupRows(kRows);
}
