// RTOS extensions: the file loader, the loaded image with its per-call data
// copies, the unload, and the EXTension command group.
#include "rtos/taskext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/openpath.h"
#include "core/par.h"
#include "emu/emucmd.h"
#include "emu/emudev.h"
#include "rtos/extcall.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"

namespace {

// The loaded extension.
struct Loaded {
  bool loaded = false;
  ExtFileImage image;
  ExtMemoryRecord record;
  std::uint32_t dataSize = 0;
  std::array<std::uint32_t, kExtParameters> parameters{};
};
Loaded gLoaded;
ExtSettings gSettings;

// The permanent per-call copies of the data image, by their host address;
// the caller that made one owns it and frees it with TASK_ExtFreeCallData.
std::unordered_map<const std::uint8_t*, std::vector<std::uint8_t>> gCallBlocks;

// The file kind of task configuration files (default extension ".kvn").
constexpr int kExtFileKind = 21;

CommandEntry gEmptyOther[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};

std::uint32_t Be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

// A tag of two bytes followed by a 16-bit (upper case) or 32-bit (lower
// case) value; false when neither form is there.
bool ReadSized(ExtReader& r, const char* tag, std::uint32_t& value) {
  std::uint8_t t[2];
  if (!r.Read(t, 2)) return false;
  std::uint8_t v[4];
  if (t[0] == tag[0] && t[1] == tag[1]) {
    if (!r.Read(v, 2)) return false;
    value = Be16(v);
    return true;
  }
  if (t[0] == (tag[0] | 0x20) && t[1] == (tag[1] | 0x20)) {
    if (!r.Read(v, 4)) return false;
    value = PPCSIM_Be32(v);
    return true;
  }
  return false;
}

bool ReadTag(ExtReader& r, const char* tag) {
  std::uint8_t t[4];
  return r.Read(t, 4) && std::memcmp(t, tag, 4) == 0;
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

CommandEntry& OtherRow() {
  CommandEntry* row = EXT_CommandTable;
  while (row[1].flags != 0) ++row;
  return *row;
}

void HideOtherRow() {
  CommandEntry& row = OtherRow();
  row.flags |= kCmdDisabled;
  row.value = CBF_TableValue(gEmptyOther);
  CBF_NoteTableChange();
}

// What the unload and the task core's full reset share: the images and the
// load context go, the group's own commands are hidden again.
void ClearLoaded() {
  EXT_ClearServices();
  EXT_ClearCalls();
  EXT_ClearCommands();
  gLoaded.loaded = false;
  gLoaded.image = ExtFileImage{};
  gLoaded.record = ExtMemoryRecord{};
  gLoaded.dataSize = 0;
  gLoaded.parameters.fill(0);
  HideOtherRow();
}

class FileReader final : public ExtReader {
 public:
  explicit FileReader(BufferedFile* file) : file_(file), length_(FILE_GetLength64(file)) {}
  ~FileReader() override { FILE_Close(file_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  bool Read(void* out, std::size_t n) override {
    if (n == 0) return true;
    const long got = FILE_Read(file_, out, static_cast<long>(n));
    if (got > 0) at_ += static_cast<std::uint64_t>(got);
    return got == static_cast<long>(n);
  }
  std::uint64_t Remaining() const override { return at_ < length_ ? length_ - at_ : 0; }

 private:
  BufferedFile* file_;
  std::uint64_t length_;
  std::uint64_t at_ = 0;
};

bool SourceActive() { return gLoaded.loaded; }

void ResetState() {
  gSettings = ExtSettings{};
  ClearLoaded();
  gCallBlocks.clear();
}
KvnResetRegistration gReset(ResetState);

}  // namespace

bool ExtMemoryReader::Read(void* out, std::size_t n) {
  if (n > size_ - at_) {
    at_ = size_;
    return false;
  }
  if (n) std::memcpy(out, bytes_ + at_, n);
  at_ += n;
  return true;
}

ExtSettings& EXT_Settings() { return gSettings; }

const char* EXT_ParseFile(ExtReader& r, ExtFileImage& out, std::vector<std::string>* progress) {
  out = ExtFileImage{};
  std::uint8_t header[kExtHeaderSize];
  if (!r.Read(header, sizeof header) || std::memcmp(header, "KVNM", 5) != 0) return "wrong file magic";
  const int version = (header[5] - '0') * 65536 + (header[6] - '0') * 256 + (header[7] - '0');
  if (version < 0 || version > kExtMaxVersion) return "invalid extension file version";
  out.version = version;
  const char* name = reinterpret_cast<const char*>(header + kExtNameOffset);
  out.name.assign(name, strnlen(name, kExtHeaderSize - kExtNameOffset));
  if (progress) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", version);
    progress->push_back("Loaded Extension: " + out.name + ", Version: " + digits);
  }

  if (!ReadSized(r, "TL", out.textLength)) return "wrong text length magic";
  {
    std::uint8_t t[2];
    if (!r.Read(t, 2)) return "wrong data length magic";
    std::uint8_t v[10];
    if (t[0] == 'D' && t[1] == 'L') {
      if (!r.Read(v, 2)) return "wrong data length magic";
      out.dataLength = Be16(v);
      out.dataAddress = kExtShortDataAddress;
    } else if (t[0] == 'd' && t[1] == 'l') {
      if (!r.Read(v, 10)) return "wrong data length magic";
      out.dataLength = PPCSIM_Be32(v);
      out.dataAddress = PPCSIM_Be32(v + 6);
    } else {
      return "wrong data length magic";
    }
  }
  if (!ReadSized(r, "EP", out.entryPoint)) return "wrong entry point magic";
  if (version == 3) {
    std::uint8_t t[2];
    std::uint8_t v[6];
    if (!r.Read(t, 2) || t[0] != 'h' || t[1] != 's' || !r.Read(v, 6)) return "wrong heap start magic";
    out.heapStart = PPCSIM_Be32(v);
  } else {
    out.heapStart = out.dataAddress + kExtStackSize;
  }

  // The layout, before anything is allocated: the stack below the data
  // address, the data bytes between it and the heap start, and no segment
  // larger than the file can fill or the cap allows.
  if (out.dataAddress < kExtStackSize) return "invalid data address";
  const std::uint32_t dataLow = out.dataAddress - kExtStackSize;
  if (out.heapStart < out.dataAddress || out.dataLength > out.heapStart - out.dataAddress)
    return "invalid heap start";
  if (dataLow < out.textLength) return "data segment overlaps text segment";
  const std::uint32_t dataSize = out.heapStart - dataLow;
  if (progress) {
    progress->push_back("Text Length:  " + Hex8(out.textLength));
    progress->push_back("Data Length:  " + Hex8(out.dataLength));
    progress->push_back("Data Address: " + Hex8(out.dataAddress));
    progress->push_back("EntryPoint:   " + Hex8(out.entryPoint));
    progress->push_back("Heap Start:   " + Hex8(out.heapStart));
  }
  if (out.textLength > kExtSegmentMax || dataSize > kExtSegmentMax) return "extension segment too large";
  // "TEXT", "DATA" and "KVNE" besides the bytes of both segments.
  if (std::uint64_t{out.textLength} + out.dataLength + 12 > r.Remaining()) return "segment beyond file end";

  if (!ReadTag(r, "TEXT")) return "wrong text start magic";
  out.text.resize(out.textLength);
  if (!r.Read(out.text.data(), out.text.size())) return "wrong data start magic";
  if (!ReadTag(r, "DATA")) return "wrong data start magic";
  out.data.assign(dataSize, 0);
  if (!r.Read(out.data.data() + kExtStackSize, out.dataLength)) return "wrong file end magic";
  if (!ReadTag(r, "KVNE")) return "wrong file end magic";
  return nullptr;
}

// ---- Loading and unloading --------------------------------------------------------------------------

void EXT_LoadFile(const char* path, const std::array<std::uint32_t, kExtParameters>& parameters) {
  EXT_Reset();
  BufferedFile* file = COM_OpenOnPath(path, kFileRead);
  // Else the system directory, by the name as on the search path: the
  // argument was expanded against the current directory.
  if (!file) file = FILE_OpenSystemFile(STR_BaseName(path), kFileRead | kFileErrorMask);
  if (!file) WIN_Error(FILE_LastErrorKey());
  ExtFileImage image;
  std::vector<std::string> progress;
  const char* failure = nullptr;
  {
    FileReader reader(file);
    failure = EXT_ParseFile(reader, image, gSettings.debugLevel != 0 ? &progress : nullptr);
  }
  for (const std::string& line : progress) WIN_Info(line);
  if (failure) {
    WIN_Info(failure);
    WIN_Error("#task_invmagic");
  }

  gLoaded.image = std::move(image);
  const ExtFileImage& im = gLoaded.image;
  ExtMemoryRecord& rec = gLoaded.record;
  rec.textBase = 0;
  rec.textEnd = im.textLength;
  rec.dataLow = im.dataAddress - kExtStackSize;
  rec.dataHigh = im.heapStart;
  rec.dataAddress = im.dataAddress;
  rec.textImage = gLoaded.image.text.data();
  rec.dataImage = gLoaded.image.data.data();
  gLoaded.dataSize = im.heapStart - rec.dataLow;
  gLoaded.parameters = parameters;
  gLoaded.loaded = true;

  ExtMemoryRecord run = rec;
  ExtRunResult result;
  {
    EXT_RunKind() = ext_run::kInit;
    result = EXT_RunInitRoutine(run, im.entryPoint);
  }
  if (result == ExtRunResult::Failed) {
    EXT_Reset();
    return;
  }
  // What the routine wrote into its data segment belongs to the image now.
  rec = run;
}

void EXT_Reset() {
  TaskAwareness& s = TASK_State();
  s.otherMagic = kTaskOtherMagicPlain;
  s.kernelMagic = kTaskKernelMagicPlain;
  if (s.extensionByConfig) {
    // The task core's full reset clears this extension as one of its sources.
    TASK_ResetAll();
    return;
  }
  ++s.awarenessGeneration;
  ClearLoaded();
}

bool EXT_IsLoaded() { return gLoaded.loaded; }
const ExtMemoryRecord& EXT_LoadedRecord() { return gLoaded.record; }
std::uint32_t EXT_DataSegmentSize() { return gLoaded.dataSize; }
const std::array<std::uint32_t, kExtParameters>& EXT_Parameters() { return gLoaded.parameters; }
const ExtFileImage& EXT_LoadedImage() { return gLoaded.image; }

ExtRunResult EXT_RunInitRoutine(ExtMemoryRecord& record, std::uint32_t entry) {
  ExtSimContext context;
  PPCSIM_InitContext(context, record, nullptr, false);
  PPCSIM_Run(context, entry, nullptr);
  if (context.errorFlag != 0) return ExtRunResult::Failed;
  record = context.mem;
  return ExtRunResult::Done;
}

bool EXT_RoutineRunning() { return PPCSIM_RunningContext() != nullptr; }

void EXT_RefuseWhileRunning() {
  if (EXT_RoutineRunning()) WIN_Error("#task_extrun");
}

// ---- Per-call data copies ----------------------------------------------------------------------------

void EXT_CopyDataImage(ExtMemoryRecord& record, ExtCopyMode mode) {
  EXT_CopyDataImage(record, mode, gLoaded.record);
}

void EXT_CopyDataImage(ExtMemoryRecord& record, ExtCopyMode mode, const ExtMemoryRecord& loaded) {
  // An empty record (nothing loaded) gives a zero-filled block of the least size.
  const std::size_t have = loaded.dataImage != nullptr ? loaded.dataHigh - loaded.dataLow : 0;
  const std::size_t size = std::max<std::size_t>(have, kExtStackSize);
  const std::uint8_t* from = nullptr;
  if (mode == ExtCopyMode::Keep) {
    from = record.dataImage;
  } else {
    record = loaded;
    from = loaded.dataImage;
  }
  std::uint8_t* block = nullptr;
  if (mode == ExtCopyMode::Temporary) {
    block = static_cast<std::uint8_t*>(MEM_AllocTempOrDie(size));
    std::memset(block, 0, size);
    if (from) std::memcpy(block, from, have);
  } else {
    std::vector<std::uint8_t> copy(size, 0);
    if (from) std::copy_n(from, have, copy.begin());
    block = copy.data();
    gCallBlocks.emplace(block, std::move(copy));
  }
  record.dataImage = block;
}

void TASK_ExtCopyCallData(ExtMemoryRecord& record) { EXT_CopyDataImage(record, ExtCopyMode::Permanent); }

void TASK_ExtFreeCallData(ExtMemoryRecord& record) {
  if (record.dataImage) gCallBlocks.erase(record.dataImage);
  record.dataImage = nullptr;
}

// ---- The EXTension group -------------------------------------------------------------------------------

int EXT_CmdConfig(std::uintptr_t) {
  EXT_RefuseWhileRunning();
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired | kExtFileKind);
  std::array<std::uint32_t, kExtParameters> values{};
  for (std::uint32_t& value : values) {
    if (CBF_ValueArg(" <value> ") == static_cast<int>(kParEmpty)) break;
    value = static_cast<std::uint32_t>(CBF_ArgResult().value);
  }
  CBF_EndOfArgs();
  EXT_LoadFile(path, values);
  return 1;
}

int EXT_CmdDebug(std::uintptr_t) {
  std::uint32_t level = 0;
  if (CBF_ValueArg(" <level> ") != static_cast<int>(kParEmpty))
    level = static_cast<std::uint32_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  if (level > 2) {
    WIN_Info("Allowed Debug Values: 0/1/2");
    return 1;
  }
  gSettings.debugLevel = static_cast<std::uint8_t>(level);
  return 1;
}

namespace {

std::int32_t OptionalValue(const char* label, std::int32_t absent) {
  std::int32_t value = absent;
  if (CBF_ValueArg(label) != static_cast<int>(kParEmpty)) value = static_cast<std::int32_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  return value;
}

}  // namespace

int EXT_CmdTimeOut(std::uintptr_t) {
  gSettings.timeOut = OptionalValue(" <time> ", kExtDefaultTimeOut);
  WIN_Info("Extension timeout set to " + std::to_string(gSettings.timeOut) + ".");
  return 1;
}

int EXT_CmdMaxVSize(std::uintptr_t) {
  gSettings.maxVSize = OptionalValue(" <lines> ", kExtDefaultMaxVSize);
  WIN_Info("Extension window max vertical size set to " + std::to_string(gSettings.maxVSize) + ".");
  return 1;
}

int EXT_CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EXT_RefuseWhileRunning();
  EXT_Reset();
  return 1;
}

CommandEntry EXT_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "CONFIG", nullptr, " CONFIG  ", 0, &EXT_CmdConfig, "emu:ext.config"},
    {kCmdSubCommand, "DEBUG", nullptr, "  DEBUG  ", 0, &EXT_CmdDebug, "emu:ext.debug"},
    {kCmdSubCommand, "TO", "TIMEOUT", " TimeOut ", 0, &EXT_CmdTimeOut, "emu:ext.to"},
    {kCmdSubCommand, "MVS", "MAXVSIZE", "MaxVSize ", 0, &EXT_CmdMaxVSize, "emu:ext.mvs"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &EXT_CmdReset, "emu:ext.res"},
    {kCmdNested | kCmdDisabled, nullptr, nullptr, "  other  ", CBF_TableValue(gEmptyOther), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void EXT_Register() {
  EMU_FillRow(EMU_RunControlRows, "EXT", CBF_TableValue(EXT_CommandTable), &CBF_SubCommand);
  TaskSource s;
  EXT_FillTaskSource(s);
  s.active = &SourceActive;
  s.reset = &ClearLoaded;
  s.callFunction = &EXT_InvokeNamedFunction;
  TASK_RegisterSource(TaskSourceKind::Extension, s);
  PPCSIM_SetServiceHandler(&EXT_ServiceTrap);
}
