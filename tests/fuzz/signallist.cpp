// Signal lists of the analyzer set-up commands as typed: the first byte
// picks the list kind, the second the modules present (low bits) and
// whether the line is only previewed (0x80), the third the capacity of the
// caller's array; the rest is the list.  User words and groups are defined
// so that a group can exceed the array.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/items/channels.h"
#include "trace/items/signallist.h"

namespace {

constexpr int kKinds[] = {0, 1, 2, 3, 4, 17, 18, 32, 33, 34, 65, 66, 5};

int g_kind = 0;
std::size_t g_capacity = 0;

int SignalCommand(std::uintptr_t) {
  // The array is a heap block of exactly the capacity: a write past it is
  // a sanitizer report.
  std::vector<std::int32_t> array(g_capacity);
  for (int round = 0; round < 64; ++round) {
    const int n = ANA_ParseSignalList(g_kind, array);
    if (n < 0 || static_cast<std::size_t>(n) > g_capacity) __builtin_trap();
    if (n == 0) break;
  }
  CBF_EndOfArgs();
  return 1;
}

CommandEntry kTable[] = {
    {kCmdCommand, "S", nullptr, "    S    ", 0, &SignalCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void Configure(int setup) {
  ItemConfig& c = ANA_ItemConfig();
  c = ItemConfig{};
  switch (setup) {
    case 1: c.variantFlags = 0x10; c.portAnalyzer = true; break;
    case 2: c.variantFlags = 0x40; c.portAnalyzer = true; break;
    case 3: c.probe = true; break;
    case 4: c.integrator = true; c.integratorPods = 0x3F3F; ANA_BuildIntegratorTable(); break;
    case 5: c.jaxtel = true; break;
    default: break;
  }
  ANA_SetupListColumns();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::StartDebugger();
  g_kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const bool preview = (data[1] & 0x80) != 0;
  g_capacity = data[2];
  Configure((data[1] & 7) % 6);
  std::vector<std::int32_t> channels;
  for (std::int32_t n = 0; n < 40; ++n) channels.push_back(n * 3);
  channels.push_back(-1);
  NAME_DefineWord("wide", channels.data());
  const std::int32_t few[] = {7, 1, -1};
  NAME_DefineWord("few", few);
  const ListItem* wide = NAME_Lookup("W.WIDE");
  const ListItem* small = NAME_Lookup("W.FEW");
  const ListItem* items[] = {wide, small, wide, wide, nullptr};
  if (wide && small) NAME_DefineGroup("big", items);
  DEV_Debugger()->rootTable = kTable;
  DEV_InitAll();
  const std::string line = "S " + std::string(fuzz::Text(data + 3, size - 3));
  fuzz::Guarded([&] {
    if (preview) {
      CBF_SetTypedText(line, -1);
      CBF_PreviewTypedLine();
    } else {
      CBF_Execute(line.c_str());
    }
  });
  return 0;
}
