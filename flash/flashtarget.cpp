// The target-resident flash routine: FLASH.TARGET, the save and restore of
// target RAM and registers around its runs, and the parameter-block protocol.
#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/file.h"
#include "core/par.h"
#include "core/host/trap.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "flash/flash.h"
#include "flash/flashchip.h"
#include "flash/flashfamily.h"
#include "symbols/load.h"
#include "views/register.h"

namespace {

constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kDataSaveSize = 0x4400;
constexpr std::uint32_t kCodeSaveExtra = 5120;
constexpr std::uint32_t kStopWaitMs = 1000;  // for a routine stopped after its time-out

FlashTargetSettings& T() { return FLASH_TargetSettings(); }

void PutWord(std::uint8_t* out, std::uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (little ? 8 * i : 24 - 8 * i));
}
std::uint32_t GetWord(const std::uint8_t* in, bool little) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (little ? 8 * i : 24 - 8 * i);
  return v;
}

AddressValue Code(const FlashTargetSettings& r, std::uint32_t offset = 0) {
  return AddressValue{static_cast<std::uint32_t>(r.codeAddress) + offset, r.codeAccess};
}
AddressValue Data(const FlashTargetSettings& r, std::uint32_t offset = 0) {
  return AddressValue{static_cast<std::uint32_t>(r.dataAddress) + offset, r.dataAccess};
}
AddressValue Data(std::uint32_t offset = 0) { return Data(T(), offset); }
std::uint32_t BufferSize(const FlashTargetSettings& r) { return r.bufferSize ? r.bufferSize : kBlock; }

// A transfer piece: at most 4096 bytes, and no more than one message of the
// link carries (whole words).
std::uint32_t Piece() { return std::max<std::uint32_t>(std::min(kBlock, EMU_PayloadLimit()) & ~3u, 4); }
std::uint32_t BufferSize() { return BufferSize(T()); }

// Memory transfers in blocks of at most 4096 bytes with access width 4.
void ReadBlocks(AddressValue at, std::uint8_t* out, std::uint32_t length) {
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(Piece(), length - done);
    const AddressValue a{at.offset + done, at.access};
    if (EmuMessage* m = EMU_ReadMemoryAt(&a, n, 4, out + done)) EMU_CheckMessageResult(m);
    done += n;
  }
}
void WriteBlocks(AddressValue at, const std::uint8_t* in, std::uint32_t length) {
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(Piece(), length - done);
    const AddressValue a{at.offset + done, at.access};
    if (EmuMessage* m = EMU_WriteMemoryAt(&a, n, 4, in + done)) EMU_CheckMessageResult(m);
    done += n;
  }
}

void RequireTarget() {
  if (T().codeAddress < 0 && T().dataAddress < 0) WIN_Error("#flash_notset");
}

// Raises the failure of a routine run by its key, at the address when given.
[[noreturn]] void FailAt(int code, std::uint32_t address, AccessWord access) {
  EMU_SetFailingAddress(AddressValue{address, access}, 0);
  EMU_ReportError(code);
  EMU_RaiseLastError();
  WIN_Error(EMU_StatusKey(code));
}

// ---- FLASH.TARGET -----------------------------------------------------------------------------

// A quoted file name may follow the code range where the data range stands.
bool AtFileName() {
  CBF_SkipBlanks();
  return CBF_ParseText()[CBF_ParseCursor()] == '"';
}

FlashTargetArgs* g_parsing = nullptr;  // the arguments the STACKSIZE option goes to

int OptStackSize(std::uintptr_t) {
  if (CBF_ValueArg(" <size>   ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  const std::uint64_t v = CBF_ArgResult().value;
  if (v < 32) CBF_ErrValueTooSmall();
  if (v > 8192) CBF_ErrValueTooLarge();
  g_parsing->stackSize = static_cast<std::uint32_t>(v);
  g_parsing->stackGiven = true;
  return 1;
}

CommandEntry g_targetOptions[] = {
    {kCmdOption, "STACKSIZE", nullptr, "STACKSIZE", 0, &OptStackSize, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

FlashTargetArgs FLASH_ParseTargetArgs(int fileFlags) {
  FlashTargetArgs a;
  const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrEmpty | kAdrProgram | kAdrSimple);
  if (kind == static_cast<int>(kParAddressRange)) {
    a.rangeForm = a.codeGiven = true;
    a.code = EMU_ResultAddress(0);
    a.codeEnd = EMU_ResultAddress(1);
    if (!AtFileName() && CBF_GetAddressArgument(kParAddressRange | kAdrEmpty | kAdrData | kAdrSimple) ==
                             static_cast<int>(kParAddressRange)) {
      a.dataRange = a.dataGiven = true;
      a.data = EMU_ResultAddress(0);
      a.dataEnd = EMU_ResultAddress(1);
    }
  } else {
    if (kind == static_cast<int>(kParAddress)) {
      a.codeGiven = true;
      a.code = EMU_ResultAddress(0);
    }
    if (!AtFileName() &&
        CBF_GetAddressArgument(kParAddress | kAdrEmpty | kAdrData) == static_cast<int>(kParAddress)) {
      a.dataGiven = true;
      a.data = EMU_ResultAddress(0);
    }
    if (!AtFileName() && CBF_ValueArg(" <value> ") != static_cast<int>(kParEmpty)) {
      a.bufferGiven = true;
      a.buffer = CBF_ArgResult().value;
      if (a.buffer < 16) CBF_ErrValueTooSmall();
      if (a.buffer > 0x100000) CBF_ErrValueTooLarge();
    }
  }
  char path[kPathBuffer] = {};
  // An option may stand before the file name too (a file name may begin
  // with "/" itself).
  g_parsing = &a;
  struct Done {
    ~Done() { g_parsing = nullptr; }
  } done;
  CBF_Options(g_targetOptions);
  CBF_FileArg(path, fileFlags);
  CBF_Options(g_targetOptions);
  CBF_EndOfArgs();
  a.path = path;
  return a;
}

int FLASH_CmdTarget(std::uintptr_t) {
  FlashTargetArgs a = FLASH_ParseTargetArgs(kCbfFileOptional);
  const bool rangeForm = a.rangeForm, dataRange = a.dataRange, bufferGiven = a.bufferGiven;
  bool codeGiven = a.codeGiven, dataGiven = a.dataGiven;
  AddressValue code = a.code, codeEnd = a.codeEnd, data = a.data, dataEnd = a.dataEnd;
  const std::uint64_t buffer = a.buffer;
  const char* path = a.path.c_str();

  FlashTargetSettings& t = T();
  FLASH_TargetRestore();  // a pending save is given back before the areas move
  if (a.stackGiven) t.stackSize = a.stackSize;
  t.savedLength = 0;
  t.bufferSize = 0;
  t.codeSave = {};
  t.dataSave = {};
  t.image.clear();
  // The image is as long as the file, not as the buffer that holds it.
  if (path[0] != '\0') t.image.resize(LOAD_ReadFileToBuffer(path, t.image));

  const std::uint64_t rangeSize = rangeForm ? static_cast<std::uint64_t>(codeEnd.offset) - code.offset + 1 : 0;
  std::uint64_t codeSize = 0;
  if (!t.image.empty()) {
    codeSize = ((t.image.size() + 7) & ~std::uint64_t{7}) + 16;
    // The routine must fit the code range it was given.
    if (rangeForm && codeSize > rangeSize) {
      t.image.clear();
      WIN_Error("##cbf_valtoolarge");
    }
  } else if (rangeForm) {
    codeSize = rangeSize & ~std::uint64_t{7};
  }
  t.codeSize = static_cast<std::uint32_t>(codeSize);
  t.download = rangeForm || !t.image.empty();
  if (t.download) {
    t.codeSave.assign(t.codeSize + kCodeSaveExtra, 0);
    t.dataSave.assign(kDataSaveSize, 0);
  }
  const std::uint32_t limit = EMU_PayloadLimit();
  if (rangeForm) {
    std::uint64_t dataSize = 0;
    if (!dataRange) {
      data = AddressValue{code.offset + t.codeSize, code.access};
      dataGiven = true;
      dataSize = rangeSize - t.codeSize;
    } else {
      dataSize = static_cast<std::uint64_t>(dataEnd.offset) - data.offset + 1;
    }
    const std::int64_t b = static_cast<std::int64_t>(dataSize) - t.stackSize - 32;
    t.bufferSize = static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(b, 0), limit));
  } else if (bufferGiven) {
    t.bufferSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer, limit));
  }
  if (codeGiven) {
    EMU_ResolveProgramAccess(&code);
    t.codeAddress = code.offset;
    t.codeAccess = code.access;
  }
  if (dataGiven) {
    EMU_ResolveDataAccess(&data);
    t.dataAddress = data.offset;
    t.dataAccess = data.access;
  }
  t.targeted = codeGiven || dataGiven;
  // A step out of flash with collected writes runs from a copy in the data
  // area (the routine's parameters are written anew before each run).
  FLASH_WorkArea() = t.dataAddress >= 0 ? FlashWorkArea{t.dataAddress, 32 + BufferSize()} : FlashWorkArea{};
  return 1;
}

// ---- Protocol ---------------------------------------------------------------------------------

void FLASH_EncodeBlock(const FlashParameterBlock& b, bool little, std::uint8_t out[32]) {
  const std::uint32_t words[8] = {b.deviceBase, b.busWidth, b.width, b.extra, b.address, b.length, b.clock, b.command};
  for (int i = 0; i < 8; ++i) PutWord(out + 4 * i, words[i], little);
}

void FLASH_Checksum(const std::uint8_t* data, std::size_t length, bool little, std::uint8_t out[16]) {
  std::uint32_t s = 0, x = 0, r = 0, a = 0;
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    const std::uint32_t w = GetWord(data + i, little);
    s += w;
    x ^= w;
    const bool top = (r & 0x80000000u) != 0;
    r = ((r << 1) | (r >> 31)) ^ w;
    if (top) a = (a << 1) | (a >> 31);
    a += w;
  }
  PutWord(out, s, little);
  PutWord(out + 4, x, little);
  PutWord(out + 8, r, little);
  PutWord(out + 12, a, little);
}

std::uint32_t FLASH_RoutineLoad(FlashTargetSettings& t) {
  if (!t.download) return 0;
  if (t.savedLength != 0) return t.savedLength;  // the user's RAM is saved already
  const bool little = EMU_IsLittleEndian();
  if (t.codeSave.size() < t.codeSize) t.codeSave.resize(t.codeSize);
  ReadBlocks(Code(t), t.codeSave.data(), t.codeSize);
  const std::uint32_t dataLength = std::min<std::uint32_t>(
      (t.stackSize + BufferSize(t) + t.blockSize + 3) & ~3u, static_cast<std::uint32_t>(t.dataSave.size()));
  ReadBlocks(Data(t), t.dataSave.data(), dataLength);
  // From here on the areas are borrowed: every exit restores them.
  t.savedLength = dataLength;
  if (!t.image.empty()) {
    const std::uint32_t n = std::min<std::uint32_t>(t.codeSize - 16, static_cast<std::uint32_t>(t.image.size()));
    WriteBlocks(Code(t), reinterpret_cast<const std::uint8_t*>(t.image.data()), n);
  }
  std::uint8_t breakWord[4];
  PutWord(breakWord, kNiosBreakInstruction, little);
  WriteBlocks(Code(t, t.codeSize - 16), breakWord, 4);
  LOAD_ClearEntryPoints();
  REG_SetupTargetCall2(Code(t).offset, Code(t, t.codeSize - 16).offset, Data(t).offset,
                       t.blockSize + BufferSize(t), t.stackSize);
  return dataLength;
}

void FLASH_RoutineRestore(FlashTargetSettings& t) {
  if (!t.download || t.savedLength == 0) return;
  const std::uint32_t length = t.savedLength;
  t.savedLength = 0;
  WriteBlocks(Code(t), t.codeSave.data(), t.codeSize);
  WriteBlocks(Data(t), t.dataSave.data(), length);
  REG_EndTargetCall2();
  LOAD_ApplyEntryPoints();
}

std::uint32_t FLASH_TargetLoad() { return FLASH_RoutineLoad(T()); }
void FLASH_TargetRestore() { FLASH_RoutineRestore(T()); }

FlashTargetSession::FlashTargetSession(FlashTargetSettings& routine)
    : routine_(routine), owner_(routine.savedLength == 0) {
  FLASH_RoutineLoad(routine_);
}

void FlashTargetSession::Close() {
  if (!owner_) return;
  owner_ = false;
  FLASH_RoutineRestore(routine_);
}

FlashTargetSession::~FlashTargetSession() {
  if (!owner_) return;
  // Left by an error: the areas and registers go back all the same.  A
  // failure of the restore itself must not replace the error that is being
  // raised (it cannot leave a destructor), so it ends here.
  try {
    FLASH_RoutineRestore(routine_);
  } catch (const TrapJump&) {
  }
}

void FLASH_RoutineReadData(FlashTargetSettings& t, std::uint32_t offset, std::uint8_t* out,
                           std::uint32_t length) {
  ReadBlocks(Data(t, offset), out, length);
}

void FLASH_RoutineWriteData(FlashTargetSettings& t, std::uint32_t offset, const std::uint8_t* in,
                            std::uint32_t length) {
  WriteBlocks(Data(t, offset), in, length);
}

std::uint32_t FLASH_RoutineReadWord(FlashTargetSettings& t, std::uint32_t offset) {
  std::uint8_t bytes[4] = {};
  ReadBlocks(Data(t, offset), bytes, 4);
  return GetWord(bytes, EMU_IsLittleEndian());
}

std::uint32_t FLASH_TargetReadWord(std::uint32_t offset) { return FLASH_RoutineReadWord(T(), offset); }

namespace {

// Stops a routine that ran too long and waits for the stop: the areas and
// registers can go back only into a target at rest.
void StopRoutine() {
  EMU_Break(0);
  EMU_WaitWhileRunning(kStopWaitMs, 13);
}

// A routine's run that planted breakpoints takes them out as soon as the
// routine stopped, while the words under them are still the break codes:
// what comes next (the user's RAM written back over the code area, the next
// run's data) may write those words, and a breakpoint taken out later would
// find them changed.  The temporary one at the return word goes with them;
// temporary breakpoints of the user's (a Go whose start programs the flash
// first) stay.
void TakeOutBreakpoints(const FlashRoutineRun& run, bool planted) {
  if (planted) EMU_RemoveSoftwareBreakpoints(run.breakAtReturn ? 1 : 0);
}

}  // namespace

std::uint32_t FLASH_RoutineRun(FlashTargetSettings& t, const std::uint8_t* bytes, std::uint32_t length,
                               const FlashRoutineRun& run) {
  WriteBlocks(Data(t), bytes, length);
  if (t.download)
    REG_RestoreContextA();
  else
    EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, Code(t).offset);
  const std::uint32_t started = OS_GetTimeMs();
  const bool userBreaks = FLASH_DiagSwitch(0x1301) || t.image.empty();
  if (run.breakAtReturn) {
    BreakpointSetArgs stop;
    stop.start = Code(t, t.codeSize - 16);
    stop.types = kBpProgram;
    stop.options = kBpOptTemporary;
    EMU_SetBreakpoint(stop);
  }
  const bool planted = userBreaks || run.breakAtReturn;
  EMU_UpdateBreakpointsInTarget(planted ? 0x80007u : 8u);
  if (run.timeoutMs != 0) {
    if (EMU_WaitWhileRunning(run.timeoutMs, 13)) {
      StopRoutine();
      TakeOutBreakpoints(run, planted);
      FailAt(run.timeoutStatus, run.failAddress, t.dataAccess);
    }
  } else {
    while (EMU_WaitWhileRunning(100, 13)) {
      if (OS_GetTimeMs() - started > run.limitMs || WIN_CheckBreak()) {
        StopRoutine();
        TakeOutBreakpoints(run, planted);
        WIN_Error("#emu_errflera");
      }
    }
  }
  TakeOutBreakpoints(run, planted);
  t.lastRunTime = OS_GetTimeMs() - started;
  return FLASH_RoutineReadWord(t, run.statusOffset);
}

std::uint32_t FLASH_TargetRun(FlashParameterBlock block, const std::uint8_t* data, std::uint32_t length,
                              std::uint32_t timeoutMs, std::uint32_t limitMs) {
  const bool little = EMU_IsLittleEndian();
  std::vector<std::uint8_t> bytes(32 + (data ? (length + 3) & ~3u : 0), 0);
  FLASH_EncodeBlock(block, little, bytes.data());
  if (data) std::memcpy(bytes.data() + 32, data, length);
  FlashRoutineRun run;
  run.timeoutMs = timeoutMs;
  run.limitMs = limitMs;
  run.failAddress = block.address;
  return FLASH_RoutineRun(T(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), run);
}

// ---- Row 0 operations -------------------------------------------------------------------------

namespace {

FlashParameterBlock BlockFor(const FlashSector& s, std::uint32_t command) {
  FlashParameterBlock b;
  std::uint32_t base = s.start;
  FLASH_UnitStart(s.unit, &base);
  b.deviceBase = base;
  b.busWidth = s.busWidth;
  b.width = s.busWidth;
  b.extra = s.extraWord;
  b.command = command;
  return b;
}

std::uint32_t ClockKhz() { return static_cast<std::uint32_t>(FLASH_Clock() / 1000); }

// The common failures of the routine's status.
void RaiseCommon(std::uint32_t status) {
  switch (status) {
    case 105: WIN_Error("#emu_errfltim");
    case 107: WIN_Error("#emu_errpartid");
    case 109: WIN_Error("#emu_errflnovpp");
    case 110: WIN_Error("#emu_errflecc");
    default: break;
  }
}

}  // namespace

int FLASH_TargetBegin(FlashSector&) {
  RequireTarget();
  FlashTargetSettings& t = T();
  if (t.registersSaved) return 0;
  REG_SaveRegisterSet();
  t.registersSaved = true;
  return 1;
}

int FLASH_TargetEnd(FlashSector&) {
  FlashTargetSettings& t = T();
  if (t.registersSaved && t.savedLength == 0) {
    REG_RestoreSavedSet();
    REG_WriteBackRegisters();
  }
  t.registersSaved = false;
  FLASH_SetProgrammingMode(0);
  return 0;
}

std::uint32_t FLASH_TargetErase(FlashSector& s, std::uint32_t start, std::uint32_t length, bool bulk,
                                bool special) {
  RequireTarget();
  std::uint32_t command = bulk ? kFlashCmdEraseDevice : kFlashCmdErase;
  if (s.state == kFlashStateAuto && special) command += kFlashCmdSpecial;
  FlashParameterBlock b = BlockFor(s, command);
  b.address = start;
  b.length = length;
  b.clock = FLASH_Clock() ? ClockKhz() : s.extraWord;
  const bool device = command == 5 || command == 37;
  const std::uint32_t limit = (s.chipType == kFlashChipTarget && device) ? 960000 : 240000;
  FlashTargetSession session;
  const std::uint32_t status = FLASH_TargetRun(b, nullptr, 0, 0, limit);
  session.Close();
  if (status == 0) return 0;
  const bool fallback = status == command || status == 141 || status == 321;
  if (fallback && (command == 5 || command == 37 || command == 34)) {
    // A routine without device erase: the caller erases sector by sector.
    if (status != command || s.chipType == kFlashChipTarget) return command;
  }
  if (status == command) WIN_Error("#emu_errflstop");
  RaiseCommon(status);
  if (status == 141 || status == 321) WIN_Error("#emu_errnotimp");
  WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_TargetProgram(FlashSector& s, std::uint32_t address, const std::uint8_t* data,
                                std::uint32_t length, std::uint32_t width, bool special, std::uint32_t* fallback) {
  RequireTarget();
  std::uint32_t command = data ? kFlashCmdProgram : kFlashCmdRun;
  if (data && special && s.state == kFlashStateAuto) command = kFlashCmdProgram + kFlashCmdSpecial;
  FlashParameterBlock b = BlockFor(s, command);
  b.width = width;
  b.address = address;
  b.length = length;
  b.clock = (FLASH_Clock() && data) ? ClockKhz() : 0;
  FlashTargetSession session;
  const std::uint32_t status = FLASH_TargetRun(b, data, length, 60000, 0);
  const std::uint32_t failing = status == 0 ? 0 : FLASH_TargetReadWord(16);
  session.Close();
  if (status == 0) return nullptr;
  if (status == command) WIN_Error("#emu_errflstop");
  RaiseCommon(status);
  if (command == 33 && (status == 141 || status == 321)) {
    if (fallback) *fallback = 33;
    return nullptr;
  }
  // The failing address the routine reports is only data: it names the place.
  return FLASH_StatusMessage(AddressValue{failing, T().dataAccess}, status == 106 ? 18 : 20);
}

void FLASH_TargetLock(FlashSector& s, std::uint32_t address, std::uint32_t, bool lock) {
  RequireTarget();
  FlashParameterBlock b = BlockFor(s, lock ? kFlashCmdLock : kFlashCmdUnlock);
  b.address = address;
  b.length = 0;
  b.clock = FLASH_Clock() ? ClockKhz() : 0;
  FlashTargetSession session;
  const std::uint32_t status = FLASH_TargetRun(b, nullptr, 0, 10000, 0);
  const std::uint32_t failing = FLASH_TargetReadWord(16);
  const std::uint32_t commandSet = FLASH_TargetReadWord(12);
  session.Close();
  if (status == b.command) WIN_Error("#emu_errflstop");
  if (status == 513) {
    // The routine leaves the lock to the host, with the flags of the
    // command set it names.
    AddressValue start{address, s.startAccess};
    EMU_ResolveDataAccess(&start);
    FLASH_CfiLock(s, start, 0, s.busWidth, s.extraWord, commandSet, lock ? 1 : 0);
    return;
  }
  if (status == 0 || status == 141 || status == 321 || status >= 512) return;
  EMU_SetFailingAddress(AddressValue{failing, T().dataAccess}, 0);
  WIN_Error("#emu_errfllock");
}

void FLASH_TargetChecksum(FlashSector& s) {
  RequireTarget();
  FlashParameterBlock b = BlockFor(s, kFlashCmdChecksum);
  b.address = s.start;
  b.length = s.size;
  FlashTargetSession session;
  std::uint32_t status = FLASH_TargetRun(b, nullptr, 0, 10000, 0);
  // The answer is read while the routine's area still holds it.
  const std::uint32_t erasedWord = FLASH_TargetReadWord(32);
  std::uint8_t checksum[16];
  ReadBlocks(Data(36), checksum, 16);
  session.Close();
  if (status == kFlashCmdChecksum) WIN_Error("#emu_errflstop");
  if (status == 0 || status == 321) status = 141;
  if (status == 180 || status == 181) {
    s.targetContentState = status;
    s.erasedByte = erasedWord ? 255 : 0;
    std::memcpy(s.targetChecksum, checksum, 16);
  } else if (status == 141 || status == 182) {
    s.targetContentState = 141;
    s.erasedByte = status == 182 ? (erasedWord ? 255 : 0) : 255;
    std::memset(s.targetChecksum, 0xFF, sizeof s.targetChecksum);
  } else {
    WIN_Error("#emu_errchksum");
  }
}
