// The symbol-walk trace of tests/support/walk_trace.h as the statistic and
// chart benchmarks open it: the functions that nm -S lists in the symbol
// file made program symbols, and the trace file loaded into a file object.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "trace/core/tracefile.h"

namespace walksession {

// Makes a function of each line of the symbol file; their start addresses
// in the file's order.  Empty when a symbol cannot be made or committed.
inline std::vector<std::uint32_t> LoadSymbols(const std::string& syms) {
  SYM_Init();
  std::vector<std::uint32_t> starts;
  std::ifstream in(syms);
  std::string low, size, type, name;
  while (in >> low >> size >> type >> name) {
    const auto start = static_cast<std::uint32_t>(std::stoul(low, nullptr, 16));
    const auto bytes = static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
    if (!SYM_NewFunction(AddressValue{start, 0}, start + bytes - 1, name.c_str())) return {};
    starts.push_back(start);
  }
  if (!SYMLOAD_CommitChanges()) return {};
  return starts;
}

// Loads the trace file into a file object over the source; an empty text,
// or what went wrong.
inline std::string OpenTrace(TraceSource& source, TraceObject& file, const std::string& trace, std::int64_t records) {
  ANA_InitObject(&source);
  ANA_InitFromDescriptor(&file, &source, 0);
  if (ANA_LoadTraceFileInto(&file, trace.c_str(), kTraceAnalyzerMagic) != 1) return "the trace did not load";
  if (file.stateFn(&file, nullptr) != 1 || file.Last() - file.First() + 1 != records)
    return "the trace has not the records written";
  return {};
}

}  // namespace walksession
