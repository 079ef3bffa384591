// The built-in CAN decoder: one bus line.  Its one stage measures the level
// runs in bit times, removes the stuffed bits and walks the fields of the
// frames (standard and extended identifiers, data and remote frames),
// reporting each field and each error as an event.  Only the fields a
// reader looks for are kept unless ALL is given, which adds the control
// fields.
#include <algorithm>
#include <cstdint>

#include "trace/analyzer/protobuiltin.h"

using namespace protobuiltin;

namespace {

// The block is allocated by CAN_Setup and handed as context to both the stage and the formatter;
// CanLine keeps a reference to it, so it has to outlive the decode.
struct CanParams {
  std::int32_t baud;
  std::int32_t all;
};

// Layout of an event: the 64-bit time at 0, which the engine reads itself to build the index, the
// 32-bit value at 8, the kind at 12 and the data byte's number at 13.
constexpr std::uint32_t kEventSize = 16;
constexpr std::size_t kValueOffset = 8;
constexpr std::size_t kKindOffset = 12;
constexpr std::size_t kByteOffset = 13;
// Entries that must be free before another run is taken, since one run can complete several fields
// and so write several events.
constexpr std::int32_t kMargin = 10;
constexpr int kBits = 32;
// Highest fill level kept between runs, one below the size of the bit buffer.
constexpr int kMostFill = 31;

// Event kinds.
enum Kind : std::uint8_t {
  kStuffError = 1,
  kStartOfFrame = 16,
  kStartError = 17,
  kIdent11 = 32,
  kIdent18 = 34,
  kReserved0 = 39,
  kReserved1 = 41,
  kRtr = 48,
  kIde = 64,
  kDlc = 80,
  kData = 96,
  kCrc = 112,
  kCrcDelimiter = 115,
  kAck = 128,
  kNoAck = 129,
  kEndOfFrame = 144,
  kEndOfFrameError = 145,
  kInterframe = 160,
  kInterframeError = 161,
};

// Decoder states: the field expected next.
enum State : int {
  // No frame start is accepted until a long enough high run has shown the bus to be idle.
  kUnsynced = 0,
  kIdle = 2,
  kIdent = 16,
  kControl = 32,  // SRR/RTR and IDE
  kExtension = 34,
  kAfterRtr = 48,
  // Ambiguous until extended_ is looked at: the 18 identifier bits follow in an extended frame, a
  // single reserved bit in a standard one.
  kAfterIde = 64,
  kLength = 38,
  kAfterLength = 80,
  kAfterData = 96,
  kCrcLow = 114,
  kAckSlot = 112,
  kEof = 128,
  kIfs = 144,
};

// One bit cut out of a run; its time is the run's start plus a whole number of bit times, not that
// of a sample.
struct Bit {
  std::int64_t time;
  std::uint8_t level;
};

// Works run by run: Run measures how long the line held a level, EndRun turns that into bits and
// drops stuffed ones, and Fields consumes the bits as soon as the field expected next is complete.
class CanLine {
 public:
  CanLine(ProtoAnalysisState* s, const CanParams& p, std::uint8_t* events, std::int32_t capacity)
      : s_(s), p_(p), events_(events), capacity_(capacity) {}

  std::int32_t Run(std::int32_t samples) {
    // Bit time in sample time units: 1000000 baud gives 12800000000 / 1000000 = 12800. The lower
    // bound of 1 keeps the division defined.
    const std::int64_t t = kUnitsPerSecond / std::max(p_.baud, 1);
    t_ = t;
    SampleReader in(s_);
    if (samples <= 0 || !in.Read(0)) return 0;
    std::int64_t runStart = in.time;
    std::uint8_t runLevel = in.High(0) ? 1 : 0;
    // Only the samples where the line changes (and the last one) end a run.
    for (std::int64_t i = 0; i < samples - 1;) {
      // A full result makes the engine double the buffer and call the stage again from the first
      // sample, so nothing has to be saved here.
      if (count_ >= capacity_ - kMargin) return PROTO_STAGE_FULL;
      i = in.NextChange(i, samples - 1);
      if (i == kProtoSamplesBreak) return PROTO_STAGE_BREAK;
      if (i < 0) break;
      const std::uint8_t level = in.High(0) ? 1 : 0;
      // NextChange also stops when another value of the sample changes; the run goes on then. The
      // last sample closes the run whatever its level.
      if (level == runLevel && i != samples - 1) continue;
      const std::int64_t length = in.time - runStart;
      // Runs of up to a third of a bit are dropped as glitches, the others rounded to the nearest
      // bit count. With t = 12800, a length of 38000 gives (38000 + 6400) / 12800 = 3 bits, and
      // 5000 passes the glitch test but gives 0 bits.
      if (length > t / 3) EndRun(runStart, runLevel, (length + t / 2) / t);
      runStart = in.time;
      runLevel = level;
    }
    // A frame that the range cuts off before its end of frame has passed
    // ends as an end-of-frame error (the recorded bits give no length).
    if (state_ != kUnsynced && state_ != kIdle && state_ != kIfs) {
      // The closing event must not lie before the last one kept; with no event yet, the start of
      // the current run is the bound.
      const std::int64_t last =
          count_ > 0 ? Get<std::int64_t>(events_ + static_cast<std::size_t>(count_ - 1) * kEventSize, 0) : runStart;
      Emit(kEndOfFrameError, CutTime(s_, samples, last), 0, false);
    }
    return count_;
  }

 private:
  void EndRun(std::int64_t start, std::uint8_t v, std::int64_t n) {
    if (state_ == kUnsynced) {
      // Seven equal bits cannot occur inside a stuffed frame. High ones mean an idle bus, so the
      // next low run starts a frame; low ones are reported and the search goes on.
      if (n > 6) {
        if (v == 1) {
          state_ = kIdle;
        } else {
          Emit(kStartError, start, 0, false);
        }
      }
      return;
    }
    if (state_ == kIdle && v == 0) {
      Emit(kStartOfFrame, start, 0, false);
      // Idle bits left in the buffer are discarded, so that the start bit becomes entry 0 and the
      // identifier begins at entry 1.
      fill_ = 0;
      read_ = 1;  // the start bit is entry 0
      state_ = kIdent;
      inFrame_ = true;
    }
    for (std::int64_t k = 0; k < n && fill_ + k < kBits; ++k)
      bits_[static_cast<std::size_t>(fill_ + k)] = Bit{start + k * t_, v};
    // Capped before the cast, because an idle bus can give a run of very many bits.
    fill_ = static_cast<int>(std::min<std::int64_t>(fill_ + n, 1 << 20));
    if (stuffExpected_ && inFrame_) {
      // The first bit of a run that follows five equal bits is a stuffed one. All bits of a run
      // have the same level, so taking one off the end has the same effect on the levels: 5 low
      // then 3 high bits leave 5 low and 2 high.
      if (!(state_ == kAckSlot && fill_ - 1 > 8)) --fill_;
    }
    stuffExpected_ = false;
    fill_ = std::clamp(fill_, 0, kMostFill);
    // The run length is taken on the wire, with any stuffed bit in it, as that bit counts towards
    // the next five. Once the last CRC bits and the delimiter are buffered, no further stuffed bit
    // is due.
    if (n >= 5 && inFrame_ && !(state_ == kCrcLow && fill_ > 7)) {
      stuffExpected_ = true;
      if (n >= 6) {
        // The recent levels, read backwards from the fill position.
        const int count = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(8, n), kBits));
        // The latest bit goes to bit 0: six low bits after two high ones still buffered give c0.
        // Positions before the start of the buffer count as 0.
        std::uint32_t value = 0;
        for (int k = 0; k < count; ++k) {
          const int at = fill_ - 1 - k;
          if (at >= 0 && bits_[static_cast<std::size_t>(at)].level) value |= 1u << k;
        }
        Emit(kStuffError, start, value, false);
      }
    }
    Fields(v);
    // The bits read are removed (a run that gave no bit leaves the read
    // position after the bits it still waits for).
    const int used = std::min(read_, fill_);
    // Moving the rest to the front leaves room for the next run while a field of up to 18 bits is
    // still being collected.
    std::copy(bits_.begin() + used, bits_.begin() + fill_, bits_.begin());
    fill_ -= used;
    read_ -= used;
  }

  // Bits after the read position.
  int Buffered() const { return fill_ - read_; }
  // Valid only for k below Buffered(); the callers test that first.
  std::uint8_t At(int k) const { return bits_[static_cast<std::size_t>(read_ + k)].level; }
  std::int64_t TimeAt(int k) const { return bits_[static_cast<std::size_t>(read_ + k)].time; }
  // Takes n bits, most significant first.
  std::uint32_t Take(int n) {
    // The levels 1, 0, 1, 1 give 11.
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 1 | At(k);
    read_ += n;
    return v;
  }

  // Every field tried once, in this order.
  void Fields(std::uint8_t runLevel) {
    // A state set by one block can be served by a later block in the same call, so one run may
    // complete several fields. Bits that are too few stay buffered until the next run.
    if (state_ == kIdent && Buffered() >= 11) {
      // Times are fetched before Take, which moves the read position on.
      const std::int64_t time = TimeAt(0);
      Emit(kIdent11, time, Take(11), false);
      state_ = kControl;
    }
    if (state_ == kAfterIde && extended_ && Buffered() >= 18) {
      const std::int64_t time = TimeAt(0);
      Emit(kIdent18, time, Take(18), false);
      state_ = kExtension;
    }
    if (state_ == kControl && Buffered() >= 2) {
      const std::int64_t time0 = TimeAt(0);
      const std::int64_t time1 = TimeAt(1);
      const std::uint8_t b0 = At(0);
      const std::uint8_t b1 = At(1);
      read_ += 2;
      // Two high bits are the substitute bit and IDE of an extended frame, whose real RTR follows
      // the 18 identifier bits. Otherwise the first bit is RTR itself: 1, 0 is a standard remote
      // frame.
      if (b0 && b1) {
        extended_ = true;
        Emit(kIde, time1, 1, true);
      } else {
        Emit(kRtr, time0, b0, false);
        rtr_ = b0 != 0;
        extended_ = b1 != 0;
        Emit(kIde, time1, b1, true);
      }
      state_ = kAfterIde;
    }
    if (state_ == kExtension && Buffered() >= 1) {
      const std::int64_t time = TimeAt(0);
      const std::uint32_t b = Take(1);
      Emit(kRtr, time, b, false);
      rtr_ = b != 0;
      state_ = kAfterRtr;
    }
    if (state_ == kAfterIde && !extended_ && Buffered() >= 1) {
      const std::int64_t time = TimeAt(0);
      if (Take(1)) Emit(kReserved0, time, 1, false);
      state_ = kLength;
    }
    if (state_ == kAfterRtr && extended_ && Buffered() >= 2) {
      const std::int64_t time1 = TimeAt(0);
      const std::int64_t time0 = TimeAt(1);
      // Reserved bit 1 comes first on the wire and so ends up in bit 1 of r; the levels 1, 0 give
      // r = 2 and report only that one.
      const std::uint32_t r = Take(2);
      if (r & 2) Emit(kReserved1, time1, 1, false);
      if (r & 1) Emit(kReserved0, time0, 1, false);
      state_ = kLength;
    }
    if (state_ == kLength && Buffered() >= 4) {
      const std::int64_t time = TimeAt(0);
      const std::uint32_t dlc = Take(4);
      Emit(kDlc, time, dlc, true);
      // Length codes above 8 still mean 8 bytes: a code of 12 is reported as 12, but 8 bytes are
      // read.
      bytesLeft_ = static_cast<int>(std::min<std::uint32_t>(dlc, 8));
      byteNumber_ = 0;
      state_ = kAfterLength;
    }
    // One byte per run is enough: a correctly stuffed run adds at most 5 bits. A remote frame
    // skips this whatever its length code says.
    if ((state_ == kAfterLength || state_ == kAfterData) && !rtr_ && bytesLeft_ > 0 && Buffered() >= 8) {
      const std::int64_t time = TimeAt(0);
      Emit(kData, time, Take(8), false, static_cast<std::uint8_t>(byteNumber_));
      ++byteNumber_;
      --bytesLeft_;
      state_ = kAfterData;
    }
    if (((state_ == kAfterLength && rtr_) || ((state_ == kAfterLength || state_ == kAfterData) && bytesLeft_ == 0)) &&
        Buffered() >= 8) {
      // The 15 CRC bits and the delimiter are read as two bytes, usually in different runs, so the
      // time and the upper byte are kept. Bytes 12 and 35 give 1235: CRC 091a, delimiter 1.
      crcTime_ = TimeAt(0);
      crc_ = Take(8) * 256;
      state_ = kCrcLow;
    }
    if (state_ == kCrcLow && Buffered() >= 8) {
      const std::int64_t delimiterTime = TimeAt(7);
      const std::uint32_t low = Take(8);
      Emit(kCrc, crcTime_, crc_ + low, true);
      // Stuffing ends with the CRC; the long high run at the end of the frame must not count as a
      // stuffing error.
      inFrame_ = false;
      if ((low & 1) == 0) Emit(kCrcDelimiter, delimiterTime, 0, false);
      state_ = kAckSlot;
    }
    // Waits for a high run, which brings the delimiter. Extra low bits before it are skipped, so
    // low, low, high is read as 0, 1: value 1, acknowledged. Two high bits give 3, and the missing
    // acknowledge is reported even without ALL.
    if (state_ == kAckSlot && runLevel == 1 && Buffered() >= 2) {
      while (Buffered() >= 2 && At(0) == 0 && At(1) == 0) ++read_;
      if (Buffered() >= 2) {
        const std::int64_t time = TimeAt(0);
        const std::uint8_t slot = At(0);
        if (slot) Emit(kNoAck, time, 0, false);
        Emit(kAck, time, Take(2), true);
        state_ = kEof;
      }
    }
    // Delimiter, end of frame and interframe space form one high run of 1 + 7 + 3 bits, so this
    // block and the next usually complete in the same call as the acknowledge. Each low bit gives
    // an error event, with the time of the field's first bit.
    if (state_ == kEof && Buffered() >= 7) {
      const std::int64_t time = TimeAt(0);
      for (int k = 0; k < 7; ++k)
        if (!At(k)) Emit(kEndOfFrameError, time, 0, false);
      Emit(kEndOfFrame, time, Take(7), true);
      state_ = kIfs;
    }
    if (state_ == kIfs && Buffered() >= 3) {
      const std::int64_t time = TimeAt(0);
      for (int k = 0; k < 3; ++k)
        if (!At(k)) Emit(kInterframeError, time, 0, false);
      Emit(kInterframe, time, Take(3), true);
      // Idle, not unsynced: the next frame may start right after the three bits.
      state_ = kIdle;
    }
  }

  // Writes an event; one marked for ALL is kept only with ALL (else the
  // next event overwrites it).
  void Emit(std::uint8_t kind, std::int64_t time, std::uint32_t value, bool allOnly, std::uint8_t byte = 0) {
    if (count_ >= capacity_) return;
    std::uint8_t* e = events_ + static_cast<std::size_t>(count_) * kEventSize;
    Put(e, 0, time);
    Put(e, kValueOffset, value);
    e[kKindOffset] = kind;
    e[kByteOffset] = byte;
    e[14] = 0;
    e[15] = 0;
    // An entry that is not counted lies beyond the number Run returns, so the engine does not see
    // it.
    if (!allOnly || p_.all) ++count_;
  }

  ProtoAnalysisState* s_;
  const CanParams& p_;
  std::uint8_t* events_;
  std::int32_t capacity_;
  std::int32_t count_ = 0;
  std::int64_t t_ = 1;
  int state_ = kUnsynced;
  std::array<Bit, kBits> bits_{};
  // Entries in use are 0 to fill_ - 1. read_ can lie beyond fill_ when the start run rounded to no
  // bit; Buffered() is then negative and no field is tried.
  int fill_ = 0;
  int read_ = 0;
  // True from the start bit to the CRC delimiter, the part of the frame where stuffing applies.
  bool inFrame_ = false;
  // Set by a run of five or more bits: the next run begins with a stuffed bit.
  bool stuffExpected_ = false;
  bool extended_ = false;
  bool rtr_ = false;
  int bytesLeft_ = 0;
  int byteNumber_ = 0;
  std::int64_t crcTime_ = 0;
  std::uint32_t crc_ = 0;
};

// Each call decodes from the beginning with a new CanLine, which the repeat with a larger buffer
// relies on. The unnamed argument would be the events of a previous stage; a first stage has none.
std::int32_t CAN_DecodeLine(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void*,
                            std::int32_t samples, void* context) {
  const auto& p = *static_cast<const CanParams*>(context);
  return CanLine(s, p, static_cast<std::uint8_t*>(buffer), capacity).Run(samples);
}

// One row of the display: the value's format (null: none) and colour, the
// label and its colour.
struct CanShow {
  std::uint8_t kind;
  const char* format;
  std::int32_t labelCode;
  const char* label;
};
// Kinds whose text depends on the value or the byte number are drawn in CAN_ShowEvent instead; a
// new kind needs a row here or a case there, else it shows as an empty line.
constexpr CanShow kShows[] = {
    {kStuffError, "   %02x", PROTO_OUT_ERROR, " Bitstuffing Error "},
    {kStartError, nullptr, PROTO_OUT_ERROR, "Error: Start of Frame Error"},
    {kIdent11, "  %03x", PROTO_OUT_STAGE1, " Ident. 11 bit"},
    {kIdent18, "%05x", PROTO_OUT_STAGE1, " Ident. 18 bit"},
    {kReserved0, "    %01x", PROTO_OUT_ERROR, " Reserved Bit 0 Error "},
    {kReserved1, "    %01x", PROTO_OUT_ERROR, " Reserved Bit 1 Error "},
    {kCrc, " %04x", PROTO_OUT_STAGE1, " CRC-Code + Delimiter"},
    {kCrcDelimiter, "    %01x", PROTO_OUT_ERROR, " CRC Delimiter Error "},
    {kNoAck, nullptr, PROTO_OUT_ERROR, "Error: No Acknowledge"},
    {kEndOfFrame, "   %02x", PROTO_OUT_STAGE1, " End of Frame"},
    {kEndOfFrameError, nullptr, PROTO_OUT_ERROR, "Error: End of Frame Error"},
    {kInterframe, "    %01x", PROTO_OUT_STAGE1, " Interframe Space"},
    {kInterframeError, nullptr, PROTO_OUT_ERROR, "Error: Interframe-Space Error"},
};

void CAN_ShowEvent(ProtoAnalysisState* s, const void* event, void*) {
  const ProtoServiceTable& out = s->services;
  const auto* e = static_cast<const std::uint8_t*>(event);
  const std::uint32_t value = Get<std::uint32_t>(e, kValueOffset);
  const std::uint8_t kind = e[kKindOffset];
  const auto hex = [&](const char* format) {
    out.output(s, PROTO_OUT_NORMAL2);
    out.printFormatted(s, format, value);
  };
  switch (kind) {
    case kStartOfFrame:
      out.output(s, PROTO_OUT_STAGE1);
      out.printFormatted(s, "%s ", kMarker);
      hex("%01x");
      out.output(s, PROTO_OUT_STAGE1);
      out.printFormatted(s, " %s Start of Frame ", kMarker);
      out.output(s, PROTO_OUT_FILL);
      break;
    case kRtr:
      hex("    %01x");
      out.output(s, PROTO_OUT_STAGE1);
      out.print(s, value == 1 ? " RTR -> Remote Frame" : " RTR -> Data Frame");
      break;
    case kIde:
      hex("    %01x");
      out.output(s, PROTO_OUT_STAGE1);
      out.print(s, value == 1 ? " IDE -> Extended CAN" : " IDE -> Standard CAN");
      break;
    case kDlc:
      hex("    %01x");
      out.output(s, PROTO_OUT_STAGE1);
      out.print(s, " DLC -> ");
      out.printFormatted(s, "%01x data bytes", value);
      break;
    case kData:
      hex("   %02x");
      out.output(s, PROTO_OUT_FILLER);
      out.printFormatted(s, " Data #%01x", static_cast<unsigned>(e[kByteOffset]));
      break;
    case kAck:
      hex("    %01x");
      out.output(s, PROTO_OUT_STAGE1);
      // 3 means that both slot and delimiter were high.
      out.print(s, value == 3 ? " not acknowledged Frame" : " acknowledged Frame");
      break;
    default:
      for (const CanShow& row : kShows) {
        if (row.kind != kind) continue;
        if (row.format) hex(row.format);
        out.output(s, row.labelCode);
        out.print(s, row.label);
        break;
      }
      break;
  }
  out.output(s, PROTO_OUT_NORMAL2);
}

}  // namespace

std::int32_t CAN_Setup(ProtoAnalysisState* s, std::int32_t mode) {
  const ProtoServiceTable& svc = s->services;
  auto* p = static_cast<CanParams*>(svc.allocate(s, sizeof(CanParams)));
  // A negative result makes the engine end the command with its parse error.
  if (!p) return -1;
  // Arguments are read in the order they are typed. After a failure nothing is registered, and the
  // engine raises the error it kept once this returns.
  if (svc.readArgument(s, nullptr, " <canline> ", PROTO_ARG_CHANNEL) == PROTO_ARG_FAILED) return 1;
  // Default, lower and upper limit: the reader checks against the last two and overwrites the
  // first only when a value is given.
  std::int32_t baud[3] = {1000000, 1000, 100000000};
  if (svc.readArgument(s, baud, " <baudrate> ", PROTO_ARG_VALUE | PROTO_ARG_OPTIONAL | PROTO_ARG_LIMITS) ==
      PROTO_ARG_FAILED)
    return 1;
  // Receives the position of the keyword in the list, so ALL is 1; a missing keyword leaves 0.
  // Modes other than the list do not accept the keyword and keep the default.
  std::int32_t all = 0;
  if (mode == PROTO_MODE_LIST &&
      svc.readArgument(s, &all, "DEFault,ALL", PROTO_ARG_KEYWORD | PROTO_ARG_OPTIONAL) == PROTO_ARG_FAILED)
    return 1;
  p->baud = baud[0];
  p->all = all == 1 ? 1 : 0;
  svc.setLevelDecoder(s, &CAN_DecodeLine, p, kEventSize, 1);
  svc.setLevelFormatter(s, &CAN_ShowEvent, p, 1);
  return 1;
}
