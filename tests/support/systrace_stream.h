// Encoders of system-trace port sample streams, written from the message
// tables of the formats (trace/flow/systraceformats.h): XTIv2/SDTI messages
// and STP packets as the port records them, one sample per record at a
// width of 4, 2 or 1 bits, with records without data between and inside
// the messages and with time gaps for the decoders to synchronise at.  The
// unit tests, the fuzz seeds and the recognisers' tests share them.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "trace/stream/nibblering.h"

namespace systrace_test {

// Sample 16: a record without data.
inline constexpr std::uint8_t kEmpty = 16;

class SampleStream {
 public:
  explicit SampleStream(int width = 4, std::int64_t step = 10) : width_(width), step_(step) {}

  int Width() const { return width_; }
  std::int32_t Size() const { return static_cast<std::int32_t>(samples.size()); }

  // n records without data.
  void Empty(int n);
  // The next record comes `gap` time units after the last one (instead of
  // the usual step).
  void TimeGap(std::int64_t gap) { pendingGap_ = gap; }
  // Records without data up to a multiple of n records.
  void Align(int n);
  // One nibble as width-bit samples, first sample in the high bits; the
  // record of its first data sample.
  std::int32_t Nibble(std::uint32_t value);
  // n nibbles, first nibble most significant; the record of its first data
  // sample.
  std::int32_t Value(std::uint64_t value, int nibbles);
  // Raw samples as given (times step on).
  void Raw(const std::vector<std::uint8_t>& raw);

  // From now on, records without data are put at random inside the
  // nibbles, as many as the decoders accept (null: none).
  void RandomGaps(std::mt19937* rng) { rng_ = rng; }

  std::vector<std::uint8_t> samples;
  std::vector<std::int64_t> times;

 private:
  void Push(std::uint8_t sample);
  int width_;
  std::int64_t step_;
  std::int64_t now_ = 0;
  std::int64_t pendingGap_ = 0;
  std::mt19937* rng_ = nullptr;
};

// ---- XTIv2 and SDTI ----------------------------------------------------------------------

struct XtiMessage {
  std::uint8_t form = 4;       // 2, 4, 6, 8, 10, 12 (payload forms, H with bit 0 clear) or 15 (control)
  int bytes = 1;               // payload bytes: 1, 2 or 4
  std::uint32_t payload = 0;
  int channel = -1;            // channel forms: the channel byte sent, -1 none
  int timeIncrement = 0;       // forms 2 and 6: 0-63; I/O forms: -1 none, else 0-63
  int ioBytes = 0;             // I/O forms: bytes of I/O address sent (0-3)
  std::uint32_t io = 0;
  std::uint8_t control = 8;    // control form: L (8-11 alone; 13, 14, 15 an increment of 1, 2, 4 bytes)
  std::uint64_t controlIncrement = 0;
};
// The header byte of the message.
std::uint8_t XtiHeader(const XtiMessage& m);
// Encodes the message; the record of its first data sample.
std::int32_t EncodeXti(SampleStream& s, const XtiMessage& m);

// ---- STP ---------------------------------------------------------------------------------

struct StpPacketSpec {
  std::uint8_t opcode = 0;
  std::uint64_t value = 0;  // master, overflow value, channel or data (64 bits for opcodes 7 and 11)
  std::uint32_t count = 0;  // timestamp count of opcodes 8-11
};
// Encodes the packet; the record of its first data sample.
std::int32_t EncodeStp(SampleStream& s, const StpPacketSpec& p);

// ---- ITM ---------------------------------------------------------------------------------

struct ItmPacketSpec {
  enum class Kind : std::uint8_t { Source, Overflow, Sync, LocalTime, GlobalTime, Extension };
  Kind kind = Kind::Source;
  int port = 0;               // source packets: port or discriminator (0-31)
  bool hardware = false;
  int bytes = 1;              // source packets: 1, 2 or 4
  std::uint32_t value = 0;    // payload; the time of the timestamp packets; the extension's information
};
// Appends the packet's bytes.
void EncodeItm(std::vector<std::uint8_t>& out, const ItmPacketSpec& p);

// Frames the bytes of each (ID, bytes) run of a trace stream into 16-byte
// formatter frames, a frame synchronisation before the first frame and
// after every `syncEvery` frames (0: only the first); the last frame is
// padded with bytes of ID 0.  ID changes go into even bytes, with the aux
// bit telling whether the following odd byte still belongs to the old ID.
struct SourceRun {
  int id;
  std::vector<std::uint8_t> bytes;
};
std::vector<std::uint8_t> FormatFrames(const std::vector<SourceRun>& runs, int syncEvery = 0);

// ---- Trace words of the streaming analyzer ---------------------------------------------------

// The 4-bit samples of a byte stream: low 4 bits first (ITM), or high 4
// bits first (XTI).
std::vector<std::uint8_t> SamplesLowFirst(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> SamplesHighFirst(const std::vector<std::uint8_t>& bytes);

// Samples packed into trace words as the module streams them: data words of
// up to `perWord` samples (sample 0 in bits 0-3, the count field, the fine
// time of the word's index within its group), and after every `group` data
// words (and after the last) a time word with the group's number as the
// base.  The time of the samples of data word i of group g is
// g * 2^20 + (i & 0xFFF) * 256.
std::vector<std::uint32_t> TraceWords(const std::vector<std::uint8_t>& samples, int perWord = 4, int group = 1024);
// The words as the little-endian bytes of the stream.
std::vector<std::uint8_t> StreamBytes(const std::vector<std::uint32_t>& words);

// A decoder ring filled the way the word decoder of a receive context fills
// it: one item per data word with its fine time, timed and committed by the
// time word, the guard behind the last item.
struct RingFeeder {
  NibbleRing ring;
  std::uint32_t write = 0;
  void Feed(const std::vector<std::uint32_t>& words);
};

}  // namespace systrace_test
