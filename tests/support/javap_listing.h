// What `javap -c` lists for a method's byte code, in the terms of the
// byte-code decoder: the mnemonic ("wide iload" for javap's iload_w) and the
// operand values (a branch target as an address, a newarray type as its
// code); and the decoder's plain text split the same way.  javap's own
// spacing and its "#" and "//" decorations are normalised away.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace javap {

struct Expected {
  std::uint32_t offset;
  std::string mnemonic;
  std::vector<std::int64_t> operands;
  bool branch = false;
};

inline std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The instruction lines of one method (javap's lines under "Code:") for a
// method whose byte code starts at the address base.
inline std::vector<Expected> ParseJavap(const std::vector<std::string>& lines, std::uint32_t base) {
  static const std::regex kInstruction(R"(^\s*(\d+): (\S+)\s*(.*)$)");
  static const std::regex kDefault(R"(^\s*default: (-?\d+)$)");
  static const std::map<std::string, int> kArrayTypes{
      {"boolean", 4}, {"char", 5}, {"float", 6}, {"double", 7},
      {"byte", 8},    {"short", 9}, {"int", 10},  {"long", 11}};
  std::vector<Expected> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, kInstruction)) {
      ADD_FAILURE() << "javap line: " << lines[i];
      continue;
    }
    Expected e{static_cast<std::uint32_t>(std::stoul(m[1])), m[2], {}};
    std::string args = m[3];
    if (const auto comment = args.find("//"); comment != std::string::npos && args[0] != '{')
      args = args.substr(0, comment);
    const std::string& n = e.mnemonic;
    if (n == "tableswitch" || n == "lookupswitch") {
      // "{ // low to high" or "{ // npairs", the cases, "default: target", "}".
      std::int64_t low = 0, high = 0;
      if (n == "tableswitch")
        std::sscanf(args.c_str(), "{ // %ld to %ld", &low, &high);
      else
        std::sscanf(args.c_str(), "{ // %ld", &low);
      std::int64_t target = -1;
      for (++i; i < lines.size() && Trim(lines[i]) != "}"; ++i)
        if (std::regex_match(lines[i], m, kDefault)) target = std::stol(m[1]);
      e.operands = {base + target, low};
      if (n == "tableswitch") e.operands.push_back(high);
      out.push_back(e);
      continue;
    }
    const bool wide = n.size() > 2 && n.ends_with("_w") && n != "ldc_w" && n != "ldc2_w" &&
                      n != "goto_w" && n != "jsr_w";
    if (wide) e.mnemonic = "wide " + n.substr(0, n.size() - 2);
    e.branch = n.rfind("if", 0) == 0 || n.rfind("goto", 0) == 0 || n.rfind("jsr", 0) == 0;
    std::stringstream parts(args);
    std::string part;
    while (std::getline(parts, part, ',')) {
      part = Trim(part);
      if (part.empty()) continue;
      if (n == "newarray") {
        e.operands.push_back(kArrayTypes.at(part));
        continue;
      }
      if (part[0] == '#') part = part.substr(1);
      std::int64_t v = std::stoll(part);
      if (e.branch) v += base;
      e.operands.push_back(v);
    }
    out.push_back(e);
  }
  return out;
}

// One method of a `javap -c` printout: its header line ("int add(int);")
// and its instruction lines.
struct Listing {
  std::string header;
  std::vector<std::string> lines;
};

// The methods with code of a whole `javap -c` printout, in its order.
inline std::vector<Listing> SplitPrintout(const std::string& text) {
  std::vector<Listing> out;
  std::istringstream in(text);
  std::string previous;
  bool inCode = false;
  for (std::string line; std::getline(in, line);) {
    if (Trim(line) == "Code:") {
      out.push_back({Trim(previous), {}});
      inCode = true;
    } else if (inCode) {
      if (Trim(line).empty() || line.find_first_not_of(' ') <= 2 || Trim(line) == "Exception table:")
        inCode = false;
      else
        out.back().lines.push_back(line);
    }
    previous = line;
  }
  return out;
}

// The decoder's plain text split into the mnemonic (before the operand
// column 19) and the operand values (hex, "-0x" for negative numbers).
inline void SplitText(const std::string& text, std::string& mnemonic, std::vector<std::int64_t>& operands) {
  mnemonic = Trim(text.substr(0, std::min<std::size_t>(19, text.size())));
  operands.clear();
  if (text.size() <= 19) return;
  std::stringstream parts(text.substr(19));
  std::string part;
  while (std::getline(parts, part, ',')) {
    part = Trim(part);
    if (part.empty()) continue;
    const bool negative = part[0] == '-';
    operands.push_back((negative ? -1 : 1) * std::stoll(part.substr(negative ? 1 : 0), nullptr, 16));
  }
}

}  // namespace javap
