// Overlay memory reads and the channel messages of the terminal and FDX
// channels.
#include <algorithm>
#include <cstring>

#include "core/host/state.h"
#include "cpu/mmu.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emurunint.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "tools/map.h"

namespace {

constexpr std::uint32_t kChunkMax = 0x40000000u;
constexpr std::uint32_t kEmulationMemory = 0x40;
constexpr std::uint32_t kStopStateBackEnds = 0x808060u;
constexpr std::uint32_t kOverlayServed = 0x6000;

struct ChannelState {
  bool suppressed = false;
  std::uint32_t unreadableLow = 1;
  std::uint32_t unreadableHigh = 0;
};
ChannelState g_chan;
void ChanReset() { g_chan = ChannelState{}; }
KvnResetRegistration g_chanReset(ChanReset);

// Decodes the run-length records of an overlay reply into exactly count
// bytes; false when the records do not give them.
bool DecodeRunLength(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::uint32_t count) {
  std::size_t at = 0;
  std::uint32_t done = 0;
  while (done < count) {
    if (at >= inLength) return false;
    const std::uint8_t control = in[at++];
    const std::uint32_t n = control & 0x7F;
    if (n > count - done) return false;
    if (control & 0x80) {
      if (at >= inLength) return false;
      std::memset(out + done, in[at++], n);
    } else {
      if (n > inLength - at) return false;
      std::memcpy(out + done, in + at, n);
      at += n;
    }
    done += n;
  }
  return true;
}

void NoteUnreadable(std::uint32_t first, std::uint32_t last) {
  if (g_chan.unreadableLow > g_chan.unreadableHigh) {
    g_chan.unreadableLow = first;
    g_chan.unreadableHigh = last;
    return;
  }
  g_chan.unreadableLow = std::min(g_chan.unreadableLow, first);
  g_chan.unreadableHigh = std::max(g_chan.unreadableHigh, last);
}

}  // namespace

int EMU_ReadOverlayMemory(std::uint8_t* buffer, const AddressValue* address, std::uint32_t length) {
  g_chan.unreadableLow = 1;
  g_chan.unreadableHigh = 0;
  if (!(EMU_ModeFlags() & kEmulationMemory)) {
    std::memset(buffer, 0xFF, length);
    return EMU_ReportError(10);
  }
  std::uint32_t done = 0;
  while (done < length) {
    AddressValue a{address->offset + done, address->access};
    std::uint32_t chunk = std::min(length - done, kChunkMax);
    if (MMU_TranslationOn()) {
      AddressValue translated;
      std::uint32_t n = 0;
      MMU_TranslateLogical(&a, &translated, &n, nullptr, MMU_State().option);
      if (n != 0) chunk = std::min(chunk, n);
      if (translated.access != 0) a = translated;
    }
    std::uint32_t mapped = 0;
    const std::uint32_t attributes = MAP_GetAttributes(&a, &mapped, nullptr);
    if (mapped != 0) chunk = std::min(chunk, mapped);
    if (attributes & kOverlayServed) {
      // One message carries at most a payload of bytes.
      chunk = std::min<std::uint32_t>(chunk, static_cast<std::uint32_t>(kEmuSlotPayload));
      EmuMessage* m = EMU_NewRunMessage(70, 0);
      m->SetWord(kEmuParam0, a.offset);
      m->SetWord(kEmuParam1, a.access);
      m->SetWord(kEmuParam2, chunk);
      const int status = EMU_SendRunControl(m, EMU_LengthWord(28, 0), 28, false);
      if (status != 1) return status;
      const std::size_t reply = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
      if (!DecodeRunLength(m->Payload(), reply, buffer + done, chunk)) return EMU_ReportError(10);
    } else {
      std::memset(buffer + done, 0xFF, chunk);
      NoteUnreadable(address->offset + done, address->offset + done + chunk - 1);
    }
    done += chunk;
  }
  return 1;
}

void EMU_OverlayUnreadable(std::uint32_t* lowest, std::uint32_t* highest) {
  *lowest = g_chan.unreadableLow;
  *highest = g_chan.unreadableHigh;
}

void EMU_SuppressChannels(bool on) { g_chan.suppressed = on; }
bool EMU_ChannelsSuppressed() { return g_chan.suppressed; }

int EMU_ExchangeChannelData(std::uint8_t* replyBuffer, std::uint32_t replyCapacity, std::uint32_t channelValue,
                            std::uint32_t* replyLengthOut, const std::uint8_t* payload,
                            std::uint32_t payloadLength, std::uint32_t* resultOut, std::uint8_t extraByte,
                            std::uint32_t channelFlags) {
  const std::uint32_t flags = EMU_ModeFlags();
  bool allowed = false;
  if (channelFlags & 1) {
    allowed = (flags & 0x1) != 0;
  } else if (flags & kStopStateBackEnds) {
    allowed = true;
  } else if (flags & 0x6) {
    if (EMU_RunState() == 0) return -1;
    if (g_chan.suppressed) {
      if (replyLengthOut) *replyLengthOut = 0;
      if (resultOut) *resultOut = 0;
      return 1;
    }
    allowed = true;
  } else {
    allowed = (channelFlags & 0x40) != 0;
  }
  if (!allowed) return -1;
  payloadLength = std::min<std::uint32_t>(payloadLength, static_cast<std::uint32_t>(kEmuSlotPayload));
  EmuMessage* m = EMU_NewRunMessage(55, 0);
  m->SetWord(kEmuParam0, payloadLength);
  m->SetWord(kEmuParam1, channelValue);
  m->SetWord(kEmuParam2, channelFlags);
  m->bytes[44] = extraByte;
  if (payloadLength) std::memcpy(m->Payload(), payload, payloadLength);
  const std::uint32_t lengthWord = EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize) + payloadLength, 0);
  int status;
  if (channelFlags & 1) {
    status = EMU_SendMessageFlagged(m, lengthWord, 45);
    if (status == 0) status = EMU_WaitMessage(m);
  } else {
    status = EMU_SendRunControl(m, lengthWord, 45, false);
  }
  if (status != 1) return status;
  if (resultOut) *resultOut = m->Word(kEmuPayload);
  // The reply's own length is outside input: it is bounded by the message
  // and by the caller's buffer.
  std::uint32_t n = m->Word(kEmuPayload + 4);
  n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(kEmuSlotPayload - 8));
  n = std::min(n, replyCapacity);
  if (replyBuffer && n) std::memcpy(replyBuffer, m->Payload() + 8, n);
  if (replyLengthOut) *replyLengthOut = n;
  return 1;
}

int EMU_ExchangeChannelBuffers(const AddressValue* firstBuffer, const AddressValue* secondBuffer,
                               std::uint32_t flags, std::uint8_t value, std::uint8_t* inOutByte) {
  AddressValue first = *firstBuffer;
  AddressValue second = *secondBuffer;
  if (flags & 0x800) {
    AddressValue p, q;
    EMU_TranslateForAccess(&first, &p, &q);
    first = q;
    EMU_TranslateForAccess(&second, &p, &q);
    second = q;
  }
  EmuMessage* m = EMU_NewRunMessage(55, value);
  m->SetWord(kEmuParam0, second.offset);
  m->SetWord(kEmuParam1, second.access);
  m->SetWord(kEmuParam2, flags);
  m->SetWord(kEmuParam3, first.offset);
  m->SetWord(kEmuParam4, first.access);
  m->SetWord(36, 0);
  m->SetWord(40, 0);
  m->bytes[44] = inOutByte ? *inOutByte : 0;
  const int status = EMU_SendRunControl(m, EMU_LengthWord(45, 0), 45, false);
  if (status == 1 && inOutByte) *inOutByte = m->Payload()[0];
  return status;
}

int EMU_TerminalChannelControl(const AddressValue* input, const AddressValue* output, std::uint32_t method,
                               int operation, std::uint8_t* handle) {
  return EMU_ExchangeChannelBuffers(input, output, method, static_cast<std::uint8_t>(operation), handle);
}

int EMU_FdxChannelMessage(const AddressValue* buffer, std::uint8_t channel, std::uint32_t flags,
                          std::uint32_t value, std::uint32_t secondValue, int kind, std::uint8_t* inOutByte) {
  EmuMessage* m = EMU_NewRunMessage(93, static_cast<std::uint8_t>(kind));
  if (kind == 1) {
    AddressValue a = buffer ? *buffer : AddressValue{};
    if (flags & 0x800) {
      AddressValue p, q;
      EMU_TranslateForAccess(&a, &p, &q);
      a = q;
    }
    m->SetWord(kEmuParam0, a.offset);
    m->SetWord(kEmuParam1, 0);
    m->SetWord(kEmuParam2, a.access);
    m->SetWord(kEmuParam3, flags);
    m->SetWord(kEmuParam4, value);
    m->SetWord(36, secondValue);
    m->bytes[40] = channel;
    m->bytes[41] = 0;
  } else {
    m->bytes[18] = inOutByte ? *inOutByte : 0;
  }
  const int status = EMU_SendRunControl(m, EMU_LengthWord(45, 0), 45, false);
  if (status == 1 && kind == 1 && inOutByte) *inOutByte = m->Payload()[0];
  return status;
}

int EMU_FdxExchange(const std::uint8_t* request, std::uint32_t length, std::uint16_t waitMs, std::uint8_t handle,
                    std::uint8_t* reply, std::uint32_t capacity, std::uint32_t* replyLength) {
  if (replyLength) *replyLength = 0;
  if (length > kEmuSlotPayload) return EMU_ReportError(10);
  EmuMessage* m = EMU_NewRunMessage(93, 0);
  m->bytes[16] = static_cast<std::uint8_t>(waitMs);
  m->bytes[17] = static_cast<std::uint8_t>(waitMs >> 8);
  m->bytes[18] = handle;
  if (length) std::memcpy(m->Payload(), request, length);
  const std::uint32_t header = static_cast<std::uint32_t>(kEmuHeaderSize);
  const int status = EMU_SendRunControl(m, EMU_LengthWord(header + length, 0), static_cast<int>(header), false);
  if (status != 1) return status;
  // The reply length counts a 16-byte reply head; what follows is bounded by
  // the slot and by the caller's buffer.
  std::uint32_t n = m->ReplyLength() > 16 ? m->ReplyLength() - 16u : 0u;
  n = std::min<std::uint32_t>({n, static_cast<std::uint32_t>(kEmuSlotPayload), capacity});
  if (reply && n) std::memcpy(reply, m->Payload(), n);
  if (replyLength) *replyLength = n;
  return 1;
}
