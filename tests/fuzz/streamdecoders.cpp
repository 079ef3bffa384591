// The protocol decoders of PIPE mode and the CoreSight formatter over
// whatever their rings may hold: items with any sample count (none, more
// than an item carries, the guard), any data, and a header whose read
// position, taken samples and committed count need not match the items (as
// after an overflow of the ring).  Every decoder must end, keep its
// positions inside the ring and route messages that fit their record.
//
// Input: byte 0 the decoder (bits 0-1: STP, ITM, XTI, the formatter and then
// ITM), bytes 1-12 the header (read index, samples taken, committed samples,
// 32-bit each, little endian; committed is kept below eight samples per
// item given plus 64, so that a ring of mostly empty items is walked round
// a few times and not thousands), byte 13 the decoder state; then items of 5 bytes from the read
// index on (sample count as a signed byte, 32-bit data), each taking the
// time of its index.  The decoders run twice, the second time after the
// count of committed samples has been raised as by a later block.
#include <cstdint>
#include <cstring>

#include "trace/stream/systracedecoders.h"

namespace {

void Check(void*, const std::uint8_t* message, std::size_t length, const std::uint8_t* raw, std::size_t rawLength) {
  if (length > kStreamMessageMax) __builtin_trap();
  if (raw && (raw < message || raw + rawLength > message + length)) __builtin_trap();
  // Touch every byte so that a sanitizer sees a bad pointer.
  volatile std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + message[i]);
}

std::uint32_t Word(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 14) return 0;
  static NibbleRing in;
  static NibbleRing out;
  in = NibbleRing{};
  out = NibbleRing{};
  const std::uint32_t most =
      static_cast<std::uint32_t>((size - 14) / 5 > kNibbleRingItems ? kNibbleRingItems : (size - 14) / 5) * 8 + 64;
  in.read = Word(data + 1) % kNibbleRingItems;
  in.taken = Word(data + 5);
  in.committed = Word(data + 9) % (most + 1);
  in.state = data[13];
  std::uint32_t at = in.read;
  for (std::size_t i = 14; i + 5 <= size; i += 5) {
    NibbleItem& item = in.items[at];
    item.count = static_cast<std::int8_t>(data[i]);
    item.data = Word(data + i + 1);
    item.time = at;
    at = (at + 1) % kNibbleRingItems;
  }
  CoreSightFormatter formatter;
  std::uint32_t outWrite = (Word(data + 1) >> 13) % kNibbleRingItems;
  for (int pass = 0; pass < 2; ++pass) {
    switch (data[0] & 3) {
      case 0: SYSTRACE_DecodeStp(in, &Check, nullptr); break;
      case 1: SYSTRACE_DecodeItm(in, &Check, nullptr); break;
      case 2: SYSTRACE_DecodeXti(in, &Check, nullptr); break;
      case 3:
        SYSTRACE_DeframeCoreSight(formatter, in, out, &outWrite);
        SYSTRACE_DecodeItm(out, &Check, nullptr);
        break;
    }
    if (in.read >= kNibbleRingItems || out.read >= kNibbleRingItems || outWrite >= kNibbleRingItems) __builtin_trap();
    in.committed = (in.committed + Word(data + 9) / 7) % (most + 1);
  }
  return 0;
}
