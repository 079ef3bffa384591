// Walking a row-drawing stream (the rows of requests 5, 31 and 37).
//
// Both display back ends read the same bytes the same way: text bytes are
// gathered into runs, an attribute change, a move or the end byte closes the
// pending run, and while the current attribute draws graphic cells the bytes
// are cells that the back end itself reads.  The walker does the reading;
// the back end says what a run, an attribute and a move look like.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The position of a stream that ended before its end byte.
inline constexpr std::size_t kScrWalkCut = static_cast<std::size_t>(-1);
// The longest run handed on at once; longer runs come in pieces.
inline constexpr std::size_t kScrWalkRun = 256;

class ScrPaintSink {
 public:
  virtual ~ScrPaintSink() = default;
  // A run of text bytes of the current attribute (1 to kScrWalkRun bytes).
  virtual void Run(std::span<const std::uint8_t> text) = 0;
  // A new attribute, its 16-bit form (the high byte kept from the last long
  // form).
  virtual void Attribute(std::uint16_t attribute) = 0;
  // A move to a column and a row.
  virtual void Position(std::uint8_t column, std::uint8_t row) = 0;
  // Whether the current attribute draws graphic cells.
  virtual bool Graphic() const { return false; }
  // In graphic mode: the cell that starts at `at`, shown `count` times (0:
  // read past only); the position after what it read, or kScrWalkCut.
  virtual std::size_t Cells(std::span<const std::uint8_t> stream, std::size_t at, int count) {
    (void)stream;
    (void)count;
    return at + 1;
  }
};

// Walks the stream from `pos` to its end byte; the position after it, or
// kScrWalkCut when the stream ends first (a pending run is then dropped).
// `high` is the high attribute byte (bits 8-15), kept between streams by the
// caller.
std::size_t SCR_WalkPaintStream(std::span<const std::uint8_t> stream, std::size_t pos, ScrPaintSink& sink,
                                std::uint16_t& high);
