// Remote-API message server: decoding of debug-API messages from the input
// queue, their commands, the reply, and the notifications to IDE clients.
#include "drivers/rapi.h"
#include "drivers/rapimsg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "core/zevfunc.h"
#include "drivers/fdx.h"
#include "core/host/os.h"
#include "emu/emubpmap.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emucpu.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/map.h"
#include "window/winhost.h"
#include "window/wininput.h"

namespace {

constexpr std::size_t kReplyMax = kRapiReplyMax;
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

using Message = RapiMessage;

// The handlers of the codes that folders above this one serve (the trace
// sources); kept through resets.
std::array<RapiHandler, 256>& Handlers() {
  static std::array<RapiHandler, 256> handlers{};
  return handlers;
}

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
// The status of an answer that is no error code (0 "no answer", or beyond
// a byte) is 1, so that a failure never reads as success.
std::uint8_t StatusOf(int result) {
  if (result == 1) return 0;
  return static_cast<std::uint8_t>(result >= 2 && result <= 0xFF ? result : 1);
}

// Runs an operation that may abandon itself with an error (the error was
// shown where it was raised).  The remote client gets the status instead:
// 0 for an answer of 1, another answer passed on, and for a raised error
// the error code recorded with it, or 1 when none was.
template <class Fn>
std::uint8_t Trapped(Fn&& fn) {
  EMU_ReportError(0);
  try {
    return StatusOf(fn());
  } catch (const TrapJump&) {
    const int code = EMU_PendingCode();
    return static_cast<std::uint8_t>(code >= 2 && code < kRapiStatusUnsupported ? code : 1);
  }
}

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
  // The values are those of the cache; the status tells whether it holds
  // the target's registers.
  m.SetStatus(Trapped([] { return EMU_CheckRegistersValid(); }));
  m.Answer(words);
}

// A symbol path: its start, size and third word (a line path: the line
// record's), all ones when it names no memory object.
void SymbolPath(Message& m) {
  const int words = m.AllWords();
  if (m.n() < 2 || !m.Complete(words)) {
    m.Refuse();
    return;
  }
  const std::vector<std::uint8_t> bytes = m.BytesFrom(3, static_cast<std::size_t>(m.n() - 2));
  const std::string path(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
  std::uint32_t start = 0xFFFFFFFFu, size = 0xFFFFFFFFu, third = 0xFFFFFFFFu;
  const EmuPathTarget r = EMU_Symbols().resolvePath(path.c_str());
  if (r.kind == EmuPathKind::Symbol) {
    if (!r.scope && !r.inRegister) {
      start = r.start;
      size = r.end - r.start + 1;
      third = r.access;
    }
  } else if (r.kind == EmuPathKind::Line) {
    start = r.start;
    size = r.end - r.start + 1;
    third = r.firstLine;
  }
  m.Put32(start);
  m.Put32(size);
  m.Put32(third);
  m.Answer(words);
}

// ---- FDX channels ----------------------------------------------------------------------

// Channels of the streaming analyzer (see RAPI_SetStreamChannels).
constexpr std::uint32_t kAnalyzerChannels = 0xFFFFFF00u;
constexpr std::uint32_t kFdxReceiveMax = 4096;
constexpr const char* kAnalyzerChannelPrefix = "@kestowrand:";
const RapiStreamChannels* g_streamChannels = nullptr;

bool AnalyzerChannelName(const char* name) {
  return std::strncmp(name, kAnalyzerChannelPrefix, std::strlen(kAnalyzerChannelPrefix)) == 0;
}

// Find (160) and open (161): the name (and for open the mode text after the
// name's zero) from W(3), n - 2 bytes; the answer is the handle or -1.
void FdxName(Message& m) {
  const int words = m.AllWords();
  if (m.n() < 2 || !m.Complete(words)) return m.Refuse();
  std::vector<std::uint8_t> bytes = m.BytesFrom(3, static_cast<std::size_t>(m.n() - 2));
  bytes.push_back(0);
  const char* name = reinterpret_cast<const char*>(bytes.data());
  const std::size_t nameLength = std::strlen(name);
  const char* mode = nameLength + 1 < bytes.size() ? name + nameLength + 1 : "";
  int result = -1;
  Trapped([&] {
    if (m.command() == 161 && g_streamChannels && AnalyzerChannelName(name))
      result = g_streamChannels->open();
    else
      result = m.command() == 160 ? FDX_RemoteFind(name) : FDX_RemoteOpen(name, mode);
    return 1;
  });
  m.Put32(static_cast<std::uint32_t>(result));
  m.Answer(words);
}

// Receive (162 without waiting, 163 waiting): L(3) channel, W(5) element
// format; one packet.
void FdxReceive(Message& m) {
  if (m.n() < 8 || !m.Complete(4)) return m.Refuse();
  const std::uint32_t channel = m.L(3);
  std::vector<std::uint8_t> data(kFdxReceiveMax);
  int n = -1;
  if (channel < kAnalyzerChannels) {
    Trapped([&] {
      n = FDX_RemoteReceive(channel, data.data(), m.W(5), kFdxReceiveMax, m.command() == 162);
      return 1;
    });
  } else if (g_streamChannels) {
    const int words = m.n() >= 10 ? 5 : 4;
    if (!m.Complete(words)) return m.Refuse();
    const std::uint32_t length = words == 5 ? std::min<std::uint32_t>(m.W(6), kFdxReceiveMax) : kFdxReceiveMax;
    Trapped([&] {
      n = g_streamChannels->receive(channel, data.data(), m.W(5), length, m.command() == 162, m.client(),
                                    m.ReplyWord(kRapiStatusOk));
      return 1;
    });
    if (n == kRapiReceiveParked) return m.Defer(words);
    if (n >= 0) {
      m.PutBytes(data.data(), static_cast<std::size_t>(n));
      return m.Answer(words);
    }
    m.SetStatus(1);
    return m.Answer(words);
  }
  if (n < 0) {
    m.SetStatus(1);
  } else {
    m.PutBytes(data.data(), static_cast<std::size_t>(n));
  }
  m.Answer(4);
}

// Send (164 without waiting, 165 waiting): L(3) channel, W(5) element
// format, the data from W(6) (n - 8 bytes), or with n = 0 the message length
// in W(6) and the data from W(7).
void FdxSend(Message& m) {
  int words;
  std::vector<std::uint8_t> data;
  if (m.n() != 0) {
    words = m.AllWords();
    if (m.n() < 8 || !m.Complete(words)) return m.Refuse();
    data = m.BytesFrom(6, static_cast<std::size_t>(m.n() - 8));
  } else {
    if (!m.Complete(5)) return m.Refuse();
    const std::uint16_t length = m.W(6);
    words = (length + 1) / 2;
    if (length < 10 || !m.Complete(words)) {
      // The words the message claims go (as far as they are queued).
      m.SetStatus(kRapiStatusUnsupported);
      return m.Answer(std::max(words, 5));
    }
    data = m.BytesFrom(7, static_cast<std::size_t>(length - 10));
  }
  const std::uint32_t channel = m.L(3);
  int result = -1;
  if (channel < kAnalyzerChannels)
    Trapped([&] {
      result = FDX_RemoteSend(channel, data.data(), m.W(5), static_cast<std::uint32_t>(data.size()),
                              m.command() == 164);
      return 1;
    });
  else if (g_streamChannels)
    Trapped([&] {
      result = g_streamChannels->send(data.data(), static_cast<std::uint32_t>(data.size()), m.command() == 164);
      return 1;
    });
  m.SetStatus(result > 0 || (result == 0 && data.empty()) ? 0 : (result == 0 ? 1 : 6));
  m.Answer(words);
}

// Close (166): L(3) channel; the status is the close's result.
void FdxClose(Message& m) {
  if (m.n() < 6 || !m.Complete(3)) return m.Refuse();
  int result = 1;
  Trapped([&] {
    const std::uint32_t channel = m.L(3);
    result = channel >= kAnalyzerChannels && g_streamChannels ? g_streamChannels->close(channel)
                                                               : FDX_RemoteClose(channel);
    return 1;
  });
  m.SetStatus(static_cast<std::uint8_t>(result));
  m.Answer(3);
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

// ---- Run control, registers and breakpoints ------------------------------------------

// Words 2 .. 2 + count - 1 are queued and belong to the message.
bool Within(const Message& m, int count) { return m.Complete(count) && count <= std::max(m.AllWords(), 1); }

// The end of a range of count bytes from start (never beyond the address space).
std::uint32_t RangeEnd(std::uint32_t start, std::uint32_t count) {
  return count > 0xFFFFFFFFu - start ? 0xFFFFFFFFu : start + count;
}

void TargetState(Message& m) {
  Trapped([] {
    EMU_PollStatus(0);
    return 1;
  });
  std::uint8_t state = 0;
  if (EMU_System().systemState > 4) {
    // The run indicator: the target runs; the second one: it runs after a
    // synchronised start or is armed.
    const int run = EMU_RunState();
    state = run == 0 ? 1 : run == 1 ? 2 : 3;
  }
  m.Put8(state);
  m.Answer(1);
}

void ResetTarget(Message& m) {
  std::uint8_t status = Trapped([] {
    EMU_ResetTarget();
    EMU_ReadRegisters();
    return 1;
  });
  if (status == 0) status = Trapped([] { return EMU_CheckRegistersValid(); });
  m.SetStatus(status);
  m.Answer(1);
}

void Processor(Message& m) {
  char name[16] = {};
  const std::string keyword = EMU_CpuKeyword();
  std::memcpy(name, keyword.data(), std::min(keyword.size(), sizeof name - 1));
  m.PutBytes(reinterpret_cast<const std::uint8_t*>(name), sizeof name);
  m.Put16(EMU_CpuNumber());
  m.Put16(0);
  m.Put16(EMU_IsLittleEndian() ? 1 : 0);
  m.Answer(1);
}

// The next run of pool ranges of the memory map at or above the address.
void NextMappedRange(Message& m) {
  const int words = m.AllWords();
  if (m.n() < 6 || !m.Complete(words)) return m.Refuse();
  const std::uint32_t address = m.L(3);
  MapPoolCursor cursor{address, 0};
  if (MAP_NextPoolBlock(cursor) == 0) {
    m.Put32(cursor.start);
    m.Put32(cursor.end);
  } else {
    m.Put32(address);
    m.Put32(0);
  }
  m.Put32(0);
  m.Answer(words);
}

// One value per selected register, in register order.  After a register
// that cannot be written the rest of its selection word is skipped (its
// values are still counted, so that every later register takes its own
// value); the status is that of the first failure.
void WriteRegisters(Message& m) {
  const int words = m.AllWords();
  if (m.n() < 10 || !m.Complete(words)) return m.Refuse();
  int selected = 0;
  for (int j = 0; j < 4; ++j) selected += std::popcount(m.W(3 + j));
  if (m.n() < 10 + 4 * selected) return m.Refuse();
  int at = 7;
  std::uint8_t status = 0;
  for (int j = 0; j < 4; ++j) {
    const std::uint16_t select = m.W(3 + j);
    bool skip = false;
    for (int k = 0; k < 16; ++k) {
      if (!(select & (1u << k))) continue;
      const std::uint32_t value = m.L(at);
      at += 2;
      if (skip) continue;
      const int index = 16 * j + k;
      const std::uint8_t s =
          Trapped([&] { return EMU_WriteRegister(kRegCurrent, index, 0xFFFFFFFFu, value); });
      if (s != 0) {
        if (status == 0) status = s;
        skip = true;
      }
    }
  }
  m.SetStatus(status);
  m.Answer(words);
}

// ---- Access list --------------------------------------------------------------------------

inline constexpr std::uint8_t kRapiStatusAccess = 37;  // a register access that cannot be served

struct AccessEntry {
  AddressValue address;
  bool registers = false;  // access code 0xFFFF with flags bit 13
  bool logged = false;     // access code bit 15: through the access log
  int width = 0;
  std::uint32_t length = 0;
  int operation = 0;       // flags bits 0-2
  int dataWord = 0;        // first word of the write data
};

bool Reads(int operation) { return operation == 1 || operation == 3; }
bool Writes(int operation) { return operation == 2 || operation == 3 || operation == 7; }

// The pieces of a logged access fit one message each.
std::uint32_t LoggedPiece() {
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(EMU_PayloadLimit(), 1, kEmuSlotPayload));
}

int LoggedRead(AddressValue a, std::uint8_t* destination, std::uint32_t count, int width) {
  while (count > 0) {
    const std::uint32_t n = std::min(count, LoggedPiece());
    if (EmuMessage* failed = EMU_ReadMemoryAt(&a, n, width, destination)) return EMU_CompleteMessage(failed);
    a.offset += n;
    destination += n;
    count -= n;
  }
  return 1;
}

int LoggedWrite(AddressValue a, const std::uint8_t* source, std::uint32_t count, int width) {
  while (count > 0) {
    const std::uint32_t n = std::min(count, LoggedPiece());
    if (EmuMessage* failed = EMU_WriteMemoryAt(&a, n, width, source)) return EMU_CompleteMessage(failed);
    a.offset += n;
    source += n;
    count -= n;
  }
  return 1;
}

// Reads the entries of the list; false when the list runs past the message.
bool ParseAccessList(const Message& m, std::vector<AccessEntry>& entries, int* wordsUsed, std::size_t* replySize) {
  const int limit = 2 + std::max(m.AllWords(), 1);  // first word index beyond the message
  int i = 3;
  auto need = [&](int count) { return i + count <= limit && m.Complete(i + count - 2); };
  if (!need(1)) return false;
  std::uint16_t flags = m.W(i++);
  std::size_t size = 0;
  while (flags != 0) {
    AccessEntry e;
    if (!need(2)) return false;
    e.address.offset = m.L(i);
    i += (flags & 0x8000) ? 4 : 2;
    std::uint32_t high = 0;
    if (flags & 0x4000) {
      if (!need(2)) return false;
      high = m.L(i);
      i += 2;
    }
    if (!need(1)) return false;
    const std::uint16_t code = m.W(i++);
    e.registers = (flags & 0x2000) && code == 0xFFFF;
    e.logged = !e.registers && (code & 0x8000);
    AccessWord access = (flags & 0x2000) ? RAPI_AccessWordOrNone(code) : RAPI_AccessWord(code);
    if (flags & 0x4000) access = (access & 0xFFFF0000u) | (high & 0xFFFFu);
    if (!need(3)) return false;
    const std::uint32_t options = m.L(i);
    i += 2;
    e.width = static_cast<int>(options & 0xF);
    if (options & 0x400) access |= 0x80000000u;
    e.address.access = access;
    e.length = m.W(i++);
    e.operation = flags & 7;
    if (Writes(e.operation)) {
      e.dataWord = i;
      const int dataWords = static_cast<int>((e.length + 1) / 2);
      if (!need(dataWords)) return false;
      i += dataWords;
    }
    if (Reads(e.operation) || Writes(e.operation)) {
      size += 4;
      if (Reads(e.operation)) size += (e.length + 1) & ~1u;
      entries.push_back(e);
    }
    if (!need(1)) return false;
    flags = m.W(i++);
  }
  *wordsUsed = i - 2;
  *replySize = size;
  return true;
}

// Register access: the address divided by 4 is the first register index.
std::uint8_t AccessRegisters(const Message& m, const AccessEntry& e, std::vector<std::uint8_t>& data) {
  const std::uint32_t first = e.address.offset / 4;
  if (e.operation == 1) {
    const std::uint32_t* regs = EMU_RegisterImage().regs;
    for (std::uint32_t k = 0; k < e.length; ++k) {
      const std::uint32_t index = first + k / 4;
      if (index > kRegWritableLast) return kRapiStatusAccess;
      data[k] = static_cast<std::uint8_t>(regs[index] >> (8 * (k % 4)));
    }
    return 0;
  }
  if (e.operation != 2 && e.operation != 7) return kRapiStatusAccess;
  const std::vector<std::uint8_t> bytes = m.BytesFrom(e.dataWord, e.length);
  for (std::uint32_t k = 0; k < e.length; k += 4) {
    const std::uint32_t index = first + k / 4;
    if (index > kRegWritableLast) return kRapiStatusAccess;
    std::uint32_t value = 0;
    for (std::uint32_t b = 0; b < 4 && k + b < e.length; ++b) value |= static_cast<std::uint32_t>(bytes[k + b]) << (8 * b);
    const std::uint8_t s = Trapped([&] { return EMU_WriteRegister(kRegCurrent, static_cast<int>(index), 0xFFFFFFFFu, value); });
    if (s != 0) return s;
  }
  return 0;
}

std::uint8_t AccessMemory(const Message& m, const AccessEntry& e, std::vector<std::uint8_t>& data) {
  if (e.length == 0) return 0;
  std::uint8_t status = 0;
  if (Reads(e.operation)) {
    status = Trapped([&] {
      return e.logged ? LoggedRead(e.address, data.data(), e.length, e.width)
                      : EMU_ReadMemoryTo(&e.address, data.data(), e.length, e.width);
    });
    if (status != 0) {
      std::fill(data.begin(), data.end(), 0);
      return status;
    }
  }
  if (Writes(e.operation)) {
    const std::vector<std::uint8_t> bytes = m.BytesFrom(e.dataWord, e.length);
    status = Trapped([&] {
      return e.logged ? LoggedWrite(e.address, bytes.data(), e.length, e.width)
                      : EMU_WriteMemory(&e.address, e.length, e.width, bytes.data(), 0);
    });
  }
  return status;
}

// Per entry a header (status, 0, length) and, for reads, the data padded to
// an even length; a read that fails sends zeros in place of the data, so
// that the client always finds the next header where the length says.
void AccessList(Message& m) {
  std::vector<AccessEntry> entries;
  int words = 0;
  std::size_t size = 0;
  if (!ParseAccessList(m, entries, &words, &size)) return m.Refuse();
  if (size > kReplyMax) {
    m.SetStatus(kRapiStatusUnsupported);
    return m.Answer(words);
  }
  for (const AccessEntry& e : entries) {
    std::vector<std::uint8_t> data(Reads(e.operation) ? e.length : 0, 0);
    const std::uint8_t status = e.registers ? AccessRegisters(m, e, data) : AccessMemory(m, e, data);
    m.Put8(status);
    m.Put8(0);
    m.Put16(static_cast<std::uint16_t>(e.length));
    if (Reads(e.operation)) {
      m.PutBytes(data.data(), data.size());
      if (data.size() % 2) m.Put8(0);
    }
  }
  m.Answer(words);
}

// ---- Breakpoints ----------------------------------------------------------------------------

void BreakpointFlags(Message& m) {
  const int words = m.AllWords();
  if (m.n() < 10 || !m.Complete(words)) return m.Refuse();
  const std::uint32_t length = std::max<std::uint32_t>(m.W(6), 1);
  if (2 * length > kReplyMax) {
    m.SetStatus(kRapiStatusUnsupported);
    return m.Answer(words);
  }
  const AddressValue a = MemoryAddress(m);
  std::vector<std::uint32_t> flags(length, 0);
  EMU_GetBreakpointFlagArray(flags.data(), &a, length, -1);
  for (const std::uint32_t f : flags) m.Put16(static_cast<std::uint16_t>(f));
  m.Answer(words);
}

// 65 sets, 66 deletes the breakpoint types of W(5) on the address or range.
void SetOrDeleteBreakpoint(Message& m, bool set) {
  const int words = m.AllWords();
  if (m.n() < 10 || !m.Complete(words)) return m.Refuse();
  const std::uint16_t access = m.W(5);
  const std::uint32_t types = (static_cast<std::uint32_t>(access & 0x30) << 4) | (access >> 8);
  const AddressValue start = MemoryAddress(m);
  const std::uint32_t length = m.W(6);
  AddressValue end = start;
  end.offset = RangeEnd(start.offset, length > 1 ? length - 1 : 0);
  std::uint8_t status;
  if (set && types == 0) {
    status = 1;  // a breakpoint of no kind cannot be entered
  } else {
    status = Trapped([&] {
      if (set) {
        BreakpointSetArgs a;
        a.start = start;
        a.end = end;
        a.hasEnd = length > 1;
        a.types = types;
        a.options = (access & 0x80) ? kBpOptOnchip | kBpArgUndoOnFailure : kBpArgUndoOnFailure;
        EMU_SetBreakpoint(a);
      } else {
        EMU_DeleteBreakpoint(start, length > 1 ? &end : nullptr, types ? types : 0xFFFFFFFFu, 0);
      }
      return 1;
    });
  }
  if (EMU_PlanResult() < 0) status = 1;
  m.SetStatus(status);
  m.Answer(words);
}

inline constexpr std::uint8_t kRapiStatusNoBreakpoint = 6;

// Sets one breakpoint and answers its number, or deletes one by number.
void OneBreakpoint(Message& m) {
  if (!Within(m, 2)) return m.Refuse();
  const std::uint16_t flags = m.W(3);
  if (flags & 0x8000) {
    if (!Within(m, 4)) return m.Refuse();
    const std::uint32_t number = m.L(4);
    std::uint8_t status = Trapped([&] { return EMU_DeleteBreakpointById(number) == 0 ? 1 : kRapiStatusNoBreakpoint; });
    m.SetStatus(status);
    m.Put32(number);
    return m.Answer(4);
  }
  int i = 10;
  const std::uint32_t address = m.L(i);
  i += 2;
  std::uint32_t high = 0;
  if (flags & 0x4000) {
    high = m.L(i);
    i += 2;
  }
  const std::uint16_t code = m.W(i++);
  const std::uint32_t range = m.L(i);
  i += 2;
  const int words = i - 2;
  if (!Within(m, words)) return m.Refuse();
  const bool program = (flags & 1) != 0;
  AccessWord access = RAPI_AccessWordOrNone(code);
  if (access == 0) access = RAPI_AccessWord(program ? 1 : 0);
  if (flags & 0x4000) access = (access & 0xFFFF0000u) | (high & 0xFFFFu);
  std::uint32_t types = kBpProgram;
  if (!program) {
    const int kind = flags & 7;
    types = kind == 2 ? kBpRead : kind == 4 ? kBpWrite : kBpRead | kBpWrite;
  }
  BreakpointSetArgs a;
  a.start = AddressValue{address, access};
  a.end = AddressValue{RangeEnd(address, range), access};
  a.hasEnd = range != 0;
  a.types = types;
  std::uint8_t status = Trapped([&] {
    EMU_SetBreakpoint(a);
    return 1;
  });
  if (EMU_PlanResult() < 0) status = kRapiStatusNoBreakpoint;
  m.SetStatus(status);
  m.Put32(EMU_LastBreakpointId());
  m.Answer(words);
}

// The breakpoint list: a count, 13 bytes per breakpoint (start, type byte,
// end and options), ended by "ABCD"; it stops after the entry that takes
// it past 999 bytes.
void BreakpointList(Message& m) {
  BreakpointTable& table = EMU_MainBreakpointTable();
  EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
  std::vector<std::uint8_t> list;
  std::uint16_t count = 0;
  for (const std::uint32_t slot : table.sorted) {
    if (list.size() + 2 > 999) break;
    const BreakpointEntry& e = table.entries[slot];
    std::uint8_t record[13];
    StoreU32LE(record, e.start.offset);
    record[4] = static_cast<std::uint8_t>(e.types);
    StoreU32LE(record + 5, e.end.offset);
    StoreU32LE(record + 9, e.options);
    list.insert(list.end(), record, record + sizeof record);
    ++count;
  }
  m.Put16(count);
  m.PutBytes(list.data(), list.size());
  m.PutBytes(reinterpret_cast<const std::uint8_t*>("ABCD"), 4);
  // Two words, but never a word of the request that follows.
  m.Answer(std::min(2, std::max(m.AllWords(), 1)));
}

// ---- Step mode, go and step ----------------------------------------------------------------

// W(3) bits 0-1: 1 the HLL mode (2), 2 the mixed mode (1), else assembler (0).
void SetStepMode(const Message& m) {
  const int bits = m.W(3) & 3;
  const int mode = bits == 1 ? kDebugHll : bits == 2 ? kDebugMix : kDebugAsm;
  EMU_SetDebugMode(mode | 0x100);  // no message line for a remote change
}

// ---- Source lines ------------------------------------------------------------------------

void PutLineOf(Message& m, std::uint32_t address) {
  std::uint32_t line = 0;
  std::string name;
  if (!EMU_Symbols().sourceLineAt(AddressValue{address, EMU_CoreState().programAccessDefault}, &line, &name)) {
    line = 0;
    name.clear();
  }
  m.Put32(line);
  m.PutText(name.c_str());
}

}  // namespace

void RAPI_RegisterHandler(std::uint8_t command, RapiHandler handler) { Handlers()[command] = handler; }

void RAPI_SetStreamChannels(const RapiStreamChannels* channels) { g_streamChannels = channels; }

int RAPI_Server(int client) {
  Message m(client);
  if (!m.Complete(1)) {
    m.Refuse();
    return 0;
  }
  if (const RapiHandler handler = Handlers()[m.command()]) return handler(m);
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
    case 16:
      TargetState(m);
      return 0;
    case 17:
      ResetTarget(m);
      return 0;
    case 19:
      Processor(m);
      return 0;
    case 22:
      NextMappedRange(m);
      return 0;
    case 33:
      WriteRegisters(m);
      return 0;
    case 51:
      AccessList(m);
      return 0;
    case 64:
      BreakpointFlags(m);
      return 0;
    case 65:
    case 66:
      SetOrDeleteBreakpoint(m, m.command() == 65);
      return 0;
    case 67:
      OneBreakpoint(m);
      return 0;
    case 80:
      m.SetStatus(Trapped([] {
        EMU_Go();
        return 1;
      }));
      m.Answer(1);
      return 0;
    case 81:
      // Changed registers go to the target; breakpoint changes reach a
      // running target when they are made and a stopped one at the next go.
      m.SetStatus(Trapped([] {
        EMU_Views().flushRegisters();
        return 1;
      }));
      m.Answer(1);
      return 0;
    case 82:
      m.SetStatus(Trapped([] {
        if (EMU_System().cpuAccess == kCpuAccessNonstop) WIN_Error("#emu_nonstop");
        EMU_PollStatus(0);
        return 1;
      }));
      m.Answer(1);
      return 0;
    case 83:
      if (!Within(m, 2)) {
        m.Refuse();
        return 0;
      }
      SetStepMode(m);
      m.Answer(2);
      return 0;
    case 84: {
      if (!Within(m, 2)) {
        m.Refuse();
        return 0;
      }
      SetStepMode(m);
      const bool step = (m.W(3) & 0x80) != 0;
      // The stepper follows the step mode (the HLL mode steps a line).
      m.SetStatus(Trapped([step] {
        if (step) {
          EMU_Step();
        } else {
          EMU_Go();
        }
        return 1;
      }));
      m.Answer(2);
      return 0;
    }
    case 96:
      if (!Within(m, 3)) {
        m.Refuse();
        return 0;
      }
      PutLineOf(m, m.L(3));
      m.Answer(3);
      return 0;
    case 97:
      if (EMU_ContextValid(EMU_RegisterContext(kRegCurrent))) {
        PutLineOf(m, EMU_RegisterImage().regs[kRegWordPc]);
      } else {
        m.Put32(0);
        m.Put8(0);
      }
      m.Answer(1);
      return 0;
    case 100:
      BreakpointList(m);
      return 0;
    case 98:
      SymbolPath(m);
      return 0;
    case 160:
    case 161:
      FdxName(m);
      return 0;
    case 162:
    case 163:
      FdxReceive(m);
      return 1;
    case 164:
    case 165:
      FdxSend(m);
      return 1;
    case 166:
      FdxClose(m);
      return 1;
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

// The access code is the low five bits; the spaces are the current program
// and data classes of the debugger.
AccessWord RAPI_AccessWord(std::uint32_t code) {
  const AccessWord data = EMU_CoreState().dataAccessDefault;
  const AccessWord program = EMU_CoreState().programAccessDefault;
  switch (code & 0x1F) {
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
