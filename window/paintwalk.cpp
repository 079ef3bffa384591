// The walk of a row-drawing stream, shared by the display back ends.
#include "window/paintwalk.h"

namespace {

// Text gathers here until Flush hands it to the sink. There is no destructor flush, so bytes still
// pending when the walk returns early never reach the sink.
class WalkPendingRun {
 public:
  explicit WalkPendingRun(ScrPaintSink& sink) : sink_(sink) {}
  void Add(std::uint8_t c) {
    // Flushing before the write keeps the index in range; a full buffer is thus handed on only
    // when one more byte arrives.
    if (length_ == text_.size()) Flush();
    text_[length_++] = c;
  }
  void Flush() {
    if (length_ == 0) return;
    const std::size_t n = length_;
    length_ = 0;
    // The span points into the reused buffer, so its bytes hold only until the next Add.
    sink_.Run(std::span<const std::uint8_t>(text_.data(), n));
  }

 private:
  ScrPaintSink& sink_;
  std::array<std::uint8_t, kScrWalkRun> text_{};
  std::size_t length_ = 0;
};

}  // namespace

std::size_t SCR_WalkPaintStream(std::span<const std::uint8_t> s, std::size_t pos, ScrPaintSink& sink,
                                std::uint16_t& high) {
  WalkPendingRun run(sink);
  for (;;) {
    if (pos >= s.size()) return kScrWalkCut;
    const std::uint8_t b = s[pos];
    switch (b) {
      case 0:  // the next byte is literal
        if (pos + 1 >= s.size()) return kScrWalkCut;
        if (sink.Graphic()) {
          pos = sink.Cells(s, pos + 1, 1);
          if (pos == kScrWalkCut) return kScrWalkCut;
        } else {
          run.Add(s[pos + 1]);
          pos += 2;
        }
        break;
      case 1: {  // attribute; 247 brings a 16-bit one
        if (pos + 1 >= s.size()) return kScrWalkCut;
        run.Flush();
        std::uint16_t attribute = 0;
        // Bytes 1, 247, 0x34, 0x12 give attribute 0x1234 and leave high at 0x1200; a later 1, 5
        // then gives 0x1205. A low byte of 247 therefore needs the long form.
        if (s[pos + 1] == 247) {
          if (pos + 3 >= s.size()) return kScrWalkCut;
          attribute = static_cast<std::uint16_t>(s[pos + 2] | s[pos + 3] << 8);
          high = attribute & 0xFF00;
          pos += 4;
        } else {
          attribute = static_cast<std::uint16_t>(high | s[pos + 1]);
          pos += 2;
        }
        sink.Attribute(attribute);
        break;
      }
      case 2:  // column and row
        if (pos + 2 >= s.size()) return kScrWalkCut;
        // The pending text must go out before the move, or it would be drawn at the new place.
        run.Flush();
        sink.Position(s[pos + 1], s[pos + 2]);
        pos += 3;
        break;
      case 3: {  // a repeat count and the byte, or the cell, repeated
        if (pos + 2 >= s.size()) return kScrWalkCut;
        const int n = s[pos + 1];
        if (sink.Graphic()) {
          pos = sink.Cells(s, pos + 2, n);
          if (pos == kScrWalkCut) return kScrWalkCut;
        } else {
          // A count of 0 adds nothing, yet the three bytes are still consumed.
          for (int i = 0; i < n; ++i) run.Add(s[pos + 2]);
          pos += 3;
        }
        break;
      }
      case 4:
        run.Flush();
        return pos + 1;
      default:
        if (sink.Graphic()) {
          // The cell starts at this byte itself, with no prefix to skip.
          pos = sink.Cells(s, pos, 1);
          if (pos == kScrWalkCut) return kScrWalkCut;
        } else {
          run.Add(b);
          ++pos;
        }
        break;
    }
  }
}
