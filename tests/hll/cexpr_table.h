// The tables of the C and C++ expression tests: the programs of
// tests/hll/fixtures (narrow.elf, C; geo.elf, C++; both NIOS II, -O2), the
// expressions of <program>.exprs.txt and nios2-elf-gdb's answers to them
// at the program's stop (<program>.gdb.txt, made by make_cexpr.sh), and the
// comparison of our Var.PRINT lines with those answers, leaf by leaf.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/var_leaves.h"

namespace cexpr {

struct Program {
  const char* name;     // <name>.elf, <name>.exprs.txt, <name>.gdb.txt
  const char* options;  // of Data.LOAD.Elf
  const char* label;    // of the test
};

// The programs, geo.elf loaded both with the option that names the
// compiler of its C++ names and with what its producer tells.
inline std::vector<Program> Programs() {
  return {{"narrow", "", "narrow"}, {"geo", "/GCC3", "geo_gcc3"}, {"geo", "", "geo"}};
}

inline void PrintTo(const Program& p, std::ostream* os) { *os << p.label; }

inline std::string FixturePath(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

inline std::vector<std::string> Expressions(const Program& p) {
  return Lines(FileText(FixturePath(std::string(p.name) + ".exprs.txt")));
}

// gdb's answers: lines "format|expression|answer" after "stop|ADDRESS".
struct Answers {
  std::uint32_t stop = 0;
  varleaves::Leaves leaves;                             // all formats merged
  std::map<std::string, std::set<std::string>> paths;  // each expression's leaves in the plain form
  std::vector<std::string> failures;                   // answers that did not parse
};

inline Answers ParseAnswers(const std::string& text) {
  Answers a;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("stop|", 0) == 0) {
      a.stop = static_cast<std::uint32_t>(std::strtoul(line.c_str() + 5, nullptr, 16));
      continue;
    }
    if (line.rfind("|", 0) != 0) continue;
    const std::size_t bar = line.find('|', 1);
    if (bar == std::string::npos) continue;
    const std::string expression = line.substr(1, bar - 1);
    varleaves::Leaves leaves;
    varleaves::ParseGdb(line.substr(bar + 1), expression, leaves);
    for (const auto& [path, forms] : leaves) a.paths[expression].insert(path);
  }
  a.leaves = varleaves::ParseGdbFixture(text, &a.failures);
  return a;
}

// Our forms of each expression: plain and hexadecimal.
inline const std::vector<std::string>& Forms() {
  static const std::vector<std::string> forms = {"", "%Hex "};
  return forms;
}

// The problems of our line of the expression against gdb's answers.
inline std::vector<std::string> Check(const std::string& expression, const std::string& line, const Answers& gdb) {
  varleaves::Leaves ours;
  if (!varleaves::ParseOurs(line, expression, ours)) return {"our line does not parse: " + line};
  if (ours.empty()) return {"no value: " + line};
  const auto paths = gdb.paths.find(expression);
  if (paths == gdb.paths.end()) return {"gdb has no answer"};
  return varleaves::Compare(ours, gdb.leaves, expression, paths->second);
}

}  // namespace cexpr
