#include "tools/hist.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/state.h"

namespace {

struct HistState {
  std::array<std::string, kHistEntries> commands;
  std::size_t count = 0;
  std::size_t newest = 0;  // index of the newest entry
  int position = -1;       // age of the entry shown while browsing, -1 none
  std::string prefix;      // the text typed when the browsing started
  std::array<std::array<std::string, kHistEntries>, kHistLists> lists;  // slots, oldest first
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

void HIST_Create(std::size_t) { g_hist = HistState{}; }

void HIST_ResetPosition() {
  g_hist.position = -1;
  g_hist.prefix.clear();
}

namespace {
// The next age from the position in the direction (+1 older, -1 newer)
// whose entry begins with the prefix; -1 past the ends.
int Browse(const std::string& typed, int direction) {
  if (g_hist.position < 0) g_hist.prefix = typed;
  for (int age = g_hist.position + direction; age >= 0 && age < static_cast<int>(g_hist.count); age += direction) {
    if (HIST_CommandAt(static_cast<std::size_t>(age)).starts_with(g_hist.prefix)) return age;
  }
  return -1;
}
}  // namespace

std::string HIST_Previous(const std::string& typed) {
  int age = Browse(typed, 1);
  if (age < 0) {
    g_hist.position = static_cast<int>(g_hist.count);
    return {};
  }
  g_hist.position = age;
  return HIST_CommandAt(static_cast<std::size_t>(age));
}

std::string HIST_Next(const std::string& typed) {
  if (g_hist.position < 0) {
    g_hist.prefix = typed;
    g_hist.position = static_cast<int>(g_hist.count);
  }
  int age = Browse(typed, -1);
  g_hist.position = age;
  return age < 0 ? std::string() : HIST_CommandAt(static_cast<std::size_t>(age));
}

int HIST_RunEntry(std::size_t age) {
  if (age >= g_hist.count) return 0;
  std::string line = HIST_CommandAt(age);
  if (line.empty()) return 0;
  CBF_ExecuteAsTyped(line.c_str());
  return 1;
}

void HIST_Add(int list, const char* text, int length) {
  if (list < 0 || list >= kHistLists || !text) return;
  std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  if (n == 0 || n > kHistEntryMax) return;
  const std::string entry(text, n);
  auto& slots = g_hist.lists[static_cast<std::size_t>(list)];
  // An equal entry leaves its place; the newer ones close the gap.
  auto at = std::find(slots.begin(), slots.end(), entry);
  if (at == slots.end()) at = slots.begin();  // the oldest goes
  std::move(at + 1, slots.end(), at);
  slots.back() = entry;
}

int HIST_GetListText(int list, std::string& out) {
  out.clear();
  if (list < 0 || list >= kHistLists) return 0;
  const auto& slots = g_hist.lists[static_cast<std::size_t>(list)];
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (it->empty()) continue;
    if (!out.empty()) out += '\x01';
    out += *it;
  }
  return out.empty() ? 0 : 1;
}
