// The built-in I2C decoder: SCL and SDA.  Stage 1 keeps the changes of the
// two lines with short pulses removed; stage 2 finds the start and stop
// conditions and assembles the bytes with their acknowledge bit.
#include <cstdint>

#include "trace/analyzer/protobuiltin.h"

using namespace protobuiltin;

namespace {

// Stage 1 event: time, SCL and SDA levels (32-bit each).
constexpr std::uint32_t kLineSize = 16;
constexpr std::size_t kSclOffset = 8;
constexpr std::size_t kSdaOffset = 12;
// Stage 2 event (kI2cRecordSize): time, kind, byte, byte number.
constexpr std::uint8_t kWaitingForAck = 5;
// Pulses of this length or shorter (500 ns) are removed.
constexpr std::int64_t kGlitchUnits = 6399;

// Any line number other than 0 reads SDA. The callers use 0 for SCL and 1 for SDA, the same order
// as the channels and the stable and pending arrays of stage 1.
std::int32_t Line(const std::uint8_t* event, int line) {
  return Get<std::int32_t>(event, line == 0 ? kSclOffset : kSdaOffset);
}

// Writes each change into the buffer at once and takes it back when it proves too short, so no
// sample is read twice. A line is pending while its latest change may still turn out to be a
// glitch; stable holds its level before that change. Returns the number of events, or
// PROTO_STAGE_FULL or PROTO_STAGE_BREAK.
std::int32_t I2C_SampleLines(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void*,
                             std::int32_t samples, void*) {
  auto* events = static_cast<std::uint8_t*>(buffer);
  const auto slot = [&](std::int32_t i) { return events + static_cast<std::size_t>(i) * kLineSize; };
  SampleReader in(s);
  // The first sample always becomes event 0, with its levels taken as stable. The comparison with
  // slot(count - 1) below relies on that event being there.
  if (samples <= 0 || capacity <= 0 || !in.Read(0)) return 0;
  std::int32_t stable[2] = {in.High(0) ? 1 : 0, in.High(1) ? 1 : 0};
  Put(slot(0), 0, in.time);
  Put(slot(0), kSclOffset, stable[0]);
  Put(slot(0), kSdaOffset, stable[1]);
  std::int32_t count = 1;
  bool pending[2] = {false, false};
  std::int64_t pendingTime[2] = {0, 0};
  std::int32_t pendingSlot[2] = {0, 0};
  const auto levels = [&in] { return (in.High(0) ? 1u : 0u) | (in.High(1) ? 2u : 0u); };
  std::uint32_t sampled = levels();
  // A sample with the levels of the one before changes nothing: no change
  // begins or ends there, and its event would equal the last.  Only the
  // samples where a channel changes are read.
  for (std::int64_t j = 0; j < samples - 1;) {
    // slot(count) is written before it is known whether the event stays, so room for one more is
    // needed on every pass.
    if (count >= capacity) return PROTO_STAGE_FULL;
    j = in.NextChange(j, samples - 1);
    if (j == kProtoSamplesBreak) return PROTO_STAGE_BREAK;
    // The data ended early: the events found so far are still a valid result.
    if (j < 0) break;
    const std::uint32_t now = levels();
    if (now == sampled) continue;
    sampled = now;
    const std::int32_t scl = static_cast<std::int32_t>(now & 1u);
    const std::int32_t sda = static_cast<std::int32_t>(now >> 1);
    std::uint8_t* e = slot(count);
    Put(e, 0, in.time);
    Put<std::int32_t>(e, kSclOffset, scl);
    Put<std::int32_t>(e, kSdaOffset, sda);
    for (int line = 0; line < 2; ++line) {
      const std::int32_t level = Line(e, line);
      if (!pending[line]) {
        if (level != stable[line]) {
          pending[line] = true;
          pendingTime[line] = in.time;
          pendingSlot[line] = count;
        }
      } else if (level == stable[line]) {
        // The line is back at its stable level, so the time since pendingTime is the length of the
        // pulse. A pulse of 6400 units is kept, one of 6399 is removed.
        if (in.time - pendingTime[line] > kGlitchUnits) {
          // The pulse was real, so its level becomes the stable one. The return is itself a new
          // change that may be a glitch, so the line stays pending, now from this event.
          stable[line] = Line(slot(pendingSlot[line]), line);
          pendingTime[line] = in.time;
          pendingSlot[line] = count;
        } else {
          // Every event since the pulse began carries its level, also those added for the other
          // line, so all are set back. With SDA falling in slot 5 at 20000 and rising at 23000,
          // slot 5 gets level 1 again.
          pending[line] = false;
          for (std::int32_t k = pendingSlot[line]; k < count; ++k)
            Put(slot(k), line == 0 ? kSclOffset : kSdaOffset, stable[line]);
        }
      }
    }
    const std::uint8_t* previous = slot(count - 1);
    // After a removed pulse the new event can equal the one before it; then count stays and the
    // next change overwrites the slot. In the example above count remains 6.
    if (Line(e, 0) != Line(previous, 0) || Line(e, 1) != Line(previous, 1)) ++count;
  }
  return count;
}

// AfterStart lasts until SCL first goes low, so the clock edge that ends a start condition is not
// counted as a data bit.
enum class BusState { Idle, AfterStart, InTransfer };

// Follows SDA while SCL is high: lastBit is the level sampled when SCL rose, and a different level
// before SCL falls is a start or stop condition. A bit therefore counts only when SCL falls again.
std::int32_t I2C_DecodeBus(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void* below,
                           std::int32_t lines, void*) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  const auto* in = static_cast<const std::uint8_t*>(below);
  BusState state = BusState::Idle;
  bool sclHigh = true;
  std::int32_t lastBit = 1;
  std::uint32_t mask = 0x80;
  std::uint32_t byte = 0;
  std::int32_t number = 0;
  std::int32_t count = 0;
  const auto slot = [&] { return out + static_cast<std::size_t>(count) * kI2cRecordSize; };
  // Takes over the slot at count and drops the bits gathered so far, so the next byte begins at
  // its top bit. The byte number is not reset; it runs on through the whole range.
  const auto condition = [&](std::uint8_t kind, std::int64_t time) {
    std::uint8_t* e = slot();
    std::memset(e, 0, kI2cRecordSize);
    Put(e, 0, time);
    e[kI2cKindOffset] = kind;
    ++count;
    byte = 0;
    mask = 0x80;
  };
  for (std::int32_t i = 0; i < lines; ++i) {
    // A pass adds at most one event, so this one test covers every write to slot() in the loop.
    if (count >= capacity) return PROTO_STAGE_FULL;
    if (BreakAt(s, i)) return PROTO_STAGE_BREAK;
    const std::uint8_t* e = in + static_cast<std::size_t>(i) * kLineSize;
    const std::int64_t time = Get<std::int64_t>(e, 0);
    const std::int32_t scl = Line(e, 0);
    const std::int32_t sda = Line(e, 1);
    switch (state) {
      case BusState::Idle:
        if (sclHigh && sda == 0 && lastBit == 1) {
          condition(kI2cStart, time);
          lastBit = 0;
          state = BusState::AfterStart;
        }
        break;
      case BusState::AfterStart:
        if (scl == 0) {
          state = BusState::InTransfer;
          sclHigh = false;
          lastBit = 0;
        }
        break;
      case BusState::InTransfer:
        // On the rising edge lastBit equals sda, so neither condition below can match in the same
        // pass.
        if (!sclHigh && scl == 1) {
          lastBit = sda;
          sclHigh = true;
        }
        if (!sclHigh) break;
        if (sda == 1 && lastBit == 0) {
          condition(kI2cStop, time);
          lastBit = 1;
          state = BusState::Idle;
        } else if (sda == 0 && lastBit == 1) {
          condition(kI2cStart, time);
          lastBit = 0;
          // SCL is still high after a repeated start. Marking it low keeps its coming fall from
          // being taken as the end of a data bit.
          sclHigh = false;
        } else if (scl == 0) {
          sclHigh = false;
          std::uint8_t* e2 = slot();
          // A complete byte waits in the slot at count without being counted. The ninth clock
          // settles its kind, moves its time to the end of the acknowledge bit and only then
          // counts it.
          if (e2[kI2cKindOffset] == kWaitingForAck) {
            e2[kI2cKindOffset] = lastBit ? kI2cDataNoAck : kI2cDataAck;
            Put(e2, 0, time);
            ++count;
          } else {
            // Bits arrive highest first: 1, 0, 1 and five zeros set 0x80 and 0x20, giving a0. The
            // eighth shift makes mask 0, which marks the byte complete.
            if (lastBit) byte |= mask;
            mask >>= 1;
            if (mask == 0) {
              std::memset(e2, 0, kI2cRecordSize);
              Put(e2, 0, time);
              e2[kI2cKindOffset] = kWaitingForAck;
              Put<std::uint32_t>(e2, kI2cValueOffset, byte);
              Put<std::int32_t>(e2, kI2cNumberOffset, number++);
              byte = 0;
              mask = 0x80;
            }
          }
        }
        break;
    }
  }
  // A transfer that the range cuts off in a byte: the byte, waiting for its
  // acknowledge or with the bits that came (the rest 0), ends as one not
  // acknowledged (with no stop after it, its missed acknowledge shows).
  const bool waiting = count < capacity && slot()[kI2cKindOffset] == kWaitingForAck;
  if (state == BusState::InTransfer && (waiting || mask != 0x80) && lines > 0) {
    if (count >= capacity) return PROTO_STAGE_FULL;
    std::uint8_t* e = slot();
    if (!waiting) {
      std::memset(e, 0, kI2cRecordSize);
      Put<std::uint32_t>(e, kI2cValueOffset, byte);
      Put<std::int32_t>(e, kI2cNumberOffset, number);
    }
    // No clock edge ended this byte, so it gets the time of the last stage 1 event.
    Put(e, 0, Get<std::int64_t>(in + static_cast<std::size_t>(lines - 1) * kLineSize, 0));
    e[kI2cKindOffset] = kI2cDataNoAck;
    ++count;
  } else if (count < capacity) {
    slot()[kI2cKindOffset] = 0;
  }
  return count;
}

void I2C_ShowLines(ProtoAnalysisState* s, const void* event, void*) {
  const ProtoServiceTable& out = s->services;
  const auto* e = static_cast<const std::uint8_t*>(event);
  out.output(s, PROTO_OUT_FILLER);
  out.print(s, "SCL : ");
  out.output(s, PROTO_OUT_NORMAL2);
  out.printFormatted(s, "%d   ", Line(e, 0));
  out.output(s, PROTO_OUT_FILLER);
  out.print(s, "SDA : ");
  out.output(s, PROTO_OUT_NORMAL2);
  out.printFormatted(s, "%d", Line(e, 1));
}

// Whether the stage 2 event after this one is a stop condition.
bool StopFollows(const ProtoAnalysisState* s, const std::uint8_t* e) {
  // The position comes from the address, so the event must lie in the stage 2 buffer itself; a
  // copy of it would not work.
  const auto* first = static_cast<const std::uint8_t*>(s->levelRecords[2]);
  if (!first || e < first) return false;
  const auto at = static_cast<std::size_t>(e - first) / kI2cRecordSize;
  // The last event has no successor to read, so it counts as not followed by a stop.
  if (at + 1 >= static_cast<std::size_t>(s->levelCount[2])) return false;
  return e[kI2cRecordSize + kI2cKindOffset] == kI2cStop;
}

void I2C_ShowEvent(ProtoAnalysisState* s, const void* event, void*) {
  const ProtoServiceTable& out = s->services;
  const auto* e = static_cast<const std::uint8_t*>(event);
  const std::uint8_t kind = e[kI2cKindOffset];
  const auto data = [&] {
    out.output(s, PROTO_OUT_NORMAL2);
    out.printFormatted(s, "%02x", Get<std::uint32_t>(e, kI2cValueOffset));
    out.output(s, PROTO_OUT_FILLER);
    out.printFormatted(s, " Data #%01x", Get<std::uint32_t>(e, kI2cNumberOffset));
  };
  switch (kind) {
    case kI2cStart:
    case kI2cStop:
      out.output(s, PROTO_OUT_STAGE1);
      out.printFormatted(s, " %s %s ", kMarker, kind == kI2cStart ? "Start Condition" : "Stop Condition");
      out.output(s, PROTO_OUT_FILL);
      break;
    case kI2cDataAck:
      data();
      out.output(s, PROTO_OUT_FILLER);
      out.print(s, " \x05 ack ");
      break;
    case kI2cDataNoAck:
      data();
      // A receiving master leaves the last byte unacknowledged before its stop condition, so only
      // a byte without a stop after it is marked as an error.
      if (!StopFollows(s, e)) {
        out.output(s, PROTO_OUT_ERROR);
        out.printFormatted(s, " %s Error: Missed Ack ", kMarker);
      }
      break;
    default:
      break;
  }
  out.output(s, PROTO_OUT_NORMAL2);
}

// Tells the same cases apart as I2C_ShowEvent but writes plain text without colour codes. Byte
// numbers are hexadecimal here too: the eleventh byte is #a.
void I2C_ExportEvent(ProtoAnalysisState* s, const void* event, void*) {
  const ProtoServiceTable& out = s->services;
  const auto* e = static_cast<const std::uint8_t*>(event);
  const std::uint32_t byte = Get<std::uint32_t>(e, kI2cValueOffset);
  const std::uint32_t number = Get<std::uint32_t>(e, kI2cNumberOffset);
  switch (e[kI2cKindOffset]) {
    case kI2cStart:
      out.printFormatted(s, "%s", "-- Start Condition ----");
      break;
    case kI2cStop:
      out.printFormatted(s, "%s", "-- Stop Condition -----");
      break;
    case kI2cDataAck:
      out.printFormatted(s, "%02x Data #%01x - ack", byte, number);
      break;
    case kI2cDataNoAck:
      out.printFormatted(s, "%02x Data #%01x", byte, number);
      if (!StopFollows(s, e)) out.printFormatted(s, "%s", " - Error: Missed Ack ");
      break;
    default:
      break;
  }
  // Outside the switch, so every event ends its line, whatever its kind.
  out.output(s, PROTO_OUT_NEWLINE);
}

}  // namespace

std::int32_t I2C_Setup(ProtoAnalysisState* s, std::int32_t mode) {
  const ProtoServiceTable& svc = s->services;
  // The block belongs to the state, which frees it on unload, so no path here releases it. It
  // starts zeroed and gets a value only in PROTO_MODE_FIND.
  auto* search = static_cast<std::int32_t*>(svc.allocate(s, sizeof(std::int32_t)));
  if (!search) return -1;
  // SCL has to be asked for first, because stage 1 reads channel 0 as SCL and channel 1 as SDA. On
  // failure a result of 1 is enough: the service has kept the error, and PROTO_Load raises it
  // after the return.
  if (svc.readArgument(s, nullptr, " <scl> ", PROTO_ARG_CHANNEL) == PROTO_ARG_FAILED) return 1;
  if (svc.readArgument(s, nullptr, " <sda> ", PROTO_ARG_CHANNEL) == PROTO_ARG_FAILED) return 1;
  if (mode == PROTO_MODE_FIND && svc.readArgument(s, search, " <searchbyte> ", PROTO_ARG_VALUE) == PROTO_ARG_FAILED)
    return 1;
  // The event sizes given here must match the slot sizes the stage functions use, since the
  // buffers are laid out by them.
  svc.setLevelDecoder(s, &I2C_SampleLines, nullptr, kLineSize, 1);
  svc.setLevelFormatter(s, &I2C_ShowLines, nullptr, 1);
  svc.setLevelDecoder(s, &I2C_DecodeBus, search, kI2cRecordSize, 2);
  svc.setLevelFormatter(s, &I2C_ShowEvent, search, 2);
  svc.setExportFunction(s, &I2C_ExportEvent, search, 2);
  svc.setMatchFunction(s, &PROTO_I2cMatchByte, search, 2);
  svc.setDefaultLevel(s, 2);
  return 1;
}
