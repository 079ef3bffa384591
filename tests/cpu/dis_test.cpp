// The NIOS II decoder: texts, flags, targets and accesses.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/host/bytes.h"

#include "tests/cpu/cpu_test.h"

namespace {

struct DecodeCase {
  // Also becomes part of the test's name, so it must stay unique after everything but letters and
  // digits has been turned into an underscore.
  const char* what;
  std::uint32_t word;
  std::uint32_t address;
  const char* text;
  std::uint32_t flags;
  // In the rows below 0 stands for no access, 1 for a load and 2 for a store; the width is in
  // bytes and is compared only when there is an access.
  std::uint8_t accessKind;
  std::uint8_t accessWidth;
};

// Texts pad the mnemonic to ten columns, even without operands. Branch targets count from the next
// instruction, so br with 8 at 0x1000 shows 0x1000 + 4 + 8 = 0x100C. A call takes its top four
// bits from its own address: 0x10 << 2 at 0x12345678 gives 0x10000040. In custom, bits 14 to 16
// choose general registers, shown as r, over custom ones, shown as c.
const DecodeCase kDecodeCases[] = {
    {"nop", 0x0001883A, 0x1000, "nop       ", 0, 0, 0},
    {"add with B = 0 is mov", RWord(0x31, 3, 0, 2), 0x1000, "mov       r2,r3", 0, 0, 0},
    {"add", RWord(0x31, 3, 4, 2), 0x1000, "add       r2,r3,r4", 0, 0, 0},
    {"addi with A = 0 is movi", IWord(0x04, 0, 5, 0xFFFF), 0x1000, "movi      r5,-0x1", 0, 0, 0},
    {"ori with A = 0 is movui", IWord(0x14, 0, 2, 0xFFFF), 0x1000, "movui     r2,0xFFFF", 0, 0, 0},
    {"ori with A != 0 is signed", IWord(0x14, 3, 2, 0xFFFF), 0x1000, "ori       r2,r3,-0x1", 0, 0, 0},
    {"orhi with A = 0 is movhi", IWord(0x34, 0, 2, 0x8000), 0x1000, "movhi     r2,0x8000", 0, 0, 0},
    {"andi shows signed", IWord(0x0C, 3, 2, 0x8000), 0x1000, "andi      r2,r3,-0x8000", 0, 0, 0},
    {"backward branch to itself", IWord(0x26, 2, 3, 0xFFFC), 0x1000, "beq       r2,r3,0x1000", 0x1002, 0, 0},
    {"branch target 0", IWord(0x1E, 2, 3, 0xFFFC), 0x0, "bne       r2,r3,0x0", 0x1008, 0, 0},
    {"br", IWord(0x06, 0, 0, 8), 0x1000, "br        0x100C", 0x1001, 0, 0},
    {"call keeps the region", JWord(0x00, 0x10), 0x12345678, "call      0x10000040", 0x1041, 0, 0},
    {"jmpi", JWord(0x01, 0x3FFFFFF), 0x0, "jmpi      0xFFFFFFC", 0x1001, 0, 0},
    {"ldhu", IWord(0x0B, 3, 2, 0xFFFC), 0x1000, "ldhu      r2,-0x4(r3)", 0, 1, 2},
    {"ldb", IWord(0x07, 27, 2, 4), 0x1000, "ldb       r2,0x4(r27)", 0, 1, 1},
    {"ldwio", IWord(0x37, 1, 2, 0), 0x1000, "ldwio     r2,0x0(r1)", 0, 1, 4},
    {"stw", IWord(0x15, 3, 2, 8), 0x1000, "stw       r2,0x8(r3)", 0, 2, 4},
    {"sthio", IWord(0x2D, 3, 2, 8), 0x1000, "sthio     r2,0x8(r3)", 0, 2, 2},
    {"stbio", IWord(0x25, 3, 2, 8), 0x1000, "stbio     r2,0x8(r3)", 0, 2, 1},
    {"flushd has no access", IWord(0x3B, 3, 0, 4), 0x1000, "flushd    0x4(r3)", 0, 0, 0},
    {"break without number", RWord(0x34, 0, 0, 30, 0), 0x1000, "break     ", 0x100, 0, 0},
    {"break 3", RWord(0x34, 0, 0, 30, 3), 0x1000, "break     0x3", 0x100, 0, 0},
    {"custom registers", IWord(0x32, 3, 4, 0) | (2u << 17) | (5u << 6), 0x1000,
     "custom    0x5,c2,c3,c4", 0, 0, 0},
    {"custom general registers", IWord(0x32, 3, 4, 0) | (2u << 17) | (0xFFu << 6) | (7u << 14), 0x1000,
     "custom    0xFF,r2,r3,r4", 0, 0, 0},
    {"callr", RWord(0x1D, 9, 0, 31), 0x1000, "callr     r9", 0x1044, 0, 0},
    {"jmp", RWord(0x0D, 9, 0, 0), 0x1000, "jmp       r9", 0x4, 0, 0},
    {"trap", RWord(0x2D, 0, 0, 29), 0x1000, "trap      ", 0x4, 0, 0},
    {"trap keeps its number", RWord(0x2D, 0, 0, 29, 5), 0x1000, "trap      0x5", 0x4, 0, 0},
    {"trap 31", RWord(0x2D, 0, 0, 29, 31), 0x1000, "trap      0x1F", 0x4, 0, 0},
    {"ret", RWord(0x05, 31, 0, 0), 0x1000, "ret       ", 0x14, 0, 0},
    {"bret", RWord(0x09, 30, 0, 0), 0x1000, "bret      ", 0x14, 0, 0},
    {"eret", RWord(0x01, 29, 30, 0), 0x1000, "eret      ", 0x01000014, 0, 0},
    {"nextpc", RWord(0x1C, 0, 0, 9), 0x1000, "nextpc    r9", 0x1000, 0, 0},
    {"rdctl", RWord(0x26, 0, 0, 2, 3), 0x1000, "rdctl     r2,ctl3", 0, 0, 0},
    {"wrctl", RWord(0x2E, 3, 0, 0, 0), 0x1000, "wrctl     ctl0,r3", 0, 0, 0},
    {"slli", RWord(0x12, 3, 0, 2, 31), 0x1000, "slli      r2,r3,0x1F", 0, 0, 0},
    {"undefined OP", 0xFFFFFFFF, 0x1000, "undef     0xFFFFFFFF", 0x80, 0, 0},
    {"undefined OPX", RWord(0x15, 1, 0, 2), 0x1000, "undef     0x804A83A", 0x80, 0, 0},
    {"wrprs", RWord(0x14, 1, 0, 2), 0x1000, "wrprs     r2,r1", 0, 0, 0},
    {"rdprs", IWord(0x38, 1, 2, 4), 0x1000, "rdprs     r2,r1,0x4", 0, 0, 0},
    {"rdprs shows signed", IWord(0x38, 3, 2, 0xFFFC), 0x1000, "rdprs     r2,r3,-0x4", 0, 0, 0},
};

class DecoderEdges : public CpuTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecoderEdges, TextFlagsAndAccess) {
  const DecodeCase& c = GetParam();
  const Listing l = Format(c.word, c.address);
  EXPECT_EQ(l.text, c.text);
  EXPECT_EQ(l.d.flags, c.flags);
  EXPECT_EQ(l.d.length, 4u);
  EXPECT_EQ(l.d.operandColumn, 10u);
  EXPECT_EQ(l.d.accesses[0].kind, c.accessKind);
  // Without an access the width is not checked, so the zero in such rows makes no promise about
  // that field.
  if (c.accessKind) {
    EXPECT_EQ(l.d.accesses[0].width, c.accessWidth);
  }
  // None of the rows has a second access, and the list must show its end right after the first
  // entry.
  EXPECT_EQ(l.d.accesses[1].kind, 0);
  EXPECT_EQ(l.d.endMark, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DecoderEdges, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                           // The test framework accepts only letters, digits and underscores in a
                           // parameter name. The cast to unsigned char is needed because isalnum
                           // is undefined for negative values.
                           std::string n;
                           for (const char* p = info.param.what; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST_F(CpuTest, TargetRuleComputesOrMovesFlagsUp) {
  DecodedInstruction d;
  // Values that no decode here produces, so it shows whether the decoder wrote the two fields or
  // left them alone.
  d.target = 0x5555;
  d.targetAccess = 0x6666;
  const WordBytes beq(IWord(0x26, 2, 3, 0xFFFC));
  DIS_DecodeOpcode(AddressValue{0x1000, 0x11100000}, beq.b, 0, d);
  // 0x1000 + 4 - 4 is the branch itself. The target takes over the access word of the
  // instruction's address.
  EXPECT_EQ(d.target, 0x1000u);
  EXPECT_EQ(d.targetAccess, 0x11100000u);
  EXPECT_EQ(d.flags, 0x1002u);

  // A target that computes to 0 is "no target": the bits move up.
  DIS_DecodeOpcode(AddressValue{0x0, 0x11100000}, beq.b, 0, d);
  // The same word at address 0 computes 0 + 4 - 4 = 0. The field is written with 0, replacing the
  // earlier 0x1000, and the flag 0x2 turns into 0x8.
  EXPECT_EQ(d.target, 0u);
  EXPECT_EQ(d.flags, 0x1008u);

  // Without a computed target the record keeps what it held.
  d.target = 0x5555;
  d.targetAccess = 0x6666;
  const WordBytes add(RWord(0x31, 1, 2, 3));
  DIS_DecodeOpcode(AddressValue{0x1000, 0x11100000}, add.b, 0, d);
  // The decoder does not clear the target for an instruction without one. A caller that reuses a
  // record must go by the flags, since the old target is still there.
  EXPECT_EQ(d.target, 0x5555u);
  EXPECT_EQ(d.targetAccess, 0x6666u);
}

TEST_F(CpuTest, RequestBitsOtherThanNoTextChangeNothing) {
  // One word each for a branch with a target, a load with an access, an undefined word and an
  // indirect call, so that flags, target and access list are all compared.
  const std::uint32_t words[] = {IWord(0x26, 2, 3, 0x10), IWord(0x17, 3, 2, 8), 0xFFFFFFFF,
                                 RWord(0x1D, 9, 0, 31)};
  for (std::uint32_t w : words) {
    const Listing base = Format(w, 0x2000, 100, 0);
    // The last value, 0x9E, sets the five single bits together. The byte code request is left out
    // because it selects another decoder.
    for (std::uint32_t request : {0x2u, 0x4u, 0x8u, 0x10u, 0x80u, 0x9Eu}) {
      const Listing l = Format(w, 0x2000, 100, request);
      EXPECT_TRUE(l.d == base.d) << std::hex << w << " " << request;
      EXPECT_EQ(l.text, base.text);
    }
  }
}

// DIS_DecodeOpcode fills in the decoded fields but has no text to measure, so the 77 must survive
// while the length is set to 4.
TEST_F(CpuTest, DecodeOnlyLeavesTextsAlone) {
  DecodedInstruction d;
  d.textLength = 77;
  const WordBytes w(RWord(0x31, 3, 4, 2));
  DIS_DecodeOpcode(AddressValue{0x1000, 0}, w.b, 0, d);
  EXPECT_EQ(d.textLength, 77u);
  EXPECT_EQ(d.length, 4u);
}

TEST_F(CpuTest, BigEndianTargetReadsTheWordTheOtherWayRound) {
  const BigEndianTarget bigEndian;
  // Most significant byte first, these bytes form 0x0001883A, the nop. The object above has to be
  // in scope during the call for that reading to apply.
  const std::uint8_t bytes[4] = {0x00, 0x01, 0x88, 0x3A};
  char text[40];
  char sym[40];
  DecodedInstruction d;
  DIS_FormatInstruction(AddressValue{0, 0}, bytes, 0, text, sym, 40, d);
  EXPECT_EQ(std::string(text, d.textLength), "nop       ");
}

TEST_F(CpuTest, TextsStayInsideSmallBuffers) {
  // Gives add r12,r13,r14, which takes 21 characters with the padding, so each of the capacities
  // below cuts it: some within the mnemonic column, 12 within the operands.
  const WordBytes w(RWord(0x31, 13, 14, 12));
  for (std::size_t cap : {0u, 1u, 5u, 10u, 12u}) {
    char text[32];
    char sym[32];
    std::memset(text, 'Z', sizeof text);
    std::memset(sym, 'Z', sizeof sym);
    DecodedInstruction d;
    // The spans cover only the first cap characters of larger arrays, so a write past the limit
    // hits a Z and is seen instead of damaging the stack. A terminating zero counts as such a
    // write too. The width of 100 leaves the span as the only limit.
    DIS_FormatInstruction(AddressValue{0x1000, 0}, w.b, 0, std::span<char>(text, cap),
                          std::span<char>(sym, cap), 100, d);
    EXPECT_LE(d.textLength, cap);
    EXPECT_LE(d.symTextLength, cap);
    for (std::size_t i = cap; i < sizeof text; ++i) {
      EXPECT_EQ(text[i], 'Z');
      EXPECT_EQ(sym[i], 'Z');
    }
  }
}

TEST_F(CpuTest, ByteCodeRequestsGoToTheByteCodeDecoder) {
  // The bytes 3A 88 01 00 are "nop" as a NIOS II word, "astore 0x88" as
  // Java byte code.
  const Listing java = Format(0x0001883A, 0x1000, 100, 0, 0x000B0000);  // the J: space
  EXPECT_EQ(java.d.length, 2u);
  EXPECT_EQ(java.text, "astore             0x88");
  // Here the address has its usual access word, so the request bit alone must select the byte code
  // decoder, with the same result as the J: space.
  const Listing forced = Format(0x0001883A, 0x1000, 100, kDisRequestByteCode);
  EXPECT_EQ(forced.d.length, 2u);
  EXPECT_EQ(forced.text, "astore             0x88");
}

TEST_F(CpuTest, DisassembleAtReturnsTheReadStatusUnchanged) {
  // There is no target to read the code from here: the read fails.
  AddressValue a{0x1000, 0x11100000};
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  DecodedInstruction d;
  // After a failed read the address, the record and the caller's bytes must all be as they were,
  // which the 77 and the bytes 1 to 4 make visible.
  d.length = 77;
  EXPECT_EQ(DIS_DisassembleAt(a, bytes, 0, &d), kCpuReadNoTarget);
  EXPECT_EQ(a.offset, 0x1000u);
  EXPECT_EQ(d.length, 77u);
  EXPECT_EQ(bytes[0], 1);
  // An empty span and a null record are accepted on this path as well; the status comes back just
  // the same.
  EXPECT_EQ(DIS_DisassembleAt(a, {}, 0, nullptr), kCpuReadNoTarget);
}

// The locations a load or store refers to: rA + the sign-extended
// displacement in the access's width, then rA and rB as registers.
TEST_F(CpuTest, LoadsAndStoresReferToTheirOperandAndRegisters) {
  std::uint32_t regs[32] = {};
  // Each register holds a different value, so a wrong base register shows up in the computed
  // address: r4 holds 0x10000400 and r27 holds 0x10001B00.
  for (std::uint32_t i = 0; i < 32; ++i) regs[i] = 0x10000000u + 0x100u * i;
  // Chosen to overflow 32 bits: 0xFFFFFFF0 + 0x20 must wrap to 0x10.
  regs[9] = 0xFFFFFFF0u;
  struct Case {
    const char* what;
    std::uint32_t word;
    // The order counts: the memory operand first, then rA, then rB.
    std::vector<DisReference> expected;
  };
  // A register reference has its number as the address, 0 as the access and a width of 4, whatever
  // the width of the load or store.
  const auto reg = [](std::uint32_t n) { return DisReference{n, 0, 4}; };
  const auto mem = [](std::uint32_t at, std::uint32_t width) { return DisReference{at, kAccessData, width}; };
  // Two rows are special. For r0 the base counts as zero although the array holds 0x10000000
  // there, so the operand is 0x7000. When rA and rB are the same register it is listed once.
  const Case cases[] = {
      {"ldb", IWord(0x07, 4, 2, 0xFFF4), {mem(0x10000400u - 12, 1), reg(4), reg(2)}},
      {"ldbu", IWord(0x03, 4, 2, 3), {mem(0x10000403u, 1), reg(4), reg(2)}},
      {"ldh", IWord(0x0F, 5, 3, 0x7FFE), {mem(0x10000500u + 0x7FFE, 2), reg(5), reg(3)}},
      {"ldhu", IWord(0x0B, 5, 3, 0x8000), {mem(0x10000500u - 0x8000, 2), reg(5), reg(3)}},
      {"ldw", IWord(0x17, 27, 2, 8), {mem(0x10001B08u, 4), reg(27), reg(2)}},
      {"ldbio", IWord(0x27, 1, 2, 0), {mem(0x10000100u, 1), reg(1), reg(2)}},
      {"ldbuio", IWord(0x23, 1, 2, 1), {mem(0x10000101u, 1), reg(1), reg(2)}},
      {"ldhio", IWord(0x2F, 1, 2, 2), {mem(0x10000102u, 2), reg(1), reg(2)}},
      {"ldhuio", IWord(0x2B, 1, 2, 4), {mem(0x10000104u, 2), reg(1), reg(2)}},
      {"ldwio", IWord(0x37, 1, 2, 0xFFFC), {mem(0x100000FCu, 4), reg(1), reg(2)}},
      {"stb", IWord(0x05, 3, 6, 1), {mem(0x10000301u, 1), reg(3), reg(6)}},
      {"sth", IWord(0x0D, 3, 6, 2), {mem(0x10000302u, 2), reg(3), reg(6)}},
      {"stw", IWord(0x15, 3, 6, 0xFFF8), {mem(0x100002F8u, 4), reg(3), reg(6)}},
      {"stbio", IWord(0x25, 3, 6, 0), {mem(0x10000300u, 1), reg(3), reg(6)}},
      {"sthio", IWord(0x2D, 3, 6, 0), {mem(0x10000300u, 2), reg(3), reg(6)}},
      {"stwio", IWord(0x35, 3, 6, 0), {mem(0x10000300u, 4), reg(3), reg(6)}},
      {"the address wraps", IWord(0x17, 9, 2, 0x20), {mem(0x10u, 4), reg(9), reg(2)}},
      {"absolute through r0", IWord(0x17, 0, 2, 0x7000), {mem(0x7000u, 4), reg(0), reg(2)}},
      {"one register for rA and rB", IWord(0x17, 2, 2, 4), {mem(0x10000204u, 4), reg(2)}},
      {"addi refers to nothing", IWord(0x04, 3, 2, 4), {}},
      {"flushd refers to nothing", IWord(0x3B, 3, 0, 4), {}},
      {"branch refers to nothing", IWord(0x26, 2, 3, 0xFFFC), {}},
      {"undefined", 0xFFFFFFFF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint8_t code[4];
    StoreU32LE(code, c.word);
    DisReference table[kDisReferenceMax];
    // The table has room for the largest result, so here the count is not cut short by the
    // capacity.
    const std::size_t n = DIS_MemoryReferences(AddressValue{0x1000, 0x11100000}, code, regs, table);
    EXPECT_EQ(std::vector<DisReference>(table, table + n), c.expected);
    // Without the registers the operand's address is unknown.
    const std::size_t k = DIS_MemoryReferences(AddressValue{0x1000, 0x11100000}, code, nullptr, table);
    // Only the operand at the front drops out when the registers are unknown; rA and rB are still
    // listed. The test for an empty list matters because begin() + 1 on an empty vector is
    // undefined.
    const std::vector<DisReference> registers =
        c.expected.empty() ? c.expected : std::vector<DisReference>(c.expected.begin() + 1, c.expected.end());
    EXPECT_EQ(std::vector<DisReference>(table, table + k), registers);
  }
  // A shorter table takes the first ones; fewer than four bytes are no instruction.
  std::uint8_t code[4];
  StoreU32LE(code, IWord(0x15, 3, 6, 0));
  DisReference one[1];
  // The instruction has three references; with room for one, the count returned is the number
  // stored and not the number found.
  ASSERT_EQ(DIS_MemoryReferences(AddressValue{0x1000, 0x11100000}, code, regs, one), 1u);
  EXPECT_EQ(one[0], (DisReference{0x10000300u, kAccessData, 4}));
  EXPECT_EQ(DIS_MemoryReferences(AddressValue{0x1000, 0x11100000}, std::span<const std::uint8_t>(code, 3), regs,
                                 one),
            0u);
  // On a big-endian target the word is read most significant byte first.
  const BigEndianTarget big;
  // Reading in the wrong order would give a different instruction. The displacement 0xFFFE is -2,
  // so the operand is 0x10000500 - 2 = 0x100004FE.
  StoreU32BE(code, IWord(0x0F, 5, 3, 0xFFFE));
  DisReference table[kDisReferenceMax];
  ASSERT_EQ(DIS_MemoryReferences(AddressValue{0x1000, 0x11100000}, code, regs, table), 3u);
  EXPECT_EQ(table[0], (DisReference{0x100004FEu, kAccessData, 2}));
}

// The target layer's code reader: what it returns is decoded, and a failed
// read's status comes back unchanged with nothing decoded.
struct CodeReadCase {
  const char* what;
  int status;
  // What DIS_DisassembleAt must return: 1 after a completed read, otherwise the reader's own
  // status.
  int expected;
  // The address moves on by the instruction's 4 bytes after a decode and stays where it was after
  // a failed read.
  std::uint32_t offsetAfter;
};

// ServeAdd is a plain function without state of its own, so the test sets its status and reads
// back the requested offset through these two globals.
std::uint32_t g_codeRequested = 0;
int g_codeStatus = 0;

// Copies at most 4 bytes, as the source holds no more, whatever count asks for. It fills the
// destination even when it then reports a failure, so the caller has to go by the status and not
// by the bytes.
int ServeAdd(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) {
  g_codeRequested = address.offset;
  const WordBytes w(RWord(0x31, 2, 3, 1));  // add r1,r2,r3
  std::memcpy(destination, w.b, std::min<std::uint32_t>(count, 4));
  return g_codeStatus;
}

TEST_F(CpuTest, DisassembleAtReadsTheCodeThroughTheTargetHook) {
  const CodeReadCase cases[] = {
      {"read", kCpuReadDone, 1, 0x2004},
      {"failed read", 9, 9, 0x2000},
  };
  const CpuTargetHooks saved = CPU_TargetHooks();
  // Starts from a copy of the current hooks so that only the code reader is replaced.
  CpuTargetHooks hooks = saved;
  hooks.readCode = &ServeAdd;
  CPU_SetTargetHooks(hooks);
  for (const CodeReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_codeStatus = c.status;
    // Reset for each row; otherwise the 0x2000 left by the previous row would pass for a call that
    // was not made.
    g_codeRequested = 0;
    AddressValue a{0x2000, 0x11100000};
    std::uint8_t bytes[4] = {};
    DecodedInstruction d;
    EXPECT_EQ(DIS_DisassembleAt(a, bytes, 0, &d), c.expected);
    EXPECT_EQ(g_codeRequested, 0x2000u);
    EXPECT_EQ(a.offset, c.offsetAfter);
    if (c.expected == 1) {
      EXPECT_EQ(d.length, 4u);
      EXPECT_EQ(bytes[0], WordBytes(RWord(0x31, 2, 3, 1)).b[0]);
    }
  }
  // The loop uses only EXPECT checks. A failing ASSERT would return from the test before this line
  // and leave the fake reader installed.
  CPU_SetTargetHooks(saved);
}

// ---- Symbolic text ------------------------------------------------------------------------------

// A symbol layer that knows a few names; it cuts names as the real one does.
struct FakeSymbols {
  // reg selects the question: -1 asks for a name of the value itself, -2 for a name of the
  // register whose number is in value, and a real register number for a name at that base plus
  // value. The result is the number of characters written, without a terminator, and 0 means no
  // name.
  static int Lookup(char* dst, const AddressValue& place, std::uint32_t value, int reg, int width) {
    if (width <= 0) return 0;
    const char* name = nullptr;
    if (reg == -1 && value == 0x2000) name = "first_symbol_of_20ch";
    if (reg == -1 && value == 0x40) name = "small";
    if (reg == -2 && value == 3) name = "variable_in_r3_of_20";
    // Answers only for the instruction's own address with an access word of 0. Format passes
    // 0x11100000, so this also checks that the formatter hands over the place without it.
    if (reg == -2 && value == 4 && place.offset == 0x1000 && place.access == 0) name = "counter";
    // The displacement arrives sign-extended to 32 bits: the field 0xFFF8 becomes 0xFFFFFFF8.
    if (reg == 27 && value == 0xFFFFFFF8u) name = "local";
    if (!name) return 0;
    const int n = static_cast<int>(std::strlen(name));
    if (n <= width) {
      std::memcpy(dst, name, n);
      return n;
    }
    // A name that is too long keeps width - 1 characters and ends in the mark 0x1D, filling the
    // width exactly. With a width of 1 only the mark is left.
    std::memcpy(dst, name, width - 1);
    dst[width - 1] = 0x1D;
    return width;
  }
};

class SymbolicText : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    // Must come after the base SetUp, because KVN_ResetAll puts the registered lookup back and
    // would replace the fake.
    DIS_Settings().symbolLookup = &FakeSymbols::Lookup;
  }
};

TEST_F(CpuTest, TheRegisteredSymbolLookupIsWhatAResetGivesBack) {
  const DisSymbolLookup registered = DIS_Settings().symbolLookup;  // the start-up one, if any
  DIS_RegisterSymbolLookup(&FakeSymbols::Lookup);
  // Emptied on purpose, so that finding the fake again after the reset proves it was restored and
  // not merely left in place.
  DIS_Settings().symbolLookup = nullptr;
  KVN_ResetAll();
  EXPECT_EQ(DIS_Settings().symbolLookup, &FakeSymbols::Lookup);
  EXPECT_EQ(Format(RWord(0x31, 4, 5, 2)).sym, "r2,counter,r5");
  // A registration survives KVN_ResetAll, so TearDown would not remove the fake; later tests would
  // see it if it were not replaced here.
  DIS_RegisterSymbolLookup(registered);
  KVN_ResetAll();
  EXPECT_EQ(DIS_Settings().symbolLookup, registered);
}

TEST_F(SymbolicText, NamesReplaceRegistersImmediatesAndTargets) {
  EXPECT_EQ(Format(RWord(0x31, 4, 5, 2)).sym, "r2,counter,r5");
  EXPECT_EQ(Format(IWord(0x04, 0, 2, 0x40)).sym, "r2,small");
  // An immediate without a name is shown in signed decimal, 0xFFF0 as -16, where the plain text
  // uses hexadecimal.
  EXPECT_EQ(Format(IWord(0x04, 5, 2, 0xFFF0)).sym, "r2,r5,-16");
  EXPECT_EQ(Format(IWord(0x17, 27, 2, 0xFFF8)).sym, "r2,local(r27)");
  EXPECT_EQ(Format(IWord(0x17, 5, 2, 0xFFF8)).sym, "r2,-8(r5)");
  // 0x1000 + 4 + 0x0FFC = 0x2000, the address that has the long name.
  EXPECT_EQ(Format(IWord(0x06, 0, 0, 0x0FFC), 0x1000).sym, "first_symbol_of_20ch");
  EXPECT_EQ(Format(JWord(0x00, 0x10), 0x1000).sym, "small");
  // The plain text never shows names.
  EXPECT_EQ(Format(RWord(0x31, 4, 5, 2)).text, "add       r2,r4,r5");
}

TEST_F(SymbolicText, EmptyWhenNothingSymbolic) {
  // None of these registers has a name in the fake layer. A caller has to look at the first
  // character to learn that the symbolic text is empty, since the length alone does not tell;
  // Format does so.
  const Listing regs = Format(RWord(0x31, 1, 2, 5));
  EXPECT_EQ(regs.sym, "");
  EXPECT_GT(regs.d.symTextLength, 0u);  // the length is kept; the text is marked empty
  EXPECT_EQ(Format(IWord(0x26, 2, 5, 0x10)).sym, "");  // a branch target without a symbol
  EXPECT_EQ(Format(0xFFFFFFFF).sym, "");
}

TEST_F(SymbolicText, ZeroWidthFindsNoNames) {
  // With names available 0x40 would read "small"; at width 0 the lookup finds none and the number
  // appears in decimal. The text is still written, though it is longer than the width.
  EXPECT_EQ(Format(IWord(0x04, 0, 2, 0x40), 0x1000, 0).sym, "r2,64");
}

// Builds the text FakeSymbols produces for a cut name. The width must be at least 1, and the name
// must have at least width - 1 characters.
std::string Cut(const char* name, int width) {
  return std::string(name, width - 1) + '\x1D';
}

TEST_F(SymbolicText, OneFieldShrinksByTheExcess) {
  // "r2," and a 20-character name in width 12: the name gets 12 - 3 = 9.
  const Listing l = Format(IWord(0x04, 0, 2, 0x2000), 0x1000, 12);
  // The full text would be 3 + 20 = 23 characters, 11 too many, and the single name gives up all
  // of them at once: 20 - 11 = 9.
  EXPECT_EQ(l.sym, "r2," + Cut("first_symbol_of_20ch", 9));
  EXPECT_EQ(l.d.symTextLength, 12u);
}

TEST_F(SymbolicText, SeveralFieldsShrinkOneCharacterPerPass) {
  // r2, two 20-character names: 3 + w + 1 + w fits 30 at w = 13.
  const Listing l = Format(IWord(0x04, 3, 2, 0x2000), 0x1000, 30);
  // Both names are cut to the same width, so each step shortens the text by two: 32 characters at
  // a width of 14 and 30 at 13.
  EXPECT_EQ(l.sym, "r2," + Cut("variable_in_r3_of_20", 13) + "," + Cut("first_symbol_of_20ch", 13));
  EXPECT_EQ(l.d.symTextLength, 30u);
}

TEST_F(SymbolicText, ShrinkingStopsAfterElevenPasses) {
  // Width 20 would need w = 8, but ten shrinks leave w = 10.
  const Listing l = Format(IWord(0x04, 3, 2, 0x2000), 0x1000, 20);
  EXPECT_EQ(l.sym, "r2," + Cut("variable_in_r3_of_20", 10) + "," + Cut("first_symbol_of_20ch", 10));
  // 3 + 10 + 1 + 10 = 24, more than the 20 asked for. The width is a goal and not a bound; what
  // protects the buffer is its own size.
  EXPECT_EQ(l.d.symTextLength, 24u);
}

TEST_F(SymbolicText, ShrinkingStopsAtTwoCharactersPerField) {
  const Listing l = Format(IWord(0x04, 3, 2, 0x2000), 0x1000, 6);
  // A field keeps at least one character and the mark. That makes 3 + 2 + 1 + 2 = 8 characters,
  // again more than the width of 6.
  EXPECT_EQ(l.sym, "r2," + Cut("variable_in_r3_of_20", 2) + "," + Cut("first_symbol_of_20ch", 2));
}

// ---- Bad input ------------------------------------------------------------------------------------

TEST_F(SymbolicText, EveryOpAndOpxWithRandomFieldsDecodes) {
  std::mt19937 gen(7);
  auto rng = [&] { return static_cast<std::uint32_t>(gen()); };
  char text[64];
  char sym[64];
  for (std::uint32_t op = 0; op < 64; ++op) {
    for (std::uint32_t opx = 0; opx < 64; ++opx) {
      for (int k = 0; k < 8; ++k) {
        std::uint32_t w = rng() & ~0x3Fu;
        // OP 0x3A has its second opcode in bits 11 to 16, which are replaced by opx. For any other
        // OP those bits belong to the operands and stay random, so the inner loop simply adds more
        // words.
        w = op == 0x3A ? ((w & ~(63u << 11)) | (opx << 11) | op) : (w | op);
        DecodedInstruction d;
        DIS_FormatInstruction(AddressValue{rng(), 0}, WordBytes(w).b, 0, text, sym,
                              static_cast<int>(rng() % 40), d);
        ASSERT_EQ(d.length, 4u);
        ASSERT_LE(d.textLength, sizeof text);
        ASSERT_LE(d.symTextLength, sizeof sym);
        // Even an undefined word gets its mnemonic padded to the ten columns before the operands.
        ASSERT_GE(d.textLength, 10u);
        const bool undefined = std::strncmp(text, "undef", 5) == 0;
        // The text and the flag must agree in both directions: no defined instruction may be
        // flagged, and no undefined one may lack the flag.
        ASSERT_EQ(undefined, (d.flags & kDisFlagUndefined) != 0) << std::hex << w;
      }
    }
  }
}

TEST_F(CpuTest, TheStackPointerEffectOfAnInstruction) {
  struct Case {
    const char* what;
    std::uint32_t word;
    DisStackEffect effect;
    // The signed number of bytes added to the stack pointer; 0 for every effect other than
    // kAdjust.
    std::int32_t delta;
  };
  constexpr std::uint32_t kSp = 27;
  constexpr std::uint32_t kFp = 28;
  // Only addi with sp as both source and destination has a known amount: 0xFFEC is -20. Any other
  // write to sp is kOther, and merely reading it is kNone, so stw sp does not count although sp is
  // in the field that a load would write. For custom, bit 14 decides whether rC names the real
  // register 27.
  const Case cases[] = {
      {"addi sp, sp, -20 (a frame)", IWord(0x04, kSp, kSp, 0xFFEC), DisStackEffect::kAdjust, -20},
      {"addi sp, sp, 8 (its release)", IWord(0x04, kSp, kSp, 8), DisStackEffect::kAdjust, 8},
      {"addi fp, sp, 12", IWord(0x04, kSp, kFp, 12), DisStackEffect::kNone, 0},
      {"stw sp, 0(r2)", IWord(0x15, 2, kSp, 0), DisStackEffect::kNone, 0},
      {"stw ra, 16(sp)", IWord(0x15, kSp, 31, 16), DisStackEffect::kNone, 0},
      {"ldw sp, 0(sp)", IWord(0x17, kSp, kSp, 0), DisStackEffect::kOther, 0},
      {"movhi sp, 0x1004", IWord(0x34, 0, kSp, 0x1004), DisStackEffect::kOther, 0},
      {"addi sp, r2, 4", IWord(0x04, 2, kSp, 4), DisStackEffect::kOther, 0},
      {"mov sp, fp", RWord(0x31, kFp, 0, kSp), DisStackEffect::kOther, 0},
      {"sub sp, sp, r8", RWord(0x39, kSp, 8, kSp), DisStackEffect::kOther, 0},
      {"mov fp, sp", RWord(0x31, kSp, 0, kFp), DisStackEffect::kNone, 0},
      {"beq sp, r2", IWord(0x26, kSp, 2, 8), DisStackEffect::kNone, 0},
      {"wrctl status, sp", RWord(0x2E, kSp, 0, 0, 0), DisStackEffect::kNone, 0},
      {"custom writing rC = sp", IWord(0x32, 3, 4, 0) | (kSp << 17) | (1u << 14), DisStackEffect::kOther, 0},
      {"custom into a custom register 27", IWord(0x32, 3, 4, 0) | (kSp << 17), DisStackEffect::kNone, 0},
      {"call", JWord(0x00, 0x10), DisStackEffect::kNone, 0},
  };
  for (const Case& c : cases) {
    std::int32_t delta = 0;
    EXPECT_EQ(DIS_StackPointerEffect(WordBytes(c.word).b, &delta), c.effect) << c.what;
    EXPECT_EQ(delta, c.delta) << c.what;
  }
}

TEST_F(CpuTest, RandomWordsDecodeWithinTheirBuffers) {
  std::mt19937 gen(11);
  auto rng = [&] { return static_cast<std::uint32_t>(gen()); };
  // Smaller than some results need, so that cutting is exercised along with decoding.
  char text[24];
  char sym[16];
  for (int i = 0; i < 400000; ++i) {
    const std::uint32_t w = rng();
    DecodedInstruction d;
    // Odd rounds only decode, with random access and request bits, and so reach the byte code
    // decoder as well. Even rounds format text with access 0 and the byte code bit masked out.
    if (i & 1) {
      DIS_DecodeOpcode(AddressValue{rng(), rng()}, WordBytes(w).b, rng(), d);
    } else {
      // The width runs from -50 to 249, which takes in negative values and values far beyond the
      // buffers; the lengths must stay within the arrays in either case.
      DIS_FormatInstruction(AddressValue{rng(), 0}, WordBytes(w).b, rng() & ~0x200u, text, sym,
                            static_cast<int>(rng() % 300) - 50, d);
      ASSERT_LE(d.textLength, sizeof text);
      ASSERT_LE(d.symTextLength, sizeof sym);
    }
    // Byte code (the J: space, request bit 0x200) from one word: at most
    // the 5 bytes of an instruction whose operands fit in the word.
    ASSERT_TRUE(d.length >= 1 && d.length <= 5) << d.length;
  }
}

}  // namespace
