// Line lookups over the programs of tests/symbols/fixtures/optlines (made
// by its regen.sh): a C program at -O0 and -O2 (also with its functions
// aligned, which puts padding between the line sequences) and a C++ program
// at -O2.  Every code address gives the line that nios2-elf-addr2line gives
// (none in the padding behind a sequence's end), statements
// begin where the line table has is_stmt rows, and a line path gives the
// lowest address of a statement of the line; all of it from the line table
// alone, with the sources beside the program or moved away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/srclines.h"
#include "symbols/srctext.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

constexpr AccessWord kProgram = 0x11100000u;

std::string FixtureText(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("optlines/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One line of an addr2line listing: the address, the file's name and the
// line (0 for "??").
struct Place {
  std::uint32_t address = 0;
  std::string file;
  std::uint32_t line = 0;
};
std::vector<Place> Addr2line(const std::string& program) {
  std::vector<Place> out;
  std::istringstream in(FixtureText(program + ".addr2line"));
  for (std::string address, where; in >> address >> where;) {
    Place p;
    p.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    const std::size_t colon = where.rfind(':');
    p.file = std::filesystem::path(where.substr(0, colon)).filename().string();
    const std::string line = where.substr(colon + 1);
    p.line = !line.empty() && line[0] >= '0' && line[0] <= '9' ? static_cast<std::uint32_t>(std::stoul(line)) : 0;
    out.push_back(p);
  }
  return out;
}

// The statement rows of the listing of a file (of every file for ""): line
// -> addresses.
std::map<std::uint32_t, std::set<std::uint32_t>> StatementRows(const std::string& program, const std::string& file) {
  std::map<std::uint32_t, std::set<std::uint32_t>> out;
  std::istringstream in(FixtureText(program + ".decoded"));
  for (std::string text; std::getline(in, text);) {
    std::istringstream f(text);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (w.size() < 4 || (!file.empty() && w[0] != file) || w.back() != "x" || w[2].rfind("0x", 0) != 0) continue;
    out[static_cast<std::uint32_t>(std::stoul(w[1]))].insert(static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16)));
  }
  return out;
}

struct Program {
  const char* name;
  const char* source;
};
// c-o2-aligned has padding between its line sequences, which has no line.
constexpr Program kPrograms[] = {
    {"c-o0", "lines.c"}, {"c-o2", "lines.c"}, {"cpp-o2", "lines.cpp"}, {"c-o2-aligned", "lines.c"}};

class OptimisedLinesTest : public LoadTest {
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
  // Loads the program from the temporary directory, its source beside it
  // or not.
  void Load(const Program& p, bool withSource) {
    std::filesystem::remove(Path(p.source));
    Write(std::string(p.name) + ".elf", FixtureText(std::string(p.name) + ".elf"));
    if (withSource) Write(p.source, FixtureText(p.source));
    ASSERT_EQ(Cmd(std::string("Data.LOAD.Elf @") + p.name + ".elf"), "") << Message();
  }
  static const SourceFileRecord* SourceNamed(const std::string& name) {
    for (const SourceFileRecord* s : SYM_Indexes().source)
      if (std::string(s->name, s->nameLength) == name) return s;
    return nullptr;
  }
};

TEST_F(OptimisedLinesTest, EveryCodeAddressHasTheLineAddr2lineGivesAndStatementsBeginAtStatementRows) {
  for (const Program& p : kPrograms) {
    const std::vector<Place> places = Addr2line(p.name);
    ASSERT_GT(places.size(), 90u) << p.name;
    std::set<std::uint32_t> statements;
    for (const auto& [line, addresses] : StatementRows(p.name, "")) statements.insert(addresses.begin(), addresses.end());
    ASSERT_FALSE(statements.empty());
    for (const bool withSource : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (withSource ? " with its source" : " without its source"));
      Load(p, withSource);
      std::vector<std::string> wrong;
      for (const Place& place : places) {
        const AddressValue a{place.address, kProgram};
        const LineRecord* r = SYM_FindLineRecord(a);
        const std::uint32_t line = r ? SYM_RecordSourceLine(r) : 0;
        const std::string file = r && r->source ? std::string(r->source->name, r->source->nameLength) : "??";
        std::ostringstream o;
        o << std::hex << place.address << std::dec;
        if (line != place.line || (place.line && file != place.file))
          wrong.push_back(o.str() + ": " + file + ":" + std::to_string(line) + ", addr2line " + place.file + ":" +
                          std::to_string(place.line));
        if ((SYM_FindStatementAt(a) != nullptr) != (statements.count(place.address) != 0))
          wrong.push_back(o.str() + (statements.count(place.address) ? ": no statement begins" : ": a statement begins"));
      }
      EXPECT_EQ(wrong, std::vector<std::string>{});
      // The text is only what is shown.
      const SourceFileRecord* s = SourceNamed(p.source);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->textWord, withSource ? kSourceTextLoaded : kSourceNotFound);
    }
  }
}

TEST_F(OptimisedLinesTest, ALinePathGivesTheLowestStatementOfItsLine) {
  for (const Program& p : kPrograms) {
    for (const bool withSource : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (withSource ? " with its source" : " without its source"));
      Load(p, withSource);
      std::vector<std::string> wrong;
      for (const auto& [line, addresses] : StatementRows(p.name, p.source)) {
        const std::string path = "\\lines\\" + std::to_string(line);
        SYM_ResolveSymbolPath(path.c_str());
        const LineRecord* r = SYM_PathResult().line;
        if (!r || r->start != *addresses.begin()) {
          std::ostringstream o;
          o << path << ": " << std::hex << (r ? r->start : 0) << ", lowest statement " << *addresses.begin();
          wrong.push_back(o.str());
        }
      }
      EXPECT_EQ(wrong, std::vector<std::string>{});
      // A line relative to a function counts from the first of its line
      // records: the line of fact's opening brace, 14, also where later
      // rows at its start give the address another line.
      if (std::string(p.source) != "lines.c") continue;
      SYM_ResolveSymbolPath("\\lines\\15");
      const LineRecord* absolute = SYM_PathResult().line;
      ASSERT_NE(absolute, nullptr);
      SYM_ResolveSymbolPath("\\lines\\fact\\1");
      EXPECT_EQ(SYM_PathResult().line, absolute);
    }
  }
}

}  // namespace
