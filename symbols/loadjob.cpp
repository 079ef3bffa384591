// The load framework: the format tables, dispatch and binding, the
// automatic choice of a format, progress, the final message and the loader
// error raisers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "symbols/load.h"
#include "core/filecmd.h"
#include "window/scr.h"

namespace {

// Open modes of the job's file.
constexpr std::uint32_t kLoadReadMode = kFileRead | kFileDeferredClose;
constexpr std::uint32_t kLoadWriteMode =
    kFileRead | kFileWrite | kFileCreate | kFileStartEmpty | kFileDeferredClose;
constexpr std::uint32_t kWholeFileMode = kFileRead | kFileDeferredClose | (kFileErrorMask & ~kFileErrEof);

constexpr std::uint32_t kAutoScanMs = 1280;

struct FormatRow {
  const char* shortName;
  const char* longName;
  const char* label;
};
// The 53 format rows, by format number.
constexpr FormatRow kFormatRows[kLoadFormatRows] = {
    {"B", "BINARY", " Binary  "},       {"DAB", nullptr, "   DAB   "},       {"PH", "PUREHEX", " PureHex "},
    {"IH", "INTELHEX", "IntelHex "},    {"S1", "S1RECORD", "S1record "},    {"S2", "S2RECORD", "S2record "},
    {"S3", "S3RECORD", "S3record "},    {"TH", "TEKHEX", " TekHex  "},      {"AD", "ASCIIDUMP", "AsciiDump"},
    {"AO", "ASCIIOCT", "AsciiOct "},    {"AOP", "ASCIIOCTP", "AsciiOctP"},  {"AOA", "ASCIIOCTA", "AsciiOctA"},
    {"AOS", "ASCIIOCTS", "AsciiOctS"},  {"AH", "ASCIIHEX", "AsciiHex "},    {"AHP", "ASCIIHEXP", "AsciiHexP"},
    {"AHA", "ASCIIHEXA", "AsciiHexA"},  {"AHS", "ASCIIHEXS", "AsciiHexS"},  {"AHC", "ASCIIHEXC", "AsciiHexC"},
    {"AHB", "ASCIIHEXB", "AsciiHexB"},  {"Y", "SYM", "   sYm   "},         {"ASAP2", nullptr, "  ASAP2  "},
    {"BD", "BOUND", "  BounD  "},       {"I", "IEEE", "  Ieee   "},        {"ROF", nullptr, "   ROF   "},
    {"COFF", nullptr, "  COFF   "},     {"U", "UBROF", "  Ubrof  "},       {"VD", "VERSADOS", "VersaDos "},
    {"O", "OMF", "   Omf   "},         {"O2", "OMF2", "   Omf2  "},       {"WS", "COSMIC", " COSMIC  "},
    {"MCDS", nullptr, "  MCDS   "},     {"DBX", nullptr, "   DBX   "},      {"HP", nullptr, "   HP    "},
    {"HC", "HICROSS", " HiCross "},     {"IC", "ICOFF", "  ICoff  "},      {"X", "EXE", "   eXe   "},
    {"SDS", nullptr, "   SDS   "},      {"XC", "XCOFF", "  XCoff  "},      {"AOUT", nullptr, "  AOUT   "},
    {"MC", "MCOFF", "  MCoff  "},      {"MAP", nullptr, "   MAP   "},      {"AIF", nullptr, "   AIF   "},
    {"E", "ELF", "   Elf   "},         {"HT", "HITECH", " HiTech  "},      {"TEK", nullptr, "   TEK   "},
    {"REAL", nullptr, "  REAL   "},     {"SR", "SYSROF", " SysRof  "},     {"AV", "AVOCET", " AVocet  "},
    {"COMFOR", nullptr, " COMFOR  "},   {"SAUF", nullptr, "  SAUF   "},     {"QDSP", nullptr, "  QDSP   "},
    {"SYMBIAN", nullptr, " SYMBIAN "},  {"CORE", nullptr, "  CORE   "},
};

constexpr std::size_t kTableRows = 2 + kLoadFormatRows + 1;

// "emu:d.load." or "emu:d.save." and the short name in lower case ("cosmic"
// for the row WS).
struct HelpKeys {
  std::array<std::string, kLoadFormatRows> load;
  std::array<std::string, kLoadFormatRows> save;
  HelpKeys() {
    for (int n = 0; n < kLoadFormatRows; ++n) {
      std::string tail = std::strcmp(kFormatRows[n].shortName, "WS") == 0 ? "cosmic" : kFormatRows[n].shortName;
      for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      load[static_cast<std::size_t>(n)] = "emu:d.load." + tail;
      save[static_cast<std::size_t>(n)] = "emu:d.save." + tail;
    }
  }
};
const HelpKeys& Keys() {
  static const HelpKeys keys;
  return keys;
}

void FillTable(CommandEntry* table, bool save) {
  table[0] = CommandEntry{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
  table[1] = CommandEntry{kCmdSubCommand, "", nullptr, "  auto   ", 0, save ? &LOAD_SaveAuto : &LOAD_LoadAuto,
                          save ? "emu:d.save." : "emu:d.load."};
  for (int n = 0; n < kLoadFormatRows; ++n) {
    const FormatRow& f = kFormatRows[n];
    const std::string& key = save ? Keys().save[static_cast<std::size_t>(n)] : Keys().load[static_cast<std::size_t>(n)];
    table[2 + n] = CommandEntry{kCmdSubCommand, f.shortName, f.longName, f.label, 0, nullptr, key.c_str()};
  }
  table[kTableRows - 1] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
}

// The six AsciiHex rows follow the four AsciiOct rows.
void AddAsciiFormats(LoadDescriptorTable& t) {
  for (int i = 0; i < 6; ++i) t[static_cast<std::size_t>(kFormatAsciiHex + i)] = &LOAD_AsciiFormats[i];
  for (int i = 0; i < 4; ++i) t[static_cast<std::size_t>(kFormatAsciiOct + i)] = &LOAD_AsciiFormats[6 + i];
}

LoadDescriptorTable MakeLoadDescriptors() {
  LoadDescriptorTable t{};
  t[kFormatBinary] = &LOAD_BinaryFormat;
  t[kFormatDab] = &LOAD_DabFormat;
  t[kFormatPureHex] = &LOAD_PureHexFormat;
  t[kFormatIntelHex] = &LOAD_IntelHexFormat;
  t[kFormatS1] = &LOAD_S1Format;
  t[kFormatS2] = &LOAD_S2Format;
  t[kFormatS3] = &LOAD_S3Format;
  t[kFormatTekHex] = &LOAD_TekHexFormat;
  AddAsciiFormats(t);
  t[kFormatAsciiDump] = &LOAD_AsciiDumpFormat;
  t[kFormatSym] = &LOAD_SymFormat;
  t[kFormatAsap2] = &LOAD_Asap2Format;
  t[kFormatElf] = &ELF_Format;
  t[kFormatCoff] = &COFF_Format;
  return t;
}
LoadDescriptorTable MakeSaveDescriptors() {
  LoadDescriptorTable t{};
  t[kFormatBinary] = &LOAD_BinaryFormat;
  t[kFormatDab] = &LOAD_DabFormat;
  t[kFormatPureHex] = &LOAD_PureHexFormat;
  t[kFormatIntelHex] = &LOAD_IntelHexFormat;
  t[kFormatS1] = &LOAD_S1Format;
  t[kFormatS2] = &LOAD_S2Format;
  t[kFormatS3] = &LOAD_S3Format;
  AddAsciiFormats(t);
  return t;
}

struct JobState {
  LoadJob dataJob;
  LoadJob* current = nullptr;
  LoadState state;
  // The warnings the running load has given (key and arguments): a warning
  // is given once.
  std::unordered_set<std::string> warned;
  LoadPlaceDescriber placeDescriber = nullptr;
};
JobState g_job;

LoadJob MakeDataJob() {
  LoadJob job;
  job.parseAddressArgs = &LOAD_ParseAddressArgs;
  job.writeBlock = [](int, std::uint32_t, const std::uint8_t*, std::uint32_t) -> int {
    LOAD_Error("!!panic: illegal call #7758");
  };
  job.readBlock = &LOAD_ReadBlock;
  job.loadOptions = LOAD_LoadOptionTable;
  job.saveOptions = LOAD_SaveOptionTable;
  return job;
}

void JobReset() {
  // A file the last command left open is closed by the file layer's reset.
  g_job = JobState{};
  g_job.dataJob = MakeDataJob();
  g_job.current = &g_job.dataJob;
}
KvnResetRegistration g_jobReset(JobReset);
struct JobInit {
  JobInit() { JobReset(); }
} g_jobInit;

LoadJob& Job() { return *g_job.current; }
LoadState& State() { return g_job.state; }

std::string Hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

void PutPositionArgs() {
  LOAD_NoteFilePosition();
}

}  // namespace

CommandEntry LOAD_LoadFormatTable[kTableRows];
CommandEntry LOAD_SaveFormatTable[kTableRows];
CommandEntry LOAD_ApuFormatTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "", nullptr, "  auto   ", 0, &LOAD_LoadAuto, "emu:apu.d.load."},
    {kCmdSubCommand, "B", "BINARY", " Binary  ", 0, nullptr, "emu:apu.d.load.b"},
    {kCmdSubCommand, "PH", "PUREHEX", " PureHex ", 1, nullptr, "emu:apu.d.load.ph"},
    {kCmdSubCommand, "IH", "INTELHEX", "IntelHex ", 2, nullptr, "emu:apu.d.load.ih"},
    {kCmdSubCommand, "S1", "S1RECORD", "S1record ", 3, nullptr, "emu:apu.d.load.s1"},
    {kCmdSubCommand, "S2", "S2RECORD", "S2record ", 4, nullptr, "emu:apu.d.load.s2"},
    {kCmdSubCommand, "S3", "S3RECORD", "S3record ", 5, nullptr, "emu:apu.d.load.s3"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
namespace {
struct TableInit {
  TableInit() {
    FillTable(LOAD_LoadFormatTable, false);
    FillTable(LOAD_SaveFormatTable, true);
  }
} g_tableInit;
}  // namespace

const LoadDescriptorTable& LOAD_LoadDescriptors() {
  static const LoadDescriptorTable t = MakeLoadDescriptors();
  return t;
}
const LoadDescriptorTable& LOAD_SaveDescriptors() {
  static const LoadDescriptorTable t = MakeSaveDescriptors();
  return t;
}

// ---- Default operations ---------------------------------------------------------------------

int LOAD_DefaultPrepare() { return 1; }
void LOAD_DoneHook() {}
void LOAD_NotImplemented() { LOAD_Error("#notimp"); }
int LOAD_NotImplementedStep() { LOAD_Error("#notimp"); }

// ---- The job -------------------------------------------------------------------------------------

LoadJob& LOAD_DataJob() { return g_job.dataJob; }
LoadJob& LOAD_CurrentJob() { return Job(); }
void LOAD_SetCurrentJob(LoadJob& job) { g_job.current = &job; }
LoadState& LOAD_State() { return State(); }

void LOAD_InitJob(bool save) {
  g_job.current = &g_job.dataJob;
  LoadJob& job = g_job.dataJob;
  if (save) {
    // Blocks of 4096 bytes, or of one message's payload when that is less.
    job.blockSize = std::min<std::uint32_t>(4096, std::max<std::uint32_t>(EMU_PayloadLimit(), 1));
  } else {
    job.blockSize = EMU_PayloadLimit() ? EMU_PayloadLimit() : kEmuDefaultPayloadLimit;
  }
  if (EMU_SystemConfig().slowJtag) job.blockSize = 256;
  LoadSettings& s = LOAD_Settings();
  s.offset = AddressValue{0, 0x3F100000u};
  s.rangeStart = AddressValue{0, 0x3F100000u};
  s.rangeEnd = AddressValue{0xFFFFFFFFu, 0};
  job.fileName.clear();
}

// ---- Dispatch and binding --------------------------------------------------------------------------

namespace {

int Dispatch(const LoadDescriptorTable& descriptors, CommandEntry* table, bool save) {
  State().descriptors = &descriptors;
  Job().fileName.clear();
  if (table[2].flags != 0) {
    for (int n = 0; table[2 + n].flags != 0; ++n) {
      CommandEntry& row = table[2 + n];
      row.value = static_cast<std::uintptr_t>(n);
      row.handler = save ? &LOAD_SelectSaveFormat : &LOAD_SelectLoadFormat;
      if (n < kLoadFormatSlots && descriptors[static_cast<std::size_t>(n)]) {
        row.flags &= ~kCmdLocked;
      } else {
        row.flags |= kCmdLocked;
      }
    }
  }
  CBF_SubCommand(CBF_TableValue(table));
  if (Job().fileName.empty()) return 0;
  const int r = save ? Job().ops.prepareSave() : Job().ops.prepareLoad();
  if (r == 1) return 1;
  if (save) {
    LOAD_AbandonSave();
  } else {
    LOAD_CloseLoad();
  }
  LOAD_Throw();
}

}  // namespace

int LOAD_DispatchLoad(const LoadDescriptorTable& descriptors, CommandEntry* table) {
  return Dispatch(descriptors, table, false);
}
int LOAD_DispatchSave(const LoadDescriptorTable& descriptors, CommandEntry* table) {
  return Dispatch(descriptors, table, true);
}

int LOAD_SelectLoadFormat(std::uintptr_t formatNumber) {
  State().textFile = false;
  const LoadFormatDescriptor* d = (*State().descriptors)[formatNumber];
  if (!d) CBF_ErrLocked();
  d->resetLoadOptions();
  LOAD_FetchFileName(false);
  d->parseLoadOptions();
  if (Job().loadOptions) CBF_Options(Job().loadOptions);
  CBF_EndOfArgs();
  if (!Job().fileName.empty()) {
    LOAD_OpenForLoad();
    LOAD_BindFormat(*d);
  }
  return 1;
}

int LOAD_SelectSaveFormat(std::uintptr_t formatNumber) {
  State().textFile = false;
  const LoadFormatDescriptor* d = (*State().descriptors)[formatNumber];
  if (!d) CBF_ErrLocked();
  d->resetSaveOptions();
  LOAD_FetchFileName(true);
  d->parseSaveOptions();
  if (Job().saveOptions) CBF_Options(Job().saveOptions);
  CBF_EndOfArgs();
  if (!Job().fileName.empty()) {
    LOAD_OpenForSave();
    LOAD_BindFormat(*d);
  }
  return 1;
}

int LOAD_SaveAuto(std::uintptr_t) {
  State().textFile = false;
  if (!State().lastDescriptor) CBF_Error("#load_noform");
  // The format bound last takes the arguments as when it is named: its
  // address range first, then its own options.
  const LoadFormatDescriptor d = *State().lastDescriptor;
  Job().ops = d;
  Job().ops.resetSaveOptions();
  LOAD_FetchFileName(true);
  Job().ops.parseSaveOptions();
  if (Job().saveOptions) CBF_Options(Job().saveOptions);
  CBF_EndOfArgs();
  if (Job().fileName.empty()) return 1;
  LOAD_OpenForSave();
  LOAD_BindFormat(*State().lastDescriptor);
  WIN_Info(std::string("saving ") + Job().formatName);
  return 1;
}

int LOAD_LoadAuto(std::uintptr_t) {
  State().textFile = false;
  LOAD_FetchFileName(false);
  Job().parseAddressArgs(7);
  if (Job().loadOptions) CBF_Options(Job().loadOptions);
  CBF_EndOfArgs();
  if (Job().fileName.empty()) return 1;
  LOAD_OpenForLoad();
  const std::uint32_t deadline = OS_GetTimeMs() + kAutoScanMs;
  const char* name = LOAD_ChooseFormatName(Job().file, deadline);
  // Text that no format's first bytes place is no memory image: written as
  // binary it would put the characters at address 0.  Its format is named.
  if (std::strcmp(name, "B") == 0) {
    if (FILE_SetPosition(Job().file, 0) < 0) LOAD_Error(FILE_LastErrorKey());
    if (LOAD_IsTextLines(Job().file)) LOAD_Error("#load_textfile");
  }
  const LoadFormatDescriptor* d = LOAD_FindFormatByName(name);
  if (!d) LOAD_Error("#load_wrongform");
  Job().ops = *d;
  Job().ops.resetLoadOptions();
  LOAD_BindFormat(*d);
  if (FILE_SetPosition(Job().file, 0) < 0) LOAD_Error(FILE_LastErrorKey());
  WIN_Info(std::string("loading ") + Job().formatName);
  return 1;
}

const LoadFormatDescriptor* LOAD_FindFormatByName(const char* name) {
  if (!name || !State().descriptors) return nullptr;
  for (int n = 0; n < kLoadFormatRows; ++n) {
    const CommandEntry& row = LOAD_LoadFormatTable[2 + n];
    if (row.flags == 0) break;
    const bool match = (row.shortName && std::strcmp(row.shortName, name) == 0) ||
                       (row.longName && std::strcmp(row.longName, name) == 0);
    if (match) return (*State().descriptors)[static_cast<std::size_t>(n)];
  }
  return nullptr;
}

namespace {

// Reads the first bytes of a file for the automatic choice; -1 at the end
// of the file, on a read error and, when timed, once the deadline has
// passed.
struct ScanReader {
  BufferedFile* file;
  std::uint32_t deadline;
  bool timed = true;
  unsigned count = 0;
  int Next() {
    if (timed && (++count & 0x3FF) == 0 && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) return -1;
    if (file->cursor == file->end) {
      if (FILE_FillBuffer(file, kFileRead) <= 0 || file->cursor == file->end) return -1;
    }
    return *file->cursor++;
  }
};

const char* RecordScan(ScanReader& in, int current) {
  for (;;) {
    while (current == 'S') {
      current = in.Next();
      if (current == '1') return "S1";
      if (current == '2') return "S2";
      if (current == '3') return "S3";
    }
    if (current < 0) return "B";
    if (current != '\n') {
      do {
        current = in.Next();
        if (current < 0) return "B";
      } while (current != '\n');
    }
    current = in.Next();
    if (current < 0) return "B";
  }
}

const char* MarkerScan(ScanReader& in, int current) {
  while (current != 0x02 && current != 0x12) {
    current = in.Next();
    if (current < 0) return "B";
  }
  const int marker = current;
  if (in.Next() != '$' || in.Next() != 'A') return "B";
  int digits = 0;
  bool hex = false;
  for (;;) {
    const int c = in.Next();
    if (c < 0) return "B";
    if (c == '\r' || c == '\n') continue;
    if (c >= '0' && c <= '7') {
      ++digits;
    } else if ((c >= '8' && c <= '9') || (c >= 'A' && c <= 'F')) {
      ++digits;
      hex = true;
    } else if (c == ',') {
      digits = 0;
    } else {
      const bool isHex = hex || digits == 2;
      switch (c) {
        case ' ': return isHex ? "ASCIIHEX" : "ASCIIOCT";
        case '%': return isHex ? "ASCIIHEXP" : "ASCIIOCTP";
        case '\'':
          if (marker == 0x02) return isHex ? "ASCIIHEXA" : "ASCIIOCTA";
          return isHex ? "ASCIIHEXS" : "ASCIIOCTS";
        case '.': return "ASCIIHEXC";
        default: return "B";
      }
    }
  }
}

}  // namespace

const char* LOAD_ChooseFormatName(BufferedFile* file, std::uint32_t deadline) {
  ScanReader in{file, deadline};
  const int first = in.Next();
  switch (first) {
    case 0x01: return "COFF";
    case ':': return "IH";
    case 'J': return "ROF";
    case 'M':
    case 0xA5: return "UBROF";
    case 0x7F: return "ELF";
    case 0xB2: return "OMF";
    case 0xE0: return "I";
    case '$':
    case 'S': return RecordScan(in, first);
    default: return first < 0 ? "B" : MarkerScan(in, first);
  }
}

bool LOAD_IsTextLines(BufferedFile* file) {
  // A fixed number of bytes, so that the answer does not depend on the
  // host's speed.
  ScanReader in{file, 0, false};
  bool lineEnd = false;
  int follow = 0;  // continuation bytes a UTF-8 sequence still needs
  for (std::size_t n = 0; n < kLoadTextCheckBytes; ++n) {
    const int c = in.Next();
    if (c < 0 || c == 0x1A) break;
    if (follow > 0) {
      if ((c & 0xC0) != 0x80) return false;
      --follow;
      continue;
    }
    if (c == '\n') {
      lineEnd = true;
    } else if (c >= 0xC2 && c <= 0xF4) {
      follow = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    } else if (!(c >= 0x20 && c < 0x7F) && c != '\t' && c != '\r' && c != '\f') {
      return false;
    }
  }
  return lineEnd;
}

void LOAD_FetchFileName(bool forSave) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileOptional | (forSave ? 0x800 : 0));
  Job().fileName.assign(path, strnlen(path, kLoadFileNameMax));
}

void LOAD_BindFormat(const LoadFormatDescriptor& descriptor) {
  State().lastDescriptor = &descriptor;
  // The job may hold its own copy already (the automatic choice).
  if (&descriptor != &Job().ops) Job().ops = descriptor;
  Job().formatName.assign(descriptor.name ? descriptor.name : "", 0,
                          std::min(std::strlen(descriptor.name ? descriptor.name : ""), kLoadFormatNameMax));
  Job().withWarnings = false;
  g_job.warned.clear();
}

void LOAD_OpenForLoad() {
  std::uint32_t mode = Job().altOpenMode ? (kLoadReadMode & ~kFileDeferredClose) : kLoadReadMode;
  if (State().textFile) mode |= kFileText;
  BufferedFile* f = FILE_Open(Job().fileName.c_str(), mode);
  if (!f) LOAD_Error(FILE_LastErrorKey());
  Job().file = f;
}

namespace {

// A save goes to a file beside the named one unless the name is something
// other than a regular file (a device, a FIFO), which is written in place.
// A file the user may not write is opened in place too, so that it is
// refused as before rather than replaced.
bool SavesInPlace(const std::string& name) {
  char path[kPathBuffer];
  if (FILE_ExpandPath(path, name.c_str(), FILE_CurrentDir().c_str())) return false;
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  return !S_ISREG(st.st_mode) || access(path, W_OK) != 0;
}

// The ".$$$" name beside a file.
std::string TempBeside(const std::string& name) {
  std::string temp = FILE_ReplaceExtension(name, ".$$$");
  if (FILE_CompareNames(temp.c_str(), name.c_str()) == 0) temp = name + ".$$$";
  return temp;
}

void DropSaveTemp() {
  const std::string temp = std::exchange(Job().saveTemp, std::string());
  if (!temp.empty()) FILE_Delete(temp.c_str(), 0);
}

void CloseFile() {
  BufferedFile* f = Job().file;
  if (!f) return;
  Job().file = nullptr;
  if (FILE_Close(f) != 0) LOAD_WarnIOError();
}

// Gives the complete file beside the name its name; 1 when done.
bool CommitSave() {
  const std::string temp = std::exchange(Job().saveTemp, std::string());
  if (temp.empty()) return true;
  const std::string& name = Job().fileName;
  if (!COM_BackupFile(name.c_str())) {
    FILE_Delete(temp.c_str(), 0);
    WIN_SetMessageArg(kFileNameArgSlot, name);
    LOAD_Warning("#FILE_ERREXIST");
    return false;
  }
  if (FILE_Stat(name.c_str(), 0) != -1 && FILE_Delete(name.c_str(), 0) != 1) {
    const std::string key = FILE_LastErrorKey();
    FILE_Delete(temp.c_str(), 0);
    LOAD_Warning(key.c_str());
    return false;
  }
  if (FILE_Rename(temp.c_str(), name.c_str(), 0) != 1) {
    LOAD_WarnIOError();
    FILE_Delete(temp.c_str(), 0);
    return false;
  }
  return true;
}

}  // namespace

void LOAD_OpenForSave() {
  Job().saveTemp.clear();
  const bool inPlace = SavesInPlace(Job().fileName);
  // In place the backup is made now; beside the name when the save is complete.
  if (inPlace && !COM_BackupFile(Job().fileName.c_str())) {
    WIN_SetMessageArg(kFileNameArgSlot, Job().fileName);
    LOAD_Error("#FILE_ERREXIST");
  }
  std::uint32_t mode = Job().altOpenMode ? (kLoadWriteMode & ~kFileDeferredClose) : kLoadWriteMode;
  if (State().textFile) mode |= kFileText;
  if (!inPlace) Job().saveTemp = TempBeside(Job().fileName);
  const std::string& name = Job().saveTemp.empty() ? Job().fileName : Job().saveTemp;
  BufferedFile* f = FILE_OpenAs(name.c_str(), mode, Job().fileName.c_str());
  if (!f) {
    Job().saveTemp.clear();
    const std::string key = FILE_LastErrorKey();
    WIN_SetMessageArg(kFileNameArgSlot, Job().fileName);
    LOAD_Error(key.c_str());
  }
  Job().file = f;
}

void LOAD_CloseDispatchedFile() {
  BufferedFile* f = Job().file;
  Job().file = nullptr;
  if (f) {
    if (!Job().saveTemp.empty()) f->mode &= ~kFileErrorMask;
    FILE_Close(f);
  }
  DropSaveTemp();
}

void LOAD_CloseLoad() {
  if (Job().ops.closeLoad) Job().ops.closeLoad();
  CloseFile();
}

void LOAD_CloseSave() {
  if (Job().ops.closeSave) Job().ops.closeSave();
  BufferedFile* f = std::exchange(Job().file, nullptr);
  if (f && FILE_Close(f) != 0) {
    LOAD_WarnIOError();
    State().failed = true;
    DropSaveTemp();
    return;
  }
  if (!CommitSave()) State().failed = true;
}

void LOAD_AbandonSave() {
  try {
    if (Job().ops.closeSave) Job().ops.closeSave();
  } catch (...) {
    LOAD_CloseDispatchedFile();
    throw;
  }
  if (Job().saveTemp.empty()) {
    CloseFile();
    return;
  }
  LOAD_CloseDispatchedFile();
}

// ---- Services for the formats ----------------------------------------------------------------------

int LOAD_FillBuffer() {
  BufferedFile* f = Job().file;
  const int r = FILE_FillBuffer(f, kFileRead);
  if (r < 0) LOAD_IOError();
  if (r == 0 || f->cursor == f->end) LOAD_ErrEndOfFile();
  return 0;
}

void LOAD_SetProgressTotal(std::uint64_t n) { State().codeTotal = n; }
void LOAD_SetSymbolTotal(std::uint64_t n) { State().symbolTotal = n; }

void LOAD_SetStatusText(int mode, const char* text) {
  State().statusText = text ? text : "";
  WIN_StatusText(mode, text);
}

void LOAD_ShowProgress() {
  LoadState& s = State();
  const auto scaled = [](std::uint64_t done, std::uint64_t total) {
    if (total > 65536) {
      done /= 256;
      total /= 256;
    }
    if (total == 0) return 0;
    return static_cast<int>(std::min<std::uint64_t>(done * 100 / total, 100));
  };
  int value = 0;
  if (LOAD_Settings().code && s.codeTotal != 0) {
    value = scaled(s.bytesDone, s.codeTotal);
    if (s.bytesDone >= s.codeTotal) {
      if (s.symbolTotal != 0) {
        s.statusText = "loading symbols...";
        s.codeTotal = 0;
      }
      if (!s.saving) LOAD_StartIfGo();
    }
  } else if (s.symbolTotal != 0) {
    value = scaled(s.symbolDone, s.symbolTotal);
  }
  WIN_SetProgress(value, s.statusText.c_str());
}

void LOAD_ShowDoneMessage(bool saved) {
  std::string text = "file '" + Job().fileName + "' (" + Job().formatName + (saved ? ") saved" : ") loaded");
  if (Job().withWarnings) text += " with warnings";
  text += ".";
  if (text.size() > 551) text.resize(551);
  WIN_Message(text);
}

std::size_t LOAD_ReadFileToBuffer(const char* name, std::string& buffer) {
  buffer.clear();
  buffer.shrink_to_fit();
  if (!name || !*name) return 0;
  BufferedFile* f = FILE_Open(name, kWholeFileMode);
  if (!f) WIN_Error(FILE_LastErrorKey());
  const std::uint64_t length = FILE_GetLength64(f);
  if (length > 0x7FFFFFF0u) {
    FILE_Close(f);
    WIN_Error("#FILE_ERRTOLARGE");
  }
  // Room for the length rounded up to 16 and 32 bytes more, zero-filled.
  try {
    buffer.assign(static_cast<std::size_t>((length + 15) / 16 * 16 + 32), '\0');
  } catch (const std::bad_alloc&) {
    FILE_Close(f);
    MEM_FatalOutOfMemory();
  }
  const long n = FILE_Read(f, buffer.data(), static_cast<long>(length));
  if (n < 0 || static_cast<std::uint64_t>(n) != length) {
    FILE_Close(f);
    WIN_Error(FILE_LastErrorKey());
  }
  FILE_Close(f);
  return static_cast<std::size_t>(length);
}

// ---- Raisers -------------------------------------------------------------------------------------------

void LOAD_Warning(const char* key) {
  // A load without warnings so far has given none.
  if (!Job().withWarnings) g_job.warned.clear();
  Job().withWarnings = true;
  std::string identity = key ? key : "";
  for (int slot = 0; slot < kMessageArgSlots; ++slot) {
    identity += '\x1f';
    identity += WIN_MessageArg(slot);
  }
  if (!g_job.warned.insert(std::move(identity)).second) return;
  WIN_ShowError(key);
}

void LOAD_Error(const char* key) {
  Job().withWarnings = true;
  WIN_ShowError(key);
  LOAD_Throw();
}

void LOAD_Throw() { WIN_Throw(); }

void LOAD_OutOfMemory() {
  MEM_ReportOutOfMemory();
  LOAD_Throw();
}

void LOAD_SetPlaceDescriber(LoadPlaceDescriber describer) { g_job.placeDescriber = describer; }

void LOAD_NoteFilePosition() {
  const std::string place = g_job.placeDescriber ? g_job.placeDescriber() : std::string();
  BufferedFile* f = Job().file;
  if (!f) {
    if (!place.empty()) {
      WIN_SetMessageArg(0, Job().fileName);
      WIN_SetMessageArg(1, place);
    }
    return;
  }
  const std::uint32_t tell = FILE_Tell(f);
  const std::uint32_t position = tell ? tell - 1 : 0;
  WIN_SetMessageArg(0, Job().fileName);
  WIN_SetMessageArg(1, place.empty() ? std::to_string(position) : place);
  State().errorFile = Job().fileName;
  State().errorPosition = position;
}

void LOAD_ErrWrongItem() {
  PutPositionArgs();
  LOAD_Error("#load_wrongitem");
}
void LOAD_WarnWrongItem() {
  PutPositionArgs();
  LOAD_Warning("#load_wwrongitem");
}
void LOAD_WarnCompilerBug() {
  PutPositionArgs();
  LOAD_Warning("#load_compbug");
}
void LOAD_WarnWrongLocation() {
  PutPositionArgs();
  LOAD_Warning("#load_wwronglocdesc");
}
void LOAD_ErrSeek() {
  PutPositionArgs();
  LOAD_Error("#load_seekerr");
}
void LOAD_WarnHasRelocations() {
  PutPositionArgs();
  LOAD_Warning("#load_hasreloc");
}
void LOAD_ErrNeedGlobalTypes() {
  PutPositionArgs();
  LOAD_Error("#load_needglobt");
}
void LOAD_ErrEndOfFile() {
  PutPositionArgs();
  LOAD_Error("#FILE_ERREOF");
}
void LOAD_ErrIncons() {
  PutPositionArgs();
  LOAD_Error("#load_incons");
}
void LOAD_ErrorWrongChar(int c) {
  PutPositionArgs();
  char text[4];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(c) & 0xFF);
  WIN_SetMessageArg(2, text);
  LOAD_Error("#load_wrongchar");
}
void LOAD_WarnNoMatch(const char* text) {
  PutPositionArgs();
  WIN_SetMessageArg(2, text ? text : "");
  LOAD_Warning("#load_nomatch");
}
void LOAD_WarnChecksum(std::uint32_t a, std::uint32_t b) {
  PutPositionArgs();
  WIN_SetMessageArg(1, Hex8(a));
  WIN_SetMessageArg(2, Hex8(b));
  LOAD_Warning("#load_checksum");
}
void LOAD_WarnConversion(std::uint32_t v) {
  PutPositionArgs();
  WIN_SetMessageArg(2, Hex8(v));
  LOAD_Warning("#load_conv");
}
void LOAD_ErrInconsistent(int n) {
  WIN_SetMessageArg(1, std::to_string(n));
  LOAD_Error("#load_inconsp");
}
void LOAD_ErrStackOverflow() { LOAD_Error("#load_stackov"); }
void LOAD_ErrWrongSegment() { LOAD_Error("#load_wrongseg"); }
void LOAD_WarnCompilerBugSource() { LOAD_Warning("#load_compbugsrc"); }
void LOAD_WarnMmuTranslation(const char* text) {
  WIN_SetMessageArg(1, text ? text : "");
  LOAD_Warning("#load_mmutr");
}
void LOAD_WarnWithText(const char* key, const char* text) {
  WIN_SetMessageArg(1, text ? text : "");
  LOAD_Warning(key);
}
void LOAD_IOError() {
  const char* key = FILE_LastErrorKey();
  LOAD_Error(key && *key ? key : "#FILE_ERRPHYSICAL");
}
void LOAD_WarnIOError() {
  const char* key = FILE_LastErrorKey();
  LOAD_Warning(key && *key ? key : "#FILE_ERRPHYSICAL");
}
void LOAD_WarnFrameOverlap(std::uint32_t v, const char* text) {
  WIN_SetMessageArg(0, text ? text : "");
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%X", v);
  WIN_SetMessageArg(1, hex);
  LOAD_Warning("#load_frameoverlap");
}
