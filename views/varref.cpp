// The Var.Ref window: the variables that the source statement at the
// program counter (or, with /Track, at the tracked address) refers to.
// Every pass collects the names again when the address moved; a name not
// shown yet takes the first entry and pushes the others down, the oldest
// drops off the end.  The entries are then drawn as a View window's.
#include <algorithm>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "views/varformat.h"
#include "views/varsvc.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

bool SameAddress(const AddressValue& a, const AddressValue& b) {
  return a.offset == b.offset && (a.access & kAccessCompareMask) == (b.access & kAccessCompareMask);
}

// The address whose names the window shows; false when there is none (the
// registers are not known).
bool ReferenceAddress(const VarWindow& v, AddressValue& out) {
  if (v.track) {
    out = v.refTrackAddr;
    return true;
  }
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (!regs || !EMU_ContextValid(regs)) return false;
  out = AddressValue{regs[kRegWordPc], EMU_CoreState().programAccessDefault};
  return true;
}

}  // namespace

void VAR_CollectReferences(VarWindow& v, const AddressValue& address) {
  v.refLastAddr = address;
  const int capacity = std::min(v.exprCapacity, static_cast<int>(v.exprs.size()));
  if (capacity <= 0) return;
  std::vector<std::string> names(static_cast<std::size_t>(capacity));
  const int n = VAR_CollectIdentifiers(address, names.data(), nullptr, capacity, false);
  auto& slots = v.exprs;
  for (int i = 0; i < n; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const bool shown = std::any_of(slots.begin(), slots.begin() + capacity,
                                   [&](const auto& e) { return e && name == e->text(); });
    if (shown) continue;
    // The last slot comes to the front and takes the name.
    std::rotate(slots.begin(), slots.begin() + capacity - 1, slots.begin() + capacity);
    VarExpr& e = *slots.front();
    e.SetText(name);
    e.context.result = nullptr;
    e.flags = 0;
    e.shownLines = 1;
    VAR_FreeFormatLines(e.format);
  }
}

int VAR_DrawRefWindow(WindowRecord& w) {
  if (VarWindow* v = VAR_WindowOf(&w)) {
    AddressValue at{};
    if (ReferenceAddress(*v, at) && !SameAddress(at, v->refLastAddr)) VAR_CollectReferences(*v, at);
  }
  return VAR_DrawViewWindow(w);
}

void VAR_UpdateRefWindow(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v || !v->track || WIN_FocusWindow() == &w) return;
  const EmuCoreState& core = EMU_CoreState();
  if (core.trackData.valid) {
    v->refTrackAddr = core.trackData.address;
  } else if (core.trackProgram.valid) {
    v->refTrackAddr = core.trackProgram.address;
  }
}
