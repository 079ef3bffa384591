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

}  // namespace systrace_test
