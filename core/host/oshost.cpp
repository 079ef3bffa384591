// The host request path, the event waits, the start of programs and the
// platform hooks of the program.
#include "core/host/os.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/platform.h"
#include "core/host/state.h"

namespace {

// Longest slice of a wait without a display, so channel input ends it soon.
constexpr std::uint32_t kHeadlessSliceMs = 10;

struct OsState {
  std::array<std::uint8_t, kHostBufferSize> request{};
  std::array<std::uint8_t, kHostBufferSize> reply{};
  std::uint32_t requestCount = 0;
  int eventMarker = 0;
};

OsState g;

void Reset() {
  g.request.fill(0);
  g.reply.fill(0);
  g.requestCount = 0;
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
    if (DRV_PollChannels()) break;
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
#ifdef _WIN32
  // A Windows program's status is its exit code.
  return waitStatus;
#else
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
#endif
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

std::uint32_t HOST_RequestCount() { return g.requestCount; }
void HOST_Tick() {}
int HOST_BootMemoryNeedsUpdate() { return 0; }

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

int OS_ClearEventMarker() {
  g.eventMarker = 0;
  return 0;
}

int& OS_EventWaitMarker() { return g.eventMarker; }

// ---- Console input -------------------------------------------------------------------------------

// The Windows forms of the console input and of the start of programs are
// the Windows layer's.
#ifndef _WIN32
bool OS_ConsoleInputEnded() {
  if (!isatty(STDIN_FILENO)) return true;
  pollfd p{STDIN_FILENO, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)) != 0;
}
#endif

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

#ifndef _WIN32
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

int OS_WaitProgram(long pid) {
  int status = 0;
  pid_t result;
  do {
    result = waitpid(static_cast<pid_t>(pid), &status, 0);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? -1 : status;
}

int OS_ProgramEnded(long pid, int* waitStatus) {
  int status = 0;
  const pid_t result = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  if (result < 0) return -1;
  if (result == 0) return 0;
  if (waitStatus) *waitStatus = status;
  return 1;
}
#endif
