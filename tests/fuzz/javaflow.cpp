// The flow walk of a Java method's byte code as target memory holds it:
// byte 0 chooses the mode (line step, step over, return), byte 1 the length
// of the method's lines, the rest is the method's byte code.  The walk must
// end, answer 1, 0 or -1 and keep its lists within their bounds.
#include <algorithm>
#include <cstdlib>

#include "core/cbf.h"
#include "emu/litecache.h"
#include "simul/simul.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/support/sym_program.h"
#include "views/javastep.h"

namespace {

constexpr std::uint32_t kBase = 0x10000;
constexpr std::size_t kCodeMax = 256;
constexpr AccessWord kJ = 0x000B0000u;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::StartDebugger();
  if (CBF_Execute("SYStem.Up") != 1) return 0;
  constexpr int kModes[] = {kJavaFlowLineStep, kJavaFlowLineStepOver, kJavaFlowReturn};
  const int mode = kModes[data[0] % 3];
  const std::uint32_t lineLength = data[1] % 32 + 1;
  const auto n = static_cast<std::uint32_t>(std::min(size - 2, kCodeMax));
  SIMUL_WriteBlock(data + 2, 0, kBase, n, 1);
  LITECACHE_Flush();
  const std::uint32_t end = kBase + n - 1;
  symtest::Clear();
  symtest::AddFunction(symtest::Function{kBase, end, "F.m", {}, kJ});
  for (std::uint32_t at = kBase, line = 1; at <= end; at += lineLength, ++line)
    symtest::AddLine(symtest::Line{at, std::min(at + lineLength - 1, end), line, kJ});
  fuzz::Guarded([&] {
    const int r = JAVA_CollectStops(AddressValue{kBase, kJ}, end, mode);
    const JavaFlowLists& lists = JAVA_FlowLists();
    if (r < -1 || r > 1 || lists.depth != 0 || lists.stops.size() > kJavaFlowListMax ||
        lists.points.size() > kJavaFlowListMax)
      std::abort();
  });
  symtest::Clear();
  return 0;
}
