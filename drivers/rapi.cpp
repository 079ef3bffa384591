// Remote-API message server: decoding of debug-API messages from the input
// queue, their commands, the reply, and the notifications to IDE clients.
#include "drivers/rapi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/message.h"
#include "core/state.h"
#include "core/zevfunc.h"
#include "drivers/os.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "window/winhost.h"
#include "window/wininput.h"

namespace {

// The reply travels in a host request: length, slot, operation, channel
// byte and reply word ahead of the data.
constexpr std::size_t kReplyMax = kHostRecordMax - 7;
constexpr int kClients = 8;

struct RapiState {
  std::uint8_t stateMask = 0;
  std::uint8_t breakpointMask = 0;
  bool breakpointTransfer = false;
  EmuMessage* queuedWrite = nullptr;  // the pipelined write not yet completed
};
RapiState g;

void Reset() { g = RapiState{}; }
KvnResetRegistration g_reset(&Reset);

// The message being served.
class Message {
 public:
  explicit Message(int client) : client_(client) {
    pending_ = SYS_PendingInputWords();
    n_ = SYS_CurrentInputWord() & 0xFF;
    const std::uint16_t w2 = W(2);
    command_ = static_cast<std::uint8_t>(w2 & 0xFF);
    id_ = static_cast<std::uint8_t>(w2 >> 8);
  }

  int n() const { return n_; }
  std::uint8_t command() const { return command_; }
  int client() const { return client_; }
  // Word i is queued.
  bool Has(int i) const { return i >= 2 && i < 2 + pending_; }
  std::uint16_t W(int i) const { return Has(i) ? SYS_InputWord(i) : 0; }
  std::uint32_t L(int i) const { return W(i) | (static_cast<std::uint32_t>(W(i + 1)) << 16); }
  int AllWords() const { return (n_ + 1) / 2; }
  // The words 2 .. 2 + count - 1 are all queued.
  bool Complete(int count) const { return count >= 1 && 2 + count <= 2 + pending_; }
  // count bytes of the message from word i, low byte first.
  std::vector<std::uint8_t> BytesFrom(int i, std::size_t count) const {
    std::vector<std::uint8_t> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      std::uint16_t w = W(i + static_cast<int>(k / 2));
      out.push_back(static_cast<std::uint8_t>(k % 2 == 0 ? (w & 0xFF) : (w >> 8)));
    }
    return out;
  }

  void Put8(std::uint8_t v) {
    if (data_.size() >= kReplyMax) {
      overflow_ = true;
      return;
    }
    data_.push_back(v);
  }
  void Put16(std::uint16_t v) {
    Put8(static_cast<std::uint8_t>(v));
    Put8(static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v));
    Put16(static_cast<std::uint16_t>(v >> 16));
  }
  void PutBytes(const std::uint8_t* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put8(p[i]);
  }
  void PutText(const char* text) {
    PutBytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    Put8(0);
  }
  void SetStatus(std::uint8_t s) { status_ = s; }

  // Takes the message's words (never more than are queued) and answers.
  void Answer(int consume) {
    WIN_ConsumeInput(std::clamp(consume, 0, pending_));
    if (overflow_) {
      data_.clear();
      status_ = kRapiStatusUnsupported;
    }
    const std::uint16_t word = static_cast<std::uint16_t>((id_ << 8) | status_);
    HOST_SendRemoteReply(client_, word, data_.empty() ? nullptr : data_.data(), data_.size());
  }
  // A message whose words are not all there: its queued words go, 0xFF.
  void Refuse() {
    data_.clear();
    overflow_ = false;
    status_ = kRapiStatusUnsupported;
    Answer(std::min(std::max(AllWords(), 1), pending_));
  }

 private:
  int client_;
  int pending_ = 0;
  int n_ = 0;
  std::uint8_t command_ = 0;
  std::uint8_t id_ = 0;
  std::vector<std::uint8_t> data_;
  std::uint8_t status_ = kRapiStatusOk;
  bool overflow_ = false;
};

void SendToClients(std::uint8_t mask, int value) {
  for (int client = 0; client < kClients; ++client)
    if (mask & (1u << client)) HOST_SendPluginMessage(client, value);
}

void DisableTransfer() {
  g.breakpointTransfer = false;
  WIN_Warning("!!Eclipse plugin not connected. Disabling breakpoint transfer.");
}

// ---- Commands ----------------------------------------------------------------------

void RegisterClient(Message& m) {
  if (!m.Complete(2)) return m.Refuse();
  const std::uint16_t flags = m.W(3);
  const std::uint8_t bit = static_cast<std::uint8_t>(m.client() >= 0 && m.client() < kClients ? 1u << m.client() : 0);
  if (flags & 1) {
    g.stateMask |= bit;
  } else {
    g.stateMask &= static_cast<std::uint8_t>(~bit);
  }
  if (flags & 4) {
    g.breakpointMask |= bit;
  } else {
    g.breakpointMask &= static_cast<std::uint8_t>(~bit);
  }
  m.Answer(2);
}

void Identification(Message& m) {
  m.Put32(WIN_MessageKind());
  char text[kMessageCells + 1];
  WIN_CopyMessageText(text, sizeof text);
  m.PutText(text);
  m.Answer(1);
}

// The status of an operation: 1 (success) gives 0, any other answer is
// passed on.
std::uint8_t StatusOf(int result) { return result == 1 ? 0 : static_cast<std::uint8_t>(result); }

// The address and length of the memory commands: L(3), W(5), W(6).
AddressValue MemoryAddress(const Message& m) {
  AddressValue a;
  a.offset = m.L(3);
  const std::uint16_t access = m.W(5);
  a.access = RAPI_AccessWord(access & 0x1F);
  if (access & 0x40) a.access |= 0x80000000u;
  return a;
}

void ReadMemory(Message& m) {
  const int words = m.AllWords();
  if (m.n() < 10 || !m.Complete(words)) return m.Refuse();
  const std::uint32_t length = m.W(6);
  if (length > kReplyMax) {
    m.SetStatus(kRapiStatusUnsupported);
    return m.Answer(words);
  }
  AddressValue a = MemoryAddress(m);
  std::vector<std::uint8_t> data(length);
  const int result = length ? EMU_ReadMemory(&a, data.data(), length) : 1;
  m.SetStatus(StatusOf(result));
  if (result == 1) m.PutBytes(data.data(), data.size());
  m.Answer(words);
}

void WriteMemory(Message& m) {
  const std::uint32_t length = m.W(6);
  const int words = static_cast<int>((length + 11) / 2);
  if (m.n() < 10 || !m.Complete(words)) return m.Refuse();
  AddressValue a = MemoryAddress(m);
  std::vector<std::uint8_t> data = m.BytesFrom(7, length);
  const int result = length ? EMU_WriteMemory(&a, length, 0, data.data(), (m.W(5) & 0x80) ? 1 : 0) : 1;
  m.SetStatus(StatusOf(result));
  m.Answer(words);
}

// The pipelined write: the previous write is completed, then the new one is
// queued without waiting.
void PipelinedWrite(Message& m) {
  const std::uint32_t length = m.n() >= 10 ? m.W(6) : 0;
  const int words = m.n() >= 10 ? static_cast<int>((length + 11) / 2) : m.AllWords();
  if (!m.Complete(std::max(words, 1))) return m.Refuse();
  int status = 1;
  if (g.queuedWrite) {
    status = EMU_CompleteMessage(g.queuedWrite);
    g.queuedWrite = nullptr;
  }
  if (m.n() >= 10 && status == 1 && length > 0) {
    AddressValue a = MemoryAddress(m);
    std::vector<std::uint8_t> data = m.BytesFrom(7, length);
    g.queuedWrite = EMU_BuildWriteMessage(&a, length, 0, data.data(), (m.W(5) & 0x80) ? 1 : 0, 0);
  }
  m.SetStatus(StatusOf(status));
  m.Answer(std::max(words, 1));
}

void ReadRegisters(Message& m) {
  const int words = m.AllWords();
  if (m.n() < 10 || !m.Complete(words)) return m.Refuse();
  const EmuRegisterImage& image = EMU_RegisterImage();
  for (int j = 0; j < 4; ++j) {
    const std::uint16_t select = m.W(3 + j);
    for (int k = 0; k < 16; ++k)
      if (select & (1u << k)) m.Put32(image.regs[16 * j + k]);
  }
  m.Answer(words);
}

// The hardware pass-through: a message with command code 110 or 113 and
// the payload; the reply is the message's answer.
int PassThrough(Message& m, std::uint8_t code) {
  int words;
  std::vector<std::uint8_t> payload;
  if (m.n() != 0) {
    words = m.AllWords();
    if (m.n() < 2 || !m.Complete(words)) {
      m.Refuse();
      return 1;
    }
    payload = m.BytesFrom(3, static_cast<std::size_t>(m.n() - 2));
  } else {
    const std::uint16_t length = m.W(3);
    words = (length + 1) / 2;
    if (length < 4 || !m.Complete(words)) {
      m.Refuse();
      return 1;
    }
    payload = m.BytesFrom(4, static_cast<std::size_t>(length - 4));
  }
  if (payload.size() > kEmuSlotPayload) {
    m.SetStatus(kRapiStatusUnsupported);
    m.Answer(words);
    return 1;
  }
  EmuMessage* message = EMU_NewMessage();
  message->SetCode(code);
  // The long-message form for long payloads and for other clients.
  message->SetSub(payload.size() > 254 || m.client() != 0 ? 1 : 0);
  message->SetWord(kEmuParam0, static_cast<std::uint32_t>(payload.size()));
  if (!payload.empty()) std::memcpy(message->Payload(), payload.data(), payload.size());
  const std::uint32_t request = static_cast<std::uint32_t>(kEmuHeaderSize + payload.size());
  EMU_ExecuteMessage(message, EMU_LengthWord(request, static_cast<std::uint32_t>(kEmuMessageSize)), 0);
  const int status = message->Status();
  if (status != 1) {
    EMU_ReportError(status);
    m.SetStatus(StatusOf(status));
  } else {
    const std::size_t n = std::min<std::size_t>(message->ReplyLength(), kEmuSlotPayload);
    m.PutBytes(message->Payload(), n);
  }
  m.Answer(words);
  return 1;
}

// Consumes all words of a message that may give its length in W(3) when n is 0.
int LengthWords(const Message& m, int lengthWord) {
  if (m.n() != 0) return m.AllWords();
  return (m.W(lengthWord) + 1) / 2;
}

}  // namespace

int RAPI_Server(int client) {
  Message m(client);
  if (!m.Complete(1)) {
    m.Refuse();
    return 0;
  }
  switch (m.command()) {
    case 18:
      RegisterClient(m);
      return 0;
    case 21:
      Identification(m);
      return 0;
    case 20: {
      std::uint64_t value = 0;
      ZEV_GetEvalValue(&value);
      m.Put32(static_cast<std::uint32_t>(value));
      m.Put32(static_cast<std::uint32_t>(value >> 32));
      m.Answer(1);
      return 0;
    }
    case 32:
      ReadRegisters(m);
      return 0;
    case 34:
      m.Put32(EMU_RegisterImage().regs[64]);
      m.Answer(1);
      return 0;
    case 48:
      ReadMemory(m);
      return 0;
    case 49:
      WriteMemory(m);
      return 0;
    case 50:
      PipelinedWrite(m);
      return 0;
    case 146:
    case 147:
      return PassThrough(m, 110);
    case 148:
    case 149:
      return PassThrough(m, 113);
    // Minimal for now: the run-control, breakpoint, symbol, trace and FDX
    // services that these commands use are not in the program yet; they are
    // answered as unsupported and their words taken.
    case 16: case 17: case 19: case 22: case 33: case 51:
    case 64: case 65: case 66: case 67: case 80: case 81: case 82: case 83: case 84:
    case 96: case 97: case 98: case 100: case 128: case 129: case 130: case 131:
    case 160: case 161: case 162: case 163: case 164: case 165: case 166:
      m.SetStatus(kRapiStatusUnsupported);
      m.Answer(std::max(m.AllWords(), 1));
      return 0;
    case 99:
      // A text from a buffer that nothing fills.
      m.Put8(0);
      m.Answer(1);
      return 0;
    case 144:
    case 145: {
      int words = LengthWords(m, 3);
      if (!m.Complete(words)) {
        m.Refuse();
        return 0;
      }
      m.SetStatus(kRapiStatusUnsupported);
      m.Answer(words);
      return 0;
    }
    default:
      // Nothing to do; the words go, so that they are not taken as input.
      m.Answer(std::max(m.AllWords(), 1));
      return 0;
  }
}

// The current spaces are the generic data and program classes until the
// access classes of run control are there (minimal for now).
AccessWord RAPI_AccessWord(std::uint32_t code) {
  const AccessWord data = kAccessData;
  const AccessWord program = kAccessProgram;
  switch (code) {
    case 1: return program;
    case 12: return (data & 0xFFFF0000u) | kAccessA;
    case 13: return (program & 0xFFFF0000u) | kAccessA;
    case 15: return 0xF0000;
    case 16: return 0xE0000;
    default: return data;
  }
}

AccessWord RAPI_AccessWordOrNone(std::uint32_t code) { return code == 0xFFFF ? 0 : RAPI_AccessWord(code); }

std::uint16_t RAPI_Word(int i) { return i >= 2 && i < 2 + SYS_PendingInputWords() ? SYS_InputWord(i) : 0; }
std::uint32_t RAPI_Long(int i) { return RAPI_Word(i) | (static_cast<std::uint32_t>(RAPI_Word(i + 1)) << 16); }

void RAPI_NotifyBreakpointsChanged() {
  if (!g.breakpointTransfer) return;
  if (g.breakpointMask == 0) {
    DisableTransfer();
    return;
  }
  SendToClients(g.breakpointMask, 2);
}

void RAPI_NotifyBreakpointTransfer() {
  if (g.breakpointMask == 0) {
    DisableTransfer();
    return;
  }
  SendToClients(g.breakpointMask, g.breakpointTransfer ? 3 : 4);
}

void RAPI_NotifyStateChange() { SendToClients(g.stateMask, 0); }

std::uint8_t RAPI_StateMask() { return g.stateMask; }
std::uint8_t RAPI_BreakpointMask() { return g.breakpointMask; }
bool RAPI_BreakpointTransfer() { return g.breakpointTransfer; }
void RAPI_SetBreakpointTransfer(bool on) { g.breakpointTransfer = on; }
