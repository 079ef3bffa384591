// Memory access messages and the memory access layer against a recording
// target.
#include <cstring>
#include <numeric>
#include <vector>

#include "core/host/trap.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "tests/support/emu_fixture.h"
#include "emu/map.h"

namespace {

constexpr AccessWord kD = 0x21100000;
constexpr AccessWord kED = 0xA1100000;

class MemoryTest : public EmuTest {
 protected:
  void Fill(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(target_.memory.data() + at, bytes.data(), bytes.size());
  }
  static void Deny(std::uint32_t first, std::uint32_t last) {
    const AddressValue a{first, 0};
    const AddressValue b{last, 0};
    MAP_ApplyRange(0, &a, &b, kMapDenyAccess, kMapDenyAccess, 0, 0);
  }
};

TEST_F(MemoryTest, TheWidthFollowsTheAlignment) {
  struct Case {
    std::uint32_t offset;
    std::uint32_t count;
    int width;
    std::uint32_t sent;
  };
  const Case cases[] = {
      {0x1002, 6, 0, 2}, {0x1000, 8, 0, 4}, {0x1000, 8, 4, 4}, {0x1001, 4, 0, 1},
      {0x1000, 6, 0, 2}, {0x1004, 3, 0, 1}, {0x1000, 8, 1, 1},
  };
  std::vector<std::uint8_t> data(8, 0x5A);
  for (const Case& c : cases) {
    target_.sent.clear();
    const AddressValue a{c.offset, kD};
    EXPECT_EQ(EMU_WriteMemory(&a, c.count, c.width, data.data(), 0), 1);
    ASSERT_EQ(Sent(11).size(), 1u);
    EXPECT_EQ(Sent(11)[0].width, c.sent) << std::hex << c.offset << " " << c.count;
  }
}

TEST_F(MemoryTest, ARequestIsCutAtTheEndOfAMapRange) {
  const AddressValue a{0x0FF0, 0};
  const AddressValue b{0x0FFF, 0};
  MAP_ApplyRange(0, &a, &b, 0x8000, 0x8000, 0, 0);  // a border at 0x1000
  std::vector<std::uint8_t> bytes(32);
  std::iota(bytes.begin(), bytes.end(), 1);
  Fill(0xFF8, bytes);
  std::vector<std::uint8_t> out(32);
  const AddressValue at{0xFF8, kD};
  EXPECT_EQ(EMU_ReadMemory(&at, out.data(), 32), 1);
  const auto reads = Sent(10);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].offset, 0xFF8u);
  EXPECT_EQ(reads[0].count, 8u);
  EXPECT_EQ(reads[1].offset, 0x1000u);
  EXPECT_EQ(reads[1].count, 24u);
  EXPECT_EQ(out, bytes);
  // The access word went out resolved, the length words as specified.
  EXPECT_EQ(reads[0].access, kD);
  EXPECT_EQ(reads[0].lengthWord, EMU_LengthWord(36, 144 + 8));
}

TEST_F(MemoryTest, ALongRequestGoesOutInPayloadSizedMessages) {
  EMU_SetPayloadLimit(4096);
  std::vector<std::uint8_t> data(10000, 0x33);
  const AddressValue a{0x2000, kD};
  EXPECT_EQ(EMU_WriteMemory(&a, 10000, 0, data.data(), 0), 1);
  const auto writes = Sent(11);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].count, 4096u);
  EXPECT_EQ(writes[2].offset, 0x2000u + 8192u);
  EXPECT_EQ(writes[2].count, 10000u - 8192u);
  std::vector<std::uint8_t> back(10000);
  EXPECT_EQ(EMU_ReadMemory(&a, back.data(), 10000), 1);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Sent(10).size(), 3u);
}

TEST_F(MemoryTest, AForbiddenRangeIsRefusedWithZerosAndNeverTouchesTheTarget) {
  Deny(0x3000, 0x3FFF);
  Fill(0x3000, {1, 2, 3, 4});
  std::vector<std::uint8_t> out(4, 0xEE);
  const AddressValue a{0x3000, kD};
  EmuMessage* m = EMU_BuildReadMessage(&a, 4, 0, 0);
  EXPECT_TRUE(EMU_IsDummyMessage(m));
  EXPECT_EQ(m->Status(), 115);
  EXPECT_EQ(m->Payload()[0], 0);
  EXPECT_EQ(m->Word(kEmuParam2), 4u);
  EXPECT_EQ(EMU_ReadMemory(&a, out.data(), 4), 115);
  EXPECT_EQ(EMU_WriteMemory(&a, 4, 0, out.data(), 0), 115);
  EXPECT_TRUE(target_.sent.empty());
  EXPECT_EQ(EMU_PendingCode(), 115);
}

TEST_F(MemoryTest, VerifyFindsTheFirstDifference) {
  std::vector<std::uint8_t> expect(16);
  std::iota(expect.begin(), expect.end(), 0);
  Fill(0x4000, expect);
  target_.memory[0x400F] = 0xFF;
  const AddressValue a{0x4000, kD};
  EmuMessage* m = EMU_BuildWriteMessage(&a, 16, 0, expect.data(), 2, 0);
  EXPECT_EQ(m->Status(), 15);
  EXPECT_EQ(m->Word(kEmuParam0), 0x400Fu);
  EXPECT_EQ(EMU_CompleteMessage(m), 15);
  EXPECT_STREQ(EMU_PendingArgument(), "  D:0000400F");
  EXPECT_TRUE(Sent(11).empty());  // verify only: nothing written

  // Write and verify: written, then compared.
  target_.memory[0x400F] = 0xFF;
  m = EMU_BuildWriteMessage(&a, 16, 0, expect.data(), 1, 0);
  EXPECT_EQ(EMU_CompleteMessage(m), 1);
  EXPECT_EQ(Sent(11).size(), 1u);
}

TEST_F(MemoryTest, CompareModeRecordsOnlyTheFirstDifference) {
  EMU_SetPayloadLimit(16);
  std::vector<std::uint8_t> source(48, 0);
  target_.memory[0x5005] = 1;   // first chunk
  target_.memory[0x5021] = 1;   // third chunk
  const AddressValue a{0x5000, kD};
  EmuMessage* m = EMU_BuildWriteMessage(&a, 48, 0, source.data(), 3, 0);
  EXPECT_EQ(m->Status(), 1);  // the last chunk's own status
  EXPECT_EQ(Sent(10).size(), 3u);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x5005u);
  EXPECT_EQ(EMU_CoreState().trackProgram.address.offset, 0x5005u);
}

TEST_F(MemoryTest, FillsRepeatTheirPattern) {
  const std::uint8_t pattern[3] = {0xA, 0xB, 0xC};
  const AddressValue start{0x6000, kD};
  const AddressValue end{0x6007, kD};
  EXPECT_EQ(EMU_CompleteMessage(EMU_BuildFillMessage(&start, &end, 3, 4, pattern, 0, 0)), 1);
  const auto writes = Sent(11);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].data, (std::vector<std::uint8_t>{0xA, 0xB, 0xC, 0xA, 0xB, 0xC, 0xA, 0xB}));
  EXPECT_EQ(writes[0].width, 4u);  // start and count are multiples of 4
  const AddressValue odd{0x6006, kD};
  const std::uint8_t word[2] = {0x12, 0x34};
  EXPECT_EQ(EMU_CompleteMessage(EMU_BuildFillMessage(&start, &odd, 2, 4, word, 0, 0)), 1);
  EXPECT_EQ(Sent(11)[1].width, 1u);  // 7 bytes: chosen from alignment
  EXPECT_EQ(Sent(11)[1].data, (std::vector<std::uint8_t>{0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12}));
}

TEST_F(MemoryTest, TypedAccessInTargetByteOrder) {
  Fill(0x7000, {1, 2, 3, 4, 5, 6, 7, 8});
  const AddressValue a{0x7000, kD};
  std::uint64_t q = 0;
  EXPECT_EQ(EMU_ReadQuad(&a, &q), 1);
  EXPECT_EQ(q, 0x0807060504030201u);
  EXPECT_EQ(EMU_ReadQuadBE(&a, &q), 1);
  EXPECT_EQ(q, 0x0102030405060708u);
  std::uint16_t w = 0;
  EXPECT_EQ(EMU_ReadWordBE(&a, &w), 1);
  EXPECT_EQ(w, 0x0102);
  std::uint32_t t = 0;
  EXPECT_EQ(EMU_ReadTByte(&a, &t), 1);
  EXPECT_EQ(t, 0x030201u);
  EXPECT_EQ(EMU_WriteTByte(&a, 0x123456), 1);
  EXPECT_EQ(Sent(11).back().data, (std::vector<std::uint8_t>{0x56, 0x34, 0x12}));
  EXPECT_EQ(Sent(11).back().width, 3u);

  EMU_CoreState().targetLittleEndian = 0;
  Fill(0x7000, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(EMU_ReadQuad(&a, &q), 1);
  EXPECT_EQ(q, 0x0102030405060708u);
  EXPECT_EQ(EMU_WriteTByte(&a, 0x123456), 1);
  EXPECT_EQ(Sent(11).back().data, (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
  std::uint32_t l = 0;
  EXPECT_EQ(EMU_WriteLong(&a, 0xCAFEF00D), 1);
  EXPECT_EQ(EMU_ReadLong(&a, &l), 1);
  EXPECT_EQ(l, 0xCAFEF00Du);
  EXPECT_EQ(EMU_ReadLongLE(&a, &l), 1);
  EXPECT_EQ(l, 0x0DF0FECAu);
  std::uint64_t v = 0;
  EXPECT_EQ(EMU_ReadTargetValue(&a, &v, 2), 1);
  EXPECT_EQ(v, 0xCAFEu);
  std::uint8_t host[4];
  EXPECT_EQ(EMU_ReadHostOrder(&a, host, 4), 1);
  EXPECT_EQ(LoadU32LE(host), 0xCAFEF00Du);
}

TEST_F(MemoryTest, DisplayReadsUseWholeWordsAndNoRoomInTheCallersBuffer) {
  Fill(0x8000, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  std::uint8_t out[5];
  const AddressValue a{0x8002, kD};
  EXPECT_EQ(EMU_ReadMemoryForDisplay(a, out, 5), 1);
  const auto reads = Sent(10);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].offset, 0x8000u);
  EXPECT_EQ(reads[0].count, 8u);
  EXPECT_EQ(reads[0].width, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5), (std::vector<std::uint8_t>{2, 3, 4, 5, 6}));
}

TEST_F(MemoryTest, ExtendingADisplayBuffer) {
  Fill(0x9000, {9, 8, 7, 6, 5, 4});
  std::uint8_t have[2] = {0x77, 0x66};
  const AddressValue a{0x9000, kD};
  std::uint8_t* b = EMU_ExtendReadBuffer(&a, have, 2, 6);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 6), (std::vector<std::uint8_t>{0x77, 0x66, 7, 6, 5, 4}));
  EXPECT_EQ(EMU_ExtendReadBuffer(&a, have, 2, 2), have);
  EXPECT_EQ(Raised([&] { EMU_ExtendReadBuffer(&a, have, 2, 4096); }), "#emu_errtime");
}

TEST_F(MemoryTest, AStatusMapMarksTheForbiddenUnit) {
  Deny(0xA004, 0xA007);
  Fill(0xA000, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  std::vector<std::uint8_t> out(12, 0xEE);
  std::vector<std::uint8_t> map(12, 0);
  const AddressValue a{0xA000, kD};
  EmuMessage* m = EMU_BuildReadMessage(&a, 12, 4, 0);
  EXPECT_EQ(EMU_ReadMemoryStatusMap(&a, 12, m, out.data(), map.data()), 1);
  EXPECT_EQ(map, (std::vector<std::uint8_t>{1, 1, 1, 1, 115, 115, 115, 115, 1, 1, 1, 1}));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[8], 3);
}

TEST_F(MemoryTest, AReplyLongerThanAskedCopiesNothing) {
  target_.extraCount = 4;
  std::vector<std::uint8_t> out(8, 0xEE);
  const AddressValue a{0xB000, kD};
  EXPECT_EQ(EMU_ReadMemory(&a, out.data(), 8), 153);
  EXPECT_STREQ(EMU_PendingKey(), "!!Internal Error EMU_CmdMemoryReadPost");
  EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0xEE));
}

TEST_F(MemoryTest, NoAccessWhileTheSystemIsDown) {
  EMU_System().systemState = kSysDown;
  std::uint8_t out[4];
  const AddressValue a{0xC000, kD};
  EXPECT_EQ(EMU_ReadMemory(&a, out, 4), kEmuStatusNoBackEnd);
  EXPECT_TRUE(target_.sent.empty());
}

TEST_F(MemoryTest, RunningTargetsAreNotDisturbedWithoutPermission) {
  EMU_System().runState = 1;
  std::uint8_t out[4];
  const AddressValue a{0xC000, kD};
  EXPECT_EQ(EMU_ReadMemory(&a, out, 4), 6);
  EXPECT_TRUE(target_.sent.empty());
  // With CPU access enabled an E-class access stops the target briefly.
  EMU_System().cpuAccess = kCpuAccessEnable;
  const AddressValue e{0xC000, kED};
  EXPECT_EQ(EMU_ReadMemory(&e, out, 4), 1);
  EXPECT_EQ(Sent(10).size(), 1u);
  EXPECT_EQ(Sent(10)[0].access & kAccessE, 0u);  // no dual-port path here
  EXPECT_EQ(EMU_System().runState, 1);           // restarted
  EXPECT_EQ(EMU_System().spotStops, 0);
}

TEST_F(MemoryTest, QueueModesDecideBetweenDualPortAndSpotAccess) {
  EMU_AllocateQueue(true);
  EMU_SelectMessageEntry(0x40);  // a queue mode without dual-port access
  EMU_System().runState = 1;
  std::uint8_t out[4];
  const AddressValue e{0xD000, kED};
  // Neither CPU access nor a map range that may be read while running.
  EXPECT_EQ(EMU_ReadMemory(&e, out, 4), 22);
  EXPECT_TRUE(target_.sent.empty());
  EMU_System().cpuAccess = kCpuAccessEnable;
  EXPECT_EQ(EMU_ReadMemory(&e, out, 4), 1);
  ASSERT_EQ(Sent(10).size(), 1u);
  EXPECT_EQ(Sent(10)[0].access & (kAccessE | kAccessSpot), kAccessE | kAccessSpot);
  EXPECT_EQ(EMU_System().spotMarker, 2);
}

TEST_F(MemoryTest, DirectOperationsSkipTheMap) {
  Deny(0xE000, 0xEFFF);
  Fill(0xE000, {0x78, 0x56, 0x34, 0x12});
  const AddressValue a{0xE000, kD};
  std::uint32_t v = 0;
  EXPECT_EQ(EMU_ReadLongDirect(&a, &v), 1);
  EXPECT_EQ(v, 0x12345678u);
  const std::uint32_t w = 0xAABBCCDD;
  EXPECT_EQ(EMU_WriteLongDirect(&a, &w), 1);
  EXPECT_EQ(target_.memory[0xE000], 0xDD);
  EXPECT_TRUE(EMU_CoreState().targetWritten);
}

}  // namespace

namespace {

class PatchTest : public MemoryTest {};

TEST_F(PatchTest, BreakpointCodeIsWrittenVerifiedAndFetched) {
  Fill(0xF000, {1, 2, 3, 4});
  const AddressValue a{0xF000, 0x11100000};
  std::uint8_t saved[4] = {};
  EXPECT_EQ(EMU_PatchBreakpointCode(&a, saved, 0, 4, 4), 1);  // fetch
  EXPECT_EQ(std::vector<std::uint8_t>(saved, saved + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(EMU_PatchBreakpointCode(&a, saved, 0x003B6FFA, 2 | 1, 4), 1);  // write the code, verify
  EXPECT_EQ(target_.memory[0xF000], 0xFA);
  EXPECT_EQ(Sent(11).back().access, 0x11000000u);  // resolved to the program class
  EXPECT_EQ(EMU_PatchBreakpointCode(&a, saved, 0x003B6FFA, 8, 4), 1);
  target_.memory[0xF002] = 0;
  EXPECT_EQ(EMU_PatchBreakpointCode(&a, saved, 0x003B6FFA, 8, 4), 42);
  EXPECT_EQ(EMU_FailingAddress().offset, 0xF002u);
  EXPECT_EQ(EMU_PatchBreakpointCode(&a, saved, 0, 0, 0), 42);
}

TEST_F(PatchTest, ThePagerHeaderIsValidOnlyWithItsMagic) {
  EMU_PagerHeader().address = AddressValue{0x10000, 0};
  const std::uint32_t words[5] = {0x20000, 300, 0, 7, 0x50323054};
  for (int i = 0; i < 5; ++i) StoreU32LE(target_.memory.data() + 0x10000 + 4 * i, words[i]);
  int changed = 0;
  EXPECT_EQ(EMU_ReadPagerHeader(&changed), 1);
  EXPECT_TRUE(EMU_PagerHeader().valid);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(EMU_PagerHeader().slots, 256u);
  EXPECT_EQ(EMU_ReadPagerHeader(&changed), 1);
  EXPECT_EQ(changed, 0);
  target_.memory[0x10000 + 16] = 0;  // a wrong magic
  EXPECT_EQ(EMU_ReadPagerHeader(&changed), 1);
  EXPECT_FALSE(EMU_PagerHeader().valid);
}

}  // namespace
