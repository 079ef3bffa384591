// Package trees: the bytes the writer produces for each header width, the
// reader on those bytes and on damaged ones, and the exchange as message 69.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "sr/pkgtree.h"
#include "tests/support/core_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One entry of the type with a 32-bit payload, declared as given, and the
// closed list.
Bytes OneEntry(std::uint32_t type, std::uint32_t declared, std::uint32_t value) {
  std::vector<std::uint8_t> buffer(64, 0xEE);
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  PackageTreeWriterLevel& l = PKG_WriterLevel(w);
  PKG_BeginEntry(l, type, declared);
  PKG_WriteU32(l, value);
  PKG_CloseList(l);
  buffer.resize(l.room);
  EXPECT_EQ(l.used, l.room);
  return buffer;
}

TEST(PackageTreeTest, HeaderFieldsTakeTheWidthTheirValuesNeed) {
  struct Case {
    std::uint32_t type, declared;
    Bytes bytes;
  };
  for (const Case& c : {
           // The version request: 240 + 14 still fits one byte.
           Case{3, 240, {3, 6, 1, 0, 0, 0, 0}},
           // 241 + 14 = 255 needs the 16-bit length.
           Case{3, 241, {3, 0xFF, 8, 0, 1, 0, 0, 0, 0}},
           // An open length always reserves the 32-bit form.
           Case{3, kPackageOpenLength, {3, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0, 1, 0, 0, 0, 0}},
           // A type above 254 takes three bytes.
           Case{300, 4, {0xFF, 0x2C, 0x01, 8, 1, 0, 0, 0, 0}},
       }) {
    EXPECT_EQ(OneEntry(c.type, c.declared, 1), c.bytes) << c.type << " " << c.declared;
    // The reader takes every width back.
    PackageTreeReaderLevel r;
    ASSERT_EQ(PKG_InitReaderLevel(r, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), 1);
    EXPECT_EQ(r.entryType, c.type);
    EXPECT_EQ(r.entryLength, c.bytes.size() - 1);
    EXPECT_EQ(PKG_ReadU32(r), 1u);
    EXPECT_EQ(PKG_NextEntry(r), 0);
  }
}

TEST(PackageTreeTest, ReaderWalksEntriesAndStaysInsideDamagedTrees) {
  // Two entries: a device-like record with a string, and a word.
  Bytes tree = {1, 12, 7, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 2, 6, 9, 0, 0, 0, 0};
  PackageTreeReaderLevel r;
  ASSERT_EQ(PKG_InitReaderLevel(r, tree.data(), static_cast<std::uint32_t>(tree.size())), 1);
  EXPECT_EQ(PKG_ReadU32(r), 7u);
  char name[4];
  EXPECT_EQ(PKG_ReadString(r, name, 3), 3u);
  EXPECT_STREQ(name, "abc");
  ASSERT_EQ(PKG_NextEntry(r), 1);
  EXPECT_EQ(r.entryType, 2u);
  EXPECT_EQ(PKG_ReadU32(r), 9u);
  EXPECT_EQ(PKG_ReadU32(r), 0u);  // past the entry
  EXPECT_EQ(PKG_NextEntry(r), 0);

  // A length that claims more than the tree holds, and a cut header.
  for (const Bytes& bad : {Bytes{1, 200, 7, 0, 0, 0}, Bytes{1, 0xFF, 0x10}, Bytes{}}) {
    PackageTreeReaderLevel b;
    PKG_InitReaderLevel(b, bad.data(), static_cast<std::uint32_t>(bad.size()));
    for (int i = 0; i < 3; ++i) {
      PKG_ReadU32(b);
      PKG_NextEntry(b);
    }
    EXPECT_LE(b.read, bad.data() + bad.size());
  }
}

TEST(PackageTreeTest, TheWriterNeverPassesItsRoom) {
  std::uint8_t buffer[16];
  std::memset(buffer, 0xEE, sizeof buffer);
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer, 8);
  PackageTreeWriterLevel& l = PKG_WriterLevel(w);
  PKG_BeginEntry(l, 3, 240);
  PKG_WriteU32(l, 1);
  PKG_WriteU32(l, 2);  // would leave no room for the end marker
  PKG_CloseList(l);
  EXPECT_EQ(l.room, 7u);
  for (std::size_t i = 8; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
}

class PackageExchangeTest : public CoreTest {
 protected:
  static inline Bytes request_;
  static inline Bytes answer_;
  static inline std::uint8_t status_ = 1;
  static int Answer(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
    request_.assign(m.Payload(), m.Payload() + ((lengthWord & 0xFFFF) - 144));
    EXPECT_EQ(m.Code(), kPackageTreeCommand);
    std::memcpy(m.Payload(), answer_.data(), answer_.size());
    m.SetReplyLength(static_cast<std::uint16_t>(answer_.size()));
    m.SetStatus(status_);
    return 16;
  }
  void SetUp() override {
    CoreTest::SetUp();
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &Answer);
    EMU_SelectMessageEntry(0x20);
  }
  void TearDown() override {
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
    CoreTest::TearDown();
  }
};

TEST_F(PackageExchangeTest, ATransactionSendsTheTreeAndReadsTheReply) {
  answer_ = {19, 6, 1, 0, 0, 0, 0};
  PackageTransaction t;
  PKG_Open(t, 0);
  PKG_BeginEntry(PKG_WriterLevel(t.writer), 3, 240);
  PKG_WriteU32(PKG_WriterLevel(t.writer), 1);
  ASSERT_EQ(PKG_Transact(t, 1), 1);
  EXPECT_EQ(request_, (Bytes{3, 6, 1, 0, 0, 0, 0}));
  PackageTreeReaderLevel& r = PKG_ReaderLevel(t.reader);
  EXPECT_EQ(r.entryType, 19u);
  EXPECT_EQ(PKG_ReadU32(r), 1u);
  PKG_Close(t);
  // An empty reply reads as an empty list.
  answer_.clear();
  PKG_Open(t, 0);
  ASSERT_EQ(PKG_Transact(t, 1), 1);
  EXPECT_EQ(PKG_ReaderLevel(t.reader).entryType, 0u);
  PKG_Close(t);
}

}  // namespace
