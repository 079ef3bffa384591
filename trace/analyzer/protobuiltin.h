// The built-in protocol decoders (ASYNC, CAN, I2C, JTAG, USB): their set-up
// entries, which the engine's decoder keywords call with the load area and
// the mode exactly as a library's "PROTO_Interface" is called, and the few
// helpers they share.  A built-in decoder reaches the host only through the
// service table of the state: it reads its arguments, allocates its
// parameter block and registers its stages and functions there, and its
// stages read the samples through readSample.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "trace/analyzer/protoengine.h"
#include "trace/items/proto.h"

// The set-up entries: 1 set up (also when an argument failed: the engine
// then raises the argument's error).
std::int32_t ASYNC_Setup(ProtoAnalysisState* setup, std::int32_t mode);
std::int32_t CAN_Setup(ProtoAnalysisState* setup, std::int32_t mode);
std::int32_t I2C_Setup(ProtoAnalysisState* setup, std::int32_t mode);
std::int32_t JTAG_Setup(ProtoAnalysisState* setup, std::int32_t mode);
std::int32_t USB_Setup(ProtoAnalysisState* setup, std::int32_t mode);

namespace protobuiltin {

// Time units per second of the sample times (1/12.8 ns).
inline constexpr std::int64_t kUnitsPerSecond = 12800000000;
// Samples or events between two polls of the user break.
inline constexpr std::int64_t kBreakPoll = kProtoBreakPoll;

// A sample as the stages read it: its time and the levels of the bound
// channels (one entry per channel argument, in their order).
class SampleReader {
 public:
  explicit SampleReader(ProtoAnalysisState* s) : s_(s) {}
  // Reads sample n; false when the reader has none (the end of the data).
  // Entries of channels that are not bound keep what the caller preset.
  bool Read(std::int64_t n) { return s_->services.sample && s_->services.sample(s_, n, &time, values.data()) == 0; }
  // Moves on from sample from (the one read last) to the next sample up to
  // last at which a channel changes, or to last, and reads it: its number;
  // kProtoSamplesEnd when the data end first, kProtoSamplesBreak when the
  // user broke off.  The samples passed over equal sample from.
  std::int64_t NextChange(std::int64_t from, std::int64_t last) {
    return PROTO_NextChange(s_, from, last, &time, values.data());
  }
  // Channel i is high (level 1; not sampled and invalid count as low).
  bool High(std::size_t i) const { return values[i] == PROTO_LEVEL_HIGH; }

  std::int64_t time = 0;
  // Room for every channel the reader may fill (bound ones or raw bytes).
  std::array<std::uint32_t, PROTO_MAX_CHANNELS + PROTO_RAW_VALUES> values{};

 private:
  ProtoAnalysisState* s_;
};

// True when the user broke off (polled every kBreakPoll steps, counted
// from 0).
inline bool BreakAt(ProtoAnalysisState* s, std::int64_t step) {
  static_assert((kBreakPoll & (kBreakPoll - 1)) == 0);
  return (step & (kBreakPoll - 1)) == 0 && s->services.breakCheck && s->services.breakCheck(s) != 0;
}

// The time of the event that ends a frame cut off by the end of the range:
// that of the last sample whose record the event index covers (the one
// before the last sample), but not before after (the event written last).
inline std::int64_t CutTime(ProtoAnalysisState* s, std::int64_t samples, std::int64_t after) {
  SampleReader in(s);
  if (samples >= 2 && in.Read(samples - 2)) return in.time > after ? in.time : after;
  return after;
}

// Little-endian fields of the events.
template <typename T>
T Get(const void* event, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(event) + offset, sizeof v);
  return v;
}
template <typename T>
void Put(void* event, std::size_t offset, T v) {
  std::memcpy(static_cast<std::uint8_t*>(event) + offset, &v, sizeof v);
}

// Three window glyphs of code 5 (the marker before a condition's name).
inline constexpr const char* kMarker = "\x05\x05\x05";

}  // namespace protobuiltin
