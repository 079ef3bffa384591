// Bring-up of the debug hardware: mode flags, settings reset, the boot of
// the debug controller and its self test.
#include "emu/emuboot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "core/host/os.h"
#include "core/host/diag.h"
#include "emu/emubox.h"
#include "emu/emucpu.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "emu/emupoll.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "sr/pkgtree.h"
#include "sr/srclient.h"
#include "sr/srcomponent.h"
#include "emu/verlist.h"
#include "window/scr.h"

namespace {

// The shared-resource components of this front-end: the TargetSystem, its
// chip, core and thread (none where the tree has no such component).
struct SharedResourceNodes {
  CSRComponent* system = nullptr;
  CSRComponent* chip = nullptr;
  CSRComponent* core = nullptr;
  CSRComponent* thread = nullptr;
};
SharedResourceNodes g_srNodes;
void SharedResourceNodesReset() { g_srNodes = SharedResourceNodes{}; }
KvnResetRegistration g_srNodesReset(SharedResourceNodesReset);

CSRComponent* SharedResourceChild(CSRComponent* c, std::int32_t uid, std::int32_t idx) {
  return c ? CSRComponent::FindChild(c, uid, idx) : nullptr;
}

void KeepSharedResourceNodes() {
  const EmuSystemConfig& c = EMU_SystemConfig();
  const auto below = [](std::uint32_t n) { return static_cast<std::int32_t>(n) - 1; };
  g_srNodes.system = SharedResourceChild(SR_GetRoot(), 0, -1);
  g_srNodes.chip = SharedResourceChild(g_srNodes.system, 0, below(c.chipNumber));
  g_srNodes.core = SharedResourceChild(g_srNodes.chip, 0, below(c.coreNumber));
  g_srNodes.thread = SharedResourceChild(g_srNodes.core, 0, 0);
}

struct BootState {
  std::uint8_t version[16] = {};
  std::string firmwareName;
  bool debBootDone = false;
  std::uint32_t cachedPage = 0xFFFFFFFFu;  // the 256-byte page kept on the host
  std::uint8_t page[256] = {};
};
BootState g;
void Reset() { g = BootState{}; }
KvnResetRegistration g_reset(Reset);

constexpr std::uint32_t kLoaderState = 0x4000;
constexpr std::uint32_t kStartRecord = 0x4004;
constexpr std::uint32_t kStartFlag = 0x4014;
constexpr std::uint32_t kStartWords = 0x4040;
constexpr std::uint32_t kQueueModes = kEmuModeQueueMask;
constexpr std::uint32_t kPackageVersionRequest = 3;  // entry type of the front-end's version
constexpr std::uint32_t kPackageVersionReply = 19;    // entry type of the driver's version
constexpr std::uint32_t kPackageTreeVersion = 1;
constexpr std::size_t kMapperImageTable = 104;  // position and length per controller variant
constexpr std::uint32_t kMapperBlock = 4096;

// The first-stage loader built into the program: records of (controller
// address, data), written and verified like a record list of the file.
struct LoaderRecord {
  std::uint32_t address;
  std::uint8_t data[16];
};
constexpr LoaderRecord kLoader[] = {
    {0x4100, {0x4b, 0x56, 0x4e, 0x4c, 0x4f, 0x41, 0x44, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
};

bool Deb() { return EMU_KezDebugFlag(); }
std::uint32_t Flags() { return EMU_ModeFlags(); }
bool TimeoutsOn() { return EMU_MessageTimeoutEnabled(); }
bool Passed(std::uint32_t deadline) { return static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0; }

// Every failure leaves the memory image as the executor before it is raised.
[[noreturn]] void Fail(const char* key) {
  EMU_SelectMessageEntry(kEmuModeNoController);
  WIN_Error(key);
}

[[noreturn]] void FailWithByte(const char* key, std::uint8_t value) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", value);
  WIN_SetMessageArg(0, hex);
  Fail(key);
}

std::uint32_t ByteSum(const std::uint8_t* data, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += data[i];
  return sum;
}

// A controller step: command 211 with count 0 and an operation.
void ControlStep(std::uint8_t operation) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(211);
  m->SetWord(kEmuParam1, operation);
  m->SetWord(kEmuParam2, 0);
  EMU_ChannelSend(m, EMU_LengthWord(144, 144), 0);
}

using FileRecord = EmuFirmwareRecord;

// Reads the record list at position; false at its end marker.  Refuses
// records longer than the longest message and positions the file does not
// reach.
std::vector<FileRecord> ReadList(BufferedFile* file, std::uint32_t position) {
  if (FILE_SetPosition(file, static_cast<std::int32_t>(position)) != static_cast<long>(position)) {
    FILE_Close(file);
    Fail("!!fcc file corrupted");
  }
  std::vector<FileRecord> list;
  for (;;) {
    std::uint8_t head[12];
    const long n = FILE_Read(file, head, sizeof head);
    if (n != static_cast<long>(sizeof head)) {
      FILE_Close(file);
      Fail(n < 0 ? FILE_LastErrorKey() : "!!fcc file corrupted");
    }
    FileRecord r;
    r.address = LoadU32LE(head);
    r.length = LoadU32LE(head + 4);
    r.sum = LoadU32LE(head + 8);
    if (r.length == 0) break;
    if (r.length > kBootRecordMax) {
      FILE_Close(file);
      Fail("!!fcc file corrupted");
    }
    r.data.resize(r.length);
    const long got = FILE_Read(file, r.data.data(), static_cast<long>(r.length));
    if (got != static_cast<long>(r.length)) {
      FILE_Close(file);
      Fail(got < 0 ? FILE_LastErrorKey() : "!!fcc file corrupted");
    }
    list.push_back(std::move(r));
  }
  return list;
}

// Writes records into controller memory and reads them back; a byte sum
// that differs starts the list again, at most five passes.
template <typename Records>
bool WriteVerified(const Records& records) {
  for (int pass = 0; pass < kBootPasses; ++pass) {
    bool good = true;
    for (const auto& r : records) {
      const std::uint8_t* data = r.bytes();
      const std::uint32_t n = r.size();
      EMU_WriteControllerMemory(r.address, data, n);
      std::vector<std::uint8_t> back(n);
      if (EMU_ReadControllerMemory(r.address, back.data(), n) != 1 || ByteSum(back.data(), n) != r.sum) {
        good = false;
        break;
      }
    }
    if (good) return true;
  }
  return false;
}

struct ListView {
  std::uint32_t address;
  std::uint32_t sum;
  const std::vector<std::uint8_t>* data;
  const std::uint8_t* bytes() const { return data->data(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(data->size()); }
};

struct LoaderView {
  std::uint32_t address;
  std::uint32_t sum;
  const std::uint8_t* data;
  std::uint32_t n;
  const std::uint8_t* bytes() const { return data; }
  std::uint32_t size() const { return n; }
};

// Reads the 8-byte start record until byte 0 is not 255.
void WaitForStart() {
  const std::uint32_t limit = Deb() ? 1000000 : 5000;
  const std::uint32_t deadline = OS_GetTimeMs() + limit;
  const bool settle = !TimeoutsOn() || Deb();
  std::uint32_t steadySince = 0;
  bool steady = false;
  std::uint8_t record[8] = {};
  for (;;) {
    EMU_ReadControllerMemory(kStartRecord, record, sizeof record);
    if (record[0] != 255) {
      if (!settle) break;
      if (!steady) {
        steady = true;
        steadySince = OS_GetTimeMs();
      } else if (OS_GetTimeMs() - steadySince >= 250) {
        break;
      }
    } else {
      steady = false;
    }
    if (TimeoutsOn() && Passed(deadline)) Fail("#suco_timeout");
    OS_SleepMs(2);
  }
  if (record[0] != 0) FailWithByte("#emu_errsuco1", record[0]);
}

// Sends one firmware piece with command 2 (load) or 6 (verify).
void SendPiece(BufferedFile* file, std::uint8_t code, std::uint32_t address, const std::uint8_t* data,
               std::uint32_t n) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(code);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, ByteSum(data, n));
  m->SetWord(kEmuParam2, n);
  std::memcpy(m->Payload(), data, n);
  if (EMU_RunQueuedMessage(m, EMU_LengthWord(144 + n, 144), 28) != 1) {
    FILE_Close(file);
    Fail("#suco_codeverify");
  }
}

void SendRecord(BufferedFile* file, std::uint8_t code, const FileRecord& r) {
  const std::uint32_t limit = EMU_PayloadLimit();
  if (r.length <= limit) {
    SendPiece(file, code, r.address, r.data.data(), r.length);
    return;
  }
  for (std::uint32_t at = 0; at < r.length; at += kBootPiece) {
    const std::uint32_t n = std::min(kBootPiece, r.length - at);
    SendPiece(file, code, r.address + at, r.data.data() + at, n);
  }
}

void SelfTest(int selftest) {
  WIN_StateMessage("Selftest...");
  const std::uint32_t limit = (selftest || !TimeoutsOn()) ? 3600000 : 60000;
  const std::uint32_t deadline = OS_GetTimeMs() + limit;
  for (;;) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(216);
    m->SetSub(static_cast<std::uint8_t>(Flags() & 0x40));
    const int status = EMU_ChannelSend(m, EMU_LengthWord(16, 144 + 40), 0);
    const std::uint8_t result = status == 1 ? m->Payload()[0] : 255;
    if (result != 255) {
      if (result != 0) Fail("#emu_errsuco");
      break;
    }
    if (status == 1 && m->ReplyLength() > 2) {
      // The progress text: at most 31 characters, ended by a zero.
      std::string text;
      for (std::size_t i = 2; i < std::min<std::size_t>(m->ReplyLength(), 33) && m->Payload()[i]; ++i)
        text.push_back(static_cast<char>(m->Payload()[i]));
      WIN_SetProgress(m->Payload()[1], text.c_str());
    }
    if (Passed(deadline)) {
      EMU_SaveCoreDump(4);
      Fail("#suco_timeout");
    }
    OS_SleepMs(10);
  }
  WIN_SetProgress(-1, nullptr);
}

// Memory-mapper modules behind the second controller.
bool MapperOnSecondController() { return (Flags() & 0x800020u) && (Flags() & 1u); }

// The variant of the second controller that takes a mapper image: 0 (mode
// 0x20) or 2 (0x8020); variant 1 (0x40) has no mapper path.
int ControllerVariant() { return (Flags() & 0x8000u) ? 2 : 0; }

// The memory-mapper image of the controller variant: its position and
// length stand in the header at 104 + 8 x variant.  Sent in blocks of 4096
// bytes and closed by an empty block; a block that is not taken ends the
// image (its status was reported).
void WriteMapperImage(BufferedFile* file, const std::uint8_t* header) {
  const std::size_t at = kMapperImageTable + 8 * static_cast<std::size_t>(ControllerVariant());
  const std::uint32_t position = LoadU32LE(header + at);
  const std::uint32_t length = LoadU32LE(header + at + 4);
  if (length == 0) return;
  if (FILE_SetPosition(file, static_cast<std::int32_t>(position)) != static_cast<long>(position)) {
    FILE_Close(file);
    Fail("!!fcc file corrupted");
  }
  std::vector<std::uint8_t> block(kMapperBlock);
  std::uint32_t offset = 0;
  while (offset < length) {
    const std::uint32_t n = std::min<std::uint32_t>(kMapperBlock, length - offset);
    const long got = FILE_Read(file, block.data(), static_cast<long>(n));
    if (got != static_cast<long>(n)) {
      FILE_Close(file);
      Fail(got < 0 ? FILE_LastErrorKey() : "!!fcc file corrupted");
    }
    if (EMU_WriteMapperImage(offset, n, block.data()) != 1) return;
    offset += n;
  }
  EMU_WriteMapperImage(offset, 0, nullptr);
}

}  // namespace

// ---- Firmware record lists ----------------------------------------------------------------------

std::vector<EmuFirmwareRecord> EMU_ReadFirmwareRecords(BufferedFile* file, std::uint32_t position) {
  return ReadList(file, position);
}

bool EMU_WriteRecordsVerified(const std::vector<EmuFirmwareRecord>& records) {
  std::vector<ListView> views;
  for (const EmuFirmwareRecord& r : records) views.push_back(ListView{r.address, r.sum, &r.data});
  return WriteVerified(views);
}

void EMU_WaitForControllerStart() { WaitForStart(); }
void EMU_ControllerSelfTest(int selftest) { SelfTest(selftest); }

// ---- Controller commands --------------------------------------------------------------------------

int EMU_ChannelSend(EmuMessage* message, std::uint32_t lengthWord, int) {
  EmuMessageExecutor link = EMU_RegisteredBackEnd(EmuBackEnd::SecondController);
  message->SetStatus(0);
  if (!link) {
    message->SetStatus(255);
    return 255;
  }
  link(*message, lengthWord, -1);
  // The reply never claims more than the message holds.
  if (message->ReplyLength() > kEmuSlotPayload) message->SetReplyLength(static_cast<std::uint16_t>(kEmuSlotPayload));
  return message->Status();
}

int EMU_WriteControllerMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
  count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(kEmuSlotPayload));
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(211);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, 35);
  m->SetWord(kEmuParam2, count);
  std::memcpy(m->Payload(), data, count);
  return EMU_ChannelSend(m, EMU_LengthWord(144 + count, 144), 0);
}

int EMU_ReadControllerMemory(std::uint32_t address, std::uint8_t* destination, std::uint32_t count) {
  count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(kEmuSlotPayload));
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(210);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, 51);
  m->SetWord(kEmuParam2, count);
  const int status = EMU_ChannelSend(m, EMU_LengthWord(144, 144 + count), 0);
  if (status == 1) {
    const std::uint32_t n = std::min<std::uint32_t>(count, m->ReplyLength());
    std::memcpy(destination, m->Payload(), n);
    std::memset(destination + n, 0, count - n);
  } else {
    // Unreadable memory reads as DE AD, DE at even addresses.
    for (std::uint32_t i = 0; i < count; ++i) destination[i] = ((address + i) & 1) ? 0xAD : 0xDE;
  }
  return status;
}

int EMU_ReadControllerMemoryCached(std::uint32_t address, std::uint8_t* destination, std::uint32_t count) {
  const std::uint32_t page = address & ~0xFFu;
  if ((address & 0xFFu) + count > 256) return EMU_ReadControllerMemory(address, destination, count);
  if (g.cachedPage != page) {
    const int status = EMU_ReadControllerMemory(page, g.page, 256);
    if (status != 1) {
      g.cachedPage = 0xFFFFFFFFu;
      for (std::uint32_t i = 0; i < count; ++i) destination[i] = ((address + i) & 1) ? 0xAD : 0xDE;
      return status;
    }
    g.cachedPage = page;
  }
  std::memcpy(destination, g.page + (address & 0xFFu), count);
  return 1;
}

void EMU_ReloadCachedPage(std::uint32_t address) {
  const std::uint32_t page = address & ~0xFFu;
  if (g.cachedPage != page) return;
  g.cachedPage = 0xFFFFFFFFu;
  std::uint8_t byte = 0;
  EMU_ReadControllerMemoryCached(page, &byte, 1);
}

void EMU_ControllerHello() {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(214);
  EMU_ChannelSend(m, EMU_LengthWord(16, 148), 0);
}

void EMU_ControllerReset() {
  ControlStep(196);
  OS_SleepMs(2);
}

void EMU_ControllerStart(int selftest, int firstController) {
  std::uint8_t record[8] = {255, 0, static_cast<std::uint8_t>(selftest ? 1 : 0), 0, 0, 0, 0, 0};
  if (Flags() & 0x40) record[1] |= 0x80;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(211);
  m->SetWord(kEmuParam0, kStartRecord);
  m->SetWord(kEmuParam1, 35);
  m->SetWord(kEmuParam2, sizeof record);
  std::memcpy(m->Payload(), record, sizeof record);
  m->bytes[152] = 1;
  EMU_ChannelSend(m, EMU_LengthWord(153, 144), firstController);
  if ((Flags() & kQueueModes) || firstController) {
    ControlStep(192);
    OS_SleepMs(2);
    ControlStep(193);
    OS_SleepMs(2);
  }
  ControlStep(197);
  OS_SleepMs(2);
  std::uint8_t back[8];
  EMU_ReadControllerMemory(kStartRecord, back, sizeof back);
  EMU_ReadControllerMemory(kStartRecord, back, sizeof back);
}

void EMU_ResetQueueIndex() {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(220);
  EMU_ChannelSend(m, EMU_LengthWord(16, 16), 0);
}

void EMU_ResetAuxQueueIndex() { EMU_ResetQueueIndex(); }

std::uint32_t EMU_LoadControllerLoader(int firstController) {
  EMU_ControllerHello();
  EMU_ControllerReset();
  if (!Deb()) {
    std::vector<LoaderView> records;
    for (const LoaderRecord& r : kLoader)
      records.push_back(LoaderView{r.address, ByteSum(r.data, sizeof r.data), r.data, sizeof r.data});
    if (!WriteVerified(records)) Fail("#suco_ramerr");
  }
  EMU_ControllerStart(0, firstController);
  const std::uint32_t deadline = OS_GetTimeMs() + (Deb() ? 1000000 : 2000);
  std::uint8_t state[5] = {};
  for (;;) {
    EMU_ReadControllerMemory(kLoaderState, state, sizeof state);
    if (state[4] != 255) break;
    if (TimeoutsOn() && Passed(deadline)) Fail("#suco_timeout1");
    OS_SleepMs(2);
  }
  if (state[4] != 0) FailWithByte("#emu_errsuco1", state[4]);
  std::uint32_t id = LoadU32LE(state);
  if (!(id & 0x8000u)) id = (id >> 8) & 0xFF;
  return id;
}

int EMU_ExecuteBootMessage(EmuMessage* message, std::uint32_t lengthWord) {
  int status = 255;
  if (Flags() & (0x40u | 0x800020u)) {
    status = EMU_ExecuteMessage(message, lengthWord, 28);
  } else {
    message->SetStatus(255);
  }
  if (status != 1) EMU_ReportError(status);
  return status;
}

int EMU_WriteMapperImage(std::uint32_t offset, std::uint32_t length, const std::uint8_t* data) {
  length = std::min<std::uint32_t>(length, kMapperBlock);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(12);
  m->SetWord(kEmuParam0, offset);
  m->SetWord(kEmuParam2, length);
  if (length && data) std::memcpy(m->Payload(), data, length);
  return EMU_ExecuteBootMessage(m, EMU_LengthWord(144 + length, 16));
}

int EMU_QueryControllerByte() {
  std::uint8_t b = 255;
  if (EMU_ReadControllerMemory(kLoaderState + 4, &b, 1) != 1) return 255;
  return b;
}

// ---- Start-up -----------------------------------------------------------------------------------------

void EMU_StartUp(int selftest, int atStart) {
  EMU_SetAsyncCompletion(false);
  EmuSystemSettings& s = EMU_System();
  WIN_StateMessage("Starting up debugger...");
  // A connection kind of the configuration, else the detected hardware.
  std::uint32_t flags = EMU_ModeFlags();
  if (EMU_KezMode() == KezMode::Simulator) {
    flags = EMU_ConnectionKindFlags(4);
  } else if (EMU_KezMode() == KezMode::Gdb) {
    flags = EMU_ConnectionKindFlags(7);
  } else if (LINK_Started()) {
    flags = EMU_DetectedModeFlags(flags);
  }
  EMU_SelectMessageEntry(flags);
  if ((flags & kQueueModes) && EMU_KezPassiveFlag()) EMU_SelectMessageEntry(kEmuModeFirstController | (flags & 1u));
  EMU_ForgetDownloadedImage();
  EMU_ResetSystemSettings();
  EMU_SetupCpu();
  EMU_SetupBreakpointHooks(0);
  if (!(EMU_ModeFlags() & kQueueModes) || (EMU_ModeFlags() & 0x800000u)) {
    s.controllerBooted = true;
  } else {
    EMU_SetAsyncCompletion(true);
    try {
      EMU_BootController(selftest, atStart);
    } catch (const TrapJump&) {
      // At the start nobody waits for the error: it was shown, and the
      // memory image answers in place of the hardware.
      if (!atStart) throw;
    }
  }
  if (EMU_ModeFlags() & 0x800020u) {
    // The shared-resource side must speak this program's package trees.
    const int version = EMU_VerifyPackageTreeVersion();
    if (version != 1) {
      EMU_ReportError(version);
      EMU_ShowLastError();
    }
    // The shared-resource client joins its peers and learns their tree;
    // the components of this front-end's chip, core and thread are kept.
    const int client = SR_Startup(0, EMU_ConfiguredCoreCount());
    if (client != 1) {
      EMU_ReportError(client);
      EMU_ShowLastError();
    }
    SR_Poll();
    KeepSharedResourceNodes();
    EMU_SendCpuRecord();
  }
  if (EMU_ModeFlags() & 0xF552204u) EMU_SetPayloadLimit(4096);
}

int EMU_VerifyPackageTreeVersion() {
  PackageTransaction t;
  PKG_Open(t, 0);
  PackageTreeWriterLevel& w = PKG_WriterLevel(t.writer);
  PKG_BeginEntry(w, kPackageVersionRequest, 240);
  PKG_WriteU32(w, kPackageTreeVersion);
  const int status = PKG_Transact(t, 1);
  if (status == 10) {
    DIAG_Printf("EMU_VerifyPackageTreeVersion: DRIVER too old => FAILED.");
    PKG_Close(t);
    return 102;
  }
  if (status != 1) {
    PKG_Close(t);
    return status;
  }
  int result = 1;
  PackageTreeReaderLevel& r = PKG_ReaderLevel(t.reader);
  for (int more = r.entryType != 0; more; more = PKG_NextEntry(r)) {
    if (r.entryType != kPackageVersionReply) continue;
    const std::uint32_t driver = PKG_ReadU32(r);
    if (driver != kPackageTreeVersion) {
      DIAG_Printf("EMU_VerifyPackageTreeVersion EXE %d DRIVER %d => FAILED!", static_cast<int>(kPackageTreeVersion),
                  static_cast<int>(driver));
      result = 102;
    }
    break;
  }
  PKG_Close(t);
  return result;
}

void EMU_BootController(int selftest, int atStart) {
  EmuSystemSettings& s = EMU_System();
  WIN_StateMessage("Booting...");
  s.controllerBooted = false;
  const bool queue = (Flags() & kQueueModes) != 0;
  bool skipToSelfTest = false;
  bool skipToStart = false;
  if (Deb() && g.debBootDone) {
    g.firmwareName = EMU_GetFirmwareFileName();
    skipToSelfTest = true;
  } else if (queue && Deb()) {
    ControlStep(196);
    OS_SleepMs(2000);
    skipToStart = true;
  } else if (queue) {
    EMU_LoadControllerLoader(0);
  }

  if (!skipToSelfTest && !skipToStart) {
    // The flag-memory variant of the second controller runs firmware of its own.
    g.firmwareName = queue && (Flags() & 0x40) ? EMU_GetSecondSystemFileName() : EMU_GetFirmwareFileName();
    BufferedFile* file = FILE_OpenSystemFile(g.firmwareName.c_str(), kFileRead);
    if (!file) Fail(FILE_LastErrorKey());
    if (EMU_CheckSystemFileHeader(file) != 0) {
      FILE_Close(file);
      EMU_SelectMessageEntry(kEmuModeNoController);
      if (atStart) {
        CBF_Execute("QUIT 2");
        return;
      }
      // From RESet or SELFTEST the program goes on with the memory image.
      WIN_Error(("!!system file " + g.firmwareName + " does not fit this program; the debug hardware is not used")
                    .c_str());
    }
    std::uint8_t header[kFirmwareHeaderSize] = {};
    if (FILE_Read(file, header, sizeof header) != static_cast<long>(sizeof header)) {
      FILE_Close(file);
      Fail("!!fcc file corrupted");
    }
    std::memcpy(g.version, header + 64, sizeof g.version);
    EMU_ControllerHello();
    if (MapperOnSecondController()) WriteMapperImage(file, header);
    EMU_ControllerReset();
    const std::vector<FileRecord> first = ReadList(file, LoadU32LE(header + 80));
    if (!EMU_WriteRecordsVerified(first)) {
      FILE_Close(file);
      Fail("#suco_ramerr");
    }
    EMU_ControllerStart(selftest, 0);
    WaitForStart();
    EMU_ResetQueueIndex();

    if (MapperOnSecondController()) EMU_QueryControllerByte();
    const std::uint32_t total = std::max<std::uint32_t>(LoadU32LE(header + 100), 1);
    const std::vector<FileRecord> firmware = ReadList(file, LoadU32LE(header + 96));
    std::uint64_t done = 0;
    for (const FileRecord& r : firmware) {
      SendRecord(file, 2, r);
      done += r.length + 12;
      WIN_SetProgress(static_cast<int>(std::min<std::uint64_t>(done * 100 / total, 100)), "Booting...");
    }
    for (const FileRecord& r : firmware) SendRecord(file, 6, r);
    FILE_Close(file);
    WIN_SetProgress(-1, nullptr);
    std::uint8_t record[8] = {255, 0, static_cast<std::uint8_t>(selftest ? 1 : 0), 0, 0, 0, 0, 0};
    EMU_WriteControllerMemory(kStartRecord, record, sizeof record);
    const std::uint8_t flag = 255;
    EMU_WriteControllerMemory(kStartFlag, &flag, 1);
    const std::uint8_t zeros[2] = {0, 0};
    EMU_WriteControllerMemory(kStartWords, zeros, sizeof zeros);
    EmuMessage* start = EMU_NewMessage();
    start->SetCode(5);
    EMU_RunQueuedMessage(start, EMU_LengthWord(144, 144), 28);
    EMU_ResetQueueIndex();
  } else if (skipToStart) {
    EMU_ControllerStart(selftest, 0);
    WaitForStart();
    EMU_ResetQueueIndex();
    g.debBootDone = true;
  }

  SelfTest(selftest);
  WIN_StateMessage("Initializing...");
  s.systemState = kSysDown;
  EMU_PollStatus(0);
  s.controllerBooted = true;
}

// ---- Firmware information ---------------------------------------------------------------------------

const std::uint8_t* EMU_FirmwareVersionBlock() { return g.version; }
const std::string& EMU_BootedFirmwareName() { return g.firmwareName; }

std::string EMU_FormatFirmwareDate(const std::uint8_t* v) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto two = [&](int at) {
    if (v[at] < '0' || v[at] > '9' || v[at + 1] < '0' || v[at + 1] > '9') return -1;
    return (v[at] - '0') * 10 + (v[at + 1] - '0');
  };
  const int yy = two(0), mm = two(3), dd = two(6);
  if (yy < 0 || mm < 1 || mm > 12 || dd < 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%s %d %d", kMonths[mm - 1], dd, yy < 90 ? 2000 + yy : 1900 + yy);
  return text;
}

void EMU_FirmwareInfoLines() {
  if (!(Flags() & kQueueModes) || g.firmwareName.empty()) return;
  COM_AddListLine((g.firmwareName + " " + EMU_FormatFirmwareDate(g.version) + "   Controller").c_str());
}

int EMU_CmdNoTimeout(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_DisableMessageTimeout();
  // Long enough for a controller that is stepped by hand.
  DRV_LinkTimeouts().timeoutMs = 1000000;
  DRV_LinkTimeouts().retries = 4;
  OS_LinkReadyHook();
  return 1;
}
