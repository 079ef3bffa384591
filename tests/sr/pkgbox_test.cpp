// Package trees through the link to the loopback box emulator: a nested
// tree sent on the main and on the second message channel arrives byte for
// byte and decodes there; the box's reply tree is read back.
#include <gtest/gtest.h>

#include <vector>

#include "emu/emumsg.h"
#include "sr/pkgtree.h"
#include "tests/support/box_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Entry 17 (open length) holding entry 14 with a path element and, nested
// in it, entries 9 (a wide type) and 21 with a value; then a root entry 3
// with a word.
void WriteTree(CPackageTreeWriter& w) {
  PKG_BeginSubList(w, 17, kPackageOpenLength);
  PKG_BeginEntry(PKG_WriterLevel(w), 14, 1000);
  PKG_WriteVar(PKG_WriterLevel(w), 7);
  PKG_WriteVar(PKG_WriterLevel(w), 300);
  CPackageTreeWriter_EnterSubPackageList(w);
  PKG_BeginEntry(PKG_WriterLevel(w), 70000, 240);
  PKG_WriteByte(PKG_WriterLevel(w), 0xA5);
  PKG_BeginEntry(PKG_WriterLevel(w), 21, 240);
  PKG_WriteU32(PKG_WriterLevel(w), 0xDEADBEEF);
  PKG_LeaveSubList(w, 0);
  PKG_LeaveSubList(w, 0);
  PKG_BeginEntry(PKG_WriterLevel(w), 3, 240);
  PKG_WriteU32(PKG_WriterLevel(w), 1);
}

class PackageBoxTest : public BoxEmulatorTest {};

TEST_F(PackageBoxTest, ANestedTreeCrossesBothChannels) {
  if (HasFatalFailure()) return;
  Bytes expected(256);
  CPackageTreeWriter local;
  PKG_InitWriter(local, expected.data(), 256);
  WriteTree(local);
  PKG_LeaveAllSubLists(local);
  expected.resize(local.levels[0].used);

  const Bytes reply = {13, 0xFF, 11, 0, 2, 6, 0x44, 0x33, 0x22, 0x11, 0, 19, 6, 1, 0, 0, 0, 0};
  {
    auto lock = box_.Lock();
    box_.packageTrees.on = true;
    box_.packageTrees.reply = reply;
  }
  EMU_AllocateAuxQueue(6);
  for (int channel : {0, 1}) {
    PackageTransaction t;
    PKG_Open(t, channel);
    WriteTree(t.writer);
    ASSERT_EQ(PKG_Transact(t, 0), 1) << channel;
    // The reply: entry 13 with a nested entry 2, then entry 19.
    ASSERT_EQ(PKG_EnterOrBegin(t, false, 13, 0), 1);
    EXPECT_EQ(PKG_ReaderLevel(t.reader).entryType, 2u);
    EXPECT_EQ(PKG_ReadU32(PKG_ReaderLevel(t.reader)), 0x11223344u);
    PKG_ReaderLeaveSubList(t.reader, 0);
    ASSERT_EQ(PKG_NextEntry(PKG_ReaderLevel(t.reader)), 1);
    EXPECT_EQ(PKG_ReaderLevel(t.reader).entryType, 19u);
    EXPECT_EQ(PKG_ReadU32(PKG_ReaderLevel(t.reader)), 1u);
    PKG_Close(t);
  }

  auto lock = box_.Lock();
  ASSERT_EQ(box_.packageTrees.requests.size(), 2u);
  for (const PackageTreePeer::Request& r : box_.packageTrees.requests) {
    EXPECT_EQ(r.tree, expected) << int(r.channel);
    ASSERT_TRUE(r.root.has_value());
    // The box's own decoding: 17 and 3 at the root; in 17 the entry 14,
    // whose nested list follows its two path numbers (7 and 0xFF 2C 01).
    ASSERT_EQ(r.root->size(), 2u);
    EXPECT_EQ((*r.root)[0].type, 17u);
    EXPECT_EQ((*r.root)[1].type, 3u);
    EXPECT_EQ((*r.root)[1].payload, (Bytes{1, 0, 0, 0}));
    const auto in17 = DecodePackageList((*r.root)[0].payload.data(), (*r.root)[0].payload.size());
    ASSERT_TRUE(in17 && in17->size() == 1u);
    const Bytes& step = (*in17)[0].payload;
    ASSERT_GE(step.size(), 4u);
    EXPECT_EQ(Bytes(step.begin(), step.begin() + 4), (Bytes{7, 0xFF, 0x2C, 0x01}));
    const auto in14 = DecodePackageList(step.data() + 4, step.size() - 4);
    ASSERT_TRUE(in14 && in14->size() == 2u);
    EXPECT_EQ((*in14)[0].type, 70000u);
    EXPECT_EQ((*in14)[0].payload, Bytes{0xA5});
    EXPECT_EQ((*in14)[1].type, 21u);
    EXPECT_EQ((*in14)[1].payload, (Bytes{0xEF, 0xBE, 0xAD, 0xDE}));
  }
  // The two trees came on different channels of the box.
  EXPECT_NE(box_.packageTrees.requests[0].channel, box_.packageTrees.requests[1].channel);
}

}  // namespace
