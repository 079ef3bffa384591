// The LZW container: packer, decoder, file packing and unpacking.
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/lzw.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sample_data.h"
#include "window/wininput.h"
#include "tests/core/lzw_reading.h"

namespace {

using namespace lzwtest;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using sample::RandomData;
using sample::TextData;

// Packs data (at least one byte) in pieces of the given size, each output
// buffer exactly LZW_PackBound of its piece, with guard bytes behind it.
Bytes PackStream(const Bytes& data, std::size_t piece = kLzwPiece) {
  Bytes out;
  EXPECT_EQ(LZW_PackBegin(data[0]), 1);
  for (std::size_t at = 1; at < data.size(); at += piece) {
    const std::size_t n = std::min(piece, data.size() - at);
    const std::size_t bound = LZW_PackBound(n);
    Bytes buffer(bound + 16, 0xA5);
    const long made = LZW_Pack(std::span<const std::uint8_t>(data.data() + at, n), std::span<std::uint8_t>(buffer.data(), bound));
    EXPECT_GE(made, 0);
    for (std::size_t i = bound; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << "past the bound";
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::max<long>(made, 0));
  }
  Bytes end(kLzwPackEndBound);
  const long made = LZW_PackEnd(end);
  EXPECT_GE(made, 1);
  out.insert(out.end(), end.begin(), end.begin() + std::max<long>(made, 0));
  return out;
}

// Decodes a stream in input pieces and output chunks of the given sizes;
// guard bytes behind every output chunk must stay.  -1 when corrupt.
long DecodeStream(const Bytes& stream, Bytes& out, std::size_t inPiece, std::size_t outChunk) {
  out.clear();
  auto decoder = LZW_NewDecoder();
  Bytes chunk(outChunk + 16);
  for (std::size_t at = 0; at < stream.size(); at += inPiece) {
    const std::size_t n = std::min(inPiece, stream.size() - at);
    const std::uint8_t* piece = stream.data() + at;
    do {
      std::fill(chunk.begin(), chunk.end(), 0xA5);
      const long made = LZW_Decode(*decoder, piece, n, std::span<std::uint8_t>(chunk.data(), outChunk));
      piece = nullptr;
      for (std::size_t i = outChunk; i < chunk.size(); ++i)
        if (chunk[i] != 0xA5) {
          ADD_FAILURE() << "written past the output at " << i;
          return -1;
        }
      if (made < 0) return -1;
      out.insert(out.end(), chunk.begin(), chunk.begin() + made);
      if (out.size() > (64u << 20)) return -2;  // far more than any test stream holds
    } while (LZW_DecoderHasInput(*decoder));
  }
  LZW_FreeDecoder(decoder);
  EXPECT_EQ(decoder, nullptr);
  return static_cast<long>(out.size());
}

TEST(LzwCodec, RoundTripsInAnyPieces) {
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes equal(100000, 'a');
  Bytes runs;
  for (int i = 0; i < 5000; ++i) runs.insert(runs.end(), static_cast<std::size_t>(i % 37 + 1), static_cast<std::uint8_t>(i));
  const Case cases[] = {
      {"one byte", {0x42}},
      {"two bytes", {0, 255}},
      {"equal bytes", equal},
      {"runs", runs},
      {"text", TextData(300000, 1)},
      {"random", RandomData(200000, 2)},
      {"four letters", RandomData(200000, 3, 4)},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, kLzwPiece, std::size_t{100000}}) {
      if (piece == 1 && c.data.size() > 20000) continue;
      const Bytes stream = PackStream(c.data, piece);
      EXPECT_EQ(stream, PackStream(c.data)) << c.name << ": the pieces do not change the stream";
      EXPECT_EQ(ReadFormat(stream).data, c.data) << c.name;
      for (auto [in, out] : {std::pair{kLzwPiece, kLzwPiece}, {std::size_t{1}, std::size_t{1}}, {std::size_t{3}, std::size_t{5}},
                             {std::size_t{100000}, std::size_t{31}}}) {
        if ((in < 8 || out < 8) && c.data.size() > 20000) continue;
        Bytes back;
        EXPECT_EQ(DecodeStream(stream, back, in, out), static_cast<long>(c.data.size())) << c.name << " " << in << "/" << out;
        EXPECT_TRUE(back == c.data) << c.name << " " << in << "/" << out;
      }
    }
  }
}

// A run of equal bytes gives strings that grow by one byte per code, up to
// 28 bytes and no further.
TEST(LzwCodec, EqualBytesGrowTheStringsTo28) {
  const Reading r = ReadFormat(PackStream(Bytes(500, 'z')));
  ASSERT_GE(r.lengths.size(), 30u);
  for (std::size_t i = 0; i < 28; ++i) EXPECT_EQ(r.lengths[i], i + 1);
  for (std::size_t length : r.lengths) EXPECT_LE(length, 28u);
  EXPECT_EQ(r.data, Bytes(500, 'z'));
}

// Enough different strings fill the dictionary: the width grows to 10, the
// reset code follows the 766th entry, and the data comes back across it.
TEST(LzwCodec, DictionaryResets) {
  const Bytes data = RandomData(50000, 4);
  const Bytes stream = PackStream(data);
  const Reading r = ReadFormat(stream);
  EXPECT_GE(r.resets, 2);
  EXPECT_EQ(r.widens, r.resets + 1);
  // The first reset comes after 766 data codes: each defines one entry from
  // 258 to 1023.
  std::size_t dataCodes = 0;
  for (int code : r.codes) {
    if (code == 257) break;
    if (code != 256) ++dataCodes;
  }
  EXPECT_EQ(dataCodes, 766u);
  for (int code : r.codes) EXPECT_LT(code, 1024);
  Bytes back;
  EXPECT_EQ(DecodeStream(stream, back, kLzwPiece, kLzwPiece), static_cast<long>(data.size()));
  EXPECT_TRUE(back == data);
}

// Every stream ends with the check block of its data, on a byte boundary and
// of control codes only, so that a plain reading of the codes gives the data
// alone; a block with any one bit changed is not read as the same check.
TEST(LzwCodec, StreamsEndWithTheCheckOfTheirData) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {{"one byte", {0x42}},
                        {"equal bytes", Bytes(100000, 'a')},
                        {"text", TextData(300000, 1)},
                        {"random", RandomData(200000, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = PackStream(c.data);
    ASSERT_GE(stream.size(), kLzwCheckSize);
    const Bytes block(stream.end() - static_cast<long>(kLzwCheckSize), stream.end());
    LzwCheck check;
    ASSERT_TRUE(LZW_ReadCheck(block, &check));
    EXPECT_EQ(check.length, c.data.size());
    EXPECT_EQ(check.crc, ZIP_Crc32(0, c.data.data(), c.data.size()));
    const Reading r = ReadFormat(stream);
    EXPECT_TRUE(r.data == c.data);
    EXPECT_GE(r.tailCodes, 80u);
    for (std::size_t bit = 0; bit < 8 * kLzwCheckSize; ++bit) {
      Bytes changed = block;
      changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      LzwCheck other;
      if (LZW_ReadCheck(changed, &other)) {
        EXPECT_TRUE(other.length != check.length || other.crc != check.crc) << bit;
      }
    }
  }
  // The data of a stream without block does not end in one.
  const Bytes old = LiteralContainer(TextData(5000, 3));
  EXPECT_FALSE(LZW_ReadCheck(Bytes(old.end() - static_cast<long>(kLzwCheckSize), old.end()), nullptr));
  EXPECT_FALSE(LZW_ReadCheck(Bytes(kLzwCheckSize - 1, 0), nullptr));
}

TEST(LzwCodec, PackerChecksItsJobAndOutput) {
  Bytes out(LZW_PackBound(100));
  const Bytes in(100, 1);
  EXPECT_EQ(LZW_Pack(in, out), -1) << "no job";
  EXPECT_EQ(LZW_PackEnd(out), -1) << "no job";
  ASSERT_EQ(LZW_PackBegin(1), 1);
  EXPECT_EQ(LZW_Pack(in, std::span<std::uint8_t>(out.data(), out.size() - 1)), -1);
  EXPECT_GE(LZW_Pack(in, out), 0);
  EXPECT_EQ(LZW_PackEnd(std::span<std::uint8_t>(out.data(), kLzwPackEndBound - 1)), -1);
  EXPECT_GT(LZW_PackEnd(out), 0);
  EXPECT_EQ(LZW_PackEnd(out), -1) << "the job ended";
}

TEST(LzwCodec, CorruptStreamsFailWithinTheOutput) {
  auto decoder = LZW_NewDecoder();
  // Three width increases make the width 12.
  Bytes wide;
  {
    std::uint32_t bits = 0;
    int count = 0;
    for (int width : {9, 10}) {
      bits |= 256u << count;
      count += width;
    }
    bits |= 256u << count;
    for (int i = 0; i < 4; ++i) wide.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  Bytes out(64);
  EXPECT_EQ(LZW_Decode(*decoder, wide.data(), wide.size(), out), -1);

  // Noise: whatever it decodes to, nothing is written past the output.
  std::mt19937 rng(5);
  int corrupt = 0;
  for (int round = 0; round < 300; ++round) {
    const Bytes noise = RandomData(1 + rng() % 3000, static_cast<unsigned>(round) + 100);
    Bytes back;
    const long n = DecodeStream(noise, back, 1 + rng() % 600, 1 + rng() % 300);
    if (n == -1) ++corrupt;
    EXPECT_NE(n, -2);
  }
  EXPECT_GT(corrupt, 0);
}

// ---- Files --------------------------------------------------------------------------------

}  // namespace
