// The built-in ASYNC decoder: one asynchronous serial line (UART framing).
// Its one stage measures the level runs of the line in bit times, finds the
// start bits and assembles characters with parity and stop bits, reported
// one by one or collected into strings.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "trace/analyzer/protobuiltin.h"

using namespace protobuiltin;

namespace {

enum class Parity : std::int32_t { None = 0, Odd = 1, Even = 2 };

// The parameter block (from allocBlock).
struct AsyncParams {
  std::int32_t baud;
  std::int32_t dataBits;  // 5 to 8
  std::int32_t polarity;  // 0 inverted line, 1 as sampled
  Parity parity;
  std::int32_t stopBits;  // 1 or 2
  std::int32_t stringMode;
  char* strings;  // STRING mode: the characters by their number
  std::uint32_t stringCapacity;
  std::int32_t characters;  // decoded by the last run
};

// An event (20 bytes).
constexpr std::uint32_t kEventSize = 20;
constexpr std::size_t kCharOffset = 8;
constexpr std::size_t kFlagsOffset = 9;
constexpr std::size_t kLengthOffset = 12;
constexpr std::size_t kNumberOffset = 16;
constexpr std::uint8_t kStopError = 0x01;
constexpr std::uint8_t kParityError = 0x02;
constexpr std::uint8_t kLineBreak = 0x04;
constexpr std::uint8_t kString = 0x08;

constexpr std::int32_t kMargin = 10;         // events kept free at the end of the buffer
constexpr std::int64_t kIdleBits = 12;       // idle (or break) length, and the longest run counted
constexpr std::uint32_t kLongestString = 40;
constexpr char kLineFeed = 10;
constexpr std::uint32_t kStringGrowth = 4096;

struct Bit {
  std::int64_t time;
  std::uint8_t level;
};

// The stage's working state over one run.
class AsyncLine {
 public:
  AsyncLine(ProtoAnalysisState* s, AsyncParams& p, std::uint8_t* events, std::int32_t capacity)
      : s_(s), p_(p), events_(events), capacity_(capacity) {
    bitLimit_ = p.dataBits + p.stopBits + (p.parity != Parity::None ? 1 : 0);
  }

  std::int32_t Run(std::int32_t samples) {
    const std::int64_t t = kUnitsPerSecond / std::max(p_.baud, 1);
    SampleReader in(s_);
    if (samples <= 0 || !in.Read(0)) return 0;
    std::int64_t runStart = in.time;
    std::uint8_t runLevel = Level(in);
    // Only the samples where the line changes (and the last one) can end
    // a run: the samples between them are passed over.
    for (std::int64_t i = 0; i < samples - 1;) {
      if (count_ >= capacity_ - kMargin) return PROTO_STAGE_FULL;
      i = in.NextChange(i, samples - 1);
      if (i == kProtoSamplesBreak) return PROTO_STAGE_BREAK;
      if (i < 0) break;
      const std::uint8_t level = Level(in);
      if (level == runLevel && i != samples - 1) continue;
      const std::int64_t length = in.time - runStart;
      if (length > t / 3) EndRun(runStart, runLevel, std::min((length + t / 2) / t, kIdleBits), t);
      runStart = in.time;
      runLevel = level;
    }
    // A character that the range cuts off before its stop bits ends as one
    // with a stop-bit error: the bits that came, the rest 0.
    if (state_ >= 2) {
      if (state_ == 2) {
        char_ = 0;
        for (int b = 0; b < fill_ - read_ && b < p_.dataBits; ++b)
          if (At(b)) char_ = static_cast<std::uint8_t>(char_ | (1u << b));
      }
      flags_ |= kStopError;
      ReportCharacter();
      ++characters_;
      state_ = 1;
    }
    if (p_.stringMode && stringLength_ > 0) ReportString(lastCharTime_);
    p_.characters = characters_;
    return count_;
  }

 private:
  std::uint8_t Level(const SampleReader& in) const {
    const bool high = in.High(0);
    return static_cast<std::uint8_t>(p_.polarity == 0 ? !high : high);
  }

  void EndRun(std::int64_t start, std::uint8_t level, std::int64_t n, std::int64_t t) {
    if (state_ == 0) {
      if (n < kIdleBits) return;
      if (level == 1) {
        state_ = 1;
      } else {
        Emit(start, 0, kLineBreak, 0, 0);
      }
      return;
    }
    if (state_ == 1 && level == 0) {
      state_ = 2;
      charTime_ = start;
      flags_ = 0;
      fill_ = 0;
      read_ = 1;  // the start bit is bit 0
    }
    for (std::int64_t k = 0; k < n && fill_ < bitLimit_; ++k) bits_[static_cast<std::size_t>(fill_++)] = Bit{start + k * t, level};
    if (state_ == 2 && fill_ - read_ >= p_.dataBits) {
      char_ = 0;
      ones_ = 0;
      for (std::int32_t b = 0; b < p_.dataBits; ++b) {
        if (At(b)) {
          char_ = static_cast<std::uint8_t>(char_ | (1u << b));
          ++ones_;
        }
      }
      read_ += p_.dataBits;
      state_ = 3;
    }
    if (state_ == 3) {
      if (p_.parity == Parity::None) {
        state_ = 4;
      } else if (fill_ > read_) {
        const int bit = At(0);
        ++read_;
        const int odd = ones_ % 2;
        if ((p_.parity == Parity::Odd && bit == odd) || (p_.parity == Parity::Even && bit != odd))
          flags_ |= kParityError;
        state_ = 4;
      }
    }
    if (state_ == 4 && fill_ - read_ >= p_.stopBits) {
      for (std::int32_t b = 0; b < p_.stopBits; ++b)
        if (!At(b)) flags_ |= kStopError;
      read_ += p_.stopBits;
      ReportCharacter();
      ++characters_;
      state_ = 1;
    }
    // The bits read are removed.  A start bit of less than half a bit
    // time gave no bit: the read position stays after it.
    const int used = std::min(read_, fill_);
    std::copy(bits_.begin() + used, bits_.begin() + fill_, bits_.begin());
    fill_ -= used;
    read_ -= used;
  }

  // The level of bit k after the read position.
  std::uint8_t At(int k) const { return bits_[static_cast<std::size_t>(read_ + k)].level; }

  void ReportCharacter() {
    lastCharTime_ = charTime_;
    if (!p_.stringMode) {
      Emit(charTime_, char_, flags_, 0, characters_);
      return;
    }
    if (stringLength_ > 0 && (stringLength_ >= kLongestString || char_ == kLineFeed || flags_ != 0))
      ReportString(charTime_);
    if (flags_ != 0 || !Store(characters_, static_cast<char>(char_))) {
      Emit(charTime_, char_, flags_, 0, characters_);
      return;
    }
    ++stringLength_;
  }

  void ReportString(std::int64_t time) {
    Emit(time, 0, kString, stringLength_, characters_ - static_cast<std::int32_t>(stringLength_));
    stringLength_ = 0;
  }

  // Stores a character of a string at its number; false when the buffer
  // cannot grow (the character is then reported on its own).
  bool Store(std::int32_t number, char c) {
    const auto at = static_cast<std::uint32_t>(number);
    if (at >= p_.stringCapacity) {
      const std::uint64_t wanted = 2 * static_cast<std::uint64_t>(p_.stringCapacity) + kStringGrowth;
      if (wanted <= at || wanted > UINT32_MAX) return false;
      auto* grown = static_cast<char*>(s_->services.allocate(s_, static_cast<std::uint32_t>(wanted)));
      if (!grown) return false;
      if (p_.strings) {
        std::memcpy(grown, p_.strings, p_.stringCapacity);
        s_->services.release(s_, p_.strings);
      }
      p_.strings = grown;
      p_.stringCapacity = static_cast<std::uint32_t>(wanted);
    }
    p_.strings[at] = c;
    return true;
  }

  void Emit(std::int64_t time, std::uint8_t c, std::uint8_t flags, std::uint32_t length, std::int32_t number) {
    std::uint8_t* e = events_ + static_cast<std::size_t>(count_++) * kEventSize;
    Put(e, 0, time);
    e[kCharOffset] = c;
    e[kFlagsOffset] = flags;
    Put(e, kLengthOffset, length);
    Put(e, kNumberOffset, number);
  }

  ProtoAnalysisState* s_;
  AsyncParams& p_;
  std::uint8_t* events_;
  std::int32_t capacity_;
  std::int32_t count_ = 0;
  int state_ = 0;
  std::array<Bit, 16> bits_{};
  int bitLimit_;
  int fill_ = 0;
  int read_ = 0;
  std::int64_t charTime_ = 0;
  std::int64_t lastCharTime_ = 0;
  std::uint8_t flags_ = 0;
  std::uint8_t char_ = 0;
  int ones_ = 0;
  std::int32_t characters_ = 0;
  std::uint32_t stringLength_ = 0;
};

std::int32_t ASYNC_DecodeLine(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void*,
                              std::int32_t samples, void* context) {
  auto& p = *static_cast<AsyncParams*>(context);
  return AsyncLine(s, p, static_cast<std::uint8_t*>(buffer), capacity).Run(samples);
}

// A character as a window glyph (a character 0 through its own code).
void PutCharacter(ProtoAnalysisState* s, char c) {
  if (c == 0) {
    s->services.output(s, PROTO_OUT_NUL);
  } else {
    const char text[2] = {c, 0};
    s->services.print(s, text);
  }
}

void ASYNC_ShowEvent(ProtoAnalysisState* s, const void* event, void* context) {
  const ProtoServiceTable& out = s->services;
  const auto* e = static_cast<const std::uint8_t*>(event);
  const auto& p = *static_cast<const AsyncParams*>(context);
  const std::uint8_t flags = e[kFlagsOffset];
  const auto c = static_cast<char>(e[kCharOffset]);
  if (flags == kLineBreak) {
    out.output(s, PROTO_OUT_STAGE1);
    out.printFormatted(s, "%s Line Break ", kMarker);
    out.output(s, PROTO_OUT_FILL);
  } else if (flags & kString) {
    out.output(s, PROTO_OUT_NOTE);
    const auto first = static_cast<std::uint32_t>(Get<std::int32_t>(e, kNumberOffset));
    const std::uint32_t length = Get<std::uint32_t>(e, kLengthOffset);
    for (std::uint32_t k = 0; k < length; ++k) {
      const std::uint64_t at = std::uint64_t{first} + k;
      if (!p.strings || at >= p.stringCapacity) break;
      PutCharacter(s, p.strings[at]);
    }
  } else {
    out.output(s, PROTO_OUT_FILLER);
    out.print(s, "Hex: ");
    out.output(s, PROTO_OUT_NORMAL2);
    out.printFormatted(s, "%02x ", static_cast<unsigned>(e[kCharOffset]));
    out.output(s, PROTO_OUT_FILLER);
    out.print(s, "--");
    out.output(s, PROTO_OUT_NORMAL2);
    out.print(s, " ");
    out.output(s, PROTO_OUT_NOTE);
    out.print(s, "'");
    PutCharacter(s, c);
    out.print(s, "'");
    out.output(s, PROTO_OUT_NORMAL2);
    out.print(s, " ");
    out.output(s, PROTO_OUT_FILLER);
    out.printFormatted(s, "-- Data #0x%x", static_cast<unsigned>(Get<std::int32_t>(e, kNumberOffset)));
  }
  if (flags & kParityError) {
    out.output(s, PROTO_OUT_ERROR);
    out.printFormatted(s, "%s Parity Error", kMarker);
    out.output(s, PROTO_OUT_NORMAL2);
  }
  if (flags & kStopError) {
    out.output(s, PROTO_OUT_ERROR);
    out.printFormatted(s, "%s Stop Bit Error", kMarker);
    out.output(s, PROTO_OUT_NORMAL2);
  }
}

}  // namespace

std::int32_t ASYNC_Setup(ProtoAnalysisState* s, std::int32_t mode) {
  const ProtoServiceTable& svc = s->services;
  auto* p = static_cast<AsyncParams*>(svc.allocate(s, sizeof(AsyncParams)));
  if (!p) return -1;
  constexpr std::uint32_t kOptional = PROTO_ARG_OPTIONAL;
  if (svc.readArgument(s, nullptr, " <asyline> ", PROTO_ARG_CHANNEL) == PROTO_ARG_FAILED) return 1;
  std::int32_t baud[3] = {9600, 1000, 100000000};
  if (svc.readArgument(s, baud, " <baudrate> ", PROTO_ARG_VALUE | kOptional | PROTO_ARG_LIMITS) == PROTO_ARG_FAILED)
    return 1;
  std::int32_t polarity = 1;
  std::int32_t parity = 0;
  std::int32_t dataBits = 3;
  std::int32_t stopBits = 0;
  std::int32_t stringMode = 0;
  struct Keyword {
    std::int32_t* out;
    const char* list;
  };
  const Keyword keywords[] = {
      {&polarity, "-,+"}, {&parity, "NONE,ODD,EVEN"}, {&dataBits, "5,6,7,8"}, {&stopBits, "1STOP,2STOP"}};
  for (const Keyword& k : keywords)
    if (svc.readArgument(s, k.out, k.list, PROTO_ARG_KEYWORD | kOptional) == PROTO_ARG_FAILED) return 1;
  if (mode == PROTO_MODE_LIST &&
      svc.readArgument(s, &stringMode, "CHAR,STRING", PROTO_ARG_KEYWORD | kOptional) == PROTO_ARG_FAILED)
    return 1;
  p->baud = baud[0];
  p->polarity = polarity;
  p->parity = static_cast<Parity>(std::clamp(parity, 0, 2));
  p->dataBits = 5 + std::clamp(dataBits, 0, 3);
  p->stopBits = 1 + std::clamp(stopBits, 0, 1);
  p->stringMode = stringMode != 0 ? 1 : 0;
  svc.setLevelDecoder(s, &ASYNC_DecodeLine, p, kEventSize, 1);
  svc.setLevelFormatter(s, &ASYNC_ShowEvent, p, 1);
  return 1;
}
