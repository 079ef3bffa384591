#include "tools/intercom.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "core/zev.h"
#include "core/zevfuncint.h"
#include "core/host/os.h"
#include "tools/quit.h"
#include "window/winhost.h"

namespace {

constexpr std::size_t kPeerTextMax = 80;
constexpr std::uint32_t kAcknowledgeMs = 500;
constexpr std::uint32_t kCompletionStepMs = 200;
constexpr std::uint32_t kPingMs = 1000;
constexpr std::uint32_t kIdleWaitMs = 2000;
constexpr long kPipeReadMax = 4198;

// Message codes sent by this side.
constexpr std::uint8_t kCodePing = 0;
constexpr std::uint8_t kCodeExecuteNoReply = 2;
constexpr std::uint8_t kCodeEvaluate = 4;
constexpr std::uint8_t kCodeIdleQuery = 6;
constexpr std::uint8_t kCodeExecute = 8;

struct IntercomState {
  std::array<BufferedFile*, kIntercomPipes> pipes{};
  std::uint32_t openMode = 0;  // what the PipeOPEN options collected
};
IntercomState g_ic;

// The file layer's own reset forgets its open files; the slots only let go.
void IntercomReset() { g_ic = IntercomState{}; }
KvnResetRegistration g_intercomReset(IntercomReset);

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// ---- Arguments ---------------------------------------------------------------------------

bool InScript() { return CBF_ExecutionMode() == kCbfScript && ZEV_HasScriptLevel(); }

// The peer text: the next word, at most 80 characters.
std::string PeerArg() {
  CBF_SkipBlanks();
  const char* at = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (at[n] != '\0' && at[n] != ' ' && at[n] != '\t' && at[n] != '\n') ++n;
  if (n == 0) CBF_ErrorAtArg("#win_icnnf");
  if (n > kPeerTextMax) CBF_ErrorAtArg("#win_icnnf");
  std::string text(at, n);
  CBF_SetParseCursor(CBF_ParseCursor() + n);
  return text;
}

// The rest of the line, unchanged but for the blanks around it.
std::string RestOfLine() {
  CBF_SkipBlanks();
  std::string text = CBF_ParseText() + CBF_ParseCursor();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  CBF_SetParseCursor(CBF_ParseCursor() + text.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// Looks the peer up; an address that cannot be parsed or found ends the
// command.
IntercomPeer ResolvePeer(const std::string& text) {
  IntercomPeer peer;
  if (IC_ParsePeer(text.c_str(), peer) != 0 || peer.handle == kIntercomNoPeer) WIN_Error("#win_icnnf");
  return peer;
}

void Send(std::uint8_t code, const std::string* text, const IntercomPeer& peer) {
  std::vector<std::uint8_t> message{code};
  if (text) {
    message.insert(message.end(), text->begin(), text->end());
    message.push_back(0);
  }
  IC_SendReply(message.data(), message.size(), peer);
}

// The pipe number: "#" and a digit 0 to 4, perhaps followed by "."; also the
// four-character form "#", digit, "x", digit, whose second digit counts.
int PipeArg() {
  CBF_SkipBlanks();
  const char* at = CBF_ParseText() + CBF_ParseCursor();
  auto digit = [](char c) { return c >= '0' && c <= '4'; };
  auto ends = [](char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; };
  int pipe = -1;
  std::size_t used = 0;
  if (at[0] == '#' && digit(at[1]) && (at[2] == 'x' || at[2] == 'X') && digit(at[3])) {
    pipe = at[3] - '0';
    used = 4;
  } else if (at[0] == '#' && digit(at[1])) {
    pipe = at[1] - '0';
    used = 2;
  }
  if (pipe >= 0 && at[used] == '.') ++used;
  if (pipe < 0 || !ends(at[used])) CBF_Error("##cbf_serror");
  CBF_SetParseCursor(CBF_ParseCursor() + used);
  return pipe;
}

BufferedFile* OpenPipe(int pipe) {
  BufferedFile* f = g_ic.pipes[static_cast<std::size_t>(pipe)];
  if (!f) WIN_Error("#zev_pipenopen");
  return f;
}

// ---- Commands ------------------------------------------------------------------------------

// Waits in steps of 200 ms, serving input, until the flag clears; a user
// break gives up.  False after a break.
bool WaitForCompletion(std::int32_t& flag) {
  while (flag != 0) {
    SYS_WaitWhileSet(&flag, kCompletionStepMs, 1);
    if (flag != 0 && WIN_CheckBreak()) {
      flag = 0;
      return false;
    }
  }
  return true;
}

int Request(std::uint8_t code) {
  const std::string peerText = PeerArg();
  const std::string text = RestOfLine();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const IntercomPeer peer = ResolvePeer(peerText);
  IntercomWaits& w = IC_Waits();
  std::int32_t& completion = code == kCodeEvaluate ? w.evaluation : w.execution;
  w.acknowledge = 1;
  completion = 1;
  w.executionFailed = false;
  Send(code, &text, peer);
  SYS_WaitWhileSet(&w.acknowledge, kAcknowledgeMs, 1);
  if (w.acknowledge != 0) {
    w.acknowledge = 0;
    completion = 0;
    WIN_Error("#win_ictimeout");
  }
  if (code == kCodeExecuteNoReply) {
    completion = 0;
    return 1;
  }
  if (!WaitForCompletion(completion)) {
    WIN_ErrInterrupted();
    return 0;
  }
  if (w.executionFailed) WIN_Error("#win_icrerror");
  return 1;
}

int CmdExecute(std::uintptr_t) { return Request(kCodeExecute); }
int CmdExecuteNoWait(std::uintptr_t) { return Request(kCodeExecuteNoReply); }
int CmdEvaluate(std::uintptr_t) { return Request(kCodeEvaluate); }

// Sends a ping and waits for the answer: the round trip in ms, or -1.
std::int64_t Ping(const IntercomPeer& peer) {
  IntercomWaits& w = IC_Waits();
  w.ping = 1;
  w.pingSent = OS_GetTimeMs();
  Send(kCodePing, nullptr, peer);
  SYS_WaitWhileSet(&w.ping, kPingMs, 1);
  if (w.ping != 0) {
    w.ping = 0;
    return -1;
  }
  return w.roundTrip;
}

int CmdPing(std::uintptr_t) {
  const std::string peerText = PeerArg();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const std::int64_t ms = Ping(ResolvePeer(peerText));
  if (ms < 0) {
    WIN_Info("InterCom PING no response");
  } else {
    WIN_Info("InterCom PING response received, round trip delay " + std::to_string(ms) + "ms");
  }
  return 1;
}

// Inside a script: asks whether the peer is idle and waits up to 2 s for
// the answer; without it the statement runs again.
int CmdWait(std::uintptr_t) {
  const std::string peerText = PeerArg();
  CBF_EndOfArgs();
  if (!CBF_Executing() || !InScript()) return 1;
  const IntercomPeer peer = ResolvePeer(peerText);
  IntercomWaits& w = IC_Waits();
  w.idle = 1;
  Send(kCodeIdleQuery, nullptr, peer);
  SYS_WaitWhileSet(&w.idle, kIdleWaitMs, 0);
  if (w.idle != 0) {
    w.idle = 0;
    ZEV_RepeatStatement();
  }
  return 1;
}

int SetPipeMode(std::uintptr_t value) {
  g_ic.openMode |= static_cast<std::uint32_t>(value);
  return 1;
}

CommandEntry g_pipeOptions[] = {
    {kCmdKeyword, "R", "READ", "  Read   ", kFileRead, &SetPipeMode, nullptr},
    {kCmdKeyword, "W", "WRITE", "  Write  ", kFileWrite, &SetPipeMode, nullptr},
    {kCmdKeyword, "C", "CREATE", " Create  ", kFileCreate, &SetPipeMode, nullptr},
    kEnd,
};

int CmdPipeOpen(std::uintptr_t) {
  const int pipe = PipeArg();
  char path[4200];
  CBF_FileArg(path, 0);
  g_ic.openMode = 0;
  CBF_Options(g_pipeOptions);
  std::uint32_t mode = g_ic.openMode;
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  if (g_ic.pipes[static_cast<std::size_t>(pipe)]) WIN_Error("#zev_pipeopen");
  if (!(mode & (kFileRead | kFileWrite))) mode |= kFileRead | kFileWrite;
  BufferedFile* f = FILE_Open(path, mode | kFileUnbuffered | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  g_ic.pipes[static_cast<std::size_t>(pipe)] = f;
  return 1;
}

int CmdPipeClose(std::uintptr_t) {
  const int pipe = PipeArg();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  BufferedFile* f = OpenPipe(pipe);
  g_ic.pipes[static_cast<std::size_t>(pipe)] = nullptr;
  if (FILE_Close(f) != 0) WIN_Error(FILE_LastErrorKey());
  return 1;
}

int CmdPipeRead(std::uintptr_t) {
  const int pipe = PipeArg();
  const std::vector<ZevEntrySpec> specs = ZEV_ReadEntrySpecs();
  CBF_EndOfArgs();
  // What was read cannot be read again when the log is replayed.
  CBF_SetCommandKind(1);
  if (!CBF_Executing()) return 1;
  BufferedFile* f = OpenPipe(pipe);
  std::vector<char> buffer(static_cast<std::size_t>(kPipeReadMax) + 1);
  const long n = FILE_Read(f, buffer.data(), kPipeReadMax);
  if (n < 0) WIN_Error(FILE_LastErrorKey());
  std::string text(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  ZEV_AssignEntries(text, specs);
  return 1;
}

int CmdPipeWrite(std::uintptr_t) {
  const int pipe = PipeArg();
  std::string text;
  ZEV_PrintItems(text, nullptr);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  BufferedFile* f = OpenPipe(pipe);
  if (!text.empty() && FILE_Write(f, text.data(), static_cast<long>(text.size())) != static_cast<long>(text.size()))
    WIN_Error(FILE_LastErrorKey());
  return 1;
}

}  // namespace

CommandEntry IC_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "EXECUTE", " execute ", 0, &CmdExecute, ":intercom."},
    {kCmdSubCommand, "NW", "EXECUTENOWAIT", "executeNoWait", 0, &CmdExecuteNoWait, ":intercom.nw"},
    {kCmdSubCommand, "E", "EVALUATE", "Evaluate ", 0, &CmdEvaluate, ":intercom.e"},
    {kCmdSubCommand, "PING", nullptr, "  PING   ", 0, &CmdPing, ":intercom.ping"},
    {kCmdSubCommand, "WAIT", nullptr, "  WAIT   ", 0, &CmdWait, ":intercom.wait"},
    {kCmdSubCommand, "POPEN", "PIPEOPEN", "PipeOPEN ", 0, &CmdPipeOpen, ":intercom.popen"},
    {kCmdSubCommand, "PCLOSE", "PIPECLOSE", "PipeCLOSE", 0, &CmdPipeClose, ":intercom.pclose"},
    {kCmdSubCommand, "PREAD", "PIPEREAD", "PipeREAD ", 0, &CmdPipeRead, ":intercom.pread"},
    {kCmdSubCommand, "PWRITE", "PIPEWRITE", "PipeWRITE", 0, &CmdPipeWrite, ":intercom.pwrite"},
    kEnd,
};

int IC_CmdGroup(std::uintptr_t value) { return CBF_SubCommand(value); }

void IC_FnPing(void* result, const void* const* args) {
  // While a line is only previewed nothing is sent.
  if (!CBF_Executing()) {
    ZevResultBool(result, false);
    return;
  }
  const std::string text = ZevRawName(ZevArgText(args, 0));
  IntercomPeer peer;
  if (text.size() > kPeerTextMax || IC_ParsePeer(text.c_str(), peer) != 0 || peer.handle == kIntercomNoPeer) {
    PAR_FunctionError("#win_icnnf");
  }
  ZevResultBool(result, Ping(peer) >= 0);
}

void IC_FnPort(void* result, const void* const*) { ZevResult64(result, IC_OwnPort()); }

bool IC_PipeOpen(int pipe) {
  return pipe >= 0 && pipe < kIntercomPipes && g_ic.pipes[static_cast<std::size_t>(pipe)] != nullptr;
}
