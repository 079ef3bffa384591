// The FLASHFILE device: its settings, the 64-byte parameter block on the
// routine runner, and the commands CONFIG, TARGET, RESet, UNLOCK, ERASE,
// LOAD, LOADSPARE, SAVE, SAVESPARE and GETID.
#include "flash/flashfiledev.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "symbols/load.h"
#include "trace/cts.h"
#include "window/scr.h"

namespace {

constexpr std::uint32_t kDefaultBuffer = 4096;
constexpr std::uint32_t kCodeSaveExtra = 5120;
constexpr std::size_t kMaxImage = 0x100000;
constexpr std::uint32_t kMainAlignment = 2048;
constexpr std::uint32_t kSpareAlignment = 64;
// "#emu_errtime": a run that did not stop in time, and any failed chunk of
// a read.
constexpr int kStatusTimeout = 6;
constexpr int kFileKindBnk = 12;
constexpr int kFileKindBin = 24;

FlashFileSettings& S() { return FLASHFILE_Settings(); }

FlashFileSettings MakeSettings() {
  FlashFileSettings s;
  s.routine.blockSize = kFlashFileBlockSize;
  return s;
}

void PutU64(std::uint8_t* out, std::uint64_t v, bool little) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (little ? 8 * i : 56 - 8 * i));
}
std::uint64_t GetU64(const std::uint8_t* in, bool little) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(in[i]) << (little ? 8 * i : 56 - 8 * i);
  return v;
}

// ---- Runs -----------------------------------------------------------------------------------

// Runs need both areas: the data area takes the block, the code area the
// start of the algorithm.
void RequireAreas() {
  const FlashTargetSettings& r = S().routine;
  if (r.codeAddress < 0 || r.dataAddress < 0) WIN_Error("#flash_notset");
}

FlashFileParameterBlock BlockFor(std::uint64_t address, std::uint64_t length, std::uint32_t command) {
  FlashFileParameterBlock b;
  b.deviceAddress = address;
  for (int i = 0; i < 3; ++i) b.config[i] = S().config[i];
  b.length = length;
  b.command = command;
  return b;
}

// One run of the algorithm: the block (and the data of a run to the
// device) written, the algorithm run and the block (and the data of a run
// from the device) read back.  0 done, 1 algorithm error (shown as a
// warning).  A failed message raises, and so does a run that has not
// stopped within the run time-out ("#emu_errtime"); the session of the
// caller restores the target all the same.
int Run(const FlashFileParameterBlock& block, std::uint8_t* data, std::uint32_t length, bool toDevice,
        bool withData) {
  FlashTargetSettings& r = S().routine;
  const bool little = EMU_IsLittleEndian() != 0;
  const std::uint32_t sent = kFlashFileBlockSize + (toDevice ? length : 0);
  std::vector<std::uint8_t> bytes((sent + 7) & ~7u, 0);
  FLASHFILE_EncodeBlock(block, little, bytes.data());
  if (toDevice && length) std::memcpy(bytes.data() + kFlashFileBlockSize, data, length);
  FlashRoutineRun run;
  run.timeoutMs = S().runTimeoutMs;
  run.timeoutStatus = kStatusTimeout;
  run.statusOffset = 56;
  run.failAddress = static_cast<std::uint32_t>(block.deviceAddress);
  FLASH_RoutineRun(r, bytes.data(), static_cast<std::uint32_t>(bytes.size()), run);
  std::uint8_t answer[kFlashFileBlockSize];
  FLASH_RoutineReadData(r, 0, answer, kFlashFileBlockSize);
  const FlashFileParameterBlock back = FLASHFILE_DecodeBlock(answer, little);
  if (!toDevice && length) FLASH_RoutineReadData(r, kFlashFileBlockSize, data, length);
  S().skipCount = static_cast<std::uint32_t>(back.result);
  if (const char* key = FLASHFILE_StatusKey(back.command, static_cast<std::uint32_t>(block.command), withData)) {
    WIN_Warning(key);
    return 1;
  }
  return 0;
}

// ---- Arguments ------------------------------------------------------------------------------

struct DeviceRange {
  bool given = false;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  // The whole 64-bit space counts as one byte less than it has.
  std::uint64_t Length() const { return end - start == UINT64_MAX ? UINT64_MAX : end - start + 1; }
};

DeviceRange RangeArg(bool required) {
  DeviceRange r;
  const int type = CBF_TypedArg(kParRange | kParEmpty, " <range> ");
  if (type == static_cast<int>(kParEmpty)) {
    if (required) CBF_ErrorAtArg("##cbf_morearg");
    return r;
  }
  const CbfArgResult& a = CBF_ArgResult();
  r.given = true;
  r.start = std::min(a.from, a.to);
  r.end = std::max(a.from, a.to);
  return r;
}

int OptBadBlocks(std::uintptr_t) {
  S().badBlocks = true;
  return 1;
}

CommandEntry g_eraseOptions[] = {
    {kCmdOption, "EBB", "ERASEBADBLOCKS", "EraseBadBlocks", 0, &OptBadBlocks, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_loadOptions[] = {
    {kCmdOption, "WBB", "WRITEBADBLOCKS", "WriteBadBlocks", 0, &OptBadBlocks, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Commands -------------------------------------------------------------------------------

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

int CmdConfig(std::uintptr_t) {
  AddressValue given[3] = {};
  bool present[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (CBF_GetAddressArgument(kParAddress | kAdrEmpty | kAdrData) == static_cast<int>(kParAddress)) {
      present[i] = true;
      given[i] = EMU_ResultAddress(0);
    }
  }
  CBF_EndOfArgs();
  for (int i = 0; i < 3; ++i) {
    if (present[i]) EMU_ResolveDataAccess(&given[i]);
    S().config[i] = present[i] ? given[i].offset : kFlashFileNoAddress;
    S().configAccess[i] = present[i] ? given[i].access : 0;
  }
  return 1;
}

int CmdTarget(std::uintptr_t) {
  FlashTargetSettings& r = S().routine;
  FlashTargetArgs a = FLASH_ParseTargetArgs(kCbfFileOptional | kFileKindBin);
  // A data range must hold the stack, a block and the smallest buffer.
  if (a.dataRange) {
    const std::uint64_t size = (static_cast<std::uint64_t>(a.dataEnd.offset) - a.data.offset + 1) & ~std::uint64_t{7};
    if (size < r.stackSize + 2112u) CBF_ErrValueTooSmall();
    if (size > 0xFFFF8u && size != 0x100000u) CBF_ErrValueTooLarge();
  }
  const bool rangeForm = a.rangeForm, dataRange = a.dataRange, bufferGiven = a.bufferGiven;
  const bool codeGiven = a.codeGiven;
  bool dataGiven = a.dataGiven;
  AddressValue code = a.code, codeEnd = a.codeEnd, data = a.data, dataEnd = a.dataEnd;
  const std::uint64_t buffer = a.buffer;
  const char* path = a.path.c_str();

  // The algorithm is read and checked before the settings change: a
  // refused file leaves the areas as they were.
  std::string image;
  if (path[0] != '\0') image.resize(LOAD_ReadFileToBuffer(path, image));
  // An algorithm is a small program: a file larger than any target area it
  // could run in is refused before its save buffer is made.
  if (image.size() > kMaxImage) CBF_ErrValueTooLarge();
  const std::uint64_t rangeSize = rangeForm ? static_cast<std::uint64_t>(codeEnd.offset) - code.offset + 1 : 0;
  const std::uint64_t codeSize = rangeSize & ~std::uint64_t{7};
  std::uint64_t codeLength = codeSize;
  if (!image.empty()) {
    codeLength = ((image.size() + 7) & ~std::uint64_t{7}) + 16;
    // The algorithm, with the breakpoint behind it, must fit its range.
    if (rangeForm && codeLength > codeSize) CBF_ErrValueTooLarge();
  }

  // A restoration that is still due happens before the areas move.
  FLASH_RoutineRestore(r);
  if (a.stackGiven) r.stackSize = a.stackSize;
  r.bufferSize = 0;
  r.savedLength = 0;
  r.codeSave = {};
  r.dataSave = {};
  r.image = std::move(image);
  std::uint64_t dataSize = 0;
  if (rangeForm && !dataRange) {
    std::uint64_t used = codeLength;
    if (used == 0) used = std::min<std::uint64_t>((codeSize / 2) & ~std::uint64_t{7}, 4112);
    data = AddressValue{code.offset + static_cast<std::uint32_t>(used), code.access};
    dataGiven = true;
    dataSize = codeSize - std::min(used, codeSize);
  } else if (dataRange) {
    dataSize = (static_cast<std::uint64_t>(dataEnd.offset) - data.offset + 1) & ~std::uint64_t{7};
  }
  r.codeSize = static_cast<std::uint32_t>(codeLength);
  r.download = codeSize != 0 || codeLength != 0;
  std::uint64_t size = 0;
  if (rangeForm) {
    const std::int64_t b = static_cast<std::int64_t>(dataSize) - r.stackSize - kFlashFileBlockSize;
    size = b > 0 ? static_cast<std::uint64_t>(b) : 0;
  } else if (bufferGiven) {
    size = std::min<std::uint64_t>(buffer, EMU_PayloadLimit());
  }
  r.bufferSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size & ~std::uint64_t{kMainAlignment - 1},
                                                                     kFlashFileMaxBuffer));
  if (r.download) {
    r.codeSave.assign(r.codeSize + kCodeSaveExtra, 0);
    // The whole data area a run uses is saved: stack, buffer and block.
    r.dataSave.assign(std::max<std::uint32_t>(
                          0x4400, (r.stackSize + FLASHFILE_BufferSize() + kFlashFileBlockSize + 3) & ~3u),
                      0);
  }
  if (codeGiven) {
    EMU_ResolveProgramAccess(&code);
    r.codeAddress = code.offset;
    r.codeAccess = code.access;
  }
  if (dataGiven) {
    EMU_ResolveDataAccess(&data);
    r.dataAddress = data.offset;
    r.dataAccess = data.access;
  }
  r.targeted = r.codeAddress >= 0 || r.dataAddress >= 0;
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  FlashTargetSettings& r = S().routine;
  FLASH_RoutineRestore(r);
  r.bufferSize = 0;
  r.codeSize = 0;
  r.download = false;
  r.targeted = false;
  r.image.clear();
  r.codeAddress = -1;
  r.dataAddress = -1;
  for (std::uint32_t& c : S().config) c = kFlashFileNoAddress;
  return 1;
}

int CmdUnlock(std::uintptr_t) {
  const DeviceRange range = RangeArg(true);
  CBF_EndOfArgs();
  RequireAreas();
  FlashTargetSession session(S().routine);
  WIN_StatusText(-2, "unlocking flashfile...");
  WIN_Service();
  Run(BlockFor(range.start, range.Length(), kFlashFileUnlock), nullptr, 0, false, false);
  session.Close();
  WIN_StateMessage("FLASHFILE unlock done.");
  return 1;
}

int CmdErase(std::uintptr_t) {
  S().badBlocks = false;
  const DeviceRange range = RangeArg(true);
  CBF_Options(g_eraseOptions);
  CBF_EndOfArgs();
  RequireAreas();
  FlashTargetSession session(S().routine);
  WIN_StatusText(-2, "erasing flashfile...");
  WIN_Service();
  Run(BlockFor(range.start, range.Length(), S().badBlocks ? kFlashFileEraseAll : kFlashFileErase), nullptr, 0,
      false, false);
  session.Close();
  WIN_StateMessage("FLASHFILE erase done.");
  return 1;
}

int CmdGetId(std::uintptr_t) {
  CBF_EndOfArgs();
  RequireAreas();
  FlashTargetSession session(S().routine);
  WIN_StatusText(-2, "getting device id...");
  WIN_Service();
  std::uint8_t id[4] = {};
  Run(BlockFor(0, 4, kFlashFileReadId), id, 4, false, true);
  session.Close();
  std::uint32_t manufacturer = 0, device = 0;
  FLASHFILE_DecodeId(id, EMU_IsLittleEndian() != 0, &manufacturer, &device);
  DIAG_Printf("Manufacturer ID = 0x%X, Device ID = 0x%X", manufacturer, device);
  return 1;
}

// The progress scale value (0 to 200) of done out of total.
int Share(std::uint64_t done, std::uint64_t total) {
  return total ? static_cast<int>(static_cast<double>(done) * 200.0 / static_cast<double>(total)) : 0;
}

struct FileCloser {
  void operator()(BufferedFile* f) const {
    if (f) FILE_Close(f);
  }
};
using FileHandle = std::unique_ptr<BufferedFile, FileCloser>;

// SAVE and SAVESPARE (value: 1 spare), LOAD and LOADSPARE.
int CmdSave(std::uintptr_t value) {
  const bool spare = value != 0;
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired | kFileKindBnk | 0x800);
  const DeviceRange range = RangeArg(true);
  CBF_EndOfArgs();
  RequireAreas();
  if (!COM_BackupFile(path)) return 1;
  FileHandle file(FILE_Open(path, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty));
  if (!file) WIN_Error(FILE_LastErrorKey());
  const char* busy = spare ? "saving flashfile spare area..." : "saving flashfile...";
  WIN_SetProgress(0, busy);
  WIN_Service();
  const std::uint64_t length = range.Length();
  const std::uint32_t alignment = spare ? kSpareAlignment : kMainAlignment;
  std::vector<std::uint8_t> buffer(FLASHFILE_BufferSize());
  FlashTargetSession session(S().routine);
  int result = 0;
  for (std::uint64_t offset = 0; offset < length && result == 0;) {
    std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), length - offset));
    if (offset == 0) chunk = FLASHFILE_FirstChunk(range.start, chunk, alignment);
    WIN_SetProgress(Share(offset, length), busy);
    result = Run(BlockFor(range.start + offset, chunk, spare ? kFlashFileReadSpare : kFlashFileReadMain),
                 buffer.data(), chunk, false, true);
    if (result != 0) break;
    const long written = FILE_Write(file.get(), buffer.data(), chunk);
    if (written <= 0) {
      WIN_Warning(written == 0 ? "#file_erreof" : FILE_LastErrorKey());
      result = 1;
      break;
    }
    offset += chunk;
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      result = 1;
    }
  }
  session.Close();
  const int closed = FILE_Close(file.release());
  WIN_SetProgress(200, busy);
  if (closed != 0) WIN_Error(FILE_LastErrorKey());
  if (result == 0) WIN_StateMessage(spare ? "FLASHFILE spare area saved." : "FLASHFILE saved.");
  return 1;
}

int CmdLoad(std::uintptr_t value) {
  const bool spare = value != 0;
  if (!spare) S().badBlocks = false;
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired | kFileKindBnk);
  const DeviceRange range = RangeArg(false);
  if (!spare) CBF_Options(g_loadOptions);
  CBF_EndOfArgs();
  RequireAreas();
  FileHandle file(FILE_Open(path, kFileRead));
  if (!file) WIN_Error(FILE_LastErrorKey());
  const char* busy = "loading flashfile...";
  WIN_SetProgress(0, busy);
  WIN_Service();
  const std::uint64_t start = range.given ? range.start : 0;
  const std::uint64_t fileLength = FILE_GetLength64(file.get());
  // The device offset runs ahead of the file by the bytes of skipped bad
  // blocks: a range bounds the device, without one the file is programmed
  // to its end.
  const std::uint64_t deviceLength = range.given ? range.Length() : UINT64_MAX;
  const std::uint32_t alignment = spare ? kSpareAlignment : kMainAlignment;
  const std::uint32_t command =
      spare ? kFlashFileProgramSpare : (S().badBlocks ? kFlashFileProgramAll : kFlashFileProgramGood);
  std::vector<std::uint8_t> buffer(FLASHFILE_BufferSize());
  FlashTargetSession session(S().routine);
  int result = 0;
  std::uint64_t offset = 0, consumed = 0;
  while (result == 0 && offset < deviceLength && consumed < fileLength) {
    std::uint32_t chunk = static_cast<std::uint32_t>(
        std::min({std::uint64_t{buffer.size()}, deviceLength - offset, fileLength - consumed}));
    if (offset == 0) chunk = FLASHFILE_FirstChunk(start, chunk, alignment);
    WIN_SetProgress(Share(consumed, fileLength), busy);
    const long got = FILE_Read(file.get(), buffer.data(), chunk);
    if (got <= 0) {
      WIN_Warning(got == 0 ? "#file_erreof" : FILE_LastErrorKey());
      result = 1;
      break;
    }
    S().skipCount = 0;
    result = Run(BlockFor(start + offset, static_cast<std::uint64_t>(got), command), buffer.data(),
                 static_cast<std::uint32_t>(got), true, true);
    if (result != 0) break;
    consumed += static_cast<std::uint64_t>(got);
    offset += static_cast<std::uint64_t>(got) + (spare ? 0 : S().skipCount);
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      result = 1;
    }
  }
  session.Close();
  FILE_Close(file.release());
  WIN_SetProgress(200, busy);
  if (result == 0) WIN_StateMessage("FLASHFILE loaded.");
  return 1;
}

}  // namespace

// ---- Protocol ---------------------------------------------------------------------------------

void FLASHFILE_EncodeBlock(const FlashFileParameterBlock& b, bool little, std::uint8_t out[kFlashFileBlockSize]) {
  const std::uint64_t words[8] = {b.deviceAddress, b.config[0], b.config[1], b.config[2],
                                  b.result,        b.length,    b.reserved,  b.command};
  for (int i = 0; i < 8; ++i) PutU64(out + 8 * i, words[i], little);
}

FlashFileParameterBlock FLASHFILE_DecodeBlock(const std::uint8_t in[kFlashFileBlockSize], bool little) {
  FlashFileParameterBlock b;
  b.deviceAddress = GetU64(in, little);
  for (int i = 0; i < 3; ++i) b.config[i] = GetU64(in + 8 + 8 * i, little);
  b.result = GetU64(in + 32, little);
  b.length = GetU64(in + 40, little);
  b.reserved = GetU64(in + 48, little);
  b.command = GetU64(in + 56, little);
  return b;
}

const char* FLASHFILE_StatusKey(std::uint64_t status, std::uint32_t command, bool withData) {
  if (status == 0) return nullptr;
  if (status == command) return "#emu_errflstop";
  switch (status) {
    case 100: return "#emu_errflprogerr";
    case 101:
    case 102: return "#emu_errfleraseerr";
    case 103: return "#emu_errflunlockerr";
    case 104: return "#emu_errfllockerr";
    case 105: return "#emu_errfltimingerr";
    case 106: return "#emu_errflalignerr";
    case 107: return "#emu_errflparterr";
    case 110: return "#emu_errfleccerr";
    case 112: return withData ? "#emu_errflerr" : "#emu_errflprotectederr";
    case 113: return withData ? "#emu_errflerr" : "#emu_errfllockederr";
    case 141:
    case 321: return "#emu_errflnotimperr";
    default: return "#emu_errflerr";
  }
}

void FLASHFILE_DecodeId(const std::uint8_t bytes[4], bool little, std::uint32_t* manufacturer,
                        std::uint32_t* device) {
  const auto word = [&](int i) {
    return little ? static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8))
                  : static_cast<std::uint32_t>((bytes[i] << 8) | bytes[i + 1]);
  };
  *manufacturer = word(0);
  *device = word(2);
}

std::uint32_t FLASHFILE_FirstChunk(std::uint64_t start, std::uint32_t chunk, std::uint32_t alignment) {
  if (chunk <= alignment) return chunk;
  const std::uint64_t end = (start + chunk) & ~std::uint64_t{alignment - 1};
  return end > start ? static_cast<std::uint32_t>(end - start) : chunk;
}

FlashFileSettings& FLASHFILE_Settings() {
  static FlashFileSettings settings = MakeSettings();
  return settings;
}

std::uint32_t FLASHFILE_BufferSize() {
  const std::uint32_t b = S().routine.bufferSize;
  return b ? b : kDefaultBuffer;
}

int FLASHFILE_ReadFlash(std::uint64_t address, bool spare, std::int32_t count, std::uint8_t* out) {
  if (EMU_System().systemState < 5) return EMU_ReportError(4);
  if (EMU_System().runState != 0) return EMU_ReportError(2);
  if (CTS_Active()) return EMU_ReportError(38);
  if (count <= 0) return 1;
  FlashTargetSettings& r = S().routine;
  if (!r.download || r.codeAddress < 0 || r.dataAddress < 0) return EMU_ReportError(121);
  std::vector<std::uint8_t> buffer(kFlashFileMaxBuffer);
  const std::uint32_t alignment = spare ? kSpareAlignment : kMainAlignment;
  // Every exit restores the target: a failed run as well as the last chunk.
  FlashTargetSession session(r);
  for (std::int32_t done = 0; done < count;) {
    std::uint32_t chunk = std::min<std::uint32_t>(FLASHFILE_BufferSize(), static_cast<std::uint32_t>(count - done));
    if (done == 0) chunk = FLASHFILE_FirstChunk(address, chunk, alignment);
    int result = 1;
    try {
      result = Run(BlockFor(address + static_cast<std::uint64_t>(done), chunk,
                            spare ? kFlashFileReadSpare : kFlashFileReadMain),
                   buffer.data(), chunk, false, true);
    } catch (const TrapJump&) {
      // A run that timed out or a message that failed: the caller gets the
      // status of a failed chunk, not the error.
    }
    if (result != 0) {
      session.Close();
      return EMU_ReportError(kStatusTimeout);
    }
    std::memcpy(out + done, buffer.data(), chunk);
    done += static_cast<std::int32_t>(chunk);
  }
  session.Close();
  return 1;
}

CommandEntry FLASHFILE_CommandTable[] = {
    {kCmdSubCommand, "", "STATE", "  state  ", 0, &CmdState, "emu:flashfile."},
    {kCmdSubCommand, "CONF", "CONFIG", " CONFIG  ", 0, &CmdConfig, "emu:flashfile.config"},
    {kCmdSubCommand, "TARGET", nullptr, " TARGET  ", 0, &CmdTarget, "emu:flashfile.target"},
    {kCmdSubCommand, "DUMP", nullptr, "  DUMP   ", 0, &FLASHFILE_CmdDump, "emu:flashfile.dump"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, "emu:flashfile.load"},
    {kCmdSubCommand, "LOADSPARE", nullptr, "  LOADSPARE   ", 1, &CmdLoad, "emu:flashfile.loadspare"},
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &CmdSave, "emu:flashfile.save"},
    {kCmdSubCommand, "SAVESPARE", nullptr, "  SAVESPARE   ", 1, &CmdSave, "emu:flashfile.savespare"},
    {kCmdSubCommand, "E", "ERASE", "  Erase   ", 0, &CmdErase, "emu:flashfile.e"},
    {kCmdSubCommand, "UNLOCK", nullptr, "  UNLOCK   ", 0, &CmdUnlock, "emu:flashfile.unlock"},
    {kCmdSubCommand, "MSYSDLL", nullptr, " MSYSDLL ", 0, &FLASHFILE_CmdMsys, "emu:flashfile.msysdll"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:flashfile.res"},
    {kCmdSubCommand, "GETID", "GETID", "  GETID  ", 0, &CmdGetId, "emu:flashfile.getid"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
