// Symbol names from untrusted files and typed names through the C++ name
// services of every style.  The first byte selects the style (its low three
// bits, one of the seven style words) and a symbol prefix character (bit
// 3: "_"); the rest is the name.  The name is demangled with and without
// parameter lists, as a type name and as an operator name in place, and
// taken as a typed name for the lookup names, a member and a template name.
#include <cstring>
#include <string>
#include <vector>

#include "hll/demangle.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"

namespace {

constexpr std::uint32_t kStyles[] = {0x0001, 0x0003, 0x0010, 0x0030, 0x0070, 0x2001, 0x4000, 0x0001};
constexpr std::size_t kNameMax = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t o = data[0];
  SYM_DemangleSettings().style = kStyles[o & 7];
  SYM_NameSettings().prefix = (o & 8) ? '_' : 0;
  // The name as a terminated text (up to its first zero byte).
  std::string name(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kNameMax));
  name.resize(std::strlen(name.c_str()));

  if (const char* text = HLL_DemangleSymbol(name.c_str(), 0)) {
    if (std::strlen(text) != static_cast<std::size_t>(DemangledLength)) __builtin_trap();
  }
  HLL_DemangleSymbol(name.c_str(), -1);
  HLL_DemangleTypeName(name.c_str(), -1);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.resize(name.size() + 64, 0);
  const int n = HLL_DemangleOperatorName(buffer.data(), static_cast<int>(name.size()), buffer.size());
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) __builtin_trap();

  // Typed names are bounded by the command line.
  const std::string typed = name.substr(0, 4199);
  const int first = HLL_MangleLookupName(typed.c_str());
  if (first != 0 && first != 2 && first != 4) __builtin_trap();
  for (int slot = first; slot < kLookupCandidateSlots; ++slot) {
    const LookupCandidate& c = SYM_LookupNames().slot[slot];
    if (!c.text || c.text == kLookupEndMark) break;
    if (c.length < 0 || std::strlen(c.text) + 3 < static_cast<std::size_t>(c.length)) __builtin_trap();
  }
  std::vector<char> out(kDemangleOutputSize);
  const std::string member = typed.substr(0, 2000);
  HLL_MangleMemberName(out.data(), member.c_str(), member.c_str());
  std::vector<char> templ(typed.size() + 16);
  HLL_MangleTemplateName(templ.data(), typed.data(), static_cast<int>(typed.size()));
  return 0;
}
