// Reading the reference disassembler's listing and comparing it with ours
// after normalising register names and number forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace nioslst {

// One decoded line of the reference listing.
struct RefLine {
  std::uint32_t address = 0;
  std::uint32_t word = 0;
  std::string mnemonic;  // empty for a raw (undecoded) word
  std::string operands;
};

// The tab-separated fields of a listing row.
inline std::vector<std::string> TabFields(const std::string& row) {
  std::vector<std::string> f;
  std::size_t p = 0;
  for (;;) {
    const std::size_t t = row.find('\t', p);
    f.push_back(row.substr(p, t == std::string::npos ? std::string::npos : t - p));
    if (t == std::string::npos) break;
    p = t + 1;
  }
  return f;
}

// Lines "address<TAB>word<TAB>mnemonic[<TAB>operands]" as regen.sh writes them.
inline std::vector<RefLine> ReadListing(const std::string& path) {
  std::vector<RefLine> lines;
  std::ifstream in(path);
  std::string row;
  while (std::getline(in, row)) {
    const std::vector<std::string> f = TabFields(row);
    if (f.size() < 3) continue;
    RefLine l;
    l.address = static_cast<std::uint32_t>(std::strtoul(f[0].c_str(), nullptr, 16));
    l.word = static_cast<std::uint32_t>(std::strtoul(f[1].c_str(), nullptr, 16));
    if (f[2].rfind("0x", 0) != 0) {
      l.mnemonic = f[2];
      if (f.size() > 3) l.operands = f[3];
    }
    lines.push_back(l);
  }
  return lines;
}

// Register number of a reference register name, or -1.
inline int GeneralRegister(const std::string& name) {
  static const char* const kAliases[][2] = {{"zero", "0"}, {"at", "1"},  {"et", "24"},
                                            {"bt", "25"},  {"gp", "26"}, {"sp", "27"},
                                            {"fp", "28"},  {"ea", "29"}, {"sstatus", "30"},
                                            {"ba", "30"},  {"ra", "31"}};
  for (const auto& a : kAliases)
    if (name == a[0]) return std::atoi(a[1]);
  if (name.size() >= 2 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1])))
    return std::atoi(name.c_str() + 1);
  return -1;
}

inline int ControlRegister(const std::string& name) {
  static const char* const kNames[] = {"status", "estatus", "bstatus", "ienable", "ipending",
                                       "cpuid",  "ctl6",    "exception", "pteaddr", "tlbacc",
                                       "tlbmisc", "eccinj", "badaddr", "config", "mpubase",
                                       "mpuacc"};
  for (int i = 0; i < 16; ++i)
    if (name == kNames[i]) return i;
  if (name.rfind("ctl", 0) == 0 && name.size() > 3) return std::atoi(name.c_str() + 3);
  return -1;
}

inline std::optional<std::int64_t> Number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t p = 0;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    p = 1;
  }
  if (p >= s.size()) return std::nullopt;
  char* end = nullptr;
  const bool hex = s.compare(p, 2, "0x") == 0;
  const std::int64_t v = std::strtoll(s.c_str() + p + (hex ? 2 : 0), &end, hex ? 16 : 10);
  if (*end != 0 || end == s.c_str() + p + (hex ? 2 : 0)) return std::nullopt;
  return negative ? -v : v;
}

// An operand split into tokens: "-4(sp)" -> "-4", "(", "r27", ")".
inline std::vector<std::string> Tokens(const std::string& operands, bool reference) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (cur.empty()) return;
    if (reference) {
      if (int r = GeneralRegister(cur); r >= 0) {
        cur = "r" + std::to_string(r);
      } else if (int c = ControlRegister(cur); c >= 0) {
        cur = "ctl" + std::to_string(c);
      }
    }
    out.push_back(cur);
    cur.clear();
  };
  for (char ch : operands) {
    if (ch == ',' || ch == '(' || ch == ')') {
      flush();
      if (ch != ',') out.push_back(std::string(1, ch));
    } else if (ch != ' ') {
      cur += ch;
    }
  }
  flush();
  return out;
}

// Two numbers are the same operand when equal, or when they are the same
// 16-bit field written signed in one listing and unsigned in the other.
inline bool SameNumber(std::int64_t a, std::int64_t b) {
  if (a == b) return true;
  auto in16 = [](std::int64_t v) { return v >= -32768 && v <= 65535; };
  return in16(a) && in16(b) && ((a ^ b) & 0xFFFF) == 0;
}

// The reference line in the form our decoder writes it: the number 0 of
// "trap" and "break" is not shown.
inline RefLine Canonical(RefLine l) {
  if ((l.mnemonic == "trap" || l.mnemonic == "break") && l.operands == "0") l.operands.clear();
  return l;
}

// Compares our plain text with a reference line; empty when they agree,
// else a description of the difference.
inline std::string Compare(const RefLine& refLine, const std::string& ours) {
  const RefLine ref = Canonical(refLine);
  const std::size_t blank = ours.find(' ');
  const std::string mnemonic = ours.substr(0, blank);
  std::string operands = ours.size() > 10 ? ours.substr(10) : "";
  if (mnemonic != ref.mnemonic) return "mnemonic " + mnemonic + " vs " + ref.mnemonic;
  const auto a = Tokens(operands, false);
  const auto b = Tokens(ref.operands, true);
  if (a.size() != b.size()) return "operands '" + operands + "' vs '" + ref.operands + "'";
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto na = Number(a[i]);
    const auto nb = Number(b[i]);
    if (na && nb) {
      if (!SameNumber(*na, *nb)) return "number " + a[i] + " vs " + b[i];
    } else if (a[i] != b[i]) {
      return "operand " + a[i] + " vs " + b[i];
    }
  }
  return {};
}

// The reference line rewritten in our assembler's syntax: register numbers,
// control registers as ctlN, numbers in hexadecimal with "0x".
inline std::string ToOurSyntax(const RefLine& refLine) {
  const RefLine ref = Canonical(refLine);
  std::string out = ref.mnemonic;
  if (!ref.operands.empty()) out += ' ';
  const auto toks = Tokens(ref.operands, true);
  bool needComma = false;
  for (const std::string& t : toks) {
    if (t == "(" || t == ")") {
      out += t;
      needComma = t == ")";
      continue;
    }
    if (needComma) out += ',';
    if (const auto n = Number(t)) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s0x%llX", *n < 0 ? "-" : "",
                    static_cast<unsigned long long>(*n < 0 ? -*n : *n));
      out += buf;
    } else {
      out += t;
    }
    needComma = true;
  }
  return out;
}

}  // namespace nioslst
