// Every symbol of a real 32-bit C++ program (tests/hll/fixtures/host32.elf,
// its nm list and the same list through c++filt, made by make_fixtures.sh):
// demangled as c++filt shows it, and found again from the typed name by a
// prefix of the lookup names.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hll/demangle.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"

namespace {

// The name column of an nm listing (address, kind, name).
std::vector<std::string> Names(const char* file) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + file);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 11) names.push_back(line.substr(11));
  }
  return names;
}

// True when a candidate slot's prefix starts the mangled name.
bool CandidateFits(const std::string& mangled, int first) {
  const SymLookupNames& names = SYM_LookupNames();
  for (int slot = first; slot < kLookupCandidateSlots; ++slot) {
    const LookupCandidate& c = names.slot[slot];
    if (!c.text || c.text == kLookupEndMark) break;
    if (mangled.compare(0, static_cast<std::size_t>(c.length), c.text, static_cast<std::size_t>(c.length)) == 0)
      return true;
  }
  return false;
}

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SYM_DemangleSettings() = SymDemangleSettings{};
    SYM_DemangleSettings().style = kDemangleItanium;
    SYM_NameSettings().prefix = 0;
  }
  void TearDown() override { SYM_DemangleSettings() = SymDemangleSettings{}; }
};

TEST_F(RoundTripTest, EverySymbolOfAHostProgram) {
  const std::vector<std::string> mangled = Names("host32.nm.txt");
  const std::vector<std::string> typed = Names("host32.demangled.txt");
  ASSERT_EQ(mangled.size(), typed.size());
  ASSERT_GT(mangled.size(), 30u);
  std::set<std::string> misses;
  for (std::size_t i = 0; i < mangled.size(); ++i) {
    const char* text = HLL_DemangleSymbol(mangled[i].c_str(), 0);
    if (mangled[i].compare(0, 2, "_Z") == 0) {
      ASSERT_NE(text, nullptr) << mangled[i];
      EXPECT_EQ(text, typed[i]);
    } else {
      EXPECT_EQ(text, nullptr) << mangled[i];
      EXPECT_EQ(mangled[i], typed[i]);
    }
    const int first = HLL_MangleLookupName(typed[i].c_str());
    if (!CandidateFits(mangled[i], first)) misses.insert(mangled[i]);
  }
  // Names that no lookup name reaches: a function of internal linkage
  // ("_ZL") and the virtual tables, construction tables, VTTs and virtual
  // thunks, whose typed texts are no C++ names.
  const std::set<std::string> expected = {
      "_ZL12local_helperj",   "_ZTC7Diamond0_5VLeft",     "_ZTC7Diamond8_6VRight",   "_ZTT5VLeft",
      "_ZTT7Diamond",         "_ZTV5Multi",               "_ZTV5VBase",              "_ZTV5VLeft",
      "_ZTV7Diamond",         "_ZTVN2ns3DerE",            "_ZTVN2ns4BaseE",          "_ZTv0_n12_N5VLeft2vfEv",
      "_ZTv0_n12_N7Diamond2vfEv", "_ZTv0_n16_N6VRight2vgEi"};
  EXPECT_EQ(misses, expected);
}

}  // namespace
