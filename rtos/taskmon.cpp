// The task commands that a target monitor or agent carries out: start, kill
// and install programs, copy files between host and target, select and
// detach processes.  Each is a request of code 34 to the debug hardware.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuvco.h"
#include "emu/litecache.h"
#include "rtos/task.h"
#include "rtos/taskint.h"

namespace {

constexpr std::uint32_t kBlock = 256;
// The file operations of sub-code 248.
constexpr std::uint8_t kOpRun = 1, kOpOpen = 3, kOpClose = 4, kOpRead = 5, kOpWrite = 6, kOpInstall = 7,
                       kOpKill = 8;

void RequireMonitor() {
  if (!TASK_MonitorOrAgent()) WIN_Error("#emu_nomonitor");
}

EmuMessage* NewRequest(std::uint8_t sub) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kTaskMonitorCode);
  m->SetSub(sub);
  return m;
}

// Runs a request with a payload of the given length; a failed execution
// raises the hardware layer's last error.
EmuMessage* Send(EmuMessage* m, std::size_t payload) {
  const auto request = static_cast<std::uint32_t>(kEmuHeaderSize + payload);
  if (EMU_ExecuteMessage(m, EMU_LengthWord(request, kEmuDefaultPayloadLimit), kEmuHeaderSize) != 1 &&
      m->Status() != 1)
    EMU_RaiseLastError();
  return m;
}

// The reply's payload length, bounded by the message.
std::size_t ReplyLength(const EmuMessage* m) { return std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload); }
// The reply's byte at an offset, 1 (an error) when the reply is too short.
bool ErrorFlag(const EmuMessage* m) { return ReplyLength(m) < 1 || m->Payload()[0] != 0; }

std::size_t PutText(EmuMessage* m, std::size_t at, const std::string& text) {
  const std::size_t room = kEmuSlotPayload - at - 1;
  const std::size_t n = std::min(text.size(), room);
  std::memcpy(m->Payload() + at, text.data(), n);
  m->Payload()[at + n] = 0;
  return at + n + 1;
}

// The rest of the command line.
std::string RestOfLine() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (text[n] != '\0' && text[n] != '\n') ++n;
  CBF_SetParseCursor(CBF_ParseCursor() + n);
  return std::string(text, n);
}

std::string WordArgument(const char* label) {
  CBF_QuotedWordArg(label, static_cast<int>(kPathMax) | kCbfWordRequired, nullptr);
  return CBF_KeywordBuffer();
}

// After a request that lets the target run: the registers are read again,
// the target counts as running and the status is polled.
void AfterStart() {
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
  EMU_SetRunState(1);
  EMU_PollStatus(0);
}

struct TargetFile {
  std::uint32_t handle = 0;
  std::uint32_t second = 0;
};

TargetFile OpenTargetFile(const std::string& name, bool write) {
  EmuMessage* m = NewRequest(kTaskSubFile);
  m->Payload()[0] = kOpOpen;
  m->Payload()[1] = write ? 1 : 0;
  const std::size_t n = PutText(m, 2, name);
  Send(m, n);
  if (ErrorFlag(m) || ReplyLength(m) < 9) WIN_Error("!!cannot open file on target");
  return TargetFile{LoadU32LE(m->Payload() + 1), LoadU32LE(m->Payload() + 5)};
}

// Closes the target file; false when the monitor reports an error.
bool CloseTargetFile(const TargetFile& f) {
  EmuMessage* m = NewRequest(kTaskSubFile);
  m->Payload()[0] = kOpClose;
  StoreU32LE(m->Payload() + 1, f.handle);
  StoreU32LE(m->Payload() + 5, f.second);
  Send(m, 9);
  return !ErrorFlag(m);
}

void CloseOrFail(const TargetFile& f) {
  if (!CloseTargetFile(f)) WIN_Error("!!cannot close file on target");
}

}  // namespace

int TASK_CmdRun(std::uintptr_t) {
  const std::string text = RestOfLine();
  CBF_EndOfArgs();
  RequireMonitor();
  EmuMessage* m = NewRequest(kTaskSubFile);
  m->Payload()[0] = kOpRun;
  Send(m, PutText(m, 1, text));
  AfterStart();
  return 1;
}

int TASK_CmdKill(std::uintptr_t) {
  CBF_LastValue("  <id>  ");
  const auto id = static_cast<std::uint32_t>(CBF_ArgResult().value);
  RequireMonitor();
  EmuMessage* m = NewRequest(kTaskSubFile);
  m->Payload()[0] = kOpKill;
  StoreU32LE(m->Payload() + 1, id);
  Send(m, 5);
  AfterStart();
  return 1;
}

int TASK_CmdInstall(std::uintptr_t) {
  CBF_NameArg(" <drive> ", 1 | kCbfWordRequired, nullptr);
  const std::string drive = CBF_KeywordBuffer();
  const std::string text = RestOfLine();
  CBF_EndOfArgs();
  if (!EMU_MonitorActive()) WIN_Error("#emu_nomonitor");
  EmuMessage* m = NewRequest(kTaskSubFile);
  m->Payload()[0] = kOpInstall;
  m->Payload()[1] = drive.empty() ? 0 : static_cast<std::uint8_t>(drive[0]);
  Send(m, PutText(m, 2, text));
  AfterStart();
  return 1;
}

int TASK_CmdCopyDown(std::uintptr_t) {
  char host[kPathBuffer];
  CBF_FileArg(host, kCbfFileRequired);
  const std::string target = WordArgument(" <target> ");
  CBF_EndOfArgs();
  RequireMonitor();
  const TargetFile f = OpenTargetFile(target, true);
  BufferedFile* in = FILE_Open(host, kFileRead);
  if (!in) {
    CloseTargetFile(f);
    FILE_ReportError(FILE_LastErrorCode(), kFileErrorMask, host);
    return 0;
  }
  std::uint8_t block[kBlock];
  for (;;) {
    const long n = FILE_Read(in, block, kBlock);
    if (n <= 0) break;
    EmuMessage* m = NewRequest(kTaskSubFile);
    m->Payload()[0] = kOpWrite;
    StoreU32LE(m->Payload() + 1, f.handle);
    StoreU32LE(m->Payload() + 5, static_cast<std::uint32_t>(n));
    std::memcpy(m->Payload() + 9, block, static_cast<std::size_t>(n));
    Send(m, 9 + static_cast<std::size_t>(n));
    if (ErrorFlag(m)) {
      // A block the target could not write: the copy ends and the target
      // file is closed.
      FILE_Close(in);
      CloseTargetFile(f);
      WIN_Error("!!cannot write file on target");
    }
    if (WIN_CheckBreak()) {
      FILE_Close(in);
      CloseTargetFile(f);
      WIN_Error("!!interrupted");
    }
  }
  FILE_Close(in);
  CloseOrFail(f);
  return 1;
}

int TASK_CmdCopyUp(std::uintptr_t) {
  const std::string target = WordArgument(" <target> ");
  char host[kPathBuffer];
  CBF_FileArg(host, kCbfFileRequired);
  CBF_EndOfArgs();
  RequireMonitor();
  const TargetFile f = OpenTargetFile(target, false);
  BufferedFile* out = FILE_Open(host, kFileWrite | kFileCreate);
  if (!out) {
    CloseTargetFile(f);
    FILE_ReportError(FILE_LastErrorCode(), kFileErrorMask, host);
    return 0;
  }
  for (;;) {
    EmuMessage* m = NewRequest(kTaskSubFile);
    m->Payload()[0] = kOpRead;
    StoreU32LE(m->Payload() + 1, f.handle);
    StoreU32LE(m->Payload() + 5, kBlock);
    Send(m, 9);
    const std::size_t length = ReplyLength(m);
    const std::uint32_t count = length >= 5 ? LoadU32LE(m->Payload() + 1) : 0;
    if (ErrorFlag(m) || length < 5 || count > kBlock || 5 + count > length) {
      FILE_Close(out);
      CloseTargetFile(f);
      WIN_Error("!!cannot read file on target");
    }
    if (count == 0) break;
    if (FILE_Write(out, m->Payload() + 5, static_cast<long>(count)) != static_cast<long>(count)) {
      FILE_Close(out);
      CloseTargetFile(f);
      FILE_ReportError(FILE_LastErrorCode(), kFileErrorMask, host);
      return 0;
    }
    if (WIN_CheckBreak()) {
      FILE_Close(out);
      CloseTargetFile(f);
      WIN_Error("!!interrupted");
    }
  }
  FILE_Close(out);
  CloseOrFail(f);
  return 1;
}

void TASK_MonitorSelectTask(std::int32_t id, std::int32_t space, const std::string& name) {
  EMU_ClearStopReason();
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
  EMU_SetRunState(1);
  EmuMessage* m = NewRequest(kTaskSubSelect);
  StoreU32LE(m->Payload(), static_cast<std::uint32_t>(id));
  StoreU32LE(m->Payload() + 4, static_cast<std::uint32_t>(space));
  const std::size_t n = PutText(m, 8, name);
  const bool ok = EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + n),
                                                       kEmuDefaultPayloadLimit),
                                     kEmuHeaderSize) == 1 ||
                  m->Status() == 1;
  LITECACHE_Reset();
  EMU_PollStatus(0);
  if (!ok) {
    TASK_SelectedTask() = -1;
    return;
  }
  if (EMU_RunState() != 0) {
    TASK_SelectedTask() = id;
  } else {
    EMU_ReadRegisters();
    TASK_SelectedTask() = id;
  }
}

int TASK_CmdSelect(std::uintptr_t) {
  if (!TASK_MonitorOrAgent()) {
    const std::uint32_t magic = TASK_ParseTaskArg();
    CBF_EndOfArgs();
    return TASK_ShowTaskRegisters(magic);
  }
  CBF_LastValue("  <id>  ");
  const auto id = static_cast<std::int32_t>(CBF_ArgResult().value);
  TASK_RefreshTaskList();
  const TaskListEntry* e = TASK_FindEntryById(id);
  if (!e) WIN_Error("#task_notfnd");
  TASK_MonitorSelectTask(id, e->space, e->name);
  return 1;
}

int TASK_CmdDetach(std::uintptr_t) {
  if (!TASK_MonitorOrAgent()) return TASK_CmdSelect(0);
  CBF_LastValue("  <id>  ");
  const auto id = static_cast<std::int32_t>(CBF_ArgResult().value);
  TASK_RefreshTaskList();
  const TaskListEntry* e = TASK_FindEntryById(id);
  if (!e) WIN_Error("#task_notfnd");
  EmuMessage* m = NewRequest(kTaskSubDetach);
  StoreU32LE(m->Payload(), static_cast<std::uint32_t>(id));
  StoreU32LE(m->Payload() + 4, static_cast<std::uint32_t>(e->space));
  StoreU32LE(m->Payload() + 8, 0);
  // Sent with the request length of the kill request.
  Send(m, 5);
  AfterStart();
  TASK_SelectedTask() = -1;
  return 1;
}
