#include "tools/hist.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/state.h"

namespace {

struct HistState {
  std::array<std::string, kHistEntries> commands;
  std::size_t count = 0;
  std::size_t newest = 0;  // index of the newest entry
};
HistState g_hist;

void HistReset() { g_hist = HistState{}; }
KvnResetRegistration g_histReset(HistReset);

}  // namespace

void HIST_LogCommand(const char* line) {
  if (!line || !*line) return;
  std::string entry(line, std::min(std::strlen(line), kHistEntryMax - 1));
  if (g_hist.count && HIST_CommandAt(0) == entry) return;
  g_hist.newest = g_hist.count == 0 ? 0 : (g_hist.newest + 1) % kHistEntries;
  g_hist.commands[g_hist.newest] = std::move(entry);
  if (g_hist.count < kHistEntries) ++g_hist.count;
}

std::size_t HIST_CommandCount() { return g_hist.count; }

std::string HIST_CommandAt(std::size_t age) {
  if (age >= g_hist.count) return {};
  return g_hist.commands[(g_hist.newest + kHistEntries - age) % kHistEntries];
}
