// The protocol decoders of PIPE mode and the CoreSight formatter.
#include "trace/stream/systracedecoders.h"

#include <cstddef>
#include <cstdint>

#include "trace/flow/systraceformats.h"

using namespace systrace;

namespace {

// A reading position in a ring: what a decoder takes of one packet.  It is
// written back to the ring only when the whole packet was there.
class Cursor {
 public:
  explicit Cursor(NibbleRing& ring) : ring_(ring), read_(ring.read), taken_(ring.taken), left_(ring.committed) {}

  std::uint32_t Left() const { return left_; }

  // The time of the item of the next sample.  False when no item of the
  // ring holds one (the committed count was wrong): nothing is left then.
  bool Time(std::uint64_t* time) {
    if (!Seek()) return false;
    *time = ring_.items[read_].time;
    return true;
  }
  // The next sample; the caller has made sure that one is left.
  std::uint32_t Sample() {
    const NibbleItem* item = &ring_.items[read_];
    if (item->count <= 0 || taken_ >= static_cast<std::uint32_t>(item->count)) {
      if (!Seek()) return 0;
      item = &ring_.items[read_];
    }
    --left_;
    return NIBBLE_Sample(*item, taken_++);
  }
  // n samples as one number, the first sample most significant.
  std::uint64_t Value(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 4 | Sample();
    return v;
  }

  void Save() const {
    ring_.read = read_;
    ring_.taken = taken_;
    ring_.committed = left_;
  }

 private:
  // Moves to the next sample: past items whose samples are all taken and
  // items without samples.  A ring of nothing but those is not searched
  // more than once round.
  bool Seek() {
    for (std::uint32_t n = 0; n <= kNibbleRingItems; ++n) {
      const NibbleItem& item = ring_.items[read_];
      if (item.count > 0 && taken_ < static_cast<std::uint32_t>(item.count)) return true;
      read_ = (read_ + 1) % kNibbleRingItems;
      taken_ = 0;
    }
    left_ = 0;
    return false;
  }

  NibbleRing& ring_;
  std::uint32_t read_;
  std::uint32_t taken_;
  std::uint32_t left_;
};

// A message under construction: the timestamp first, then the decoder's
// bytes; the raw part runs from where the payload starts to the end.
class Message {
 public:
  explicit Message(std::uint64_t time) { Put(time, 8); }
  Message() = default;

  void Byte(std::uint32_t b) {
    if (m_.length < kStreamMessageMax) m_.bytes[m_.length++] = static_cast<std::uint8_t>(b);
  }
  // bytes bytes of v, least significant first.
  void Put(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) Byte(static_cast<std::uint32_t>(v >> (8 * i)) & 0xFF);
  }
  void StartRaw() {
    m_.rawOffset = m_.length;
    raw_ = true;
  }
  void Route(StreamRouteFn route, void* user) {
    m_.rawLength = raw_ ? static_cast<std::uint8_t>(m_.length - m_.rawOffset) : 0;
    if (route) route(user, m_.bytes.data(), m_.length, m_.Raw(), m_.rawLength);
  }

 private:
  StreamMessage m_;
  bool raw_ = false;
};

void RouteSingle(StreamRouteFn route, void* user) {
  Message m;
  m.Byte(kXtiSingle);
  m.Route(route, user);
}

// ---- STP --------------------------------------------------------------------------------------

// The message type of an opcode: the data and overflow packets keep their
// opcode, the timestamped data packets add 12, invalid opcodes give 255.
int StpMessageType(const StpPacket& p, std::uint32_t opcode) {
  if (!p.valid) return 255;
  bool data = false;
  bool counted = false;
  for (std::size_t i = 0; i < p.fields.size(); ++i) {
    data |= p.fields[i] == StpField::Data || p.fields[i] == StpField::Overflow;
    counted |= p.nibbles[i] && p.fields[i] == StpField::Count;
  }
  if (!data) return -1;
  return static_cast<int>(counted ? opcode + 12 : opcode);
}

}  // namespace

void SYSTRACE_DecodeStp(NibbleRing& ring, StreamRouteFn route, void* user) {
  while (ring.committed >= 3) {
    Cursor c(ring);
    std::uint64_t time = 0;
    if (!c.Time(&time)) {
      c.Save();  // nothing is left to decode
      break;
    }
    const std::uint32_t opcode = c.Sample();
    const StpPacket& p = kStpPackets[opcode];
    if (c.Left() < static_cast<std::uint32_t>(StpPacketNibbles(p) - 1)) return;  // not all there yet
    std::uint32_t master = ring.state >> 8 & 0xFF;
    std::uint32_t channel = ring.state & 0xFF;
    std::uint64_t value = 0;
    int bytes = 0;
    for (std::size_t i = 0; i < p.fields.size() && p.nibbles[i]; ++i) {
      const int n = p.nibbles[i];
      const std::uint64_t v = c.Value(n);
      switch (p.fields[i]) {
        case StpField::Master: master = static_cast<std::uint32_t>(v); channel = 0; break;
        case StpField::Channel: channel = static_cast<std::uint32_t>(v); break;
        case StpField::DataHigh:
        case StpField::Data:
        case StpField::Overflow:
          value = value << (4 * n) | v;
          bytes += n / 2;
          break;
        case StpField::Count:
        case StpField::None:
          break;
      }
    }
    c.Save();
    ring.state = master << 8 | channel;
    const int type = StpMessageType(p, opcode);
    if (type < 0) continue;
    Message m(time);
    m.Byte(static_cast<std::uint32_t>(type));
    m.Put(ring.state, 2);
    if (p.valid) {
      m.StartRaw();
      m.Put(value, bytes);
    }
    m.Route(route, user);
  }
}

// ---- ITM --------------------------------------------------------------------------------------

namespace {

// A byte of the ITM stream: two samples, the first in the low 4 bits.
std::uint32_t ItmByte(Cursor& c) {
  const std::uint32_t low = c.Sample();
  return low | c.Sample() << 4;
}

}  // namespace

void SYSTRACE_DecodeItm(NibbleRing& ring, StreamRouteFn route, void* user) {
  while (ring.committed >= 4) {
    Cursor c(ring);
    std::uint64_t time = 0;
    if (!c.Time(&time)) {
      c.Save();  // nothing is left to decode
      break;
    }
    const std::uint32_t h = ItmByte(c);
    if (ItmLoneByte(static_cast<std::uint8_t>(h))) {
      c.Save();
      continue;
    }
    if (h == kItmOverflow) {
      c.Save();
      Message m(time);
      m.Byte(255);
      m.Byte(255);
      m.Route(route, user);
      continue;
    }
    const ItmHeaderForm& form = kItmHeaders[h & kItmSizeMask];
    if (form.form == ItmForm::Protocol) {
      // Its bytes up to the first without the continuation bit.
      for (std::uint32_t last = h; last & kItmContinue;) {
        if (c.Left() < 2) return;
        last = ItmByte(c);
      }
      c.Save();
      continue;
    }
    if (c.Left() < 2u * form.payloadBytes) return;
    Message m(time);
    m.Byte(h & kItmSizeMask);
    m.Byte((h >> kItmPortShift & kItmPortMask) | (h & kItmHardwareSource) << 3);
    m.StartRaw();
    for (int i = 0; i < form.payloadBytes; ++i) m.Byte(ItmByte(c));
    c.Save();
    m.Route(route, user);
  }
}

// ---- XTI --------------------------------------------------------------------------------------

namespace {

// A byte of the XTI stream: two samples, the first in the high 4 bits.
constexpr int kXtiByte = 2;
// Payload bytes of a data size code 0-2.
constexpr int XtiDataBytes(int code) { return 1 << code; }

}  // namespace

void SYSTRACE_DecodeXti(NibbleRing& ring, StreamRouteFn route, void* user) {
  while (ring.committed > 1) {
    Cursor c(ring);
    std::uint64_t time = 0;
    if (!c.Time(&time)) {
      c.Save();  // nothing is left to decode
      break;
    }
    const std::uint32_t m = static_cast<std::uint32_t>(c.Value(kXtiByte));
    if (c.Left() < 2) return;
    const XtiStreamHeader& header = kXtiStreamHeaders[m >> 4];
    const int headerCode = static_cast<int>(m >> 3 & 3);
    switch (header.form) {
      case XtiStreamForm::Single:
        c.Save();
        RouteSingle(route, user);
        continue;
      case XtiStreamForm::Control: {
        const int increment = kXtiControl[m & 0xF];
        if (increment < 0) {
          c.Save();
          RouteSingle(route, user);
        } else if (increment == 0) {
          c.Save();
          Message msg(time);
          msg.Byte(kXtiStreamControl);
          msg.Byte(m & 3);
          msg.Route(route, user);
        } else {
          // A timestamp increment: read and dropped.
          if (c.Left() < static_cast<std::uint32_t>(kXtiByte * increment)) return;
          c.Value(kXtiByte * increment);
          c.Save();
        }
        continue;
      }
      case XtiStreamForm::Payload: {
        const int sizeCode = header.sizeCode >= 0 ? header.sizeCode : headerCode;
        if (c.Left() < header.skipped) return;
        c.Value(header.skipped);
        if (sizeCode == 3) {
          // Invalid: what came before the fields is consumed, the rest is
          // read as the next message.
          c.Save();
          RouteSingle(route, user);
          continue;
        }
        const bool channelGiven = (m & kXtiChannelGiven) != 0;
        const int dataBytes = XtiDataBytes(sizeCode);
        if (c.Left() < static_cast<std::uint32_t>((channelGiven ? kXtiByte : 0) + kXtiByte * dataBytes)) return;
        std::uint32_t channel = ring.state & 0xFF;
        if (channelGiven) channel = static_cast<std::uint32_t>(c.Value(kXtiByte));
        const std::uint64_t data = c.Value(kXtiByte * dataBytes);
        c.Save();
        ring.state = channel;
        Message msg(time);
        msg.Byte(header.type);
        msg.Byte(static_cast<std::uint32_t>(sizeCode));
        msg.Byte(channel);
        msg.StartRaw();
        msg.Put(data, dataBytes);
        msg.Route(route, user);
        continue;
      }
      case XtiStreamForm::Io: {
        const std::uint32_t n = c.Sample();
        const bool timed = (n & kXtiNoTimestamp) == 0;
        if (timed) {
          if (c.Left() < 1) return;
          c.Sample();
        }
        const int addressCode = static_cast<int>(m >> 1 & 3);
        if (headerCode == 3) {
          // Invalid, as above.
          c.Save();
          RouteSingle(route, user);
          continue;
        }
        const int addressBytes = kXtiStreamAddressBytes[static_cast<std::size_t>(addressCode)];
        const int dataBytes = XtiDataBytes(headerCode);
        if (c.Left() < static_cast<std::uint32_t>(kXtiByte * (addressBytes + dataBytes))) return;
        const std::uint64_t address = c.Value(kXtiByte * addressBytes);
        const std::uint64_t data = c.Value(kXtiByte * dataBytes);
        c.Save();
        Message msg(time);
        msg.Byte(header.type + (timed ? kXtiStreamTimed : 0));
        msg.Byte((m & 1) << 1 | (n >> 3 & 1));
        msg.Byte(static_cast<std::uint32_t>(addressCode << 4 | headerCode));
        msg.Put(address, addressBytes);
        msg.StartRaw();
        msg.Put(data, dataBytes);
        msg.Route(route, user);
        continue;
      }
    }
  }
}

// ---- CoreSight formatter ----------------------------------------------------------------------

namespace {

// Whole items of the formatter's input ring, 16 bits each.
class ItemCursor {
 public:
  explicit ItemCursor(NibbleRing& ring) : ring_(ring), read_(ring.read), left_(ring.committed) {}

  // The next item with samples; false when none is left.
  bool Next(std::uint32_t* bits, std::uint64_t* time) {
    if (left_ == 0) return false;
    for (std::uint32_t n = 0; n <= kNibbleRingItems; ++n) {
      const NibbleItem& item = ring_.items[read_];
      read_ = (read_ + 1) % kNibbleRingItems;
      if (item.count <= 0) continue;
      const std::uint32_t count = static_cast<std::uint32_t>(item.count);
      left_ -= count < left_ ? count : left_;
      *bits = item.data & 0xFFFF;
      *time = item.time;
      return true;
    }
    left_ = 0;
    return false;
  }
  std::uint32_t Left() const { return left_; }
  void Save() const {
    ring_.read = read_;
    ring_.taken = 0;
    ring_.committed = left_;
  }

 private:
  NibbleRing& ring_;
  std::uint32_t read_;
  std::uint32_t left_;
};

// The taken bytes into the ITM decoder's ring, four to an item.
void Pass(CoreSightFormatter& f, NibbleRing& out, std::uint32_t* outWrite, std::uint32_t byte, std::uint64_t time) {
  if (f.partCount == 0) {
    f.partData = 0;
    f.partTime = time;
  }
  f.partData |= (byte & 0xFF) << (4 * f.partCount);
  f.partCount += 2;
  NibbleItem& item = out.items[*outWrite % kNibbleRingItems];
  item.time = f.partTime;
  item.count = f.partCount;
  item.data = f.partData;
  out.committed += 2;
  if (f.partCount == kNibbleItemSamples) {
    *outWrite = (*outWrite + 1) % kNibbleRingItems;
    f.partCount = 0;
  }
  out.commit = *outWrite;
}

}  // namespace

void SYSTRACE_DeframeCoreSight(CoreSightFormatter& f, NibbleRing& in, NibbleRing& out, std::uint32_t* outWrite) {
  constexpr std::uint32_t kFrameSamples = 2 * kCoreSightFrameBytes;
  while (in.committed >= kFrameSamples) {
    ItemCursor c(in);
    std::uint32_t words[4];
    std::uint64_t times[4];
    int n = 0;
    while (n < 4) {
      std::uint32_t low = 0, high = 0;
      std::uint64_t time = 0, unused = 0;
      if (!c.Next(&low, &time) || !c.Next(&high, &unused)) return;  // the frame is not all there
      const std::uint32_t word = low | high << 16;
      if (word == kCoreSightFrameSync) {
        // The frame starts again after it.
        n = 0;
        c.Save();
        continue;
      }
      words[n] = word;
      times[n] = time;
      ++n;
    }
    c.Save();
    std::uint8_t b[kCoreSightFrameBytes];
    for (std::size_t i = 0; i < kCoreSightFrameBytes; ++i) b[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    const std::uint32_t aux = b[kCoreSightFrameBytes - 1];
    for (std::uint32_t k = 0; k < 8; ++k) {
      const std::uint32_t even = b[2 * k];
      const std::uint32_t odd = b[2 * k + 1];
      const std::uint32_t auxBit = aux >> k & 1;
      const std::uint64_t evenTime = times[(2 * k) / 4];
      const std::uint64_t oddTime = times[(2 * k + 1) / 4];
      const bool last = k == 7;  // its odd byte is the aux byte
      if (even & 1) {
        const std::uint8_t id = static_cast<std::uint8_t>(even >> 1);
        if (auxBit) {
          if (!last && f.id == kCoreSightWantedId) Pass(f, out, outWrite, odd, oddTime);
          f.id = id;
        } else {
          f.id = id;
          if (!last && f.id == kCoreSightWantedId) Pass(f, out, outWrite, odd, oddTime);
        }
      } else if (f.id == kCoreSightWantedId) {
        Pass(f, out, outWrite, (even & 0xFE) | auxBit, evenTime);
        if (!last) Pass(f, out, outWrite, odd, oddTime);
      }
    }
  }
}
