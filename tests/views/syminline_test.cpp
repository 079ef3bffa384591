// The code locations of functions over the -O2 programs of
// tests/symbols/fixtures/inline (made by its regen.sh): a function's own
// code and the entry of each inlined copy are the locations that
// nios2-elf-gdb's "break <function>" lists for the same file, and only
// functions have them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "symbols/syminline.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

// The addresses of the "location <hex>" lines of a gdb list.
std::vector<std::uint32_t> GdbLocations(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("inline/" + name));
  std::vector<std::uint32_t> out;
  std::string word, address;
  while (in >> word >> address) out.push_back(static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)));
  return out;
}

class FunctionCodeTest : public LoadTest {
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
  void Load(const std::string& elf) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("inline/" + elf)), "") << Message();
  }
};

struct CodeCase {
  const char* elf;
  const char* path;
  const char* gdbList;
  // The function each location lies in, "" for the function's own code.
  std::vector<std::string> into;
};

TEST_F(FunctionCodeTest, TheLocationsOfAFunctionAreThoseGdbBreaksAt) {
  const CodeCase cases[] = {
      // Its own code, then the copies inlined into first and second (the
      // copy in second begins with an empty range: its entry is where its
      // second range begins, as gdb takes it, not DW_AT_entry_pc).
      {"inline.elf", "helper", "inline.gdb.txt", {"", "first", "second"}},
      {"inline.elf", "\\inline\\helper", "inline.gdb.txt", {"", "first", "second"}},
      // No code of its own: only the copies.
      {"only.elf", "twice", "only.gdb.txt", {"left", "right"}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.path);
    SYM_Init();
    Load(c.elf);
    const FunctionCode code = SYM_FunctionCode(c.path);
    EXPECT_TRUE(code.function);
    std::vector<std::uint32_t> addresses;
    std::vector<std::string> into;
    for (const FunctionCodeLocation& l : code.locations) {
      addresses.push_back(l.address.offset);
      into.push_back(l.inlinedInto ? std::string(l.inlinedInto->name, l.inlinedInto->nameLength) : "");
    }
    EXPECT_EQ(addresses, GdbLocations(c.gdbList));
    EXPECT_EQ(into, c.into);
  }
}

TEST_F(FunctionCodeTest, OnlyFunctionsHaveCodeLocations) {
  struct Case {
    const char* elf;
    const char* path;
    bool function;  // (with no location)
  };
  const Case cases[] = {
      {"only.elf", "declared_only", false},  // declared, never defined: no symbol
      {"inline.elf", "sink", false},        // a variable
      {"inline.elf", "done", false},        // a label of the start code
      {"inline.elf", "0x100000c8", false},  // an address
      {"inline.elf", "no_such_name", false},
      {"inline.elf", "twice", false},       // a function of the other program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SYM_Init();
    Load(c.elf);
    const FunctionCode code = SYM_FunctionCode(c.path);
    EXPECT_EQ(code.function, c.function);
    EXPECT_TRUE(code.locations.empty());
  }
}

TEST_F(FunctionCodeTest, ACopyIsFoundAtItsEntryByTheFunctionsName) {
  Load("inline.elf");
  const SymbolRecord* into = SYM_InlinedCopyAt(AddressValue{0x10000100, 0}, "helper");
  ASSERT_NE(into, nullptr);
  EXPECT_EQ(std::string(into->name, into->nameLength), "second");
  EXPECT_EQ(SYM_InlinedCopyAt(AddressValue{0x10000100, 0}, "twice"), nullptr);
  EXPECT_EQ(SYM_InlinedCopyAt(AddressValue{0x100000c8, 0}, "helper"), nullptr);  // its own code
}

}  // namespace
