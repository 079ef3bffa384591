// The link statistics counters read by the link-profile window, the
// IFCONFIG window and the IFCONFIG script functions, and the handlers that
// the link-profile window installs.
#include "window/linkprof.h"

#include "core/wincmd.h"
#include "drivers/linkstats.h"
#include "tools/profile.h"
#include "window/win.h"

std::int32_t COM_LinkCounter(int kind) {
  if (kind < 0 || kind >= kLinkCounters) return 0;
  const std::int32_t value = static_cast<std::int32_t>(LINK_Counters()[static_cast<std::size_t>(kind)]);
  // Signed division rounds towards zero.
  if (kind == kLinkKbyte) return value / 1024;
  if (kind == kLinkWaiting) return value / 12500;
  return value;
}

namespace {
int CounterResult(std::uint64_t* result, int kind) {
  if (result) *result = static_cast<std::uint64_t>(static_cast<std::int64_t>(COM_LinkCounter(kind)));
  return 1;
}
}  // namespace

int COM_IfconfigResyncs(std::uint64_t* result) { return CounterResult(result, kLinkResync); }
int COM_IfconfigRetries(std::uint64_t* result) { return CounterResult(result, kLinkRetry); }
int COM_IfconfigErrors(std::uint64_t* result) { return CounterResult(result, kLinkError); }
int COM_IfconfigCollisions(std::uint64_t* result) { return CounterResult(result, kLinkCol); }

void COM_ProfileUpdate(WindowRecord& window) {
  window.redraw |= kRedrawKeep;
  if (window.redraw & (kRedrawFull | kRedrawPartial)) window.redraw |= kRedrawPartial2;
}

void COM_ProfileClosed(WindowRecord& window) {
  COM_RemoveProfileNode(static_cast<std::uint32_t>(window.number) + kProfileKeyBase);
}

int COM_ProfileScroll(WindowRecord&) { return WIN_ResetScrollRequest(); }
