#include "tests/support/systrace_stream.h"

#include "trace/flow/systraceformats.h"

namespace systrace_test {

using namespace systrace;

void SampleStream::Push(std::uint8_t sample) {
  if (!samples.empty()) now_ += pendingGap_ ? pendingGap_ : step_;
  pendingGap_ = 0;
  samples.push_back(sample);
  times.push_back(now_);
}

void SampleStream::Empty(int n) {
  for (int i = 0; i < n; ++i) Push(kEmpty);
}

void SampleStream::Align(int n) {
  while (Size() % n) Push(kEmpty);
}

void SampleStream::Raw(const std::vector<std::uint8_t>& raw) {
  for (std::uint8_t v : raw) Push(v);
}

std::int32_t SampleStream::Nibble(std::uint32_t value) {
  const int per = width_ == 4 ? 1 : width_ == 2 ? 2 : 4;
  const int bits = width_ == 4 ? 4 : width_ == 2 ? 2 : 1;
  // At width 4 each nibble's data record may follow up to the bound of
  // records without data; at widths 2 and 1 the nibble's records, data
  // included, stay within the bound.
  int spare = width_ == 4 ? kNibbleRecordBound : kNibbleRecordBound - per;
  std::int32_t first = -1;
  for (int i = 0; i < per; ++i) {
    if (rng_ && spare > 0 && (*rng_)() % 4 == 0) {
      // Now and then a gap, up to the bound.
      const int gap = static_cast<int>((*rng_)() % static_cast<unsigned>(spare + 1));
      Empty(gap);
      if (width_ != 4) spare -= gap;
    }
    if (first < 0) first = Size();
    const int shift = bits * (per - 1 - i);
    Push(static_cast<std::uint8_t>((value >> shift) & ((1u << bits) - 1)));
  }
  return first;
}

std::int32_t SampleStream::Value(std::uint64_t value, int nibbles) {
  std::int32_t first = -1;
  for (int i = nibbles - 1; i >= 0; --i) {
    const std::int32_t at = Nibble(static_cast<std::uint32_t>(value >> (4 * i)) & 0xF);
    if (first < 0) first = at;
  }
  return first;
}

std::uint8_t XtiHeader(const XtiMessage& m) {
  if (m.form == 15) return static_cast<std::uint8_t>(0xF0 | (m.control & 0xF));
  std::uint8_t b = static_cast<std::uint8_t>(m.form << 4 | XtiSizeBits(m.bytes));
  const XtiForm form = kXtiHeaders[m.form].form;
  if (form == XtiForm::ChannelTime || form == XtiForm::Channel) {
    if (m.channel >= 0) b |= kXtiChannelGiven;
    if (form == XtiForm::ChannelTime) b |= static_cast<std::uint8_t>((m.timeIncrement >> 4) & 3);
  } else if (form == XtiForm::IoRead || form == XtiForm::IoWrite) {
    b |= static_cast<std::uint8_t>((m.ioBytes & 3) << 1);
  }
  return b;
}

std::int32_t EncodeXti(SampleStream& s, const XtiMessage& m) {
  const std::uint8_t header = XtiHeader(m);
  const std::int32_t first = s.Value(header, 2);
  const XtiForm form = kXtiHeaders[header >> 4].form;
  switch (form) {
    case XtiForm::ChannelTime:
    case XtiForm::Channel:
      if (form == XtiForm::ChannelTime) s.Nibble(static_cast<std::uint32_t>(m.timeIncrement) & 0xF);
      if (m.channel >= 0) s.Value(static_cast<std::uint32_t>(m.channel), 2);
      s.Value(m.payload, 2 * m.bytes);
      break;
    case XtiForm::IoRead:
    case XtiForm::IoWrite:
      if (m.timeIncrement < 0) {
        s.Nibble(kXtiNoTimestamp);
      } else {
        s.Nibble(static_cast<std::uint32_t>(m.timeIncrement >> 4) & 3);
        s.Nibble(static_cast<std::uint32_t>(m.timeIncrement) & 0xF);
      }
      if (m.ioBytes) s.Value(m.io, 2 * m.ioBytes);
      s.Value(m.payload, 2 * m.bytes);
      break;
    case XtiForm::Control:
      if (const int n = kXtiControl[header & 0xF]; n > 0) s.Value(m.controlIncrement, 2 * n);
      break;
    case XtiForm::Invalid:
      break;
  }
  return first;
}

std::int32_t EncodeStp(SampleStream& s, const StpPacketSpec& p) {
  const std::int32_t first = s.Nibble(p.opcode & 0xF);
  const StpPacket& packet = kStpPackets[p.opcode & 0xF];
  for (std::size_t i = 0; i < packet.nibbles.size() && packet.nibbles[i]; ++i) {
    std::uint64_t v = 0;
    switch (packet.fields[i]) {
      case StpField::DataHigh: v = p.value >> 32; break;
      case StpField::Count: v = p.count; break;
      default: v = p.value; break;
    }
    s.Value(v, packet.nibbles[i]);
  }
  return first;
}

}  // namespace systrace_test
