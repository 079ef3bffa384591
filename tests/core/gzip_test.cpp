/*
 * Tests the gzip packer and unpacker against each other, against external programs where they are
 * installed, and against streams built bit by bit. Most images come from Pack, which joins the
 * output of one Begin, the chunks and one End; Unpack then decodes them with guard bytes behind
 * the capacity. The packing calls take no job handle, so their order matters and a test that makes
 * them directly ends its job before starting another. BitWriter and Wrap build the block errors
 * that damaging a packed image would not reach predictably. The last tests compare the two CRC
 * routines with known values and a bitwise reference.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/os.h"
#include "tests/support/kvn_test.h"
#include "tests/support/sample_data.h"
#include "tests/core/gzip_fixture.h"

namespace {

using namespace gziptest;
// The shell does the lookup and its exit status decides, so a shell that cannot be started also
// counts as a missing program.
bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

using sample::RandomData;
using sample::TextData;

TEST_F(Gzip, HeaderAndSmallJobs) {
  Bytes buffer(4096);
  ASSERT_EQ(ZIP_DeflateBegin(buffer, 6), 10);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}));
  const Bytes text = TextData(1024, 1);
  EXPECT_EQ(ZIP_DeflateChunk(text.data(), buffer, text.size()), 0);  // no block is complete yet
  const long n = ZIP_DeflateEnd(buffer);
  // The last 8 bytes are the trailer, CRC and length, so a larger count means that block data came
  // out too.
  ASSERT_GT(n, 8);
  // 5 is binary 101: the lowest bit marks the final block and the two bits above it read as type
  // 2.
  EXPECT_EQ(buffer[0] & 7, 5);  // final bit, dynamic codes
  // Each call writes from the start of the buffer, so End has overwritten the header and the image
  // needs it again.
  Bytes image{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  image.insert(image.end(), buffer.begin(), buffer.begin() + n);
  EXPECT_TRUE(Unpacked(image, 1024) == text);

  ASSERT_EQ(ZIP_DeflateBegin(buffer, 1), 10);
  // Byte 8 of the header tells how hard the packer tried: 4 for the fastest level, 2 for the best
  // one, 0 for those between.
  EXPECT_EQ(buffer[8], 4);
  ZIP_DeflateEnd(buffer);
  ASSERT_EQ(ZIP_DeflateBegin(buffer, 9), 10);
  EXPECT_EQ(buffer[8], 2);
  ZIP_DeflateEnd(buffer);

  // Nothing to pack: one final stored block of no bytes.
  const Bytes empty = Pack({}, 6);
  // 10 header bytes, 5 for the empty stored block and 8 for the trailer.
  ASSERT_EQ(empty.size(), 23u);
  EXPECT_EQ(Bytes(empty.begin() + 10, empty.begin() + 15), (Bytes{1, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(empty.end() - 8, empty.end()), Bytes(8, 0));  // CRC 0, length 0
  Bytes out;
  EXPECT_EQ(Unpack(empty, out, 16), 0u);
}

TEST_F(Gzip, ChunkedPackingUnpacksToTheSameBytes) {
  const Bytes data = TextData(300000, 2);
  for (int level : {1, 3, 6, 9}) {
    // The same data goes in as five chunks, as a single one and as 300 small ones, so block ends
    // and chunk ends fall differently.
    EXPECT_TRUE(Unpacked(Pack(data, level, 65536), data.size()) == data);
    EXPECT_TRUE(Unpacked(Pack(data, level, data.size()), data.size()) == data);
    EXPECT_TRUE(Unpacked(Pack(data, level, 1000), data.size()) == data);
  }
  const Bytes level0 = Pack(data, 0);  // literals only, still dynamic blocks
  EXPECT_TRUE(Unpacked(level0, data.size()) == data);
}

// Data that does not pack goes out in stored blocks: the image is the input
// plus the 18 bytes of gzip header and trailer and 5 bytes per stored block
// (a block ends at most every 32768 bytes), never the larger Huffman coding.
// Random data between text keeps both kinds of block in one stream.
TEST_F(Gzip, DataThatDoesNotPackIsStoredAndMixedStreamsUnpack) {
  const Bytes noise = RandomData(1u << 20, 21);
  for (int level = 0; level <= 9; ++level) {
    const Bytes packed = Pack(noise, level, 100000);
    // The bound allows for blocks of half the maximum size: 1048576 / 16384 + 2 is 66 blocks, so
    // at most 18 + 330 bytes on top of the input.
    EXPECT_LE(packed.size(), noise.size() + 18 + 5 * (noise.size() / 16384 + 2)) << "level " << level;
    EXPECT_TRUE(Unpacked(packed, noise.size()) == noise) << "level " << level;
  }
  Bytes mixed = TextData(70000, 22);
  const Bytes middle = RandomData(200000, 23);
  mixed.insert(mixed.end(), middle.begin(), middle.end());
  const Bytes tail = TextData(90000, 24);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  for (int level : {1, 6, 9}) {
    // The random part ends at byte 270000, inside a chunk of 7000, so the packer meets that change
    // of data in the middle of a call.
    const Bytes packed = Pack(mixed, level, 7000);
    EXPECT_LT(packed.size(), mixed.size()) << "level " << level;
    EXPECT_TRUE(Unpacked(packed, mixed.size()) == mixed) << "level " << level;
  }
  if (Have("gzip") && Have("zcat") && Have("cmp")) CheckWithPeers(mixed, "mixed");
}

TEST_F(Gzip, SmallInputsPassStandardReaders) {
  if (!Have("gzip") || !Have("zcat") || !Have("cmp")) GTEST_SKIP() << "gzip tools not available";
  CheckWithPeers({}, "empty");
  CheckWithPeers(RandomData(1024, 3), "random1k");
  CheckWithPeers(TextData(1024, 4), "text1k");
  CheckWithPeers(Bytes(100000, 'x'), "repeated");
}

TEST_F(Gzip, TenMegabytesPassStandardReaders) {
  if (!Have("gzip") || !Have("zcat") || !Have("cmp")) GTEST_SKIP() << "gzip tools not available";
  CheckWithPeers(RandomData(10u << 20, 5), "random10m");
  CheckWithPeers(TextData(10u << 20, 6), "text10m");
}

TEST_F(Gzip, UnpacksFilesOfOtherPackers) {
  if (!Have("gzip")) GTEST_SKIP() << "gzip not available";
  const Bytes data = TextData(200000, 7);
  const std::string original = Write("named.txt", data);
  for (int level = 1; level <= 9; ++level) {
    // With -c the packed data goes to standard output and the original stays in place for the next
    // level.
    ASSERT_EQ(Shell("gzip -N -c -" + std::to_string(level) + " " + original + " > " + (dir_ / "g.gz").string()), 0);
    const Bytes image = Read("g.gz");
    ASSERT_TRUE(image[3] & 8);  // the name is stored
    EXPECT_TRUE(Unpacked(image, data.size()) == data) << "gzip -" << level;
  }
  if (Have("pigz")) {
    for (int level = 1; level <= 9; ++level) {
      // Shell puts the whole command in single quotes, so the comment has to be in double quotes.
      ASSERT_EQ(Shell("pigz -N -C \"a comment\" -c -" + std::to_string(level) + " " + original + " > " +
                    (dir_ / "p.gz").string()),
                0);
      const Bytes image = Read("p.gz");
      ASSERT_TRUE(image[3] & 16);  // the comment is stored
      EXPECT_TRUE(Unpacked(image, data.size()) == data) << "pigz -" << level;
    }
  }
  if (Have("python3")) {
    // Stored blocks (level 0) and fixed codes, which our packer never writes.
    const std::string script = dir_.string() + "/mk.py";
    // The window argument 31 is 15 + 16, which makes zlib write a gzip wrapper. The temporary
    // stream closes the script at the end of this statement, before python3 reads it.
    std::ofstream(script) << "import zlib,sys\n"
                             "d=open(sys.argv[1],'rb').read()\n"
                             "for name,lvl,strat in (('stored',0,0),('fixed',6,zlib.Z_FIXED)):\n"
                             "  c=zlib.compressobj(lvl,zlib.DEFLATED,31,8,strat)\n"
                             "  open(sys.argv[2]+'/'+name+'.gz','wb').write(c.compress(d)+c.flush())\n";
    ASSERT_EQ(Shell("python3 " + script + " " + original + " " + dir_.string()), 0);
    EXPECT_TRUE(Unpacked(Read("stored.gz"), data.size()) == data);
    EXPECT_TRUE(Unpacked(Read("fixed.gz"), data.size()) == data);
  }
}

TEST_F(Gzip, SkipsEveryOptionalHeaderField) {
  const Bytes data = TextData(5000, 8);
  const Bytes packed = Pack(data, 6);
  Bytes image(packed.begin(), packed.begin() + 10);
  // The flags announce, by value, a header CRC (2), an extra field (4), a name (8) and a comment
  // (16).
  image[3] = 2 | 4 | 8 | 16;
  // The order is fixed by the format: extra length 3 with its low byte first, the 3 extra bytes,
  // the name and the comment each ended by a zero, then two bytes in the place of the header CRC.
  const Bytes fields = {3, 0, 'x', 'y', 'z', 'n', 'a', 'm', 'e', 0, 'c', 'o', 'm', 0, 0xAB, 0xCD};
  image.insert(image.end(), fields.begin(), fields.end());
  image.insert(image.end(), packed.begin() + 10, packed.end());
  EXPECT_TRUE(Unpacked(image, data.size()) == data);
}

// A deflate stream written bit by bit, Huffman codes most significant bit first.
struct BitWriter {
  Bytes bytes;
  int used = 0;
  // Plain fields go lowest bit first: Bits(2, 2) writes 0, then 1.
  void Bits(unsigned value, int n) {
    for (int i = 0; i < n; ++i) Bit((value >> i) & 1);
  }
  // Code(1, 7) writes six zeros and then a one, the reverse of Bits(1, 7).
  void Code(unsigned code, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Bit(unsigned b) {
    // A fresh zero byte starts at every eighth bit, so the OR below only ever sets bits and unused
    // bits at the end stay zero as padding.
    if (used % 8 == 0) bytes.push_back(0);
    bytes.back() = static_cast<std::uint8_t>(bytes.back() | (b << (used % 8)));
    ++used;
  }
};

// The CRC and length are taken as given and written low byte first, so a test can pass values that
// do not match the data.
Bytes Wrap(const Bytes& deflate, std::uint32_t crc, std::uint32_t length) {
  Bytes image{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  image.insert(image.end(), deflate.begin(), deflate.end());
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  return image;
}

TEST_F(Gzip, MalformedImagesFailCleanly) {
  const Bytes data = TextData(70000, 9);
  const Bytes good = Pack(data, 6);
  Bytes out;
  ASSERT_EQ(Unpack(good, out, data.size()), data.size());

  auto fails = [&](const Bytes& image, const char* what) {
    // The spare 100 bytes rule out a lack of room as the reason for the failure.
    EXPECT_EQ(Unpack(image, out, data.size() + 100), 0u) << what;
  };
  Bytes bad = good;
  bad[0] = 0x1E;
  fails(bad, "magic");
  bad = good;
  bad[2] = 7;
  fails(bad, "method");
  bad = good;
  bad[good.size() - 8] ^= 1;
  fails(bad, "crc");
  bad = good;
  // This is the third of the four length bytes: 70000 is 0x11170, and the flip turns it into
  // 0x1170, or 4464.
  bad[good.size() - 2] ^= 1;
  fails(bad, "length");
  EXPECT_EQ(Unpack(good, out, data.size() - 1), 0u);  // output would not fit

  // Every truncation fails, and nothing is written past the data it held.
  for (std::size_t cut = 0; cut < good.size(); cut += (cut < 64 || good.size() - cut < 64) ? 1 : 997) {
    const Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
    // The refill removes the output of the previous cut, which would otherwise look like bytes
    // written by this one.
    out.assign(data.size() + 64, 0xA5);
    ASSERT_EQ(ZIP_GunzipBuffer(part, std::span<std::uint8_t>(out.data(), data.size() + 64)), 0u) << cut;
    for (std::size_t i = data.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "cut " << cut;
    // A failed call may leave partial output, so each byte must be either untouched or already
    // correct.
    for (std::size_t i = 0; i < data.size(); ++i)
      if (out[i] != 0xA5 && out[i] != data[i]) FAIL() << "wrong byte written at " << i << " for cut " << cut;
  }

  BitWriter stored;  // final stored block whose length and complement disagree
  stored.Bits(1, 1);
  stored.Bits(0, 2);
  // Five padding bits complete the first byte, because the length of a stored block starts on a
  // byte boundary.
  stored.Bits(0, 5);
  stored.Bits(3, 16);
  // The complement of 3 would be 0xFFFC.
  stored.Bits(0xFFFF, 16);
  stored.Bits('a', 8);
  fails(Wrap(stored.bytes, 0, 3), "stored complement");

  BitWriter type3;
  type3.Bits(1, 1);
  type3.Bits(3, 2);
  fails(Wrap(type3.bytes, 0, 0), "block type 3");

  BitWriter over;  // 19 code-length codes of length 1: oversubscribed
  over.Bits(1, 1);
  over.Bits(2, 2);
  over.Bits(0, 5);
  over.Bits(0, 5);
  over.Bits(15, 4);
  // Codes of one bit have room for two symbols, not 19.
  for (int i = 0; i < 19; ++i) over.Bits(1, 3);
  fails(Wrap(over.bytes, 0, 0), "oversubscribed");

  BitWriter incomplete;  // a single code-length code of length 2
  incomplete.Bits(1, 1);
  incomplete.Bits(2, 2);
  incomplete.Bits(0, 5);
  incomplete.Bits(0, 5);
  // A count field of 0 means four code lengths: the 2 below and three zeros from the nine bits
  // after it. One code of two bits fills only a quarter of the code space.
  incomplete.Bits(0, 4);
  incomplete.Bits(2, 3);
  incomplete.Bits(0, 9);
  fails(Wrap(incomplete.bytes, 0, 0), "incomplete");

  BitWriter far;  // fixed codes: a match of distance 1 before any output
  far.Bits(1, 1);
  far.Bits(1, 2);
  far.Code(1, 7);  // length symbol 257
  far.Code(0, 5);  // distance 1
  far.Code(0, 7);  // end of block
  fails(Wrap(far.bytes, 0, 3), "distance too far back");

  BitWriter fixed;  // the same stream with a literal first is good
  fixed.Bits(1, 1);
  fixed.Bits(1, 2);
  // Fixed codes for literals up to 143 have 8 bits and start at 0x30, so 'a' (97) becomes 0x91.
  fixed.Code(0x30 + 'a', 8);
  // Length 3 at distance 1 overlaps its own output: the one 'a' is copied three times, which gives
  // four bytes.
  fixed.Code(1, 7);
  fixed.Code(0, 5);
  fixed.Code(0, 7);
  EXPECT_EQ(Unpack(Wrap(fixed.bytes, 0, 4), out, 16), 0u);  // wrong CRC
  const std::uint32_t crcOfAaaa = 0xad98e545u;
  EXPECT_EQ(Unpack(Wrap(fixed.bytes, crcOfAaaa, 4), out, 16), 4u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "aaaa");
}

TEST_F(Gzip, PackerOutputCapacityIsChecked) {
  Bytes buffer(64 + 32, 0xA5);
  std::span<std::uint8_t> small(buffer.data(), 64);
  // The header needs 10 bytes, so with 9 no job starts.
  EXPECT_EQ(ZIP_DeflateBegin(std::span<std::uint8_t>(buffer.data(), 9), 6), 0);
  ASSERT_EQ(ZIP_DeflateBegin(small, 6), 10);
  // Random data cannot shrink into 64 bytes, so the chunk has to run out of room.
  const Bytes data = RandomData(200000, 10);
  EXPECT_EQ(ZIP_DeflateChunk(data.data(), small, data.size()), -1);
  for (std::size_t i = 64; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5);
  EXPECT_EQ(ZIP_DeflateChunk(data.data(), small, 10), -1);  // the job has ended
  EXPECT_EQ(ZIP_DeflateEnd(small), -1);
  // A new job works normally.
  const Bytes text = TextData(50000, 11);
  EXPECT_TRUE(Unpacked(Pack(text, 6), text.size()) == text);
}

}  // namespace

TEST(IpcCrc, StandardChecksumOverAtMost16BitsOfLength) {
  EXPECT_EQ(IPC_Crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(IPC_Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(IPC_Crc32("", 0), 0u);
  // The length is a 16-bit count: 65536 + 3 bytes are checked as their first 3.
  std::vector<std::uint8_t> message(65536 + 3, 0x5A);
  // The filler differs from zero and follows directly, so counting past the third byte would
  // change the checksum.
  std::copy_n("abc", 3, message.begin());
  EXPECT_EQ(IPC_Crc32(message.data(), message.size()), 0x352441C2u);
}

// The CRC-32 of every length and alignment, and continued over any split,
// is the one of the bit-by-bit definition (the wide steps that long inputs
// take included).
TEST(ZipCrc, EveryLengthAlignmentAndSplitMatchesTheDefinition) {
  // The reference handles one bit at a time, lowest first, with the reflected polynomial and an
  // inverted start and end value.
  auto bitwise = [](const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = ~0u;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
  };
  const std::vector<std::uint8_t> data = sample::RandomData(70000, 21);
  EXPECT_EQ(ZIP_Crc32(0, reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xCBF43926u);
  // Many lengths sit on or next to 16, 64 and 256. The longest, 69990, still fits in the 70000
  // bytes at offset 8.
  for (std::size_t n : {0, 1, 15, 16, 63, 64, 255, 256, 257, 271, 320, 1000, 4103, 65536, 69990}) {
    for (std::size_t offset : {0, 1, 3, 8}) {
      const std::uint8_t* p = data.data() + offset;
      const std::uint32_t want = bitwise(p, n);
      ASSERT_EQ(ZIP_Crc32(0, p, n), want) << n << " at " << offset;
      for (std::size_t split : {std::size_t{1}, n / 3, n - n / 5}) {
        // For n = 0 the split at 1 lies past the end and is left out; the other two become 0 and
        // check empty parts.
        if (split <= n) {
          ASSERT_EQ(ZIP_Crc32(ZIP_Crc32(0, p, split), p + split, n - split), want) << n << " split " << split;
        }
      }
    }
  }
}
