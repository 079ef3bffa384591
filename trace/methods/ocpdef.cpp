// The watchpoint definitions of the OCP unit and the shared comparators:
// fitting a new definition, removing the ones it conflicts with, and the
// control word that the definitions give.
#include <algorithm>

#include "trace/ocp.h"

namespace {

bool UsesBoth(const OcpWatchpoint& d) { return d.comparator != 0 && d.form != kOcpFormSingle; }

// Whether the definition occupies comparator c (1 or 2).
bool Occupies(const OcpWatchpoint& d, int c) { return UsesBoth(d) || d.comparator == c; }

int RoleOf(int kind) { return kind == kOcpTraceOn ? 1 : kind == kOcpTraceOff ? 2 : 0; }

int TriggerCode(const OcpWatchpoint& d) {
  if (d.comparator == 0) return 0;
  switch (d.form) {
    case kOcpFormTwo: return 0xC;
    case kOcpFormRange: return 0x1;
    case 1: return 0x2;
    default: return d.comparator == 2 ? 0x8 : 0x4;
  }
}

}  // namespace

bool OCP_PlaceDefinition(OcpResources& r, const OcpRequest& q) {
  if (q.kind < 0 || q.kind >= kOcpKinds) return false;
  bool removed = false;
  // The kind's own earlier definition is replaced, not removed.
  r.defs[static_cast<std::size_t>(q.kind)] = OcpWatchpoint{};
  OcpWatchpoint nd;
  nd.text = q.text.substr(0, kOcpTextMax);

  if (!q.hasAddress && q.emu >= 0) {
    nd.linked = true;
    r.defs[static_cast<std::size_t>(q.kind)] = nd;
    return false;
  }

  std::uint32_t c[2] = {r.comparator[0], r.comparator[1]};
  if (q.hasAddress) {
    if (q.form != kOcpFormSingle) {
      c[0] = q.first;
      c[1] = q.second;
      nd.comparator = 1;
      nd.form = q.form;
    } else {
      int k = RoleOf(q.kind);
      nd.role = static_cast<std::uint8_t>(k);
      if (k == 0) {
        bool used[2] = {false, false};
        for (int i = 0; i < kOcpKinds; ++i) {
          if (i == q.kind) continue;
          for (int j = 1; j <= 2; ++j) used[j - 1] = used[j - 1] || Occupies(r.defs[static_cast<std::size_t>(i)], j);
        }
        // A comparator that already holds the address, else a free one,
        // else the first.
        if (used[0] && c[0] == q.first && r.qualifier == q.qualifier) k = 1;
        else if (used[1] && c[1] == q.first && r.qualifier == q.qualifier) k = 2;
        else if (!used[0]) k = 1;
        else if (!used[1]) k = 2;
        else k = 1;
      }
      c[k - 1] = q.first;
      nd.comparator = static_cast<std::uint8_t>(k);
      nd.address = q.first;
    }
  }

  // The other definitions keep their place only where the values they need
  // stay the same.
  for (int i = 0; i < kOcpKinds; ++i) {
    OcpWatchpoint& d = r.defs[static_cast<std::size_t>(i)];
    if (i == q.kind || d.comparator == 0) continue;
    bool keep = q.qualifier == r.qualifier;
    if (keep && UsesBoth(d)) {
      keep = c[0] == r.comparator[0] && c[1] == r.comparator[1];
    } else if (keep) {
      const int j = d.comparator;
      if (c[j - 1] != d.address) {
        const int other = 3 - j;
        if (d.role == 0 && c[other - 1] == d.address)
          d.comparator = static_cast<std::uint8_t>(other);
        else
          keep = false;
      }
    }
    if (!keep) {
      d = OcpWatchpoint{};
      removed = true;
    }
  }
  r.comparator[0] = c[0];
  r.comparator[1] = c[1];
  r.qualifier = q.qualifier;
  if (!q.hasAddress) return removed;  // no address and no EMU input: only the qualifier

  // Event trace and trace definitions also drive the trigger output of their
  // parity.
  const bool onKind = q.kind == kOcpEventTraceOn || q.kind == kOcpTraceOn;
  const bool offKind = q.kind == kOcpEventTraceOff || q.kind == kOcpTraceOff;
  const bool eventKind = q.kind == kOcpEventTraceOn || q.kind == kOcpEventTraceOff;
  if ((onKind || offKind) && (nd.form != kOcpFormSingle || eventKind)) {
    const std::size_t t = onKind ? kOcpTriggerOut0 : kOcpTriggerOut1;
    if (!r.defs[t].Empty()) removed = true;
    nd.linked = true;
    r.defs[t] = nd;
  }
  r.defs[static_cast<std::size_t>(q.kind)] = nd;
  return removed;
}

std::uint32_t OCP_ControlWord(const OcpResources& r) {
  const auto& d = r.defs;
  const OcpWatchpoint& enable = d[kOcpTraceEnable];
  std::uint32_t w = enable.Empty() ? 3u : enable.form == kOcpFormRange ? 2u : 1u;
  if (d[kOcpTraceOn].comparator != 0 && !d[kOcpTraceOn].linked) w |= 0x4;
  if (d[kOcpTraceOff].comparator != 0 && !d[kOcpTraceOff].linked) w |= 0x8;
  if (d[kOcpTraceOn].linked) w |= 0x10;
  if (d[kOcpTraceOff].linked) w |= 0x20;
  if (d[kOcpEventTraceOn].linked) w |= 0x40;
  if (d[kOcpEventTraceOff].linked) w |= 0x80;
  w |= static_cast<std::uint32_t>(TriggerCode(d[kOcpTriggerOut0])) << 16;
  w |= static_cast<std::uint32_t>(TriggerCode(d[kOcpTriggerOut1])) << 20;
  return w;
}
