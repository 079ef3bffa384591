// Simple values of the shared-resource tree: their bytes on the wire, their
// text, and two trees in one process kept equal by change and full
// transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "sr/srcomponent.h"
#include "sr/srtransfer.h"
#include "sr/srtypes.h"
#include "sr/srvalue.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sr_peer.h"

namespace {

using sr_peer::Apply;
using sr_peer::Bytes;
using sr_peer::Dumped;
using sr_peer::Store;

class SRValueTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SR_InitTypeRegistry();
  }
  void TearDown() override {
    SR_FreeTypeRegistry();
    CoreTest::TearDown();
  }
  // The bytes the variant writer gives for a value (empty when refused).
  static Bytes Stored(std::uint32_t type, std::uint64_t value, bool packed) {
    std::uint8_t buffer[64] = {};
    PackageTreeWriterLevel level;
    PKG_InitWriterLevel(level, buffer, sizeof buffer);
    if (!SRVariantData_StoreToPackageWriter(level, type, &value, packed)) return {};
    return Bytes(level.base, level.write);
  }
  // Reads a value from the bytes as the payload of one entry.
  static bool Loaded(const Bytes& payload, std::uint32_t type, bool packed, std::uint64_t& value) {
    Bytes package = sr_peer::EntryAt({}, 99, payload);
    PackageTreeReaderLevel level;
    PKG_InitReaderLevel(level, package.data(), static_cast<std::uint32_t>(package.size()));
    PKG_FirstEntry(level);
    value = 0;
    return SRVariantData_LoadFromPackageReader(level, type, &value, packed) == 1;
  }
};

TEST_F(SRValueTest, VariantBytesAndTheirReadBack) {
  struct Case {
    std::uint32_t type;
    bool packed;
    std::uint64_t value;
    Bytes bytes;
  };
  const Bytes ff7(7, 0xFF);
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {kSRVariantNone, false, 5, {}},
      {kSRVariantBool, false, 1, {0xFF}},
      {kSRVariantBool, false, 0, {0x00}},
      {kSRVariantUInt8, false, 0xAB, {0xAB}},
      {kSRVariantUInt16, false, 0x1234, {0x34, 0x12}},
      {kSRVariantUInt32, false, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
      {kSRVariantUInt32, false, 5, {0x05, 0, 0, 0}},
      {kSRVariantUInt64, false, 0x1122334455667788, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {kSRVariantSInt8, false, 0xFF, {0xFF}},
      {kSRVariantSInt16, false, 0xFFFE, {0xFE, 0xFF}},
      {kSRVariantSInt32, false, 0xFFFFFFF6, {0xF6, 0xFF, 0xFF, 0xFF}},
      {kSRVariantSInt64, false, 0xFFFFFFFFFFFFFFFF, Bytes(8, 0xFF)},
      // Packed forms: one byte below 255, then the 16-bit and 32-bit escapes.
      {kSRVariantUInt32, true, 254, {0xFE}},
      {kSRVariantUInt32, true, 255, {0xFF, 0xFF, 0x00}},
      {kSRVariantUInt32, true, 65534, {0xFF, 0xFE, 0xFF}},
      {kSRVariantUInt32, true, 65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {kSRVariantUInt32, true, 0xFFFFFFFF, ff7},
      {kSRVariantUInt64, true, 7, {0x07}},
      {kSRVariantUInt64, true, 65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {kSRVariantUInt64, true, 0xFFFFFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
      {kSRVariantUInt64, true, 0x100000000, cat(ff7, {0, 0, 0, 0, 1, 0, 0, 0})},
      {kSRVariantUInt64, true, 0xFFFFFFFF, cat(ff7, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})},
      // The small types have no packed form.
      {kSRVariantUInt16, true, 0x1234, {0x34, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " packed " << c.packed << " value " << c.value);
    EXPECT_EQ(Stored(c.type, c.value, c.packed), c.bytes);
    std::uint64_t back = 0;
    ASSERT_TRUE(Loaded(c.bytes, c.type, c.packed, back));
    EXPECT_EQ(back, c.type == kSRVariantNone ? 0 : c.value);
  }
}

TEST_F(SRValueTest, UnreadableAndUnsupportedVariants) {
  std::uint64_t v = 0;
  // Any non-zero byte is true.
  for (std::uint8_t b : {0x01, 0x80, 0xFF}) {
    ASSERT_TRUE(Loaded({b}, kSRVariantBool, false, v));
    EXPECT_EQ(v, 1u) << int(b);
  }
  // Missing bytes, an escape without its number, types that cannot be carried.
  struct Case {
    Bytes bytes;
    std::uint32_t type;
    bool packed;
  };
  const Case bad[] = {{{0x01, 0x02, 0x03}, kSRVariantUInt32, false},
                      {{}, kSRVariantUInt8, false},
                      {{0xFF, 0x12}, kSRVariantUInt32, true},
                      {Bytes(9, 0xFF), kSRVariantUInt64, true},
                      {{0x01}, kSRVariantComponent, false},
                      {{0x01}, 77, false}};
  for (const Case& c : bad) EXPECT_FALSE(Loaded(c.bytes, c.type, c.packed, v)) << c.type;
  EXPECT_TRUE(Stored(kSRVariantComponent, 1, false).empty());
  EXPECT_TRUE(Stored(12, 1, false).empty());
}

TEST_F(SRValueTest, FormattedValues) {
  struct Case {
    std::uint32_t type;
    std::uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {kSRVariantNone, 0, "none"},
      {kSRVariantBool, 1, "1(true)"},
      {kSRVariantBool, 0, "0(false)"},
      {kSRVariantUInt8, 200, "200(0xc8)"},
      {kSRVariantUInt16, 65535, "65535(0xffff)"},
      {kSRVariantUInt32, 0xDEADBEEF, "3735928559(0xdeadbeef)"},
      {kSRVariantSInt8, 0xFF, "-1(0xffffffff)"},
      {kSRVariantSInt16, 0x8000, "-32768(0xffff8000)"},
      {kSRVariantSInt32, 0xFFFFFFF7, "-9(0xfffffff7)"},
      {kSRVariantSInt8, 0x7F, "127(0x7f)"},
      {kSRVariantUInt64, 0x123456789A, "78187493530(0x123456789a)"},
      {kSRVariantSInt64, 0xFFFFFFFFFFFFFFFE, "-2(0xfffffffffffffffe)"},
      {kSRVariantComponent, 0, "component"},
      {42, 0, "unknown type"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FormatVariant(c.type, &c.value).c_str(), c.text) << c.type;
}

// A tree of one chip holding a value of every kind, made by the factory as a
// peer's announcement would make it.
struct ValueTree {
  std::unique_ptr<CSRComponent> root;
  CSRComponent* chip = nullptr;
  std::vector<CSRComponent*> values;
  // Only the root when not populated: a peer's transfer fills it in.
  explicit ValueTree(bool populate = true) {
    root = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 1, 0, -1, nullptr, 0});
    if (!populate) return;
    chip = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 3, 0, 0, root.get(), 0}).release();
    for (std::int32_t type : {10, 11, 12, 13, 19, 14, 20, 15, 16, 17, 18}) {
      const CSRComponentFactoryItemBase* item = FindFactoryItem(chip, type, type);
      values.push_back(item->Create({nullptr, type, type, 0, chip, 0}).release());
    }
  }
  // Sets every value from one number (each in its own type).
  void SetAll(std::int64_t n) {
    static_cast<CSRBoolValue*>(values[0])->SetValue(n != 0);
    static_cast<CSRUInt8Value*>(values[1])->SetValue(static_cast<std::uint8_t>(n));
    static_cast<CSRUInt16Value*>(values[2])->SetValue(static_cast<std::uint16_t>(n));
    static_cast<CSRUInt32Value*>(values[3])->SetValue(static_cast<std::uint32_t>(n));
    static_cast<CSRUInt32PackedValue*>(values[4])->SetValue(static_cast<std::uint32_t>(n));
    static_cast<CSRUInt64Value*>(values[5])->SetValue(static_cast<std::uint64_t>(n));
    static_cast<CSRUInt64PackedValue*>(values[6])->SetValue(static_cast<std::uint64_t>(n));
    static_cast<CSRSInt8Value*>(values[7])->SetValue(static_cast<std::int8_t>(n));
    static_cast<CSRSInt16Value*>(values[8])->SetValue(static_cast<std::int16_t>(n));
    static_cast<CSRSInt32Value*>(values[9])->SetValue(static_cast<std::int32_t>(n));
    static_cast<CSRSInt64Value*>(values[10])->SetValue(n);
  }
};

// The values of a peer's tree made by applying the transfer.
template <class V>
V* ValueAt(CSRComponent& root, std::int32_t uid) {
  CSRComponent* chip = CSRComponent::FindChild(&root, 0, 0);
  return chip ? dynamic_cast<V*>(CSRComponent::FindChild(chip, uid, 0)) : nullptr;
}

TEST_F(SRValueTest, ChangesAndFullTransfersKeepTwoTreesEqual) {
  ValueTree a, b(false);
  a.SetAll(-300);
  const auto dumpA = Dumped(*a.root);
  EXPECT_NE(std::find(dumpA.begin(), dumpA.end(), "    |     VALUE <-300(0xfffffed4)> TRANSFERRED <0(0x0)>"),
            dumpA.end());

  // The first change transfer announces the values with their data; the
  // peer's factory makes them.
  const auto changes = Store(*a.root, kSREventChanged);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(Apply(*b.root, changes[0]), std::make_pair(1, 1u));
  EXPECT_EQ(Dumped(*a.root), Dumped(*b.root));
  ASSERT_NE(ValueAt<CSRSInt32Value>(*b.root, 17), nullptr);
  EXPECT_EQ(ValueAt<CSRSInt32Value>(*b.root, 17)->Transferred(), -300);
  EXPECT_EQ(ValueAt<CSRUInt64PackedValue>(*b.root, 20)->Value(), static_cast<std::uint64_t>(-300));
  EXPECT_TRUE(ValueAt<CSRBoolValue>(*b.root, 10)->Value());

  // Unchanged values write nothing; a received value is never sent back.
  for (const ValueTree* t : {&a, &b}) {
    const auto again = Store(*t->root, kSREventChanged);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], Bytes{0});
  }

  // One change: the update carries only that value.
  static_cast<CSRUInt16Value*>(a.values[2])->SetValue(7);
  const auto one = Store(*a.root, kSREventChanged);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(Apply(*b.root, one[0]).first, 1);
  EXPECT_EQ(ValueAt<CSRUInt16Value>(*b.root, 12)->Value(), 7);
  EXPECT_EQ(Dumped(*a.root), Dumped(*b.root));

  // A full transfer sends the transferred copies, not a local change not yet sent.
  static_cast<CSRSInt32Value*>(a.values[9])->SetValue(5);
  ValueTree c(false);
  a.root->MarkEventBits(kSREventSendAll);
  for (const Bytes& p : Store(*a.root, kSREventSendAll)) EXPECT_EQ(Apply(*c.root, p).first, 1);
  ASSERT_NE(ValueAt<CSRSInt32Value>(*c.root, 17), nullptr);
  EXPECT_EQ(ValueAt<CSRSInt32Value>(*c.root, 17)->Value(), -300);
  EXPECT_EQ(Dumped(*c.root), Dumped(*b.root));
}

TEST_F(SRValueTest, AFullPackageDefersTheValueToTheNext) {
  ValueTree a, b(false);
  a.SetAll(0x123456789);
  // Small packages: each holds only some of the values; those left over
  // keep their difference and go into the next package.
  const auto packages = Store(*a.root, kSREventChanged, 120);
  ASSERT_GT(packages.size(), 1u);
  for (const Bytes& p : packages) EXPECT_EQ(Apply(*b.root, p).first, 1);
  EXPECT_EQ(Dumped(*a.root), Dumped(*b.root));
  ASSERT_NE(ValueAt<CSRUInt64PackedValue>(*b.root, 20), nullptr);
  EXPECT_EQ(ValueAt<CSRUInt64PackedValue>(*b.root, 20)->Value(), 0x123456789u);
}

TEST_F(SRValueTest, AnUnreadableValueChangesNothing) {
  ValueTree b;
  auto* v = static_cast<CSRUInt32Value*>(b.values[3]);
  // The value's entry 21 holds two bytes instead of four.
  const Bytes buffer = sr_peer::EntryAt({{3, 0, 0}, {13, 13, 0}}, kSREntryValueData, {7, 7});
  EXPECT_EQ(Apply(*b.root, buffer).first, kSRUnknownEntry);
  EXPECT_EQ(v->Value(), 0u);
  EXPECT_EQ(v->Transferred(), 0u);
}

}  // namespace
