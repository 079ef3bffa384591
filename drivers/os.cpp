// Host requests, program clocks and sleeps, event waits, program exit, the
// drivers of slots 1 and 2, the printer spool and the platform hooks.
#include "core/host/os.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drvhost.h"
#include "core/host/platform.h"
#include "drivers/prtspool.h"
#include "drivers/rem.h"
#include "window/scr.h"

namespace {

// Longest slice of a wait without a display, so channel input ends it soon.
constexpr std::uint32_t kHeadlessSliceMs = 10;

std::uint64_t HostMonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::uint64_t HostWallUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

void HostSleepUs(std::uint64_t us) {
  timespec ts{static_cast<time_t>(us / 1000000u), static_cast<long>((us % 1000000u) * 1000u)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

const OsClockHooks kHostClock{&HostMonotonicUs, &HostWallUs, &HostSleepUs};

struct OsState {
  const OsClockHooks* clock = &kHostClock;
  std::array<std::uint8_t, kHostBufferSize> request{};
  std::array<std::uint8_t, kHostBufferSize> reply{};
  std::uint32_t requestCount = 0;
  std::uint64_t startReference = 0;
  std::uint64_t tickBase = 0;
  bool tickInitialised = false;  // the tick base is taken on the first OS_SetTimeMs
  int eventMarker = 0;
  std::vector<std::unique_ptr<PrinterRecord>> printers;  // handle = index + 1
  PrinterRecord* currentPrinter = nullptr;
};

OsState g;

void Reset() {
  // Spool files close with their records.
  g.printers.clear();
  g.currentPrinter = nullptr;
  g.clock = &kHostClock;
  g.request.fill(0);
  g.reply.fill(0);
  g.requestCount = 0;
  g.startReference = 0;
  g.tickBase = 0;
  g.tickInitialised = false;
  g.eventMarker = 0;
}

KvnResetRegistration g_reset(&Reset);

DrvRecord RequestRecord() { return DrvRecord(g.request.data() + kHostRecordOffset, kHostRecordMax); }
DrvRecord ReplyRecord() { return DrvRecord(g.reply.data() + kHostRecordOffset, kHostRecordMax); }

// Registered once by its owner at start-up; not part of the state that a
// reset clears.
HostRequestHook g_requestHook = nullptr;

int Send() {
  if (g_requestHook) g_requestHook();
  ++g.requestCount;
  DRV_SetLinkErrorFlag(false);
  return DRV_Dispatch(RequestRecord(), ReplyRecord());
}

// Copies a dispatcher-form record into the request buffer; false when it
// does not fit (then the reply is empty).
bool CopyRequest(const std::uint8_t* record) {
  std::size_t n = static_cast<std::size_t>(LoadU16LE(record)) + 2;
  if (n > kHostRecordMax) {
    DrvReplyEmpty(ReplyRecord());
    return false;
  }
  std::memmove(RequestRecord().data(), record, n);
  return true;
}

void WaitHeadless(std::uint32_t ms) {
  // Without a display nothing else can end the wait early but channel input.
  for (std::uint32_t left = ms; left > 0;) {
    std::uint32_t slice = left < kHeadlessSliceMs ? left : kHeadlessSliceMs;
    OS_SleepUs(slice * 1000 - 1);
    left -= slice;
    if (REM_PollChannels()) break;
  }
}

}  // namespace

// ---- Host request path ----------------------------------------------------------------

void HOST_AllocBuffers() {
  // The buffers are part of this module's state and exist from the start.
}

std::uint8_t* HOST_GetRequestBuffer() { return RequestRecord().data(); }
DrvRecord HOST_GetRequestRecord() { return RequestRecord(); }
DrvRecord HOST_GetReplyRecord() { return ReplyRecord(); }

int HOST_SendBuiltRequest(HostReplyFn fn) {
  Send();
  return fn ? fn(ReplyRecord()) : 0;
}

int HOST_SendRequestCb(const std::uint8_t* record, HostReplyFn fn) {
  if (CopyRequest(record)) Send();
  return fn ? fn(ReplyRecord()) : 0;
}

void HOST_SetRequestHook(HostRequestHook hook) { g_requestHook = hook; }

int HOST_SendRequest(const std::uint8_t* record) {
  if (!CopyRequest(record)) return 0;
  return Send();
}

int OS_RunShellCommand(const char* command, int mode) {
  // The host driver's mode byte: 1 in a terminal, 3 without, 2 captured.
  static constexpr std::uint8_t kHostMode[] = {1, 3, 2};
  if (mode < 0 || mode > 2 || !command) return -1;
  const std::size_t length = std::strlen(command);
  std::vector<std::uint8_t> record(5 + length + 1, 0);
  if (record.size() - 2 > 0xFFFF) return -1;
  StoreU16LE(record.data(), static_cast<std::uint16_t>(record.size() - 2));
  record[3] = 5;
  record[4] = kHostMode[mode];
  std::memcpy(record.data() + 5, command, length);
  HOST_SendRequest(record.data());
  std::uint8_t reply[2 + 16];
  StoreU16LE(reply, 16);
  HOST_GetReply(reply);
  if (LoadU16LE(reply) < 8 || reply[2] != 1) return -1;
  return static_cast<int>(LoadU32LE(reply + 2 + 4));
}

int OS_ReturnCode(int waitStatus) {
  if (waitStatus < 0) return -1;
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

void HOST_GetReply(std::uint8_t* destination) {
  std::size_t capacity = LoadU16LE(destination);
  DrvRecord reply = ReplyRecord();
  std::size_t length = DrvReplyLength(reply);
  if (length <= capacity) {
    std::memcpy(destination + 2, DrvReplyData(reply), length);
    StoreU16LE(destination, static_cast<std::uint16_t>(length));
  } else {
    std::memcpy(destination + 2, DrvReplyData(reply), capacity);
    StoreU16LE(destination, 0xFFFF);
  }
}

void HOST_QueueInputReply(const std::uint8_t* data, std::size_t length) {
  DrvRecord reply = ReplyRecord();
  length = std::min(length, kHostRecordMax - 2);
  std::memmove(DrvReplyData(reply), data, length);
  StoreU16LE(reply.data(), static_cast<std::uint16_t>(length));
  SCR_QueueInputWords(reply);
}

std::uint32_t HOST_RequestCount() { return g.requestCount; }
void HOST_Tick() {}
int HOST_BootMemoryNeedsUpdate() { return 0; }

// ---- Clocks ---------------------------------------------------------------------------------

void OS_SetClockHooks(const OsClockHooks* hooks) { g.clock = hooks ? hooks : &kHostClock; }

std::uint64_t OS_GetMicros64() { return g.clock->monotonicUs(); }
std::uint64_t OS_GetWallMicros64() { return g.clock->wallUs(); }

void OS_StartTime() { g.startReference = OS_GetMicros64(); }

std::uint32_t OS_GetTimeUs() { return static_cast<std::uint32_t>(OS_GetMicros64() - g.startReference); }

std::uint32_t OS_GetTimeMs() { return static_cast<std::uint32_t>((OS_GetMicros64() - g.startReference) / 1000); }

std::uint64_t OS_GetTimebaseTicks() { return (OS_GetMicros64() - g.tickBase) * 12800u; }

void OS_SetTimeMs(std::uint32_t value) {
  if (!g.tickInitialised) {
    g.tickBase = OS_GetMicros64();
    g.tickInitialised = true;
  }
  if (value == 0) return;
  std::int64_t elapsed = static_cast<std::int64_t>((OS_GetMicros64() - g.tickBase) / 1000);
  constexpr std::int64_t kWrap = std::int64_t{1} << 31;
  std::int64_t d = (static_cast<std::int64_t>(value) - elapsed + 1000000) % kWrap;
  if (d < 0) d += kWrap;
  std::int64_t delta = d - 1000000;
  if (delta == 0) return;
  g.tickBase = static_cast<std::uint64_t>(static_cast<std::int64_t>(g.tickBase) - delta * 1000);
}

int OS_TimeoutReached(std::uint32_t deadline) {
  if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline) > 0) return 1;
  return OS_EventsPending() ? 1 : 0;
}

void OS_DelayMs(std::uint32_t n) { g.clock->sleepUs((static_cast<std::uint64_t>(n) + 1) * 1000); }
void OS_SleepMs(std::uint32_t n) { g.clock->sleepUs((static_cast<std::uint64_t>(n) + 1) * 1000); }
void OS_SleepUs(std::uint32_t n) { g.clock->sleepUs(static_cast<std::uint64_t>(n) + 1); }

int OS_GetDateText(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  // Host operation 6: the date and time; the text starts at data byte 22.
  const std::uint8_t request[] = {2, 0, 0, 6};
  HOST_SendRequest(request);
  constexpr std::size_t kReplyMax = 250;
  std::uint8_t reply[2 + kReplyMax];
  StoreU16LE(reply, kReplyMax);
  HOST_GetReply(reply);
  std::size_t n = LoadU16LE(reply);
  if (n > kReplyMax) n = kReplyMax;
  std::size_t length = 0;
  for (std::size_t i = 22; i < n && reply[2 + i] != 0 && length + 1 < capacity; ++i)
    buffer[length++] = static_cast<char>(reply[2 + i]);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

void OS_FormatDateText(char* out, std::size_t size, const std::tm& t) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (size == 0) return;
  std::memset(out, 0, size);
  const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
  const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
  std::snprintf(out, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", day, month, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec, 1900 + t.tm_year);
}

// ---- Event waits --------------------------------------------------------------------------------

int OS_WaitEvents(std::uint32_t milliseconds) {
  g.eventMarker = 1;
  OS_DisplayCancelTimer();
  OS_DisplayFlushPendingInput();
  if (milliseconds != 0) {
    // Without a running display the wait returns its time unchanged; then
    // this wait sleeps itself, so a headless program does not spin.
    if (static_cast<std::uint32_t>(OS_DisplayWaitEvent(-1, milliseconds)) == milliseconds) WaitHeadless(milliseconds);
  } else {
    OS_DisplayDrainEvents();
  }
  g.eventMarker = 0;
  return 0;
}

int OS_PollEventsOnce() {
  g.eventMarker = 1;
  OS_DisplayFlushPendingInput();
  g.eventMarker = 0;
  return 0;
}

bool OS_EventsPending() { return OS_DisplayEventsPending() != 0; }

int OS_ClearEventMarker() {
  g.eventMarker = 0;
  return 0;
}

int& OS_EventWaitMarker() { return g.eventMarker; }

// ---- Program exit ----------------------------------------------------------------------------------

void SYS_ExitProgram(int) {
  SCR_SetBusy();
  OS_ShutdownAndExit();
}

bool OS_ConsoleInputEnded() {
  if (!isatty(STDIN_FILENO)) return true;
  pollfd p{STDIN_FILENO, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)) != 0;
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

// ---- Platform hooks --------------------------------------------------------------------------------------

void OS_NoOp() {}
int OS_Yield() { return 0; }
void OS_Pause(std::uint32_t) {}
void OS_ScreenWaitHook(DrvRecord) {}
int OS_StartupCheck() { return 0; }
void OS_InputWaitHook() {}
void OS_HostDriverHook() {}
void OS_ForwardHook(int, DrvRecord, DrvRecord) {}
void OS_StartupHook() {}
void NET_WaitHook() {}
void NET_WaitDoneHook() {}
void OS_WaitHook() {}
void OS_LinkReadyHook() {}
void OS_CpuSetupHook(std::uint32_t) {}

long OS_StartProgram(const std::vector<std::string>& programs, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child reports through a pipe, which a successful exec closes, that
  // no program could be started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    for (const std::string& path : programs) execv(path.c_str(), argv.data());
    const char failed = 1;
    (void)!write(report[1], &failed, 1);
    _exit(255);
  }
  close(report[1]);
  char failed = 0;
  ssize_t n;
  do {
    n = read(report[0], &failed, 1);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    waitpid(pid, nullptr, 0);
    return 0;
  }
  return pid;
}
