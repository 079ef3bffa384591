// A trace source over records held by the test, for the flow cache, the
// decoders and the derived views: program-flow frames (frame control byte
// and 32-bit payload, as the on-chip trace delivers them) or port samples
// of a system-trace port (0-15 data, 16 or more no data), each with a time.
// The source counts its record reads.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/flow/flowview.h"

struct FlowTestRecord {
  std::uint8_t control = 0;   // frame control byte (frame type in bits 0-3)
  std::uint32_t payload = 0;  // frame payload
  std::uint8_t sample = 16;   // port sample
  std::int64_t time = 0;
};

class FlowTestSource {
 public:
  FlowTestSource();
  FlowTestSource(const FlowTestSource&) = delete;
  FlowTestSource& operator=(const FlowTestSource&) = delete;
  ~FlowTestSource();

  // New records (numbered first, first + 1, ...): the source's data
  // generation changes, so views built over it start again.
  void Set(std::vector<FlowTestRecord> records, std::int32_t first = 0);
  // Program-flow frames as (type or control byte, payload) with times 0, 1, ...
  void SetFrames(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& frames, std::int32_t first = 0);
  // Port samples with the given times (default: 10 time units apart).
  void SetSamples(const std::vector<std::uint8_t>& samples, const std::vector<std::int64_t>& times = {},
                  std::int32_t first = 0);
  // Until cleared, the source answers -1 (nothing readable).
  void SetUnreadable(bool on) { unreadable_ = on; }

  TraceSource& Source() { return source_; }
  // A derived view over the source with the given callbacks.
  TraceObject& MakeView(TraceStateFn state, TraceReadFn read);
  TraceObject& View() { return view_; }
  std::uint64_t Reads() const { return reads_; }
  const std::vector<FlowTestRecord>& Records() const { return records_; }

 private:
  static int State(TraceObject* object, const void* argument);
  static int Read(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
  TraceSource source_;
  TraceObject view_;
  std::vector<FlowTestRecord> records_;
  std::int32_t first_ = 0, last_ = -1, ref_ = TRACE_UNSET;
  bool unreadable_ = false;
  bool changed_ = false;
  std::uint64_t reads_ = 0;
};

// A small decoder of program-flow frames for the tests and benchmarks of the
// flow cache: a frame of type 10 synchronises (its payload becomes the
// current value, state word 4); every record while synchronised is marked
// decoded, gets the current value as its run address and moves it on (a
// type-1 frame by its payload, others by one); a type-1 frame met while not
// synchronised needs context from before (unresolved-context nibble 0xF); a
// type-3 frame is a decoding error, a type-4 frame a trace gap (bit 30).
struct CountingDecoderControl {
  std::int32_t failAt = -1;   // a call whose range holds this record answers -1
  bool stampCalls = false;    // decoded cells get the call number in timeLow
  std::uint32_t calls = 0;
  // Told of each call with its first record, before it decodes.
  void (*onCall)(TraceObject* view, std::int32_t first) = nullptr;
};
CountingDecoderControl& CountingDecoder();
std::int32_t CountingFlowDecoder(TraceObject* view, FlowDecoderState* state, std::int32_t limit);
