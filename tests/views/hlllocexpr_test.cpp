// Location expressions (read, write and print), frame registers, register
// values through their locations, and built-in functions called with
// values.  The target is the built-in simulator with cn.elf loaded for the
// basic types; memory at 0x10004000 holds the bytes 0..255.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/zevfunc.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hlllocexpr.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/dwarf.h"
#include "symbols/symbuild.h"
#include "symbols/symcallsite.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "emu/map.h"
#include "views/varframe.h"
#include "window/winout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The byte at kBase + n is n itself, so a program that ends with this address plus n as its
// location shows n in a one-byte read.
constexpr std::uint32_t kBase = 0x10004000;     // bytes 0..255
// In memory the first word is the bytes 20 40 00 10, low byte first. A one-byte dereference
// therefore gives 0x20, a two-byte one 0x4020, and an eight-byte one has 0xAABBCCDD in its high
// half, which must not reach the address.
constexpr std::uint32_t kPointer = 0x10004200;  // holds kBase + 0x20, then 0xAABBCCDD
constexpr std::uint32_t kDenied = 0x10006010;   // the memory map refuses it

// ---- Building programs ----

Bytes Op(std::uint8_t op) { return {op}; }
// Takes the bytes by value and hands back the longer copy, low byte first. WithWord({0x0C},
// 0x10004000) gives 0C 00 40 00 10: an operation with one word operand is five bytes long, which
// is what the branch targets in the tables are counted from.
Bytes WithWord(Bytes b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes ConstU(std::uint32_t v) { return WithWord({0x0C}, v); }
Bytes ConstS(std::int32_t v) { return WithWord({0x0D}, static_cast<std::uint32_t>(v)); }
// The low word goes before the high word, so the operand is a 64-bit little-endian number and the
// operation takes nine bytes. Operation 0x0E prints as constu and 0x0F as consts.
Bytes Const8(std::uint8_t op, std::uint64_t v) {
  return WithWord(WithWord({op}, static_cast<std::uint32_t>(v)), static_cast<std::uint32_t>(v >> 32));
}
// An address is stored eight bytes wide. The upper word is zero here, and leaving it out would
// make the operations after it part of the operand.
Bytes Addr(std::uint32_t a) { return WithWord(WithWord({0x03}, a), 0); }
Bytes Reg(std::uint8_t r) { return {0x90, r}; }
Bytes Breg(std::uint8_t r, std::int32_t offset) { return WithWord({0x92, r}, static_cast<std::uint32_t>(offset)); }
Bytes Piece(std::uint32_t n) { return WithWord({0x93}, n); }
Bytes DerefSize(std::uint8_t n) { return {0x94, n}; }
Bytes Pick(std::uint8_t n) { return {0x15, n}; }
Bytes BitPiece(std::uint32_t size, std::uint32_t offset) { return WithWord(WithWord({0x9D}, size), offset); }
// The target is a byte offset from the start of the program, not a distance from the branch.
// Putting an operation in front of a branch therefore means recounting its target.
Bytes Bra(std::uint32_t target) { return WithWord({0x28}, target); }  // the little-endian target's order
Bytes Skip(std::uint32_t target) { return WithWord({0x2F}, target); }
Bytes StackValue() { return {0x9F}; }
Bytes EntryValue(std::uint32_t key) { return WithWord({0xF3}, key); }

// Operations without an operand, one byte each. They carry the opcode numbers of the DWARF
// standard, while the layout of the operands in the helpers above is the program's own.
enum : std::uint8_t {
  kDeref = 0x06, kDup = 0x12, kDrop = 0x13, kOver = 0x14, kSwap = 0x16, kRot = 0x17, kAbs = 0x19, kAnd = 0x1A,
  kDiv = 0x1B, kMinus = 0x1C, kMod = 0x1D, kMul = 0x1E, kNeg = 0x1F, kNot = 0x20, kOr = 0x21, kPlus = 0x22,
  kShl = 0x24, kShr = 0x25, kShra = 0x26, kXor = 0x27, kEq = 0x29, kGe = 0x2A, kGt = 0x2B, kLe = 0x2C, kLt = 0x2D,
  kNe = 0x2E,
};

// The parts, ended by the zero byte.
Bytes Program(std::initializer_list<Bytes> parts, bool terminate = true) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  // Leaving out the zero makes a program that runs off its end, which the evaluator has to report
  // as malformed (-1) and not as a finished location.
  if (terminate) out.push_back(0);
  return out;
}
// A program whose computed value n is an offset into the bytes 0..255: it
// reads n back with one byte at kBase + n.
Bytes Offset(std::initializer_list<Bytes> parts) {
  // The base goes in first and stays at the bottom while the parts run, so the parts must leave
  // exactly one value above it for the final plus. It also moves each part back by five bytes: a
  // branch to the first part has the target 5.
  Bytes out = ConstU(kBase);
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  out.push_back(kPlus);
  out.push_back(0);
  return out;
}

// A table entry as the symbol database holds it.
class Code {
 public:
  // The storage is made of 64-bit words so that the header placed in it is aligned. The division
  // rounds down and the two extra words make up for it: 17 bytes in all give 17 / 8 + 2 = 4 words,
  // or 32 bytes.
  explicit Code(const Bytes& bytes) : storage_((sizeof(LocationCode) + bytes.size()) / 8 + 2) {
    code_ = new (storage_.data()) LocationCode{nullptr, static_cast<std::uint32_t>(bytes.size())};
    // The program bytes lie directly behind the header. An empty vector may have a null data
    // pointer, which memcpy must not be given even for a length of zero.
    if (!bytes.empty()) std::memcpy(code_->bytes(), bytes.data(), bytes.size());
  }
  const LocationCode* get() const { return code_; }

 private:
  std::vector<std::uint64_t> storage_;
  // Points into storage_, so the vector must keep its buffer for as long as the pointer from get()
  // is in use.
  LocationCode* code_ = nullptr;
};

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

// Gives each test a running simulator and a hand-made frame. The two are separate on purpose:
// reads through Eval take registers from frame_, while writes end up in the simulator's registers,
// where TargetRegister looks for them. Equal register numbers in the two therefore need not hold
// equal values.
class LocationTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    // The context is in place before HLL_ExprContextInit runs, and TearDown clears the pointer
    // only after HLL_ExprContextFree, so that both calls work with this test's context.
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "");
    Bytes bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    Fill(kBase, bytes);
    Fill(kPointer, {0x20, 0x40, 0x00, 0x10, 0xDD, 0xCC, 0xBB, 0xAA});
    // The range runs from 0x10006010 to 0x1000604F. Evaluations that touch it must return status
    // 115 instead of reading data.
    const AddressValue from{kDenied, 0};
    const AddressValue to{kDenied + 0x3F, 0};
    ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
    // The digits of registers 5 to 7 all differ, so a swapped byte order, a wrong register or a
    // wrong half shows up in the bytes read.
    frame_.words[5] = 0x11223344;
    frame_.words[6] = 0x55667788;
    frame_.words[7] = 0x99AABBCC;
    // Register 27 is the stack pointer (it prints as SP). With kBase in it, a based register with
    // offset 8 reads the bytes 8, 9, 10, 11.
    frame_.words[27] = kBase;
    // Word 86 says that the frame is valid. When it is 0, register reads raise the error whose
    // status number stands in word 87, as InvalidFrameRaises checks.
    frame_.words[86] = 1;
    // The mask has one bit for each register bit, and a set bit means that the frame knows it. The
    // evaluator returns status 37 for registers that are masked out.
    std::fill(std::begin(mask_.words), std::end(mask_.words), 0xFFFFFFFFu);
    mask_.words[7] = 0;  // not saved by the frame
  }
  void TearDown() override {
    // The register context belongs to the simulator and outlives the test. Clearing it takes away
    // the values and the valid mark that StopHere or a test put there.
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    std::fill(regs, regs + kRegContextWords, 0u);
    // CallerFramesComeFromTheProvider installs a provider. It is taken out here so that later
    // tests start with no caller frames.
    HLL_SetFrameProvider(nullptr);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }

  // Runs f and returns the key of the error it raised, or an empty string if it ran to its end. An
  // error that left no key gives "?", so it can't be taken for success. An ASSERT inside f leaves
  // only f: the test around it goes on.
  static std::string KeyOf(const std::function<void()>& f) {
    if (HLL_Try(f)) return "";
    return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
  }

  // Evaluates a program against frame_ and mask_ and requires that no error is raised. Statuses
  // such as 37 and 115 are return values here, not raised errors. A test that expects a raised
  // error has to call SYM_EvalLocation through KeyOf itself.
  int Eval(const Bytes& program, int mode, std::uint8_t* buffer, std::int32_t offset, std::int32_t length,
           std::int32_t* covered) {
    const Code code(program);
    // A value that no table expects, so an evaluation that is cut short by an error can't pass as
    // a real result.
    int result = -99;
    const std::string key =
        KeyOf([&] { result = SYM_EvalLocation(code.get(), mode, &frame_, &mask_, buffer, offset, length, covered); });
    EXPECT_EQ(key, "");
    return result;
  }

  // Sends the window output into a local buffer while the program is printed. Print mode runs
  // without a frame, a mask or a data buffer, since the operations are listed and not executed.
  static std::string Printed(const Bytes& program, int* result) {
    char buffer[600] = {};
    // One byte less than the buffer is offered, so the last zero stays in place and strlen finds
    // an end even when the text fills the rest.
    WIN_OutputToBuffer(buffer, sizeof buffer - 1);
    const Code code(program);
    *result = SYM_EvalLocation(code.get(), kLocationPrint, nullptr, nullptr, nullptr, 0, 0, nullptr);
    WIN_ResetOutput();
    return std::string(buffer, std::strlen(buffer));
  }

  // The registers the simulator holds now.
  static std::uint32_t TargetRegister(int index) {
    // Fetches the block from the simulator before indexing it, so the value returned is what the
    // target holds and not what was left in the context by an earlier fetch.
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    EMU_FetchRegisterBlock(kRegCurrent, regs, 1);
    return regs[index];
  }
  static void StopHere() {
    // Fetches the registers and then marks the context as valid, as if the target had stopped.
    // Tests that write registers or place values in the context call this first; values placed
    // before it would be overwritten by the fetch.
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    EMU_FetchRegisterBlock(kRegCurrent, regs, 1);
    regs[kRegWordValid] = 1;
  }

  // The frame that the programs are evaluated in. Tests may change it freely, since it is a member
  // and each test gets a new fixture.
  RegisterSnapshot frame_;
  RegisterSnapshot mask_;
  HllContext context_;
};

// ---- Reading -----------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  Bytes program;
  // The wanted part of the object: offset and length count bytes of the object, and the first
  // wanted byte goes to the start of the buffer.
  std::int32_t offset;
  std::int32_t length;
  // 1 means that the wanted bytes were located, 0 that they were not or not all of them, -1 that
  // the program is malformed. Larger numbers are statuses of a failed read: 37 for a register the
  // frame does not know, 115 for memory refused by the map.
  int result;
  Bytes bytes;  // the buffer's first bytes afterwards (0xEE: untouched)
  // How far the wanted range was worked through, counted from the offset. It is not a count of
  // bytes written: with the skipped register piece it is 4 although the first two bytes keep 0xEE.
  std::int32_t covered;
};

// Most arithmetic cases let the result pick its own byte. Signed division rounds towards zero: 20
// + (-17 / 5) is 20 - 3 = 17. The rot case turns 1, 10, 100 into 100, 1, 10, then 1 - 10 = -9 and
// 100 - 9 = 91. Shift counts differ by direction: a left shift by 64 gives 0, while a right shift
// takes its count modulo 64, so 67 shifts by 3 and 0x80 becomes 16.
TEST_F(LocationTest, ProgramsReachEveryResult) {
  // This value divided by -1 does not fit into 64 bits and has to wrap to itself. Adding it once
  // more gives 0 modulo 2^64, and the 5 added last is the byte read.
  const std::uint64_t kMin64 = 0x8000000000000000ull;
  Bytes deep = ConstU(kBase);
  for (int i = 0; i < 256; ++i) deep.push_back(kDup);  // 257 entries: full
  // Copied while deep still lacks its ending zero. Otherwise the extra dup would stand behind the
  // end of the program and never run.
  Bytes over = deep;
  over.push_back(kDup);  // 258
  deep.push_back(0);
  over.push_back(0);
  // The three endless programs give 0 and not -1, because a limit on the jumps ends them. For the
  // loop that grows the stack this matters: each round adds one entry, so after 100 jumps it holds
  // about 100 entries, well below the 257 at which an overflow would make it malformed.
  const std::vector<ReadCase> cases = {
      // Registers and pieces.
      {"register", Program({Reg(5)}), 0, 4, 1, {0x44, 0x33, 0x22, 0x11}, 4},
      {"two register pieces", Program({Reg(5), Piece(4), Reg(6), Piece(4)}), 0, 8, 1,
       {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}, 8},
      {"second piece only", Program({Reg(5), Piece(4), Reg(6), Piece(4)}), 4, 4, 1, {0x88, 0x77, 0x66, 0x55}, 4},
      {"based register and piece", Program({Breg(27, 8), Piece(4)}), 0, 4, 1, {8, 9, 10, 11}, 4},
      {"memory piece begun before the offset", Program({ConstU(kBase), Piece(8)}), 2, 4, 1, {2, 3, 4, 5}, 4},
      {"memory then register", Program({ConstU(kBase + 16), Piece(2), Reg(5), Piece(4)}), 0, 6, 1,
       {16, 17, 0x44, 0x33, 0x22, 0x11}, 6},
      {"register piece before the offset is skipped", Program({Reg(5), Piece(4), ConstU(kBase), Piece(4)}), 2, 4, 1,
       {0xEE, 0xEE, 0, 1}, 4},
      {"bit piece in a register", Program({Reg(5), BitPiece(8, 8)}), 0, 4, 1, {0x44, 0x33, 0x22, 0x11}, 4},
      {"bit piece in memory", Program({ConstU(kBase + 3), BitPiece(8, 0)}), 0, 2, 1, {3, 4}, 2},
      {"address", Program({Addr(kBase + 7)}), 0, 1, 1, {7}, 1},
      {"deref", Program({ConstU(kPointer), Op(kDeref)}), 0, 1, 1, {0x20}, 1},
      {"deref_size 1", Offset({ConstU(kPointer), DerefSize(1)}), 0, 1, 1, {0x20}, 1},
      {"deref_size 2", Program({ConstU(kPointer), DerefSize(2), ConstU(0x10000000), Op(kPlus)}), 0, 1, 1, {0x20}, 1},
      {"deref_size 8 keeps the low word", Program({ConstU(kPointer), DerefSize(8)}), 0, 1, 1, {0x20}, 1},
      {"a full stack", deep, 0, 1, 1, {0}, 1},
      // Arithmetic, each leaving an offset into the bytes 0..255.
      {"minus", Offset({ConstU(7), ConstU(3), Op(kMinus)}), 0, 1, 1, {4}, 1},
      {"mul", Offset({ConstU(3), ConstU(5), Op(kMul)}), 0, 1, 1, {15}, 1},
      {"signed div", Offset({ConstU(20), ConstS(-17), ConstU(5), Op(kDiv), Op(kPlus)}), 0, 1, 1, {17}, 1},
      {"mod", Offset({ConstU(17), ConstU(5), Op(kMod)}), 0, 1, 1, {2}, 1},
      {"most negative / -1 wraps", Offset({Const8(0x0F, kMin64), ConstS(-1), Op(kDiv), Const8(0x0F, kMin64),
                                           Op(kPlus), ConstU(5), Op(kPlus)}),
       0, 1, 1, {5}, 1},
      {"most negative mod -1", Offset({Const8(0x0F, kMin64), ConstS(-1), Op(kMod), ConstU(6), Op(kPlus)}), 0, 1, 1,
       {6}, 1},
      {"abs", Offset({ConstS(-9), Op(kAbs)}), 0, 1, 1, {9}, 1},
      {"neg", Offset({ConstU(30), ConstU(9), Op(kNeg), Op(kPlus)}), 0, 1, 1, {21}, 1},
      {"not", Offset({Const8(0x0E, 0xFFFFFFFFFFFFFFF0ull), Op(kNot)}), 0, 1, 1, {15}, 1},
      {"and", Offset({ConstU(0x3C), ConstU(0x0F), Op(kAnd)}), 0, 1, 1, {12}, 1},
      {"or", Offset({ConstU(0x30), ConstU(0x03), Op(kOr)}), 0, 1, 1, {0x33}, 1},
      {"xor", Offset({ConstU(0x0F), ConstU(0x05), Op(kXor)}), 0, 1, 1, {10}, 1},
      {"shl", Offset({ConstU(3), ConstU(2), Op(kShl)}), 0, 1, 1, {12}, 1},
      {"shl by 64", Offset({ConstU(5), ConstU(64), Op(kShl)}), 0, 1, 1, {0}, 1},
      {"shr", Offset({ConstU(0x80), ConstU(3), Op(kShr)}), 0, 1, 1, {16}, 1},
      {"shr modulo 64", Offset({ConstU(0x80), ConstU(67), Op(kShr)}), 0, 1, 1, {16}, 1},
      {"shra", Offset({ConstU(40), ConstS(-64), ConstU(2), Op(kShra), Op(kPlus)}), 0, 1, 1, {24}, 1},
      {"eq", Offset({ConstU(3), ConstU(3), Op(kEq)}), 0, 1, 1, {1}, 1},
      {"ne", Offset({ConstU(3), ConstU(3), Op(kNe)}), 0, 1, 1, {0}, 1},
      {"lt is signed", Offset({ConstS(-1), ConstU(1), Op(kLt)}), 0, 1, 1, {1}, 1},
      {"le", Offset({ConstU(2), ConstU(1), Op(kLe)}), 0, 1, 1, {0}, 1},
      {"gt is signed", Offset({ConstS(-1), ConstU(1), Op(kGt)}), 0, 1, 1, {0}, 1},
      {"ge", Offset({ConstU(1), ConstU(1), Op(kGe)}), 0, 1, 1, {1}, 1},
      {"dup", Offset({ConstU(7), Op(kDup), Op(kPlus)}), 0, 1, 1, {14}, 1},
      {"over", Offset({ConstU(2), ConstU(5), Op(kOver), Op(kPlus), Op(kPlus)}), 0, 1, 1, {9}, 1},
      {"pick", Offset({ConstU(1), ConstU(2), ConstU(3), Pick(2), Op(kMinus), Op(kPlus), Op(kPlus)}), 0, 1, 1, {5}, 1},
      {"swap", Offset({ConstU(3), ConstU(10), Op(kSwap), Op(kMinus)}), 0, 1, 1, {7}, 1},
      {"rot", Offset({ConstU(1), ConstU(10), ConstU(100), Op(kRot), Op(kMinus), Op(kPlus)}), 0, 1, 1, {91}, 1},
      {"drop", Offset({ConstU(4), ConstU(99), Op(kDrop)}), 0, 1, 1, {4}, 1},
      {"consts and constu 64", Offset({Const8(0x0F, static_cast<std::uint64_t>(-3)), ConstU(10), Op(kPlus)}), 0, 1,
       1, {7}, 1},
      // Jumps: bra taken and not taken, skip.
      {"bra taken", Offset({ConstU(1), Bra(25), ConstU(5), Skip(30), ConstU(9)}), 0, 1, 1, {9}, 1},
      {"bra not taken", Offset({ConstU(0), Bra(25), ConstU(5), Skip(30), ConstU(9)}), 0, 1, 1, {5}, 1},
      // Computed values: the top of the stack is the object's value.
      {"stack value", Program({Reg(5), ConstU(1), Op(kPlus), StackValue()}), 0, 4, 1, {0x45, 0x33, 0x22, 0x11}, 4},
      {"stack value from its third byte", Program({Reg(5), StackValue()}), 2, 2, 1, {0x22, 0x11}, 2},
      {"stack value wider than 8 bytes", Program({Const8(0x0E, 0x0807060504030201ull), StackValue()}), 0, 10, 1,
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, 10},
      {"stack value piece, then a register piece", Program({ConstU(7), StackValue(), Piece(4), Reg(5), Piece(4)}), 0,
       8, 1, {7, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}, 8},
      {"register piece, then a stack value piece", Program({Reg(5), Piece(2), ConstU(0x0A0B), StackValue(), Piece(2)}),
       0, 4, 1, {0x44, 0x33, 0x0B, 0x0A}, 4},
      {"bit piece of a stack value", Program({ConstU(7), StackValue(), BitPiece(8, 0)}), 0, 1, 0, {}, 0},
      {"entry value without a call site", Program({EntryValue(4), StackValue()}), 0, 4, 0, {}, 0},
      // Nothing located.
      {"empty program", Program({}), 0, 4, 0, {}, 0},
      {"piece with an empty stack", Program({Piece(4)}), 0, 4, 0, {}, 0},
      {"bit piece with an empty stack", Program({BitPiece(8, 0)}), 0, 4, 0, {}, 0},
      {"zero divisor", Program({ConstU(1), ConstU(0), Op(kDiv)}), 0, 4, 0, {}, 0},
      {"zero modulus", Program({ConstU(1), ConstU(0), Op(kMod)}), 0, 4, 0, {}, 0},
      {"pieces end before the wanted bytes", Program({Reg(5), Piece(4)}), 0, 8, 0, {0x44, 0x33, 0x22, 0x11}, 4},
      {"skip to itself", Program({Skip(0)}), 0, 4, 0, {}, 0},
      {"endless bra", Program({ConstU(1), Bra(0)}), 0, 4, 0, {}, 0},
      {"loop that grows the stack", Program({ConstU(1), Op(kDup), Skip(5)}), 0, 4, 0, {}, 0},
      // Malformed.
      {"drop on an empty stack", Program({Op(kDrop)}), 0, 4, -1, {}, 0},
      {"plus with one entry", Program({ConstU(1), Op(kPlus)}), 0, 4, -1, {}, 0},
      {"rot with two entries", Program({ConstU(1), ConstU(2), Op(kRot)}), 0, 4, -1, {}, 0},
      {"pick below the stack", Program({ConstU(1), Pick(1)}), 0, 4, -1, {}, 0},
      {"overflow", over, 0, 4, -1, {}, 0},
      {"stack value of an empty stack", Program({StackValue()}), 0, 4, -1, {}, 0},
      {"entry value cut off", Bytes{0xF3, 4, 0}, 0, 4, -1, {}, 0},
      {"unknown operation", Program({Reg(5), Op(0x96)}), 0, 4, -1, {}, 0},
      {"call operation", Program({WithWord({0x99}, 0)}), 0, 4, -1, {}, 0},
      {"operand cut off", Bytes{0x0C, 1, 2}, 0, 4, -1, {}, 0},
      {"no terminating zero", Program({ConstU(kBase)}, false), 0, 4, -1, {}, 0},
      {"jump outside the program", Program({Skip(200)}), 0, 4, -1, {}, 0},
      // Failed reads pass their status up.
      {"register the frame does not know", Program({Reg(7)}), 0, 4, 37, {}, 0},
      {"register piece the frame does not know", Program({Reg(5), Piece(4), Reg(7), Piece(4)}), 0, 8, 37,
       {0x44, 0x33, 0x22, 0x11}, 4},
      {"memory refused by the map", Program({ConstU(kDenied), Op(kDeref)}), 0, 4, 115, {}, 0},
      {"memory piece refused by the map", Program({ConstU(kDenied), Piece(4)}), 0, 4, 115, {}, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t buffer[16];
    // The fill value tells bytes that the evaluator left alone from bytes it set to zero.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // Starts at -1 so that an expected 0 proves that the evaluator stored a count, even for
    // programs it rejects.
    std::int32_t covered = -1;
    EXPECT_EQ(Eval(c.program, kLocationRead, buffer, c.offset, c.length, &covered), c.result);
    EXPECT_EQ(covered, c.covered);
    // Compares the listed bytes only. Cases with an empty list say nothing about the buffer.
    for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(buffer[i], c.bytes[i]) << "byte " << i;
  }
}

// The typed operations gcc writes in their GNU form, from the expression
// as the debugging information holds it to the bytes read in a frame.  The
// base types by their unit offsets: 0x30 int, 0x29 long long, 0x40 float,
// 0x50 unsigned char; 0x60 a complex float and 0x70 a 3-byte integer
// cannot be carried.
bool TestBaseType(std::uint32_t offset, DwarfBaseType* out) {
  // Each entry is a byte size and a DWARF encoding: 5 is signed, 4 float, 8 unsigned char and 3
  // complex float. The last two known offsets do resolve, so it is the translation that has to
  // turn them down, not the lookup.
  switch (offset) {
    case 0x30: *out = {4, 0x05}; return true;
    case 0x29: *out = {8, 0x05}; return true;
    case 0x40: *out = {4, 0x04}; return true;
    case 0x50: *out = {1, 0x08}; return true;
    case 0x60: *out = {8, 0x03}; return true;
    case 0x70: *out = {3, 0x05}; return true;
    // The type is unknown, and out keeps its old contents.
    default: return false;
  }
}

// Takes raw DWARF bytes through the whole path: DWARF_TranslateLocation turns them into a program
// of the internal form, SYM_DecodeLocation finds that program again by its value, and
// SYM_EvalLocation reads it in frame_. Base types are looked up through a resolver that is global,
// so the earlier one is kept and put back at the end.
TEST_F(LocationTest, TypedOperationsReadAsGccMeansThemAndAnUnreadOneCostsOnlyItsPiece) {
  const DwarfBaseTypeResolver before = DWARF_SetBaseTypeResolver(&TestBaseType);
  // struct { short s; char c; long long ll; } = { d, 'r', d * 1000LL } as
  // gcc 12 writes it at -O2: s in r4, c a constant, a byte of padding, ll
  // computed from r4 through DW_OP_GNU_convert.
  const Bytes li = {0x54, 0x93, 2, 0x08, 'r', 0x9f, 0x93, 1, 0x93, 1, 0x74, 0x00, 0xf7, 0x30, 0xf7,
                    0x29, 0x0a, 0xe8, 0x03, 0xf7, 0x29, 0x1e, 0x9f, 0x93, 8};
  // The n low bytes of v, low byte first: le(3000, 8) gives B8 0B and six zeros. A negative number
  // arrives as its 64-bit two's complement, so le(-3000LL, 8) ends in FF bytes.
  const auto le = [](std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
  };
  struct Case {
    const char* name;
    // Goes into word 4 of the frame before the read. With 0xFFFFFFFD the conversion to int gives
    // -3, widening keeps the sign, and the product is -3000; widening without the sign would give
    // a large positive number.
    std::uint32_t r4;
    // DWARF as the compiler writes it, without the ending zero and with its own operand sizes. The
    // helpers Program, ConstU and the others build the internal form and can't be used here.
    Bytes expression;
    std::int32_t offset, length;
    Bytes bytes;  // empty: nothing located
    // Set when the translation had to give up some pieces. The pieces beside them must still read
    // correctly, which is why the complex type is read once at each of its two pieces.
    bool piecesLost = false;
  };
  // Three cases by their numbers: the address 0x10004005 holds the byte 5; the float bits
  // 0x40490FDB are about 3.14 and become 3 as an int; the constant with the low byte 0xF6 is -10
  // as a long long.
  const Case cases[] = {
      {"li.s", 3, li, 0, 2, {3, 0}},
      {"li.c", 3, li, 2, 1, {'r'}},
      {"li's padding", 3, li, 3, 1, {}},
      {"li.ll", 3, li, 4, 8, le(3000, 8)},
      {"li.ll of a negative d: the int is widened by its sign", 0xFFFFFFFDu, li, 4, 8, le(-3000LL, 8)},
      {"regval_type", 0, {0xf5, 0x05, 0x30, 0x9f}, 0, 4, {0x44, 0x33, 0x22, 0x11}},
      {"const_type of long long", 0, {0xf4, 0x29, 8, 0xf6, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x9f}, 0, 8,
       le(0xFFFFFFFFFFFFFFF6ull, 8)},
      {"deref_type of one unsigned byte, converted to int", 0, {0x0c, 0x05, 0x40, 0x00, 0x10, 0xf6, 1, 0x50, 0xf7, 0x30,
       0x9f}, 0, 4, {5, 0, 0, 0}},
      {"reinterpret of float bits, converted to int", 0,
       {0x0c, 0xdb, 0x0f, 0x49, 0x40, 0xf9, 0x40, 0xf7, 0x30, 0x9f}, 0, 4, {3, 0, 0, 0}},
      {"convert to the generic type (0)", 0xFFFFFFFFu, {0x74, 0x00, 0xf7, 0x30, 0xf7, 0x00, 0x9f}, 0, 4,
       {0xff, 0xff, 0xff, 0xff}},
      // A type the code cannot carry and an operation not read cost the
      // piece that uses them.
      {"a complex type: its piece", 0, {0x55, 0x93, 4, 0x74, 0x00, 0xf7, 0x60, 0x9f, 0x93, 4}, 4, 4, {}, true},
      {"a complex type: the other piece", 0, {0x55, 0x93, 4, 0x74, 0x00, 0xf7, 0x60, 0x9f, 0x93, 4}, 0, 4,
       {0x44, 0x33, 0x22, 0x11}, true},
      {"a 3-byte integer", 0, {0xf5, 0x05, 0x70, 0x9f, 0x93, 4, 0x56, 0x93, 4}, 0, 4, {}, true},
      {"implicit pointer: the other piece", 0, {0xf2, 0, 0, 0, 0, 0, 0x93, 4, 0x56, 0x93, 4}, 4, 4,
       {0x88, 0x77, 0x66, 0x55}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.words[4] = c.r4;
    DwarfLocation l;
    DwarfLocationFault fault;
    const std::uint8_t* end = c.expression.data() + c.expression.size();
    // The translation returns where it stopped. That has to be the end even when pieces were lost,
    // since a lost piece must not cut off the ones after it.
    ASSERT_EQ(DWARF_TranslateLocation(c.expression.data(), end, false, &l, &fault), end);
    EXPECT_EQ(fault.piecesLost, c.piecesLost);
    // The top bit marks the value as a reference to a stored location program. Without it the
    // value would be another form of location and the decoding below would not give code.
    ASSERT_TRUE(l.value & 0x80000000u);
    // The decoder is handed an array for pieces as well, though these values make it return a
    // program.
    LocationPiece pieces[kLocationPieceMax + 1];
    const LocationCode* code = SYM_DecodeLocation(l.value, pieces);
    ASSERT_NE(code, nullptr);
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    std::int32_t covered = -1;
    const int result = SYM_EvalLocation(code, kLocationRead, &frame_, &mask_, buffer, c.offset, c.length, &covered);
    // A part that no piece locates, such as the padding byte or a lost piece, is a normal outcome:
    // result 0 and nothing covered, without an error status.
    if (c.bytes.empty()) {
      EXPECT_EQ(covered, 0);
      EXPECT_EQ(result, 0);
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(covered, c.length);
    EXPECT_EQ(Bytes(buffer, buffer + c.bytes.size()), c.bytes);
  }
  DWARF_SetBaseTypeResolver(before);
}

// Pins the limit on jumps from both sides. The loop begins at byte 5: it takes 1 from the counter,
// copies it, and branches back while the copy is not 0. A start value of n therefore takes n - 1
// jumps, and the copy is needed because the branch uses up the value it tests.
TEST_F(LocationTest, TheHundredthJumpIsTheLast) {
  // A counter that runs down from n: n jumps back are taken.
  const auto countdown = [](std::uint32_t n) {
    // 0: constu n; 5: dup; 6: bra 12; 11 ... see below
    return Program({ConstU(n),                        // 0
                    ConstU(1), Op(kMinus), Op(kDup),  // 5: n - 1
                    Bra(5),                           // 12: back while not 0
                    ConstU(kBase), Op(kPlus)});       // 17
  };
  // Starting at 101 the counter goes 100, 99, ... 1, each with a jump back, and falls through at
  // 0. It then adds kBase and the read finds its byte.
  std::uint8_t buffer[4] = {};
  // 100 taken jumps: the counter ends at 0 and the program completes.
  EXPECT_EQ(Eval(countdown(101), kLocationRead, buffer, 0, 1, nullptr), 1);
  // One more round needs a 101st jump. The evaluator stops there and returns 0 for nothing
  // located, not -1 for a malformed program.
  EXPECT_EQ(Eval(countdown(102), kLocationRead, buffer, 0, 1, nullptr), 0);
}

TEST_F(LocationTest, InvalidFrameRaises) {
  // The valid mark is cleared and a status is left in word 87. A register read in such a frame
  // raises the error of that status, where a masked register would only return 37.
  frame_.words[86] = 0;
  frame_.words[87] = 22;
  const Code code(Program({Reg(5)}));
  std::uint8_t buffer[4];
  EXPECT_EQ(KeyOf([&] { SYM_EvalLocation(code.get(), kLocationRead, &frame_, &mask_, buffer, 0, 4, nullptr); }),
            EMU_StatusKey(22));
}

TEST_F(LocationTest, BigEndianTargetsTakeTheirOrder) {
  // The byte order is global state of the simulator core. It is changed for this test and put back
  // in the last line, since the other tests build little-endian programs and data.
  EmuCoreState& core = EMU_CoreState();
  const auto before = core.targetLittleEndian;
  core.targetLittleEndian = 0;
  std::uint8_t out[8] = {};
  // Register 5 holds 0x11223344, so the high byte comes first now. The bit register 0x0305 reads
  // as the number 1, which in two big-endian bytes is 0, 1.
  ASSERT_EQ(KeyOf([&] {
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 5, out, 4), 1);
              EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 0x0305, out, 2), 1);
              EXPECT_EQ(Bytes(out, out + 2), (Bytes{0, 1}));
            }),
            "");
  // Branch targets are stored in the target's order (25 and 30 here);
  // memory values are assembled in it (the bytes 20 40 read as 0x2040).
  Bytes bra = WithWord({0x28}, 0);
  // The target 25 is written high byte first, as 00 00 00 19. It names the final constu 9: five
  // bytes each for the base, the constant 1, the bra, the constant 5 and the skip come before it.
  const std::uint32_t target = 25;
  bra[1] = 0;
  bra[2] = 0;
  bra[3] = 0;
  bra[4] = static_cast<std::uint8_t>(target);
  std::uint8_t buffer[4] = {};
  // Skip still writes low byte first, so 0x1E000000 is stored as 00 00 00 1E and read by this
  // target as 30, the offset of the plus. The operands of constu stay low byte first on either
  // kind of target; only the jump targets follow the target's order.
  EXPECT_EQ(Eval(Offset({ConstU(1), bra, ConstU(5), Skip(0x1E000000u), ConstU(9)}), kLocationRead, buffer, 0, 1,
                 nullptr),
            1);
  EXPECT_EQ(buffer[0], 9);
  // The bytes 20 40 at kPointer make 0x2040 here, and the constant is chosen so that the sum is
  // 0x10004020, which holds 0x20. Read in the other order, the sum would be a different address.
  EXPECT_EQ(Eval(Program({ConstU(kPointer), DerefSize(2), ConstU(0x10004020 - 0x2040), Op(kPlus)}), kLocationRead,
                 buffer, 0, 1, nullptr),
            1);
  EXPECT_EQ(buffer[0], 0x20);
  core.targetLittleEndian = before;
}

// ---- Writing ---------------------------------------------------------------------------------------

TEST_F(LocationTest, WritesGoToMemoryAndRegisters) {
  // Register writes go to the stopped target, so its registers have to be fetched and marked valid
  // before the first write.
  StopHere();
  std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Piece programs are written like they are read: the first piece takes the first bytes of the
  // buffer.
  EXPECT_EQ(Eval(Program({ConstU(kBase + 0x300), Piece(4)}), kLocationWrite, bytes, 0, 4, nullptr), 1);
  EXPECT_EQ(Memory(kBase + 0x300, 4), (Bytes{1, 2, 3, 4}));
  // Memory from the end of the program: the rest of the object.
  EXPECT_EQ(Eval(Program({ConstU(kBase + 0x310)}), kLocationWrite, bytes, 2, 3, nullptr), 1);
  // The write began at offset 2 of the object, and the first buffer byte belongs to that offset.
  // The two bytes before it keep their zeros.
  EXPECT_EQ(Memory(kBase + 0x310, 5), (Bytes{0, 0, 1, 2, 3}));
  // A bit piece in memory cannot be written, nor can a computed value.
  EXPECT_EQ(Eval(Program({ConstU(kBase + 0x300), BitPiece(8, 0)}), kLocationWrite, bytes, 0, 1, nullptr), 0);
  // Kept so that the refused writes can be shown to have changed nothing. A computed value has no
  // place in the target, even when the number happens to be a valid address.
  const Bytes before = Memory(kBase + 0x20, 4);
  EXPECT_EQ(Eval(Program({ConstU(kBase + 0x20), StackValue()}), kLocationWrite, bytes, 0, 4, nullptr), 0);
  EXPECT_EQ(Eval(Program({ConstU(kBase + 0x20), StackValue(), Piece(4)}), kLocationWrite, bytes, 0, 4, nullptr), 0);
  EXPECT_EQ(Memory(kBase + 0x20, 4), before);

  // Eight bytes over two registers: bytes 1 to 4 make 0x04030201 in register 5, and bytes 5 to 8
  // go to register 6.
  EXPECT_EQ(Eval(Program({Reg(5), Piece(4), Reg(6), Piece(4)}), kLocationWrite, bytes, 0, 8, nullptr), 1);
  EXPECT_EQ(TargetRegister(5), 0x04030201u);
  EXPECT_EQ(TargetRegister(6), 0x08070605u);

  // A bit piece of 8 bits at bit 8 changes only bits 8 to 15 of the value
  // the frame holds.
  const std::uint8_t twelve[1] = {0x12};
  // Evaluation takes a writable buffer in both directions, so the constant byte is copied into one
  // first.
  std::uint8_t in[1];
  std::memcpy(in, twelve, 1);
  EXPECT_EQ(Eval(Program({Reg(5), BitPiece(8, 8)}), kLocationWrite, in, 0, 1, nullptr), 1);
  // Register 5 of the target held 0x04030201 from the write above, yet the bits around the piece
  // come from the frame's 0x11223344. The old value is read from the frame, and only the result
  // goes to the target.
  EXPECT_EQ(TargetRegister(5), 0x11221244u);
  // A bit size of 32 replaces the whole value.
  std::uint8_t word[4] = {0x78, 0x56, 0x34, 0x12};
  // At the full register width no old bits are left to keep, so nothing of the frame's 0x55667788
  // may show in the result.
  EXPECT_EQ(Eval(Program({Reg(6), BitPiece(32, 0)}), kLocationWrite, word, 0, 4, nullptr), 1);
  EXPECT_EQ(TargetRegister(6), 0x12345678u);
}

// Assigns through values of kind Register, first to a whole register, then to a bit field in one,
// and last with side effects turned off.
TEST_F(LocationTest, AssignmentsToRegisterValues) {
  StopHere();
  TypeRecord intType;
  intType.kind = 2;
  intType.size = 4;
  TypeRecord unsignedType;
  unsignedType.kind = 3;
  unsignedType.size = 4;
  // Builds a value that stands for a register of the current frame (level 0). refetch is set so
  // that its contents are taken from the register when they are needed.
  const auto registerValue = [](TypeRecord* type, std::int32_t number) {
    HllValue* v = HLL_NewValueOfType(type);
    v->kind = HllValueKind::Register;
    v->registerNumber = number;
    v->frameLevel = 0;
    v->refetch = 1;
    return v;
  };
  // HLL_Assign changes the target only in this mode. The mode is global, so it is set again after
  // the part without side effects.
  HLL_SetAccessMode(kHllFullAccess);
  ASSERT_EQ(KeyOf([&] {
              HllValue* r = HLL_Assign(registerValue(&intType, 7), HLL_MakeInteger(&intType, -2));
              EXPECT_EQ(TargetRegister(7), 0xFFFFFFFEu);
              EXPECT_EQ(HLL_ValueAsInt32(r), -2);
              // A bit field of 5 bits at bit 9 of the register: only its bits change.
              HLL_WriteRegister(8, std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}.data(), 4);
              HllValue* field = registerValue(&unsignedType, 8);
              // The field starts at bit 8 * 1 + 1 = 9, and the width of -5 covers five bits. The
              // mask is 0x1F << 9 = 0x3E00 and the new bits are 0x12 << 9 = 0x2400, so 0xFFFFFFFF
              // becomes 0xFFFFC1FF | 0x2400 = 0xFFFFE5FF.
              field->offset = 1;
              field->bitPosition = 1;
              field->bitWidth = -5;
              HLL_Assign(field, HLL_MakeInteger(&intType, 0x12));
              EXPECT_EQ(TargetRegister(8), 0xFFFFE5FFu);
            }),
            "");
  // Without side effects nothing is written.
  HLL_SetAccessMode(kHllNoSideEffects);
  // The assignment is dropped without an error: the key is empty, and register 7 still holds -2
  // afterwards.
  EXPECT_EQ(KeyOf([&] { HLL_Assign(registerValue(&intType, 7), HLL_MakeInteger(&intType, 5)); }), "");
  HLL_SetAccessMode(kHllFullAccess);
  EXPECT_EQ(TargetRegister(7), 0xFFFFFFFEu);
}

// ---- Entry values ----------------------------------------------------------------------------------

// The caller that the views would unwind: a frame of its own whose r17 is
// known (or not), returning to kReturn from the function at kCallee.
constexpr std::uint32_t kReturn = 0x10000A4, kCallee = 0x1000044;
// What UnwindFake reports for one case. The default members describe the plain call, so a case
// writes {} or only the fields it changes.
struct FakeCaller {
  std::uint32_t returnAddress = kReturn;
  std::uint32_t calleeEntry = kCallee;
  bool r17Known = true;
  // Counts the unwinds of one case. It shows that a chain of entry values comes to an end.
  int calls = 0;
};
// The unwinder is a plain function and can't carry a state of its own, so the case is handed to it
// through this variable.
FakeCaller g_caller;
// A caller stopped at kForward (a call that passes on its own entry value)
// was called in turn from kOuterReturn, in the function at kOuter.
constexpr std::uint32_t kForward = kReturn + 0x180, kOuterReturn = kReturn + 0x1C0, kOuter = 0x1000500;
// Stands in for the stack unwinding of the views. It copies the frame, gives register 17 the value
// 22, and names the return address and the entry of the called function, by which the call site is
// looked up.
bool UnwindFake(const RegisterSnapshot* frame, const RegisterSnapshot*, RegisterSnapshot* caller,
                RegisterSnapshot* callerMask, std::uint32_t* returnAddress, std::uint32_t* calleeEntry) {
  ++g_caller.calls;
  // The program counter tells the two levels apart: the first unwind leaves the return address in
  // it, and if that was kForward, the next unwind is the one for the outer call.
  const bool outer = frame->words[kRegWordPc] == kForward;
  *caller = *frame;
  caller->words[17] = 22;
  // The caller knows all its registers, except register 17 when the case says so. An entry value
  // that is computed from register 17 can't be given then.
  std::fill(std::begin(callerMask->words), std::end(callerMask->words), 0xFFFFFFFFu);
  if (!g_caller.r17Known) callerMask->words[17] = 0;
  *returnAddress = outer ? kOuterReturn : g_caller.returnAddress;
  *calleeEntry = outer ? kOuter : g_caller.calleeEntry;
  // The next unwind starts from this frame and reads the address back from here. For a return
  // address other than kForward it gets the same caller again, which makes the chain without end.
  caller->words[kRegWordPc] = *returnAddress;
  return true;
}

// An entry value is found by unwinding to the caller, looking up the call site at the return
// address, checking that it calls this function, and evaluating the program stored for the
// register in the caller's frame. The tables below are built as a symbol loader would do it, then
// each case asks for one value.
TEST_F(LocationTest, EntryValuesComeFromTheCallersCallSite) {
  constexpr std::int64_t kCalleeIndex = 0x40, kParameter = 0x24D;
  // r5 = r17 + 1 at the call, the declared parameter = 9; the same callee
  // by a tail call elsewhere; a site whose value is the caller's own entry
  // value of r5 (so, with this caller, again and again).
  const Bytes plusOne = Program({Breg(17, 1), StackValue()});
  // Register 5 at the entry is 22 + 1 = 23 by the first program. The 9 and the 7 are stored under
  // other kinds of key, so a mix-up of the keys shows in the result.
  const Bytes nine = Program({ConstU(9), StackValue()});
  const Bytes seven = Program({ConstU(7), StackValue()});  // what r5 points to
  const Bytes again = Program({EntryValue(5), StackValue()});
  const Bytes againR4 = Program({EntryValue(4), StackValue()});
  // The call site tables are global. They are emptied before the test and again after it.
  SYM_ForgetAllCallSites();
  SYMLOAD_BeginCallSites();
  // The parameters added next belong to the call site added last, so the order of these calls
  // matters. The callee is named by an index; its address follows later through
  // SYMLOAD_NoteFunctionEntry.
  SYMLOAD_AddCallSite(kReturn, kCalleeIndex, false);
  SYMLOAD_AddCallSiteParameter(5, plusOne.data(), static_cast<std::uint32_t>(plusOne.size()));
  // The same number can be a register or a parameter, and a flag in the key keeps them apart: a
  // plain number is a register, one flag marks a declared parameter, and the other asks for what
  // the register pointed to.
  SYMLOAD_AddCallSiteParameter(kCallSiteParameterRef | kParameter, nine.data(), static_cast<std::uint32_t>(nine.size()));
  SYMLOAD_AddCallSiteParameter(kCallSiteDataValue | 5, seven.data(), static_cast<std::uint32_t>(seven.size()));
  // A tail call. No function returns to it, so a return address that matches it must not be
  // accepted as the call of this frame.
  SYMLOAD_AddCallSite(kReturn + 0x40, kCalleeIndex, true);
  SYMLOAD_AddCallSiteParameter(5, plusOne.data(), static_cast<std::uint32_t>(plusOne.size()));
  SYMLOAD_AddCallSite(kReturn + 0x80, kCalleeIndex, false);
  SYMLOAD_AddCallSiteParameter(5, again.data(), static_cast<std::uint32_t>(again.size()));
  // Without a known callee it can't be checked that this call led here, so no value may be taken
  // from it although a program for register 5 is present.
  SYMLOAD_AddCallSite(kReturn + 0xC0, -1, false);  // an indirect call
  SYMLOAD_AddCallSiteParameter(5, plusOne.data(), static_cast<std::uint32_t>(plusOne.size()));
  // Calls of functions that jump on to the callee: at jumper, by one tail
  // call, with r4 = its own entry value of r4 + 1 and r5 as the jump left
  // it; at twice, by two tail calls.
  constexpr std::uint32_t kJumper = 0x1000200, kTwice = 0x1000300;
  const Bytes plusTwo = Program({Breg(17, 2), StackValue()});
  const Bytes entryPlusOne = Program({EntryValue(4), ConstU(1), Op(kPlus), StackValue()});
  const Bytes left = Program({Reg(5), StackValue()});
  SYMLOAD_AddCallSite(kReturn + 0x100, 0x41, false);
  SYMLOAD_AddCallSiteParameter(4, plusTwo.data(), static_cast<std::uint32_t>(plusTwo.size()));
  // The last argument is the entry of the function that holds the tail call. By it the jump is
  // found from the function that was called, since the jump leaves no frame of its own on the
  // stack.
  SYMLOAD_AddCallSite(kJumper + 0x10, kCalleeIndex, true, kJumper);
  SYMLOAD_AddCallSiteParameter(4, entryPlusOne.data(), static_cast<std::uint32_t>(entryPlusOne.size()));
  SYMLOAD_AddCallSiteParameter(5, left.data(), static_cast<std::uint32_t>(left.size()));
  SYMLOAD_AddCallSite(kReturn + 0x140, 0x42, false);
  SYMLOAD_AddCallSiteParameter(4, plusTwo.data(), static_cast<std::uint32_t>(plusTwo.size()));
  // Both jumps give the same program, but which of them was taken can't be told, so the evaluation
  // must give no value rather than choose one.
  for (std::uint32_t at : {kTwice + 0x10, kTwice + 0x20}) {
    SYMLOAD_AddCallSite(at, kCalleeIndex, true, kTwice);
    SYMLOAD_AddCallSiteParameter(4, entryPlusOne.data(), static_cast<std::uint32_t>(entryPlusOne.size()));
  }
  // A call that passes on the caller's own r4, and the outer call that
  // gave that r4 the value 77.
  const Bytes seventySeven = Program({ConstU(77), StackValue()});
  // Two levels: the callee's register 4 is the caller's own entry value of register 4, and that
  // one comes from the outer call. UnwindFake supplies the second caller when it sees kForward as
  // the program counter.
  SYMLOAD_AddCallSite(kForward, kCalleeIndex, false);
  SYMLOAD_AddCallSiteParameter(4, againR4.data(), static_cast<std::uint32_t>(againR4.size()));
  SYMLOAD_AddCallSite(kOuterReturn, 0x44, false);
  SYMLOAD_AddCallSiteParameter(4, seventySeven.data(), static_cast<std::uint32_t>(seventySeven.size()));
  SYMLOAD_NoteFunctionEntry(0x44, kOuter);
  // The callee is read after its callers.
  SYMLOAD_NoteFunctionEntry(kCalleeIndex, kCallee);
  SYMLOAD_NoteFunctionEntry(0x41, kJumper);
  SYMLOAD_NoteFunctionEntry(0x42, kTwice);
  // The unwinder is global as well, and the one that was installed is put back after the cases.
  const HllCallerUnwinder saved = HLL_SetCallerUnwinder(&UnwindFake);

  struct Case {
    const char* name;
    Bytes program;
    FakeCaller caller;
    int result;
    // Compared only when the result is 1; the other cases leave it at 0.
    std::uint32_t value;
  };
  // The program for a plain entry value of register 5. In the case "computed with it" the entry
  // value comes from the caller's side while Reg(5) reads the current frame, so 23 << 4 is
  // combined with 0x11223344.
  const Bytes r5AtEntry = Program({EntryValue(5), StackValue()});
  const std::vector<Case> cases = {
      {"a register's value at the entry", r5AtEntry, {}, 1, 23},
      {"computed with it", Program({EntryValue(5), ConstU(4), Op(kShl), Reg(5), Op(kXor), StackValue()}), {}, 1,
       (23u << 4) ^ 0x11223344u},
      {"a declared parameter", Program({EntryValue(kCallSiteParameterRef | kParameter), StackValue()}), {}, 1, 9},
      {"what a register pointed to", Program({EntryValue(kCallSiteDataValue | 5), StackValue()}), {}, 1, 7},
      {"what a register the call site gives no target of pointed to",
       Program({EntryValue(kCallSiteDataValue | 6), StackValue()}), {}, 0, 0},
      {"a register the call site does not give", Program({EntryValue(6), StackValue()}), {}, 0, 0},
      {"no call site at the return address", r5AtEntry, {kReturn + 4, kCallee}, 0, 0},
      {"a call site of another function", r5AtEntry, {kReturn, kCallee + 0x100}, 0, 0},
      {"a tail call", r5AtEntry, {kReturn + 0x40, kCallee}, 0, 0},
      {"an indirect call", r5AtEntry, {kReturn + 0xC0, kCallee}, 0, 0},
      {"a register the caller's frame does not know", r5AtEntry, {kReturn, kCallee, false}, 0, 0},
      {"entry values of callers without end", r5AtEntry, {kReturn + 0x80, kCallee}, 0, 0},
      {"through a tail call", Program({EntryValue(4), StackValue()}), {kReturn + 0x100, kCallee}, 1, 25},
      {"a register as the tail call left it", r5AtEntry, {kReturn + 0x100, kCallee}, 1, 0x11223344u},
      {"through one of two tail calls", Program({EntryValue(4), StackValue()}), {kReturn + 0x140, kCallee}, 0, 0},
      {"the caller's own entry value, from its caller", Program({EntryValue(4), StackValue()}), {kForward, kCallee},
       1, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies the whole case, which also sets the count of unwinds back to 0.
    g_caller = c.caller;
    std::uint8_t buffer[4] = {};
    std::int32_t covered = 0;
    EXPECT_EQ(Eval(c.program, kLocationRead, buffer, 0, 4, &covered), c.result);
    if (c.result == 1) {
      EXPECT_EQ(covered, 4);
      std::uint32_t v = 0;
      std::memcpy(&v, buffer, 4);
      EXPECT_EQ(v, c.value);
    }
    // A caller whose call site gives its own entry value is unwound a
    // bounded number of times (deep enough for a recursion's callers).
    EXPECT_LE(g_caller.calls, 64);
  }
  HLL_SetCallerUnwinder(saved);
  SYM_ForgetAllCallSites();
}

// ---- Printing --------------------------------------------------------------------------------------

TEST_F(LocationTest, ProgramsPrintTheirOperations) {
  // The result is 0 for a program printed to its end and -1 for a malformed one. What came before
  // the unknown operation stays in the text, and nothing after it is printed, since its length is
  // not known. Offsets appear only in front of operations that a jump leads to.
  struct PrintCase {
    Bytes program;
    const char* text;
    int result;
  };
  // Negative numbers print in two ways: the offset of a based register as a 32-bit word, so -4 is
  // 0xFFFFFFFC, and the operand of consts with its sign, so -16 is -0x10.
  const std::vector<PrintCase> cases = {
      {Program({Reg(5), Piece(4), Reg(6), Piece(4)}), "reg R5, piece 4, reg R6, piece 4", 0},
      {Program({Breg(27, 8), Breg(31, -4)}), "breg SP+0x8, breg RA+0xFFFFFFFC", 0},
      {Program({ConstS(-16), ConstU(0x1F), Const8(0x0E, 0x100000000ull), Const8(0x0F, static_cast<std::uint64_t>(-2))}),
       "consts -0x10, constu 0x1F, constu 0x100000000, consts -0x2", 0},
      {Program({Addr(0x10004000), Op(kDeref), DerefSize(2), Pick(3), BitPiece(8, 16)}),
       "addr 10004000, deref, deref_size 2, pick 3, bit_piece(8,16)", 0},
      {Program({Op(kShl), Op(kShr), Op(kShra), Op(kEq), Op(kGe), Op(kGt), Op(kLe), Op(kLt), Op(kNe)}),
       "shl, shr, shra, eq, ge, gt, le, lt, ne", 0},
      {Program({Op(kDup), Op(kDrop), Op(kOver), Op(kSwap), Op(kRot), Op(kAbs), Op(kAnd), Op(kDiv), Op(kMinus), Op(kMod),
                Op(kMul), Op(kNeg), Op(kNot), Op(kOr), Op(kPlus), Op(kXor)}),
       "dup, drop, over, swap, rot, abs, and, div, minus, mod, mul, neg, not, or, plus, xor", 0},
      // A branch to offset 9 labels the operation there.
      {Program({Reg(5), Bra(9), Op(kDup), Op(kDrop), Op(kOver)}), "reg R5, bra 9, dup, drop, 9: over", 0},
      {Program({Skip(5), Op(kDup)}), "skip 5, 5: dup", 0},
      {Program({EntryValue(5), EntryValue(kCallSiteParameterRef | 0x24D), Op(kXor), StackValue()}),
       "entry_value reg R5, entry_value parameter 0x24D, xor, stack_value", 0},
      {Program({EntryValue(kCallSiteDataValue | 4), StackValue()}), "entry_value deref reg R4, stack_value", 0},
      {Program({Reg(5), Op(0x96), Reg(6)}), "reg R5, unknown 96", -1},
      {Program({}), "", 0},
      {Bytes{0x0C, 1, 2}, "", -1},
  };
  for (const PrintCase& c : cases) {
    int result = -99;
    EXPECT_EQ(Printed(c.program, &result), c.text);
    EXPECT_EQ(result, c.result) << c.text;
  }
}

// ---- Frame registers -------------------------------------------------------------------------------

TEST_F(LocationTest, FrameRegistersAndWhatTheFrameKnows) {
  std::uint8_t out[8] = {};
  ASSERT_EQ(KeyOf([&] {
              // Cleared first, so the bit tested below must come from the register read that
              // follows.
              HllTargetAccessFlags = 0;
              // A length of 0 reads the whole four-byte register, which the check of out shows.
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 5, out, 0), 1);
              EXPECT_NE(HllTargetAccessFlags & 4, 0u);
              EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 5, out, 2), 1);
              EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x44, 0x33}));
              // A read longer than a register goes on into the next one, here register 6.
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 5, out, 8), 1);
              EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
              // A register the frame did not save: 37, with the current content.
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 7, out, 4), 37);
              EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xCC, 0xBB, 0xAA, 0x99}));
              // Without a mask the register counts as known, and the same read succeeds.
              EXPECT_EQ(HLL_ReadRegister(&frame_, nullptr, 7, out, 4), 1);
              // Bit registers: 0x0305 is bit 2 of register 5 (0x...44: set),
              // 0x0405 bit 3 (clear).
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 0x0305, out, 4), 1);
              EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 0, 0, 0}));
              // Spoils the second byte, so the zero expected there has to come from the read.
              out[1] = 0xEE;
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 0x0405, out, 2), 1);
              EXPECT_EQ(Bytes(out, out + 2), (Bytes{0, 0}));
              // Only bit 2 is unknown now. A bit register looks at its own bit of the mask: bit 2
              // gives 37, still with its content, while bit 3 of the same register reads normally.
              mask_.words[5] = ~(1u << 2);
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 0x0305, out, 1), 37);
              EXPECT_EQ(out[0], 1);
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 0x0405, out, 1), 1);
              // A bit position above 31 addresses no bit.
              EXPECT_EQ(HLL_ReadRegister(&frame_, &mask_, 0x2205, out, 4), 37);
            }),
            "");
  frame_.words[86] = 0;
  frame_.words[87] = 16;
  EXPECT_EQ(KeyOf([&] { HLL_ReadRegister(&frame_, &mask_, 5, out, 4); }), EMU_StatusKey(16));
}

// HLL_WriteRegister writes to the target at once, and each write is read back with TargetRegister.
TEST_F(LocationTest, RegisterWrites) {
  StopHere();
  ASSERT_EQ(KeyOf([&] {
              // Eight bytes go on into the next register.
              const std::uint8_t eight[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
              HLL_WriteRegister(5, eight, 8);
              EXPECT_EQ(TargetRegister(5), 0x04030201u);
              EXPECT_EQ(TargetRegister(6), 0x08070605u);
              const std::uint8_t two[2] = {0x34, 0x12};
              HLL_WriteRegister(7, two, 2);
              EXPECT_EQ(TargetRegister(7), 0x1234u);
              const std::uint8_t one[1] = {0x9A};
              // The register held 0x1234 before. A short write replaces the whole register and
              // fills up with zeros; it does not keep the upper bytes.
              HLL_WriteRegister(7, one, 1);
              EXPECT_EQ(TargetRegister(7), 0x9Au);
              // 0x0305 is bit 2 of register 5: the value 3 sets it.
              const std::uint8_t three[4] = {3, 0, 0, 0};
              // Only the lowest bit of the value counts: 3 is odd and sets the bit, turning
              // 0x04030201 into 0x04030205, and the 2 written next is even and clears it.
              HLL_WriteRegister(0x0305, three, 4);
              EXPECT_EQ(TargetRegister(5), 0x04030205u);
              const std::uint8_t zero[1] = {2};
              HLL_WriteRegister(0x0305, zero, 1);
              EXPECT_EQ(TargetRegister(5), 0x04030201u);
              EXPECT_EQ(HLL_SetStackPointer(0x10008000), 0);
              EXPECT_EQ(TargetRegister(27), 0x10008000u);
            }),
            "");
  // Three bytes are no register length. The write raises an error, where the lengths 1, 2, 4 and 8
  // above succeed.
  const std::uint8_t three[3] = {1, 2, 3};
  EXPECT_NE(KeyOf([&] { HLL_WriteRegister(5, three, 3); }), "");
}

// A register number can hold more than a plain register: either several registers packed into it,
// or, with the top bit set, the index of a stored location program. Both forms are read and
// written here with registers 5 and 6 in opposite order, so a mix-up changes the result.
TEST_F(LocationTest, RegisterValuesThroughTheirLocations) {
  StopHere();
  // The values are placed after StopHere, since its fetch would replace them.
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  regs[5] = 0x11223344;
  regs[6] = 0x55667788;
  TypeRecord longLong;
  longLong.kind = 3;
  longLong.size = 8;
  TypeRecord intType;
  intType.kind = 2;
  intType.size = 4;
  // The first piece is the low half, so the value has register 6 below and register 5 above:
  // 0x1122334455667788.
  const Bytes program = Program({Reg(6), Piece(4), Reg(5), Piece(4)});
  const std::uint32_t index = SYMLOAD_AddLocationCode(program.data(), static_cast<std::uint32_t>(program.size()));
  {
    // Checks that the stored program is found again under its index before values are made to
    // depend on it.
    LocationPiece pieces[6];
    const LocationCode* c = SYM_DecodeLocation(0x80000000u | index, pieces);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->length, program.size());
  }
  ASSERT_EQ(KeyOf([&] {
              // Register pieces: 5 then 6.
              HllValue* v = HLL_NewValueOfType(&longLong);
              v->kind = HllValueKind::Register;
              // The lowest byte names the first register, so register 5 is the low half and
              // register 6 the high half.
              v->registerNumber = 0x20000605;
              v->refetch = 1;
              EXPECT_EQ(HLL_ValueAsInt64(v), 0x5566778811223344);
              // A location expression: 6 then 5.
              v = HLL_NewValueOfType(&longLong);
              v->kind = HllValueKind::Register;
              v->registerNumber = static_cast<std::int32_t>(0x80000000u | index);
              v->refetch = 1;
              EXPECT_EQ(HLL_ValueAsInt64(v), 0x1122334455667788);
              EXPECT_EQ(v->status, 1);
              EXPECT_EQ(v->cacheLength, 8);
              // Its second half alone.
              v->offset = 4;
              v->size = 4;
              v->type = &intType;
              v->refetch = 1;
              EXPECT_EQ(static_cast<std::uint32_t>(HLL_ValueAsInt32(v)), 0x11223344u);

              // Writing through the location expression and through pieces.
              HllValue* source = HLL_MakeInteger64(&longLong, 0xA0A1A2A3, 0xB0B1B2B3);
              HllValue* target = HLL_NewValueOfType(&longLong);
              target->kind = HllValueKind::Register;
              target->registerNumber = static_cast<std::int32_t>(0x80000000u | index);
              HLL_WriteValueToRegister(source, target, 8);
              EXPECT_EQ(TargetRegister(6), 0xA0A1A2A3u);
              EXPECT_EQ(TargetRegister(5), 0xB0B1B2B3u);
              target->registerNumber = 0x20000605;
              HLL_WriteValueToRegister(source, target, 8);
              EXPECT_EQ(TargetRegister(5), 0xA0A1A2A3u);
              EXPECT_EQ(TargetRegister(6), 0xB0B1B2B3u);
              // A plain register.
              target->registerNumber = 7;
              HLL_WriteValueToRegister(HLL_MakeInteger(&intType, 0x777), target, 4);
              EXPECT_EQ(TargetRegister(7), 0x777u);
            }),
            "");
  // A program that locates nothing cannot be written.
  const Bytes empty = Program({});
  // This program decodes like the others but locates nothing. A write has no place to go and
  // raises an error, while a read ends quietly with a status and no contents.
  const std::uint32_t none = SYMLOAD_AddLocationCode(empty.data(), static_cast<std::uint32_t>(empty.size()));
  EXPECT_EQ(KeyOf([&] {
              HllValue* target = HLL_NewValueOfType(&intType);
              target->kind = HllValueKind::Register;
              target->registerNumber = static_cast<std::int32_t>(0x80000000u | none);
              HLL_WriteValueToRegister(HLL_MakeInteger(&intType, 1), target, 4);
            }),
            "#hll_nolvalue");
  // Reading it leaves the value without contents.
  ASSERT_EQ(KeyOf([&] {
              HllValue* v = HLL_NewValueOfType(&intType);
              v->kind = HllValueKind::Register;
              v->registerNumber = static_cast<std::int32_t>(0x80000000u | none);
              // Fetched directly, so that the status can be looked at without converting the
              // value.
              HLL_ValueFetch(v, 0, 0, 0);
              EXPECT_EQ(v->status, kHllStatusNoContents);
              EXPECT_EQ(v->cacheLength, 0);
            }),
            "");
}

TEST_F(LocationTest, CallerFramesComeFromTheProvider) {
  // At the label behind the start code (done): at the program's entry
  // (_start) the frame would have no caller.
  ASSERT_EQ(Run("Register.Set PC 0x10000018"), "");
  // Comes after the program counter was set, so the fetch picks up the new one.
  StopHere();
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  // The return address register gives the program counter of the caller, 0x10000444. Register 16
  // carries over into the caller's frame, while register 4 is not known there.
  regs[31] = 0x10000444;  // ra
  regs[16] = 0x1616;
  regs[4] = 0x0404;
  RegisterSnapshot snapshot;
  RegisterSnapshot mask;
  // Without a provider no caller frame exists.
  HLL_SetFrameProvider(nullptr);
  EXPECT_EQ(KeyOf([&] { HLL_FrameSnapshot(1, &snapshot, &mask); }), "#hll_noframe");
  VAR_InstallFrameProvider();
  ASSERT_EQ(KeyOf([&] { HLL_FrameSnapshot(1, &snapshot, &mask); }), "");
  EXPECT_EQ(snapshot.words[kRegWordPc], 0x10000444u);
  std::uint8_t out[4];
  ASSERT_EQ(KeyOf([&] {
              EXPECT_EQ(HLL_ReadRegister(&snapshot, &mask, 16, out, 4), 1);
              // Status 37 still delivers the current content, 0x04 in the low byte. A caller of
              // this function must look at the status and not only at the bytes.
              EXPECT_EQ(HLL_ReadRegister(&snapshot, &mask, 4, out, 4), 37);
              EXPECT_EQ(out[0], 0x04);
            }),
            "");
  // The caller's frame is the last one here, so one level further raises the same error as a
  // missing provider.
  EXPECT_EQ(KeyOf([&] { HLL_FrameSnapshot(2, &snapshot, &mask); }), "#hll_noframe");

  // A register variable of the caller, live at the return address: read in
  // that frame; two levels up there is no frame.
  TypeRecord intType;
  intType.kind = 2;
  intType.size = 4;
  // A variable held in a register: start is the register's number. Its code range has to contain
  // 0x10000444, the return address, for it to be live in the caller's frame.
  LocalRecord local;
  local.kind = kSymKindVariable;
  local.name = "kept";
  local.flags = 0x14;
  local.start = 16;
  local.type = &intType;
  local.codeStart = 0x10000400;
  local.codeEnd = 0x10000500;
  ASSERT_EQ(KeyOf([&] {
              HllValue* v = HLL_SymbolValue(&local, 1);
              EXPECT_EQ(v->frameLevel, 1);
              EXPECT_EQ(HLL_ValueAsInt32(v), 0x1616);
              // A register the caller's frame does not know: no contents.
              local.start = 4;
              v = HLL_SymbolValue(&local, 1);
              HLL_ValueFetch(v, 0, 0, 0);
              EXPECT_EQ(v->status, 37);
              EXPECT_EQ(v->cacheLength, 0);
            }),
            "");
  EXPECT_EQ(KeyOf([&] { HLL_SymbolValue(&local, 2); }), "#hll_noframe");
  // Level 0 is the stopped target itself, so its registers are all known and the mask is full.
  ASSERT_EQ(KeyOf([&] { HLL_FrameSnapshot(0, &snapshot, &mask); }), "");
  EXPECT_EQ(snapshot.words[4], 0x0404u);
  EXPECT_EQ(mask.words[4], 0xFFFFFFFFu);
}

// ---- Bit ranges --------------------------------------------------------------------------------------

TEST(HllSetBitRange, SetsTheRangeModulo256) {
  // The expected set as pairs: {0, 0xF8, 1, 0x07} stands for bits 3 to 7 in byte 0 and bits 8 to
  // 10 in byte 1.
  struct Case {
    std::uint32_t low, high;
    std::vector<int> bytes;  // expected non-zero bytes: index, value pairs
  };
  // A range with low above high sets nothing. Numbers above 255 lose their multiple of 256: 264 to
  // 271 are bits 8 to 15, which is all of byte 1.
  const std::vector<Case> cases = {
      {5, 3, {}},
      {0, 0, {0, 0x01}},
      {3, 10, {0, 0xF8, 1, 0x07}},
      {256 + 8, 256 + 15, {1, 0xFF}},
      {250, 255, {31, 0xFC}},
  };
  for (const Case& c : cases) {
    std::uint8_t set[32] = {};
    HLL_SetBitRange(set, c.low, c.high);
    std::uint8_t want[32] = {};
    // Steps over the pairs; an empty list leaves want all zero.
    for (std::size_t i = 0; i + 1 < c.bytes.size(); i += 2)
      want[c.bytes[i]] = static_cast<std::uint8_t>(c.bytes[i + 1]);
    // Compares the full 32 bytes, so a bit set outside the range fails as well.
    EXPECT_EQ(std::memcmp(set, want, sizeof set), 0) << c.low << ".." << c.high;
  }
  std::uint8_t all[32] = {};
  HLL_SetBitRange(all, 0, 255);
  EXPECT_TRUE(std::all_of(std::begin(all), std::end(all), [](std::uint8_t b) { return b == 0xFF; }));
}

// ---- A register's value in its save slot ------------------------------------------------------------

TEST(HllRegisterValueOffset, BigEndianValuesLieAtTheSlotsEnd) {
  // On a big-endian target the offset moves on by width minus size: one byte in a four-byte slot
  // lies at 0x1000 + 4 - 1 = 0x1003. On a little-endian target it stays. A value wider than the
  // register gives 0 and leaves the offset alone.
  struct Case {
    int little, width;
    std::uint32_t size;
    int result;
    std::uint32_t offset;  // from a slot at 0x1000
  };
  const std::vector<Case> cases = {
      {1, 4, 1, 1, 0x1000}, {1, 4, 4, 1, 0x1000}, {1, 4, 8, 0, 0x1000},
      {0, 4, 1, 1, 0x1003}, {0, 4, 2, 1, 0x1002}, {0, 4, 4, 1, 0x1000},
      {0, 4, 8, 0, 0x1000}, {0, 8, 4, 1, 0x1004}, {0, 1, 1, 1, 0x1000},
  };
  EmuCoreState& core = EMU_CoreState();
  // Both settings are global and are put back after the loop.
  const std::uint8_t little = core.targetLittleEndian, width = core.registerWidth;
  for (const Case& c : cases) {
    core.targetLittleEndian = static_cast<std::uint8_t>(c.little);
    core.registerWidth = static_cast<std::uint8_t>(c.width);
    TypeRecord type;
    type.size = c.size;
    std::uint32_t offset = 0x1000;
    EXPECT_EQ(HLL_RegisterValueOffset(&type, &offset), c.result) << c.little << " " << c.width << " " << c.size;
    EXPECT_EQ(offset, c.offset) << c.little << " " << c.width << " " << c.size;
  }
  core.targetLittleEndian = little;
  core.registerWidth = width;
}

// ---- Built-in functions ------------------------------------------------------------------------------

// Handlers that show what they were given.
bool g_executing = false;
// Arguments and result are untyped storage in the form that the row declares: zero-ended text
// here. The ending zero is copied too, because the caller finds the length of the result by it.
void Concat(void* result, const void* const* args) {
  g_executing = CBF_ExecutionMode() == kCbfExecute;
  std::string text = static_cast<const char*>(args[0]);
  text += static_cast<const char*>(args[1]);
  std::memcpy(result, text.c_str(), text.size() + 1);
}
void Half(void* result, const void* const* args) {
  SoftFloat f;
  std::memcpy(&f, args[0], sizeof f);
  // Halves the number by taking 1 from its binary exponent. memcpy is used on both sides because
  // the storage has no type of its own.
  f = MATH_FloatLdexp(-1, f);
  std::memcpy(result, &f, sizeof f);
}
// The time arrives as an integer count of time units, already converted from the seconds of the
// call.
void HalfUnits(void* result, const void* const* args) {
  std::int64_t v;
  std::memcpy(&v, args[0], sizeof v);
  v /= 2;
  std::memcpy(result, &v, sizeof v);
}
void Twice(void* result, const void* const* args) {
  std::int64_t v;
  std::memcpy(&v, args[0], sizeof v);
  v *= 2;
  std::memcpy(result, &v, sizeof v);
}
void NextWord(void* result, const void* const* args) {
  ParAddress a;
  PAR_ReadAdr(args[0], a);
  // Changes the offset only and writes the rest back as it was read, so the access class of the
  // argument has to come out again.
  a.offset += 4;
  PAR_WriteAdr(result, a);
}

class BuiltinTest : public LocationTest {
 protected:
  // Makes the value of a function: its type carries the wanted result type, and its host record
  // leads to the row with the handler. The record keeps a pointer to the row, which is why the
  // tests hold their rows in static storage.
  HllValue* Callee(const ScriptFunctionEntry& row, TypeRecord* resultType) {
    auto* record = HLL_ArenaNew<HllHostRecord>();
    record->row = &row;
    HllValue* v = HLL_NewValueOfType(HLL_NewFunctionType(resultType));
    v->host = record;
    return v;
  }
  // The text of a string constant lives in its type, as a name node with a length, and not in the
  // value's contents.
  static HllValue* Text(const char* s) {
    return HLL_NewValueOfType(HLL_NewNameNode(s, static_cast<std::uint32_t>(std::strlen(s))));
  }
  static TypeRecord* Basic(BasicType t) { return HLL_BasicType(static_cast<int>(t)); }
};

// Passes each kind of parameter through a handler and back, then lists the calls that must be
// refused. The row decides what the handler gets, and the callee's function type decides what the
// caller gets back.
TEST_F(BuiltinTest, CallsConvertArgumentsAndResults) {
  static const ScriptFunctionEntry concat = ZEV_FunctionRow("T.CONCAT", &Concat, kParTString, {kParTString, kParTString});
  static const ScriptFunctionEntry half = ZEV_FunctionRow("T.HALF", &Half, kParTFloat, {kParTFloat});
  static const ScriptFunctionEntry halfTime = ZEV_FunctionRow("T.HALFTIME", &HalfUnits, kParTTime, {kParTTime});
  static const ScriptFunctionEntry twice = ZEV_FunctionRow("T.TWICE", &Twice, kParTInteger, {kParTInteger});
  static const ScriptFunctionEntry next = ZEV_FunctionRow("T.NEXT", &NextWord, kParTAddress, {kParTAddress});
  // An IEEE double in the format code of the number conversion.
  TypeRecord ieeeDouble;
  ieeeDouble.kind = 8;
  ieeeDouble.size = 8;
  ieeeDouble.count = 0x8102;
  ASSERT_EQ(KeyOf([&] {
              HllValue* args[5] = {Text("ab"), Text("cd")};
              g_executing = false;
              // Remembered so that the check after the call can show that the execute mode lasted
              // only as long as the handler.
              const int mode = CBF_ExecutionMode();
              HllValue* r = HLL_CallBuiltinFunction(Callee(concat, HLL_NewNameNode("", 0)), 2, args);
              EXPECT_TRUE(g_executing);
              EXPECT_EQ(CBF_ExecutionMode(), mode);
              // The result is a string constant again, so its text is read from the type. If this
              // fails, only the lambda is left, not the test.
              ASSERT_EQ(r->type->kind, 29);
              EXPECT_EQ(std::string(static_cast<const char*>(r->type->first), r->type->size), "abcd");

              args[0] = HLL_MakeInteger(Basic(BasicType::Int), 5);
              // The integer 5 is converted to the handler's float and the result 2.5 to an IEEE
              // double. Its raw bits are then compared as a 64-bit integer, so a wrong format
              // can't hide behind a rounded comparison.
              r = HLL_CallBuiltinFunction(Callee(half, &ieeeDouble), 1, args);
              EXPECT_EQ(r->type->kind, 8);
              // 2.5 as a double.
              EXPECT_EQ(HLL_ValueToInt64(Basic(BasicType::LongLong), r->cache, r->littleEndian),
                        0x4004000000000000);

              // Time: seconds into time units and back; half of 3 s.
              args[0] = HLL_MakeInteger(Basic(BasicType::Int), 3);
              r = HLL_CallBuiltinFunction(Callee(halfTime, &ieeeDouble), 1, args);
              EXPECT_EQ(HLL_ValueToInt64(Basic(BasicType::LongLong), r->cache, r->littleEndian),
                        0x3FF8000000000000);  // 1.5

              args[0] = HLL_MakeInteger64(Basic(BasicType::LongLong), 0x80000000u, 1);
              // The argument is 0x180000000, low word first. Doubling it carries out of the low
              // word, so a conversion cut to 32 bits would not give 0x300000000.
              r = HLL_CallBuiltinFunction(Callee(twice, Basic(BasicType::LongLong)), 1, args);
              EXPECT_EQ(HLL_ValueAsInt64(r), 0x300000000);

              args[0] = HLL_MakePointer(Basic(BasicType::Int), AddressValue{0x10004000, 0x21000000}, 0);
              r = HLL_CallBuiltinFunction(Callee(next, Basic(BasicType::VoidPointer)), 1, args);
              const AddressValue a = HLL_ValueAsAddress(r);
              EXPECT_EQ(a.offset, 0x10004004u);
              EXPECT_EQ(a.access, 0x21000000u);
            }),
            "");
  // Wrong callees, argument types and counts.
  HllValue* number = nullptr;
  // Made once for the cases below, inside KeyOf because creating a value can raise an error too.
  ASSERT_EQ(KeyOf([&] { number = HLL_MakeInteger(Basic(BasicType::Int), 1); }), "");
  // Each of these must raise #hll_noftype. The row takes two strings, so one, three and six
  // arguments are wrong counts, and an integer in place of a string is a wrong type.
  const std::vector<std::function<void()>> refused = {
      [&] {
        HllValue* args[2] = {number, Text("x")};
        HLL_CallBuiltinFunction(Callee(concat, HLL_NewNameNode("", 0)), 2, args);
      },
      [&] {
        HllValue* args[6] = {Text("a"), Text("b"), Text("c"), Text("d"), Text("e"), Text("f")};
        HLL_CallBuiltinFunction(Callee(concat, HLL_NewNameNode("", 0)), 6, args);
      },
      [&] {
        HllValue* args[3] = {Text("a"), Text("b"), Text("c")};
        HLL_CallBuiltinFunction(Callee(concat, HLL_NewNameNode("", 0)), 3, args);
      },
      [&] {
        HllValue* args[1] = {Text("a")};
        HLL_CallBuiltinFunction(Callee(concat, HLL_NewNameNode("", 0)), 1, args);
      },
      [&] {  // a string function whose return type is no string constant
        HllValue* args[2] = {Text("a"), Text("b")};
        HLL_CallBuiltinFunction(Callee(concat, Basic(BasicType::Int)), 2, args);
      },
      [&] {  // no function
        // The callee is a plain integer, whose type is no function type.
        HllValue* args[1] = {number};
        HLL_CallBuiltinFunction(number, 1, args);
      },
  };
  // The index in the message tells which of the calls was accepted or raised another error.
  for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(KeyOf(refused[i]), "#hll_noftype") << i;
}

// Uses a function that the system itself provides. It is found by name as a host record, whose
// template value supplies the function type for a callee like the one Callee builds. Calling
// through that value and calling the record directly have to agree.
TEST_F(BuiltinTest, TheScriptFunctionsOfTheSystem) {
  ASSERT_EQ(KeyOf([&] {
              HllHostRecord* record = HLL_FindBuiltinFunction("\\STRING_LEN");
              ASSERT_NE(record, nullptr);
              HllValue* callee = HLL_NewValueOfType(record->templateValue->type);
              callee->host = record;
              HllValue* args[1] = {Text("hello")};
              EXPECT_EQ(HLL_ValueAsInt64(HLL_CallBuiltinFunction(callee, 1, args)), 5);
              // The same through its host record.
              EXPECT_EQ(HLL_ValueAsInt64(HLL_CallBuiltinRecord(record, 1, args)), 5);
            }),
            "");
  // A missing record raises the same error as a callee that is no function, so the result of a
  // failed lookup can be passed on.
  EXPECT_EQ(KeyOf([&] { HLL_CallBuiltinRecord(nullptr, 0, nullptr); }), "#hll_noftype");
}

}  // namespace
