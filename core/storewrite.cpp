#include "core/storewrite.h"

#include <algorithm>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/host/fmt.h"
#include "window/scr.h"

namespace {

// Where the writers' lines go: the open settings script, the embedded block
// of a data file (through its writer) or, without a file, the clipboard.
struct SinkState {
  BufferedFile* output = nullptr;  // null: the clipboard
  StoreBlockWriter writer = nullptr;
  std::uint32_t embeddedBytes = 0;
  bool symbolic = true;
  bool date = true;
};
SinkState g_store;

void SinkReset() { g_store = SinkState{}; }
KvnResetRegistration g_sinkReset(SinkReset);

// The host's line end, as the file layer writes it in text files.
const char* HostLineEnd() {
  switch (FILE_LineEndKind()) {
    case 1:
    case 3:
      return "\r\n";
    case 2:
      return "\r";
    default:
      return "\n";
  }
}

// A writer's command text is cut at the command-line limit.
std::string Cut(std::string text) {
  if (text.size() > kStoreCommandMax) text.resize(kStoreCommandMax);
  return text;
}

}  // namespace

// Writes a header line as it stands (no leading blank).
void COM_StoreRawLine(const std::string& text) {
  if (!g_store.output) {
    SCR_PutClipboardText(1, text + HostLineEnd());
  } else {
    FILE_WriteLine(g_store.output, text.c_str());
  }
}

void COM_StoreLine(const char* text) {
  std::string line = " " + Cut(text ? text : "");
  if (!g_store.output) {
    line += HostLineEnd();
    SCR_PutClipboardText(1, line);
  } else if (g_store.writer) {
    line += '\n';
    g_store.writer(g_store.output, line.data(), static_cast<long>(line.size()));
    g_store.embeddedBytes += static_cast<std::uint32_t>(line.size());
  } else {
    FILE_WriteLine(g_store.output, line.c_str());
  }
}

void COM_StoreNewline() { COM_StoreLine(""); }

void COM_StoreOnOff(const char* command, int flag) {
  COM_StoreLine((std::string(command) + (flag ? " ON" : " OFF")).c_str());
}

void COM_StoreEnable(const char* command, int flag) {
  COM_StoreLine((std::string(command) + (flag ? " ENABLE" : " DISABLE")).c_str());
}

void COM_StoreCapture(const char* command, int flag) {
  COM_StoreLine((std::string(command) + (flag ? " CAPTURE" : " DIRECT")).c_str());
}

void COM_StoreBreakBus(const char* command, int flag) {
  COM_StoreLine((std::string(command) + (flag ? " BREAKBUS0" : " BREAKBUS1")).c_str());
}

void COM_StoreTable(const char* prefix, const CommandEntry* table) {
  for (int i = 0; table && table[i].flags != 0; ++i) {
    const CommandEntry& row = table[i];
    if (row.flags & (kCmdDisabled | kCmdLocked)) continue;
    if (!row.label || !*row.label || !row.value) continue;
    const char* name = row.longName && *row.longName ? row.longName : row.shortName;
    if (!name) continue;
    const std::uint8_t flag = *reinterpret_cast<const std::uint8_t*>(row.value);
    COM_StoreOnOff((std::string(prefix ? prefix : "") + name).c_str(), flag);
  }
}

void COM_StoreDec(const char* command, std::int32_t value) {
  char number[32] = {};
  FMT_DecDot(number, value);
  COM_StoreLine((std::string(command) + " " + number).c_str());
}

namespace {

// command, a blank and n characters of a formatted value.
void StoreFormatted(const char* command, const char* value, int n, const char* text) {
  std::string line = std::string(command) + " " + std::string(value, static_cast<std::size_t>(std::max(n, 0)));
  if (text) line += text;
  COM_StoreLine(line.c_str());
}

}  // namespace

void COM_StoreTime(const char* command, std::int64_t time) {
  char text[32] = {};
  StoreFormatted(command, text, FMT_Time(text, time), nullptr);
}

void COM_StoreSeconds(const char* command, std::int64_t time) {
  char text[48] = {};
  StoreFormatted(command, text, FMT_TimeFullTrim(text, time), nullptr);
}

void COM_StoreHexLine(const char* command, std::uint32_t value, const char* text) {
  char number[16] = {};
  StoreFormatted(command, number, FMT_HexPrefixed(number, value), text);
}

void COM_StoreHex64Line(const char* command, std::uint64_t value, const char* text) {
  char number[24] = {};
  StoreFormatted(command, number,
                 FMT_Hex64Prefixed(number, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)),
                 text);
}

int COM_StoreArg(const char* prefix, const CommandEntry* table, std::uint32_t code) {
  std::string line;
  if (!CBF_KeywordNameOfValue(line, prefix, table, code)) return 0;
  COM_StoreLine(line.c_str());
  return 1;
}

int COM_StoreArgByTable(const char* prefix, const CommandEntry* table, std::uintptr_t word) {
  std::string line;
  if (!CBF_KeywordNameOfTable(line, prefix, table, word)) return 0;
  COM_StoreLine(line.c_str());
  return 1;
}

bool COM_StoreSymbolic() { return g_store.symbolic; }
void COM_SetStoreSymbolic(bool on) { g_store.symbolic = on; }
bool COM_StoreDate() { return g_store.date; }

void COM_SetStoreDate(bool on) { g_store.date = on; }

void COM_SetStoreSink(BufferedFile* file, StoreBlockWriter writer) {
  g_store.output = file;
  g_store.writer = writer;
}
BufferedFile* COM_StoreSinkFile() { return g_store.output; }

// ---- Embedded blocks -----------------------------------------------------------------------------

void COM_BeginEmbeddedStore(BufferedFile* file, StoreBlockWriter writer) {
  g_store.output = file;
  g_store.writer = writer;
  if (writer) writer(file, kStoreBlockStart, 4);
  g_store.embeddedBytes = 0;
}

void COM_EndEmbeddedStore() {
  if (g_store.writer) {
    std::uint8_t count[4];
    StoreU32LE(count, g_store.embeddedBytes);
    g_store.writer(g_store.output, count, 4);
    g_store.writer(g_store.output, kStoreBlockEnd, 4);
  }
  g_store.output = nullptr;
  g_store.writer = nullptr;
}


// ---- The event counter's writer -------------------------------------------------------------

namespace {
// Registered once at start-up; kept across the resets of the writers' state.
CountStoreWriter g_countStore = nullptr;
}  // namespace

void COUNT_RegisterStore(CountStoreWriter writer) { g_countStore = writer; }

int COUNT_Store(std::uintptr_t value) { return g_countStore ? g_countStore(value) : 1; }
