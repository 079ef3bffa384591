// NIOS II line assembler: scanner, keyword table, statement parser, row
// table and code generator.  The code of a run is built in the module's own
// buffer and copied to the caller only when the whole run succeeded.
#include "cpu/ass.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "core/host/state.h"
#include "core/host/trap.h"
#include "cpu/cputarget.h"

namespace {

// ---- Mnemonics ------------------------------------------------------------------------

enum Mnemonic : int {
  // The numbers are array indices: they select the spelling in kMnemonicNames and the row span in
  // kRows, and the keyword table hands them to the scanner as token values. A new mnemonic has to
  // go into both lists at the same place, before kMnemonicCount.
  ADD, ADDI, AND, ANDHI, ANDI, BEQ, BGE, BGEU, BGT, BGTU, BLE, BLEU, BLT, BLTU, BNE, BR, BREAK, BRET,
  CALL, CALLR, CMPEQ, CMPEQI, CMPGE, CMPGEI, CMPGEU, CMPGEUI, CMPGT, CMPGTI, CMPGTU, CMPGTUI, CMPLE,
  CMPLEI, CMPLEU, CMPLEUI, CMPLT, CMPLTI, CMPLTU, CMPLTUI, CMPNE, CMPNEI, CUSTOM, DIV, DIVU, ERET,
  FLUSHD, FLUSHI, FLUSHP, INITD, INITI, JMP, LDB, LDBIO, LDBU, LDBUIO, LDH, LDHIO, LDHU, LDHUIO, LDW,
  LDWIO, MOV, MOVHI, MOVI, MOVIA, MOVUI, MUL, MULI, MULXSS, MULXSU, MULXUU, NEXTPC, NOP, NOR, OR,
  ORHI, ORI, RDCTL, RET, ROL, ROLI, ROR, SLL, SLLI, SRA, SRAI, SRL, SRLI, STB, STBIO, STH, STHIO,
  STW, STWIO, SUB, SUBI, SYNC, TRAP, WRCTL, XOR, XORHI, XORI, EQU, ORG, FLUSHDA, JMPI, INITDA,
  RDPRS, WRPRS,
  kMnemonicCount
};

// Parallel to the enum above. A missing entry would be a null pointer and stop the compile-time
// build of the keyword table, but two swapped entries compile and make one mnemonic assemble as
// the other.
constexpr const char* kMnemonicNames[kMnemonicCount] = {
  "ADD", "ADDI", "AND", "ANDHI", "ANDI", "BEQ", "BGE", "BGEU", "BGT", "BGTU", "BLE", "BLEU", "BLT",
  "BLTU", "BNE", "BR", "BREAK", "BRET", "CALL", "CALLR", "CMPEQ", "CMPEQI", "CMPGE", "CMPGEI",
  "CMPGEU", "CMPGEUI", "CMPGT", "CMPGTI", "CMPGTU", "CMPGTUI", "CMPLE", "CMPLEI", "CMPLEU",
  "CMPLEUI", "CMPLT", "CMPLTI", "CMPLTU", "CMPLTUI", "CMPNE", "CMPNEI", "CUSTOM", "DIV", "DIVU",
  "ERET", "FLUSHD", "FLUSHI", "FLUSHP", "INITD", "INITI", "JMP", "LDB", "LDBIO", "LDBU", "LDBUIO",
  "LDH", "LDHIO", "LDHU", "LDHUIO", "LDW", "LDWIO", "MOV", "MOVHI", "MOVI", "MOVIA", "MOVUI", "MUL",
  "MULI", "MULXSS", "MULXSU", "MULXUU", "NEXTPC", "NOP", "NOR", "OR", "ORHI", "ORI", "RDCTL", "RET",
  "ROL", "ROLI", "ROR", "SLL", "SLLI", "SRA", "SRAI", "SRL", "SRLI", "STB", "STBIO", "STH", "STHIO",
  "STW", "STWIO", "SUB", "SUBI", "SYNC", "TRAP", "WRCTL", "XOR", "XORHI", "XORI", "EQU", "ORG",
  "FLUSHDA", "JMPI", "INITDA", "RDPRS", "WRPRS",
};

// ---- Keyword table ----------------------------------------------------------------------

enum class KeyKind : std::uint8_t { Mnemonic, Register };

// A name has room for nine characters and the terminating zero, which "EXCEPTION" fills exactly. A
// longer name would write past the array while the table is built at compile time, so the build
// fails instead of cutting the name.
struct Keyword {
  char name[10];
  KeyKind kind;
  std::uint32_t value;  // mnemonic number, or register class | number
};

struct NamedRegister {
  const char* name;
  std::uint32_t value;
};
// Second names for registers that MakeKeywords also enters by number, so SP and R27 give the same
// value. Control registers 6 and 11 and those above 12 have no entry here and are reached by
// number, as CTL6 or CR6.
constexpr NamedRegister kNamedRegisters[] = {
    {"ZERO", kAsmRegGeneral | 0},      {"AT", kAsmRegGeneral | 1},      {"ET", kAsmRegGeneral | 24},
    {"BT", kAsmRegGeneral | 25},       {"GP", kAsmRegGeneral | 26},     {"SP", kAsmRegGeneral | 27},
    {"FP", kAsmRegGeneral | 28},       {"EA", kAsmRegGeneral | 29},     {"BA", kAsmRegGeneral | 30},
    {"RA", kAsmRegGeneral | 31},       {"STATUS", kAsmRegControl | 0},  {"ESTATUS", kAsmRegControl | 1},
    {"BSTATUS", kAsmRegControl | 2},   {"IENABLE", kAsmRegControl | 3}, {"IPENDING", kAsmRegControl | 4},
    {"CPUID", kAsmRegControl | 5},     {"EXCEPTION", kAsmRegControl | 7}, {"PTEADDR", kAsmRegControl | 8},
    {"TLBACC", kAsmRegControl | 9},    {"TLBMISC", kAsmRegControl | 10}, {"BADADDR", kAsmRegControl | 12},
};

// Must agree with what MakeKeywords writes: the mnemonics, four numbered families of 32 registers
// and the named registers. Too small a count fails at compile time. Too large a count leaves rows
// with empty names, which FindKeyword cannot return because it refuses an empty name.
constexpr int kKeywordCount =
    kMnemonicCount + 32 + 32 + 32 + 32 + static_cast<int>(std::size(kNamedRegisters));

struct KeywordTable {
  Keyword rows[kKeywordCount];
};

// A negative number means that the name is the prefix alone. Numbers get no leading zero, so ("R",
// 5) gives "R5" and ("CTL", 12) gives "CTL12", and "R05" is therefore not a keyword. Two digits
// are the most it can write, enough for 0 to 31.
constexpr void SetName(char* dst, const char* prefix, int number) {
  int i = 0;
  for (; prefix[i]; ++i) dst[i] = prefix[i];
  if (number >= 0) {
    if (number >= 10) dst[i++] = static_cast<char>('0' + number / 10);
    dst[i++] = static_cast<char>('0' + number % 10);
  }
  dst[i] = 0;
}

constexpr KeywordTable MakeKeywords() {
  KeywordTable t{};
  int k = 0;
  for (int m = 0; m < kMnemonicCount; ++m) {
    SetName(t.rows[k].name, kMnemonicNames[m], -1);
    t.rows[k].kind = KeyKind::Mnemonic;
    t.rows[k++].value = static_cast<std::uint32_t>(m);
  }
  // CR and CTL share a class, so both spellings of a control register give one value. C is the
  // separate class of custom registers, accepted by the register operands of the custom
  // instruction.
  const struct {
    const char* prefix;
    std::uint32_t cls;
  } numbered[] = {{"R", kAsmRegGeneral}, {"C", kAsmRegCustom}, {"CR", kAsmRegControl}, {"CTL", kAsmRegControl}};
  for (const auto& g : numbered) {
    for (int n = 0; n < 32; ++n) {
      SetName(t.rows[k].name, g.prefix, n);
      t.rows[k].kind = KeyKind::Register;
      t.rows[k++].value = g.cls | static_cast<std::uint32_t>(n);
    }
  }
  for (const NamedRegister& r : kNamedRegisters) {
    SetName(t.rows[k].name, r.name, -1);
    t.rows[k].kind = KeyKind::Register;
    t.rows[k++].value = r.value;
  }
  return t;
}

constexpr KeywordTable kKeywords = MakeKeywords();

// Case is ignored by raising the input, since the table holds capitals. The length check comes
// first because the loop and the test after it index k.name with positions taken from the input:
// nine characters at most keep index 9, the last one, in bounds.
const Keyword* FindKeyword(std::string_view name) {
  if (name.empty() || name.size() >= sizeof(Keyword::name)) return nullptr;
  for (const Keyword& k : kKeywords.rows) {
    std::size_t i = 0;
    for (; i < name.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(name[i])) != k.name[i]) break;
    // The stored name must end where the input ends. Without the test for the zero, "ADD" would
    // also match a row such as "ADDI" of which it is just the beginning.
    if (i == name.size() && k.name[i] == 0) return &k;
  }
  return nullptr;
}

// ---- Instruction rows -----------------------------------------------------------------------

enum class Enc : std::uint8_t {
  // Tells Encode where the value of an operand goes in the instruction word and which range check
  // applies. None marks an unused operand slot, and also the operand of EQU, which is parsed but
  // leaves no bits.
  None,
  RegA,
  RegB,
  RegC,
  ImmS,       // 16 bits as this system writes them: -32768 .. 65535
  ImmU,       // 16 bits, unsigned: 0 .. 65535
  ImmSPlus1,  // signed field of value + 1 (cmpgti, cmplei)
  ImmUPlus1,  // unsigned field of value + 1 (cmpgtui, cmpleui)
  ImmNeg,     // signed field of minus the value (subi)
  Mem,        // displacement and base register A
  Imm5,
  Ctl,
  Imm8,
  XregC,
  XregA,
  XregB,
  PcRel,
  AbsRegion,
  Org,
  RegBB,      // movia: B of the first word, A and B of the second
  Address32,  // movia: %hiadj in the first word, %lo in the second
};

// Kinds are bit masks: a row takes an operand when the two masks share a bit. An Operand that was
// not filled in has the kind kAsmKindNone, so a slot with K0 matches exactly the absence of an
// operand, and the same test finds missing operands.
constexpr std::uint32_t K0 = kAsmKindNone;
constexpr std::uint32_t KReg = kAsmKindReg;
constexpr std::uint32_t KImm = kAsmKindImm16;
constexpr std::uint32_t KTarget = 0xD00;
constexpr std::uint32_t KCallTarget = 0x1F00;
constexpr std::uint32_t KMem = kAsmKindMem;
constexpr std::uint32_t KCacheMem = kAsmKindCacheMem;
constexpr std::uint32_t K5 = kAsmKindImm5;
constexpr std::uint32_t KCtl = kAsmKindCtl;
// A register operand of the custom instruction may be a custom or a general register. Encode looks
// at the kind that was parsed and sets a flag bit to tell the two apart.
constexpr std::uint32_t KXreg = kAsmKindCustom | kAsmKindReg;
constexpr std::uint32_t KN = kAsmKindImm8;

// One accepted form of a mnemonic. mask holds the processor bits the form needs, all of which must
// be in the processorMask setting. size is 0, 4 or 8 bytes, and second counts just for 8. The
// fixed bits in base and second must be zero where Encode puts an operand, because it ORs the
// fields in.
struct Row {
  std::uint8_t mask;
  std::uint32_t base;
  std::uint32_t kinds[kAsmMaxOperands];
  Enc enc[kAsmMaxOperands];
  std::uint8_t size;
  std::uint32_t second;  // base of the second word of an 8-byte row
};

// Register instructions share the opcode 0x3A in the low six bits and differ in opx from bit 11
// up. For add, opx 0x31 gives 0x18800 | 0x3A = 0x1883A.
constexpr std::uint32_t RType(std::uint32_t opx) { return (opx << 11) | 0x3A; }

// The rows of one mnemonic are the count[m] rows from first[m] on, so they must be neighbours. A
// mnemonic without a row would keep first 0 and count 0, and Statement would then start it on row
// 0, which belongs to another mnemonic.
struct RowTable {
  Row rows[kMnemonicCount + 2];  // break and trap have two rows each
  std::int16_t first[kMnemonicCount];
  std::int16_t count[kMnemonicCount];
};

constexpr RowTable MakeRows() {
  RowTable t{};
  int n = 0;
  // Appends one form. Rows of the same mnemonic have to be added one directly after the other,
  // since first is set by the first of them and count merely grows. Slots beyond the given lists
  // keep K0 and Enc::None, which makes the form refuse further operands.
  auto add = [&](int m, std::uint32_t base, std::initializer_list<std::uint32_t> kinds,
                 std::initializer_list<Enc> enc, std::uint8_t size = 4) {
    Row r{1, base, {K0, K0, K0, K0}, {Enc::None, Enc::None, Enc::None, Enc::None}, size, 0};
    int i = 0;
    for (std::uint32_t k : kinds) r.kinds[i++] = k;
    i = 0;
    for (Enc e : enc) r.enc[i++] = e;
    if (t.count[m] == 0) t.first[m] = static_cast<std::int16_t>(n);
    ++t.count[m];
    t.rows[n++] = r;
  };
  const auto R3 = {KReg, KReg, KReg};
  // The written order is destination, first source, second source. CBA puts the sources into each
  // other's fields, which lets the comparisons without an opcode of their own use the opposite
  // one: a > b is b < a, so cmpgt takes the opx of cmplt, and cmple that of cmpge.
  const std::initializer_list<Enc> CAB = {Enc::RegC, Enc::RegA, Enc::RegB};
  const std::initializer_list<Enc> CBA = {Enc::RegC, Enc::RegB, Enc::RegA};
  const struct {
    int m;
    std::uint32_t opx;
  } r3[] = {{ADD, 0x31},    {AND, 0x0E},    {CMPEQ, 0x20},  {CMPGE, 0x08},  {CMPGEU, 0x28},
            {CMPLT, 0x10},  {CMPLTU, 0x30}, {CMPNE, 0x18},  {DIV, 0x25},    {DIVU, 0x24},
            {MUL, 0x27},    {MULXSS, 0x1F}, {MULXSU, 0x17}, {MULXUU, 0x07}, {NOR, 0x06},
            {OR, 0x16},     {ROL, 0x03},    {ROR, 0x0B},    {SLL, 0x13},    {SRA, 0x3B},
            {SRL, 0x1B},    {SUB, 0x39},    {XOR, 0x1E}};
  for (const auto& r : r3) add(r.m, RType(r.opx), R3, CAB);
  add(CMPGT, RType(0x10), R3, CBA);
  add(CMPGTU, RType(0x30), R3, CBA);
  add(CMPLE, RType(0x08), R3, CBA);
  add(CMPLEU, RType(0x28), R3, CBA);

  const auto RRI = {KReg, KReg, KImm};
  const struct {
    int m;
    std::uint32_t op;
  } ri[] = {{ADDI, 0x04},   {ANDHI, 0x2C},  {ANDI, 0x0C}, {CMPEQI, 0x20}, {CMPGEI, 0x08},
            {CMPGEUI, 0x28}, {CMPLTI, 0x10}, {CMPLTUI, 0x30}, {CMPNEI, 0x18}, {MULI, 0x24},
            {ORHI, 0x34},   {ORI, 0x14},    {XORHI, 0x3C}, {XORI, 0x1C}};
  for (const auto& r : ri) add(r.m, r.op, RRI, {Enc::RegB, Enc::RegA, Enc::ImmS});
  // No opcode exists for these comparisons with a constant, so the constant is moved by one: a > 5
  // is encoded as a >= 6 with the opcode of cmpgei, and a <= 5 as a < 6 with that of cmplti. The
  // unsigned pair works the same way but has its own range rule in Encode.
  add(CMPGTI, 0x08, RRI, {Enc::RegB, Enc::RegA, Enc::ImmSPlus1});
  add(CMPGTUI, 0x28, RRI, {Enc::RegB, Enc::RegA, Enc::ImmUPlus1});
  add(CMPLEI, 0x10, RRI, {Enc::RegB, Enc::RegA, Enc::ImmSPlus1});
  add(CMPLEUI, 0x30, RRI, {Enc::RegB, Enc::RegA, Enc::ImmUPlus1});
  // Subtracting a constant is addi (0x04) with the constant negated.
  add(SUBI, 0x04, RRI, {Enc::RegB, Enc::RegA, Enc::ImmNeg});

  const struct {
    int m;
    std::uint32_t opx;
  } sh[] = {{ROLI, 0x02}, {SLLI, 0x12}, {SRAI, 0x3A}, {SRLI, 0x1A}};
  for (const auto& r : sh) add(r.m, RType(r.opx), {KReg, KReg, K5}, {Enc::RegC, Enc::RegA, Enc::Imm5});

  const struct {
    int m;
    std::uint32_t op;
  } br[] = {{BEQ, 0x26}, {BGE, 0x0E}, {BGEU, 0x2E}, {BLT, 0x16}, {BLTU, 0x36}, {BNE, 0x1E}};
  for (const auto& r : br) add(r.m, r.op, {KReg, KReg, KTarget}, {Enc::RegA, Enc::RegB, Enc::PcRel});
  // As with the comparisons, these four branches use the opcode of the opposite test with the two
  // registers exchanged: bgt takes that of blt, ble that of bge.
  add(BGT, 0x16, {KReg, KReg, KTarget}, {Enc::RegB, Enc::RegA, Enc::PcRel});
  add(BGTU, 0x36, {KReg, KReg, KTarget}, {Enc::RegB, Enc::RegA, Enc::PcRel});
  add(BLE, 0x0E, {KReg, KReg, KTarget}, {Enc::RegB, Enc::RegA, Enc::PcRel});
  add(BLEU, 0x2E, {KReg, KReg, KTarget}, {Enc::RegB, Enc::RegA, Enc::PcRel});
  add(BR, 0x06, {KTarget}, {Enc::PcRel});
  add(CALL, 0x00, {KCallTarget}, {Enc::AbsRegion});
  add(JMPI, 0x01, {KCallTarget}, {Enc::AbsRegion});

  // callr writes ra (C = 31) as the reference assembler encodes it.
  add(CALLR, RType(0x1D) | (31u << 17), {KReg}, {Enc::RegA});
  add(FLUSHI, RType(0x0C), {KReg}, {Enc::RegA});
  add(INITI, RType(0x29), {KReg}, {Enc::RegA});
  add(JMP, RType(0x0D), {KReg}, {Enc::RegA});
  add(NEXTPC, RType(0x1C), {KReg}, {Enc::RegC});
  add(RDCTL, RType(0x26), {KReg, KCtl}, {Enc::RegC, Enc::Ctl});
  add(WRCTL, RType(0x2E), {KCtl, KReg}, {Enc::Ctl, Enc::RegA});

  const struct {
    int m;
    std::uint32_t op;
  } ls[] = {{LDB, 0x07},  {LDBIO, 0x27}, {LDBU, 0x03}, {LDBUIO, 0x23}, {LDH, 0x0F}, {LDHIO, 0x2F},
            {LDHU, 0x0B}, {LDHUIO, 0x2B}, {LDW, 0x17}, {LDWIO, 0x37},  {STB, 0x05}, {STBIO, 0x25},
            {STH, 0x0D},  {STHIO, 0x2D}, {STW, 0x15},  {STWIO, 0x35}};
  for (const auto& r : ls) add(r.m, r.op, {KReg, KMem}, {Enc::RegB, Enc::Mem});
  const struct {
    int m;
    std::uint32_t op;
  } cm[] = {{FLUSHD, 0x3B}, {FLUSHDA, 0x1B}, {INITD, 0x33}, {INITDA, 0x13}};
  for (const auto& r : cm) add(r.m, r.op, {KCacheMem}, {Enc::Mem});

  // mov is add (opx 0x31) with the B field left at zero, which is register zero. nop below is the
  // same add with all three register fields zero.
  add(MOV, RType(0x31), {KReg, KReg}, {Enc::RegC, Enc::RegA});
  add(MOVI, 0x04, {KReg, KImm}, {Enc::RegB, Enc::ImmS});
  // A whole 32-bit value: movhi with the high half adjusted for the sign of
  // the low half, then addi of the low half.
  add(MOVIA, 0x34, {KReg, KImm}, {Enc::RegBB, Enc::Address32}, 8);
  // add has already advanced n, so n - 1 is the movia row it has just written. This line must stay
  // directly behind that call, or another row would receive the addi opcode.
  t.rows[n - 1].second = 0x04;
  add(MOVUI, 0x14, {KReg, KImm}, {Enc::RegB, Enc::ImmU});
  add(MOVHI, 0x34, {KReg, KImm}, {Enc::RegB, Enc::ImmU});
  add(CUSTOM, 0x32, {KN, KXreg, KXreg, KXreg}, {Enc::Imm8, Enc::XregC, Enc::XregA, Enc::XregB});
  // break and trap have a form without operand and one with a constant. The plain form is first,
  // so a bare mnemonic is complete at once. When an operand is read, ReduceOperand finds that this
  // row refuses it and goes forward to the next.
  add(BREAK, RType(0x34) | (30u << 17), {}, {});
  add(BREAK, RType(0x34) | (30u << 17), {K5}, {Enc::Imm5});
  add(NOP, RType(0x31), {}, {});
  add(RET, RType(0x05) | (31u << 27), {}, {});
  add(BRET, RType(0x09) | (30u << 27), {}, {});
  // eret as the reference assembler encodes it (A = ea, B = ba).
  add(ERET, RType(0x01) | (29u << 27) | (30u << 22), {}, {});
  add(TRAP, RType(0x2D) | (29u << 17), {}, {});
  add(TRAP, RType(0x2D) | (29u << 17), {K5}, {Enc::Imm5});
  add(FLUSHP, RType(0x04), {}, {});
  add(SYNC, RType(0x36), {}, {});
  add(RDPRS, 0x38, RRI, {Enc::RegB, Enc::RegA, Enc::ImmS});
  add(WRPRS, RType(0x14), {KReg, KReg}, {Enc::RegC, Enc::RegA});
  // EQU and ORG generate no code: the bytes would shift every later statement.
  add(EQU, 0, {kAsmKindEqu}, {Enc::None}, 0);
  // The operand of ORG is not put into a word. Enc::Org makes the code generator open a new range
  // at that address.
  add(ORG, 0, {kAsmKindAddress}, {Enc::Org}, 0);
  return t;
}

constexpr RowTable kRows = MakeRows();

// ---- State -------------------------------------------------------------------------------

struct Operand {
  std::size_t position = 0;
  std::uint32_t kind = kAsmKindNone;
  std::int64_t value = 0;
  std::uint32_t reg = 0;
  bool forward = false;
};

// One global state serves a run from its start to its end, hooks included, and ASS_Run replaces
// everything but the settings when it begins. A run started from inside a hook would therefore
// overwrite the run that called it.
struct AsmState {
  AsmSettings settings;

  // The run.
  std::string_view text;
  std::size_t pos = 0;
  AsmMode mode = AsmMode::CommandLine;
  int pass = 1;
  bool defineLabels = true;
  AccessWord access = 0;
  std::uint8_t code[kAsmMaxCode + 8] = {};
  std::size_t codeLength = 0;
  AsmRange ranges[kAsmMaxRanges];
  int range = 0;  // index of the open range
  int forwardCount = 0;
  bool forwardReference = false;
  bool labelsAdded = false;
  bool programOpened = false;

  // The statement.
  int mnemonic = -1;
  // Index into kRows.rows of the form that fits the operands read so far, -1 between statements.
  // It moves forward within the rows of the mnemonic as operands come in.
  int row = -1;
  int operandCount = 0;
  Operand operands[kAsmMaxOperands];
  // Set while previewing when the operands fit no form. The rest of the statement is still parsed,
  // so the hooks go on being called, but no code is made from it.
  bool dropped = false;

  AsmError lastError;
};

AsmState g_ass;
void AssReset() { g_ass = AsmState{}; }
KvnResetRegistration g_assReset(AssReset);

// Ends a preview run at an incomplete statement, without a message.
struct PreviewEnd {};

bool Previewing() { return g_ass.mode == AsmMode::Preview || g_ass.mode == AsmMode::WindowCheck; }

// Error raising of the assembler, kept in one place.
[[noreturn]] void Raise(const char* key, std::size_t position) {
  // The position is stored before the error is raised because TRAP_Error is given just the key.
  // The caller fetches it with ASS_LastError, and the next run clears it.
  g_ass.lastError = {key, position};
  TRAP_Error(key);
}

// Tells the front end how far the parser has come, if it has set a hook. The operand number is
// that of the slot about to be read, except for AfterOperand, where it is the count including the
// operand just stored.
void Assist(AsmEvent event, int operand) {
  if (g_ass.settings.hooks.assist) g_ass.settings.hooks.assist(event, g_ass.mnemonic, operand);
}

void ResetStatement() {
  g_ass.mnemonic = -1;
  g_ass.row = -1;
  g_ass.operandCount = 0;
  for (Operand& o : g_ass.operands) o = Operand{};
  g_ass.dropped = false;
}

// Derived from the open range rather than kept as a counter: after ORG 0x1000 and two instructions
// of 4 bytes it gives 0x1008. It is the address of the statement being parsed, since its own code
// is added to the length at the very end.
std::uint32_t StatementAddress() {
  const AsmRange& r = g_ass.ranges[g_ass.range];
  return r.start + r.length;
}

// ---- Scanner -------------------------------------------------------------------------------

enum class Tok : std::uint8_t {
  End, Mnemonic, Register, Label, Comma, Hash, Plus, Minus, Dollar, LParen, RParen, Other,
};

// start and end are offsets into the text of the run. value is set for mnemonics and registers,
// name for tokens made of name characters. name is a view into the text, so it must not outlive
// it.
struct Token {
  Tok kind = Tok::End;
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t value = 0;
  std::string_view name;
};

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == '.' || c == '\'';
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// A zero byte or 0xFF ends the input even before the end of the view. At gives zero beyond the
// end, so loops that stop at an end character need no length test of their own.
bool IsEndChar(char c) { return c == 0 || static_cast<unsigned char>(c) == 0xFF; }

char At(std::size_t i) { return i < g_ass.text.size() ? g_ass.text[i] : 0; }

// Works on the cursor it is given, which lets Peek and the parser look ahead on a copy. Line ends
// are skipped like blanks, so they do not end a statement: that is done by the next mnemonic, the
// next label or the end of the input, and operands may continue on another line.
Token Scan(std::size_t& p) {
  for (;;) {
    const char c = At(p);
    if (IsBlank(c) || c == '\n' || c == '\r') {
      ++p;
    } else if (c == ';') {
      while (!IsEndChar(At(p)) && At(p) != '\n' && At(p) != '\r') ++p;
    } else {
      break;
    }
  }
  Token t;
  t.start = p;
  const char c = At(p);
  // The cursor stays where it is at the end, so scanning again gives End again. A caller that has
  // peeked at it can read it once more without running past the text.
  if (IsEndChar(c) || p >= g_ass.text.size()) {
    t.kind = Tok::End;
    t.end = p;
    return t;
  }
  switch (c) {
    case ',': t.kind = Tok::Comma; break;
    case '#': t.kind = Tok::Hash; break;
    case '+': t.kind = Tok::Plus; break;
    case '-': t.kind = Tok::Minus; break;
    case '$': t.kind = Tok::Dollar; break;
    case '(': t.kind = Tok::LParen; break;
    case ')': t.kind = Tok::RParen; break;
    default:
      if (!IsNameChar(c)) {
        // Any other character starts an expression (or is a syntax error).
        t.kind = Tok::Other;
        // Consumes one character, but that hardly matters: Expression reads again from the start
        // of the token and sets the cursor itself.
        t.end = p + 1;
        p = t.end;
        return t;
      }
      std::size_t q = p;
      // A colon between name characters belongs to the name, so "a:b" is one token. The loop goes
      // on behind such a colon and stops behind a colon that no name character follows.
      for (;;) {
        while (IsNameChar(At(q))) ++q;
        if (At(q) == ':') {
          ++q;
          if (IsNameChar(At(q))) continue;
        }
        break;
      }
      t.end = q;
      t.name = g_ass.text.substr(p, q - p);
      p = q;
      // A label needs a blank or tab behind its colon. The test comes before the keyword lookup,
      // so a label may be spelled like a mnemonic: "add: " defines the label "add". The name is
      // given without the last colon, and "a:b: " yields "a:b".
      if (t.name.back() == ':' && IsBlank(At(q))) {
        t.kind = Tok::Label;
        t.name.remove_suffix(1);
        return t;
      }
      if (const Keyword* k = FindKeyword(t.name)) {
        t.kind = k->kind == KeyKind::Mnemonic ? Tok::Mnemonic : Tok::Register;
        t.value = k->value;
      } else {
        // Numbers and symbols are not told apart here. Both become Other, and the expression
        // reader decides what they are.
        t.kind = Tok::Other;
      }
      return t;
  }
  t.end = p + 1;
  p = t.end;
  return t;
}

Token Next() { return Scan(g_ass.pos); }
Token Peek() {
  std::size_t p = g_ass.pos;
  return Scan(p);
}

// In a preview the end of the input just means that the user has not typed on, so the run ends
// quietly and keeps the code of the finished statements. Other unexpected tokens are errors in a
// preview too.
[[noreturn]] void SyntaxError(const Token& t) {
  if (t.kind == Tok::End && Previewing()) throw PreviewEnd{};
  Raise("##ASS_Syntax_Error", t.start);
}

// ---- Expressions ---------------------------------------------------------------------------

// True when a "(" from position on is still open at the end of the input:
// an expression that is being typed.
bool OpenAtEnd(std::size_t position) {
  int depth = 0;
  for (std::size_t p = position; p < g_ass.text.size() && !IsEndChar(g_ass.text[p]); ++p) {
    if (g_ass.text[p] == '(') ++depth;
    else if (g_ass.text[p] == ')' && depth > 0) --depth;
  }
  return depth > 0;
}

// The end of the line that holds position (where a comment or the input
// ends it).
std::size_t StatementEnd(std::size_t position) {
  std::size_t p = position;
  while (p < g_ass.text.size() && !IsEndChar(g_ass.text[p]) && std::strchr(";\n\r", g_ass.text[p]) == nullptr) ++p;
  return p;
}

// Where the expression of an operand that begins at position ends when the
// operand is a memory operand "expression(register)": at its "(", so that a
// reader does not take the register for the argument of a function.
// Otherwise the end of the text.
std::size_t DisplacementEnd(std::size_t position) {
  // A blank or comma ends the operand only outside parentheses, see the depth test in the loop.
  // Blanks inside "( sp )" therefore do not cut it short.
  const auto operandEnd = [](char c) { return IsEndChar(c) || std::strchr(",; \t\n\r", c) != nullptr; };
  int depth = 0;
  std::size_t open = std::string_view::npos;
  std::size_t p = position;
  for (; p < g_ass.text.size() && !(depth == 0 && operandEnd(g_ass.text[p])); ++p) {
    const char c = g_ass.text[p];
    // Records the last "(" that stands outside other parentheses. In "(4+4)(sp)" that is the
    // second one, so the bracketed sum stays part of the displacement.
    if (c == '(' && depth++ == 0) open = p;
    else if (c == ')' && depth > 0) --depth;
  }
  if (open == std::string_view::npos || open == position || p == position || g_ass.text[p - 1] != ')')
    return g_ass.text.size();
  std::string_view inside = g_ass.text.substr(open + 1, p - 1 - (open + 1));
  while (!inside.empty() && (inside.front() == ' ' || inside.front() == '\t')) inside.remove_prefix(1);
  while (!inside.empty() && (inside.back() == ' ' || inside.back() == '\t')) inside.remove_suffix(1);
  // The text in the parentheses decides. For "8(sp)" it names a register and the result is the
  // offset of the "(", which leaves "8" to the reader. For "f(x)" it does not, and the reader gets
  // the whole text.
  const Keyword* k = FindKeyword(inside);
  return k && k->kind == KeyKind::Register ? open : g_ass.text.size();
}

// Reads the expression that begins with token t (a name, a number, "(" or
// another character the expression reader may know); returns its value.
std::int64_t Expression(const Token& t, bool& forward) {
  // Register names and mnemonics are keywords before they are symbols, so a symbol with such a
  // name cannot begin an operand expression. A hexadecimal number that spells a keyword needs a
  // leading zero: 0ADD.
  if (t.kind != Tok::Other && t.kind != Tok::LParen) SyntaxError(t);
  // An unknown symbol is tolerated where a later definition may still supply it, which is the
  // first pass over a file or window, and in previews, where the code is not final. On the command
  // line and in later passes it is an error.
  const bool acceptForward = Previewing() ||
      (g_ass.pass == 1 && (g_ass.mode == AsmMode::File || g_ass.mode == AsmMode::WindowAssembly));
  AsmExpression e;
  std::size_t used = 0;
  if (const AsmExpressionFn eval = g_ass.settings.hooks.evaluate) {
    // The text is cut at its end and not at its start, so positions that the hook reports stay
    // offsets into the whole text and can be compared and raised below as they are.
    used = eval(g_ass.text.substr(0, DisplacementEnd(t.start)), t.start, acceptForward, e);
  } else {
    used = ASS_ReadExpression(g_ass.text, t.start, e.value, e.undefined);
    if (e.undefined && !acceptForward) e.errorKey = "##sym_notfnd", e.errorPosition = t.start;
  }
  if (e.errorKey) {
    // While a line is typed, an expression that runs to the end of the
    // input is not complete yet.
    if (Previewing() && e.errorPosition >= StatementEnd(t.start)) throw PreviewEnd{};
    Raise(e.errorKey, e.errorPosition);
  }
  if (used == 0) {
    if (Previewing() && OpenAtEnd(t.start)) throw PreviewEnd{};
    Raise("##ASS_Syntax_Error", t.start);
  }
  // The scanner may have stopped in the middle of the expression, as it ends a token at the first
  // operator. The cursor is set from the start of the token and the length used, whatever was
  // scanned before.
  g_ass.pos = t.start + used;
  forward = false;
  if (!e.undefined) return e.value;
  // Counts over the whole run, not per statement. Returning 0 afterwards gives the encoders a
  // value that passes their range checks, while forward tells the branch and call encoders not to
  // compute with it.
  if (++g_ass.forwardCount > kAsmMaxForwardReferences) Raise("##ASS_TooManyForwardRefs", t.start);
  g_ass.forwardReference = true;
  forward = true;
  return 0;
}

bool In(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// ---- Statements ------------------------------------------------------------------------------

bool RowAccepts(int row, int upTo) {
  // Tests the operands from 0 to upTo against one row. Each needs one bit in common with its slot.
  for (int j = 0; j <= upTo; ++j)
    if (!(kRows.rows[row].kinds[j] & g_ass.operands[j].kind)) return false;
  return true;
}

// Stores the operand and narrows the choice of row. The current row is kept while it fits,
// otherwise the search goes on behind it. Rows before it need no second look, because they were
// given up for an earlier operand that has not changed.
void ReduceOperand(const Operand& op) {
  const int k = g_ass.operandCount;
  if (k >= kAsmMaxOperands) {
    if (Previewing()) {
      g_ass.dropped = true;
      return;
    }
    Raise("##ASS_No_More_Input", op.position);
  }
  g_ass.operands[k] = op;
  g_ass.operandCount = k + 1;
  // The count is raised before this call, so a hook that asks ASS_AllowedKinds for the next
  // operand gets an answer that takes this one into account.
  Assist(AsmEvent::AfterOperand, k + 1);
  if (g_ass.dropped || RowAccepts(g_ass.row, k)) return;

  const int m = g_ass.mnemonic;
  const int last = kRows.first[m] + kRows.count[m];
  for (int r = g_ass.row + 1; r < last; ++r) {
    if (RowAccepts(r, k)) {
      g_ass.row = r;
      return;
    }
  }
  if (Previewing()) {
    g_ass.dropped = true;
    return;
  }
  // Too many operands when no candidate takes one here, else a wrong form.
  bool takesOperand = false;
  for (int r = kRows.first[m]; r < last; ++r) takesOperand |= kRows.rows[r].kinds[k] != kAsmKindNone;
  Raise(takesOperand ? "##ASS_Unkn_Adr_Art" : "##ASS_No_More_Input", op.position);
}

// The value decides which kinds an expression can serve as, since the text does not say it. From
// -256 to 255 it has more kind bits than outside, so a row that asks for one of the extra bits
// refuses 256.
std::uint32_t ExpressionKind(std::int64_t v) { return In(v, -256, 255) ? 0xD3C : 0xD20; }
std::uint32_t SignedExpressionKind(std::int64_t v) { return In(v, -256, 255) ? 0xD2C : 0xD20; }

// Displacements are 16-bit signed fields, written -32768 .. 65535.
bool DisplacementFits(std::int64_t v) { return In(v, -32768, 65535); }

// Reads one operand, sorts it into a kind by its first token and hands it to ReduceOperand. Range
// checks mostly wait for Encode, which knows the field, but a displacement is checked here.
void ParseOperand() {
  Token t = Next();
  Operand op;
  op.position = t.start;
  bool memoryAllowed = false;
  Assist(AsmEvent::Operand, g_ass.operandCount);
  switch (t.kind) {
    case Tok::Register: {
      const std::uint32_t cls = t.value & 0xE000;
      op.reg = t.value;
      op.value = t.value & 31;
      op.kind = cls == kAsmRegGeneral ? kAsmKindReg : cls == kAsmRegControl ? kAsmKindCtl : kAsmKindCustom;
      break;
    }
    case Tok::Hash: {
      Token e = Next();
      bool negate = false;
      // The sign behind "#" is taken here because Expression does not accept a Minus token as a
      // beginning.
      if (e.kind == Tok::Minus) {
        negate = true;
        e = Next();
      }
      std::int64_t v = Expression(e, op.forward);
      if (negate) v = -v;
      op.value = v;
      op.kind = In(v, -256, 255) ? 0x2C : In(v, -65536, 65535) ? kAsmKindImm16 : 0;
      break;
    }
    case Tok::Dollar: {
      Assist(AsmEvent::Dollar, g_ass.operandCount);
      // "$" stands for the start of the statement, not for the instruction after it. At 0x100, "br
      // $+8" has the target 0x108, and PcRel turns it into the offset 0x108 - 0x104 = 4.
      const std::uint32_t here = StatementAddress();
      const Token s = Peek();
      if (s.kind == Tok::Plus || s.kind == Tok::Minus) {
        Next();
        const std::int64_t v = Expression(Next(), op.forward);
        const std::int64_t delta = s.kind == Tok::Plus ? v : -v;
        op.value = static_cast<std::int64_t>(here) + delta;
        op.kind = In(delta, 0, 255) || (s.kind == Tok::Minus && In(delta, -256, 255)) ? kAsmKindNear
                                                                                         : kAsmKindFar;
      } else {
        op.value = here;
        op.kind = kAsmKindNear | kAsmKindFar;
      }
      break;
    }
    case Tok::Plus:
    case Tok::Minus: {
      const std::int64_t v = Expression(Next(), op.forward);
      op.value = t.kind == Tok::Minus ? -v : v;
      op.kind = SignedExpressionKind(op.value);
      memoryAllowed = true;
      break;
    }
    case Tok::LParen: {
      // "(" register ")": a memory operand without displacement; else an
      // expression in parentheses.
      std::size_t p = g_ass.pos;
      // Looks ahead on a copy of the cursor. g_ass.pos moves when the whole "(register)" has been
      // seen. Otherwise nothing has been consumed, and Expression starts again at the "(".
      const Token r = Scan(p);
      if (r.kind == Tok::End) {
        if (Previewing()) throw PreviewEnd{};
        Raise("##ASS_Syntax_Error", t.start);  // at the "(" left open
      }
      // The second Scan runs when the first token was a register and leaves p behind the ")",
      // which is the place where parsing continues.
      if (r.kind == Tok::Register && Scan(p).kind == Tok::RParen) {
        Assist(AsmEvent::Memory, g_ass.operandCount);
        if ((r.value & 0xE000) != kAsmRegGeneral) Raise("##ASS_Register", r.start);
        g_ass.pos = p;
        op.value = 0;
        op.reg = r.value;
        // Both memory kinds are set, because the text does not show whether a load, a store or a
        // cache instruction takes it. The row picks the bit it needs.
        op.kind = kAsmKindMem | kAsmKindCacheMem;
        ReduceOperand(op);
        return;
      }
      op.value = Expression(t, op.forward);
      op.kind = ExpressionKind(op.value);
      memoryAllowed = true;
      break;
    }
    case Tok::Other:
      op.value = Expression(t, op.forward);
      op.kind = ExpressionKind(op.value);
      memoryAllowed = true;
      break;
    default:
      SyntaxError(t);
  }

  // Here the "(" that DisplacementEnd kept from the expression reader is taken up. The built-in
  // reader stops in front of it anyway, as "(" is not a binary operator.
  if (memoryAllowed && Peek().kind == Tok::LParen) {
    Next();
    Assist(AsmEvent::Memory, g_ass.operandCount);
    const Token r = Next();
    if (r.kind != Tok::Register) SyntaxError(r);
    if ((r.value & 0xE000) != kAsmRegGeneral) Raise("##ASS_Register", r.start);
    const Token close = Next();
    if (close.kind != Tok::RParen) SyntaxError(close);
    // Has to be tested here, because Encode cuts a displacement to 16 bits without a check. Up to
    // 65535 is accepted, so 0FFFC(sp) gives the same code as -4(sp).
    if (!DisplacementFits(op.value)) Raise("##ASS_16Bit_Value", op.position);
    op.reg = r.value;
    // Replaces the kind of the expression instead of adding to it, so that "8(sp)" cannot pass for
    // the constant 8 in an immediate slot.
    op.kind = kAsmKindMem | kAsmKindCacheMem;
  }
  ReduceOperand(op);
}

bool IsOperandStart(Tok k) {
  return k == Tok::Register || k == Tok::Hash || k == Tok::Plus || k == Tok::Minus ||
         k == Tok::Dollar || k == Tok::LParen || k == Tok::Other;
}
// A statement has no terminator of its own. It is finished when something follows that cannot
// belong to it, and that token is left unread for the loop in ASS_Run.
bool EndsStatement(Tok k) { return k == Tok::End || k == Tok::Label || k == Tok::Mnemonic; }

// Starts on the first row of the mnemonic, reads operands separated by commas and generates the
// code. ResetStatement comes first, since leftover operands would otherwise fill slots that this
// statement leaves empty.
void Statement(const Token& mnemonic) {
  ResetStatement();
  g_ass.mnemonic = static_cast<int>(mnemonic.value);
  g_ass.row = kRows.first[g_ass.mnemonic];
  Assist(AsmEvent::Mnemonic, 0);

  Token next = Peek();
  if (IsOperandStart(next.kind)) {
    for (;;) {
      ParseOperand();
      next = Peek();
      if (next.kind == Tok::Comma) {
        Next();
        // The next operand may follow the ",".
        Assist(AsmEvent::Operand, g_ass.operandCount);
        const Token after = Peek();
        // A comma must be followed by an operand. When a preview ends right behind the comma, as
        // in "add r1,", SyntaxError ends it without a message.
        if (!IsOperandStart(after.kind)) SyntaxError(after);
        continue;
      }
      if (!EndsStatement(next.kind)) SyntaxError(next);
      break;
    }
  } else if (!EndsStatement(next.kind)) {
    SyntaxError(next);
  }
  ASS_CodeGenerierenFuerEinenBefehl();
}

// Previews leave the symbols alone, and the caller can turn definitions off, for instance for a
// second pass. The program is opened once, before the first label of the run, so a run without
// labels does not open one.
void DefineLabel(const Token& t) {
  if (Previewing() || !g_ass.defineLabels) return;
  AsmHooks& h = g_ass.settings.hooks;
  if (!g_ass.programOpened) {
    g_ass.programOpened = true;
    if (h.openProgram) h.openProgram(g_ass.settings.programName);
  }
  if (h.addLabel) h.addLabel(AddressValue{StatementAddress(), g_ass.access}, t.name);
  g_ass.labelsAdded = true;
}

// ---- Field encoders ----------------------------------------------------------------------------

// A value whose field is a signed 16-bit number computed from it (value + 1
// for cmpgti, minus the value for subi): the result of the value itself when
// it fits, else that of the 16-bit field the value is written as
// (0x8000 .. 0xFFFF stand for -32768 .. -1, as the decoder shows them).
std::uint32_t DerivedField(std::int64_t v, std::int64_t (*derive)(std::int64_t), std::size_t position) {
  // For cmpgti, 5 becomes 6. With 0xFFFF the first try gives 0x10000, which does not fit, so the
  // value is taken as -1 and the field becomes 0. For subi, 0xFFFF likewise becomes 1. cmpgti with
  // 32767 and subi with -32768 have no fitting field and are refused.
  std::int64_t s = derive(v);
  if (!In(s, -32768, 32767) && In(v, 0x8000, 0xFFFF)) s = derive(v - 65536);
  if (!In(s, -32768, 32767)) Raise("##ASS_16Bit_Value", position);
  return (static_cast<std::uint32_t>(s) & 0xFFFF) << 6;
}

// ORs the fields of one operand into the words of the statement (two for
// the 8-byte rows).
void Encode(Enc e, const Operand& op, std::uint32_t address, std::uint32_t (&word)[2]) {
  const std::int64_t v = op.value;
  // Takes off the class bits that op.reg still carries. They would otherwise be shifted into
  // neighbouring fields.
  const std::uint32_t r = op.reg & 31;
  std::uint32_t& w = word[0];
  switch (e) {
    case Enc::None:
    case Enc::Org:
      return;
    case Enc::RegA:
      w |= r << 27;
      return;
    case Enc::RegB:
      w |= r << 22;
      return;
    case Enc::RegC:
      w |= r << 17;
      return;
    case Enc::ImmS:
      // The accepted range covers the signed and the unsigned way of writing, so -1 and 65535 both
      // give the field 0xFFFF.
      if (!In(v, -32768, 65535)) Raise("##ASS_16Bit_Value", op.position);
      w |= (static_cast<std::uint32_t>(v) & 0xFFFF) << 6;
      return;
    case Enc::ImmU:
      if (!In(v, 0, 65535)) Raise("##ASS_16Bit_Value", op.position);
      w |= (static_cast<std::uint32_t>(v) & 0xFFFF) << 6;
      return;
    case Enc::ImmSPlus1:
      w |= DerivedField(v, [](std::int64_t x) { return x + 1; }, op.position);
      return;
    case Enc::ImmUPlus1: {
      if (!In(v, -32768, 65535)) Raise("##ASS_16Bit_Value", op.position);
      // The value is first reduced to the field it stands for, then raised by one: 65534 and -2
      // both give 65535. For 65535 and -1 the result is 65536, which has no field, so they are
      // refused instead of wrapping to 0 and turning the comparison round.
      const std::int64_t u = (v & 0xFFFF) + 1;
      if (!In(u, 0, 65535)) Raise("##ASS_16Bit_Value", op.position);
      w |= (static_cast<std::uint32_t>(u) & 0xFFFF) << 6;
      return;
    }
    case Enc::ImmNeg:
      w |= DerivedField(v, [](std::int64_t x) { return -x; }, op.position);
      return;
    case Enc::Mem:
      w |= (r << 27) | ((static_cast<std::uint32_t>(v) & 0xFFFF) << 6);
      return;
    case Enc::Imm5:
      // Signed and unsigned writing meet in the low five bits again: -1 gives 31. Values outside
      // -32 to 31 are refused.
      if (!In(v, -32, 31)) Raise("##ASS_Constant_too_large", op.position);
      w |= (static_cast<std::uint32_t>(v) & 31) << 6;
      return;
    case Enc::Ctl:
      w |= r << 6;
      return;
    case Enc::Imm8:
      if (!In(v, -256, 255)) Raise("##ASS_Constant_too_large", op.position);
      w |= (static_cast<std::uint32_t>(v) & 0xFF) << 6;
      return;
    case Enc::XregC:
      // Bit 14 says that C is a general register. It stays clear for a custom register. The cases
      // for A and B do the same with bits 16 and 15.
      w |= (r << 17) | (op.kind == kAsmKindReg ? 1u << 14 : 0);
      return;
    case Enc::XregA:
      w |= (r << 27) | (op.kind == kAsmKindReg ? 1u << 16 : 0);
      return;
    case Enc::XregB:
      w |= (r << 22) | (op.kind == kAsmKindReg ? 1u << 15 : 0);
      return;
    case Enc::PcRel: {
      // The value is the placeholder 0 here. Computing a distance to it could fail the reach check
      // for code at a high address, so a fixed offset is stored until a later pass knows the
      // target.
      if (op.forward) {
        w |= 2u << 6;
        return;
      }
      // Offsets count from the following instruction. At 0x110 a branch to 0x100 gives 0x100 -
      // 0x114 = -20, field 0xFFEC. The subtraction is done in unsigned 32 bits and then read as
      // signed, so a branch across the end of the address space gets its short distance.
      const std::int64_t offset =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - (address + 4));
      // A target beyond the 16-bit reach would silently branch elsewhere.
      if (!In(offset, -32768, 32767)) Raise("##ASS_16Bit_Value", op.position);
      w |= (static_cast<std::uint32_t>(offset) & 0xFFFF) << 6;
      return;
    }
    case Enc::AbsRegion:
      if (op.forward) {
        w |= 2u << 6;
        return;
      }
      // The field holds the word number within a region of 256 MB, so the low two and the top four
      // address bits are not stored: 0x10000040 gives 0x10.
      w |= ((static_cast<std::uint32_t>(v) >> 2) & 0x03FFFFFF) << 6;
      return;
    case Enc::RegBB:
      // Both instructions of movia write the same register, and the second also reads it as its
      // source, hence A and B in the second word.
      word[0] |= r << 22;
      word[1] |= (r << 27) | (r << 22);
      return;
    case Enc::Address32: {
      // Any 32-bit value, signed or unsigned.  addi sign-extends the low
      // half, so the high half is one more when bit 15 is set.
      if (!In(v, -0x80000000LL, 0xFFFFFFFFLL)) Raise("##ASS_Constant_too_large", op.position);
      const std::uint32_t u = static_cast<std::uint32_t>(v);
      // For 0x12348765 bit 15 is set, so the high half becomes 0x1235. addi then adds 0x8765 as
      // -0x789B, and 0x12350000 - 0x789B is 0x12348765 again. The mask lets 0xFFFF8000 wrap to a
      // high half of 0.
      const std::uint32_t high = ((u >> 16) + ((u >> 15) & 1)) & 0xFFFF;
      word[0] |= high << 6;
      word[1] |= (u & 0xFFFF) << 6;
      return;
    }
  }
}

// A range joins a start address to the place in the code buffer where its bytes begin. The
// previous range is kept even when it is empty, so a run that begins with ORG reports a first
// range of length 0.
void OpenRange(const Operand& op) {
  if (g_ass.range + 1 >= kAsmMaxRanges) Raise("##ASS_TooMuchRanges", op.position);
  ++g_ass.range;
  g_ass.ranges[g_ass.range] = AsmRange{static_cast<std::uint32_t>(op.value),
                                       static_cast<std::uint32_t>(g_ass.codeLength), 0};
}

}  // namespace

// ---- Interface ------------------------------------------------------------------------------------

AsmSettings& ASS_Settings() { return g_ass.settings; }

void ASS_Init() {
  // 1 is the processor bit that the instruction rows carry. Without it in the mask, code
  // generation would raise the processor type error.
  g_ass.settings.processorMask = 1;
  g_ass.settings.hooks = AsmHooks{};
}

AsmError ASS_LastError() { return g_ass.lastError; }

// Meant for a hook that wants to offer what may come next. It joins the kinds of this slot over
// the rows that accept the operands read so far. After "break" the plain row adds nothing and the
// other adds the constant. 0 means that no operand is possible here or that no statement is open.
std::uint32_t ASS_AllowedKinds(int operand) {
  const int m = g_ass.mnemonic;
  if (m < 0 || m >= kMnemonicCount || operand < 0 || operand >= kAsmMaxOperands) return 0;
  std::uint32_t kinds = 0;
  const int last = kRows.first[m] + kRows.count[m];
  for (int r = kRows.first[m]; r < last; ++r) {
    const int known = std::min(operand, g_ass.operandCount);
    if (known > 0 && !RowAccepts(r, known - 1)) continue;
    kinds |= kRows.rows[r].kinds[operand];
  }
  return kinds & ~kAsmKindNone;
}

void ASS_CodeGenerierenFuerEinenBefehl() {
  // The function takes its input from the statement in g_ass, so a call without an open statement
  // has nothing to encode and is an internal error.
  if (g_ass.row < 0) {
    TRAP_SetSearchItem("ASS_CodeGenerierenFuerEinenBefehl.int");
    Raise("##ASS_Internal_Error", g_ass.pos);
  }
  if (g_ass.dropped) {
    ResetStatement();
    return;
  }
  const Row& row = kRows.rows[g_ass.row];
  // Goes over all slots, not just those filled in, which is how missing operands are found: after
  // "add r1, r2" slot 2 still has the kind None, the row asks for a register, and the comma error
  // is raised. A preview drops such a statement instead.
  for (int k = 0; k < kAsmMaxOperands; ++k) {
    if (row.kinds[k] & g_ass.operands[k].kind) continue;
    if (Previewing()) {
      ResetStatement();
      return;
    }
    if (k == 0) Raise("##ASS_Operand", g_ass.pos);
    Raise("##ASS_Comma_expected", k < g_ass.operandCount ? g_ass.operands[k].position : g_ass.pos);
  }
  if (row.mask & ~g_ass.settings.processorMask) Raise("##ASS_CPU_Type", g_ass.pos);

  const std::uint32_t address = StatementAddress();
  std::uint32_t word[2] = {row.base, row.second};
  for (int k = 0; k < kAsmMaxOperands; ++k) {
    // Done before the length of the range is raised below, so what follows is counted in the new
    // range.
    if (row.enc[k] == Enc::Org) OpenRange(g_ass.operands[k]);
    Encode(row.enc[k], g_ass.operands[k], address, word);
  }

  if (row.size) {
    // Tested before the first byte is written, so a statement that does not fit leaves the buffer
    // and both lengths as they were.
    if (g_ass.codeLength + row.size > kAsmMaxCode) Raise("##ASS_CodeTooLong", g_ass.pos);
    std::uint8_t* out = g_ass.code + g_ass.codeLength;
    for (int k = 0; k * 4 < row.size; ++k, out += 4) {
      // The bytes are laid out with the highest first and turned round for a little-endian
      // processor: 0x0001883A becomes 00 01 88 3A or 3A 88 01 00. The turn is made per word, so
      // the two instructions of movia keep their order.
      for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(word[k] >> (24 - 8 * i));
      if (CPU_IsLittleEndian()) std::reverse(out, out + 4);
    }
    g_ass.codeLength += row.size;
    // Both lengths must grow together: one places the next bytes in the buffer, the other gives
    // the address of the next statement.
    g_ass.ranges[g_ass.range].length += row.size;
  }
  ResetStatement();
}

int ASS_Run(const AsmRequest& request, AsmResult& result) {
  // Saved first, because the next line wipes the whole state. Fresh state for each run also means
  // that an earlier run stopped by an error leaves no half-read statement behind.
  const AsmSettings settings = g_ass.settings;
  g_ass = AsmState{};
  g_ass.settings = settings;
  g_ass.text = request.text;
  g_ass.mode = request.mode;
  g_ass.pass = request.pass;
  g_ass.defineLabels = request.defineLabels;
  g_ass.access = request.base.access;
  // The first range exists from the start, so code and labels in front of an ORG have an address:
  // that of the request.
  g_ass.ranges[0] = AsmRange{request.base.offset, 0, 0};

  try {
    Assist(AsmEvent::StatementStart, 0);
    for (;;) {
      const Token t = Next();
      if (t.kind == Tok::End) break;
      if (t.kind == Tok::Label) {
        DefineLabel(t);
      } else if (t.kind == Tok::Mnemonic) {
        Statement(t);
      } else {
        SyntaxError(t);
      }
      Assist(AsmEvent::StatementStart, 0);
    }
  } catch (const PreviewEnd&) {
    // Drops the incomplete statement only. Code of the statements before it stays in the buffer
    // and is delivered below.
    ResetStatement();
  }

  // The size of the caller's buffer is tested before anything is written to it or to result, so
  // both are untouched when this or an earlier error ends the run.
  if (g_ass.codeLength > request.output.size()) Raise("##ASS_CodeTooLong", g_ass.pos);
  // An empty output may have a null data pointer, which memcpy must not get even for zero bytes.
  if (g_ass.codeLength) std::memcpy(request.output.data(), g_ass.code, g_ass.codeLength);
  result = AsmResult{};
  result.length = static_cast<std::uint32_t>(g_ass.codeLength);
  result.rangeCount = g_ass.range + 1;
  std::copy(g_ass.ranges, g_ass.ranges + result.rangeCount, result.ranges);
  result.forwardReference = g_ass.forwardReference;
  result.labelsAdded = g_ass.labelsAdded;
  return 1;
}

namespace {

// The built-in expression reader: numbers and symbol names, parentheses,
// the unary operators "-", "+" and "~", and the binary operators in the
// precedence of the command language: "<<" and ">>" bind closest, then "*",
// then "+" and "-", then "&", "^" and "|".  Values are
// computed in 64 bits, so that a value beyond 32 bits fails the range check
// of its field instead of wrapping into it.  Nesting of parentheses and
// prefix operators is bounded, so no input can exhaust the stack.
class ExpressionReader {
 public:
  ExpressionReader(std::string_view text, std::size_t position) : text_(text), p_(position) {}

  // The characters used, 0 when there is no expression at the position.
  std::size_t Read(std::int64_t& value, bool& undefined) {
    // value and undefined are written on success only, so the caller has to set them beforehand.
    // The length does not include blanks behind the expression, because Binary puts the cursor
    // back in front of them.
    const std::size_t start = p_;
    std::uint64_t v = 0;
    if (!Binary(0, v)) return 0;
    value = static_cast<std::int64_t>(v);
    undefined = undefined_;
    return p_ - start;
  }

 private:
  static constexpr int kLevels = 6;
  static constexpr int kMaxNesting = 64;
  static constexpr std::uint64_t kHuge = 1ull << 40;  // fails every range check

  // One more level of parentheses or prefix operators while it lives.
  class Nest {
   public:
    // The counter goes down again in the destructor, so the many early returns of the parsing
    // functions cannot leave it too high. One counter serves parentheses and prefix operators
    // together.
    explicit Nest(int& depth) : depth_(depth) { ++depth_; }
    ~Nest() { --depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    bool TooDeep() const { return depth_ > kMaxNesting; }

   private:
    int& depth_;
  };

  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  void SkipBlanks() {
    while (IsBlank(At(p_))) ++p_;
  }

  // The length of the binary operator of this level at the cursor, or 0.
  std::size_t Operator(int level) const {
    const char c = At(p_);
    switch (level) {
      // Level 0 binds loosest and level 5, the shifts, closest. A single "<" or ">" is no operator
      // and ends the expression.
      case 0: return c == '|' ? 1 : 0;
      case 1: return c == '^' ? 1 : 0;
      case 2: return c == '&' ? 1 : 0;
      case 3: return c == '+' || c == '-' ? 1 : 0;
      case 4: return c == '*' ? 1 : 0;
      default: return (c == '<' || c == '>') && At(p_ + 1) == c ? 2 : 0;
    }
  }

  static std::uint64_t Apply(char op, std::uint64_t a, std::uint64_t b) {
    switch (op) {
      case '|': return a | b;
      case '^': return a ^ b;
      case '&': return a & b;
      // Shifting a 64-bit value by 64 or more is undefined in C++, so the result is set to 0. The
      // operator comes as its first character, so "<" stands for "<<". The right shift works on an
      // unsigned value and brings in zeros.
      case '<': return b >= 64 ? 0 : a << b;
      case '>': return b >= 64 ? 0 : a >> b;
      case '+': return a + b;
      case '-': return a - b;
      default: return a * b;
    }
  }

  // An operand of this level and the operators that follow it.  An
  // operator without a right operand ends the expression before it.
  bool Binary(int level, std::uint64_t& v) {
    // Each level reads its operands one level higher, which gives the precedence: 1+2<<3 is 1 + 16
    // = 17. The loop collects operators of the same level from left to right, so 8-4-1 is 3 and
    // not 5.
    if (level == kLevels) return Unary(v);
    if (!Binary(level + 1, v)) return false;
    for (;;) {
      const std::size_t before = p_;
      SkipBlanks();
      const std::size_t n = Operator(level);
      if (n == 0) {
        p_ = before;
        return true;
      }
      const char op = At(p_);
      p_ += n;
      SkipBlanks();
      std::uint64_t right = 0;
      // The cursor goes back in front of the blanks and the operator, so "5 +" is read as 5 with
      // one character used, and the parser sees the "+" next.
      if (!Binary(level + 1, right)) {
        p_ = before;
        return true;
      }
      v = Apply(op, v, right);
    }
  }

  bool Unary(std::uint64_t& v) {
    const char c = At(p_);
    if (c == '-' || c == '+' || c == '~') {
      const Nest nest(depth_);
      // The cursor has not moved yet at this point, so giving up needs no restoring. The failure
      // travels up as if no operand were there.
      if (nest.TooDeep()) return false;
      const std::size_t before = p_;
      ++p_;
      SkipBlanks();
      if (!Unary(v)) {
        p_ = before;
        return false;
      }
      // Negation is a subtraction in unsigned arithmetic, where wrapping is defined. Prefix
      // operators bind closer than all binary ones: -1<<4 is -16.
      if (c == '-') v = 0 - v;
      if (c == '~') v = ~v;
      return true;
    }
    return Primary(v);
  }

  static std::uint64_t Digit(char d) {
    const auto u = static_cast<unsigned char>(d);
    return std::isdigit(u) ? static_cast<std::uint64_t>(d - '0')
                           : static_cast<std::uint64_t>(std::toupper(u) - 'A' + 10);
  }
  static std::uint64_t Accumulate(std::uint64_t n, std::uint64_t base, std::uint64_t digit) {
    // Stops growing at 2 to the 40th. Below that, a step to base 16 stays under 2 to the 45th and
    // cannot overflow, so a long row of digits cannot wrap round to a small value that looks
    // valid.
    return n >= kHuge ? kHuge : std::min(n * base + digit, kHuge);
  }

  bool Primary(std::uint64_t& v) {
    const char c = At(p_);
    if (c == '(') {
      const Nest nest(depth_);
      if (nest.TooDeep()) return false;
      const std::size_t before = p_;
      ++p_;
      SkipBlanks();
      if (Binary(0, v)) {
        SkipBlanks();
        if (At(p_) == ')') {
          ++p_;
          return true;
        }
      }
      // Without its ")" the group counts as no operand, and the cursor returns to the "(".
      p_ = before;
      return false;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return Number(v);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
      // A word that begins with a letter is looked up as a symbol even if it consists of
      // hexadecimal digits: FF is a symbol, 0FF and 0xFF are numbers.
      const std::size_t s = p_;
      while (IsNameChar(At(p_))) ++p_;
      std::uint32_t symbol = 0;
      const auto find = g_ass.settings.hooks.findSymbol;
      if (find && find(text_.substr(s, p_ - s), symbol)) {
        v = symbol;
      } else {
        // An unknown symbol is not a failure here. Reading goes on with 0, so that the length
        // covers the whole expression, and the caller decides whether an undefined symbol is
        // allowed.
        v = 0;
        undefined_ = true;
      }
      return true;
    }
    return false;
  }

  // Hexadecimal by default, "0x" prefixed, or decimal with a trailing ".".
  bool Number(std::uint64_t& v) {
    std::uint64_t n = 0;
    // The prefix counts only with a hexadecimal digit behind it. For "0x" alone the other branch
    // reads the 0, runs into the "x" and refuses the number.
    if (At(p_) == '0' && (At(p_ + 1) == 'x' || At(p_ + 1) == 'X') &&
        std::isxdigit(static_cast<unsigned char>(At(p_ + 2)))) {
      p_ += 2;
      while (std::isxdigit(static_cast<unsigned char>(At(p_)))) n = Accumulate(n, 16, Digit(At(p_++)));
    } else {
      std::size_t q = p_;
      bool decimalDigitsOnly = true;
      while (std::isxdigit(static_cast<unsigned char>(At(q)))) {
        if (!std::isdigit(static_cast<unsigned char>(At(q)))) decimalDigitsOnly = false;
        ++q;
      }
      // The digits are looked through before they are added up, because the base is known only at
      // their end: "10" is 16 and "10." is 10. In "1A." or "10.5" the point is no decimal marker,
      // and the name character test below then refuses the number.
      const bool decimal = decimalDigitsOnly && At(q) == '.' && !IsNameChar(At(q + 1));
      for (; p_ < q; ++p_) n = Accumulate(n, decimal ? 10 : 16, Digit(At(p_)));
      if (decimal) ++p_;  // the decimal marker
    }
    if (IsNameChar(At(p_))) return false;  // digits run into a name: not a number
    v = n;
    return true;
  }

  std::string_view text_;
  std::size_t p_;
  bool undefined_ = false;
  int depth_ = 0;
};

}  // namespace

// The front end puts the expression parser of the command language in its
// place through the evaluate hook; this one serves runs without it.
std::size_t ASS_ReadExpression(std::string_view text, std::size_t position, std::int64_t& value,
                               bool& undefined) {
  // Cleared here because Read does not touch it when there is no expression.
  undefined = false;
  return ExpressionReader(text, position).Read(value, undefined);
}
