// The input replies of the screen, program exit, the drivers of slots 1
// and 2 and the printer spool.
#include "core/host/os.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "drivers/drvhost.h"
#include "drivers/prtspool.h"
#include "window/scr.h"

namespace {

struct OsState {
  std::vector<std::unique_ptr<PrinterRecord>> printers;  // handle = index + 1
  PrinterRecord* currentPrinter = nullptr;
};

OsState g;

void Reset() {
  // Spool files close with their records.
  g.printers.clear();
  g.currentPrinter = nullptr;
}

KvnResetRegistration g_reset(&Reset);

}  // namespace

void HOST_QueueInputReply(const std::uint8_t* data, std::size_t length) {
  DrvRecord reply = HOST_GetReplyRecord();
  length = std::min(length, kHostRecordMax - 2);
  std::memmove(DrvReplyData(reply), data, length);
  StoreU16LE(reply.data(), static_cast<std::uint16_t>(length));
  SCR_QueueInputWords(reply);
}

// ---- Program exit ----------------------------------------------------------------------------------

void SYS_ExitProgram(int) {
  SCR_SetBusy();
  OS_ShutdownAndExit();
}

void OS_ShutdownAndExit() {
  OS_DisplayDrainEvents();
  DRV_ShutdownAll(0);
  OS_Exit(0);
}

// ---- Drivers of slots 1 and 2 and the empty transports ---------------------------------------------

void DRV_BootDriver(DrvRecord, DrvRecord reply, std::uint32_t&) {
  DrvReplyEmpty(reply);
  if (reply.size() >= 3) reply[2] = 2;
}

void DRV_Rs232Driver(DrvRecord, DrvRecord reply, std::uint32_t&) {
  DrvReplyEmpty(reply);
  if (reply.size() >= 3) reply[2] = 2;
}

void DRV_ScsiDriver(DrvRecord, DrvRecord, std::uint32_t&) {}
void DRV_FoiDriver(DrvRecord, DrvRecord, std::uint32_t&) {}

// ---- Printer spool ------------------------------------------------------------------------------------

std::uint32_t PRT_NewRecord(std::string spoolPath, std::string spoolCommand) {
  auto record = std::make_unique<PrinterRecord>();
  record->spoolPath = std::move(spoolPath);
  record->spoolCommand = std::move(spoolCommand);
  for (std::size_t i = 0; i < g.printers.size(); ++i) {
    if (!g.printers[i]) {
      g.printers[i] = std::move(record);
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  g.printers.push_back(std::move(record));
  return static_cast<std::uint32_t>(g.printers.size());
}

PrinterRecord* PRT_Record(std::uint32_t state) {
  if (state == 0 || state > g.printers.size()) return nullptr;
  return g.printers[state - 1].get();
}

void PRT_SetReply(DrvRecord reply, const char* text, std::size_t length, std::uint32_t& state) {
  PrinterRecord* record = PRT_Record(state);
  if (!record) {
    DrvReplyEmpty(reply);
    return;
  }
  g.currentPrinter = record;
  if (!DrvReplySet(reply, length)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::memcpy(DrvReplyData(reply), text, length);
}

int PRT_OpenSpool(std::uint32_t& state) {
  PrinterRecord* record = PRT_Record(state);
  if (!record) return -1;
  g.currentPrinter = record;
  record->spool.reset(std::fopen(record->spoolPath.c_str(), "w"));
  return record->spool ? 0 : -1;
}

int PRT_CloseSpool() {
  PrinterRecord* record = g.currentPrinter;
  if (!record || !record->spool) return -1;
  record->spool.reset();
  if (!record->spoolCommand.empty()) HOST_RunShellCommand(record->spoolCommand.c_str(), -1);
  return 0;
}

void PRT_FreeSpool(std::uint32_t& state) {
  PrinterRecord* record = PRT_Record(state);
  if (record) {
    if (g.currentPrinter == record) g.currentPrinter = nullptr;
    g.printers[state - 1].reset();
  }
  state = 0;
}

std::FILE* PRT_CurrentSpool() { return g.currentPrinter ? g.currentPrinter->spool.get() : nullptr; }
