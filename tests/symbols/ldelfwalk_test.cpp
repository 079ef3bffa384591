// The ELF walk against readelf's listing of the same file (tests/symbols/
// fixtures/reloc, made by its regen.sh), its ends and its refusals, and the
// GDB back end reading the target's dynamic linker and thread library with
// it along the source search path.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "core/host/file.h"
#include "core/host/trap.h"
#include "drivers/drvgdbint.h"
#include "symbols/ldelfwalk.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"

namespace {

// Opens in binary mode so that the bytes and their offsets match the file on disk. A file that
// cannot be opened gives an empty string, not an error, so callers that read at fixed offsets rely
// on the fixture being there.
std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One record handed over by the walk, or one line of readelf's listing, in a common form so that
// the two can be compared by index. The size counts only when section is true. The listing has no
// access word, so expected entries leave it 0.
struct Seen {
  std::string name;
  std::uint32_t value = 0;
  bool section = false;
  std::uint32_t size = 0;
  AccessWord access = 0;
};

class ElfWalkTest : public LoadTest {
 protected:
  void TearDown() override {
    if (file_) FILE_Close(file_);
    SPATH_ResetPath();
    LoadTest::TearDown();
  }
  // The fixture owns one open file at a time: a second call closes the first, so an earlier
  // pointer must not be used afterwards. Because the file is held here, it is still closed when a
  // trap leaves the walk halfway.
  BufferedFile* Open(const std::string& path) {
    if (file_) FILE_Close(file_);
    file_ = FILE_Open(path.c_str(), kFileRead);
    return file_;
  }
  // Walks a file; stopAt: the number of calls after which the function
  // answers 0 (0: never).
  std::uint32_t WalkFile(const std::string& path, std::vector<Seen>& seen, std::size_t stopAt = 0) {
    // The walk passes a size for sections and null for symbols; that pointer is the only thing
    // telling the two apart here.
    return SYMLOAD_ElfForEachSymbol(Open(path), [&](const SymbolRecord& r, const char* name, const std::uint32_t* size) {
      seen.push_back(Seen{name, r.start, size != nullptr, size ? *size : 0, r.access});
      // The count is the length of seen, so stopAt is right only if the caller passes an empty
      // vector. With stopAt 1 the first call already answers 0.
      return stopAt && seen.size() == stopAt ? 0 : 1;
    });
  }
  BufferedFile* file_ = nullptr;
};

TEST_F(ElfWalkTest, SectionsAndSymbolsAreThoseReadelfLists) {
  std::vector<Seen> seen;
  const std::uint32_t entry = WalkFile(Fixture("reloc/p.elf"), seen);
  const std::string file = FixtureBytes("reloc/p.elf");
  std::uint32_t expectedEntry = 0;
  // Offset 24 of a 32-bit ELF header holds the entry address. The copy takes the bytes in host
  // order.
  std::memcpy(&expectedEntry, file.data() + 24, 4);
  EXPECT_EQ(entry, expectedEntry);

  // readelf -S: "[ n] name type address offset size ..."; -s: "n: value size
  // type bind vis ndx name".
  std::vector<Seen> expected;
  std::istringstream listing(FixtureBytes("reloc/p.readelf"));
  for (std::string line; std::getline(listing, line);) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (line.rfind("  [", 0) == 0 && line.find("[Nr]") == std::string::npos) {
      // "[ 0]" has no name; "[10]" is one word.
      const std::size_t close = line.find(']');
      // Splitting starts behind the bracket because "[ 0]" would give two words and "[10]" one,
      // which would shift the columns.
      std::istringstream g(line.substr(close + 1));
      std::vector<std::string> v;
      for (std::string x; g >> x;) v.push_back(x);
      Seen s;
      s.section = true;
      // The null section has no name, so its type comes first. An empty name put in front keeps
      // the address at v[2] and the size at v[4].
      if (v[0] == "NULL") v.insert(v.begin(), "");
      s.name = v[0];
      s.value = static_cast<std::uint32_t>(std::stoul(v[2], nullptr, 16));
      s.size = static_cast<std::uint32_t>(std::stoul(v[4], nullptr, 16));
      expected.push_back(s);
    } else if (w.size() == 8 && std::isdigit(static_cast<unsigned char>(w[0][0])) &&
               (w[3] == "OBJECT" || w[3] == "FUNC" || w[3] == "NOTYPE")) {
      // Eight words means that the symbol has a name; an unnamed one gives seven and is left out.
      // The digit test drops the column heading, which has eight words too.
      expected.push_back(Seen{w[7], static_cast<std::uint32_t>(std::stoul(w[1], nullptr, 16)), false, 0});
    }
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(seen[i].name, expected[i].name);
    EXPECT_EQ(seen[i].value, expected[i].value);
    EXPECT_EQ(seen[i].section, expected[i].section);
    // Expected symbols carry size 0 as a filler, so sizes are compared for sections alone.
    if (seen[i].section) {
      EXPECT_EQ(seen[i].size, expected[i].size);
    }
  }
  // Objects in the data class, functions in the program class.
  for (const Seen& s : seen) {
    if (s.name == "counter") {
      EXPECT_EQ(s.access, LOAD_Settings().dataAccess);
    }
    if (s.name == "main") {
      EXPECT_EQ(s.access, LOAD_Settings().programAccess);
    }
  }
}

TEST_F(ElfWalkTest, TheWalkEndsWhereTheFunctionOrTheFileEndsIt) {
  std::vector<Seen> seen;
  EXPECT_EQ(WalkFile(Fixture("reloc/p.elf"), seen, 1), 1u);  // stopped at a section
  EXPECT_EQ(seen.size(), 1u);
  seen.clear();
  // Stopped at the first symbol: the entry point.
  const std::uint32_t entry = WalkFile(Fixture("reloc/p.elf"), seen, 15);
  EXPECT_EQ(seen.size(), 15u);
  EXPECT_FALSE(seen.back().section);
  EXPECT_NE(entry, 1u);

  // Without section headers: 0, nothing handed over.
  std::string f = FixtureBytes("reloc/p.elf");
  // Bytes 48 and 49 hold the number of section headers, 50 and 51 the index of the section holding
  // their names.
  f[48] = f[49] = f[50] = f[51] = 0;
  Write("nosections.elf", f);
  seen.clear();
  EXPECT_EQ(WalkFile(Path("nosections.elf"), seen), 0u);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ElfWalkTest, DamagedFilesAreRefused) {
  const std::string original = FixtureBytes("reloc/p.elf");
  std::uint32_t shoff = 0;
  std::memcpy(&shoff, original.data() + 32, 4);
  std::uint32_t symtab = 0;  // the section header of .symtab is the 12th
  // Section headers are 40 bytes long and hold the file offset of their contents at byte 16, so
  // symtab is where the symbol entries begin in the file.
  std::memcpy(&symtab, original.data() + shoff + 11 * 40 + 16, 4);
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  // Each case overwrites a few bytes in place, so all other offsets stay valid. The four-byte
  // strings need their explicit length, as a plain literal would end at its first zero byte. The
  // last case hits the name offset of symbol 2, since symbol entries are 16 bytes long.
  const Case cases[] = {
      {"no ELF magic", 1, "X"},
      {"header version 2", 6, "\x02"},
      {"section headers beyond the file", 32, std::string("\xF0\xFF\xFF\x00", 4)},
      {"a name table that is no string table", shoff + 13 * 40 + 4, std::string("\x01\x00\x00\x00", 4)},
      {"a symbol name beyond its table", symtab + 16 * 2, std::string("\xFF\xFF\x00\x00", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string f = original;
    f.replace(c.at, c.bytes.size(), c.bytes);
    Write("bad.elf", f);
    std::vector<Seen> seen;
    bool refused = false;
    // A refusal arrives as a thrown TrapJump. Catching it here lets the remaining cases run; what
    // was handed over before the trap is not checked.
    try {
      WalkFile(Path("bad.elf"), seen);
    } catch (const TrapJump&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
  }
}

TEST_F(ElfWalkTest, TheGdbBackEndReadsTheLinkerAndThreadLibraryAlongTheSearchPath) {
  GdbState& g = GDB_State();
  SPATH_ResetPath();
  EXPECT_FALSE(GDB_LoadThreadSymbols());  // nowhere to be found
  ASSERT_GE(SPATH_AddDirectory(Fixture("reloc/target").c_str(), 0), 0);
  ASSERT_TRUE(GDB_LoadThreadSymbols());
  std::map<std::string, std::uint32_t> values;
  // Both listings fill one map, so a name found in both keeps the value from the second.
  for (const char* listing : {"reloc/target/ld.readelf", "reloc/target/pt.readelf"}) {
    std::istringstream in(FixtureBytes(listing));
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::vector<std::string> w;
      for (std::string x; f >> x;) w.push_back(x);
      if (w.size() == 8 && std::isdigit(static_cast<unsigned char>(w[0][0]))) values[w[7]] = static_cast<std::uint32_t>(std::stoul(w[1], nullptr, 16));
      // The line "Entry point address: 0x..." has four words. The key is in parentheses so that it
      // cannot meet a symbol name.
      if (w.size() == 4 && w[0] == "Entry") values["(entry)"] = static_cast<std::uint32_t>(std::stoul(w[3], nullptr, 16));
    }
  }
  EXPECT_EQ(g.linkerEntry, values["(entry)"]);
  EXPECT_EQ(g.debugState, values["_dl_debug_state"]);
  EXPECT_EQ(g.threadSymbols[13], values["nptl_version"]);
  EXPECT_EQ(g.threadSymbols[18], values["__stack_user"]);
  // A name that the table holds twice fills both places.
  EXPECT_EQ(g.threadSymbols[21], values["_thread_db_register32"]);
  EXPECT_EQ(g.threadSymbols[62], values["_thread_db_register32"]);
  // Looking up a name missing from the map yields 0, which would equal an unfilled place. Counting
  // the nonzero places guards against that, and a filled place besides 13, 18, 21 and 62 would
  // raise the count above 4.
  int set = 0;
  for (std::uint32_t a : g.threadSymbols) set += a != 0;
  EXPECT_EQ(set, 4);
}

}  // namespace
