// Data.LOAD and Data.SAVE of the EPROM simulator.
#include "tools/zovload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emumsg.h"
#include "emu/map.h"
#include "tools/zovsrec.h"

namespace {

constexpr std::uint8_t kRead = 10;
constexpr std::uint8_t kWrite = 11;
constexpr std::uint8_t kStatusVerify = 15;
constexpr std::uint32_t kChunk = 4096;
constexpr std::uint32_t kNoEnd = 0xFFFFFFFFu;

struct ZovLoadState {
  AccessWord defaultAccess = kMapDefaultClass;
  // The address argument: offset (a range: its start) and the range end.
  std::uint32_t offset = 0;
  AccessWord access = kMapDefaultClass;
  std::uint32_t end = kNoEnd;
  bool haveEnd = false;
  std::uint32_t cursor = 0;  // the next address a save reads
  bool verify = false;
  bool unmappedSeen = false;
  std::unique_ptr<EmuMessage> message;
};
ZovLoadState g_zov;
void StateReset() {
  const AccessWord access = g_zov.defaultAccess;
  g_zov = ZovLoadState{};
  g_zov.defaultAccess = access;
}
KvnResetRegistration g_zovReset(StateReset);

EmuMessage& Message() {
  if (!g_zov.message) g_zov.message = std::make_unique<EmuMessage>();
  return *g_zov.message;
}

// A failing status as its message key: "#emu_errfatal" with the code as
// two hexadecimal digits, or the key of the codes that have their own.
void ShowStatus(int status) {
  const char* key = "#emu_errfatal";
  switch (status) {
    case 2: key = "#emu_errrun"; break;
    case 128: key = "#emu_errpwrf"; break;
    case 135: key = "#emu_errcnf"; break;
    case 138: key = "#emu_errsysm"; break;
    default: {
      char text[4];
      std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(status) & 0xFF);
      WIN_SetMessageArg(0, text);
    }
  }
  WIN_ShowError(key);
}

void NoteUnmapped(std::uint32_t address) {
  if (g_zov.unmappedSeen) return;
  g_zov.unmappedSeen = true;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", address);
  WIN_SetMessageArg(1, text);
  LOAD_Warning("#zov_unmapped");
}

// One access of at most one mapped block: the bytes it covered (0 on a
// failure, status set).
std::uint32_t AccessBlock(std::uint8_t code, std::uint32_t address, AccessWord access, std::uint8_t* data,
                          std::uint32_t count, int* status) {
  const AddressValue at{address, access};
  AddressValue translated{};
  std::uint32_t contiguous = 0;
  MAP_GetBlock(&at, &translated, &contiguous);
  std::uint32_t n = std::min(count, kChunk);
  if (contiguous > 0) n = std::min(n, contiguous);
  *status = 1;
  if (!(translated.access & kMapModuleClass) || !(translated.access & 0xFF)) {
    if (code == kRead) {
      static constexpr std::uint8_t kPattern[4] = {0xDE, 0xAD, 0xDE, 0xAD};
      for (std::uint32_t i = 0; i < n; ++i) data[i] = kPattern[i & 3];
    } else {
      NoteUnmapped(address);
    }
    return n;
  }
  EmuMessage& m = Message();
  std::memset(m.bytes, 0, kEmuHeaderSize);
  m.SetCode(code);
  m.SetWord(kEmuParam0, translated.offset);
  m.SetWord(kEmuParam1, translated.access);
  m.SetWord(kEmuParam2, n);
  m.SetWord(kEmuParam3, 1);
  m.SetWord(kEmuParam4, 1);
  if (code == kWrite) std::memcpy(m.Payload(), data, n);
  *status = ZOV_ModuleAccess(&m);
  if (*status == 0) *status = 1;
  if (*status != 1) return 0;
  if (code == kRead) std::memcpy(data, m.Payload(), n);
  return n;
}

LoadJob& Job() { return ZOV_LoadJob(); }

int SetVerify(std::uintptr_t value) {
  g_zov.verify = value != 0;
  return 1;
}

CommandEntry g_loadOptions[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "V", "VERIFY", " Verify  ", 1, &SetVerify, nullptr},
    {kCmdOption, "NV", "NOVERIFY", "NoVerify ", 0, &SetVerify, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The optional address or range after the file name.
void LoadAddressArg(int) {
  const int kind = CBF_GetAddressArgument(LOAD_State().saving ? 0x203200u : 0xB300u);
  g_zov.offset = 0;
  g_zov.access = g_zov.defaultAccess;
  g_zov.end = kNoEnd;
  g_zov.haveEnd = false;
  if (kind == static_cast<int>(kParAddressRange)) {
    const AddressValue start = EMU_ResultAddress(0);
    const AddressValue end = EMU_ResultAddress(1);
    if (end.offset < start.offset) CBF_ErrValueTooSmall();
    g_zov.offset = start.offset;
    g_zov.end = end.offset;
    g_zov.haveEnd = true;
  } else if (kind == static_cast<int>(kParAddress)) {
    g_zov.offset = EMU_ResultAddress(0).offset;
  } else if (kind != static_cast<int>(kParEmpty)) {
    g_zov.offset = static_cast<std::uint32_t>(PAR_Result().I());
  }
  g_zov.cursor = g_zov.offset;
  Job().cursor = g_zov.offset;
}

LoadJob MakeJob() {
  LoadJob job;
  job.parseAddressArgs = &LoadAddressArg;
  job.writeBlock = &ZOV_LoadWriteBlock;
  job.readBlock = &ZOV_SaveReadBlock;
  job.blockSize = kChunk;
  job.progressInterval = 1000;
  job.loadOptions = g_loadOptions;
  job.saveOptions = nullptr;
  return job;
}

LoadJob g_job = MakeJob();
void JobReset() { g_job = MakeJob(); }
KvnResetRegistration g_jobReset(JobReset);

LoadDescriptorTable MakeLoadDescriptors() {
  LoadDescriptorTable t{};
  t[kFormatS1] = &ZOV_S1Format;
  t[kFormatS2] = &ZOV_S2Format;
  t[kFormatS3] = &ZOV_S3Format;
  t[kFormatTekHex] = &ZOV_TekHexFormat;
  return t;
}

LoadDescriptorTable MakeSaveDescriptors() {
  LoadDescriptorTable t{};
  // The framework's binary save reads through the job's block source.
  t[kFormatBinary] = &LOAD_BinaryFormat;
  t[kFormatS1] = &ZOV_S1Format;
  t[kFormatS2] = &ZOV_S2Format;
  t[kFormatS3] = &ZOV_S3Format;
  return t;
}

// The tool's job runs while the command runs; the debugger's job is the
// running one again afterwards.
struct RunningJob {
  RunningJob() {
    LOAD_SetCurrentJob(g_job);
    g_zov.unmappedSeen = false;
    g_zov.verify = false;
  }
  ~RunningJob() { LOAD_SetCurrentJob(LOAD_DataJob()); }
  RunningJob(const RunningJob&) = delete;
  RunningJob& operator=(const RunningJob&) = delete;
};

}  // namespace

LoadJob& ZOV_LoadJob() { return g_job; }
const LoadDescriptorTable& ZOV_LoadDescriptors() {
  static const LoadDescriptorTable t = MakeLoadDescriptors();
  return t;
}
const LoadDescriptorTable& ZOV_SaveDescriptors() {
  static const LoadDescriptorTable t = MakeSaveDescriptors();
  return t;
}

void ZOV_SetDefaultAccess(AccessWord access) { g_zov.defaultAccess = access; }
AccessWord ZOV_DefaultAccess() { return g_zov.defaultAccess; }

int ZOV_ReadMemoryBlock(std::uint32_t address, AccessWord access, std::uint8_t* buffer, std::uint32_t count) {
  for (std::uint32_t done = 0; done < count;) {
    int status = 1;
    const std::uint32_t n = AccessBlock(kRead, address + done, access, buffer + done, count - done, &status);
    if (status != 1) return status;
    done += n;
  }
  return 1;
}

int ZOV_WriteMemoryBlock(std::uint32_t address, AccessWord access, const std::uint8_t* buffer, std::uint32_t count,
                         bool verify) {
  std::uint8_t back[kChunk];
  for (std::uint32_t done = 0; done < count;) {
    int status = 1;
    const std::uint32_t at = address + done;
    const std::uint32_t n =
        AccessBlock(kWrite, at, access, const_cast<std::uint8_t*>(buffer + done), count - done, &status);
    if (status != 1) return status;
    if (verify) {
      const AddressValue a{at, access};
      AddressValue translated{};
      std::uint32_t contiguous = 0;
      MAP_GetBlock(&a, &translated, &contiguous);
      const bool mapped = (translated.access & kMapModuleClass) && (translated.access & 0xFF);
      if (mapped) {
        const int r = ZOV_ReadMemoryBlock(at, access, back, n);
        if (r != 1) return r;
        if (std::memcmp(back, buffer + done, n) != 0) return kStatusVerify;
      }
    }
    done += n;
  }
  return 1;
}

int ZOV_LoadWriteBlock(int space, std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
  if ((space & 0xFFFF) >= 256) return 0;
  const std::uint32_t at = address + g_zov.offset;
  std::uint32_t n = length;
  int result = 1;
  if (g_zov.haveEnd) {
    if (at > g_zov.end || at < g_zov.offset) return 0;
    if (static_cast<std::uint64_t>(at) + n - 1 > g_zov.end) {
      n = g_zov.end - at + 1;
      result = 0;
    }
  }
  const int status = ZOV_WriteMemoryBlock(at, g_zov.access, data, n, g_zov.verify);
  if (status != 1) {
    LOAD_State().failed = true;
    ShowStatus(status);
    return -1;
  }
  LOAD_State().bytesDone += n;
  return result;
}

int ZOV_SaveReadBlock(int space, AddressValue* out, std::uint8_t* destination, std::uint32_t* length) {
  if ((space & 0xFFFF) >= 256) return 0;
  if (!g_zov.haveEnd || g_zov.cursor > g_zov.end || g_zov.cursor < g_zov.offset) return 0;
  const std::uint64_t left = static_cast<std::uint64_t>(g_zov.end) - g_zov.cursor + 1;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(*length, left));
  *length = n;
  *out = AddressValue{g_zov.cursor, g_zov.access};
  const int status = ZOV_ReadMemoryBlock(g_zov.cursor, g_zov.access, destination, n);
  if (status != 1) {
    ShowStatus(status);
    return -1;
  }
  LOAD_State().bytesDone += n;
  // The range is done once its last byte is read (the end may be the top of
  // the address space).
  if (n == left) {
    g_zov.haveEnd = false;
  } else {
    g_zov.cursor += n;
  }
  return 1;
}

int ZOV_DataLoad(std::uintptr_t) {
  RunningJob running;
  LoadJob& job = g_job;
  LoadState& state = LOAD_State();
  state.saving = false;
  state.failed = false;
  state.bytesDone = 0;
  try {
    if (!LOAD_DispatchLoad(ZOV_LoadDescriptors(), LOAD_LoadFormatTable)) return 1;
  } catch (...) {
    LOAD_CloseDispatchedFile();
    throw;
  }
  try {
    LOAD_SetStatusText(0, "loading...");
    while (job.ops.load()) {
      LOAD_ShowProgress();
      if (WIN_CheckBreak()) {
        LOAD_CloseLoad();
        LOAD_SetStatusText(0, nullptr);
        WIN_ErrInterrupted();
        return 1;
      }
    }
    LOAD_CloseLoad();
  } catch (...) {
    if (job.file) LOAD_CloseLoad();
    LOAD_SetStatusText(0, nullptr);
    throw;
  }
  LOAD_SetStatusText(0, nullptr);
  LOAD_ShowDoneMessage(false);
  return 1;
}

int ZOV_DataSave(std::uintptr_t) {
  RunningJob running;
  LoadJob& job = g_job;
  LoadState& state = LOAD_State();
  state.saving = true;
  state.failed = false;
  state.bytesDone = 0;
  try {
    if (!LOAD_DispatchSave(ZOV_SaveDescriptors(), LOAD_SaveFormatTable)) {
      state.saving = false;
      return 1;
    }
  } catch (...) {
    LOAD_CloseDispatchedFile();
    state.saving = false;
    throw;
  }
  try {
    // Without a range the block source has no end: nothing to save.
    if (!g_zov.haveEnd) CBF_Error("##cbf_simplerange");
    LOAD_SetProgressTotal(static_cast<std::uint64_t>(g_zov.end) - g_zov.offset + 1);
    LOAD_SetStatusText(0, "saving...");
    while (job.ops.save()) {
      LOAD_ShowProgress();
      if (WIN_CheckBreak()) {
        LOAD_AbandonSave();
        LOAD_SetStatusText(0, nullptr);
        state.saving = false;
        WIN_ErrInterrupted();
        return 1;
      }
    }
    LOAD_CloseSave();
  } catch (...) {
    if (job.file || !job.saveTemp.empty()) LOAD_AbandonSave();
    LOAD_SetStatusText(0, nullptr);
    state.saving = false;
    throw;
  }
  state.saving = false;
  LOAD_SetStatusText(0, nullptr);
  if (state.failed) WIN_Error(nullptr);
  LOAD_ShowDoneMessage(true);
  return 1;
}

namespace {

CommandEntry g_dataTable[] = {
    {kCmdGroup, "LOAD", nullptr, "  LOAD   ", 0, &ZOV_DataLoad, "emu:d.load"},
    {kCmdGroup, "SAVE", nullptr, "  SAVE   ", 0, &ZOV_DataSave, "emu:d.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_rootTable[] = {
    {kCmdGroup, "D", "DATA", "  Data   ", 0, &CBF_SubCommand, "zov:d"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void ZOV_RegisterLoadCommands() {
  g_dataTable[0].value = CBF_TableValue(LOAD_LoadFormatTable);
  g_dataTable[1].value = CBF_TableValue(LOAD_LoadFormatTable);
  g_rootTable[0].value = CBF_TableValue(g_dataTable);
  SystemDeviceOwner owner;
  owner.rootTable = g_rootTable;
  DEV_RegisterOwner(DEV_Zov(), owner);
}
