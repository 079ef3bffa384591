// The STOre writers, the STOre, AutoSTOre and ClipSTOre commands and the
// settings block at the end of data files.
#include "drivers/fdx.h"
#include "tools/store.h"

#include "tools/setupcmd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/emubreakcmd.h"
#include "emu/emuflag.h"
#include "emu/emupulse.h"
#include "emu/emusynch.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "emu/emuvco.h"
#include "emu/mapcmd.h"
#include "core/filecmd.h"
#include "tools/helpwin.h"
#include "tools/hist.h"
#include "tools/hostcmd.h"
#include "tools/hostwin.h"
#include "tools/pattern.h"
#include "tools/zov.h"
#include "trace/art.h"
#include "trace/fdxtrace.h"
#include "trace/logger.h"
#include "trace/methods/anafocus.h"
#include "trace/methods/anasettings.h"
#include "trace/methods/onchip.h"
#include "trace/methods/snoop.h"
#include "trace/methods/trpod.h"
#include "trace/perf/perfcmd.h"
#include "views/register.h"
#include "rtos/task.h"
#include "symbols/spathcmd.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "trace/stream/systrace.h"
#include "window/scr.h"

namespace {

constexpr int kFileKindScript = 4;  // file kind of ".cmm" files
constexpr std::uint32_t kScriptWriteMode =
    kFileWrite | kFileCreate | kFileStartEmpty | kFileText | kFileErrorMask;
constexpr std::size_t kDateMax = 64;
constexpr std::size_t kIdMax = 64;

struct StoreState {
  // The remembered AutoSTOre: its file, its writers and whether the file is
  // the default one in the shared temporary directory.
  std::string autoName;
  std::vector<StoreWriter> autoWriters;
  bool autoPrivate = false;
  // The device that gave AutoSTOre: its writers write its settings.
  SystemDevice* autoDevice = nullptr;
};
StoreState g_store;

void StoreReset() { g_store = StoreState{}; }
KvnResetRegistration g_storeReset(StoreReset);

// ---- Component writers of this module ------------------------------------------------------

int StoreSymbolicOn(std::uintptr_t) {
  COM_SetStoreSymbolic(true);
  return 1;
}

int StoreSymbolicOff(std::uintptr_t) {
  COM_SetStoreSymbolic(false);
  return 1;
}

// The GLOBAL component: the global script macros.
int StoreGlobalMacros(std::uintptr_t) {
  std::string text;
  ZEV_StoreGlobals(text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    COM_StoreLine(text.substr(start, end - start).c_str());
    start = end + 1;
  }
  return 1;
}

constexpr CommandEntry kOkRow{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
constexpr CommandEntry kEndRow{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

constexpr CommandEntry Row(const char* shortName, const char* longName, const char* label, StoreWriter writer,
                           std::uint32_t extra = 0) {
  return CommandEntry{kCmdCommand | extra, shortName, longName, label, 0, writer, nullptr};
}

// The prefix line of a device ("B::"), then an empty line.
void StoreDevicePrefix(const SystemDevice* device) {
  if (!device) return;
  COM_StoreLine(device->prompt);
  COM_StoreNewline();
}

// Parses one component keyword of the table; the row is locked at once, so
// that the same keyword cannot be given twice.
CommandEntry* ComponentKeyword(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(table);
  const std::size_t start = CBF_ParseCursor();
  CBF_ScanKeyword();
  CommandEntry* row = CBF_FindEntry(table);
  if (!row) {
    // Tell a locked (repeated) keyword from an unknown one.
    bool locked = false;
    const char* token = CBF_KeywordToken();
    for (int i = 0; table[i].flags != 0; ++i) {
      const CommandEntry& r = table[i];
      if (r.flags & kCmdDisabled) continue;
      const bool named = (r.shortName && std::strcmp(r.shortName, token) == 0) ||
                         (r.longName && std::strcmp(r.longName, token) == 0);
      if (named && (r.flags & kCmdLocked)) locked = true;
    }
    CBF_SetParseCursor(start);
    CBF_Error(locked ? "##cbf_lockkeyw" : "##cbf_invkeyw");
  }
  CBF_Accept(row);
  row->flags |= kCmdLocked;
  return row;
}

// The default settings file of AutoSTOre: the instance identifier followed by
// "store.cmm" in the temporary directory.
std::string DefaultAutoStoreName() {
  char id[kIdMax] = {};
  SYS_CopyInstanceId(id, sizeof id);
  const std::string name = std::string(id) + "store.cmm";
  char path[kPathBuffer];
  if (FILE_ExpandPathTemp(path, name.c_str())) return {};
  return path;
}

// Runs the settings script that AutoSTOre remembered when it can be read.
// The default file lies in the shared temporary directory: it runs only when
// it is a regular file of this user that nobody else may write.
void RunAutoStoreScript(const std::string& name, bool privateFile) {
  std::uint32_t mode = kFileRead;  // errors are only recorded
  if (privateFile) mode |= kFilePrivate;
  BufferedFile* file = FILE_Open(name.c_str(), mode);
  if (!file) return;
  FILE_Close(file);
  ZEV_LoadScript(name.c_str(), "", 0, nullptr);
}

// Closes a script file without raising its errors (the command is being
// abandoned already).
void CloseQuietly(BufferedFile* file) {
  if (!file) return;
  file->mode &= ~kFileErrorMask;
  FILE_Close(file);
}

// The file that a settings script replaces: the named file, or the file that
// a symbolic link of that name points to (the link stays a link).  A private
// file is never reached through a link.
std::string ScriptTarget(const char* name, bool privateFile) {
  char path[kPathBuffer];
  if (FILE_ExpandPathDefault(path, name)) return name;  // the open reports the name
  if (privateFile) return path;
  char link[kPathBuffer];
  std::memcpy(link, path, sizeof link);
  if (FILE_ReadLink(link) != 1) return path;
  // A relative link counts from the link's own directory.
  char directory[kPathBuffer], base[kPathBuffer], target[kPathBuffer];
  FILE_SplitPath(path, directory, base);
  if (FILE_ExpandPath(target, link, directory)) return path;
  return target;
}

// Writes the header, the components and the end of a settings script to the
// output (a file or the clipboard).
void WriteScriptLines(const StoreWriter* writers, int count) {
  if (COM_StoreDate()) {
    COM_StoreRawLine(COM_ScriptHeader());
    COM_StoreRawLine("");
  }
  SystemDevice* device = DEV_Current();
  if (device && device != DEV_Host()) StoreDevicePrefix(device);
  for (int i = 0; i < count; ++i) {
    if (writers[i]) writers[i](0);
  }
  SystemDevice* lineDevice = DEV_CommandLineDevice();
  if (lineDevice && lineDevice != device) StoreDevicePrefix(lineDevice);
  COM_StoreLine("ENDDO");
}

// A settings script is written beside its file ("<name>.$$$") and takes the
// file's place only when it was written and closed without error: a STOre
// that fails (a full disk, a component that raises) leaves the previous file
// as it was and removes the unfinished one.
void WriteScriptFile(const char* name, const StoreWriter* writers, int count, bool privateFile) {
  const std::string target = ScriptTarget(name, privateFile);
  const std::string temp = target + ".$$$";
  BufferedFile* file = FILE_OpenAs(temp.c_str(), kScriptWriteMode | (privateFile ? kFilePrivate : 0), target.c_str());
  if (!file) WIN_Error(FILE_LastErrorKey());
  COM_SetStoreSink(file, nullptr);
  try {
    WriteScriptLines(writers, count);
    COM_SetStoreSink(nullptr, nullptr);
    // The close writes what is still buffered; it raises its error.
    BufferedFile* written = std::exchange(file, nullptr);
    FILE_Close(written);
  } catch (...) {
    COM_SetStoreSink(nullptr, nullptr);
    if (file) CloseQuietly(file);
    FILE_Delete(temp.c_str(), 0);
    throw;
  }
  // The file layer never renames over a file: the old one is kept as the
  // backup (when backups are on) or removed first.
  COM_BackupFile(target.c_str());
  if (FILE_Stat(target.c_str(), 0) != -1 && FILE_Delete(target.c_str(), 0) != 1) {
    // The old file stays (a directory, a file that may not be removed).
    const std::string key = FILE_LastErrorKey();
    FILE_Delete(temp.c_str(), 0);
    WIN_Error(key.c_str());
  }
  // Should the rename fail now, the new script stays under its temporary name.
  if (FILE_Rename(temp.c_str(), target.c_str(), 0) != 1) WIN_Error(FILE_LastErrorKey());
}

void WriteScript(const char* name, const StoreWriter* writers, int count, bool privateFile) {
  COM_SetStoreSink(COM_StoreSinkFile(), nullptr);
  if (name && *name) {
    WriteScriptFile(name, writers, count, privateFile);
    return;
  }
  SCR_PutClipboardText(0, "");
  try {
    WriteScriptLines(writers, count);
  } catch (...) {
    SCR_PutClipboardText(2, "");
    throw;
  }
  SCR_PutClipboardText(2, "");
}

// ---- Embedded blocks -------------------------------------------------------------------------

// Finds the block that ends the file: its line bytes L.  The block must lie
// inside the file (L + 12 at most its length) and carry both markers.
bool FindBlock(BufferedFile* file, std::uint32_t& lineBytes) {
  if (!file) return false;
  const std::uint64_t length = FILE_GetLength64(file);
  if (length < 12) return false;
  std::uint8_t tail[8];
  if (FILE_Seek64(file, static_cast<std::int64_t>(length - 8)) < 0 || FILE_Read(file, tail, 8) != 8) return false;
  if (std::memcmp(tail + 4, kStoreBlockEnd, 4) != 0) return false;
  const std::uint32_t l = LoadU32LE(tail);
  if (static_cast<std::uint64_t>(l) + 12 > length) return false;
  std::uint8_t head[4];
  if (FILE_Seek64(file, static_cast<std::int64_t>(length - l - 12)) < 0 || FILE_Read(file, head, 4) != 4) return false;
  if (std::memcmp(head, kStoreBlockStart, 4) != 0) return false;
  lineBytes = l;
  return true;
}

// The OS command group is refused while the lines of a data file run; the
// lock state before is restored afterwards.
class OsCommandsLocked {
 public:
  OsCommandsLocked() : row_(CBF_FindByName(COM_HostTable, "OS")) {
    if (row_) {
      before_ = row_->flags & kCmdLocked;
      row_->flags |= kCmdLocked;
    }
  }
  ~OsCommandsLocked() {
    if (row_ && !before_) row_->flags &= ~kCmdLocked;
  }
  OsCommandsLocked(const OsCommandsLocked&) = delete;
  OsCommandsLocked& operator=(const OsCommandsLocked&) = delete;

 private:
  CommandEntry* row_;
  std::uint32_t before_ = 0;
};

}  // namespace

// ---- Embedded blocks -----------------------------------------------------------------------------

int COM_CopyEmbeddedStore(BufferedFile* destination, BufferedFile* source) {
  std::uint32_t l = 0;
  if (!destination || !FindBlock(source, l)) return 1;
  const std::uint64_t length = FILE_GetLength64(source);
  if (FILE_Seek64(source, static_cast<std::int64_t>(length - l - 12)) < 0) return 1;
  std::array<std::uint8_t, 16384> buffer;
  std::uint64_t left = static_cast<std::uint64_t>(l) + 12;
  while (left > 0) {
    const long n = static_cast<long>(std::min<std::uint64_t>(left, buffer.size()));
    if (FILE_Read(source, buffer.data(), n) != n) return 1;
    if (FILE_Write(destination, buffer.data(), n) != n) return 1;
    left -= static_cast<std::uint64_t>(n);
  }
  return 0;
}

std::uint64_t FILE_GetTrailerOffset(BufferedFile* file) {
  if (!file) return 0;
  const std::uint64_t length = FILE_GetLength64(file);
  std::uint32_t l = 0;
  if (!FindBlock(file, l)) return length;
  return length - l - 12;
}

int FILE_RunTrailerScript(BufferedFile* file) {
  std::uint32_t l = 0;
  if (!FindBlock(file, l)) return 1;
  const std::uint64_t length = FILE_GetLength64(file);
  std::vector<char> text;
  try {
    text.resize(static_cast<std::size_t>(l) + 2);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  if (FILE_Seek64(file, static_cast<std::int64_t>(length - l - 8)) < 0) return 1;
  if (l > 0 && FILE_Read(file, text.data(), static_cast<long>(l)) != static_cast<long>(l)) return 1;
  // A line feed behind the lines: the block always ends with a line.
  text[l] = '\n';
  text[l + 1] = '\0';
  OsCommandsLocked locked;
  ZEV_PushTextBlock(text.data(), static_cast<std::size_t>(l) + 1, 0, nullptr, nullptr);
  ZEV_RunTextNow();
  return 0;
}

std::string COM_ScriptHeader() {
  char id[kIdMax] = {};
  char date[kDateMax] = {};
  SYS_CopyInstanceId(id, sizeof id);
  OS_GetDateText(date, sizeof date);
  return std::string("// ") + id + " " + date;
}

// ---- Component tables ------------------------------------------------------------------------------

CommandEntry COM_HostStoreTable[] = {
    kOkRow,
    Row("WTOP", "WINTOP", " WinTOP  ", &COM_StoreWinTop),
    Row("W", "WIN", "   Win   ", &COM_StoreWindows),
    Row("WPAGE", "WINPAGE", " WinPAGE ", &COM_StoreWinPage),
    Row("HIST", "HISTORY", " HISTory ", &HIST_Store),
    Row("BM", nullptr, "BookMark ", nullptr),
    Row("GLOBAL", nullptr, " GLOBAL  ", &StoreGlobalMacros),
    Row("HELP", nullptr, " HELP ", &HLP_StoreSettings),
    Row("SETUP", nullptr, "  SETUP  ", &SETUP_StoreSettings),
    kEndRow,
};

// Rows without a writer belong to components that write nothing yet; rows
// flagged 0x40 are refused.
CommandEntry COM_DebuggerStoreTable[] = {
    kOkRow,
    Row(nullptr, "DEFAULT", " DEFAULT ", &EMU_StoreDefault),
    Row("ALL", nullptr, "   ALL   ", &EMU_StoreAll),
    Row("NAME", nullptr, "  NAME   ", nullptr),
    Row("POD", nullptr, "   POD   ", nullptr),
    Row("VCO", nullptr, "   VCO   ", &EMU_StoreVco),
    Row("X", "EXCEPTION", "eXception", &EMU_StoreException),
    Row("MAP", nullptr, "   MAP   ", &MAP_Store),
    Row("SYS", "SYSTEM", " SYStem  ", &EMU_StoreSystemSettings),
    Row("B", "BREAK", "  Break  ", &EMU_StoreBreakSettings),
    Row("F", "FLAG", "  Flag   ", &FLAG_StoreSetup),
    Row("C", "COUNT", "  Count  ", &COUNT_Store),
    Row("PERF", nullptr, "  PERF   ", &PERF_Store),
    Row("A", "ANALYZER", "Analyzer ", &ANA_StoreSettings),
    Row("AF", "ANALYZERFOCUS", "AnalyzerFocus", &FOCUS_StoreSetup),
    Row("ST", "SYSTEMTRACE", "SystemTrace", &SYSTRACE_StoreRow, kCmdDisabled),
    Row("JX", "JAXTEL", " JaXtel  ", nullptr, kCmdDisabled),
    Row("P", "PORT", "  Port   ", nullptr, kCmdDisabled),
    Row("I", "INTEGRATOR", "Integrator", nullptr, kCmdDisabled),
    Row("P", "PROBE", "  Probe  ", nullptr, kCmdDisabled),
    Row("PATTERN", nullptr, " PATTERN ", &PAT_StoreProbe),
    Row("SNOOP", nullptr, "  SNOOP  ", &SNOOP_Store),
    Row("LOGGER", nullptr, " LOGGER  ", &LOGGER_StoreSettings),
    Row("FDX", nullptr, "   FDX   ", &FDX_StoreSettings),
    Row("ART", nullptr, "   ART   ", &ART_StoreSettings),
    Row("O", "ONCHIP", " Onchip  ", &ONCHIP_StoreSettings),
    Row("LA", nullptr, "   LA    ", nullptr),
    Row("SY", "SYNCH", "  SYnch  ", &SYNCH_Store),
    Row("TO", "TRONCHIP", "TrOnchip ", &TRONCHIP_StoreSetup),
    Row("TP", "TRPOD", "  TrPod  ", &TRPOD_StoreSetup),
    Row("PULS", "PULSE", "  PULSe  ", &EMU_StorePulse),
    Row("PULS2", "PULSE2", " PULSe2  ", &EMU_StorePulse2),
    Row("PULSP", "PULSEP", " PULSeP  ", nullptr),
    Row("R", "REGISTER", "Register ", &REG_StoreRegister),
    Row("RS", "REGSET", " RegSet  ", &REG_StoreRegSet),
    Row("TASK", nullptr, "  TASK   ", &TASK_StoreSetup),
    Row("SPATH", nullptr, "  SPATH  ", &SPATH_StoreSettings),
    Row("SPATHCACHE", nullptr, "SPATHCACHE", &SPATH_StoreCache),
    Row("GROUP", nullptr, "  GROUP  ", nullptr),
    Row("BM", "BOOKMARK", "BookMark ", nullptr),
    Row("S", "SYMBOLIC", "Symbolic ", &StoreSymbolicOn),
    Row("HEX", nullptr, "   HEX   ", &StoreSymbolicOff),
    Row("ND", "NODATE", " NoDate  ", &COM_StoreNoDate),
    Row("WTOP", "WINTOP", " WinTOP  ", &COM_StoreWinTop),
    Row("W", "WIN", "   Win   ", &COM_StoreWindows),
    Row("WPAGE", "WINPAGE", " WinPAGE ", &COM_StoreWinPage),
    Row("HIST", "HISTORY", " HISTory ", &HIST_Store),
    Row("GLOBAL", nullptr, " GLOBAL  ", &StoreGlobalMacros),
    Row("HELP", nullptr, " HELP ", &HLP_StoreSettings),
    Row("SETUP", nullptr, "  SETUP  ", &SETUP_StoreSettings),
    kEndRow,
};

// NODATE acts while the keywords are read (the header comes first).
int COM_StoreNoDate(std::uintptr_t) { return 1; }

CommandEntry* COM_StoreTableOf(const SystemDevice* device) {
  // The stimuli generator has no table of its own yet: it uses the host's.
  if (device && device == DEV_Debugger()) return COM_DebuggerStoreTable;
  if (device && device == DEV_Zov()) return ZOV_StoreTable;
  return COM_HostStoreTable;
}

// ---- Commands ---------------------------------------------------------------------------------------

int COM_StoreCommand(int kind, CommandEntry* table) {
  COM_SetStoreSymbolic(true);
  COM_SetStoreDate(true);
  char path[kPathBuffer] = {};
  bool named = false;
  if (kind != 2) {
    const int flags = kFileKindScript | (kind == 1 ? kCbfFileOptional : kCbfFileRequired);
    named = CBF_FileArg(path, flags) != 0;
  }
  CBF_UnlockTable(table);
  std::vector<StoreWriter> writers;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) {
      CBF_Push(table);  // what a preview offers here
      break;
    }
    CommandEntry* row = ComponentKeyword(table);
    if (row->handler == &COM_StoreNoDate) COM_SetStoreDate(false);
    writers.push_back(row->handler);
  }
  if (writers.empty()) writers.push_back(table[1].handler);
  CBF_EndOfArgs();
  CBF_UnlockTable(table);

  switch (kind) {
    case 0:
      WriteScript(path, writers.data(), static_cast<int>(writers.size()), false);
      break;
    case 2:
      WriteScript(nullptr, writers.data(), static_cast<int>(writers.size()), false);
      break;
    default: {
      const bool privateFile = !named;
      const std::string name = named ? std::string(path) : DefaultAutoStoreName();
      CBF_FinishLine(1);
      g_store.autoName = name;
      g_store.autoWriters = std::move(writers);
      g_store.autoPrivate = privateFile;
      g_store.autoDevice = DEV_Current();
      if (!name.empty()) RunAutoStoreScript(name, privateFile);
      break;
    }
  }
  return 1;
}

int COM_Store(std::uintptr_t) { return COM_StoreCommand(0, COM_StoreTableOf(DEV_Current())); }
int COM_AutoStore(std::uintptr_t) { return COM_StoreCommand(1, COM_StoreTableOf(DEV_Current())); }
int COM_ClipStore(std::uintptr_t) { return COM_StoreCommand(2, COM_StoreTableOf(DEV_Current())); }

CommandEntry COM_StoreCommands[] = {
    {kCmdCommand, "STO", "STORE", "  STOre  ", 0, &COM_Store, ":sto"},
    {kCmdCommand, "ASTO", "AUTOSTORE", "AutoSTOre", 0, &COM_AutoStore, ":asto"},
    {kCmdCommand, "CSTO", "CLIPSTORE", "ClipSTOre", 0, &COM_ClipStore, ":csto"},
    kEndRow,
};

void COM_WriteStoreScript(const char* name, const StoreWriter* writers, int count) {
  WriteScript(name, writers, count, false);
}

void COM_WriteAutoStore() {
  if (g_store.autoName.empty()) return;
  const std::string name = std::move(g_store.autoName);
  g_store.autoName.clear();
  const std::vector<StoreWriter> writers = std::move(g_store.autoWriters);
  g_store.autoWriters.clear();
  // The script is written for the device that gave the command, whichever
  // is current when the program ends.
  const DeviceScope device(g_store.autoDevice);
  WriteScript(name.c_str(), writers.data(), static_cast<int>(writers.size()), g_store.autoPrivate);
}

const std::string& COM_AutoStoreName() { return g_store.autoName; }
