// Nested package trees: the byte forms of the headers, empty nested lists,
// the depth limit, random trees written and read back, damaged trees, the
// writer's room, and the exchange flags on both message channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "sr/pkgtree.h"
#include "tests/support/emu_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the writing steps on a fresh writer over a large buffer and returns
// the closed tree.
template <class Steps>
Bytes Write(Steps steps, std::uint32_t room = 4096) {
  Bytes buffer(room + 16, 0xEE);
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), room);
  steps(w);
  PKG_LeaveAllSubLists(w);
  buffer.resize(w.levels[0].room);
  EXPECT_EQ(w.levels[0].used, w.levels[0].room);
  return buffer;
}

bool DiagPrinted(const std::string& text) {
  const auto& lines = DIAG_OutputLines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(PackageNestTest, WriterBytesOfHeadersAndNestedLists) {
  struct Case {
    const char* what;
    void (*steps)(CPackageTreeWriter&);
    Bytes bytes;
  };
  const Case cases[] = {
      {"no entry", [](CPackageTreeWriter&) {}, {0}},
      {"type 255",
       [](CPackageTreeWriter& w) {
         PKG_BeginEntry(PKG_WriterLevel(w), 255, 4);
         PKG_WriteByte(PKG_WriterLevel(w), 9);
       },
       {0xFF, 0xFF, 0x00, 5, 9, 0}},
      {"type 65535",
       [](CPackageTreeWriter& w) {
         PKG_BeginEntry(PKG_WriterLevel(w), 65535, 4);
         PKG_WriteByte(PKG_WriterLevel(w), 9);
       },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 9, 9, 0}},
      {"version request",
       [](CPackageTreeWriter& w) {
         PKG_BeginEntry(PKG_WriterLevel(w), 3, 240);
         PKG_WriteU32(PKG_WriterLevel(w), 1);
       },
       {3, 6, 1, 0, 0, 0, 0}},
      {"empty nested list dropped",
       [](CPackageTreeWriter& w) {
         PKG_BeginSubList(w, 8, kPackageOpenLength);
         PKG_LeaveSubList(w, 0);
       },
       {0}},
      {"empty nested list kept",
       [](CPackageTreeWriter& w) {
         PKG_BeginSubList(w, 8, 240);
         PKG_LeaveSubList(w, 1);
       },
       {8, 3, 0, 0}},
      {"fixed fields then a nested list of two levels",
       [](CPackageTreeWriter& w) {
         PKG_BeginEntry(PKG_WriterLevel(w), 9, 240);
         PKG_WriteByte(PKG_WriterLevel(w), 0x42);
         CPackageTreeWriter_EnterSubPackageList(w);
         PKG_BeginSubList(w, 14, 100);
         PKG_BeginEntry(PKG_WriterLevel(w), 21, 240);
         PKG_WriteByte(PKG_WriterLevel(w), 7);
         PKG_LeaveSubList(w, 0);
         PKG_LeaveSubList(w, 0);
       },
       {9, 10, 0x42, 14, 6, 21, 3, 7, 0, 0, 0}},
      {"nested list with an open length",
       [](CPackageTreeWriter& w) {
         PKG_BeginSubList(w, 17, kPackageOpenLength);
         PKG_BeginEntry(PKG_WriterLevel(w), 15, 240);
         PKG_WriteByte(PKG_WriterLevel(w), 1);
       },
       {17, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0, 15, 3, 1, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Write(c.steps), c.bytes) << c.what;
}

TEST(PackageNestTest, TheTwentiethLevelIsRefusedOnBothSides) {
  // Nineteen nested lists below the root are taken; the twentieth is not.
  const Bytes tree = Write([](CPackageTreeWriter& w) {
    for (int i = 0; i < 20; ++i) PKG_BeginSubList(w, 9, 1000);
    EXPECT_EQ(w.m_nLevelCount, 19u);
    PKG_BeginEntry(PKG_WriterLevel(w), 21, 240);
    PKG_WriteByte(PKG_WriterLevel(w), 5);
    while (w.m_nLevelCount > 0) PKG_LeaveSubList(w, 0);
  });
  EXPECT_TRUE(DiagPrinted("CPackageTreeWriter_EnterSubPackageList m_nLevelCount exceed range"));

  CPackageTreeReader r;
  PKG_InitReader(r, tree.data(), static_cast<std::uint32_t>(tree.size()));
  int entered = 0;
  while (PKG_EnterSubListIf(r, 9)) ++entered;
  EXPECT_EQ(entered, 19);
  // The refused level's entry 9 ended up one level higher, beside nothing
  // but the entry written after it.
  EXPECT_EQ(PKG_ReaderLevel(r).entryType, 9u);
  PackageTreeReader_EnterSubPackageList(r);
  EXPECT_EQ(r.m_nLevelCount, 19u);
  EXPECT_TRUE(DiagPrinted("PackageTreeReader_EnterSubPackageList m_nLevelCount exceed range"));
  ASSERT_EQ(PKG_NextEntry(PKG_ReaderLevel(r)), 1);
  EXPECT_EQ(PKG_ReaderLevel(r).entryType, 21u);
  PKG_ReaderLeaveAll(r);
  EXPECT_EQ(r.m_nLevelCount, 0u);
}

// A random tree: each node has a type, a few payload bytes and children.
struct Node {
  std::uint32_t type = 0;
  Bytes payload;
  std::vector<Node> children;
  bool operator==(const Node&) const = default;
};

Node RandomNode(std::mt19937& rng, int depth) {
  Node n;
  const std::uint32_t types[] = {1, 9, 200, 254, 255, 300, 65534, 65535, 70000};
  n.type = types[rng() % std::size(types)];
  n.payload.resize(rng() % 6);
  for (auto& b : n.payload) b = static_cast<std::uint8_t>(rng());
  if (depth < 19) {
    const int children = depth < 3 ? static_cast<int>(rng() % 4) : static_cast<int>(rng() % 2);
    for (int i = 0; i < children; ++i) n.children.push_back(RandomNode(rng, depth + 1));
  }
  return n;
}

void WriteNode(CPackageTreeWriter& w, const Node& n, std::mt19937& rng) {
  // Declared lengths of each width: the reader must take them all.
  const std::uint32_t declared[] = {240, 60000, kPackageOpenLength};
  PKG_BeginEntry(PKG_WriterLevel(w), n.type, declared[rng() % 3]);
  PKG_WriteBytes(PKG_WriterLevel(w), n.payload.data(), static_cast<std::uint32_t>(n.payload.size()), false);
  CPackageTreeWriter_EnterSubPackageList(w);
  for (const Node& c : n.children) WriteNode(w, c, rng);
  PKG_LeaveSubList(w, 1);
}

// Reads the entries of the current list; each entry holds its payload
// (as many bytes as the node had) and a nested list.
std::vector<Node> ReadList(CPackageTreeReader& r, const std::vector<Node>& shape) {
  std::vector<Node> out;
  PackageTreeReaderLevel& l = PKG_ReaderLevel(r);
  for (std::size_t i = 0; i < shape.size() && l.entryType != 0; ++i) {
    Node n;
    n.type = l.entryType;
    for (std::size_t k = 0; k < shape[i].payload.size(); ++k) {
      std::uint8_t b = 0;
      PKG_ReadByte(l, b);
      n.payload.push_back(b);
    }
    EXPECT_EQ(PKG_EnterSubListIf(r, n.type), 1);
    n.children = ReadList(r, shape[i].children);
    PKG_ReaderLeaveSubList(r, 0);
    out.push_back(std::move(n));
    if (!PKG_NextEntry(l)) break;
  }
  return out;
}

TEST(PackageNestTest, RandomNestedTreesReadBackEqual) {
  std::mt19937 rng(152);
  for (int round = 0; round < 40; ++round) {
    std::vector<Node> roots;
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) roots.push_back(RandomNode(rng, 1));
    Bytes buffer(15360);
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    for (const Node& n : roots) WriteNode(w, n, rng);
    PKG_LeaveAllSubLists(w);
    ASSERT_FALSE(PKG_WriterOverflowed(w)) << round;
    CPackageTreeReader r;
    PKG_InitReader(r, buffer.data(), w.levels[0].room);
    EXPECT_EQ(ReadList(r, roots), roots) << round;
  }
}

TEST(PackageNestTest, ADamagedEntryEndsOnlyItsOwnList) {
  // Entry 9 holds a nested list whose second entry claims more bytes than
  // the nested list has; the root's next entry is still read.
  const Bytes tree = {9, 9, 21, 3, 7, 22, 40, 1, 0, 2, 6, 5, 0, 0, 0, 0};
  CPackageTreeReader r;
  PKG_InitReader(r, tree.data(), static_cast<std::uint32_t>(tree.size()));
  ASSERT_EQ(PKG_EnterSubListIf(r, 9), 1);
  EXPECT_EQ(PKG_ReaderLevel(r).entryType, 21u);
  EXPECT_EQ(PKG_NextEntry(PKG_ReaderLevel(r)), 0);
  PKG_ReaderLeaveSubList(r, 0);
  ASSERT_EQ(PKG_NextEntry(PKG_ReaderLevel(r)), 1);
  EXPECT_EQ(PKG_ReaderLevel(r).entryType, 2u);
  EXPECT_EQ(PKG_ReadU32(PKG_ReaderLevel(r)), 5u);

  // A length shorter than its own header, a cut wide type, and an empty
  // buffer give lists without entries.
  for (const Bytes& bad : {Bytes{9, 1, 0}, Bytes{0xFF, 0xFF}, Bytes{}}) {
    CPackageTreeReader b;
    PKG_InitReader(b, bad.data(), static_cast<std::uint32_t>(bad.size()));
    EXPECT_EQ(PKG_ReaderLevel(b).entryType, 0u);
    EXPECT_EQ(PKG_EnterSubListIf(b, 9), 0);
  }
}

TEST(PackageNestTest, NestedWritesStayWithinTheRoomOfTheirList) {
  // A root of 23 bytes: the nested list may take what is left of it less the
  // root's end marker; the writes that do not fit are refused, and an entry
  // whose header does not fit is dropped.
  Bytes buffer(40, 0xEE);
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), 23);
  PKG_BeginSubList(w, 8, kPackageOpenLength);  // 8 bytes of header
  EXPECT_EQ(PKG_WriterLevel(w).room, 14u);
  for (int i = 0; i < 4; ++i) {
    PKG_BeginEntry(PKG_WriterLevel(w), 21, 240);
    PKG_WriteU32(PKG_WriterLevel(w), 0x11111111u * static_cast<std::uint32_t>(i));
  }
  EXPECT_TRUE(PKG_WriterOverflowed(w));
  PKG_LeaveAllSubLists(w);
  EXPECT_LE(w.levels[0].room, 23u);
  for (std::size_t i = 23; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
  // What was written reads back: two whole entries 21 in the nested list.
  CPackageTreeReader r;
  PKG_InitReader(r, buffer.data(), w.levels[0].room);
  ASSERT_EQ(PKG_EnterSubListIf(r, 8), 1);
  int entries = 0;
  for (int more = PKG_ReaderLevel(r).entryType != 0; more; more = PKG_NextEntry(PKG_ReaderLevel(r))) ++entries;
  EXPECT_EQ(entries, 2);

  // Declared lengths hold their entries too: a nested list of an entry
  // declared with 3 bytes takes no more than that.
  Bytes small(64);
  PKG_InitWriter(w, small.data(), 64);
  PKG_BeginSubList(w, 9, 3);
  EXPECT_EQ(PKG_WriterLevel(w).room, 15u);  // 3 + 14 less the 2 of the header
}

class PackageChannelTest : public EmuTest {
 protected:
  struct Seen {
    Bytes request;
    std::uint32_t lengthWord = 0;
  };
  static inline std::vector<Seen> seen_;
  static inline Bytes answer_;
  static inline std::uint8_t status_ = 1;
  static int Answer(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
    if (m.Code() != kPackageTreeCommand) {  // anything else the message layer sends is done
      m.SetStatus(1);
      m.SetReplyLength(0);
      return 16;
    }
    seen_.push_back({Bytes(m.Payload(), m.Payload() + ((lengthWord & 0xFFFF) - 144)), lengthWord});
    std::memcpy(m.Payload(), answer_.data(), answer_.size());
    m.SetReplyLength(static_cast<std::uint16_t>(answer_.size()));
    m.SetStatus(status_);
    return 16;
  }
  void SetUp() override {
    EmuTest::SetUp();
    seen_.clear();
    status_ = 1;
    answer_.clear();
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &Answer);
    EMU_SelectMessageEntry(0x20);
  }
  void TearDown() override {
    EmuTest::TearDown();
  }
  // Sends entry 9 with a nested entry 21 on the channel.
  static int Send(PackageTransaction& t, int channel, int flags) {
    PKG_Open(t, channel);
    PKG_EnterOrBegin(t, true, 9, 240);
    PKG_BeginEntry(PKG_WriterLevel(t.writer), 21, 240);
    PKG_WriteByte(PKG_WriterLevel(t.writer), 0x5A);
    return PKG_Transact(t, flags);
  }
};

TEST_F(PackageChannelTest, BothChannelsCarryTheNestedTreeAndItsReply) {
  EMU_AllocateAuxQueue(6);
  answer_ = {12, 6, 1, 3, 7, 0, 0};
  for (int channel : {0, 1}) {
    seen_.clear();
    PackageTransaction t;
    ASSERT_EQ(Send(t, channel, 0), 1) << channel;
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].request, (Bytes{9, 6, 21, 3, 0x5A, 0, 0}));
    EXPECT_EQ(seen_[0].lengthWord, EMU_LengthWord(144 + 7, 144 + std::min<std::uint32_t>(EMU_PayloadLimit(), kEmuSlotPayload)));
    ASSERT_EQ(PKG_EnterOrBegin(t, false, 12, 0), 1);
    EXPECT_EQ(PKG_ReaderLevel(t.reader).entryType, 1u);
    EXPECT_EQ(PKG_ReaderLevel(t.reader).entryLength, 3u);
    PKG_Close(t);
    EXPECT_EQ(t.reader.m_nLevelCount, 0u);
  }
}

TEST_F(PackageChannelTest, FlagsAndTheReplyBuffer) {
  answer_ = {19, 6, 1, 0, 0, 0, 0};
  // No reply wanted: a reply capacity of 16 and an empty reply.
  PackageTransaction t;
  ASSERT_EQ(Send(t, 0, kPackageNoReply), 1);
  EXPECT_EQ(seen_.back().lengthWord >> 16, 16u);
  EXPECT_EQ(PKG_ReaderLevel(t.reader).entryType, 0u);

  // A reply buffer of its size takes the reply; a smaller one gives 255 and
  // no reply.
  Bytes buffer(7);
  PKG_Open(t, 0);
  PKG_SetReplyBuffer(t, buffer.data(), 7);
  ASSERT_EQ(PKG_Transact(t, 0), 1);
  EXPECT_EQ(buffer, answer_);
  EXPECT_EQ(PKG_ReaderLevel(t.reader).base, buffer.data());
  EXPECT_EQ(PKG_ReaderLevel(t.reader).entryType, 19u);
  PKG_Open(t, 0);
  PKG_SetReplyBuffer(t, buffer.data(), 6);
  EXPECT_EQ(PKG_Transact(t, 0), 255);
  EXPECT_EQ(PKG_ReaderLevel(t.reader).entryType, 0u);
  EXPECT_EQ(PKG_ReaderLevel(t.reader).base, nullptr);

  // An error status is shown unless the quiet flag is given.
  status_ = 5;
  WIN_ClearMessageLine();
  EXPECT_EQ(Send(t, 0, kPackageQuiet), 5);
  EXPECT_EQ(Key(), "");
  EXPECT_EQ(Send(t, 0, 0), 5);
  EXPECT_EQ(Key(), EMU_StatusKey(5));
}

}  // namespace
