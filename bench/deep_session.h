// What the benchmarks of deep simulator recordings share: commands and
// expressions on the debugger, and the process's resident memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "core/cbf.h"
#include "core/zevfunc.h"

namespace deepbench {

inline bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

inline std::uint64_t Eval(const std::string& expression) {
  std::uint64_t v = 0;
  if (!Run("EVAL " + expression)) return 0;
  ZEV_GetEvalValue(&v);
  return v;
}

// A line of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
inline double StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) * 1024.0;
  return 0;
}

// The peak resident memory starts over from the resident memory now; the
// resident memory then.
inline double ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusBytes("VmRSS:");
}

}  // namespace deepbench
