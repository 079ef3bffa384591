// The byte-code decoder: Java methods compiled by javac against what javap
// lists for them, the extended opcodes of each virtual machine, switch and
// wide lengths, and the PEARL90 operations.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/javavm.h"
#include "tests/cpu/cpu_test.h"
#include "tests/support/javap_listing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A non-zero access word, so that the compiled-method test can tell whether a branch target
// inherits the space of its instruction: with 0 a field left unset would pass as well.
constexpr AccessWord kJavaSpace = 0x000B0000;

// Decodes the bytes (exactly these: a read past them is a fault the address
// sanitizer sees) as byte code of the machine.
Listing DecodeBytes(JavaVmKind machine, std::uint32_t address, const Bytes& bytes,
                    std::uint32_t request = kDisRequestByteCode, AccessWord access = 0) {
  // The machine kind is program state, not an argument of the decoder, and it stays set after the
  // return. It has to be in place before the formatting call, since 0xCB for instance is a
  // two-byte instruction on CDC, a three-byte one on CLDC and unused on KAFFE.
  JAVA_SetMachineKind(machine);
  Listing l;
  char text[200] = {};
  char sym[200] = {};
  // A vector grown by push_back, as Switch makes them, may own more memory than its size. Reading
  // into that spare room would go unnoticed, so the decoder gets a fresh copy of the bytes.
  const std::vector<std::uint8_t> exact(bytes);
  DIS_FormatInstruction(AddressValue{address, access}, exact.data(), request, text, sym, 100, l.d,
                        exact.size());
  // The length comes from the record and not from a terminating zero, so a wrong textLength fails
  // the text comparison. Trailing blanks count too: "return" is expected padded to 19 characters.
  l.text.assign(text, l.d.textLength);
  // An empty first character means that there is no symbolic text, whatever symTextLength says;
  // the string then stays empty.
  if (sym[0] != 0) l.sym.assign(sym, l.d.symTextLength);
  return l;
}

// ---- Methods compiled by javac (fixtures/java, see regen.sh there) ------------------------------

struct Method {
  std::string name;
  Bytes code;
  std::vector<std::string> javap;  // the instruction lines
};

// Turns the fixture into methods. A "method " line opens one, and each following line belongs to
// the method opened last: "code " lines add bytes, "end" is dropped and the rest is kept as
// listing. A code line must therefore come after a method line. A file that can't be opened gives
// an empty result, which the test rejects, so that its loops can't pass without checking anything.
std::vector<Method> ReadMethods() {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/java/methods.txt");
  std::vector<Method> methods;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("method ", 0) == 0) {
      methods.push_back({line.substr(7), {}, {}});
    } else if (line.rfind("code ", 0) == 0) {
      // The hex digits start after the five characters of "code ". For "code 2AB4", i = 5 gives
      // 0x2A and i = 7 gives 0xB4. Several code lines add up to one method.
      for (std::size_t i = 5; i + 1 < line.size(); i += 2)
        methods.back().code.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    } else if (line != "end" && !methods.empty()) {
      // Text ahead of the first method has no owner and is skipped.
      methods.back().javap.push_back(line);
    }
  }
  return methods;
}

using javap::Expected;
using javap::ParseJavap;
using javap::SplitText;

class ByteCodeTest : public CpuTest {};

TEST_F(ByteCodeTest, CompiledMethodsDecodeAsJavapListsThem) {
  const std::vector<Method> methods = ReadMethods();
  ASSERT_FALSE(methods.empty());
  // The padding of a switch depends on its address. One at offset 5 has two pad bytes, 6 and 7; at
  // 0x4005 the fields also begin two bytes after the opcode, at 0x4008. A base that isn't a
  // multiple of 4 would shift the fields away from where javac put them. A base above 0 also keeps
  // a branch to offset 0 from being a branch to address 0, for which no target is reported.
  constexpr std::uint32_t kBase = 0x4000;  // method offsets and addresses agree modulo 4
  // What javac emits has to decode alike on these three machines; they differ in the extended
  // opcodes, which the single cases cover. PEARL90 has an instruction set of its own.
  for (const JavaVmKind machine : {JavaVmKind::J2ME_CLDC, JavaVmKind::J2ME_CDC, JavaVmKind::KAFFE}) {
    for (const Method& method : methods) {
      SCOPED_TRACE(method.name + " on machine " + std::to_string(static_cast<int>(machine)));
      const std::vector<Expected> listing = ParseJavap(method.javap, kBase);
      ASSERT_FALSE(listing.empty());
      for (std::size_t k = 0; k < listing.size(); ++k) {
        const Expected& e = listing[k];
        SCOPED_TRACE("offset " + std::to_string(e.offset) + ": " + e.mnemonic);
        // The listing states no lengths, so the distance to the next listed instruction serves as
        // the expected one, and the end of the code closes the last.
        const std::uint32_t next = k + 1 < listing.size() ? listing[k + 1].offset
                                                          : static_cast<std::uint32_t>(method.code.size());
        // The bytes run to the end of the method, not just to the end of the instruction, so the
        // decoder has to find the length by itself and can't take it from the size of the buffer.
        const Bytes rest(method.code.begin() + e.offset, method.code.end());
        const Listing l = DecodeBytes(machine, kBase + e.offset, rest, 0, kJavaSpace);
        std::string mnemonic;
        std::vector<std::int64_t> operands;
        SplitText(l.text, mnemonic, operands);
        EXPECT_EQ(mnemonic, e.mnemonic) << l.text;
        EXPECT_EQ(operands, e.operands) << l.text;
        EXPECT_EQ(l.d.length, next - e.offset) << l.text;
        EXPECT_EQ(l.d.flags & kDisFlagUndefined, 0u);
        EXPECT_EQ(l.d.operandColumn, 19u);
        if (e.branch) {
          // One of the two low flag bits must be set for the target to mean anything, hence the
          // assertion before target and targetAccess are looked at.
          ASSERT_NE(l.d.flags & 3, 0u) << l.text;
          EXPECT_EQ(l.d.target, static_cast<std::uint32_t>(e.operands[0]));
          EXPECT_EQ(l.d.targetAccess, kJavaSpace);
        }
        // Decoding only gives the same record facts.
        DecodedInstruction only;
        // The plain decoder shares no output with the formatter, so this catches a length or flag
        // that is set only while text is produced.
        DIS_DecodeOpcode(AddressValue{kBase + e.offset, kJavaSpace}, rest.data(), 0, only, rest.size());
        EXPECT_EQ(only.length, l.d.length);
        EXPECT_EQ(only.flags, l.d.flags);
      }
    }
  }
}

// ---- Single instructions ------------------------------------------------------------------------

struct ByteCase {
  const char* what;
  JavaVmKind machine;
  std::uint32_t address;
  Bytes bytes;
  const char* text;
  const char* sym;  // "" when the symbolic text is empty
  std::uint32_t length;
  // Compared as a whole, so an extra bit fails too. In the rows a goto has 0x1 and a conditional
  // branch 0x2. When the target is address 0 or not a single known one, 0x4 or 0x8 takes their
  // place. A call adds 0x40, a return adds 0x10, and an unused opcode has 0x80 alone.
  std::uint32_t flags;
  std::uint32_t target;  // checked when flags & 3
};

constexpr JavaVmKind CLDC = JavaVmKind::J2ME_CLDC;
constexpr JavaVmKind CDC = JavaVmKind::J2ME_CDC;
constexpr JavaVmKind KAFFE = JavaVmKind::KAFFE;
constexpr JavaVmKind PEARL = JavaVmKind::PEARL90;

// A switch at the address: opcode, pad bytes to the next multiple of 4,
// then the 32-bit big-endian fields.
Bytes Switch(std::uint8_t opcode, std::uint32_t address, std::vector<std::int32_t> fields) {
  // The opcode is already in b, so the sum is the address of the next byte: at 0x101 two pad bytes
  // lead to 0x104, at 0x103 none is needed. The pad value isn't zero, so a decoder that takes
  // padding for a field gets a visibly wrong number.
  Bytes b{opcode};
  while ((address + b.size()) % 4) b.push_back(0xEE);
  // The cast keeps the low eight bits of each shift, so -3 becomes FF FF FF FD.
  for (const std::int32_t f : fields)
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(f >> shift));
  return b;
}

// Branch offsets count from the opcode: FF FD at 0x100 is -3 and gives 0xFD. The symbolic text
// writes signed numbers in decimal and leaves out plain indexes but not their comma, so iinc 02 FF
// shows ",-1". A tableswitch at 0x101 with cases 0 to 3 takes 1 + 2 pad + 12 head + 4 * 4 = 31
// bytes. The rows with 256 cases or pairs supply only the head: the length follows from the
// counts, and the entries need not be present. What can't be decoded has length 1.
const ByteCase kJavaCases[] = {
    {"CDC quick constant with a one-byte index", CDC, 0x100, {0xCB, 0x12}, "aldc_ind_quick     0x12", "", 2, 0, 0},
    {"KAFFE has no extended opcodes", KAFFE, 0x100, {0xCB, 0x12}, "unused             0xCB", "", 1, 0x80, 0},
    {"CLDC fast field with a signed number", CLDC, 0x100, {0xCB, 0xFF, 0xFE}, "getfield_fast      -0x2", "-2", 3, 0, 0},
    {"0xBA is unused on CLDC", CLDC, 0x100, {0xBA, 0, 0, 0, 0}, "unused             0xBA", "", 1, 0x80, 0},
    {"0xBA is unused on CDC", CDC, 0x100, {0xBA, 0, 0, 0, 0}, "unused             0xBA", "", 1, 0x80, 0},
    {"0xBA is unused on KAFFE", KAFFE, 0x100, {0xBA, 0, 0, 0, 0}, "unused             0xBA", "", 1, 0x80, 0},
    {"a 19-character mnemonic is followed by one blank", CDC, 0x100, {0xD4, 0x05, 0x02},
     "invokevirtual_quick 0x5,0x2", ",2", 3, 0x44, 0},
    {"CDC wide constant takes its index from byte 2", CDC, 0x100, {0xCC, 0x01, 0x02}, "aldc_ind_w_quick   0x2", "", 3, 0, 0},
    {"CDC 222 has an index and a count", CDC, 0x100, {0xDE, 0x01, 0x02, 0x03}, "checkcast_quick    0x102,0x3", "",
     3, 0x44, 0},
    {"CDC field access with a 16-bit index", CDC, 0x100, {0xEF, 0x01, 0x02}, "putfield_quick     0x102", "", 3, 0, 0},
    {"CDC 238 has no operands", CDC, 0x100, {0xEE, 0x01, 0x02}, "getfield_quick     ", "", 3, 0, 0},
    {"CDC quick opcode without operands", CDC, 0x100, {0xE1}, "exittransition     ", "", 1, 0, 0},
    {"CDC multianewarray_quick is undefined", CDC, 0x100, {0xF9, 0, 0, 0}, "unused             0xF9", "", 1, 0x80, 0},
    {"CDC ends at 0xF9", CDC, 0x100, {0xFA, 0, 0, 0}, "unused             0xFA", "", 1, 0x80, 0},
    {"CLDC unused_d5 is undefined", CLDC, 0x100, {0xD5, 0, 0}, "unused             0xD5", "", 1, 0x80, 0},
    {"CLDC ends at 0xDF", CLDC, 0x100, {0xE0, 0, 0}, "unused             0xE0", "", 1, 0x80, 0},
    {"CLDC interface call", CLDC, 0x100, {0xD9, 0x00, 0x07, 0x02, 0x00}, "invokeinterface_fast 0x7,0x2", "",
     5, 0x44, 0},
    {"CLDC multianewarray", CLDC, 0x100, {0xDC, 0x01, 0x02, 0xFF}, "multianewarray_fast 0x102,-0x1", ",-1", 4, 0, 0},
    {"CLDC customcode", CLDC, 0x100, {0xDF}, "customcode         ", "", 1, 0, 0},
    {"goto backwards", CLDC, 0x100, {0xA7, 0xFF, 0xFD}, "goto               0xFD", "", 3, 0x1, 0xFD},
    {"goto to address 0 has no computed target", CLDC, 0x100, {0xA7, 0xFF, 0x00}, "goto               0x0", "", 3,
     0x4, 0},
    {"conditional branch", KAFFE, 0x200, {0x99, 0x00, 0x10}, "ifeq               0x210", "", 3, 0x2, 0x210},
    {"conditional branch to 0 moves its flag", KAFFE, 0x10, {0xC6, 0xFF, 0xF0}, "ifnull             0x0", "", 3, 0x8, 0},
    {"jsr is a call", CLDC, 0x100, {0xA8, 0x00, 0x08}, "jsr                0x108", "", 3, 0x41, 0x108},
    {"goto_w", CDC, 0x10000, {0xC8, 0xFF, 0xFF, 0x00, 0x00}, "goto_w             0x0", "", 5, 0x4, 0},
    {"jsr_w", CDC, 0x10000, {0xC9, 0x00, 0x01, 0x00, 0x00}, "jsr_w              0x20000", "", 5, 0x41, 0x20000},
    {"ret", CLDC, 0x100, {0xA9, 0x03}, "ret                0x3", "", 2, 0x14, 0},
    {"return", CLDC, 0x100, {0xB1}, "return             ", "", 1, 0x14, 0},
    {"breakpoint", KAFFE, 0x100, {0xCA}, "breakpoint         ", "", 1, 0x100, 0},
    {"bipush shows the number in both texts", CLDC, 0x100, {0x10, 0xFB}, "bipush             -0x5", "-5", 2, 0, 0},
    {"iinc shows its index only in the plain text", CLDC, 0x100, {0x84, 0x02, 0xFF}, "iinc               0x2,-0x1", ",-1",
     3, 0, 0},
    {"wide iinc", CLDC, 0x100, {0xC4, 0x84, 0x01, 0x02, 0xFF, 0xFF}, "wide iinc          0x102,-0x1", ",-1", 6, 0, 0},
    {"wide ret returns", CLDC, 0x100, {0xC4, 0xA9, 0x01, 0x00}, "wide ret           0x100", "", 4, 0x14, 0},
    {"wide astore", CDC, 0x100, {0xC4, 0x3A, 0x01, 0x00}, "wide astore        0x100", "", 4, 0, 0},
    {"wide of another opcode is undefined", CLDC, 0x100, {0xC4, 0x10, 0x01, 0x00, 0x00, 0x00}, "unused             0xC4", "",
     1, 0x80, 0},
    {"tableswitch with two pad bytes", CLDC, 0x101, Switch(0xAA, 0x101, {0x20, 0, 3, 0, 0, 0, 0}),
     "tableswitch        0x121,0x0,0x3", "0x121,0,3", 31, 0x4, 0},
    {"tableswitch without pad bytes", CLDC, 0x103, Switch(0xAA, 0x103, {-3, -2, 1, 0, 0, 0, 0}),
     "tableswitch        0x100,-0x2,0x1", "0x100,-2,1", 29, 0x4, 0},
    {"tableswitch of 256 cases", CLDC, 0x100, Switch(0xAA, 0x100, {8, 0, 255}), "tableswitch        0x108,0x0,0xFF",
     "0x108,0,255", 1 + 3 + 16 + 4 * 255, 0x4, 0},
    {"tableswitch of 257 cases is undefined", CLDC, 0x100, Switch(0xAA, 0x100, {8, 0, 256}), "unused             0xAA", "", 1,
     0x80, 0},
    {"tableswitch with high below low is undefined", CLDC, 0x100, Switch(0xAA, 0x100, {8, 5, 4}), "unused             0xAA",
     "", 1, 0x80, 0},
    {"lookupswitch", KAFFE, 0x102, Switch(0xAB, 0x102, {0x40, 2, 1, 0, 2, 0}), "lookupswitch       0x142,0x2", "0x142,2",
     1 + 1 + 8 + 16, 0x4, 0},
    {"lookupswitch of 256 pairs", KAFFE, 0x100, Switch(0xAB, 0x100, {0x40, 256}), "lookupswitch       0x140,0x100", "0x140,256",
     1 + 3 + 8 + 8 * 256, 0x4, 0},
    {"lookupswitch without pairs is undefined", KAFFE, 0x100, Switch(0xAB, 0x100, {0x40, 0}), "unused             0xAB", "",
     1, 0x80, 0},
    {"lookupswitch of 257 pairs is undefined", KAFFE, 0x100, Switch(0xAB, 0x100, {0x40, 257}), "unused             0xAB", "",
     1, 0x80, 0},
    // Operands beyond the given bytes are never read.
    {"goto_w cut short", CLDC, 0x100, {0xC8, 0x00, 0x00, 0x10}, "unused             0xC8", "", 1, 0x80, 0},
    {"switch head cut short", CLDC, 0x100, {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unused             0xAA", "", 1,
     0x80, 0},
    {"wide cut short", CLDC, 0x100, {0xC4}, "unused             0xC4", "", 1, 0x80, 0},
    {"sipush cut short", CLDC, 0x100, {0x11, 0x01}, "unused             0x11", "", 1, 0x80, 0},
};

void ExpectCase(const ByteCase& c, const Listing& l) {
  EXPECT_EQ(l.text, c.text);
  EXPECT_EQ(l.sym, c.sym);
  EXPECT_EQ(l.d.length, c.length);
  EXPECT_EQ(l.d.flags, c.flags);
  // Without a computed target the field isn't examined; such rows carry 0 as a filler.
  if (c.flags & 3) {
    EXPECT_EQ(l.d.target, c.target);
  }
  // The column stays 19 even when the mnemonic is longer, as the 20 characters of
  // invokeinterface_fast are, and its operands start further right.
  EXPECT_EQ(l.d.operandColumn, 19u);
  // Byte code reports no memory accesses, not even for field instructions or frame operands.
  for (const DisAccess& a : l.d.accesses) EXPECT_EQ(a.kind, 0);
}

TEST_F(ByteCodeTest, JavaInstructions) {
  for (const ByteCase& c : kJavaCases) {
    SCOPED_TRACE(c.what);
    ExpectCase(c, DecodeBytes(c.machine, c.address, c.bytes));
  }
}

// PEARL90 operands are in the target byte order (little endian here).
const ByteCase kPearlCases[] = {
    {"no operands", PEARL, 0x2000, {0x00, 0x00}, "TOREAL             ", "", 2, 0, 0},
    {"two frame operands", PEARL, 0x2000, {0x01, 0x00, 0x04, 0x00, 0xFC, 0xFF}, "MOVU               0x4(a5),-0x4(a5)",
     "4(a5),-4(a5)", 6, 0, 0},
    {"an indirect frame operand", PEARL, 0x2000, {0x0A, 0x40, 0x08, 0x00}, "VARW               (0x8(a5))", "(8(a5))", 4,
     0, 0},
    {"a code operand counts from the next word", PEARL, 0x2000, {0x12, 0x80, 0x10, 0x00}, "CALL               0x2012(pc)",
     "", 4, 0, 0},
    {"a code operand is not sign-extended", PEARL, 0x2000, {0x12, 0x80, 0x00, 0x80}, "CALL               0xA002(pc)",
     "", 4, 0, 0},
    {"an absolute operand reads 4 bytes", PEARL, 0x2000, {0x12, 0xC0, 0x78, 0x56, 0x34, 0x12}, "CALL               0x12345678",
     "", 4, 0, 0},
    {"four kinds in order", PEARL, 0x2000, {0x1B, 0x1B, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00},
     "PUT                0x2(a5),(0x3(a5)),0x2006(pc),0x1", "2(a5),(3(a5)),0x2006(pc),0x1", 10, 0, 0},
    {"an undef row is an ordinary operation", PEARL, 0x2000, {0x3D, 0x00, 0x02, 0x00}, "undef              0x2(a5)", "2(a5)",
     4, 0, 0},
    {"a parenthesised name", PEARL, 0x2000, {0x8C, 0x00}, "(ABSF)             ", "", 2, 0, 0},
    {"the last operation", PEARL, 0x2000, {0x97, 0x00, 0x06, 0x00}, "undef              0x6(a5)", "6(a5)", 4, 0, 0},
    {"above 0x97 is unused", PEARL, 0x2000, {0x98, 0x34}, "unused             0x3498", "", 2, 0x80, 0},
    {"Java opcodes mean nothing to PEARL90", PEARL, 0x2000, {0xA7, 0x00, 0x10}, "unused             0xA7", "", 2, 0x80, 0},
    {"operands cut short", PEARL, 0x2000, {0x01, 0x00, 0x04, 0x00, 0xFC}, "unused             0x1", "", 2, 0x80, 0},
    {"one byte", PEARL, 0x2000, {0x12}, "unused             0x12", "", 2, 0x80, 0},
};

// The second byte holds two bits for each operand, the first operand in the highest: 0 is a frame
// offset, 1 an indirect one, 2 a code offset, 3 an absolute address. 0x1B is 00 01 10 11, one of
// each. Code offsets count from the word after the operation, wherever the operand stands: in PUT
// at 0x2000 the third operand, 4, gives 0x2002 + 4 = 0x2006.
TEST_F(ByteCodeTest, Pearl90Operations) {
  for (const ByteCase& c : kPearlCases) {
    SCOPED_TRACE(c.what);
    ExpectCase(c, DecodeBytes(c.machine, c.address, c.bytes));
  }
}

TEST_F(ByteCodeTest, Pearl90OperandsFollowTheTargetByteOrder) {
  // Nothing else here chooses the byte order, so this object has to exist before the first
  // decoding.
  const BigEndianTarget big;
  const Listing frames = DecodeBytes(PEARL, 0x2000, {0x01, 0x00, 0x00, 0x04, 0xFF, 0xFC});
  EXPECT_EQ(frames.text, "MOVU               0x4(a5),-0x4(a5)");
  const Listing absolute = DecodeBytes(PEARL, 0x2000, {0x12, 0xC0, 0x12, 0x34, 0x56, 0x78});
  EXPECT_EQ(absolute.text, "CALL               0x12345678");
  // The operation and its operand kinds keep their byte positions in both orders. The word printed
  // for an unused one does turn: the same two bytes show as 0x3498 on a little-endian target.
  const Listing unused = DecodeBytes(PEARL, 0x2000, {0x98, 0x34});
  EXPECT_EQ(unused.text, "unused             0x9834");
}

// ---- Symbols ------------------------------------------------------------------------------------

int ByteCodeSymbols(char* dst, const AddressValue&, std::uint32_t value, int reg, int width) {
  const char* name = nullptr;
  if (reg == -1 && value == 0xFD) name = "loop_head";
  if (reg == -1 && value == 0x2012) name = "proc";
  if (reg == -1 && value == 0x12345678) name = "table";
  // A result of 0 means no symbol, and the number is shown in its place.
  if (!name || width <= 0) return 0;
  // A name longer than the room is cut. No terminating zero is written; the returned count alone
  // tells where the name ends.
  const int n = std::min(static_cast<int>(std::strlen(name)), width);
  std::memcpy(dst, name, static_cast<std::size_t>(n));
  return n;
}

// A symbol replaces the number in the symbolic text only; the plain text keeps its hex value, and
// a suffix such as (pc) stays behind the name. The lookupswitch at 0xFD has a default offset of 0,
// so its target is its own address, which has a name. 0x5678 has none and appears in decimal as
// 22136.
TEST_F(ByteCodeTest, TargetsAndAddressesShowTheirSymbols) {
  DIS_Settings().symbolLookup = &ByteCodeSymbols;
  const struct {
    JavaVmKind machine;
    std::uint32_t address;
    Bytes bytes;
    const char* text;
    const char* sym;
  } cases[] = {
      {CLDC, 0x100, {0xA7, 0xFF, 0xFD}, "goto               0xFD", "loop_head"},
      {CLDC, 0xFD, Switch(0xAB, 0xFD, {0, 1, 0, 0}), "lookupswitch       0xFD,0x1", "loop_head,1"},
      {PEARL, 0x2000, {0x12, 0x80, 0x10, 0x00}, "CALL               0x2012(pc)", "proc(pc)"},
      {PEARL, 0x2000, {0x12, 0xC0, 0x78, 0x56, 0x34, 0x12}, "CALL               0x12345678", "table"},
      {PEARL, 0x2000, {0x12, 0x00, 0x78, 0x56}, "CALL               0x5678(a5)", "22136(a5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Listing l = DecodeBytes(c.machine, c.address, c.bytes);
    EXPECT_EQ(l.text, c.text);
    EXPECT_EQ(l.sym, c.sym);
  }
}

// ---- Reading from the target ------------------------------------------------------------------

Bytes g_javaCode;

int ServeJavaCode(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) {
  // The code is served as if it lay at 0x3000. A request is met in full or fails with nothing
  // copied, so a reader near the end has to ask for less.
  const std::uint32_t at = address.offset - 0x3000;
  if (at + count > g_javaCode.size()) return 5;  // beyond the code: a read error
  std::memcpy(destination, g_javaCode.data() + at, count);
  return kCpuReadDone;
}

// Marks each address as byte code, as the calls below don't pass kDisRequestByteCode.
int AllByteCode(const AddressValue&) { return 1; }

// The layout is the switch at 0x3000 with 24 bytes, the goto_w at 0x3018 with 5 and the goto at
// 0x301D with 3. Each call moves the address past its instruction, so the three calls depend on
// their order.
TEST_F(ByteCodeTest, DisassembleAtReadsAsMuchAsTheInstructionNeeds) {
  // A tableswitch, a goto_w and, at the end of the readable code, a goto
  // whose 3 bytes are all that is left.
  g_javaCode = Switch(0xAA, 0x3000, {0x40, 1, 2, 0, 0});
  for (const std::uint8_t b : {0xC8, 0x00, 0x00, 0x01, 0x00, 0xA7, 0x00, 0x05}) g_javaCode.push_back(b);
  // The hooks are shared by the whole program. Working on a copy leaves the ones not replaced here
  // as they were, and the saved set goes back at the end so that later reads don't come from
  // g_javaCode.
  const CpuTargetHooks saved = CPU_TargetHooks();
  CpuTargetHooks hooks = saved;
  hooks.readCode = &ServeJavaCode;
  hooks.isByteCode = &AllByteCode;
  CPU_SetTargetHooks(hooks);
  JAVA_SetMachineKind(KAFFE);
  AddressValue a{0x3000, 0};
  std::uint8_t opcode[8] = {};
  DecodedInstruction d;
  ASSERT_EQ(DIS_DisassembleAt(a, opcode, 0, &d), 1);
  EXPECT_EQ(d.length, 1u + 3 + 16 + 4);
  EXPECT_EQ(a.offset, 0x3000u + 24);
  EXPECT_EQ(opcode[0], 0xAA);
  ASSERT_EQ(DIS_DisassembleAt(a, opcode, 0, &d), 1);
  EXPECT_EQ(d.length, 5u);
  EXPECT_EQ(d.flags, kDisFlagJump);
  // The offset 0x100 counts from the opcode at 0x3018, not from the instruction after it.
  EXPECT_EQ(d.target, 0x3018u + 0x100);
  EXPECT_EQ(opcode[4], 0x00);
  // Only the word of the goto (and one byte after it) can be read: it
  // still decodes from the word.
  g_javaCode.push_back(0);
  // With the added byte, four bytes are left from 0x301D: 29 + 4 = 33, the size of the code. A
  // longer read at this address fails.
  EXPECT_EQ(a.offset, 0x3000u + 29);
  ASSERT_EQ(DIS_DisassembleAt(a, opcode, 0, &d), 1);
  EXPECT_EQ(d.length, 3u);
  EXPECT_EQ(d.target, 0x3000u + 29 + 5);
  // The address stops at 0x3020, before the added byte, which isn't part of the goto.
  EXPECT_EQ(a.offset, 0x3000u + 32);
  CPU_SetTargetHooks(saved);
}

TEST_F(ByteCodeTest, TheMachineKindStartsAsCldcAndIsProgramState) {
  // Earlier tests leave other kinds set, so this also needs the state to be reset between tests.
  EXPECT_EQ(JAVA_MachineKind(), JavaVmKind::J2ME_CLDC);
  // The kind has to differ from the starting one, or the check after the reset would prove
  // nothing.
  JAVA_SetMachineKind(JavaVmKind::PEARL90);
  EXPECT_EQ(JAVA_MachineKind(), JavaVmKind::PEARL90);
  KVN_ResetAll();
  EXPECT_EQ(JAVA_MachineKind(), JavaVmKind::J2ME_CLDC);
}

}  // namespace
