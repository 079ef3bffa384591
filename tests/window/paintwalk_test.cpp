// The walk of row-drawing streams: runs, attributes with their high byte,
// moves, repeats, graphic cells handed to the back end, long runs in
// pieces, and streams that end early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "window/paintwalk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records what the walk hands on as one line of text per call.  Attributes
// above 0x100 with a low byte of 0x40 or more draw graphic cells of two
// bytes (a repeat shows the cell n times).
class PaintWalkRecorder : public ScrPaintSink {
 public:
  void Run(std::span<const std::uint8_t> text) override {
    events.push_back("run " + std::string(text.begin(), text.end()));
    longest = std::max(longest, text.size());
  }
  void Attribute(std::uint16_t a) override {
    attribute = a;
    char t[16];
    std::snprintf(t, sizeof t, "attr %03X", a);
    events.emplace_back(t);
  }
  void Position(std::uint8_t c, std::uint8_t r) override {
    events.push_back("at " + std::to_string(c) + "," + std::to_string(r));
  }
  bool Graphic() const override { return attribute >= 0x100 && (attribute & 0xFF) >= 0x40; }
  std::size_t Cells(std::span<const std::uint8_t> s, std::size_t at, int count) override {
    if (at + 2 > s.size()) return kScrWalkCut;
    events.push_back("cell " + std::to_string(s[at]) + "x" + std::to_string(count));
    return at + 2;
  }
  std::uint16_t attribute = 0;
  std::vector<std::string> events;
  std::size_t longest = 0;
};

std::vector<std::string> WalkStream(const Bytes& s, std::size_t* end = nullptr, std::uint16_t high = 0) {
  PaintWalkRecorder r;
  const std::size_t e = SCR_WalkPaintStream(s, 0, r, high);
  if (end) *end = e;
  return r.events;
}

using Events = std::vector<std::string>;

TEST(PaintWalkTest, StreamsAsTheBackEndsSeeThem) {
  struct Case {
    const char* name;
    Bytes stream;
    Events events;
  };
  const std::vector<Case> cases = {
      {"text between attributes", {1, 0, 'a', 'b', 1, 5, 'c', 4}, {"attr 000", "run ab", "attr 005", "run c"}},
      {"the long form sets the high byte, the short form keeps it",
       {1, 247, 0x05, 0x10, 'A', 1, 0x07, 'B', 4},
       {"attr 1005", "run A", "attr 1007", "run B"}},
      {"a move closes the run", {'x', 2, 3, 7, 'y', 4}, {"run x", "at 3,7", "run y"}},
      {"a repeat of zero adds nothing", {3, 0, 'z', 'q', 4}, {"run q"}},
      {"a repeat adds n copies to the pending run", {'a', 3, 3, 'z', 'b', 4}, {"run azzzb"}},
      {"an escaped control byte is text", {0, 1, 0, 4, 'k', 4}, {"run \x01\x04k"}},
      {"an end byte alone", {4}, {}},
      {"graphic cells go to the back end",
       {1, 247, 0x40, 0x01, 9, 9, 3, 4, 7, 7, 0, 2, 8, 1, 0, 'a', 4},
       {"attr 140", "cell 9x1", "cell 7x4", "cell 2x1", "attr 100", "run a"}},
      {"a zero repeat of a cell is read past", {1, 247, 0x40, 0x01, 3, 0, 6, 6, 4}, {"attr 140", "cell 6x0"}},
  };
  for (const Case& c : cases) {
    std::size_t end = 0;
    EXPECT_EQ(WalkStream(c.stream, &end), c.events) << c.name;
    EXPECT_EQ(end, c.stream.size()) << c.name;
  }
}

TEST(PaintWalkTest, HighByteCarriesIntoTheNextStream) {
  PaintWalkRecorder r;
  std::uint16_t high = 0;
  SCR_WalkPaintStream(Bytes{1, 247, 0x00, 0x30, 4}, 0, r, high);
  EXPECT_EQ(high, 0x3000);
  SCR_WalkPaintStream(Bytes{1, 0x21, 4}, 0, r, high);
  EXPECT_EQ(r.attribute, 0x3021);
}

TEST(PaintWalkTest, LongRunsComeInPieces) {
  Bytes s(600, 'm');
  s.push_back(4);
  PaintWalkRecorder r;
  std::uint16_t high = 0;
  EXPECT_EQ(SCR_WalkPaintStream(s, 0, r, high), s.size());
  EXPECT_EQ(r.longest, kScrWalkRun);
  std::size_t total = 0;
  for (const std::string& e : r.events) total += e.size() - 4;
  EXPECT_EQ(total, 600u);
  // A repeat past the buffer is split the same way.
  PaintWalkRecorder rr;
  EXPECT_EQ(SCR_WalkPaintStream(Bytes{'a', 3, 255, 'b', 3, 255, 'c', 4}, 0, rr, high), 8u);
  EXPECT_EQ(rr.longest, kScrWalkRun);
  EXPECT_EQ(rr.events.size(), 2u);
}

TEST(PaintWalkTest, CutStreamsDropThePendingRun) {
  const std::vector<Bytes> cut = {
      {},          {'a', 'b'},       {0},         {1},  {1, 247, 5}, {2, 1}, {3, 2},
      {'a', 3, 2, 'x'}, {1, 247, 0x40, 0x01, 9},  // a cell cut short
  };
  for (const Bytes& s : cut) {
    std::size_t end = 0;
    const Events events = WalkStream(s, &end);
    EXPECT_EQ(end, kScrWalkCut) << s.size();
    for (const std::string& e : events) EXPECT_NE(e.rfind("run", 0), 0u) << e;
  }
}

}  // namespace
