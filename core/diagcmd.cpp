// The DIAG command table and the diagnostic commands of the host software.
#include "core/diagcmd.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "window/winout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The selector and the three values of the DIAG request that enables EE
// writes of the bus access: an interlock against accidents, not a secret.
constexpr std::uint32_t kEeSelector = 0x45455752;
constexpr std::uint32_t kEeValues[3] = {0x51484F4C, 0x54454557, 0x00000001};

struct DiagCommandState {
  BufferedFile* inputLog = nullptr;
};
DiagCommandState g_dc;

// Kept through resets: registered at start-up.
DiagStateSource g_stateSource = nullptr;
DiagProgrammingQuery g_programming;
std::vector<void (*)(int)> g_programmingLocks;

void PrintToArea(int area, const char* text) { AREA_PrintString(area, text); }

void CloseInputLog() {
  SYS_SetInputLog(nullptr);
  if (g_dc.inputLog && FILE_IsOpen(g_dc.inputLog)) FILE_Close(g_dc.inputLog);
  g_dc.inputLog = nullptr;
}

void DiagCommandReset() {
  // The reset closes every file; the log is forgotten with them.
  SYS_SetInputLog(nullptr);
  g_dc = DiagCommandState{};
  DIAG_SetAreaPrinter(&PrintToArea);
}
KvnResetRegistration g_diagCommandReset(DiagCommandReset);
// The program never runs the resets at start-up: the printer is hung on at
// once as well (the printer pointer is constant-initialised, so the order of
// the start-up of the files does not matter).
const bool g_diagPrinterSet = (DIAG_SetAreaPrinter(&PrintToArea), true);

// ---- DIAG and DIAGOPT -----------------------------------------------------------------

int SetArea(std::uintptr_t) {
  DIAG_SetOutputArea(AREA_NameArg());
  return 1;
}

CommandEntry g_diagOptions[] = {
    {kCmdOption, "AREA", nullptr, "  AREA   ", 0, &SetArea, nullptr},
    kEnd,
};

std::uint32_t ValueOr(std::uint32_t absent) {
  return CBF_StdValueArg() == static_cast<int>(kParEmpty) ? absent : static_cast<std::uint32_t>(CBF_ArgResult().value);
}

int CmdDiag(std::uintptr_t) {
  DIAG_SetOutputArea(0);
  const std::uint32_t selector = ValueOr(1);
  const std::uint32_t v1 = ValueOr(0);
  const std::uint32_t v2 = ValueOr(0);
  const std::uint32_t v3 = ValueOr(0);
  CBF_Options(g_diagOptions);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const DiagCallback hardware = DIAG_HardwareHandler();
  if (selector == 1 && (hardware || DIAG_CallbackCount() > 0)) {
    DIAG_Printf("%s", "");
    DIAG_Printf("=== Diag Command Help ===");
    DIAG_Printf("Do not execute unless explicitly requested by Quennholt.");
    DIAG_Printf("Diag commands may crash your system if used incorrectly.");
  }
  DIAG_CallHandlers(selector, v1, v2, v3);
  if (selector == kEeSelector)
    DIAG_SetEeWriteEnabled(v1 == kEeValues[0] && v2 == kEeValues[1] && v3 == kEeValues[2]);
  if (hardware) hardware(selector, v1, v2, v3);
  return 1;
}

int CmdDiagOpt(std::uintptr_t) {
  CBF_ValueArg(" <option> ");
  const auto value = static_cast<std::uint32_t>(CBF_ArgResult().value);
  const bool given = CBF_ArgResult().type != kParEmpty;
  CBF_EndOfArgs();
  if (CBF_Executing()) DIAG_SetOptionWord(given ? value : 0);
  return 1;
}

// ---- Timing ------------------------------------------------------------------------------

void ShowTiming(std::uint32_t start) {
  const std::uint32_t us = OS_GetTimeUs() - start;
  DIAG_SetLastTiming(us);
  char text[48];
  std::snprintf(text, sizeof text, "%10u.%03u msec.", us / 1000, us % 1000);
  WIN_Message(text);
}

int CmdTdiag(std::uintptr_t) {
  if (!CBF_Executing()) {
    CBF_RunCommand(nullptr);
    return 1;
  }
  const std::uint32_t start = OS_GetTimeUs();
  CBF_RunCommand(nullptr);
  ShowTiming(start);
  return 1;
}

int CmdUdiag(std::uintptr_t) {
  const std::uint32_t flags = ValueOr(2);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* top = WIN_At(0);
  if (!top) WIN_Error("diag.nowindow");
  const std::uint32_t start = OS_GetTimeUs();
  top->redraw |= flags;
  WIN_SetCurrent(top);
  if (top->draw) top->draw(*top);
  ShowTiming(start);
  return 1;
}

// ---- The input log -----------------------------------------------------------------------

void WriteInputLogLine(std::string_view line) {
  if (g_dc.inputLog && FILE_IsOpen(g_dc.inputLog)) FILE_WriteLine(g_dc.inputLog, std::string(line).c_str());
}

int CmdQdiag(std::uintptr_t) {
  char path[kPathBuffer] = {};
  const int named = CBF_FileArg(path, kCbfFileOptional);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  CloseInputLog();
  if (!named) return 1;
  BufferedFile* f = FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty | kFileText);
  if (!f) WIN_Error(FILE_LastErrorKey());
  g_dc.inputLog = f;
  SYS_SetInputLog(&WriteInputLogLine);
  return 1;
}

// ---- File tests ----------------------------------------------------------------------------

// Closes the file when the command is left by an error.
class OpenTestFile {
 public:
  explicit OpenTestFile(BufferedFile* f) : f_(f) {}
  ~OpenTestFile() {
    if (f_ && FILE_IsOpen(f_)) FILE_Close(f_);
  }
  OpenTestFile(const OpenTestFile&) = delete;
  OpenTestFile& operator=(const OpenTestFile&) = delete;
  BufferedFile* get() const { return f_; }
  int Close() {
    BufferedFile* f = f_;
    f_ = nullptr;
    return FILE_Close(f);
  }

 private:
  BufferedFile* f_;
};

int WriteTestFile(std::uint32_t extraMode) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  CBF_ValueArg(" <blocks> ");
  if (CBF_ArgResult().type == kParEmpty) CBF_Error("##cbf_morearg");
  const std::uint64_t blocks = CBF_ArgResult().value;
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  OpenTestFile file(FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty | extraMode));
  if (!file.get()) WIN_Error(FILE_LastErrorKey());
  std::vector<std::uint8_t> block(kDiagFileBlock);
  for (std::uint64_t i = 0; i < blocks; ++i) {
    DIAG_FillTestBlock(block.data(), static_cast<std::uint32_t>(i));
    if (FILE_Write(file.get(), block.data(), kDiagFileBlock) != kDiagFileBlock) WIN_Error(FILE_LastErrorKey());
  }
  if (file.Close() < 0) WIN_Error(FILE_LastErrorKey());
  return 1;
}

int CmdFdiagw(std::uintptr_t) { return WriteTestFile(0); }
int CmdFdiagwf(std::uintptr_t) { return WriteTestFile(kFileUnbuffered); }

int CmdFdiagr(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  OpenTestFile file(FILE_Open(path, kFileRead));
  if (!file.get()) WIN_Error(FILE_LastErrorKey());
  std::vector<std::uint8_t> block(kDiagFileBlock);
  for (std::uint32_t i = 0;; ++i) {
    const long n = FILE_Read(file.get(), block.data(), kDiagFileBlock);
    if (n < 0) WIN_Error(FILE_LastErrorKey());
    if (n == 0) break;
    std::uint32_t number = 0;
    if (n < 12) WIN_Error("!!verify error");
    std::memcpy(&number, block.data() + 8, sizeof number);
    if (number != i) WIN_Error("!!verify error");
    if (n < kDiagFileBlock) break;
  }
  file.Close();
  return 1;
}

// ---- COLOR and CHSET ------------------------------------------------------------------------

void PutHex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  WIN_PutString(text);
}

int DrawColors(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, WIN_Cursor().firstLine);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const int row = y - c.firstLine + w.geometry.scrollLine;
    WIN_GoTo(0, y);
    WIN_SetAttribute(kAttrBody);
    if (row < 64 && row % 16 != 15) {
      char label[8];
      std::snprintf(label, sizeof label, "%04X  ", 16 * row);
      WIN_PutString(label);
      for (int k = 0; k < 16; ++k) {
        const unsigned attribute = static_cast<unsigned>(16 * row + k);
        WIN_SetAttribute(attribute << 16);
        PutHex2(attribute);
        WIN_SetAttribute(kAttrBody);
        WIN_PutChar(' ');
      }
    }
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

int DrawCharset(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const ScrCapabilities& display = SCR_Display();
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const int row = y - c.firstLine + w.geometry.scrollLine;
    WIN_GoTo(0, y);
    WIN_SetAttribute(kAttrBody);
    if (row >= 0 && row < 240 * 16) {
      const unsigned attribute = static_cast<unsigned>(row / 16);
      const unsigned first = static_cast<unsigned>(row % 16) * 16;
      PutHex2(attribute);
      WIN_PutChar('/');
      PutHex2(first);
      WIN_PutString("  ");
      for (unsigned code = first; code < first + 16; ++code) {
        const bool marked = display.hasGlyphTable && display.glyphTable[code] != 0;
        WIN_SetAttribute(marked ? kAttrNotice : (attribute << 16));
        WIN_PutCell(WIN_Cell(static_cast<std::uint8_t>(code), marked ? kAttrNotice : (attribute << 16)));
        WIN_SetAttribute(kAttrBody);
        WIN_PutChar(' ');
      }
    }
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

int OpenTable(WinDrawHandler draw, const char* name, int width, int rows, int headerLines) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1 + headerLines, 0, headerLines, 0);
  if (!w) return 1;
  w->draw = draw;
  w->name = name;
  w->contentWidth = width;
  w->contentHeight = rows;
  w->requestedWidth = width;
  WIN_Open();
  return 1;
}

int CmdColor(std::uintptr_t) { return OpenTable(&DrawColors, ":color", 54, 64, 1); }
int CmdChset(std::uintptr_t) { return OpenTable(&DrawCharset, ":chset", 39, 240 * 16, 0); }

// ---- The state windows -----------------------------------------------------------------------

// The rows of a "values" window: a label column and a text.
constexpr int kLabelColumns = 16;
struct ValueRow {
  std::string label;
  std::string text;
};

int DrawRows(WindowRecord& w, const std::vector<ValueRow>& rows) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  w.contentHeight = static_cast<int>(rows.size());
  int widest = 1;
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - c.firstLine + w.geometry.scrollLine);
    WIN_GoTo(0, y);
    if (row < rows.size()) {
      WIN_SetAttribute(kAttrHeader);
      WIN_PrintPadded(rows[row].label.c_str(), kLabelColumns);
      WIN_SetAttribute(kAttrBody);
      WIN_PutTextView(rows[row].text);
      widest = std::max(widest, kLabelColumns + static_cast<int>(rows[row].text.size()));
    }
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  w.contentWidth = widest;
  return 1;
}

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

const char* EntryName(const CommandEntry& e) {
  if (e.shortName && *e.shortName) return e.shortName;
  if (e.longName && *e.longName) return e.longName;
  return "---------";
}

std::vector<ValueRow> ParserRows() {
  std::vector<ValueRow> rows;
  const std::string line = CBF_PromptText() + CBF_TypedText();
  rows.push_back({"Cmdline", line});
  rows.push_back({"Localline", CBF_TypedText()});
  std::string cursors(line.size() + 1, ' ');
  const std::size_t cursor = static_cast<std::size_t>(std::max(0, CBF_PromptLength() + CBF_GetCursorColumn()));
  if (cursor < cursors.size()) cursors[cursor] = 'C';
  rows.push_back({"Cursors", cursors});
  const char* text = CBF_ParseText();
  const std::string parsed = text ? std::string(text).substr(0, 400) : std::string();
  rows.push_back({"CBF-Line", parsed});
  std::string pointer(parsed.size() + 1, ' ');
  const std::size_t at = CBF_ParseCursor();
  if (at < pointer.size()) pointer[at] = 'P';
  rows.push_back({"Pointer", pointer});
  const int depth = CBF_ParseDepth();
  std::string items(parsed.size() + 1, ' ');
  for (int level = 0; level <= depth; ++level) {
    const ParseLevel& p = CBF_ParseLevelAt(level);
    const std::size_t end = p.end < 0 ? items.size() : std::min<std::size_t>(static_cast<std::size_t>(p.end), items.size());
    for (std::size_t k = p.start; k < end; ++k) items[k] = static_cast<char>(65 + level);
  }
  rows.push_back({"Items", items});
  for (int level = 0; level <= depth; ++level) {
    const ParseLevel& p = CBF_ParseLevelAt(level);
    std::string t(1, static_cast<char>(65 + level));
    if (level == 0) t += " Bottom";
    if (level == depth) t += " Top";
    for (int k = 0; p.table && k < 8 && p.table[k].flags != 0; ++k) t += std::string(" ") + EntryName(p.table[k]);
    t += "        from: " + std::to_string(p.start) + "-" + (p.end < 0 ? std::string("END") : std::to_string(p.end));
    t += std::string("  last: ") + (p.accepted ? EntryName(*p.accepted) : "nothing");
    rows.push_back({"Item ", t});
  }
  return rows;
}

int DrawParser(WindowRecord& w) { return DrawRows(w, ParserRows()); }

std::vector<ValueRow> LoopRows() {
  std::vector<ValueRow> rows;
  std::string queue;
  for (int i = 0; i < SYS_InputFill() && i < 32; ++i) queue += Hex(SYS_InputWord(i), 4) + " ";
  rows.push_back({"Queue", queue});
  rows.push_back({"Character", ""});
  std::string tokens;
  for (int i = 0; i < WIN_Count(); ++i) {
    const WindowRecord* w = WIN_At(i);
    if (w) tokens += (w == WIN_Current() ? "*" : "") + Hex(w->redraw, 8) + " ";
  }
  rows.push_back({"Token", tokens});
  const std::string_view key = WIN_MessageHelpKey();
  rows.push_back({"Help-S", key.empty() ? std::string("undef.") : std::string(key)});
  char message[300];
  WIN_CopyMessageText(message, sizeof message);
  rows.push_back({"Message-S", message});
  rows.push_back({"Timer", std::to_string(OS_GetTimeMs()) + " ms"});
  rows.push_back({"HsTimer", std::to_string(OS_GetTimeUs()) + " us"});
  std::string hardware;
  const std::uint8_t* block = g_stateSource ? g_stateSource() : nullptr;
  for (int i = 0; i < 32; ++i) hardware += Hex(block ? block[i] : 0, 2);
  rows.push_back({"Hardware", hardware});
  rows.push_back({"_Value1", Hex(DIAG_GetValue(1), 8)});
  rows.push_back({"_Value2", Hex(DIAG_GetValue(2), 8)});
  return rows;
}

int DrawLoop(WindowRecord& w) { return DrawRows(w, LoopRows()); }

std::vector<ValueRow> WindowRows() {
  std::vector<ValueRow> rows;
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count() && !w; ++i) {
    WindowRecord* candidate = WIN_At(i);
    if (candidate && candidate->name != ":wdiag") w = candidate;
  }
  if (!w) {
    rows.push_back({"", "no window active"});
    return rows;
  }
  const WindowGeometry& g = w->geometry;
  rows.push_back({"x         y", std::to_string(g.column) + " " + std::to_string(g.line)});
  rows.push_back({"hidden  lockupd", Hex(w->visibility, 8) + " " + Hex(w->freeze, 2)});
  rows.push_back({"signal  magic  ", Hex(w->redraw, 8) + " " + Hex(w->ownerTag, 8)});
  rows.push_back({"help", w->helpKey});
  rows.push_back({"help2", w->name});
  rows.push_back({"para.dest", std::to_string(g.width) + " " + std::to_string(g.height)});
  rows.push_back({"para.size", std::to_string(w->contentWidth) + " " + std::to_string(w->contentHeight)});
  rows.push_back({"para.source", std::to_string(g.scrollColumn) + " " + std::to_string(g.scrollLine)});
  rows.push_back({"para.address", Hex(reinterpret_cast<std::uintptr_t>(w->Private()), 16)});
  rows.push_back({"para.ext", std::to_string(w->privateSize)});
  rows.push_back({"para.head", std::to_string(w->headerColumns) + " " + std::to_string(w->headerLines)});
  rows.push_back({"limit.source", std::to_string(w->bufferLeft) + " " + std::to_string(w->bufferTop)});
  rows.push_back({"limit.size", std::to_string(w->bufferWidth) + " " + std::to_string(w->bufferHeight)});
  rows.push_back({"limit.head", std::to_string(g.shownLeft) + " " + std::to_string(g.shownTop)});
  rows.push_back({"limit.scale", std::to_string(w->cellWidth) + " " + std::to_string(w->cellHeight)});
  rows.push_back({"x", std::to_string(w->number)});
  const auto* data = static_cast<const std::uint8_t*>(w->Private());
  for (std::size_t at = 0; data && at < w->privateSize && at < 4096; at += 16) {
    std::string t;
    for (std::size_t k = at; k < at + 16 && k < w->privateSize; ++k) t += Hex(data[k], 2) + " ";
    rows.push_back({Hex(at, 4), t});
  }
  return rows;
}

int DrawWindowRecord(WindowRecord& w) { return DrawRows(w, WindowRows()); }

int OpenValues(WinDrawHandler draw, const char* name) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = draw;
  w->name = name;
  // Redrawn completely at every tick.
  w->update = &WIN_KeepUpdating;
  WIN_Open();
  return 1;
}

int CmdPdiag(std::uintptr_t) { return OpenValues(&DrawParser, ":pdiag"); }
int CmdXdiag(std::uintptr_t) { return OpenValues(&DrawLoop, ":xdiag"); }
int CmdWdiag(std::uintptr_t) { return OpenValues(&DrawWindowRecord, ":wdiag"); }

// ---- The table ----------------------------------------------------------------------------------

// The rows of owners above this layer; the last row stays the end row.
constexpr std::size_t kOwnerRows = 24;
CommandEntry g_ownerRows[kOwnerRows] = {};

}  // namespace

void DIAG_FillTestBlock(std::uint8_t* block, std::uint32_t index) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", index);
  std::memcpy(block, digits, 8);
  std::memcpy(block + 8, &index, sizeof index);
  std::memcpy(block + kDiagFileBlock - 8, digits, 8);
}

CommandEntry COM_DiagCommands[] = {
    {kCmdCommand, "DIAGOPT", nullptr, "DIAGOPT ", 0, &CmdDiagOpt, ":diagopt"},
    {kCmdCommand, "PDIAG", nullptr, "  PDIAG  ", 0, &CmdPdiag, ":pdiag"},
    {kCmdCommand, "XDIAG", nullptr, "  XDIAG  ", 0, &CmdXdiag, ":xdiag"},
    {kCmdCommand, "WDIAG", nullptr, "  WDIAG  ", 0, &CmdWdiag, ":wdiag"},
    {kCmdCommand, "UDIAG", nullptr, "  UDIAG  ", 0, &CmdUdiag, ":udiag"},
    {kCmdCommand, "TDIAG", nullptr, "  TDIAG  ", 0, &CmdTdiag, ":tdiag"},
    {kCmdCommand, "QDIAG", nullptr, "  QDIAG  ", 0, &CmdQdiag, ":qdiag"},
    {kCmdCommand, "FDIAGW", nullptr, " FDIAGW  ", 0, &CmdFdiagw, ":fdiagw"},
    {kCmdCommand, "FDIAGWF", nullptr, "FDIAGWF  ", 0, &CmdFdiagwf, ":fdiagwf"},
    {kCmdCommand, "FDIAGR", nullptr, " FDIAGR  ", 0, &CmdFdiagr, ":fdiagr"},
    {kCmdCommand, "COLOR", nullptr, "  COLOR  ", 0, &CmdColor, ":color"},
    {kCmdCommand, "CHSET", nullptr, "  CHSET  ", 0, &CmdChset, ":chset"},
    {kCmdNested, nullptr, nullptr, "  diag   ", CBF_TableValue(g_ownerRows), nullptr, nullptr},
    {kCmdCommand, "DIAG", nullptr, "  DIAG   ", 0, &CmdDiag, ":diag"},
    kEnd,
};

void DIAG_RegisterRows(const CommandEntry* rows) {
  CBF_NoteTableChange();
  for (; rows && rows->flags != 0; ++rows) {
    std::size_t n = 0;
    while (n < kOwnerRows - 1 && g_ownerRows[n].flags != 0 &&
           !(g_ownerRows[n].handler == rows->handler && g_ownerRows[n].value == rows->value &&
             g_ownerRows[n].shortName == rows->shortName))
      ++n;
    if (n >= kOwnerRows - 1) return;
    g_ownerRows[n] = *rows;
  }
}

void DIAG_LockRow(const char* name, int on) { CBF_LockKeyword(g_ownerRows, name, on); }

void DIAG_SetStateSource(DiagStateSource source) { g_stateSource = source; }

void DIAG_HostMessage(const char* hostText, const char* messageText) {
  DIAG_Printf("Host:%s: %s", hostText ? hostText : "", messageText ? messageText : "");
}

void DIAG_DrawWindowNow(WindowRecord& window) {
  window.redraw |= kRedrawFull;
  WIN_DrawPass();
}

void DIAG_SetProgrammingQuery(const DiagProgrammingQuery& query) { g_programming = query; }

void DIAG_AddProgrammingLock(void (*lock)(int on)) {
  if (lock && std::find(g_programmingLocks.begin(), g_programmingLocks.end(), lock) == g_programmingLocks.end())
    g_programmingLocks.push_back(lock);
}

void DIAG_LockProgramming() {
  const auto yes = [](bool (*answer)()) { return answer && answer(); };
  const bool allowed =
      yes(g_programming.programmable) && yes(g_programming.connected) && yes(g_programming.usbOrEthernet);
  const int lock = allowed ? 0 : 1;
  DIAG_LockRow("FLASHPROG", lock);
  for (void (*f)(int) : g_programmingLocks) f(lock);
}
