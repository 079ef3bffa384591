// The box's operations behind the bus access table: messages 14 and 15 for
// the debug module's FPGA buses, link codes 13 and 14 on the module bus,
// controller memory of the second controller, and the DIAG and JTAG hooks.
//
// A reply never gives more than it announces: an operation copies out only
// what the reply holds, and a reply shorter than the request is a bus
// error (the buffer keeps what it had).
#include <algorithm>
#include <array>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/os.h"
#include "core/winstatus.h"
#include "drivers/link.h"
#include "emu/emuaux.h"
#include "emu/emubox.h"
#include "emu/emuboot.h"
#include "emu/emubus.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "window/scr.h"

namespace {

constexpr int kStatusBusError = 16;
constexpr std::uint32_t kRequest = 32;  // the request header of the bus messages

// The link record of the module-bus codes: a header and the largest block
// the diagnostic commands move at once.
std::array<std::uint8_t, kLinkPayload + kEmuSlotPayload> g_record;

struct JtagState {
  int device = -1;  // the device that the last device operation named
  unsigned calls = 0;
};
JtagState g_jtag;

// The largest block one message or link record carries.
std::uint32_t BlockLimit() {
  return std::min<std::uint32_t>(EMU_PayloadLimit(), static_cast<std::uint32_t>(kEmuSlotPayload));
}

bool QueueBackEnd() { return (EMU_ModeFlags() & kEmuModeQueueMask) != 0; }

// Copies the reply of a read: exactly length bytes, or a bus error when the
// reply holds fewer.
int TakeReply(const std::uint8_t* reply, std::size_t available, std::uint8_t* buffer, std::uint32_t length) {
  if (available < length) return EMU_ReportError(kStatusBusError);
  std::memcpy(buffer, reply, length);
  return 1;
}

// ---- F: messages 14 and 15 ------------------------------------------------------------------

int ReadFBlock(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int width) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(14);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, static_cast<std::uint32_t>(kind));
  m->SetWord(kEmuParam2, length);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  EMU_SendMessageFlagged(m, EMU_LengthWord(kRequest, static_cast<std::uint32_t>(kEmuHeaderSize) + length), kRequest);
  const int status = EMU_CompleteMessage(m);
  if (status != 1) return status;
  return TakeReply(m->Payload(), m->ReplyLength(), buffer, length);
}

int WriteFBlock(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int width) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(15);
  m->SetSub(0);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, static_cast<std::uint32_t>(kind));
  m->SetWord(kEmuParam2, length);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  std::memcpy(m->Payload(), buffer, length);
  EMU_SendMessageFlagged(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize) + length, static_cast<std::uint32_t>(kEmuHeaderSize)), kRequest);
  const int status = EMU_CompleteMessage(m);
  return status == 1 ? 0 : status;
}

// ---- P: link codes 13 and 14 on the module bus ------------------------------------------------

// Sends the record; the link status (255 when nothing answered) and the
// reply bytes behind the header.
int SendModuleRecord(std::uint32_t requestLength, std::uint32_t replyLimit, std::uint16_t selector,
                     std::size_t* replyBytes) {
  g_record[kLinkStatusByte] = kLinkStatusNoModuleBus;
  const int n = LINK_SendChannel0Param(g_record, LINK_LengthWord(requestLength, replyLimit),
                                       static_cast<std::int32_t>(selector));
  // Results below a header are the link's refusals, not reply lengths; the
  // status byte stays 255 then.
  const std::size_t got = n > static_cast<int>(kLinkPayload) ? static_cast<std::size_t>(n) : kLinkPayload;
  *replyBytes = std::min(got, g_record.size()) - kLinkPayload;
  return g_record[kLinkStatusByte];
}

void ModuleRecordHead(std::uint8_t code, std::uint32_t address, int kind, std::uint32_t length) {
  std::fill(g_record.begin(), g_record.begin() + kLinkPayload + 1, 0);
  g_record[kLinkCommandByte] = code;
  StoreU32LE(&g_record[kLinkParam], address);
  StoreU32LE(&g_record[kLinkParam + 4], static_cast<std::uint32_t>(kind));
  StoreU32LE(&g_record[kLinkParam + 8], length);
}

int ReadPBlock(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int) {
  ModuleRecordHead(13, address, kind, length);
  g_record[kLinkPayload] = 0xFF;
  std::size_t reply = 0;
  const int status = SendModuleRecord(kRequest, static_cast<std::uint32_t>(kLinkPayload) + length,
                                      EMU_ModuleSelectorOf(address), &reply);
  if (status != kLinkStatusDone) return status;
  return TakeReply(&g_record[kLinkPayload], reply, buffer, length);
}

int WritePBlock(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int) {
  ModuleRecordHead(14, address, kind, length);
  std::memcpy(&g_record[kLinkPayload], buffer, length);
  std::size_t reply = 0;
  return SendModuleRecord(static_cast<std::uint32_t>(kLinkPayload) + length, static_cast<std::uint32_t>(kLinkPayload),
                          EMU_ModuleSelectorOf(address), &reply);
}

// ---- A: controller memory of the second controller ------------------------------------------

int ReadABlock(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(210);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, 48u + static_cast<std::uint32_t>(kind));
  m->SetWord(kEmuParam2, length);
  const int status = EMU_ChannelSend(m, EMU_LengthWord(kRequest, static_cast<std::uint32_t>(kEmuHeaderSize) + length), 0);
  if (status != 1) return status;
  return TakeReply(m->Payload(), m->ReplyLength(), buffer, length);
}

int WriteABlock(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(211);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, 32u + static_cast<std::uint32_t>(kind));
  m->SetWord(kEmuParam2, length);
  std::memcpy(m->Payload(), buffer, length);
  return EMU_ChannelSend(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize) + length, static_cast<std::uint32_t>(kEmuHeaderSize)), 0);
}

// Runs a block operation over a range in blocks that one message carries;
// the first failing status ends it.
template <typename Byte>
int InBlocks(int (*block)(std::uint32_t, int, Byte*, std::uint32_t, int), std::uint32_t address, int kind,
             Byte* buffer, std::uint32_t length, int width) {
  const std::uint32_t limit = BlockLimit();
  int result = 1;
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(limit, length - done);
    result = block(address + done, kind, buffer + done, n, width);
    if (result != 1 && result != 0) return result;
    done += n;
  }
  return result;
}

}  // namespace

// ---- The operations --------------------------------------------------------------------------------

int EMU_BusReadF(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int width) {
  return InBlocks(&ReadFBlock, address, kind, buffer, length, width);
}
int EMU_BusWriteF(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int width) {
  const int r = InBlocks(&WriteFBlock, address, kind, buffer, length, width);
  return r == 1 ? 0 : r;
}
int EMU_BusReadP(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int width) {
  return InBlocks(&ReadPBlock, address, kind, buffer, length, width);
}
int EMU_BusWriteP(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int width) {
  return InBlocks(&WritePBlock, address, kind, buffer, length, width);
}
int EMU_BusReadA(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int width) {
  return InBlocks(&ReadABlock, address, kind, buffer, length, width);
}
int EMU_BusWriteA(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int width) {
  return InBlocks(&WriteABlock, address, kind, buffer, length, width);
}

std::uint16_t EMU_ModuleSelectorOf(std::uint32_t address) {
  if (address > 0xFFFFFFu) return static_cast<std::uint16_t>(address >> 16);
  if (address < 0x10000u) return static_cast<std::uint16_t>(EMU_ModuleInventory().debugModule);
  const std::uint8_t type = static_cast<std::uint8_t>(address >> 16);
  for (int i = 0; i < 8; ++i)
    if (EMU_ModuleTypeAt(i) == type) return static_cast<std::uint16_t>(EMU_ModuleSelector(i));
  return 0xFFFF;
}

// ---- The hooks -------------------------------------------------------------------------------------

void EMU_DiagHook(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  if (!QueueBackEnd()) return;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(3);
  m->SetSub(1);
  m->SetWord(kEmuParam0, a);
  m->SetWord(kEmuParam1, b);
  m->SetWord(kEmuParam2, c);
  m->SetWord(kEmuParam3, d);
  EMU_ExecuteMessage(m, EMU_LengthWord(kRequest, static_cast<std::uint32_t>(kEmuHeaderSize) + 8), kRequest);
  if (EMU_CompleteMessage(m) != 1 || m->ReplyLength() < 8) return;
  DIAG_SetValue(1, m->Word(kEmuPayload));
  DIAG_SetValue(2, m->Word(kEmuPayload + 4));
}

namespace {
// The words of a shift request to a module or the analyzer: target, value,
// length, then the sequence bytes.
void FillShift(EmuMessage& m, int target, std::uint32_t value, const std::uint8_t* buffer, std::uint32_t length) {
  m.SetWord(kEmuParam0, static_cast<std::uint32_t>(target));
  m.SetWord(kEmuParam1, value);
  m.SetWord(kEmuParam2, length);
  std::memcpy(m.Payload(), buffer, length);
}
}  // namespace

int EMU_JtagShiftHook(int target, std::uint32_t value, std::uint8_t* buffer, std::uint32_t length, bool readBack) {
  if ((++g_jtag.calls & 15) == 0) WIN_Service();
  // One message carries the whole shift; a longer one is the caller's to split.
  if (length > BlockLimit()) return EMU_ReportError(kStatusBusError);
  EmuMessage* m = nullptr;
  int status = 1;
  const std::uint32_t request = static_cast<std::uint32_t>(kEmuHeaderSize) + length;
  switch (target) {
    case -2:
    case -4:
      m = EMU_NewMessage();
      m->SetCode(target == -2 ? 66 : 119);
      if (target == -2)
        m->SetSub(readBack ? 17 : 16);
      else
        m->SetSub(readBack ? 3 : 2);
      m->SetWord(kEmuParam0, static_cast<std::uint32_t>(target));
      m->SetWord(kEmuParam2, length);
      std::memcpy(m->Payload(), buffer, length);
      EMU_ExecuteMessage(m, EMU_LengthWord(request, 0), kRequest);
      status = EMU_CompleteMessage(m);
      break;
    case -1: {
      const EmuBusAnalyzerHooks& ana = EMU_BusAnalyzerHooks();
      if (!ana.present || !ana.present()) return 1;
      if (ana.generation && ana.generation() == 2 && ana.channelMessage) {
        m = EMU_NewAuxMessage();
        FillShift(*m, target, value, buffer, length);
        status = ana.channelMessage(m, request, readBack);
      } else {
        m = EMU_NewMessage();
        m->SetCode(readBack ? 213 : 212);
        FillShift(*m, target, value, buffer, length);
        m->SetStatus(kLinkStatusNoModuleBus);
        LINK_SendChannel17(*m, LINK_LengthWord(request, readBack ? request : static_cast<std::uint32_t>(kEmuHeaderSize)));
        status = m->Status();
      }
      break;
    }
    default:
      m = EMU_NewMessage();
      m->SetCode(readBack ? 213 : 212);
      FillShift(*m, target, value, buffer, length);
      status = EMU_ChannelSend(m, EMU_LengthWord(request, readBack ? request : static_cast<std::uint32_t>(kEmuHeaderSize)), 0);
      break;
  }
  if (status != 1) return target == -2 || target == -4 ? status : EMU_ReportError(status);
  if (readBack) {
    const std::uint32_t n = std::min<std::uint32_t>(length, m->ReplyLength());
    std::memcpy(buffer, m->Payload(), n);
  }
  return 1;
}

int EMU_JtagDeviceHook(int device, int action, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3) {
  const EmuBusAnalyzerHooks& ana = EMU_BusAnalyzerHooks();
  switch (action) {
    case -2:
      WIN_RedrawPass();
      return 1;
    case -1:
      if (device >= 0) {
        WIN_SetProgress(-1, "Reconfiguring analyzer preprocessor...");
        WIN_RedrawPass();
        if (ana.reconfigurePreprocessor) ana.reconfigurePreprocessor();
        WIN_SetProgress(-1, nullptr);
      } else if (ana.reinitTraceDepth) {
        ana.reinitTraceDepth();
      }
      return 1;
    case -4: {
      WIN_RedrawPass();
      g_jtag.device = device;
      EmuMessage* m = EMU_NewMessage();
      m->SetCode(119);
      m->SetSub(device >= 0 ? 1 : 4);
      m->SetWord(kEmuParam0, static_cast<std::uint32_t>(-4));
      m->SetWord(kEmuParam2, 12);
      m->SetWord(kEmuPayload, p1);
      m->SetWord(kEmuPayload + 4, p2);
      m->SetWord(kEmuPayload + 8, p3);
      EMU_ExecuteMessage(m, EMU_LengthWord(156, 0), kRequest);
      return EMU_CompleteMessage(m);
    }
    default:
      break;
  }
  if (!QueueBackEnd()) return 1;
  g_jtag.device = device;
  if (device < 0) {
    EMU_BootController(0, 0);
    return 1;
  }
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(211);
  m->SetWord(kEmuParam1, 196);
  const int status = EMU_ChannelSend(m, EMU_LengthWord(28, 16), 0);
  if (status != 1) return EMU_ReportError(status);
  OS_SleepMs(2);
  const std::uint8_t zero = 0;
  return EMU_BusWriteA(static_cast<std::uint32_t>(action), 1, &zero, 1, 1);
}

void EMU_InstallBusAccess() {
  BusAccessTable& t = EMU_BusAccess();
  t = BusAccessTable{};
  t.readA = &EMU_BusReadA;
  t.writeA = &EMU_BusWriteA;
  t.readEE = &EMU_ReadControllerMemoryCached;
  t.writeEE = &EMU_WriteBoxFlash;
  t.readP = &EMU_BusReadP;
  t.writeP = &EMU_BusWriteP;
  t.readF = &EMU_BusReadF;
  t.writeF = &EMU_BusWriteF;
  DIAG_SetHardwareHandler(&EMU_DiagHook);
  EmuBusHooks& h = EMU_BusHooks();
  h.jtagShift = &EMU_JtagShiftHook;
  h.jtagDevice = &EMU_JtagDeviceHook;
  g_jtag = JtagState{};
}
