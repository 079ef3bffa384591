// The calls per function of a reference recording, counted straight from
// its executed addresses: an entry is the arrival at a function start from
// a call site (call, callr, trap) or by a jump from outside the function;
// function ranges and call sites as fixtures/make_calls.sh wrote them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/trace_stat/recording.h"

namespace nestcounts {

struct Function {
  std::uint32_t low = 0, size = 0;
  std::string name;
};

inline std::vector<Function> Functions(const std::string& recording) {
  std::vector<Function> out;
  std::ifstream in(statrecording::Path(recording + ".syms"));
  std::string address, size, type, name;
  while (in >> address >> size >> type >> name)
    out.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                   static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)), name});
  return out;
}

inline std::vector<std::uint32_t> CallSites(const std::string& recording) {
  std::vector<std::uint32_t> out;
  std::ifstream in(statrecording::Path(recording + ".calls"));
  std::string address;
  while (in >> address) out.push_back(static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)));
  return out;
}

// The entries per function name.
inline std::map<std::string, std::uint64_t> Calls(const std::string& recording) {
  const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
  const std::vector<Function> functions = Functions(recording);
  const std::vector<std::uint32_t> calls = CallSites(recording);
  const auto rangeOf = [&](std::uint32_t pc) -> const Function* {
    for (const Function& f : functions)
      if (pc >= f.low && pc - f.low < f.size) return &f;
    return nullptr;
  };
  std::map<std::string, std::uint64_t> out;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    const Function* f = rangeOf(pcs[i]);
    if (!f || f->low != pcs[i]) continue;
    if (i > 0) {
      const bool fromCall = std::find(calls.begin(), calls.end(), pcs[i - 1]) != calls.end();
      if (!fromCall && rangeOf(pcs[i - 1]) == f) continue;
    }
    ++out[f->name];
  }
  return out;
}

}  // namespace nestcounts
