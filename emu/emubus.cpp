// The bus access operations of the debug box and the dispatch by cycle code.
#include "emu/emubus.h"

#include <cstdio>
#include <iterator>

#include "core/host/state.h"

namespace {

struct BusState {
  BusAccessTable table;
  EmuBusHooks hooks;
  EmuBusAnalyzerHooks analyzer;
};
BusState g_bus;

void BusReset() {
  const EmuBusAnalyzerHooks analyzer = g_bus.analyzer;
  g_bus = BusState{};
  g_bus.analyzer = analyzer;
}
KvnResetRegistration g_busReset(BusReset);

constexpr const char* kPrefixes[] = {" M:", "ME:", "SE:", "IO:", "XE:", "XQ:", "XP:", "XM:", "FI:", "FM:", "FC:",
                                     "EE:", "PB:", "FD:", "FR:", "FT:", "FB:", "PA:", "TR:", "PS:", "PP:"};

}  // namespace

BusAccessTable& EMU_BusAccess() { return g_bus.table; }
EmuBusHooks& EMU_BusHooks() { return g_bus.hooks; }
void EMU_SetBusAnalyzerHooks(const EmuBusAnalyzerHooks& hooks) { g_bus.analyzer = hooks; }
const EmuBusAnalyzerHooks& EMU_BusAnalyzerHooks() { return g_bus.analyzer; }

const char* BUS_CyclePrefix(BusCycle cycle) {
  const auto c = static_cast<std::uint32_t>(cycle);
  return c < std::size(kPrefixes) ? kPrefixes[c] : "??:";
}

bool BUS_FamilyOf(BusCycle cycle, BusFamily* family, int* kind) {
  struct Row {
    BusFamily family;
    int kind;
  };
  static constexpr Row kRows[] = {
      {BusFamily::A, 1}, {BusFamily::A, 2}, {BusFamily::A, 3}, {BusFamily::EE, 0}, {BusFamily::P, 0},
      {BusFamily::F, 0}, {BusFamily::F, 1}, {BusFamily::F, 2}, {BusFamily::F, 3},  {BusFamily::P, 1},
      {BusFamily::T, 0}, {BusFamily::P, 2}, {BusFamily::P, 3}};
  const auto c = static_cast<std::uint32_t>(cycle);
  if (c < kBusCycleFirst || c > kBusCycleLast) return false;
  const Row& r = kRows[c - kBusCycleFirst];
  if (family) *family = r.family;
  if (kind) *kind = r.kind;
  return true;
}
