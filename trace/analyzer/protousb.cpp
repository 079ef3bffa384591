// The built-in USB decoder: a full-speed bus (low-speed packets after a
// PRE) on D+ and D-.  One stage measures the line-state runs, decodes NRZI,
// removes the stuffed bits and assembles the bytes, and reports them with
// the ends of packets, bus resets, idle gaps and errors.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "trace/analyzer/protobuiltin.h"

using namespace protobuiltin;

namespace {

// The parameter block: search class, byte positions 1 to 3 of the chart.
struct UsbParams {
  std::int32_t searchClass;
  std::int32_t position[3];
};

constexpr std::uint8_t kBitError = 0x01;
constexpr std::uint8_t kGap = kUsbFlagGap;
constexpr std::uint8_t kStuffError = 0x04;
constexpr std::uint8_t kEndOfPacket = kUsbFlagEndOfPacket;
constexpr std::uint8_t kEopError = 0x10;
constexpr std::uint8_t kBusReset = kUsbFlagBusReset;
constexpr std::uint8_t kPrePid = 0x3C;
constexpr std::uint8_t kSyncValue = 0x80;

struct Speed {
  std::int64_t bit;
  std::int64_t tolerance;
};
constexpr Speed kFull{1066, 533};
constexpr Speed kLow{8533, 4266};

constexpr std::int32_t kMargin = 10;
constexpr std::int64_t kFirstRunBits = 100;
constexpr std::int64_t kResetBits = 51;
// Bits the buffer holds: a byte, the bits checked ahead of it and a run.
constexpr std::size_t kBufferBits = 64;

struct Bit {
  std::int64_t time;
  std::uint8_t value;
};

class UsbLine {
 public:
  UsbLine(ProtoAnalysisState* s, std::uint8_t* events, std::int32_t capacity)
      : s_(s), events_(events), capacity_(capacity) {}

  std::int32_t Run(std::int32_t samples) {
    SampleReader in(s_);
    if (samples <= 0 || !in.Read(0)) return 0;
    int current = LineState(in);
    int previous = current;
    std::int64_t r = in.time;
    std::int64_t c = in.time;
    bool fixed = false;
    // Only the samples where a line changes are looked at.
    for (std::int64_t i = 0; i < samples - 1;) {
      if (count_ >= capacity_ - kMargin) return PROTO_STAGE_FULL;
      i = in.NextChange(i, samples - 1);
      if (i == kProtoSamplesBreak) return PROTO_STAGE_BREAK;
      if (i < 0) break;
      const int line = LineState(in);
      if (line == current) continue;
      const std::int64_t t = in.time;
      if (t - c <= speed_.tolerance) {
        current = line;
        if (!fixed) {
          c = t;
          fixed = true;
        }
        continue;
      }
      ProcessRun(r, c, previous, current);
      previous = current;
      r = c;
      current = line;
      c = t;
      fixed = false;
    }
    // The last complete run ends the range: a packet whose end of packet
    // is recorded is finished (the run still open is not measured).
    if (c > r && count_ < capacity_ - kMargin) ProcessRun(r, c, previous, current);
    // A packet that the range cuts off before its end of packet ends with
    // its bits so far as a last byte and an end-of-packet error.
    if (fill_ > 0 || position_ > 0) {
      if (count_ >= capacity_ - kMargin) return PROTO_STAGE_FULL;
      const std::int64_t last =
          count_ > 0 ? Get<std::int64_t>(events_ + static_cast<std::size_t>(count_ - 1) * kUsbRecordSize, 0) : c;
      if (fill_ > 0) Emit(bits_[0].time, position_, 0, BufferedValue());
      Emit(CutTime(s_, samples, fill_ > 0 ? std::max(last, bits_[0].time) : last), 0, kEopError, 0);
    }
    return count_;
  }

 private:
  // D+ in bit 1, D- in bit 0: 0 is SE0.
  static int LineState(const SampleReader& in) { return (in.High(0) ? 2 : 0) | (in.High(1) ? 1 : 0); }

  void ProcessRun(std::int64_t r, std::int64_t c, int runState, int nextState) {
    const std::int64_t length = c - r;
    std::int64_t n = (length + speed_.bit / 2) / speed_.bit;
    const std::int64_t deviation = std::llabs(length - n * speed_.bit);
    if (!firstRunSeen_) {
      n = kFirstRunBits;
      firstRunSeen_ = true;
    }
    if (runState != 0) {
      if (n < 10 && deviation > speed_.tolerance) {
        Emit(r, 0, kBitError, 0);
        fill_ = 0;
        checked_ = 0;
        return;
      }
      if (n > 9 || length == 0) {
        if (nextState != 0) Emit(r, 0, kGap, 0);
        n = 1;
        fill_ = 0;
        checked_ = 0;
        position_ = 0;
      }
      for (std::int64_t k = n - 1; k >= 1; --k) Push(c - k * speed_.bit, 1);
      Push(c, 0);
      Unstuff(r);
      return;
    }
    if (n < kResetBits) {
      if (fill_ > 0) Emit(bits_[0].time, position_, 0, BufferedValue());
      Emit(r, 0, kEndOfPacket, 0);
      if (n != 2) Emit(r, 0, kEopError, 0);
    } else {
      Emit(r, 0, kBusReset, 0);
    }
    fill_ = 0;
    checked_ = 0;
    position_ = 0;
    speed_ = kFull;
    firstRunSeen_ = false;
  }

  // The bits left in the buffer as a last, partial byte.
  std::uint8_t BufferedValue() const {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < std::min<std::size_t>(fill_, 8); ++k) value |= std::uint32_t{bits_[k].value} << k;
    return static_cast<std::uint8_t>(value);
  }

  void Push(std::int64_t time, std::uint8_t value) {
    if (fill_ < kBufferBits) bits_[fill_++] = Bit{time, value};
  }

  void Remove(std::size_t at, std::size_t n) {
    std::copy(bits_.begin() + static_cast<std::ptrdiff_t>(at + n), bits_.begin() + static_cast<std::ptrdiff_t>(fill_),
              bits_.begin() + static_cast<std::ptrdiff_t>(at));
    fill_ -= n;
  }

  void Unstuff(std::int64_t r) {
    while (checked_ < 8 && fill_ - checked_ >= 7) {
      bool six = true;
      for (std::size_t k = 0; k < 6; ++k) six = six && bits_[checked_ + k].value == 1;
      if (six) {
        if (bits_[checked_ + 6].value == 1) {
          Emit(r, 0, kStuffError, 0);
        } else {
          Remove(checked_ + 6, 1);
        }
        checked_ += 6;
      } else {
        ++checked_;
      }
      if (checked_ > 7) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 8; ++k) value |= std::uint32_t{bits_[k].value} << k;
        const std::uint8_t at = position_;
        Emit(bits_[0].time, position_++, 0, static_cast<std::uint8_t>(value));
        Remove(0, 8);
        checked_ -= 8;
        if (value == kPrePid && at == 1) {
          ToLowSpeed(r);
          return;
        }
      }
    }
  }

  // After a PRE the rest of the full-speed bits are thinned to the
  // low-speed rate, and the low-speed packet begins with its own SYNC.
  void ToLowSpeed(std::int64_t r) {
    speed_ = kLow;
    if (fill_ < 7) Emit(r, 0, kStuffError, 0);
    const std::size_t b = fill_;
    const auto firstZero = [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k)
        if (bits_[k].value == 0) return k;
      return to - 1;
    };
    if (b == 0) {
      // Nothing left to thin.
    } else if (b < 12) {
      bits_[0] = bits_[firstZero(b / 2, b)];
      fill_ = 1;
    } else {
      const Bit first = bits_[firstZero(b / 4, b / 2)];
      const Bit second = bits_[firstZero(b / 2 + b / 4, b)];
      bits_[0] = first;
      bits_[1] = second;
      fill_ = 2;
    }
    checked_ = 0;
    position_ = 0;
  }

  void Emit(std::int64_t time, std::uint8_t position, std::uint8_t flags, std::uint8_t value) {
    if (count_ >= capacity_) return;
    std::uint8_t* e = events_ + static_cast<std::size_t>(count_++) * kUsbRecordSize;
    Put(e, 0, time);
    e[kUsbIndexOffset] = position;
    e[kUsbFlagsOffset] = flags;
    e[kUsbValueOffset] = value;
    e[11] = 0;
  }

  ProtoAnalysisState* s_;
  std::uint8_t* events_;
  std::int32_t capacity_;
  std::int32_t count_ = 0;
  Speed speed_ = kFull;
  bool firstRunSeen_ = false;
  std::array<Bit, kBufferBits> bits_{};
  std::size_t fill_ = 0;
  std::size_t checked_ = 0;
  std::uint8_t position_ = 0;
};

std::int32_t USB_DecodeLine(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void*,
                            std::int32_t samples, void*) {
  return UsbLine(s, static_cast<std::uint8_t*>(buffer), capacity).Run(samples);
}

void USB_ShowEvent(ProtoAnalysisState* s, const void* event, void*) {
  const ProtoServiceTable& out = s->services;
  const auto* e = static_cast<const std::uint8_t*>(event);
  const std::uint8_t flags = e[kUsbFlagsOffset];
  const std::uint8_t position = e[kUsbIndexOffset];
  const std::uint8_t value = e[kUsbValueOffset];
  out.output(s, PROTO_OUT_INDENT);
  const auto text = [&](std::int32_t code, const char* t) {
    out.output(s, code);
    out.print(s, t);
  };
  if (flags & kBitError) {
    text(PROTO_OUT_ERROR, "error:bit ");
  } else if (flags & kStuffError) {
    text(PROTO_OUT_ERROR, "error:stuffing ");
  } else if (flags & kBusReset) {
    text(PROTO_OUT_STAGE1, "BUS RESET ");
    out.output(s, PROTO_OUT_FILL);
  } else if (flags & kEopError) {
    text(PROTO_OUT_ERROR, "error:eop ");
  } else if (flags & kEndOfPacket) {
    out.print(s, "eop");
  } else if (flags & kGap) {
    text(PROTO_OUT_STAGE1, "gap ");
    out.output(s, PROTO_OUT_FILL);
  } else {
    out.output(s, PROTO_OUT_FILLER);
    if (position <= 1) {
      out.print(s, " -- ");
    } else {
      out.printFormatted(s, " %02x ", static_cast<unsigned>(position - 2));
    }
    out.output(s, PROTO_OUT_NORMAL2);
    out.printFormatted(s, "%02x", static_cast<unsigned>(value));
    out.output(s, PROTO_OUT_STAGE1);
    if (position == 0) {
      if (value == kSyncValue) {
        out.print(s, " sync");
      } else {
        text(PROTO_OUT_ERROR, " error:sync");
      }
    } else if (position == 1) {
      if (PROTO_UsbPidClass(value) == UsbPacketClass::Other) {
        text(PROTO_OUT_ERROR, " error:illegal packet");
      } else {
        out.printFormatted(s, " %s", PROTO_UsbPidName(value));
      }
    }
  }
  out.output(s, PROTO_OUT_NORMAL);
}

}  // namespace

std::int32_t USB_Setup(ProtoAnalysisState* s, std::int32_t mode) {
  const ProtoServiceTable& svc = s->services;
  auto* p = static_cast<UsbParams*>(svc.allocate(s, sizeof(UsbParams)));
  if (!p) return -1;
  if (svc.readArgument(s, nullptr, " <+signal> ", PROTO_ARG_CHANNEL) == PROTO_ARG_FAILED) return 1;
  if (svc.readArgument(s, nullptr, " <-signal> ", PROTO_ARG_CHANNEL) == PROTO_ARG_FAILED) return 1;
  p->position[0] = p->position[1] = p->position[2] = -1;
  std::int32_t items = 0;
  if (mode == PROTO_MODE_FIND) {
    std::string list;
    for (const char* keyword : kUsbPacketClassKeywords) list += std::string(list.empty() ? "" : ",") + keyword;
    if (svc.readArgument(s, &p->searchClass, list.c_str(), PROTO_ARG_KEYWORD) == PROTO_ARG_FAILED) return 1;
  } else if (mode == PROTO_MODE_DRAW) {
    const char* prompts[3] = {" <bytepos1> ", " <bytepos2> ", " <bytepos3> "};
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t kind = PROTO_ARG_VALUE | (k > 0 ? PROTO_ARG_OPTIONAL : 0u);
      if (svc.readArgument(s, &p->position[k], prompts[k], kind) == PROTO_ARG_FAILED) return 1;
    }
    items = 1 + (p->position[1] >= 0 ? 1 : 0) + (p->position[2] >= 0 ? 1 : 0);
  }
  svc.setLevelDecoder(s, &USB_DecodeLine, p, kUsbRecordSize, 1);
  svc.setLevelFormatter(s, &USB_ShowEvent, p, 1);
  svc.setNameFunction(s, &PROTO_UsbPacketName, p, 1);
  svc.setMatchFunction(s, &PROTO_UsbMatchPacket, p, 1);
  svc.setValueFunction(s, &PROTO_UsbByteValues, p, 1, items, 0, 255);
  return 1;
}
