// The services that RTOS extensions reach through their traps, run by the
// PowerPC simulator from the routines of tests/rtos/extsvc/routines.s:
// symbol and type paths against svctypes.elf (its sizes, offsets and
// addresses as nios2-elf-gdb printed them), target memory on the built-in
// NIOS II simulator, the registrations, byte order, the arguments of a real
// command, commands run by an extension, and arguments that do not lie in
// the extension's data segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "emu/emubreak.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/map.h"
#include "emu/emurun.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "rtos/taskstack.h"
#include "symbols/symbrowse.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

#include "tests/rtos/extsvc/routines.inc"

const std::string kPrograms = std::string(KVN_SOURCE_DIR) + "/tests/rtos/programs/";

// The layout of the test extension: text at 0, the stack from 0x10000 to the
// data address 0x11000, data up to 0x12000.
constexpr std::uint32_t kDataLow = 0x10000;
constexpr std::uint32_t kDataAddress = 0x11000;
// This is the first address past the segment: data_ holds kDataHigh - kDataLow = 0x2000 bytes, so
// the last byte that a test may touch is 0x11fff.
constexpr std::uint32_t kDataHigh = 0x12000;
// Where routines.s's count keeps its numbers.
constexpr std::uint32_t kCountAt = 0x11f00;
// A range of target memory that the memory map forbids.
constexpr std::uint32_t kNoMemory = 0x1001FF00;
// Minus one as it stands in a 32-bit register. Registers are compared unsigned, so the other
// negative results in the tests are cast in the same way.
constexpr std::uint32_t kFail = 0xFFFFFFFFu;
// The blr of svc: an initialization routine that only returns.
constexpr std::uint32_t kReturn = kSvc + 0x1c;

// "EXPRESSION = VALUE" lines of svctypes.gdb.txt.
std::map<std::string, std::uint32_t> GdbAnswers() {
  // A missing or unreadable file gives an empty map rather than an error here; SetUp asserts that
  // the map has entries.
  std::map<std::string, std::uint32_t> out;
  std::ifstream in(kPrograms + "svctypes.gdb.txt");
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.rfind(" = ");
    // The split is at the last " = ", so an expression may itself contain one. The value is read
    // as decimal: "sizeof(x) = 8" gives the key "sizeof(x)" and the number 8. A value that does
    // not begin with a number makes std::stoul throw.
    if (eq != std::string::npos) out[line.substr(0, eq)] = static_cast<std::uint32_t>(std::stoul(line.substr(eq + 3)));
  }
  return out;
}

// Builds a loadable extension file in memory. The header is 96 bytes, the text follows its "TEXT"
// tag at offset 100, and the data follows the text without padding, so the two lengths in the
// header must match the vectors exactly.
std::string KvnmFile(const std::vector<std::uint8_t>& text, const std::vector<std::uint8_t>& data,
                     std::uint32_t dataAddress, std::uint32_t entry) {
  // The literal is split because "\0001" would be read as the octal escape \000 followed by "1",
  // which loses two characters. The length 8 is given because the text contains a zero at which
  // the constructor would otherwise stop.
  std::string f("KVNM\0" "001", 8);
  f += std::string(46, '\0');
  // The name field is 18 bytes, "svc" and 15 zeros; a longer name needs as many zeros fewer, or
  // all later fields move.
  f += std::string("svc").append(15, '\0');
  // Numbers go out with the high byte first, whatever the byte order of the host: 0x11223344
  // becomes 11 22 33 44.
  auto be32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f += static_cast<char>(v >> (24 - 8 * i));
  };
  f += "tl";
  be32(static_cast<std::uint32_t>(text.size()));
  f += "dl";
  be32(static_cast<std::uint32_t>(data.size()));
  f += std::string(2, '\0');
  be32(dataAddress);
  f += "ep";
  be32(entry);
  f += "TEXT";
  f.append(text.begin(), text.end());
  f += "DATA";
  f.append(data.begin(), data.end());
  f += "KVNE";
  return f;
}

// A text with its zero, as data bytes.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  // Four zeros rather than one: the text is terminated and at least three spare bytes follow it.
  out.resize(out.size() + 4, 0);
  return out;
}

// The routines are kept as instruction words; the simulator's text image is bytes in PowerPC
// order, so each word is taken apart from its high byte down.
std::vector<std::uint8_t> RoutineBytes() {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : kRoutineWords) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (24 - 8 * b)));
  }
  return out;
}

// Runs one service at a time in a small simulated extension. A test puts its texts and buffers
// into data_ with Text and Buffer, passes their simulated addresses to Svc or Nested, and then
// looks at the registers, at data_ or at the debugger's own state. record_ describes the segments
// by pointers into text_ and data_, so whoever makes one of these vectors grow must set the
// pointer and the end address again.
class ExtSvcTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + kPrograms + "svctypes.elf"), "") << Message();
    // Both ends belong to the range: kNoMemory to kNoMemory + 0xFF are 256 bytes. Tests use it
    // wherever an access has to fail.
    const AddressValue from{kNoMemory, 0};
    const AddressValue to{kNoMemory + 0xFF, 0};
    ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
    gdb_ = GdbAnswers();
    ASSERT_FALSE(gdb_.empty());
    text_ = RoutineBytes();
    // The text starts at address 0, so its size is also its end address.
    record_.textEnd = static_cast<std::uint32_t>(text_.size());
    record_.dataLow = kDataLow;
    record_.dataHigh = kDataHigh;
    record_.dataAddress = kDataAddress;
    // Pointers into the vectors, not copies. This is why what a service writes into the segment
    // can be read back from data_ after the run.
    record_.textImage = text_.data();
    record_.dataImage = data_.data();
    EXT_Settings().debugLevel = 0;
  }
  // The debug level, the run kind and the registrations are global and outlive the fixture, so
  // they are put back here; otherwise the next test would start with them.
  void TearDown() override {
    EXT_Settings().debugLevel = 0;
    EXT_RunKind() = 0;
    Run("EXTension.RESet");
    LoadTest::TearDown();
  }

  // Puts a zero-terminated text into the data segment; its address.
  std::uint32_t Text(const std::string& s) {
    const std::uint32_t at = next_;
    std::memcpy(&data_[at - kDataLow], s.c_str(), s.size() + 1);
    // Moves on by the text and its zero, rounded up to a multiple of 4: "abc" takes 4 bytes,
    // "nodes" takes 8. Allocation starts at 0x11100, and a test that uses the count routine must
    // stay below kCountAt, which leaves it 0xE00 bytes.
    next_ += static_cast<std::uint32_t>(s.size() + 4) & ~3u;
    return at;
  }
  // Only reserves the space. The bytes keep what they held, which matters where a loop sets next_
  // back and gets the same buffer again.
  std::uint32_t Buffer(std::uint32_t size) {
    const std::uint32_t at = next_;
    next_ += (size + 3) & ~3u;
    return at;
  }
  std::string TextAt(std::uint32_t at) const { return reinterpret_cast<const char*>(&data_[at - kDataLow]); }
  // Words of the segment are big-endian, as the simulated PowerPC stores them, although the target
  // is little-endian. SetWordAt is the counterpart.
  std::uint32_t WordAt(std::uint32_t at) const {
    const std::uint8_t* p = &data_[at - kDataLow];
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  void SetWordAt(std::uint32_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) data_[at - kDataLow + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
  }

  // Runs svc (or the routine at entry) with the service number and its
  // arguments; the registers at the end of the run.
  const ExtSimRegisters& Svc(std::uint32_t number, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0,
                             std::uint32_t d = 0, std::uint32_t e = 0, std::uint32_t entry = kSvc) {
    // Each run gets a new context, so neither registers nor the access class carry over from the
    // run before; data_ does. The returned reference points into context_, so it shows the
    // registers of the latest run: check it before the next call of Svc or Nested.
    context_ = ExtSimContext{};
    PPCSIM_InitContext(context_, record_, nullptr, false);
    // The service number is the first argument of the routine. The format has one letter for each
    // entry, six in all, and must change together with this array.
    const ExtSimArg args[] = {number, a, b, c, d, e};
    PPCSIM_Run(context_, entry, "iiiiii", args);
    // Holds also for runs that a service ends early: a refused service is not an error of the
    // simulator.
    EXPECT_EQ(context_.errorFlag, 0u) << "service " << number;
    return context_.regs;
  }
  // Through nested: r5 is 5 when the service returned to its caller, and
  // r4 the word that the caller kept in its own frame.
  const ExtSimRegisters& Nested(std::uint32_t number, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0,
                                std::uint32_t d = 0, std::uint32_t e = 0) {
    // The 5 in r5 is how tests tell a service that returned from one that ended the run, so a test
    // that relies on it should not pass 5 as an argument.
    return Svc(number, a, b, c, d, e, kNested);
  }
  // Callers take AREA_LineCount(0) before the run and pass it as first, so that only lines added
  // since then are seen.
  static std::vector<std::string> LogFrom(std::size_t first) {
    std::vector<std::string> lines;
    for (std::size_t i = first; i < AREA_LineCount(0); ++i) {
      // Blanks at the end of a line are cut off, so that Logged can compare whole lines.
      std::string s = AREA_LineText(0, i);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      lines.push_back(s);
    }
    return lines;
  }
  // The whole line must be equal; LoggedPart is for lines of which only a part is known.
  static bool Logged(std::size_t from, const std::string& text) {
    const auto lines = LogFrom(from);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // Services 2561, 2562 and 2577 format their texts with the buffer format
  // language of the window output.
  bool FormatterBuilt() {
    // Tries the formatter on a text without any format in it; anything but the text itself counts
    // as not built. The try uses 4 bytes of the data segment.
    ExtSimContext probe;
    PPCSIM_InitContext(probe, record_, nullptr, false);
    return EXT_FormatBuffer(probe, Text("x"), 4) == "x";
  }
  static bool LoggedPart(std::size_t from, const std::string& part) {
    const auto lines = LogFrom(from);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  // Looking up an expression with [] that is not in the map adds it with the value 0, so keys must
  // be spelled exactly as in the answers file. The lambda g of the path test checks for this.
  std::map<std::string, std::uint32_t> gdb_;
  std::vector<std::uint8_t> text_;
  // The byte at address a is data_[a - kDataLow]. The vector is never resized, which keeps
  // record_.dataImage valid.
  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(kDataHigh - kDataLow, 0);
  ExtMemoryRecord record_;
  // Stays after the run, so tests can look at state that is not in a register, such as
  // accessClass.
  ExtSimContext context_;
  // The first 0x100 bytes from the data address are left alone; the test of arguments outside the
  // segment checks that they stay unchanged.
  std::uint32_t next_ = kDataAddress + 0x100;
};

// The rows are run in order and depend on it: service 518 remembers a type, and the paths with a
// leading '.' below it start from that type. A row put in between that names a symbol or a full
// type path would make them fail.
TEST_F(ExtSvcTest, SymbolAndTypePathsGiveWhatGdbPrints) {
  struct Case {
    std::uint32_t service;
    const char* path;
    std::uint32_t expected;
  };
  // Expressions are checked before use, since a misspelled one would otherwise be expected as 0,
  // which is a real result for an offset.
  auto g = [&](const char* expression) {
    EXPECT_TRUE(gdb_.count(expression)) << expression;
    return gdb_[expression];
  };
  // A relative path does not move the remembered type: after 518 with "struct node.in", ".high" is
  // resolved by 516 and then again by 515, both times within struct inner. Near the end, ".high"
  // fails although struct inner has that member, because the full path "struct node" came between.
  const Case cases[] = {
      {513, "nodes", g("(unsigned)&nodes")},
      {513, "**where", g("(unsigned)&where")},
      {513, "sum", g("(unsigned)&sum")},
      {513, "no_such_symbol", kFail},
      {514, "sum", g("function size sum")},
      {514, "nodes", g("sizeof(nodes)")},
      {514, "head", g("sizeof(head)")},
      {514, "*head", g("sizeof(*head)")},
      {514, "*where", g("sizeof(*where)")},
      {514, "**where", g("sizeof(**where)")},
      {514, "no_such_symbol", kFail},
      {515, "struct node", g("sizeof(struct node)")},
      {515, "node_t", g("sizeof(node_t)")},
      {515, "struct inner", g("sizeof(struct inner)")},
      {515, "union word", g("sizeof(union word)")},
      {515, "union word.b", g("sizeof(((union word*)0)->b)")},
      {515, "struct node.in", g("sizeof(((struct node*)0)->in)")},
      {515, "node_t.in.high", g("sizeof(((struct node*)0)->in.high)")},
      {515, "struct node.values", g("sizeof(((struct node*)0)->values)")},
      {515, "struct node.flags.low", kFail},
      {515, "struct node.no_such_member", kFail},
      {515, "*struct node", kFail},
      {515, "no_such_type", kFail},
      {516, "struct node", 0},
      {516, "struct node.tag", g("(unsigned)&((struct node*)0)->tag")},
      {516, "struct node.in", g("(unsigned)&((struct node*)0)->in")},
      {516, "node_t.in.high", g("(unsigned)&((struct node*)0)->in.high")},
      {516, "struct node.link", g("(unsigned)&((struct node*)0)->link")},
      {516, "struct node.values", g("(unsigned)&((struct node*)0)->values")},
      {516, "struct node.mode", kFail},
      {516, "struct node.in.no_such_member", kFail},
      // Paths that begin with '.' go on from the type remembered by 518.
      {518, "struct node.in", g("sizeof(((struct node*)0)->in)")},
      {516, ".high", g("(unsigned)&((struct inner*)0)->high")},
      {515, ".high", g("sizeof(((struct node*)0)->in.high)")},
      {518, "struct node", g("sizeof(struct node)")},
      {515, "*.link", g("sizeof(*((struct node*)0)->link)")},
      {515, "*.next", g("sizeof(*((struct node*)0)->next)")},
      {516, ".in.high", g("(unsigned)&((struct node*)0)->in.high")},
      // A symbol service or a full type path forgets it.
      {513, "nodes", g("(unsigned)&nodes")},
      {516, ".in", kFail},
      {518, "struct inner", g("sizeof(struct inner)")},
      {515, "struct node", g("sizeof(struct node)")},
      {515, ".high", kFail},
      {519, "head", g("(unsigned)&head")},
      {519, "no_such_symbol", kFail},
      {520, "head", 0},
      {520, "no_such_symbol", kFail},
  };
  for (const Case& c : cases) {
    // Each path is written over the one before, so the table can grow without filling the segment.
    next_ = kDataAddress + 0x100;
    EXPECT_EQ(Svc(c.service, Text(c.path)).gpr[3], c.expected) << c.service << " " << c.path;
  }
}

TEST_F(ExtSvcTest, NamesInTheTextSegmentAreLookedUp) {
  // The string literals of a compiled extension lie with its code.
  const auto inText = [&](const std::string& name) {
    // The old size is the address of the new name, since the text starts at 0.
    const auto at = static_cast<std::uint32_t>(text_.size());
    text_.insert(text_.end(), name.begin(), name.end());
    text_.push_back(0);
    // The insertion may have moved the vector's storage, and the name lies beyond the old end.
    // Both the end and the image pointer must be set before the next run, or the service would see
    // the old segment.
    record_.textEnd = static_cast<std::uint32_t>(text_.size());
    record_.textImage = text_.data();
    return at;
  };
  const std::uint32_t nodes = inText("nodes"), node = inText("struct node.in");
  const std::uint32_t head = inText("head");
  EXPECT_EQ(Svc(513, nodes).gpr[3], gdb_["(unsigned)&nodes"]);
  EXPECT_EQ(Svc(514, nodes).gpr[3], gdb_["sizeof(nodes)"]);
  EXPECT_EQ(Svc(516, node).gpr[3], gdb_["(unsigned)&((struct node*)0)->in"]);
  EXPECT_EQ(Svc(519, head).gpr[3], gdb_["(unsigned)&head"]);
}

TEST_F(ExtSvcTest, NamesOf201CharactersAreRefusedUnlookedUp) {
  // 200 characters are looked up (and found through the leading stars of
  // 513); one more fails before the look-up.
  const std::string stars(195, '*');
  // 195 stars and the 5 letters of "nodes" make 200 characters.
  EXPECT_EQ(Svc(513, Text(stars + "nodes")).gpr[3], gdb_["(unsigned)&nodes"]);
  // The added character is a star because a star does not change what 513 finds: only the length
  // of 201 can be the reason for the failure.
  EXPECT_EQ(Svc(513, Text(stars + "*nodes")).gpr[3], kFail);
}

TEST_F(ExtSvcTest, EnumerationConstantsAreNamedIntoTheBuffer) {
  struct Case {
    const char* type;
    std::uint32_t value, size, result;
    const char* name;
  };
  // The result is the number of characters written without the zero: BLUE gives 4, and a buffer of
  // 4 bytes holds GRE and its zero, so 3. The failures differ: -3 for a value without a constant,
  // -2 for a type that is not an enumeration, -1 for an unknown type.
  const Case cases[] = {
      {"enum colour", 40, 16, 4, "BLUE"},
      {"enum colour", 1, 16, 3, "RED"},
      {"enum colour", 2, 4, 3, "GRE"},
      {"enum colour", 3, 16, static_cast<std::uint32_t>(-3), ""},
      {"struct node", 1, 16, static_cast<std::uint32_t>(-2), ""},
      {"no_such_type", 1, 16, kFail, ""},
  };
  for (const Case& c : cases) {
    next_ = kDataAddress + 0x100;
    const std::uint32_t buffer = Buffer(16);
    // The buffer has the same address in each case, so the name of the case before would still be
    // there when a failing case expects an empty text.
    std::fill_n(data_.begin() + (buffer - kDataLow), 16, 0);
    EXPECT_EQ(Svc(521, buffer, c.size, Text(c.type), c.value).gpr[3], c.result) << c.type << " " << c.value;
    EXPECT_EQ(TextAt(buffer), c.name) << c.type << " " << c.value;
  }
}

TEST_F(ExtSvcTest, EnumeratedSymbolsRunTheCallbackBelowTheCallersFrame) {
  // The pattern matches the variable and the label of the ELF symbol table.
  std::vector<std::uint32_t> found;
  SYM_ForEachMatch("nodes", [&](const SymbolRecord* s) { found.push_back(s->start); });
  // The count expected from the service below rests on these two matches, so the test stops here
  // if the symbol table gives another number.
  ASSERT_EQ(found.size(), 2u);
  const std::uint32_t buffer = Buffer(64);
  // The arguments are the pattern, a 0, the address of the callback in the text, and the buffer
  // for the name with its size. The callback count keeps the number of its calls at kCountAt and
  // the symbol's address in the next word.
  const ExtSimRegisters& r = Nested(517, Text("nodes"), 0, kCount, buffer, 64);
  EXPECT_EQ(r.gpr[3], 2u);
  EXPECT_EQ(WordAt(kCountAt), 2u);
  EXPECT_EQ(WordAt(kCountAt + 4), gdb_["(unsigned)&nodes"]);
  EXPECT_EQ(TextAt(buffer), "nodes");
  // The callback filled a frame of its own; the enumerating routine's
  // frame kept its word.
  EXPECT_EQ(r.gpr[4], 0x1234u);
  EXPECT_EQ(r.gpr[5], 5u);
  // A name as long as the buffer is skipped.
  SetWordAt(kCountAt, 0);
  // "nodes" needs 6 bytes with its zero, so with a size of 5 both matches are skipped and the
  // callback never runs. Its counter had to be cleared first because data_ keeps its content
  // between runs.
  EXPECT_EQ(Svc(517, Text("nodes"), 0, kCount, buffer, 5).gpr[3], 0u);
  EXPECT_EQ(WordAt(kCountAt), 0u);
  // A pattern of 201 characters is over the limit for names; here this gives a count of 0 and not
  // -1.
  EXPECT_EQ(Svc(517, Text(std::string(201, 'x')), 0, kCount, 0, 64).gpr[3], 0u);
}

TEST_F(ExtSvcTest, TargetMemoryIsReadAndWrittenInTargetByteOrder) {
  const std::uint32_t word = gdb_["(unsigned)&last_word"];
  const std::uint32_t colour = gdb_["(unsigned)&colour"];
  EXPECT_EQ(Svc(771, colour).gpr[3], 40u);
  // last_word now holds D4 C3 B2 A1 in memory; the expected values of the reads below are all
  // taken from these four bytes and from colour, which is 40.
  EXPECT_EQ(Svc(774, word, 0xA1B2C3D4u).gpr[3], 0u);
  EXPECT_EQ(Memory(word, 4), (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  struct Read {
    std::uint32_t service, a, b, c, r3, r4;
  };
  // For 775 the second argument is a length: 3 takes D4 C3 B2 and gives 0xB2C3D4, while 9 is out
  // of range and reads one byte. 849 to 853 take the address as their second argument. 852 and 853
  // return 64 bits, the high word in r3 and the low word in r4: read at colour, r4 is 40 and r3 is
  // last_word, which lies 4 bytes further on.
  const Read reads[] = {
      {769, word, 0, 0, 0xD4, 0},
      {770, word, 0, 0, 0xC3D4, 0},
      {771, word, 0, 0, 0xA1B2C3D4u, 0},
      {775, word, 3, 0, 0xB2C3D4, 0},
      {775, word, 9, 0, 0xD4, 0},
      {849, 0, word, 0, 0xD4, 0},
      {850, 0, word, 0, 0xC3D4, 0},
      {851, 0, word, 0, 0xA1B2C3D4u, 0},
      {852, 0, colour, 0, 0xA1B2C3D4u, 40},
      {853, 0, colour, 8, 0xA1B2C3D4u, 40},
      {853, 0, word, 2, 0, 0xC3D4},
  };
  for (const Read& c : reads) {
    const ExtSimRegisters& r = Svc(c.service, c.a, c.b, c.c);
    EXPECT_EQ(r.gpr[3], c.r3) << c.service;
    // r4 is part of the result only for the 64-bit reads.
    if (c.service >= 852) {
      EXPECT_EQ(r.gpr[4], c.r4) << c.service;
    }
  }
  // A byte at offset 0 and a halfword at offset 2 are written over D4 C3 B2 A1. 0x2233 goes out as
  // 33 22, and C3 at offset 1 must stay as it was.
  EXPECT_EQ(Svc(772, word, 0x11).gpr[3], 0u);
  EXPECT_EQ(Svc(773, word + 2, 0x2233).gpr[3], 0u);
  EXPECT_EQ(Memory(word, 4), (std::vector<std::uint8_t>{0x11, 0xC3, 0x33, 0x22}));

  const std::uint32_t from = Text("\x01\x02\x03\x04\x05\x06");
  // 786 copies bytes from the segment to the target and returns their number. Blocks are not
  // swapped: 01 02 03 04 arrive in that order.
  EXPECT_EQ(Svc(786, from, word, 4).gpr[3], 4u);
  EXPECT_EQ(Memory(word, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  const std::uint32_t into = Buffer(8);
  // 785 goes the other way, the buffer first. The 8 bytes from colour are 28 00 00 00 01 02 03 04;
  // WordAt reads them as big-endian, so the 40 appears as 0x28000000.
  EXPECT_EQ(Svc(785, into, colour, 8).gpr[3], 8u);
  EXPECT_EQ(WordAt(into), 0x28000000u);
  EXPECT_EQ(WordAt(into + 4), 0x01020304u);
  // 787 takes the target address and the length as its fourth and fifth arguments. The two bytes
  // 01 02 are read over the same two, so the word changes only if more than two bytes or the wrong
  // ones are written.
  EXPECT_EQ(Svc(787, into + 4, 0, 0, word, 2).gpr[3], 2u);
  EXPECT_EQ(WordAt(into + 4), 0x01020304u);
  EXPECT_EQ(Svc(789, colour, 4096).gpr[3], 0u);
  // The limit is 4096 bytes. One byte more gives -2, which the caller can tell from the -1 for
  // memory that cannot be accessed. Unlike the failed reads of the next test, 789 returns to its
  // caller here.
  EXPECT_EQ(Svc(789, colour, 4097).gpr[3], static_cast<std::uint32_t>(-2));
  EXPECT_EQ(Svc(789, kNoMemory, 4).gpr[3], kFail);
  EXPECT_EQ(Svc(774, kNoMemory, 1).gpr[3], kFail);
}

TEST_F(ExtSvcTest, AFailedReadEndsTheWholeRun) {
  const std::uint32_t buffer = Buffer(16);
  struct Case {
    std::uint32_t service, a, b, c, d, e;
  };
  // The last row reads memory that exists: there the length of 4097 is what ends the run. No row
  // passes 5 as an argument, so a 5 in r5 can only come from the routine.
  const Case cases[] = {
      {769, kNoMemory, 0, 0, 0, 0},     {771, kNoMemory, 0, 0, 0, 0},   {775, kNoMemory, 2, 0, 0, 0},
      {851, 0, kNoMemory, 0, 0, 0},     {852, 0, kNoMemory, 0, 0, 0},   {853, 0, kNoMemory, 8, 0, 0},
      {785, buffer, kNoMemory, 4, 0, 0}, {787, buffer, 0, 0, kNoMemory, 4},
      {787, buffer, 0, 0, gdb_["(unsigned)&nodes"], 4097},
  };
  for (const Case& c : cases) {
    const ExtSimRegisters& r = Nested(c.service, c.a, c.b, c.c, c.d, c.e);
    EXPECT_EQ(r.gpr[3], kFail) << c.service;
    // A routine has no way to see that a read failed, as 0xFFFFFFFF may also be a real value; the
    // run is therefore cut off before the caller can use it.
    EXPECT_NE(r.gpr[5], 5u) << c.service << ": the caller went on";
  }
  // A read that works returns to its caller.
  EXPECT_EQ(Nested(771, gdb_["(unsigned)&colour"]).gpr[5], 5u);
}

TEST_F(ExtSvcTest, ReadsOfAWindowRedrawMarkTheWindowsContent) {
  // A read marks the current window, so the test makes its own window current and puts the former
  // one back at the end.
  WindowRecord* w = WIN_CreateRecord();
  ASSERT_NE(w, nullptr);
  WindowRecord* before = WIN_Current();
  WIN_SetCurrent(w);
  const std::uint32_t colour = gdb_["(unsigned)&colour"];
  struct Step {
    std::uint8_t kind;
    std::uint32_t address;
    bool invalid;
  };
  // The steps build on each other. In a window redraw a failed read sets the mark and a good read
  // clears it; a print command leaves it as it is. So the third step still finds false after a
  // failed read, and the last still finds true after a good one.
  const Step steps[] = {{ext_run::kWindowRedraw, kNoMemory, true},
                        {ext_run::kWindowRedraw, colour, false},
                        {ext_run::kCommandPrint, kNoMemory, false},
                        {ext_run::kWindowRedraw, kNoMemory, true},
                        {ext_run::kCommandPrint, colour, true}};
  for (const Step& s : steps) {
    EXT_RunKind() = s.kind;
    Svc(771, s.address);
    EXPECT_EQ(WIN_InvalidMark(*w), s.invalid) << int{s.kind} << " " << s.address;
  }
  // The former window must be current again before the record is destroyed, or the current window
  // would be one that no longer exists.
  WIN_SetCurrent(before);
  WIN_DestroyRecord(w);
}

TEST_F(ExtSvcTest, RegistersAreReadOnlyWhileTheTargetStands) {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_TRUE(EMU_ContextValid(regs));
  // -1 asks for the program counter and -2 for the stack pointer; numbers from 0 are registers,
  // and 65 is beyond the last one.
  const ExtSimRegisters& stopped = Nested(832, static_cast<std::uint32_t>(-1));
  EXPECT_EQ(stopped.gpr[3], regs[kRegWordPc]);
  EXPECT_EQ(stopped.gpr[5], 5u);
  EXPECT_EQ(Svc(832, static_cast<std::uint32_t>(-2)).gpr[3], regs[kRegWordSp]);
  EXPECT_EQ(Svc(832, 4).gpr[3], regs[4]);
  EXPECT_EQ(Svc(832, 65).gpr[3], kFail);
  // From the start of the program to the breakpoint in sum.
  char line[64];
  std::snprintf(line, sizeof line, "Break.Set 0x%X", gdb_["(unsigned)&sum"]);
  ASSERT_EQ(Run(line), "") << Message();
  // 817 starts the target at the given address and comes back once it has stopped; the run state
  // of 0 right after the call shows that it waited.
  Svc(817, gdb_["(unsigned)&_start"]);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Svc(832, static_cast<std::uint32_t>(-1)).gpr[3], gdb_["(unsigned)&sum"]);
  // The program has to keep running for the checks that follow, so the breakpoint in sum must be
  // gone before Go.
  ASSERT_EQ(Run("Break.Delete /ALL"), "") << Message();
  ASSERT_EQ(Run("Go"), "") << Message();
  ASSERT_NE(EMU_RunState(), 0);
  // While the target runs, even a valid register number fails, and the run ends as it does after a
  // failed memory read.
  const ExtSimRegisters& running = Nested(832, 1);
  EXPECT_EQ(running.gpr[3], kFail);
  EXPECT_NE(running.gpr[5], 5u);
  // Leaves the target stopped for TearDown.
  Run("Break");
}

TEST_F(ExtSvcTest, CoresAndTranslationOfASingleCoreTargetWithoutMmu) {
  EXPECT_EQ(Svc(865).gpr[3], 0u);
  EXPECT_EQ(Svc(864, 0).gpr[3], 0u);
  // Without an MMU the translation gives back the address it was given.
  EXPECT_EQ(Svc(1541, 0x10001234u).gpr[3], 0x10001234u);
}

TEST_F(ExtSvcTest, RangeBreakpointsAreSetAndDeleted) {
  const std::uint32_t nodes = gdb_["(unsigned)&nodes"];
  // Collects the entries in use that stop on writes, each with its first and last address.
  auto ranges = [&] {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const BreakpointEntry& e : EMU_Breakpoints()) {
      if (e.state != 0 && (e.types & kBpWrite) != 0) out.emplace_back(e.start.offset, e.end.offset);
    }
    return out;
  };
  Svc(2305, nodes, 96, 0x100 | kBpWrite);
  // The service takes a start and a length, while the breakpoint list holds an inclusive end: 96
  // bytes from nodes end at nodes + 95.
  EXPECT_EQ(ranges(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{nodes, nodes + 95}}));
  Svc(2306, nodes, 96, kBpWrite);
  EXPECT_TRUE(ranges().empty());
}

TEST_F(ExtSvcTest, AccessClassesOfTheRunAreChosenBySelectorNameAndSpace) {
  struct Case {
    std::uint32_t service;
    std::uint32_t argument;  // a selector, a space id, or 0 for a text
    const char* text;
    AccessWord word;
  };
  // The expected words are derived from the default access word: 801 keeps its top bit, and 803
  // keeps its upper 16 bits and puts the space id into the lower 16.
  const AccessWord def = TASK_GetMemoryAccess();
  // Selectors 0 and 7 give an access word of 0, the same value that a new run starts with.
  const Case cases[] = {
      {801, 1, nullptr, 0x61000000u | (def & 0x80000000u)},
      {801, 7, nullptr, 0},
      {801, 8, nullptr, 0x11000000u | (def & 0x80000000u)},
      {801, 9, nullptr, 0x51000000u | (def & 0x80000000u)},
      {801, 0, nullptr, 0},
      {803, 0x1234, nullptr, (def & 0xFFFF0000u) | 0x1234},
  };
  for (const Case& c : cases) {
    Svc(c.service, c.argument);
    EXPECT_EQ(context_.accessClass, c.word) << c.service << " " << c.argument;
  }
  // A space id has 16 bits to itself, so 0x10000 is the first value that is refused.
  EXPECT_EQ(Svc(803, 0x10000).gpr[3], kFail);
  Svc(802, Text("no_such_class"));
  EXPECT_EQ(context_.accessClass, 0u);
  // A run starts on the default class again.
  Svc(1540);
  EXPECT_EQ(context_.accessClass, 0u);
}

TEST_F(ExtSvcTest, ByteOrderServicesFollowTheLittleEndianTarget) {
  // The results below are all swapped values; on a big-endian target they would not be, so the
  // byte order is checked first.
  ASSERT_NE(EMU_IsLittleEndian(), 0);
  const std::uint32_t bytes = Text("\x01\x02\x03\x04");
  struct Case {
    std::uint32_t service, a, b, result;
  };
  // 1538 swaps the lower half only: 0x3344 becomes 0x4433. For 1539 the second argument is a
  // length, and 7 is treated as 1, just as 775 treats 9.
  const Case cases[] = {
      {1537, 0x11223344u, 0, 0x44332211u}, {1538, 0x11223344u, 0, 0x4433u}, {1539, bytes, 4, 0x04030201u},
      {1539, bytes, 3, 0x030201u},         {1539, bytes, 2, 0x0201u},       {1539, bytes, 7, 0x01u},
  };
  for (const Case& c : cases) EXPECT_EQ(Svc(c.service, c.a, c.b).gpr[3], c.result) << c.service << " " << c.b;
  // The first argument becomes otherMagic and the second kernelMagic. They differ, so an exchange
  // would be noticed, and neither equals its value after a reset, 0 and 1.
  Svc(1542, 0x80000000u, 0x80000001u);
  EXPECT_EQ(TASK_State().otherMagic, 0x80000000u);
  EXPECT_EQ(TASK_State().kernelMagic, 0x80000001u);
  Run("EXTension.RESet");
  EXPECT_EQ(TASK_State().otherMagic, 0u);
  EXPECT_EQ(TASK_State().kernelMagic, 1u);
}

TEST_F(ExtSvcTest, RegistrationsKeepTheirRoutinesAndShowTheirTexts) {
  EXT_Settings().debugLevel = 1;
  struct Case {
    std::uint32_t number;
    // A pointer to the member that the service must fill, so one loop can check all the entries.
    std::uint32_t ExtServiceEntries::* entry;
    const char* text;
  };
  const Case cases[] = {
      {262, &ExtServiceEntries::taskId, "Extension: Task Id definition"},
      {263, &ExtServiceEntries::taskName, "Extension: Task Name definition"},
      {264, &ExtServiceEntries::taskList, "Extension: Task List definition"},
      {265, &ExtServiceEntries::taskStack, "Extension: Task Stack definition"},
      {267, &ExtServiceEntries::currentTask, "Extension: Current Task definition"},
      {268, &ExtServiceEntries::taskContext, "Extension: Task Get Context definition"},
      {269, &ExtServiceEntries::translationList, "Extension: Translation List definition"},
      {270, &ExtServiceEntries::magicInfo, "Extension: Get Magic Information definition"},
      {271, &ExtServiceEntries::spacePageList, "Extension: Space Page List definition"},
      {272, &ExtServiceEntries::spaceIdInfo, "Extension: Get Space Id Information definition"},
      {273, &ExtServiceEntries::taskSpaceId, "Extension: Task Space Id definition"},
      {274, &ExtServiceEntries::modules, "Extension: Get Modules definition"},
      {275, &ExtServiceEntries::taskTraceId, "Extension: Task Trace Id definition"},
      {277, &ExtServiceEntries::taskHasStack, "Extension: Task Has Stack definition"},
      {279, &ExtServiceEntries::hardwareThread, "Extension: Task Hardware Thread definition"},
      {280, &ExtServiceEntries::taskTtb, "Extension: Task TTB definition"},
  };
  // Each row registers another address, 0x40 to 0x7C in steps of 4, so a routine stored in the
  // wrong entry cannot pass for the right one.
  std::uint32_t routine = 0x40;
  for (const Case& c : cases) {
    const std::size_t from = AREA_LineCount(0);
    Svc(c.number, routine);
    EXPECT_EQ(EXT_Services().*(c.entry), routine) << c.number;
    EXPECT_TRUE(Logged(from, c.text)) << c.number;
    routine += 4;
  }
  // The later registration wins.
  Svc(262, 0x88);
  EXPECT_EQ(EXT_Services().taskId, 0x88u);

  // Descriptors.
  const std::uint32_t d = Buffer(20);
  // The descriptor holds the words 0x100, 0x104 and so on up to 0x110, so a stored value tells
  // which word it was taken from: 0x104 is the second word.
  for (std::uint32_t i = 0; i < 5; ++i) SetWordAt(d + 4 * i, 0x100 + 4 * i);
  Svc(259, d);
  Svc(260, d);
  Svc(261, d);
  EXPECT_EQ(EXT_Services().analyzerListInfo, 0x104u);
  EXPECT_EQ(EXT_Services().analyzerStatInfo, 0x104u);
  EXPECT_EQ(EXT_Services().taskStateInfo, 0x104u);
  // 278 uses all five words of the descriptor, in order.
  Svc(278, d);
  const ExtServiceEntries& e = EXT_Services();
  EXPECT_EQ((std::vector<std::uint32_t>{e.memModStatus, e.memModRead, e.memModWrite, e.memModBuffer, e.memModSlots}),
            (std::vector<std::uint32_t>{0x100, 0x104, 0x108, 0x10C, 0x110}));

  // Without the debug level the registrations are quiet.
  EXT_Settings().debugLevel = 0;
  const std::size_t from = AREA_LineCount(0);
  Svc(263, 0x48);
  EXPECT_FALSE(Logged(from, "Extension: Task Name definition"));

  // The unload forgets them all.
  Run("EXTension.RESet");
  EXPECT_EQ(EXT_Services().taskId, 0u);
  EXPECT_EQ(EXT_Services().memModBuffer, 0u);
}

TEST_F(ExtSvcTest, TheStackPatternGoesToTheStackCoverageCutTo15Bytes) {
  const std::uint32_t bytes = Text("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const std::uint32_t d = Buffer(16);
  struct Case {
    std::uint32_t length;
    int expectedLength;
    const char* expected;
  };
  // The limit of 15 applies to the stored length as well as to the bytes: a length of 20 gives 15
  // characters, up to the letter O.
  const Case cases[] = {{4, 4, "ABCD"}, {20, 15, "ABCDEFGHIJKLMNO"}, {0, 15, "ABCDEFGHIJKLMNO"}, {1, 1, "A"}};
  for (const Case& c : cases) {
    // The descriptor holds the info routine, the pattern's length, the address of the pattern and
    // the list routine, one word each.
    SetWordAt(d, 0x60);
    SetWordAt(d + 4, c.length);
    SetWordAt(d + 8, bytes);
    SetWordAt(d + 12, 0x64);
    Svc(266, d);
    const TaskStackSettings& s = TASK_StackSettings();
    EXPECT_EQ(s.patternLength, c.expectedLength) << c.length;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.pattern), static_cast<std::size_t>(s.patternLength)),
              c.expected)
        << c.length;
    EXPECT_EQ(EXT_Services().stackExInfo, 0x60u);
    EXPECT_EQ(EXT_Services().stackExList, 0x64u);
  }
}

TEST_F(ExtSvcTest, UnknownNumbersAreShownAndTheRunGoesOn) {
  for (std::uint32_t n : {276u, 512u, 9999u}) {
    const std::size_t from = AREA_LineCount(0);
    const ExtSimRegisters& r = Nested(n, 77);
    char text[32];
    // The number is shown in hexadecimal with at least four digits: 276 appears as 0114 and 9999
    // as 270F.
    std::snprintf(text, sizeof text, "PPCSIM: Trap #%04X", n);
    EXPECT_TRUE(Logged(from, text)) << n;
    // r3 still holds the first argument: an unknown service leaves it alone and does not report
    // -1.
    EXPECT_EQ(r.gpr[3], 77u) << n;
    EXPECT_EQ(r.gpr[5], 5u) << n;
  }
}

TEST_F(ExtSvcTest, ArgumentsOutsideTheDataSegmentFailWithoutAWrite) {
  // A text that runs into the end of its segment without its zero.
  std::fill(data_.end() - 8, data_.end(), static_cast<std::uint8_t>('a'));
  const std::uint32_t unterminated = kDataHigh - 8;
  // A text that runs into the end of the text segment without its zero.
  const std::uint32_t inText = static_cast<std::uint32_t>(text_.size()) - 1;
  const std::uint32_t outside = 0x30000;
  // The copy is made after the end of the segment was filled and before the cases put their texts
  // there.
  const std::vector<std::uint8_t> before = data_;
  struct Case {
    std::uint32_t service, a, b, c, d, result;
  };
  // The ranges at kDataHigh - 2 begin inside the segment and end outside it, so a check of the
  // start address alone would accept them. 2817 reports the bad address like the others but
  // returns 0.
  const Case cases[] = {
      {513, unterminated, 0, 0, 0, kFail},
      {515, inText, 0, 0, 0, kFail},
      {519, outside, 0, 0, 0, kFail},
      {521, outside, 16, Text("enum colour"), 40, kFail},
      {521, kDataHigh - 2, 16, Text("enum colour"), 40, kFail},
      {786, kDataHigh - 2, gdb_["(unsigned)&nodes"], 4, 0, kFail},
      {1539, kDataHigh - 2, 4, 0, 0, kFail},
      {2579, outside, 3, 0, 0, kFail},
      {2609, kDataHigh - 4, 8, 0, 0, kFail},
      {2610, outside, 4, 0, 0, kFail},
      {2817, outside, 0x1234, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::size_t from = AREA_LineCount(0);
    EXPECT_EQ(Svc(c.service, c.a, c.b, c.c, c.d).gpr[3], c.result) << c.service;
    bool reported = false;
    // rfind from position 0 tests whether the line begins with this text; the address that follows
    // is left open.
    for (const std::string& line : LogFrom(from)) reported |= line.rfind("PPCSIM: data address exceeded: ", 0) == 0;
    EXPECT_TRUE(reported) << c.service;
  }
  // Only the texts put for the cases were added: nothing reached the start
  // of the data image or the end of the segment.
  EXPECT_TRUE(std::equal(data_.begin(), data_.begin() + 0x1100, before.begin()));
  EXPECT_TRUE(std::equal(data_.end() - 8, data_.end(), before.end() - 8));
  // A read into a buffer that does not lie whole in the segment ends the run
  // without a byte read into it.
  const ExtSimRegisters& r = Nested(785, kDataHigh - 2, gdb_["(unsigned)&nodes"], 4);
  EXPECT_EQ(r.gpr[3], kFail);
  EXPECT_NE(r.gpr[5], 5u);
  EXPECT_TRUE(std::equal(data_.end() - 8, data_.end(), before.end() - 8));
}

TEST_F(ExtSvcTest, HostServicesGiveTheDateTheEvalResultAndTheFunctionError) {
  const std::uint32_t buffer = Buffer(32);
  EXPECT_EQ(Svc(2579, buffer, 3).gpr[3], 0u);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Month and day have no leading zeros, so the date has no fixed length.
  EXPECT_EQ(TextAt(buffer), std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
                                std::to_string(local.tm_mday));
  EXPECT_EQ(Svc(2579, buffer, 4).gpr[3], 0u);
  EXPECT_EQ(TextAt(buffer), "NIOS");
  EXPECT_EQ(Svc(2579, buffer, 9).gpr[3], kFail);
  // The result follows the state of the target: 2 while it is stopped, 3 while it runs and 0 once
  // the system is down.
  EXPECT_EQ(Svc(2578).gpr[3], 2u);
  ASSERT_EQ(Run("Go"), "") << Message();
  EXPECT_EQ(Svc(2578).gpr[3], 3u);
  Run("Break");
  ASSERT_EQ(Run("SYStem.Down"), "") << Message();
  EXPECT_EQ(Svc(2578).gpr[3], 0u);
  Svc(2593, 0x5A5A1234u);
  // The value was set in an earlier run with another context, so it is kept outside the
  // simulator's context.
  EXPECT_EQ(Svc(2594).gpr[3], 0x5A5A1234u);

  // An error left by an earlier run would satisfy the checks below.
  EXT_FunctionError() = ExtFunctionError{};
  const ExtSimRegisters& r = Nested(1313, Text("no such task"));
  EXPECT_EQ(EXT_FunctionError().text, "no such task");
  EXPECT_TRUE(EXT_FunctionError().failed);
  EXPECT_NE(r.gpr[5], 5u);
  EXPECT_EQ(Svc(1281, 19).gpr[3], EXT_Parameters()[19]);
  // Valid indexes are 0 to 19; the first one past them gives 0 and not -1.
  EXPECT_EQ(Svc(1281, 20).gpr[3], 0u);
}

TEST_F(ExtSvcTest, RangesMoveBetweenTheRunsCopyAndTheLoadedImage) {
  const std::vector<std::uint8_t> text = RoutineBytes();
  std::vector<std::uint8_t> data(8, 0);
  Write("copy.kvn", KvnmFile(text, data, kDataAddress, kReturn));
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("copy.kvn")), "") << Message();
  ASSERT_TRUE(EXT_IsLoaded());
  // The run works on its own copy of the data segment, so its changes do not reach the loaded
  // image until a service moves them. The context is given the address of call, so call must not
  // be freed before the last run.
  ExtMemoryRecord call;
  TASK_ExtCopyCallData(call);
  ExtSimContext c;
  PPCSIM_InitContext(c, EXT_LoadedRecord(), &call, false);
  // The byte is set only in the run's copy; after 2609 it must also be in the loaded image.
  call.dataImage[kDataAddress - kDataLow] = 0x5A;
  const ExtSimArg args[] = {2609u, kDataAddress, 4u, 0u, 0u, 0u};
  EXPECT_EQ(PPCSIM_Run(c, kSvc, "iiiiii", args), 0u);
  EXPECT_EQ(EXT_LoadedRecord().dataImage[kDataAddress - kDataLow], 0x5A);
  // The other direction: the neighbouring byte is changed only in the loaded image, and 2610
  // brings it into the run's copy.
  EXT_LoadedRecord().dataImage[kDataAddress - kDataLow + 1] = 0xA5;
  const ExtSimArg back[] = {2610u, kDataAddress, 4u, 0u, 0u, 0u};
  EXPECT_EQ(PPCSIM_Run(c, kSvc, "iiiiii", back), 0u);
  EXPECT_EQ(call.dataImage[kDataAddress - kDataLow + 1], 0xA5);
  TASK_ExtFreeCallData(call);
}

// The argument services inside a command: EXTension.ARGS runs routines
// that take values, strings and names from its command line.
class ExtSvcCommandTest : public ExtSvcTest {
 protected:
  void SetUp() override {
    ExtSvcTest::SetUp();
    g_fixture = this;
    std::size_t n = 0;
    while (EXT_CommandTable[n].flags != 0) rows_.push_back(EXT_CommandTable[n++]);
    // ARGS goes in front of the copied rows, and the closing row with flags 0 is added again
    // because the copy loop stops before it. Tables are read up to that row.
    rows_.insert(rows_.begin(), CommandEntry{kCmdSubCommand, "ARGS", nullptr, "  ARGS   ", 0, &Args, nullptr});
    rows_.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
    // The command table now points into rows_, so rows_ must not grow after this line.
    EMU_FillRow(EMU_RunControlRows, "EXT", CBF_TableValue(rows_.data()), &CBF_SubCommand);
  }
  void TearDown() override {
    // Must come before the fixture is destroyed, or the command table would point into the freed
    // rows_.
    EMU_FillRow(EMU_RunControlRows, "EXT", CBF_TableValue(EXT_CommandTable), &CBF_SubCommand);
    g_fixture = nullptr;
    ExtSvcTest::TearDown();
  }
  // The routine run for each argument: service, r3, r4, r5 (r3 of the
  // results).
  struct Step {
    std::uint32_t service, a, b, c;
  };
  static int Args(std::uintptr_t) {
    ExtSvcCommandTest& t = *g_fixture;
    // The results belong to the latest command only.
    t.results_.clear();
    // Each step takes its arguments from where the step before stopped, so the order of steps_
    // must follow the order on the command line. A parser error leaves this loop early.
    for (const Step& s : t.steps_) t.results_.push_back(t.Svc(s.service, s.a, s.b, s.c).gpr[3]);
    // Comes last, once the steps have taken what they want from the line.
    CBF_EndOfArgs();
    return 1;
  }
  // The command handler is a plain function without an object, so it finds its test through this
  // pointer.
  static inline ExtSvcCommandTest* g_fixture = nullptr;
  std::vector<CommandEntry> rows_;
  std::vector<Step> steps_;
  std::vector<std::uint32_t> results_;
};

TEST_F(ExtSvcCommandTest, ValueStringAndNameArgumentsAreTakenFromTheLine) {
  const std::uint32_t buffer = Buffer(16);
  const std::uint32_t on = Text("ON"), off = Text("OFF"), lower = Text("low");
  // The table for 1300 holds pairs of a name's address and a value, and a name address of 0 ends
  // it.
  const std::uint32_t table = Buffer(32);
  SetWordAt(table, on);
  SetWordAt(table + 4, 11);
  SetWordAt(table + 8, off);
  SetWordAt(table + 12, 22);
  SetWordAt(table + 16, lower);
  SetWordAt(table + 20, 33);
  SetWordAt(table + 24, 0);
  const std::uint32_t prompt = Text("level"), longPrompt = Text("a prompt that is too long");
  // 1297 takes a value, 1298 a string whose length it returns, 1300 a name from the table. 1299
  // takes either kind: the number 0x10 is returned as the result and empties the buffer, which
  // held "hello", while a string goes into the buffer and gives 0, as the next line shows.
  steps_ = {{1297, prompt, 0, 0}, {1298, buffer, 16, longPrompt}, {1300, table, prompt, 0}, {1299, buffer, 16, 0}};
  ASSERT_EQ(Run("EXTension.ARGS 0x2A \"hello\" on 0x10"), "") << Message();
  EXPECT_EQ(results_, (std::vector<std::uint32_t>{0x2A, 5, 11, 0x10}));
  EXPECT_EQ(TextAt(buffer), "");

  // The line has only two arguments for the three steps: the missing value gives 0.
  steps_ = {{1299, buffer, 16, 0}, {1300, table, 0, 0}, {1297, 0, 0, 0}};
  ASSERT_EQ(Run("EXTension.ARGS \"text\" OFF"), "") << Message();
  EXPECT_EQ(results_, (std::vector<std::uint32_t>{0, 22, 0}));
  EXPECT_EQ(TextAt(buffer), "text");

  // Errors of the parser abandon the command and the routine with it.
  steps_ = {{1300, table, 0, 0}};
  EXPECT_EQ(Run("EXTension.ARGS ONE"), "##task_unenum");
  EXPECT_FALSE(EXT_RoutineRunning());
  // The argument is compared upper-cased: a name in lower case is never equal.
  EXPECT_EQ(Run("EXTension.ARGS low"), "##task_unenum");
  EXPECT_FALSE(EXT_RoutineRunning());
  // "four" needs 5 bytes with its zero; a buffer of 4 is an error and does not shorten the string.
  steps_ = {{1298, buffer, 4, 0}};
  EXPECT_EQ(Run("EXTension.ARGS \"four\""), "##cbf_valtoolarge");
  EXPECT_FALSE(EXT_RoutineRunning());
  steps_ = {{1298, buffer, 5, 0}};
  EXPECT_EQ(Run("EXTension.ARGS \"four\""), "") << Message();
  EXPECT_EQ(results_, (std::vector<std::uint32_t>{4}));
}

// Commands that would load or unload descriptions under a running routine
// refuse; the routine goes on.
const char* g_line = nullptr;
int g_status = 0;
// Stands in for the service handler, so that any trap of a routine executes g_line, whatever the
// service number. The line and its status are globals because the handler is a plain function
// pointer.
void RunLine(ExtSimContext&) { g_status = CBF_Execute(g_line); }

TEST_F(ExtSvcTest, DescriptionsAreNotReplacedUnderARunningRoutine) {
  Write("tasks.kvn", KvnmFile(RoutineBytes(), std::vector<std::uint8_t>(8, 0), kDataAddress, kReturn));
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("tasks.kvn")), "") << Message();
  const std::string config = "EXTension.CONFIG " + Path("tasks.kvn");
  const std::string taskConfig = "TASK.CONFIG " + Path("tasks.kvn");
  for (const std::string& line : {std::string("EXTension.RESet"), config, taskConfig, std::string("TASK.RESet"),
                                  std::string("TASK.ORTI " + Path("none.orti"))}) {
    PPCSIM_SetServiceHandler(&RunLine);
    // Points into the loop's string, which lives until the end of this pass.
    g_line = line.c_str();
    // 1 is the value that must not come back, so the check also fails if the handler was never
    // reached.
    g_status = 1;
    const ExtSimRegisters& r = Nested(0);
    // The real handler is put back before the checks, since the handler is global and later runs
    // need it.
    PPCSIM_SetServiceHandler(&EXT_ServiceTrap);
    EXPECT_NE(g_status, 1) << line;
    EXPECT_NE(Message().find("task_extrun"), std::string::npos) << line;
    EXPECT_EQ(r.gpr[5], 5u) << line;
    EXPECT_TRUE(EXT_IsLoaded()) << line;
  }
  // Outside a routine the same command works, so the refusals above came from the running routine.
  ASSERT_EQ(Run("EXTension.RESet"), "");
  EXPECT_FALSE(EXT_IsLoaded());
}

TEST_F(ExtSvcTest, APrintRoutineShowsItsOutputBeforeItRunsACommand) {
  std::array<char, 257> text{};
  // One byte of the array is held back for the terminating zero.
  WIN_OutputToBuffer(text.data(), 256);
  WIN_PutString("collected so far");
  EXT_RunKind() = ext_run::kCommandPrint;
  const std::size_t from = AREA_LineCount(0);
  Svc(2577, Text("PRINT"));
  EXPECT_TRUE(Logged(from, "collected so far"));
  WIN_PutString("after");
  // The buffer was emptied when its text was shown, so new output begins at its start and does not
  // follow the old text.
  EXPECT_EQ(std::string(text.data()), "after");
  EXT_RunKind() = 0;
  // The output must be directed away from the local array before the array goes out of scope.
  WIN_ResetOutput();
}

TEST_F(ExtSvcTest, MessagesOfExtensionsAreShown) {
  if (!FormatterBuilt()) GTEST_SKIP() << "the buffer format language is not built";
  struct Case {
    std::uint32_t service;
    std::uint8_t level;
    const char* shown;  // null: nothing
  };
  // An ordinary message appears only at debug level 1, while a warning appears even at level 0 and
  // gets a prefix.
  const Case cases[] = {{2561, 1, "from the extension"},
                        {2561, 0, nullptr},
                        {2562, 0, "Warning: from the extension"}};
  for (const Case& c : cases) {
    EXT_Settings().debugLevel = c.level;
    const std::size_t from = AREA_LineCount(0);
    Svc(c.service, Text("from the extension"));
    if (c.shown != nullptr) {
      EXPECT_TRUE(Logged(from, c.shown)) << c.service << " " << int{c.level};
    } else {
      // Stricter than looking for the text: nothing at all may be added to the log.
      EXPECT_TRUE(LogFrom(from).empty()) << c.service << " " << int{c.level};
    }
  }
}

TEST_F(ExtSvcTest, AnExtensionRunsACommandLine) {
  if (!FormatterBuilt()) GTEST_SKIP() << "the buffer format language is not built";
  // The command line is the content of the data segment, at kDataAddress, and the entry is a
  // routine that runs it as a command.
  Write("reset.kvn", KvnmFile(RoutineBytes(), Bytes("EXTension.RESet"), kDataAddress, kInit));
  EXT_Settings().debugLevel = 1;
  const std::size_t from = AREA_LineCount(0);
  // The command inside the initialization fails, yet CONFIG itself succeeds: the error stays with
  // the line that the extension ran.
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("reset.kvn")), "") << Message();
  // The initialization ran the line, which refused to unload the extension
  // that ran it; the extension stays loaded.
  EXPECT_TRUE(Logged(from, "EXTension.RESet"));
  EXPECT_TRUE(LoggedPart(from, "task_extrun"));
  EXPECT_TRUE(EXT_IsLoaded());
  EXPECT_FALSE(EXT_RoutineRunning());
  Write("print.kvn", KvnmFile(RoutineBytes(), Bytes("EXTension.DEBUG 2"),
                              kDataAddress, kInit));
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("print.kvn")), "") << Message();
  // The level was 1 before, so the 2 can only come from the command that the second extension ran
  // while it was being loaded.
  EXPECT_EQ(EXT_Settings().debugLevel, 2);
}

}  // namespace
