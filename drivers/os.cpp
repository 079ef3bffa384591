// The input replies of the screen, program exit, the drivers of slots 1
// and 2 and the printer spool.
#include "core/host/os.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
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

// Freeing a printer empties its place in the vector but doesn't remove it, so the handles of the
// other printers keep their meaning. The current printer is a plain pointer into a record the
// vector owns, and it must be cleared whenever that record goes.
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

// Data is cut to kHostRecordMax - 2 bytes, which leaves room for the two-byte length stored at the
// start of the record.
void HOST_QueueInputReply(const std::uint8_t* data, std::size_t length) {
  DrvRecord reply = HOST_GetReplyRecord();
  length = std::min(length, kHostRecordMax - 2);
  // The source may overlap the reply record, so the move comes before the length is stored over
  // its first bytes.
  std::memmove(DrvReplyData(reply), data, length);
  StoreU16LE(reply.data(), static_cast<std::uint16_t>(length));
  SCR_QueueInputWords(reply);
}

// ---- Program exit ----------------------------------------------------------------------------------

void SYS_ExitProgram(int) {
  SCR_SetBusy();
  OS_ShutdownAndExit();
}

// Pending display events are drained and the drivers shut down before the process ends, as nothing
// here runs after OS_Exit.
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

// These two leave the reply and the state word as the caller passed them.
void DRV_ScsiDriver(DrvRecord, DrvRecord, std::uint32_t&) {}
void DRV_FoiDriver(DrvRecord, DrvRecord, std::uint32_t&) {}

// ---- Printer spool ------------------------------------------------------------------------------------

namespace {

#ifdef _WIN32
// Windows: the spool command is a command line, the spool path its last
// argument; the program is started and left to print on its own.
void RunSpoolCommand(const PrinterRecord& record) {
  std::string line = record.spoolCommand;
  const std::size_t end = line.find_last_not_of(" \t");
  if (end == std::string::npos) return;
  // Trailing blanks go before the path is added; the quotes keep a path with spaces one argument.
  line.resize(end + 1);
  line += " \"" + record.spoolPath + "\"";
  HOST_RunCommandLine(line.c_str(), false);
}
#else
// The spool command as a program with its arguments: its words, then the
// spool path.  No shell sees it, so nothing printed reaches a command line.
void RunSpoolCommand(const PrinterRecord& record) {
  std::vector<std::string> args;
  const std::string& text = record.spoolCommand;
  // Only blanks and tabs separate words and quotes have no meaning: "lp -d x" with the path /tmp/s
  // gives lp, -d, x, /tmp/s.
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > i) args.push_back(text.substr(i, end - i));
    i = end;
  }
  if (args.empty()) return;
  args.push_back(record.spoolPath);
  std::vector<std::string> places;
  if (args.front().find('/') != std::string::npos) {
    places.push_back(args.front());
  } else {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      const std::string_view dir = dirs.substr(0, colon);
      // With PATH "/usr/bin::/opt" and the program lp the places are /usr/bin/lp, ./lp and
      // /opt/lp, in that order.
      places.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + args.front());
      // Without the npos check, npos + 1 would wrap to 0 and the last directory would be taken
      // again without end.
      dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
  }
  // The job is done when its spool command is.
  const long pid = OS_StartProgram(places, args);
  if (pid > 0) OS_WaitProgram(pid);
}
#endif

}  // namespace

// The first freed place is used again before the vector grows: with places 1 and 3 taken and 2
// freed, the new handle is 2. Records live on the heap, so pointers to them stay valid when the
// vector grows.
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

// A freed place also gives null, since its pointer is empty.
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
  // The printer becomes the current one even when the text turns out not to fit the reply.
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
  // Mode "w" empties an existing file. After a failed open the record holds no file, so
  // PRT_CurrentSpool gives null.
  record->spool.reset(std::fopen(record->spoolPath.c_str(), "w"));
  return record->spool ? 0 : -1;
}

int PRT_CloseSpool(std::uint32_t state) {
  PrinterRecord* record = state ? PRT_Record(state) : g.currentPrinter;
  if (!record || !record->spool) return -1;
  // The file is released from the record first, so that its Closer can't close it a second time;
  // closing here also gives the result to return. The spool command starts afterwards, when
  // buffered output has been written out.
  const bool closed = std::fclose(record->spool.release()) == 0;
  if (!record->spoolCommand.empty()) RunSpoolCommand(*record);
  return closed ? 0 : -1;
}

void PRT_FreeSpool(std::uint32_t& state) {
  PrinterRecord* record = PRT_Record(state);
  if (record) {
    // The pointer is cleared before the record is destroyed, or PRT_CurrentSpool would read freed
    // memory. A spool file still open is closed with the record, without running the spool
    // command.
    if (g.currentPrinter == record) g.currentPrinter = nullptr;
    g.printers[state - 1].reset();
  }
  // The caller's handle is zeroed even when it was unknown, so it can't later name a new printer
  // that takes over the place.
  state = 0;
}

std::FILE* PRT_CurrentSpool() { return g.currentPrinter ? g.currentPrinter->spool.get() : nullptr; }
