/*
 * Keeps list states in one vector keyed by window record address, so a lookup works only while the
 * record stays at that address.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "core/host/state.h"
#include "trace/display/listwin.h"
#include "window/win.h"

namespace {

struct Entry {
  WindowRecord* window;
  // Held by pointer, so references handed out survive the vector's growth and the removal of other
  // entries.
  std::unique_ptr<TraceWindowState> state;
};

std::vector<Entry>& States() {
  static std::vector<Entry> states;
  return states;
}

// The general reset drops the window records without their close handlers.
void ResetStates() { States().clear(); }
KvnResetRegistration g_statesReset(&ResetStates);

}  // namespace

TraceWindowState* TRACE_ListState(WindowRecord& window) {
  for (Entry& e : States())
    if (e.window == &window) return e.state.get();
  return nullptr;
}

TraceWindowState& TRACE_CreateListState(WindowRecord& window) {
  // Drops any earlier state first, which keeps at most one entry per window.
  TRACE_ReleaseListState(window);
  States().push_back(Entry{&window, std::make_unique<TraceWindowState>()});
  return *States().back().state;
}

void TRACE_ReleaseListState(WindowRecord& window) {
  auto& s = States();
  // Erases nothing when the window has no entry.
  s.erase(std::remove_if(s.begin(), s.end(), [&](const Entry& e) { return e.window == &window; }), s.end());
}
