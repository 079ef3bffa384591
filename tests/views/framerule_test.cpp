// Frame rules: the rule set of an address from frame rows made with the
// builder (description entries, restores, the remember stack, end rows, the
// program length of the index merge), and for the cross compiler's
// programs the rule set of every row against the tools' own reading of
// ".debug_frame".
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/framerule.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "tests/support/frames_interp.h"
#include "tests/support/load_fixture.h"

namespace {

// Byte code.
std::string C(std::initializer_list<int> bytes) {
  // Bytes are appended one at a time, so a 0 in the list stays in the string and its length counts
  // it.
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
// The four bytes are in the host's order. On a little-endian host V(0x100) starts with a zero
// byte, which the index merge test relies on.
std::string V(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
// The operand is the pointer itself, not a copy of the record, so the description record has to
// stay alive as long as the program may be run.
std::string Ref(int code, const CieRecord* cie) {
  std::string s(1 + kFrameReferenceSize, static_cast<char>(code));
  std::memcpy(s.data() + 1, &cie, kFrameReferenceSize);
  return s;
}
const std::uint8_t* U(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The second member is the same access value that Row stores. Lookups and rows have to agree on
// it.
AddressValue At(std::uint32_t offset) { return AddressValue{offset, 0x11100000u}; }

class FrameRuleTest : public LoadTest {
 protected:
  // The symbol database is reset before the new program is opened, because Cie and Row add their
  // records to the program being built.
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SYMLOAD_NewProgram();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  // Values in the programs come back as written whatever the -4 passed here: V(-12) yields the
  // rule -12.
  CieRecord* Cie(const std::string& program) {
    return SYMLOAD_NewCieRecord(1, static_cast<std::uint32_t>(-4), U(program),
                                static_cast<std::uint32_t>(program.size()));
  }
  static void Row(std::uint32_t address, const std::string& program) {
    // An empty program becomes a single 0 byte, so the length passed on is at least 1. Other
    // programs are passed without their end byte in the length.
    const std::string code = program.empty() ? std::string(1, '\0') : program;
    SYMLOAD_AddFrameRow(address, 0x11100000u, U(code), static_cast<std::uint32_t>(code.size()));
  }
};

TEST_F(FrameRuleTest, TheRulesOfAnAddressRunItsEntryUpToItsRow) {
  // Code 1 sets the return register to 31, code 12 sets CFA register 27 with offset 0, and code 5
  // gives register 16 the rule -12.
  const CieRecord* cie = Cie(C({1, 31, 12, 27}) + V(0) + C({5, 16}) + V(-12));
  // Code 2 runs the description program first; code 14 then replaces only the CFA offset, giving
  // 27 and 16.
  Row(0x1000, Ref(2, cie) + C({14}) + V(16));
  // Register 16 moves from -12 to -20 here, so that the restore in the next row has a visible
  // effect.
  Row(0x1004, C({5, 31}) + V(-4) + C({5, 28}) + V(-8) + C({5, 16}) + V(-20));
  // Code 13 changes the CFA register and keeps offset 16. Code 6 restores register 16 to -12, and
  // codes 7, 8 and 9 set the undefined, same-value and in-register rules.
  Row(0x1008, C({13, 28, 6, 16, 7, 5, 8, 6, 9, 7, 8}));
  // The packed rules keep only the low byte of the offset above the register number: 0x108 with
  // register 18 ends in 0812, and -1 with register 4 ends in FF04.
  Row(0x100C, C({6, 31, 15}) + V(0x1234) + C({16, 18, 18}) + V(0x108) + C({17, 19, 4}) + V(-1) + C({18, 20, 5}) +
                  V(2));
  // Code 12 replaces CFA register and offset together, 28 and 16 becoming 27 and 0, while the
  // register rules of the earlier rows stay in force.
  Row(0x1010, C({12, 27}) + V(0));
  Row(0x1020, "");
  SYMLOAD_MergeNewProgram();
  struct Case {
    std::uint32_t address;
    // The location is the start of the row in force, not the address asked for: 0x1003 reports
    // 0x1000.
    std::uint32_t location, cfaRegister;
    std::int32_t cfaOffset;
    std::map<int, std::uint32_t> rules;  // the others not specified
    std::uint32_t extra = 0;
  };
  const Case cases[] = {
      {0x1000, 0x1000, 27, 16, {{16, static_cast<std::uint32_t>(-12)}}},
      {0x1003, 0x1000, 27, 16, {{16, static_cast<std::uint32_t>(-12)}}},
      {0x1004, 0x1004, 27, 16, {{16, static_cast<std::uint32_t>(-20)}, {31, static_cast<std::uint32_t>(-4)},
                                {28, static_cast<std::uint32_t>(-8)}}},
      // restore takes the rule of the description entry
      {0x1008, 0x1008, 28, 16, {{16, static_cast<std::uint32_t>(-12)}, {31, static_cast<std::uint32_t>(-4)},
                                {28, static_cast<std::uint32_t>(-8)}, {5, kFrameRuleUndefined},
                                {6, kFrameRuleSameValue}, {7, kFrameRuleInRegister | 8}}},
      // and the initial state for a register the entry leaves open
      {0x100C, 0x100C, 28, 16, {{16, static_cast<std::uint32_t>(-12)}, {28, static_cast<std::uint32_t>(-8)},
                                {5, kFrameRuleUndefined}, {6, kFrameRuleSameValue},
                                {7, kFrameRuleInRegister | 8}, {18, 0x72000812u}, {19, 0x7300FF04u},
                                {20, 0x74000205u}}, 0x1234},
      {0x101F, 0x1010, 27, 0, {{16, static_cast<std::uint32_t>(-12)}, {28, static_cast<std::uint32_t>(-8)},
                               {5, kFrameRuleUndefined}, {6, kFrameRuleSameValue},
                               {7, kFrameRuleInRegister | 8}, {18, 0x72000812u}, {19, 0x7300FF04u},
                               {20, 0x74000205u}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    FrameRuleSet s;
    ASSERT_EQ(SYM_GetFrameRules(At(c.address), &s), 1);
    EXPECT_EQ(s.location, c.location);
    EXPECT_EQ(s.returnRegister, 31u);
    EXPECT_EQ(s.cfaRegister, c.cfaRegister);
    EXPECT_EQ(s.cfaOffset, c.cfaOffset);
    EXPECT_EQ(s.extra, c.extra);
    // Every register is compared, so a rule set by mistake on a register the case does not list
    // fails too.
    for (int r = 0; r < static_cast<int>(kFrameRuleRegisters); ++r) {
      const auto it = c.rules.find(r);
      EXPECT_EQ(s.rules[static_cast<std::size_t>(r)], it == c.rules.end() ? kFrameRuleUnspecified : it->second)
          << "register " << r;
    }
  }
  FrameRuleSet s;
  EXPECT_EQ(SYM_GetFrameRules(At(0x1020), &s), 0);  // the end row
  EXPECT_EQ(SYM_GetFrameRules(At(0x0FFF), &s), 0);  // before the first row
  EXPECT_EQ(SYM_GetFrameRules(At(0x1024), &s), 0);  // behind the last
}

TEST_F(FrameRuleTest, TheRememberStackHoldsEightRuleSets) {
  const CieRecord* cie = Cie(C({1, 31, 12, 27}) + V(0));
  struct Case {
    const char* what;
    std::string program;
    std::uint32_t returnRegister;
    std::int32_t cfaOffset;
    int ending;
  };
  std::string eight, nine;
  // Each round pushes the current offset and then sets the next one. The eighth push therefore
  // saves 7 and leaves 8, and a single pop gives 7.
  for (int i = 0; i < 8; ++i) eight += C({10, 14}) + V(i + 1);
  // A failed push or pop stops the program before the 99 behind it is read, and clears the return
  // register to 0.
  nine = eight + C({10});
  const Case cases[] = {
      {"restore_state brings back the remembered rules", C({14}) + V(4) + C({10, 14}) + V(8) + C({11}), 31, 4, 0},
      {"eight pushes fit", eight + C({11}), 31, 7, 0},
      {"a ninth push fails", nine + C({14}) + V(99), 0, 8, 10},
      {"a pop without push fails", C({11, 14}) + V(99), 0, 0, 11},
      {"code 4 ends the program", C({14}) + V(4) + C({4, 14}) + V(99), 31, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = Ref(2, cie) + c.program;
    FrameRuleSet s, initial;
    // A direct run starts from what the caller hands in, so both the working and the initial rules
    // are set to unspecified first.
    s.rules.fill(kFrameRuleUnspecified);
    initial = s;
    // A new stack for each case keeps the pushes of one case from using up the eight places of the
    // next.
    FrameRememberStack stack;
    // The result is the code that ended the run: 0 for the appended end byte, 4 for an early end,
    // 10 or 11 for a failed push or pop.
    EXPECT_EQ(SYM_RunFrameProgram(U(program + std::string(1, '\0')), s, initial, stack), c.ending);
    EXPECT_EQ(s.returnRegister, c.returnRegister);
    EXPECT_EQ(s.cfaOffset, c.cfaOffset);
  }
  // Through the rows of an entry: the stack goes on from row to row.
  Row(0x2000, Ref(2, cie) + C({10, 14}) + V(8));
  Row(0x2004, C({11}));
  // This second pop finds the stack empty, since the row before it took the only remembered set.
  Row(0x2008, C({11}));
  SYMLOAD_MergeNewProgram();
  FrameRuleSet s;
  ASSERT_EQ(SYM_GetFrameRules(At(0x2004), &s), 1);
  EXPECT_EQ(s.cfaOffset, 0);
  EXPECT_EQ(s.returnRegister, 31u);
  // The lookup still returns 1 when the program fails; only the return register 0 tells the
  // caller.
  ASSERT_EQ(SYM_GetFrameRules(At(0x2008), &s), 1);
  EXPECT_EQ(s.returnRegister, 0u);
}

TEST_F(FrameRuleTest, TheIndexMergeComparesProgramsOverTheirLength) {
  const CieRecord* cie = Cie(C({1, 31}));
  const struct {
    std::string program;
    std::uint32_t length;
  } lengths[] = {
      {"", 1},
      {C({1, 31, 12, 27}) + V(0), 9},
      {Ref(2, cie) + C({14}) + V(0), static_cast<std::uint32_t>(1 + kFrameReferenceSize + 5 + 1)},
      {C({5, 1}) + V(4) + C({9, 1, 2, 10, 11, 13, 3, 15}) + V(1), 19},
      {C({4, 12, 27}) + V(0), 1},
      {C({7, 1, 16, 1, 1}) + V(0), 3},  // code 16 ends the count
  };
  // The length includes the ending byte: 2 + 2 + 4 bytes of codes and operands plus the end byte
  // give 9 for the second entry.
  for (const auto& l : lengths)
    EXPECT_EQ(SYM_FrameCodeLength(U(l.program + std::string(1, '\0'))), l.length) << testing::PrintToString(l.program);
  // Two rows at one address whose programs differ behind a zero byte of a
  // value both stay.
  Row(0x100, C({14}) + V(0x100));
  Row(0x100, C({14}) + V(0x200));
  Row(0x200, C({14}) + V(0x300));
  // Same address and same bytes: the merge keeps just one of these two rows.
  Row(0x200, C({14}) + V(0x300));
  SYMLOAD_MergeNewProgram();
  std::vector<std::uint32_t> addresses;
  for (const FrameRow* r : SYM_Indexes().frame.entries) addresses.push_back(r->address);
  EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0x100, 0x100, 0x200}));
}

// ---- The tools' reading of the cross compiler's frame tables ------------------------------------

std::string FixtureText(const std::string& name) {
  // A file that cannot be opened gives an empty string here, not an error.
  std::ifstream in(LoadTest::Fixture("dwarf/frames/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FrameRuleLoadTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(FrameRuleLoadTest, EveryRowOfTheCrossCompilersFrameTablesGivesTheToolsRules) {
  for (const char* name : {"frames/frames", "d2o0", "d2o2", "d3o0", "d3o2"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run(std::string("Data.LOAD.Elf ") + Fixture("dwarf/") + name + ".elf"), "") << Message();
    // The listings are all in dwarf/frames, while some programs are in dwarf itself. Without a
    // slash rfind gives npos, and adding 1 wraps to 0, so "d2o0" stays whole.
    const std::string base = std::string(name).substr(std::string(name).rfind('/') + 1);
    frametest::ExpectListedRules(FixtureText(base + ".interp"), 0x11100000u);
  }
}

TEST_F(FrameRuleLoadTest, NoFrameReadsNoFrameTable) {
  const std::string file = Fixture("dwarf/frames/frames.elf");
  ASSERT_EQ(Run("Data.LOAD.Elf " + file + " /NOFRAME"), "") << Message();
  EXPECT_EQ(SYM_ProgramAt(0)->frames.head, nullptr);
  FrameRuleSet s;
  EXPECT_EQ(SYM_GetFrameRules(At(0x10000004), &s), 0);
  // Loading the same file with /FRAME makes the same address succeed, which shows that the 0 above
  // came from the option and not from the address.
  ASSERT_EQ(Run("Data.LOAD.Elf " + file + " /FRAME"), "") << Message();
  EXPECT_EQ(SYM_GetFrameRules(At(0x10000004), &s), 1);
}

}  // namespace
