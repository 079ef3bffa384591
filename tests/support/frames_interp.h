// The rows of the cross tools' reading of a ".debug_frame" (readelf
// --debug-dump=frames-interp) and the check that the loaded program gives
// each row's rules.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "symbols/framerule.h"

namespace frametest {

// One row of the listing: its address and the texts of the CFA and of each
// register column.
struct ListedRow {
  std::uint32_t address;
  std::string cfa;
  std::map<int, std::string> columns;
};

// The rows of the FDEs; the column "ra" is the return-address register.
inline std::vector<ListedRow> ListedRows(const std::string& text, int returnRegister) {
  std::vector<ListedRow> rows;
  std::istringstream in(text);
  std::vector<int> columns;
  bool inFde = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (line.find(" FDE ") != std::string::npos) {
      inFde = true;
      columns.clear();
    } else if (line.find(" CIE ") != std::string::npos) {
      inFde = false;
    } else if (first == "LOC") {
      std::string cfa, name;
      words >> cfa;
      for (columns.clear(); words >> name;) columns.push_back(name == "ra" ? returnRegister : std::stoi(name.substr(1)));
    } else if (inFde && !first.empty()) {
      ListedRow r;
      r.address = static_cast<std::uint32_t>(std::stoul(first, nullptr, 16));
      words >> r.cfa;
      for (const int c : columns) words >> r.columns[c];
      rows.push_back(r);
    }
  }
  return rows;
}

// A rule word as the listing shows it.
inline std::string RuleText(std::uint32_t rule) {
  char text[32];
  if (rule == kFrameRuleUndefined || rule == kFrameRuleUnspecified) return "u";
  if (rule == kFrameRuleSameValue) return "s";
  if ((rule & 0xFF000000u) == kFrameRuleInRegister) {
    std::snprintf(text, sizeof text, "r%u", rule & 0xFFu);
    return text;
  }
  if ((rule & 0xFF000000u) == kFrameRuleRegisterOffset) return "vexp";
  std::snprintf(text, sizeof text, "c%+d", static_cast<std::int32_t>(rule));
  return text;
}

// Every row of the listing (of a program whose return address is register
// 31) gives its CFA and register rules; registers without a column are not
// specified.
inline void ExpectListedRules(const std::string& listing, AccessWord access) {
  const std::vector<ListedRow> rows = ListedRows(listing, 31);
  ASSERT_FALSE(rows.empty());
  for (const ListedRow& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.address);
    FrameRuleSet s;
    ASSERT_EQ(SYM_GetFrameRules(AddressValue{r.address, access}, &s), 1);
    EXPECT_LE(s.location, r.address);
    EXPECT_EQ(s.returnRegister, 31u);
    char cfa[32];
    std::snprintf(cfa, sizeof cfa, "r%u%+d", s.cfaRegister, s.cfaOffset);
    EXPECT_EQ(cfa, r.cfa);
    for (int reg = 0; reg < static_cast<int>(kFrameRuleRegisters); ++reg) {
      const auto it = r.columns.find(reg);
      const std::uint32_t rule = s.rules[static_cast<std::size_t>(reg)];
      if (it == r.columns.end())
        EXPECT_EQ(rule, kFrameRuleUnspecified) << "register " << reg;
      else
        EXPECT_EQ(RuleText(rule), it->second) << "register " << reg;
    }
  }
}

}  // namespace frametest
