// The input of the pipe-mode protocol decoders and the message they hand on.
//
// The word decoder of a receive context puts the 4-bit samples of the
// stream's data words into a NibbleRing, one item per data word, and times
// them when the word that carries their time base arrives (the commit).  A
// protocol decoder (systracedecoders.h) takes committed samples out in
// order and routes one StreamMessage per packet.  In CSITM mode a second
// ring sits in front: the CoreSight formatter reads the frames from it and
// writes the bytes of the wanted source into the ITM decoder's ring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---- Decoder input ------------------------------------------------------------------------

inline constexpr std::uint32_t kNibbleRingItems = 8192;
// The sample count of the item at the write index after each block: it
// stops a decoder's skipping over empty items.
inline constexpr std::int32_t kNibbleGuardCount = 256;
// Samples an item can carry: four from a data word, eight from the formatter.
inline constexpr std::int32_t kNibbleItemSamples = 8;

struct NibbleItem {
  std::uint64_t time = 0;  // timestamp, 1/12.8 ns
  std::int32_t count = 0;  // samples (items with 0 or less are skipped)
  std::uint32_t data = 0;  // sample k in bits 4k to 4k+3
};
static_assert(sizeof(NibbleItem) == 16);

// The ring of decoder input.  The context that fills it keeps the write
// index; the items from the read index up to the commit index are timed.
struct NibbleRing {
  std::uint32_t commit = 0;     // first item not yet timed
  std::uint32_t read = 0;       // the decoder's item
  std::uint32_t taken = 0;      // samples already taken from the item at read
  std::uint32_t committed = 0;  // committed samples not yet decoded
  std::uint32_t state = 0;      // decoder state: STP master << 8 | channel; XTI channel
  std::array<NibbleItem, kNibbleRingItems> items{};
};

// Empties the ring: header and decoder state (the items stay as they are).
inline void NIBBLE_Clear(NibbleRing& ring) {
  ring.commit = ring.read = ring.taken = ring.committed = ring.state = 0;
}

// Sample k of an item (0 past the eight that an item can hold).
inline std::uint32_t NIBBLE_Sample(const NibbleItem& item, std::uint32_t k) {
  return k < static_cast<std::uint32_t>(kNibbleItemSamples) ? (item.data >> (4 * k)) & 0xF : 0;
}

// ---- CoreSight formatter ------------------------------------------------------------------

// The source ID whose bytes the formatter passes on.
inline constexpr std::uint8_t kCoreSightWantedId = 3;
// A frame word of this value is a frame synchronisation.
inline constexpr std::uint32_t kCoreSightFrameSync = 0x7FFFFFFF;
inline constexpr std::size_t kCoreSightFrameBytes = 16;

// What the formatter keeps between passes besides the read position of its
// input ring: the current source ID and a partly filled output item (it
// stays at the output's write index until its eight samples are there).
struct CoreSightFormatter {
  std::uint8_t id = 0;
  std::uint32_t partData = 0;
  std::int32_t partCount = 0;  // samples in partData
  std::uint64_t partTime = 0;
};

// ---- Decoder output -----------------------------------------------------------------------

// Longest message of the decoders: 8 bytes of timestamp, type, extra and
// field bytes, a 32-bit address and 64-bit data fit with room to spare.
inline constexpr std::size_t kStreamMessageMax = 32;

// One decoded packet: in modes XTIv2 to CSITM 8 bytes of timestamp (low word
// first) and the decoder's bytes (a few XTI codes give the single byte 255
// without timestamp).  The raw part is the payload alone, for the outputs
// that write only the payload.
struct StreamMessage {
  std::array<std::uint8_t, kStreamMessageMax> bytes{};
  std::uint8_t length = 0;
  std::uint8_t rawOffset = 0;  // raw part: rawLength bytes from rawOffset
  std::uint8_t rawLength = 0;
  const std::uint8_t* Raw() const { return rawLength ? bytes.data() + rawOffset : nullptr; }
};

// Where a decoder hands its messages: the message, its length, its raw
// part and the raw length (no raw part: null and 0).
using StreamRouteFn = void (*)(void* user, const std::uint8_t* message, std::size_t length, const std::uint8_t* raw,
                               std::size_t rawLength);
