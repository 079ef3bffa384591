// Data.LOAD and Data.SAVE of the EPROM simulator.
#include "tools/zovload.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/map.h"
#include "tools/zov.h"
#include "tools/zovsrec.h"

namespace {

constexpr std::uint32_t kChunk = kZovChunk;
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
};
ZovLoadState g_zov;
void StateReset() {
  const AccessWord access = g_zov.defaultAccess;
  g_zov = ZovLoadState{};
  g_zov.defaultAccess = access;
}
KvnResetRegistration g_zovReset(StateReset);

// The tool's last failing status (ZOV_StatusText) as an error of the job.
void ShowStatus() {
  const ZovState& z = ZOV_State();
  WIN_SetSearchItem(z.argument);
  WIN_ShowError(z.key.c_str());
}

// The first write into unmapped space during the command warns (once); the
// tool's own report after the command is then not needed.
void NoteUnmapped() {
  ZovState& z = ZOV_State();
  if (!z.unmappedWritten) return;
  z.unmappedWritten = false;
  if (g_zov.unmappedSeen) return;
  g_zov.unmappedSeen = true;
  WIN_SetMessageArg(0, ZOV_FormatAddress(z.firstUnmapped));
  LOAD_Warning("#zov_unmapped");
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

// The tool's job runs while the command runs, on the tool's map; the
// debugger's job and map are the current ones again afterwards.
struct RunningJob {
  const MapInstanceScope map{MapInstance::Zov};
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
  const int status = ZOV_WriteMemory(AddressValue{at, g_zov.access}, n, data, g_zov.verify);
  NoteUnmapped();
  if (status != kZovStatusDone) {
    LOAD_State().failed = true;
    ShowStatus();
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
  const int status = ZOV_ReadMemory(AddressValue{g_zov.cursor, g_zov.access}, destination, n);
  if (status != kZovStatusDone) {
    ShowStatus();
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

