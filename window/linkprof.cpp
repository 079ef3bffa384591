// The link statistics counters read by the link-profile window, the
// IFCONFIG window and the IFCONFIG script functions, and the handlers that
// the link-profile window installs.
#include "window/linkprof.h"

#include "core/host/drvslot.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "window/win.h"

std::int32_t COM_LinkCounter(int kind) {
  if (kind < 0 || kind >= kLinkCounterCount || !DRV_Direct().linkCounter) return 0;
  const std::int32_t value = static_cast<std::int32_t>(DRV_Direct().linkCounter(kind));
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

namespace {

struct ProfileList {
  std::list<ProfileRecord> records;
  bool active = false;
};
ProfileList g_profiles;

void ProfileListReset() { g_profiles = ProfileList{}; }
KvnResetRegistration g_profileListReset(ProfileListReset);

}  // namespace

std::list<ProfileRecord>& COM_ProfileRecords() { return g_profiles.records; }
bool COM_LinkProfileOn() { return g_profiles.active; }

ProfileRecord& COM_AddProfileRecord(int windowNumber, int kind) {
  ProfileRecord& r = g_profiles.records.emplace_front();
  r.identifier = static_cast<std::uint32_t>(windowNumber) + kProfileKeyBase;
  r.kind = kind;
  r.ring.fill(-1);
  g_profiles.active = true;
  return r;
}

ProfileRecord* COM_FindProfileRecord(int windowNumber) {
  const std::uint32_t id = static_cast<std::uint32_t>(windowNumber) + kProfileKeyBase;
  for (ProfileRecord& r : g_profiles.records)
    if (r.identifier == id) return &r;
  return nullptr;
}

void COM_ProfileUpdate(WindowRecord& window) {
  window.redraw |= kRedrawKeep;
  if (window.redraw & (kRedrawFull | kRedrawPartial)) window.redraw |= kRedrawPartial2;
}

void ProfileCloseHandler(WindowRecord& window) {
  const std::uint32_t id = static_cast<std::uint32_t>(window.number) + kProfileKeyBase;
  g_profiles.records.remove_if([id](const ProfileRecord& r) { return r.identifier == id; });
  if (g_profiles.records.empty()) g_profiles.active = false;
}

int COM_ProfileScroll(WindowRecord&) { return WIN_ResetScrollRequest(); }
