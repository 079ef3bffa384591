// Row-drawing streams walked as the display back ends walk them: never a
// byte past the end, runs within their buffer, every graphic cell inside.
#include <cstdint>
#include <span>

#include "window/paintwalk.h"

namespace {

class Checker : public ScrPaintSink {
 public:
  void Run(std::span<const std::uint8_t> text) override {
    if (text.empty() || text.size() > kScrWalkRun) __builtin_trap();
  }
  void Attribute(std::uint16_t a) override { graphic_ = (a & 0x1FF) >= 240 && (a & 0x1FF) < 256; }
  void Position(std::uint8_t, std::uint8_t) override {}
  bool Graphic() const override { return graphic_; }
  std::size_t Cells(std::span<const std::uint8_t> s, std::size_t at, int) override {
    if (at >= s.size()) return kScrWalkCut;
    // A cell of 1 to 4 bytes, its length in its first byte.
    const std::size_t n = 1 + (s[at] & 3);
    return at + n <= s.size() ? at + n : kScrWalkCut;
  }

 private:
  bool graphic_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> s(data, size);
  Checker sink;
  std::uint16_t high = 0;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t end = SCR_WalkPaintStream(s, at, sink, high);
    if (end == kScrWalkCut) break;
    if (end <= at || end > s.size()) __builtin_trap();
    at = end;
  }
  return 0;
}
