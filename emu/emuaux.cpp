#include "emu/emuaux.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emubox.h"
#include "emu/emuboot.h"
#include "emu/emucpu.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emuvm.h"
#include "window/scr.h"

namespace {

constexpr std::uint32_t kAuxTimeoutMs = 40000;
constexpr std::uint8_t kStatusChannelGone = 154;
constexpr std::uint8_t kBoxFlashWrite = 57;

// Registered once by the back-ends of the probe and integrator modules.
struct ModuleFlashWriters {
  EmuModuleFlashWriter probe = nullptr;
  EmuModuleFlashWriter integrator = nullptr;
};
ModuleFlashWriters g_writers;

int SendAux(EmuMessage& m, std::uint32_t lengthWord) {
  EmuMessageExecutor link = EMU_RegisteredBackEnd(EmuBackEnd::SecondController);
  if (!link) {
    m.SetStatus(255);
    return 255;
  }
  link(m, lengthWord, -1);
  if (m.ReplyLength() > kEmuSlotPayload) m.SetReplyLength(static_cast<std::uint16_t>(kEmuSlotPayload));
  return m.Status();
}

// A zero-terminated text of the reply from at, never past end.
std::string TextAt(const EmuMessage& m, std::size_t& at, std::size_t end) {
  std::string text;
  while (at < end && m.bytes[at] != 0) text.push_back(static_cast<char>(m.bytes[at++]));
  if (at < end) ++at;  // the terminating zero
  return text;
}

}  // namespace

int EMU_ExecuteAuxMessage(EmuMessage* message, std::uint32_t lengthWord, std::uint8_t extra) {
  if (!EMU_AuxQueueAllocated()) return EMU_ExecuteMessage(message, lengthWord, extra);
  EmuMessage& m = *message;
  m.SetStatus(0);
  m.bytes[kEmuHeaderByte] = extra;
  SendAux(m, lengthWord);
  const std::uint32_t start = OS_GetTimeMs();
  while (m.Status() == 0) {
    m.bytes[kEmuQueueByte] |= kEmuQueueAsked;
    SendAux(m, EMU_LengthWord(32, lengthWord >> 16));
    if (m.Status() != 0) break;
    const std::uint32_t elapsed = OS_GetTimeMs() - start;
    if (elapsed > kAuxTimeoutMs && EMU_MessageTimeoutEnabled()) WIN_Error("#suco_timeout");
    // The first second polls at once (a 1 ms breath between polls), then
    // every 100 ms.
    OS_SleepMs(elapsed > 1000 ? 100 : 1);
    WIN_Service();
  }
  EMU_AdvanceAuxQueue();
  const int status = m.Status() == kStatusChannelGone ? 1 : m.Status();
  if (status <= 1) return status;
  EMU_RecordStatus(status, &m);
  if (status >= 128) {
    WIN_ShowError(EMU_PendingKey());
    EMU_ReportError(status);
  }
  return status;
}

int EMU_PollAuxStatus(std::uint8_t* analyzerState) {
  EmuMessage* m = EMU_NewAuxMessage();
  m->SetCode(2);
  const int status = EMU_ExecuteAuxMessage(m, EMU_LengthWord(16, static_cast<std::uint32_t>(kEmuMessageSize)), 16);
  if (status != 1) return status;
  // Everything is read within the reply the controller announced.
  const std::size_t end = kEmuHeaderSize + std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
  if (end < kEmuHeaderSize + 4) return status;
  const std::uint8_t flags = m->bytes[147];
  std::size_t at = (flags & 1) ? 152 : 148;
  if (flags & 2) {
    while (at < end && m->bytes[at] != 0) {
      EMU_RecordStatus(m->bytes[at++], m);
      WIN_ShowError(EMU_PendingKey());
    }
    if (at < end) ++at;
  }
  if (flags & 4) TextAt(*m, at, end);
  if (flags & 8) {
    const std::string text = TextAt(*m, at, end);
    if (!text.empty()) WIN_FatalError(text);
  }
  if (flags & 0x10) {
    std::string line;
    for (; at < end; ++at) {
      const char c = static_cast<char>(m->bytes[at]);
      if (c == 0) break;
      if (c == '\n') {
        DIAG_PrintAreaLine(line.c_str());
        line.clear();
      } else if (c != '\r') {
        line.push_back(c);
      }
    }
    if (!line.empty()) DIAG_PrintAreaLine(line.c_str());
  }
  if (analyzerState) *analyzerState = m->bytes[145];
  return status;
}

// ---- The analyzer controller's boot -------------------------------------------------------------

namespace {

constexpr std::uint32_t kStartRecord = 0x4004;
constexpr std::uint32_t kStartFlag = 0x4014;
constexpr std::uint32_t kStartWords = 0x4040;

[[noreturn]] void BootFails(BufferedFile* file, const char* key) {
  if (file) FILE_Close(file);
  WIN_Error(key);
}

// The code blocks, each as one message on the second channel: 2 loads, 6
// verifies (the header only); progress as bytes done of the section.
void SendCode(BufferedFile* file, const std::vector<EmuFirmwareRecord>& code, std::uint8_t op,
              std::uint32_t sectionSize) {
  std::uint64_t done = 0;
  for (const EmuFirmwareRecord& r : code) {
    EmuMessage* m = EMU_NewAuxMessage();
    m->SetCode(op);
    m->SetWord(kEmuParam0, r.address);
    m->SetWord(kEmuParam1, r.sum);
    m->SetWord(kEmuParam2, r.length);
    std::uint32_t length = 28;
    if (op == 2) {
      std::memcpy(m->Payload(), r.data.data(), r.length);
      length = 144 + r.length;
    }
    if (EMU_ExecuteAuxMessage(m, EMU_LengthWord(length, 144), 28) != 1) {
      if (op == 6) EMU_IgnoreFurtherMessages();
      BootFails(file, "#suco_codeverify");
    }
    done += r.length + 12;
    WIN_SetProgress(static_cast<int>(std::min<std::uint64_t>(done * 100 / sectionSize, 100)), "Booting...");
  }
}

void WriteStartParameters(std::uint8_t startByte) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(211);
  m->SetWord(kEmuParam0, kStartRecord);
  m->SetWord(kEmuParam1, 35);
  m->SetWord(kEmuParam2, 8);
  const std::uint8_t record[8] = {0xFF, 0, startByte, 0, 0, 0, 0, 0};
  std::memcpy(m->Payload(), record, sizeof record);
  const bool usb = EMU_BoxOnUsb() && EMU_ModuleInventory().secondController != kNoModuleSelector;
  m->bytes[152] = usb ? 0 : 1;
  EMU_ChannelSend(m, EMU_LengthWord(153, 144), 0);
  const std::uint8_t flag = 0xFF;
  EMU_WriteControllerMemory(kStartFlag, &flag, 1);
  const std::uint8_t zeros[2] = {0, 0};
  EMU_WriteControllerMemory(kStartWords, zeros, sizeof zeros);
}

}  // namespace

void EMU_BootAuxController(std::uint8_t startByte, const char* firmwareName) {
  if (EMU_ModuleInventory().secondController == kNoModuleSelector) return;
  if (!EMU_AuxQueueAllocated()) EMU_AllocateAuxQueue(kEmuQueueSlots);
  WIN_StateMessage("Booting...");
  BufferedFile* file = FILE_OpenSystemFile(firmwareName, kFileRead);
  if (!file) WIN_Error(FILE_LastErrorKey());
  std::uint8_t header[kFirmwareHeaderSize] = {};
  if (FILE_Read(file, header, sizeof header) != static_cast<long>(sizeof header))
    BootFails(file, "!!fcc file corrupted");
  EMU_ControllerReset();

  const std::vector<EmuFirmwareRecord> ramTest = EMU_ReadFirmwareRecords(file, LoadU32LE(header + kAuxRamTestOffset));
  if (!EMU_WriteRecordsVerified(ramTest)) BootFails(file, "#suco_ramerr");
  EMU_ControllerStart(0, 0);
  EMU_WaitForControllerStart();

  const std::uint32_t codeAt = LoadU32LE(header + kAuxCodeOffset);
  const std::uint32_t sectionSize = std::max<std::uint32_t>(LoadU32LE(header + kAuxCodeSize), 1);
  const std::vector<EmuFirmwareRecord> code = EMU_ReadFirmwareRecords(file, codeAt);
  SendCode(file, code, 2, sectionSize);
  SendCode(file, code, 6, sectionSize);
  FILE_Close(file);
  WIN_SetProgress(-1, nullptr);

  WriteStartParameters(startByte);
  EmuMessage* start = EMU_NewAuxMessage();
  start->SetCode(5);
  EMU_ExecuteAuxMessage(start, EMU_LengthWord(144, 144), 28);
  EMU_ResetAuxQueueIndex();
  EMU_ControllerSelfTest(0);
  WIN_StateMessage("Initializing...");
}

void EMU_RegisterModuleFlashWriters(EmuModuleFlashWriter probe, EmuModuleFlashWriter integrator) {
  g_writers = ModuleFlashWriters{probe, integrator};
}

void EMU_RegisterIntegratorFlashWriter(EmuModuleFlashWriter integrator) { g_writers.integrator = integrator; }

namespace {

int SendBoxFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kBoxFlashWrite);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, 0);
  m->SetWord(kEmuParam2, length);
  std::memcpy(m->Payload(), data, length);
  return EMU_ExecuteBootMessage(m, EMU_LengthWord(144 + length, 144));
}

}  // namespace

int EMU_WriteBoxFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
  if (((address >> 24) & 0xF) == 2) return g_writers.probe ? g_writers.probe(address, data, length) : 1;
  if (address > 0xFFFFFF) return g_writers.integrator ? g_writers.integrator(address, data, length) : 1;
  // One message carries at most the payload limit.
  length = std::min(length, EMU_PayloadLimit());
  if (EMU_ModeFlags() & kEmuModeFirstController) {
    if (EMU_System().systemState != kSysDown) EMU_SystemDown();
    EMU_DownloadBuiltinImage();
  }
  int status = SendBoxFlash(address, data, length);
  if (status != 1 && (EMU_ModeFlags() & 0x800020u) && EMU_ModuleInventory().attached && address < 0x10000 &&
      EMU_ConfiguredCoreCount() == 0) {
    EMU_ControllerReset();
    EMU_DownloadBuiltinImage();
    status = SendBoxFlash(address, data, length);
    EMU_ReloadCachedPage(0);
    EMU_BootController(0, 0);
    return status;
  }
  EMU_ReloadCachedPage(address);
  return status;
}
