// The memory map of the debugger: lookups, edits against a simple model,
// the translation of module addresses and the module-memory messages.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/dev.h"
#include "emu/emumsg.h"
#include "tests/support/core_fixture.h"
#include "emu/map.h"

namespace {

// Edits the debugger's memory map with MAP_ApplyRange and reads it back through MAP_GetAttributes,
// MAP_GetBlock and MAP_Ranges; a random test compares it with a replay of the same edits. MapTest
// selects the debugger as current device and resets the map before each test, so the edits start
// from one empty range. ModuleAccessTest adds a ROM module table and a recording back-end, and
// checks into which messages ZOV_ModuleAccess splits a request. The map, the module table and the
// recorder's globals are shared state that the tests set up before use.
AddressValue A(std::uint32_t offset) { return AddressValue{offset, kMapDefaultClass}; }

class MapTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    MAP_Init();
  }
  // Edits first to last, both included, in the default class; the result is 1 on success. The mask
  // picks the bits to change and the value supplies them, so a mask with value 0 clears. The pool
  // pair works the same way and by default changes nothing.
  static int Apply(std::uint32_t first, std::uint32_t last, std::uint32_t mask, std::uint32_t value,
                   std::uint32_t poolMask = 0, std::uint32_t poolValue = 0) {
    const AddressValue a = A(first);
    const AddressValue b = A(last);
    return MAP_ApplyRange(0, &a, &b, mask, value, poolMask, poolValue);
  }
  struct Lookup {
    MapAttributes attributes;
    std::uint32_t count;
    std::uint32_t start;
  };
  // The count runs from the offset to the end of its range, at most 0x40000000, and the start is
  // the first address of that range. In a range from 0x1000 to 0x1FFF, offset 0x1800 gives count
  // 0x800 and start 0x1000.
  static Lookup At(std::uint32_t offset, AccessWord access = kMapDefaultClass) {
    const AddressValue a{offset, access};
    Lookup l{};
    AddressValue start;
    l.attributes = MAP_GetAttributes(&a, &l.count, &start);
    l.start = start.offset;
    return l;
  }
  // The ranges cover the whole space in order, without gaps.
  static void ExpectPartition() {
    const std::vector<MapRange> ranges = MAP_Ranges();
    // Guards front() and back(), which are undefined on an empty vector. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().startOffset, 0u);
    EXPECT_EQ(ranges.back().endOffset, 0xFFFFFFFFu);
    for (std::size_t i = 1; i < ranges.size(); ++i)
      EXPECT_EQ(ranges[i].startOffset, ranges[i - 1].endOffset + 1) << i;
  }
};

TEST_F(MapTest, AfterTheResetEveryAddressHasNoAttributes) {
  EXPECT_EQ(MAP_Ranges().size(), 1u);
  struct Case {
    std::uint32_t offset;
    std::uint32_t count;
  };
  // One range covers all 2^32 addresses, so the counts show the cap: from 0xBFFFFFFF there are
  // 0x40000001 addresses left, cut to 0x40000000, while from 0xC0000000 exactly that many remain.
  for (const Case& c : {Case{0, 0x40000000}, Case{0xF0000000, 0x10000000}, Case{0xFFFFFFFF, 1},
                        Case{0xBFFFFFFF, 0x40000000}, Case{0xC0000000, 0x40000000}}) {
    const Lookup l = At(c.offset);
    EXPECT_EQ(l.attributes, 0u) << std::hex << c.offset;
    EXPECT_EQ(l.count, c.count) << std::hex << c.offset;
    EXPECT_EQ(l.start, 0u) << std::hex << c.offset;
  }
}

TEST_F(MapTest, DenyAccessMakesThreeRanges) {
  EXPECT_EQ(Apply(0x1000, 0x1FFF, kMapDenyAccess, kMapDenyAccess), 1);
  ExpectPartition();
  // The edit cuts the single range at 0x1000 and at 0x2000.
  EXPECT_EQ(MAP_Ranges().size(), 3u);
  Lookup l = At(0x1800);
  EXPECT_EQ(l.attributes, kMapDenyAccess);
  EXPECT_EQ(l.count, 0x800u);
  EXPECT_EQ(l.start, 0x1000u);
  l = At(0x2000);
  EXPECT_EQ(l.attributes, 0u);
  EXPECT_EQ(l.start, 0x2000u);
  // The same edit again splits nothing; clearing it merges the neighbours.
  Apply(0x1000, 0x1FFF, kMapDenyAccess, kMapDenyAccess);
  EXPECT_EQ(MAP_Ranges().size(), 3u);
  Apply(0x1000, 0x1FFF, kMapDenyAccess, 0);
  EXPECT_EQ(MAP_Ranges().size(), 1u);
  // The summary must forget the attribute once the last range that has it is gone.
  EXPECT_TRUE(MAP_Summary().denyAccess == false);
}

TEST_F(MapTest, CallerOffsetKeepsTheStartWithinTheAddress) {
  Apply(0x1000, 0x1FFF, kMapConst, kMapConst);
  // The start is the caller's offset minus the distance into the range.
  const AddressValue a{0x1010, 0x12345678};
  std::uint32_t count = 0;
  AddressValue start;
  MAP_GetAttributes(&a, &count, &start);
  EXPECT_EQ(start.offset, 0x1000u);
  // The access word comes back as the caller gave it, not as the range was entered.
  EXPECT_EQ(start.access, 0x12345678u);
  EXPECT_EQ(count, 0xFF0u);
}

TEST_F(MapTest, RangesOfAToolAnswerOnlyTheirClass) {
  // With this device current, the edit belongs to the class of its addresses: the same offset
  // shows kMapConst under 0x20000000 and nothing under 0x10000000.
  DEV_SetCurrent(DEV_Zov());
  const AddressValue a{0x4000, 0x20000000};
  const AddressValue b{0x4FFF, 0x20000000};
  MAP_ApplyRange(0, &a, &b, kMapConst, kMapConst, 0, 0);
  EXPECT_EQ(At(0x4800, 0x20000000).attributes, kMapConst);
  const Lookup other = At(0x4800, 0x10000000);
  EXPECT_EQ(other.attributes, 0u);
  EXPECT_EQ(other.count, 0x800u);  // the range's bounds still count
}

TEST_F(MapTest, WordWidensAndRamOnlyAttributesNeedRam) {
  Apply(0x10000, 0x1FFFF, kMapRom, kMapRom);  // ROM with the default 8-bit width
  EXPECT_EQ(At(0x10000).attributes & kMapWidthMask, 1u);
  Apply(0x10000, 0x1FFFF, kMapWord, kMapWord);
  EXPECT_EQ(At(0x10000).attributes & kMapWidthMask, 2u);
  // Sets width 3 directly through the width field. kMapWord then rounds up to an even width: 3
  // becomes 4, as 1 became 2 above.
  Apply(0x20000, 0x2FFFF, kMapRom | kMapWidthMask, kMapRom | 3);
  Apply(0x20000, 0x2FFFF, kMapWord, kMapWord);
  EXPECT_EQ(At(0x20000).attributes & kMapWidthMask, 4u);

  // The range has no RAM yet, so the property is dropped without being remembered; it has to be
  // given again after kMapRam.
  Apply(0x30000, 0x3FFFF, kMapProtect, kMapProtect);
  EXPECT_EQ(At(0x30000).attributes, 0u);
  Apply(0x30000, 0x3FFFF, kMapRam, kMapRam);
  Apply(0x30000, 0x3FFFF, kMapProtect | kMapIntern, kMapProtect | kMapIntern);
  EXPECT_EQ(At(0x30000).attributes & (kMapRam | kMapProtect | kMapIntern), kMapRam | kMapProtect | kMapIntern);
  // Without ROM the ROM kinds go; without RAM its properties go.
  Apply(0x10000, 0x1FFFF, kMapRom, 0);
  EXPECT_EQ(At(0x10000).attributes & (kMapRom | kMapWord), 0u);
  Apply(0x30000, 0x3FFFF, kMapRam, 0);
  EXPECT_EQ(At(0x30000).attributes & (kMapProtect | kMapIntern), 0u);
}

TEST_F(MapTest, VolatilePoolBlocksAndWaitStates) {
  const AddressValue in = A(0x180);
  EXPECT_EQ(MAP_IsVolatile(&in), 0);
  Apply(0x100, 0x1FF, kMapVolatile, kMapVolatile);
  const AddressValue out = A(0x280);
  EXPECT_EQ(MAP_IsVolatile(&in), 1);
  EXPECT_EQ(MAP_IsVolatile(&out), 0);

  Apply(0x1000, 0x1FFF, 0, 0, 1, 1);
  // Adjoins the range before it but has kMapConst as well, so the two stay separate ranges. The
  // pool search looks at the pool bit alone and must report them as one block, 0x1000 to 0x2FFF.
  Apply(0x2000, 0x2FFF, kMapConst, kMapConst, 1, 1);
  Apply(0x8000, 0x8FFF, 0, 0, 1, 1);
  MapPoolCursor cursor;
  // Here 0 means that a block was found, and 1 that none is left.
  ASSERT_EQ(MAP_NextPoolBlock(cursor), 0);
  EXPECT_EQ(cursor.start, 0x1000u);
  EXPECT_EQ(cursor.end, 0x2FFFu);
  // The caller moves the cursor past the block it got, as the next search begins at cursor.start.
  cursor.start = cursor.end + 1;
  ASSERT_EQ(MAP_NextPoolBlock(cursor), 0);
  EXPECT_EQ(cursor.start, 0x8000u);
  cursor.start = cursor.end + 1;
  EXPECT_EQ(MAP_NextPoolBlock(cursor), 1);

  // Wait states split the map, as the count of 0x10000 shows, but they are reported through
  // MAP_LastBlockInfo and do not appear among the attributes.
  Apply(0x40000, 0x4FFFF, kMapWaitMask, 3);
  AddressValue translated;
  std::uint32_t count = 0;
  const AddressValue w = A(0x40000);
  MAP_GetBlock(&w, &translated, &count);
  EXPECT_EQ(MAP_LastBlockInfo().waitStates, 3u);
  EXPECT_EQ(count, 0x10000u);
  EXPECT_EQ(At(0x40000).attributes, 0u);
}

// Random edits of simple properties against a model that applies every edit
// to every address it covers.
TEST_F(MapTest, RandomEditsAgreeWithAModel) {
  struct Edit {
    std::uint32_t first, last, mask, value;
  };
  // Only attributes that stand alone; the ROM, RAM and width bits depend on each other, and the
  // model knows no such rules.
  const std::uint32_t bits[] = {kMapDenyAccess, kMapVolatile, kMapConst, kMapInitVar, kMapOpfetch, kMapBonchip};
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(1234);
  std::vector<Edit> edits;
  // The first address of each edit and the one after its end. The model can change nowhere else,
  // so the end of a range is found without trying every address.
  std::set<std::uint32_t> borders = {0};
  auto pick = [&](std::uint32_t limit) { return std::uniform_int_distribution<std::uint32_t>(0, limit)(random); };
  // Replays the edits in order, so the latest one wins for the bits of its mask. It relies on each
  // value lying within its mask, which the rounds below ensure.
  auto model = [&](std::uint32_t a) {
    MapAttributes attributes = 0;
    for (const Edit& e : edits) {
      if (e.first <= a && a <= e.last) attributes = (attributes & ~e.mask) | e.value;
    }
    return attributes;
  };
  for (int round = 0; round < 300; ++round) {
    // A quarter of the edits start anywhere; the others start in the low 64K, where they overlap
    // often.
    std::uint32_t first = pick(3) == 0 ? pick(0xFFFFFFFF) : pick(0xFFFF);
    // The length is limited so that the end cannot wrap: from 0xFFFFFFF0 at most 15 is added.
    std::uint32_t last = first + std::min<std::uint32_t>(pick(0x3FFF), 0xFFFFFFFF - first);
    const std::uint32_t mask = bits[pick(5)] | (pick(1) ? bits[pick(5)] : 0);
    // Half the values set the whole mask. The others offer one random bit, and if it lies outside
    // the mask, the value is 0 and the edit clears.
    const std::uint32_t value = mask & (pick(1) ? 0xFFFFFFFF : bits[pick(5)]);
    edits.push_back(Edit{first, last, mask, value});
    borders.insert(first);
    // For an edit that reaches the top, last + 1 would wrap to 0.
    if (last != 0xFFFFFFFF) borders.insert(last + 1);
    ASSERT_EQ(Apply(first, last, mask, value), 1);
    // Ten of the 300 rounds are checked, each with 200 probes, as every probe replays all edits.
    if (round % 30 != 29) continue;
    ExpectPartition();
    for (int probe = 0; probe < 200; ++probe) {
      // The upper limit lies just above 0x13FFE, the highest end of an edit that starts in the low
      // 64K, so the probes cover such edits and their edges.
      const std::uint32_t a = pick(2) == 0 ? pick(0xFFFFFFFF) : pick(0x13FFF);
      const Lookup l = At(a);
      ASSERT_EQ(l.attributes, model(a)) << std::hex << a << " round " << round;
      // Equal neighbours are merged: the range ends where the model changes.
      std::uint64_t end = 0x100000000ull;
      for (auto it = borders.upper_bound(a); it != borders.end(); ++it) {
        if (model(*it) != l.attributes) {
          end = *it;
          break;
        }
      }
      // Worked out in 64 bits, because an end of 2^32 does not fit into 32.
      const std::uint64_t expected = std::min<std::uint64_t>(end - a, 0x40000000);
      ASSERT_EQ(l.count, expected) << std::hex << a << " round " << round;
    }
  }
}

TEST_F(MapTest, ModuleAddressesAndTheRomSize) {
  RomModuleTable& modules = MAP_Modules();
  modules.descriptor = {0x0001, 0x0001, 0x10002, 0x10002};  // a 256K module, a 1024K module
  modules.configCode = {0, 0, 0, 0};
  modules.lineControl = {0, 0};
  EXPECT_EQ(MAP_RomSize(), 0x40000u + 0x100000u);
  std::uint8_t result[8] = {};
  MAP_FnRomSize(result, nullptr);
  EXPECT_EQ(result[2], 0x14);  // 0x140000 little-endian
  struct Case {
    std::uint32_t offset;
    AccessWord access;
    AccessWord translated;
    std::uint32_t count;
  };
  // The low part of the access word numbers the halves from 1, two to a module: 0x20000 bytes each
  // in the 256K module and 0x80000 in the 1024K one. The count is what is left of the half. Offset
  // 0x30000 lies beyond half 1, and half 5 beyond the four table entries; both lose their number
  // and get the count 0x40000000.
  for (const Case& c : {Case{0x100, 0x200001, 0x200001, 0x20000 - 0x100}, Case{0x30000, 0x200001, 0x200000, 0x40000000},
                        Case{0x100, 0x200003, 0x200003, 0x80000 - 0x100}, Case{0x100, 0x200005, 0x200000, 0x40000000}}) {
    const AddressValue a{c.offset, c.access};
    AddressValue translated;
    std::uint32_t count = 0;
    EXPECT_EQ(MAP_GetBlock(&a, &translated, &count), 0);
    EXPECT_EQ(translated.access, c.translated) << std::hex << c.access << " " << c.offset;
    EXPECT_EQ(count, c.count) << std::hex << c.access << " " << c.offset;
  }
}

// The link's channel-2 sender is the message layer's direct-link back-end;
// a recording one stands in for it.
struct SentPart {
  std::uint32_t select, length, address, access, count, lanes, laneOffset;
  std::uint8_t sub;
};
std::vector<SentPart> g_sent;
std::uint8_t g_replyStatus = 1;

// Copies the words as they stand at the moment of sending, because ZOV_ModuleAccess changes the
// same message between the lanes and afterwards. The answer is g_replyStatus, which a test sets to
// make a lane fail.
int RecordingLink(EmuMessage& m, std::uint32_t length, std::int32_t select) {
  g_sent.push_back(SentPart{static_cast<std::uint32_t>(select), length, m.Word(16), m.Word(20), m.Word(24),
                            m.Word(32), m.Word(36), m.Sub()});
  m.SetStatus(g_replyStatus);
  return 16;
}

class ModuleAccessTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    g_sent.clear();
    g_replyStatus = 1;
    EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &RecordingLink);
    RomModuleTable& modules = MAP_Modules();
    // Module 1 (256K type, large-type line control 0x5A), module 2 (1024K).
    modules.descriptor = {0x400011, 0x400012, 0x10021, 0x10022};
    modules.configCode = {0, 0, 0, 0};
    modules.lineControl = {0x5A, 0};
    message_ = std::make_unique<EmuMessage>();
  }
  void TearDown() override {
    EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
    MapTest::TearDown();
  }
  int Access(std::uint8_t code, std::uint32_t offset, AccessWord access, std::uint32_t count) {
    // The message is used again by later calls, so the lane words of the previous one must not
    // remain.
    std::memset(message_->bytes, 0, sizeof message_->bytes);
    message_->SetCode(code);
    message_->SetWord(16, offset);
    message_->SetWord(20, access);
    message_->SetWord(24, count);
    return ZOV_ModuleAccess(message_.get());
  }
  std::unique_ptr<EmuMessage> message_;
};

TEST_F(ModuleAccessTest, OneHalfGetsTheModuleAddressOfItsType) {
  struct Case {
    std::uint8_t code;
    std::uint32_t offset;
    AccessWord access;
    std::uint32_t select, address, length;
    std::uint8_t sub;
  };
  // Offset 0x100 goes to 0x20100 in half 1 of the first module and 0x80000 higher, to 0xA0100, in
  // half 2. The second module has no 0x20000 in its addresses: 0x100 and 0x80100. Code 11 adds the
  // count of 8 to the length, code 10 does not.
  for (const Case& c : {Case{10, 0x100, 0x200001, 0x11, 0x20100, 144, 0x5A},
                        Case{10, 0x30000, 0x200001, 0x11, 0xB0000, 144, 0x5A},
                        Case{11, 0x100, 0x200002, 0x12, 0xA0100, 144 + 8, 0},
                        Case{10, 0x100, 0x200003, 0x21, 0x100, 144, 0},
                        Case{10, 0x100, 0x200004, 0x22, 0x80100, 144, 0}}) {
    g_sent.clear();
    EXPECT_EQ(Access(c.code, c.offset, c.access, 8), 1);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].select, c.select);
    EXPECT_EQ(g_sent[0].address, c.address) << std::hex << c.access << " " << c.offset;
    EXPECT_EQ(g_sent[0].length, c.length);
    EXPECT_EQ(g_sent[0].sub, c.sub);
    EXPECT_EQ(g_sent[0].lanes, 1u);
    EXPECT_EQ(message_->Word(16), c.offset);  // the offset is restored
  }
}

TEST_F(ModuleAccessTest, InterleavedHalvesTakeTheirLanes) {
  // Two halves interleaved: offset 5 is lane 1 of word 2.
  EXPECT_EQ(Access(10, 5, 0x200001 | (2 << 16), 6), 1);
  ASSERT_EQ(g_sent.size(), 2u);
  // Offsets 5 to 10 are asked for. The first half holds the even ones, beginning with 6, which is
  // word 3 and byte 1 of the data, so 5 of the 6 bytes remain from there.
  EXPECT_EQ(g_sent[0].laneOffset, 1u);  // h = 0 - 1 < 0: next word
  EXPECT_EQ(g_sent[0].address, 0x20000u + 3);
  EXPECT_EQ(g_sent[0].count, 5u);
  EXPECT_EQ(g_sent[0].access & 0x100000, 0u);
  // The second half holds the odd offsets and begins with 5 itself: word 2, byte 0 of the data.
  // Its address carries the 0x80000 of the upper half, and bit 0x100000 of the access word is set
  // in this last part only.
  EXPECT_EQ(g_sent[1].laneOffset, 0u);
  EXPECT_EQ(g_sent[1].address, 0x20000u + 2 + 0x80000);
  EXPECT_EQ(g_sent[1].count, 6u);
  EXPECT_EQ(g_sent[1].access & 0x100000, 0x100000u);
  for (const SentPart& p : g_sent) {
    EXPECT_EQ(p.lanes, 2u);
    // With lanes the length includes the count for code 10 too.
    EXPECT_EQ(p.length, 144u + 6);
  }
  // Unlike an access to one half, this one does not bring back the caller's offset 5: word 16
  // keeps the word number 5 / 2 = 2. The count is 6 again and the lane word is back at 1.
  EXPECT_EQ(message_->Word(16), 2u);
  EXPECT_EQ(message_->Word(24), 6u);
  EXPECT_EQ(message_->Word(32), 1u);
}

TEST_F(ModuleAccessTest, FailuresEndTheLanesAndLanesBeyondTheTableAreRefused) {
  g_replyStatus = 7;
  EXPECT_EQ(Access(10, 0, 0x200001 | (2 << 16), 4), 7);
  // The status 7 of the first lane is returned and the second lane is not sent.
  EXPECT_EQ(g_sent.size(), 1u);
  g_sent.clear();
  // The back-end would succeed again, so the 28 below can only come from the check made before
  // sending.
  g_replyStatus = 1;
  EXPECT_EQ(Access(10, 0, 0x200003 | (3 << 16), 4), 28);  // halves 3 to 5 of 4
  EXPECT_EQ(Access(10, 0, 0x200005, 4), 28);
  EXPECT_TRUE(g_sent.empty());
}

}  // namespace
