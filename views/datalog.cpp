/*
 * Records target accesses in a ring in memory, copies them to an optional script file and shows
 * the ring in a window. An access arrives in two steps that share g_log: DATA_LogAccessBegin
 * claims a slot and notes it in current, then DATA_LogAccessData fills in the bytes, so the second
 * call must follow its own first call. A nonzero stopState freezes the ring but not the file,
 * which goes on receiving lines until it is closed. DATA_LogCommand resizes the ring, opens or
 * closes the file, or opens the window, which draws from a copy of the entries.
 */
#include "views/datalog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "tools/filecmd.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr int kDefaultRing = 64;
constexpr std::uint32_t kFileLineBytes = 256;
constexpr std::uint32_t kLogWriteMode = 0x97000000u;

// writeIndex is the slot the next access takes; current is the slot whose data may still arrive,
// or -1 when there is none.
struct LogState {
  std::vector<LogEntry> ring = std::vector<LogEntry>(kDefaultRing);
  int writeIndex = 0;
  int current = -1;
  // Set once writeIndex has returned to 0; from then on the oldest entry is the one at writeIndex
  // instead of slot 0.
  bool wrapped = false;
  int stopState = 0;
  // The access begun last (kept while logging is stopped too).
  AddressValue lastAddress;
  // The data hook passes bytes and a length but no address, width or kind, so the file writer
  // takes those from these fields, even while the ring is stopped.
  std::uint32_t lastLength = 0;
  int lastWidth = 0;
  int lastKind = -1;
  AddressValue previous;  // for hooks without an address
  BufferedFile* file = nullptr;
};
LogState g_log;

// The file must be closed before the assignment, which overwrites the pointer to it.
void LogReset() {
  // A file left open by the previous program state is closed with it.
  if (g_log.file) FILE_Close(g_log.file);
  g_log = LogState{};
}
KvnResetRegistration g_logReset(LogReset);

// Indexed by kind and padded to six characters, so that the columns after the name line up.
constexpr const char* kKindNames[13] = {"READ  ", "WRITE ", "GO    ", "RESET ", "BREAK ", "BPTEST", "BPSET ",
                                        "BPCLR ", "      ", "REG-R ", "REG-W ", "FPU-R ", "FPU-W "};

bool Logging() { return g_log.stopState == 0; }

void WriteFileLine(const std::string& line) {
  if (g_log.file) FILE_WriteLine(g_log.file, line.c_str());
}

// With a length the text is a range whose end is inclusive: offset 0x100 and length 4 give 0x100
// to 0x103. A length of 0 gives the single address, as length - 1 would wrap.
std::string AddressText(const AddressValue& address, std::uint32_t length) {
  char text[64];
  int n;
  if (length > 0) {
    const AddressValue end{address.offset + length - 1, address.access};
    n = EMU_FormatAddressRangeField(text, address, end);
  } else {
    n = EMU_FormatAddressField(text, address);
  }
  return std::string(text, static_cast<std::size_t>(n));
}

// The " D.S " lines of the data of a read or a write.
void WriteDataLines(const std::uint8_t* data, std::uint32_t length) {
  // The width picks the format word of the D.S command; a width not listed here falls back to
  // single bytes without a format word.
  int width = g_log.lastWidth;
  const char* format = " ";
  switch (width) {
    case 2: format = " %W "; break;
    case 3: format = " %TB "; break;
    case 4: format = " %L "; break;
    case 8: format = " %Q "; break;
    default: width = 1; break;
  }
  // Units that do not fill the data evenly are written byte by byte.
  if (length % static_cast<std::uint32_t>(width) != 0) {
    // For example, 6 bytes of width 4 leave a remainder of 2 and are written as six single bytes.
    width = 1;
    format = " ";
  }
  const bool little = EMU_IsLittleEndian() != 0;
  AddressValue at = g_log.lastAddress;
  for (std::uint32_t done = 0; done < length; done += kFileLineBytes) {
    const std::uint32_t n = std::min(kFileLineBytes, length - done);
    std::string line = done == 0 ? "" : " ";
    line += " D.S ";
    char text[64];
    line.append(text, static_cast<std::size_t>(EMU_FormatAddress(text, &at)));
    line += format;
    for (std::uint32_t u = 0; u + static_cast<std::uint32_t>(width) <= n; u += static_cast<std::uint32_t>(width)) {
      // Builds the number that the target's byte order gives these bytes: 12 34 becomes 0x3412 on
      // a little endian target and 0x1234 on a big endian one. The number then stands for the same
      // bytes when the line is run as a command.
      std::uint64_t value = 0;
      for (int i = 0; i < width; ++i) {
        const std::uint8_t b = data[done + u + static_cast<std::uint32_t>(i)];
        const int shift = 8 * (little ? i : width - 1 - i);
        value |= static_cast<std::uint64_t>(b) << shift;
      }
      line.append(text, static_cast<std::size_t>(FMT_Hex64Prefixed(text, static_cast<std::uint32_t>(value),
                                                                    static_cast<std::uint32_t>(value >> 32))));
      line += ' ';
    }
    WriteFileLine(line);
    at.offset += kFileLineBytes;
  }
}

}  // namespace

// Kind 8 has a blank entry in the table to keep the later names at their index, but counts as
// unknown here.
const char* DATA_LogKindName(int kind) {
  if (kind < 0 || kind > 12 || kind == 8) return "";
  return kKindNames[kind];
}

void DATA_LogAccessBegin(const AddressValue* address, std::uint32_t length, int width, int kind) {
  // The no-log flag of the running command (CmdExecFlags bit 2) is set by
  // no command of this build; every access is logged.
  const AddressValue a = address ? *address : g_log.previous;
  // Noted before the stop state is looked at, because the file lines and a later call without an
  // address need them even when the ring takes no entry.
  g_log.lastAddress = a;
  g_log.lastLength = length;
  g_log.lastWidth = width;
  g_log.lastKind = kind;
  g_log.previous = a;
  if (Logging() && !g_log.ring.empty()) {
    LogEntry& e = g_log.ring[static_cast<std::size_t>(g_log.writeIndex)];
    // Clears what the slot held before, so that old bytes and dataValid do not show under the new
    // access if no data follows.
    e = LogEntry{};
    e.address = a;
    e.length = length;
    e.width = width;
    e.kind = kind + 1;
    e.time = OS_GetTimeMs();
    g_log.current = g_log.writeIndex;
    // In a ring of 64, the entry after slot 63 goes to slot 0 and overwrites the oldest one.
    if (++g_log.writeIndex >= static_cast<int>(g_log.ring.size())) {
      g_log.writeIndex = 0;
      g_log.wrapped = true;
    }
  }
  if (g_log.file) WriteFileLine(std::string("// ") + DATA_LogKindName(kind) + " " + AddressText(a, length));
}

void DATA_LogAccessData(const std::uint8_t* data, std::uint32_t length) {
  if (!data) return;
  // current is -1 after a clear, and then the bytes have no entry to go to.
  if (Logging() && g_log.current >= 0 && g_log.current < static_cast<int>(g_log.ring.size())) {
    LogEntry& e = g_log.ring[static_cast<std::size_t>(g_log.current)];
    // The entry keeps the first 8 bytes at most; the file below gets the whole block.
    std::memcpy(e.data, data, std::min<std::uint32_t>(length, 8));
    e.dataValid = 1;
  }
  if (g_log.file && (g_log.lastKind == kDataLogRead || g_log.lastKind == kDataLogWrite))
    WriteDataLines(data, length);
}

void DATA_LogError(int code, const char* text) {
  // Code 1 is left out too: as a stop state that number means a stop by the user.
  if (code == 4 || code == 6 || code == 114 || code == 1) return;
  // A later error does not replace the first code, nor does an error replace a stop by the user.
  if (g_log.stopState == 0) g_log.stopState = code;
  if (g_log.file) WriteFileLine(std::string("// ERROR: ") + (text ? text : ""));
}

// Keeps the ring's size, the open file and the remembered last address; the entries, indexes and
// stop state start afresh.
void DATA_ClearLog() {
  g_log.writeIndex = 0;
  g_log.current = -1;
  g_log.wrapped = false;
  g_log.stopState = 0;
  for (LogEntry& e : g_log.ring) e = LogEntry{};
}

int DATA_LogStopState() { return g_log.stopState; }
void DATA_SetLogStopState(int state) { g_log.stopState = state; }
int DATA_LogSize() { return static_cast<int>(g_log.ring.size()); }
bool DATA_LogFileOpen() { return g_log.file != nullptr; }

std::vector<LogEntry> DATA_LogEntries() {
  std::vector<LogEntry> out;
  const int size = static_cast<int>(g_log.ring.size());
  // With 4 slots, wrapped and writeIndex 1, the order is 1, 2, 3, 0.
  const int first = g_log.wrapped ? g_log.writeIndex : 0;
  for (int i = 0; i < size; ++i) {
    const LogEntry& e = g_log.ring[static_cast<std::size_t>((first + i) % size)];
    // Slots fill in order, so the first empty one ends the entries.
    if (e.kind == 0) break;
    out.push_back(e);
  }
  return out;
}

// ---- The log window ------------------------------------------------------------------------

namespace {

// Measured by formatting a default address, so the column follows the width the formatter gives
// its fields.
int AddressColumnWidth() {
  char text[32];
  return EMU_FormatAddressField(text, AddressValue{});
}

// Resumes with the old entries kept, whereas CLEAR resumes with an empty ring.
int ButtonStart(std::uintptr_t) {
  g_log.stopState = 0;
  return 1;
}
int ButtonStop(std::uintptr_t) {
  g_log.stopState = 1;
  return 1;
}
int ButtonClear(std::uintptr_t) {
  DATA_ClearLog();
  return 1;
}

CommandEntry g_logButtons[] = {
    {kCmdCommand, "START", nullptr, "[:on]Start", 0, &ButtonStart, nullptr},
    {kCmdCommand, "STOP", nullptr, "[:off]Stop", 0, &ButtonStop, nullptr},
    {kCmdCommand, "CLEAR", nullptr, "[:snapshot]Clear", 0, &ButtonClear, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void LogButtons(WindowRecord&, std::vector<WinButton>& buttons) {
  buttons.clear();
  // The row with flags 0 ends the table and must stay last.
  for (const CommandEntry* row = g_logButtons; row->flags != 0; ++row)
    buttons.push_back(WinButton{CBF_Kind(*row), row->label});
}

void Separator(std::uint32_t cell) { WIN_PutCell(cell); }

int DrawLog(WindowRecord& w) {
  const int addressWidth = AddressColumnWidth();
  if (w.redraw & (kRedrawFull | kRedrawPartial)) {
    WIN_SelectArea(kAreaTopHeader);
    WIN_GoTo(0, 0);
    WIN_SetAttribute(kAttrHeader);
    WIN_PutString("access");
    Separator(0xCC10);
    WIN_PutString("address");
    WIN_SetColumn(addressWidth + 7);
    Separator(0xCC10);
    WIN_PutString("width ");
    Separator(0xCC10);
    WIN_PutString("data                     ");
    Separator(0xCC10);
    WIN_PutString("time          ");
    Separator(0xCC10);
    WIN_ClearToEol(kAttrHeader | ' ');
  }
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrPlain);
  const int y0 = WIN_Cursor().firstLine;
  const std::vector<LogEntry> entries = DATA_LogEntries();
  int line = 0;
  // Clamped, since an area without lines would give a negative count.
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  for (; line < static_cast<int>(entries.size()) && line < visible; ++line) {
    const LogEntry& e = entries[static_cast<std::size_t>(line)];
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(kAttrPlain);
    WIN_PutString(DATA_LogKindName(e.kind - 1));
    Separator(kCellSeparator);
    WIN_PutTextView(AddressText(e.address, e.length));
    WIN_SetColumn(7 + addressWidth + 10 + 1);
    Separator(kCellSeparator);
    // Reads, writes and go show a width; the other kinds get six blanks, the room of five digits
    // and the dot.
    if (e.kind - 1 <= kDataLogGo) {
      WIN_PrintDec5(static_cast<std::uint32_t>(e.width));
      WIN_PutChar('.');
    } else {
      WIN_PrintRepeated(' ', 6);
    }
    Separator(kCellSeparator);
    for (std::uint32_t i = 0; i < 8; ++i) {
      if (e.dataValid && i < e.length) {
        WIN_PutText(FMT_HexPair(e.data[i]), 2);
        WIN_PutChar(' ');
      } else {
        WIN_PrintRepeated(' ', 3);
      }
    }
    // Marks an access longer than the 8 bytes an entry can hold.
    WIN_PutChar(e.length >= 9 ? kGlyphTruncated : ' ');
    Separator(kCellSeparator);
    // Milliseconds shown as seconds: 12345 becomes 12.345.
    WIN_PrintDec10(e.time / 1000);
    WIN_PutChar('.');
    WIN_PrintDec3(e.time % 1000);
    Separator(kCellSeparator);
    WIN_ClearToEol(' ');
  }
  // The reason for the stop follows the last entry, and is left out if the entries fill the area.
  if (g_log.stopState != 0 && line < visible) {
    WIN_GoTo(0, y0 + line++);
    WIN_SetAttribute(kAttrNotice);
    WIN_PutString(g_log.stopState == 1 ? "stopped" : EMU_StatusText(g_log.stopState));
    WIN_ClearToEol(kAttrNotice | ' ');
  }
  WIN_GoTo(0, y0 + line);
  WIN_SetAttribute(kAttrPlain);
  WIN_ClearRest();
  return static_cast<int>(entries.size()) > visible ? 2 : 1;
}

void OpenLogWindow() {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return;
  w->draw = &DrawLog;
  w->contentWidth = AddressColumnWidth() + 57;
  // One line more than the ring has slots, for the stop notice.
  w->contentHeight = static_cast<std::int32_t>(g_log.ring.size()) + 1;
  w->screen.softkeySource = &LogButtons;
  w->screen.softkeysChanged = true;
  WIN_Open();
}

}  // namespace

// Both arguments are parsed and checked before the ring or the file is touched. An open file makes
// the command a switch: whatever the arguments, it closes that file and opens neither a new one
// nor the window.
int DATA_LogCommand(std::uintptr_t) {
  // A size is a number; any other word is the file name.
  CBF_SkipBlanks();
  const char first = CBF_ParseText()[CBF_ParseCursor()];
  bool sizeGiven = false;
  std::uint64_t size = 0;
  // An opening parenthesis starts an expression, which counts as a size too.
  if ((first >= '0' && first <= '9') || first == '(') {
    sizeGiven = CBF_ValueArg(" <size>  ") != static_cast<int>(kParEmpty);
    size = CBF_ArgResult().value;
  }
  char path[kPathBuffer] = {};
  const bool fileGiven = CBF_FileArg(path, kCbfFileOptional | 2) != 0 && path[0] != '\0';
  if (sizeGiven && size == 0) CBF_ErrValueTooSmall();
  if (sizeGiven && size > 0x100000) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  if (sizeGiven) {
    if (size != g_log.ring.size()) g_log.ring.assign(static_cast<std::size_t>(size), LogEntry{});
    // Also needed after a resize, as the old indexes could lie beyond a smaller ring.
    DATA_ClearLog();
  } else if (fileGiven) {
    DATA_ClearLog();
  }
  if (g_log.file) {
    BufferedFile* f = g_log.file;
    // Cleared before the close, so that an access or error logged meanwhile finds no file to write
    // to.
    g_log.file = nullptr;
    FILE_Close(f);
    WIN_Message("log file closed.");
  } else if (fileGiven) {
    COM_BackupFile(path);
    g_log.file = FILE_Open(path, kLogWriteMode | kFileErrorMask);
    if (!g_log.file) WIN_Error(FILE_LastErrorKey());
    WIN_Message("log file opened.");
  } else if (!sizeGiven) {
    OpenLogWindow();
  }
  return 1;
}
