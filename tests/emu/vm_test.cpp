// The memory image (VM:): pages, local answers and the executor of
// system-down connections.
#include <cstring>
#include <numeric>
#include <vector>

#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "cpu/dis.h"
#include "tests/support/emu_fixture.h"

namespace {

// Exercises the memory image, which is kept in pages of 64 KB and reached in three ways: through
// the general memory calls with VM access, through the VM_ calls, and through VM_ExecuteMessage,
// which answers whole messages in place of a target. Writing creates the pages it needs. A plain
// read stops where a page is missing, whereas the executor creates the page. The page count and
// the list of messages sent to the target show which of them did the work.
class VmTest : public EmuTest {};

TEST_F(VmTest, ALargeWriteCreatesEveryPageItTouches) {
  std::vector<std::uint8_t> data(0x20000);
  std::iota(data.begin(), data.end(), 0);
  // The write covers 0x1FFF0 to 0x3FFEF: the last 16 bytes of page 1, all of page 2 and all but 16
  // bytes of page 3. That makes three pages for two pages' worth of data.
  const AddressValue a{0x1FFF0, kAccessVM};
  EXPECT_EQ(EMU_WriteMemory(&a, 0x20000, 0, data.data(), 0), 1);
  EXPECT_EQ(VM_PageCount(), 3);
  for (std::uint32_t page : {0x1u, 0x2u, 0x3u}) {
    const AddressValue p{page << 16, kAccessVM};
    EXPECT_TRUE(VM_IsMapped(&p)) << page;
  }
  const AddressValue none{0x40000, kAccessVM};
  EXPECT_FALSE(VM_IsMapped(&none));
  std::vector<std::uint8_t> back(0x20000);
  EXPECT_EQ(EMU_ReadMemory(&a, back.data(), 0x20000), 1);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(target_.sent.empty());  // the image answered; nothing reached the target
}

TEST_F(VmTest, AReadStopsAtTheFirstMissingPage) {
  const AddressValue page{0x50000, kAccessVM};
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The last 8 bytes of page 5. A read of 16 from here runs on into page 6, which does not exist.
  const AddressValue tail{0x5FFF8, kAccessVM};
  VM_WriteFromMessage(&tail, 8, 1, bytes);
  EXPECT_TRUE(VM_IsMapped(&page));
  EmuMessage* m = VM_ReadToMessage(&tail, 16, 1);
  EXPECT_TRUE(EMU_IsDummyMessage(m));
  EXPECT_EQ(m->Status(), 114);
  // The bytes before the gap are delivered although the status is 114, so a caller has to look at
  // the status and not only at the data.
  EXPECT_EQ(std::memcmp(m->Payload(), bytes, 8), 0);
  std::uint8_t out[16];
  EXPECT_EQ(EMU_ReadMemory(&tail, out, 16), 114);
  EXPECT_STREQ(EMU_PendingKey(), "#emu_errvmnotvalid");
}

TEST_F(VmTest, TheExecutorAnswersMemoryMessagesFromTheImage) {
  EmuMessage m{};
  m.SetCode(10);
  m.SetWord(kEmuParam0, 0x70010);
  m.SetWord(kEmuParam2, 32);
  // Filled with a value other than 0, so the zero found afterwards must have come from the new
  // page.
  std::memset(m.Payload(), 0xEE, 32);
  // The length word pairs the bytes sent with the room for the reply. Here the reply is 144 bytes
  // of header and 32 of data, and the call returns that sum.
  EXPECT_EQ(VM_ExecuteMessage(m, EMU_LengthWord(36, 144 + 32), -1), 144 + 32);
  EXPECT_EQ(m.Status(), 1);
  EXPECT_EQ(m.ReplyLength(), 32);
  EXPECT_EQ(m.Payload()[0], 0);
  EXPECT_EQ(VM_PageCount(), 1);  // made on demand

  m.SetCode(11);
  m.SetWord(kEmuParam2, 4);
  std::memcpy(m.Payload(), "\x01\x02\x03\x04", 4);
  // A write is answered with 16 bytes and no data, whatever the count was.
  EXPECT_EQ(VM_ExecuteMessage(m, EMU_LengthWord(144 + 4, 36), -1), 16);
  const AddressValue a{0x70010, kAccessVM};
  std::uint32_t v = 0;
  EXPECT_EQ(EMU_ReadLong(&a, &v), 1);
  // The four bytes are read back with the lowest address as the least significant byte.
  EXPECT_EQ(v, 0x04030201u);

  // A count beyond the reply limit is cut to it.
  m.SetCode(10);
  m.SetWord(kEmuParam2, 0xFFFFFFFF);
  EXPECT_EQ(VM_ExecuteMessage(m, EMU_LengthWord(36, 144 + 64), -1), 144 + 64);
  EXPECT_EQ(m.ReplyLength(), 64);
}

TEST_F(VmTest, TheExecutorAnswersEachCode) {
  struct Case {
    std::uint8_t code;
    std::uint8_t status;
    int reply;
  };
  // Status 1 is success; 70 and 99 show that a refused code still gets an answer, a short one of
  // 16 bytes.
  const Case cases[] = {{2, 1, 148}, {3, 1, 16}, {81, 1, 16}, {8, 1, 128},  {44, 1, 128},
                        {29, 1, 144}, {32, 1, 144}, {70, 6, 16}, {99, 255, 16}, {1, 1, 128}};
  for (const Case& c : cases) {
    EmuMessage m{};
    m.SetCode(c.code);
    EXPECT_EQ(VM_ExecuteMessage(m, 0, -1), c.reply) << int(c.code);
    EXPECT_EQ(m.Status(), c.status) << int(c.code);
  }
  EmuMessage attach{};
  attach.SetCode(1);
  attach.SetSub(4);
  VM_ExecuteMessage(attach, 0, -1);
  EXPECT_EQ(attach.Status(), 1);
  // The attach message itself succeeds; the missing device shows only in the pending error.
  EXPECT_EQ(EMU_PendingCode(), 147);
  EXPECT_EQ(Key(), "#emu_errnodev");
}

TEST_F(VmTest, PagesAreFreedOneByOneOrAll) {
  const AddressValue a{0x10000, kAccessVM};
  const AddressValue b{0x30000, kAccessVM};
  const std::uint8_t x = 1;
  VM_WriteFromMessage(&a, 1, 1, &x);
  VM_WriteFromMessage(&b, 1, 1, &x);
  EXPECT_EQ(VM_PageCount(), 2);
  VM_FreePage(&a);
  EXPECT_EQ(VM_PageCount(), 1);
  EXPECT_FALSE(VM_IsMapped(&a));
  VM_Free();
  EXPECT_EQ(VM_PageCount(), 0);
}

TEST_F(VmTest, CopyingTheTargetFillsOnlyExistingPages) {
  VM_CopyTargetToImage();  // no pages: only the status text
  EXPECT_TRUE(target_.sent.empty());
  const AddressValue a{0x20000, kAccessVM};
  const std::uint8_t x = 0;
  // One byte is enough to create the whole page, which the copy can then fill.
  VM_WriteFromMessage(&a, 1, 1, &x);
  // The first and last byte of the page, to show that the copy reaches both ends.
  target_.memory[0x20000] = 0x42;
  target_.memory[0x2FFFF] = 0x43;
  VM_CopyTargetToImage();
  // The page is fetched in pieces of the payload limit; the added 1 is the shorter piece for the
  // remainder of the division.
  EXPECT_EQ(Sent(10).size(), 65536u / kEmuDefaultPayloadLimit + 1);
  std::uint8_t b = 0;
  EXPECT_EQ(EMU_ReadByte(&a, &b), 1);
  EXPECT_EQ(b, 0x42);
  const AddressValue last{0x2FFFF, kAccessVM};
  EXPECT_EQ(EMU_ReadByte(&last, &b), 1);
  EXPECT_EQ(b, 0x43);
  EXPECT_EQ(VM_PageCount(), 1);
}

}  // namespace

namespace {

// The disassembler reads its code through the display reads of the memory
// layer: code written into the image decodes from there.
TEST_F(VmTest, TheDisassemblerDecodesCodeFromTheImage) {
  const std::uint8_t code[8] = {0x3A, 0x88, 0x01, 0x00,   // nop
                                0x3A, 0x68, 0x00, 0x00};  // break 0 ... any further word
  // Not const, because disassembling moves the address on: from 0x10000 by the 4 bytes of the
  // instruction.
  AddressValue a{0x10000, kAccessVM};
  ASSERT_EQ(EMU_WriteMemory(&a, sizeof code, 0, code, 0), 1);
  std::uint8_t opcode[4] = {};
  DecodedInstruction d;
  ASSERT_EQ(DIS_DisassembleAt(a, opcode, 0, &d), 1);
  EXPECT_EQ(d.length, 4u);
  EXPECT_EQ(a.offset, 0x10004u);  // the address moves past the instruction
  EXPECT_EQ(std::memcmp(opcode, code, 4), 0);
  AddressValue missing{0x50000, kAccessVM};
  EXPECT_NE(DIS_DisassembleAt(missing, opcode, 0, &d), 1);  // no page there
}

}  // namespace
