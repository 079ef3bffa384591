/*
 * Parses a debugger's type listing into RefType records and checks the loader's type table against
 * them. ReadReference goes line by line: a heading opens a record, member lines fill it and the
 * total-size line closes it, while an enumeration is complete on one line. Compare then looks the
 * records up with Find and compares sizes, positions and values through gtest expectations. The
 * symbols must be loaded beforehand, since Find searches the live indexes. Members are matched by
 * their place in the list, so both sides need the same order.
 */
#include "tests/support/dwarf_types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "symbols/symindex.h"
#include "symbols/symrec.h"

namespace dwtypes {

// The types of a reference file of ptype/o and ptype outputs.
std::vector<RefType> ReadReference(const std::string& path) {
  // A file that cannot be opened gives an empty result, which Compare rejects at its start.
  std::ifstream in(path);
  std::vector<RefType> out;
  const std::regex head(R"(type = (struct|union|class) ([^ {\[]+(<[^>]*>)?)( \[with [^\]]*\])?( : [^{]*)? \{$)");
  // The offset part is optional because union members are listed without one; they keep bit
  // position 0.
  const std::regex member(R"(^/\*\s+(?:(\d+)(?::\s*(\d+))?\s+\|)?\s+\d+ \*/\s+(.*);$)");
  const std::regex name(R"(([A-Za-z_]\w*)\s*(\[[^;]*\])?(\s*:\s*(\d+))?$)");
  const std::regex total(R"(total size \(bytes\):\s+(\d+))");
  const std::regex enumeration(R"(^type = enum (\w+) \{(.*)\}$)");
  std::string line;
  RefType* open = nullptr;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, head)) {
      out.push_back(RefType{m[1], m[2], 0, {}, {}});
      open = &out.back();
    } else if (std::regex_search(line, m, enumeration)) {
      RefType e{"enum", m[1], 0, {}, {}};
      std::istringstream list(m[2].str());
      std::int32_t next = 0;
      for (std::string item; std::getline(list, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        const auto eq = item.find(" = ");
        // Enumerators without a value count on from the one before: "A, B = 5, C" gives 0, 5 and
        // 6.
        if (eq != std::string::npos) next = std::stoi(item.substr(eq + 3));
        e.enumerators.emplace_back(item.substr(0, eq), next++);
      }
      out.push_back(e);
    } else if (open && std::regex_search(line, m, total)) {
      open->size = static_cast<std::uint32_t>(std::stoul(m[1]));
      open = nullptr;
    } else if (open && line.find("XXX") == std::string::npos) {
      std::smatch d;
      if (std::regex_search(line, m, member)) {
        RefMember r;
        // The captures in d point into the searched string, so the declaration needs a named copy
        // that outlives their use.
        const std::string declaration = m[3];
        if (!std::regex_search(declaration, d, name)) continue;
        r.name = d[1];
        r.bits = d[4].matched ? static_cast<std::uint32_t>(std::stoul(d[4])) : 0;
        // Byte offsets become bits: an offset of "4: 3" gives 4 * 8 + 3 = 35.
        r.bitPosition = m[1].matched ? static_cast<std::uint32_t>(std::stoul(m[1])) * 8 : 0;
        if (m[2].matched) r.bitPosition += static_cast<std::uint32_t>(std::stoul(m[2]));
        open->members.push_back(r);
      } else if (line.find("static ") != std::string::npos && line.back() == ';') {
        // The name pattern is anchored at the end of the text, so the semicolon has to go first.
        const std::string declaration = line.substr(0, line.size() - 1);
        if (!std::regex_search(declaration, d, name)) continue;
        RefMember r;
        r.name = d[1];
        r.isStatic = true;
        open->members.push_back(r);
      }
    }
  }
  return out;
}

// The loaded type of that name and kind with the most members.
const TypeRecord* Find(const std::string& name, std::uint8_t kind) {
  const SymIndexes& ix = SYM_Indexes();
  const TypeRecord* best = nullptr;
  for (std::size_t i = 0; i < ix.namedTypes; ++i) {
    const TypeRecord* t = ix.type[i];
    if (t->kind != kind || std::string(t->name, t->nameLength) != name) continue;
    if (t->flags & kTypeFlagResolved) continue;  // a typedef or qualifier resolved to it
    if (!best || t->count > best->count) best = t;
  }
  return best;
}
// Compares every type of the reference with the loaded one; ours maps the
// debugger's type name to the name the loader gives it.
void Compare(const std::vector<RefType>& reference, std::string (*ourName)(const RefType&), bool staticsDefined) {
  ASSERT_FALSE(reference.empty());
  for (const RefType& r : reference) {
    SCOPED_TRACE(r.keyword + " " + r.name);
    const std::uint8_t kind = r.keyword == "union" ? 7 : r.keyword == "enum" ? 9 : 6;
    const TypeRecord* t = Find(ourName(r), kind);
    ASSERT_NE(t, nullptr) << ourName(r);
    if (kind == 9) {
      // The low 24 bits are the number of enumerators; the fatal check also keeps e[i] within the
      // table.
      ASSERT_EQ(t->count & 0xFFFFFF, r.enumerators.size());
      const auto* e = static_cast<const TypeEnumerator*>(t->first);
      for (std::size_t i = 0; i < r.enumerators.size(); ++i) {
        EXPECT_EQ(std::string(e[i].name, e[i].nameLength), r.enumerators[i].first);
        EXPECT_EQ(static_cast<std::int32_t>(e[i].value), r.enumerators[i].second);
      }
      continue;
    }
    EXPECT_EQ(t->size, r.size);
    const auto* m = static_cast<const TypeMember*>(t->first);
    // The leading baseCount entries are base classes, not members. The flag is tested before the
    // header is read, and without it nothing is skipped.
    const std::uint32_t bases = (t->flags & kTypeFlagClassHeader) ? SYM_ClassHeaderOf(t->first)->baseCount : 0;
    std::vector<const TypeMember*> ours;
    for (std::uint32_t i = bases; i < t->count; ++i)
      if (!(m[i].access & 0x10)) ours.push_back(&m[i]);  // the debugger hides artificial members
    // A static member declared but not defined in the program has no
    // storage and no member entry here.
    std::vector<RefMember> members;
    for (const RefMember& x : r.members)
      if (!x.isStatic || staticsDefined) members.push_back(x);
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(ours.size(), members.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const TypeMember& o = *ours[i];
      const RefMember& x = members[i];
      EXPECT_EQ(std::string(o.name, o.nameLength), x.name);
      EXPECT_EQ((o.access & kMemberStatic) != 0, x.isStatic) << x.name;
      // A static has no place in the object, so its storage is checked instead of a bit position.
      if (x.isStatic) {
        ASSERT_NE(o.staticVariable, nullptr);
        continue;
      }
      EXPECT_EQ(o.bitPosition, x.bitPosition) << x.name;
      // bitSize can be negative, so its magnitude is compared; the reference has 0 for a member
      // that is not a bit field.
      EXPECT_EQ(static_cast<std::uint32_t>(o.bitSize < 0 ? -o.bitSize : o.bitSize), x.bits) << x.name;
    }
  }
}

}  // namespace dwtypes
