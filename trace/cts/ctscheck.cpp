// The memory accessors of the context-tracking model and their access checks:
// the range mode of the Go commands (check entries with data conditions)
// and the violation mode of Go.TillViolation (stop texts by byte state).
#include <algorithm>
#include <array>

#include "core/host/state.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"

std::array<CtsStopEntry, kCtsStopEntries> CTS_StopTable{};
std::int32_t CTS_ContextNumber = -1;

namespace {
CtsEngine g_engine;
}  // namespace
CtsEngine& CTS_Engine() { return g_engine; }

namespace {

void CtsCheckReset() {
  CTS_StopTable = {};
  CTS_ContextNumber = -1;
  g_engine = CtsEngine{};
}
KvnResetRegistration g_ctsCheckReset(CtsCheckReset);

// The 1 to 4 bytes of an access; an access that crosses the end of a page
// takes the rest from the next page.
struct AccessBytes {
  int size = 0;
  std::array<CtsPage*, 4> page{};
  std::array<int, 4> index{};
  std::array<int, 4> lane{};  // the byte's place in the value, by the target's byte order

  CtsByteState& State(int i) const { return page[i]->state[index[i]]; }
  std::uint8_t& Data(int i) const { return page[i]->data[index[i]]; }
  bool Any(CtsByteState bits) const {
    for (int i = 0; i < size; ++i)
      if (State(i) & bits) return true;
    return false;
  }
};

AccessBytes Locate(std::uint32_t address, int size) {
  AccessBytes bytes;
  bytes.size = size;
  const bool little = EMU_IsLittleEndian() != 0;
  CtsPage* page = nullptr;
  for (int i = 0; i < size; ++i) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    if (i == 0 || (at & (kCtsPageBytes - 1)) == 0) page = CTS_GetPage(at, at, true);
    bytes.page[i] = page;
    bytes.index[i] = static_cast<int>(at & (kCtsPageBytes - 1));
    bytes.lane[i] = little ? i : size - 1 - i;
  }
  return bytes;
}

// The states of an access as one set per bit: all bytes have it, any has it.
struct StateSummary {
  CtsByteState all = 0xFF;
  CtsByteState any = 0;
};
StateSummary Summarise(const CtsByteState* states, int size) {
  StateSummary s;
  for (int i = 0; i < size; ++i) {
    s.all &= states[i];
    s.any |= states[i];
  }
  return s;
}

// Whether a value meets the data condition of a check entry.  This is the
// one place where the flags word of the condition list is read: a negated
// condition (Var.Go ... /DATA with a negated value) holds outside its terms,
// so the match of a fully known value is inverted.  A value not fully known
// still meets every condition.
bool MeetsEntryCondition(const CtsDataConditionList& data, std::uint32_t value, std::uint32_t validity) {
  const bool match = CTS_MatchDataCondition(&data, value, validity) != 0;
  const bool negated = (data.flags & kBpDataNegated) != 0 && data.count > 0 && validity == 0xFFFFFFFFu;
  return negated ? !match : match;
}

// The range mode: every entry of the given access kind whose range holds
// the offset and whose data condition the value meets sets the stop flag.
void CheckRanges(std::uint32_t address, std::uint32_t kind, std::uint32_t value, std::uint32_t validity) {
  const int n = std::min(CTS_Engine().activeStopCount, kCtsStopEntries);
  for (int i = 0; i < n; ++i) {
    const CtsStopEntry& e = CTS_StopTable[i];
    if (e.start.offset <= address && address <= e.end.offset && (e.accessKind & kind) &&
        MeetsEntryCondition(e.data, value, validity))
      CTS_Engine().stopFlag = 1;
  }
}

}  // namespace

int CTS_MatchDataCondition(const CtsDataConditionList* list, std::uint32_t value, std::uint32_t validity) {
  const int count = std::clamp(list->count, 0, kCtsMaxDataConditions);
  if (count == 0 || validity != 0xFFFFFFFFu) return 1;
  for (int i = 0; i < count; ++i) {
    const CtsDataCondition& c = list->conditions[i];
    if (c.kind != 0 ? (c.value <= value && value <= c.mask) : ((value ^ c.value) & ~c.mask) == 0) return 1;
  }
  return 0;
}

void CTS_SetAccessStop(const char* text, std::uint32_t offset) {
  CTS_Engine().violationMessage = text;
  CTS_Engine().violationAddress = AddressValue{offset, kCtsAccessClass};
  CTS_Engine().stopFlag = 1;
}

// The reports only count for now; the texts and the stop of Go.TillWarning
// come with the verification.
void CTS_ReportMismatch(const char*, std::uint32_t, std::uint32_t) { ++CTS_CurrentContext().counters.warnings; }
void CTS_ReportWarning(const char*, std::uint32_t) { ++CTS_CurrentContext().counters.warnings; }
void CTS_ReportBusMismatch(int) { ++CTS_CurrentContext().counters.warnings; }

void CTS_FillPage(CtsPage* page, std::uint32_t) {
  for (CtsByteState& s : page->state)
    if (!(s & kCtsFilled)) s |= kCtsUndefined;
}

void CTS_WriteCheck(std::uint32_t address, std::uint32_t size, std::uint32_t value, std::int32_t access,
                    std::uint32_t defined) {
  // Accesses in special address spaces only go to the export.
  const bool exported = (CTS_Engine().exportSelection & kCtsExportMemory) && size <= 4;
  if (access != -1) {
    if (exported && CTS_ContextNumber >= -1)
      CTS_ExportMemoryAccess(kCtsExportMemoryAccess, address, access, value, defined, size);
    return;
  }
  if (size < 1 || size > 4) return;
  const AccessBytes bytes = Locate(address, static_cast<int>(size));
  if (!bytes.Any(kCtsReadOnly)) {
    for (int i = 0; i < bytes.size; ++i) {
      const int shift = 8 * bytes.lane[i];
      CtsByteState& s = bytes.State(i);
      if (((defined >> shift) & 0xFF) == 0xFF)
        s = static_cast<CtsByteState>((s & ~(kCtsNoRead | kCtsUndefined)) | kCtsValid | kCtsWritten);
      else
        s = static_cast<CtsByteState>((s & ~(kCtsValid | kCtsNoRead)) | kCtsWritten | kCtsUndefined);
      bytes.Data(i) = static_cast<std::uint8_t>(value >> shift);
    }
  }
  if (CTS_ContextNumber < -1) return;
  if (exported) CTS_ExportMemoryAccess(kCtsExportMemoryAccess, address, access, value, defined, size);
  if (CTS_Engine().activeStopCount > 0) {
    CheckRanges(address, kCtsCheckWrite, value, defined);
  } else if (CTS_Engine().activeStopCount == kCtsCheckViolation) {
    if (address == 0)
      CTS_SetAccessStop(kCtsStopWrite, 0);
    else if (bytes.Any(kCtsNoWrite))
      CTS_SetAccessStop(kCtsStopWriteInvalid, address);
    else if (bytes.Any(kCtsConst))
      CTS_SetAccessStop(kCtsStopWriteConst, address);
  }
}

void CTS_ReadCheck(std::uint32_t address, std::uint32_t size, std::uint32_t* value, std::int32_t access,
                   std::uint32_t* known) {
  if (access != -1) {
    *value = 0;
    *known = 0;
    return;
  }
  // The states as they were before this read marked the bytes read; other
  // sizes are checked as bytes of state 0.
  std::array<CtsByteState, 4> before{};
  const int n = size >= 1 && size <= 4 ? static_cast<int>(size) : 1;
  std::uint32_t v = 0;
  std::uint32_t k = 0;
  if (size >= 1 && size <= 4) {
    const AccessBytes bytes = Locate(address, n);
    if (!bytes.Any(kCtsFilled)) {
      CTS_FillPage(bytes.page[0], address);
      if (bytes.page[n - 1] != bytes.page[0]) CTS_FillPage(bytes.page[n - 1], address + size - 1);
    }
    std::array<std::uint32_t, 4> lanes{};
    for (int i = 0; i < n; ++i) {
      CtsByteState& s = bytes.State(i);
      before[i] = s;
      s |= kCtsRead;
      v |= static_cast<std::uint32_t>(bytes.Data(i)) << (8 * bytes.lane[i]);
      if (before[i] & kCtsValid) lanes[bytes.lane[i]] = 0xFF;
    }
    // A partly known value: 0xFF per known lane, the top lane extended upwards.
    if (Summarise(before.data(), n).all & kCtsValid) {
      k = 0xFFFFFFFFu;
    } else {
      for (int lane = n; lane < 4; ++lane) lanes[lane] = lanes[n - 1];
      for (int lane = 0; lane < 4; ++lane) k |= lanes[lane] << (8 * lane);
    }
  }
  *value = v;
  *known = k;
  if (CTS_ContextNumber < -1) return;
  if (CTS_Engine().activeStopCount > 0) {
    CheckRanges(address, kCtsCheckRead, v, k);
  } else if (CTS_Engine().activeStopCount == kCtsCheckViolation) {
    const StateSummary s = Summarise(before.data(), n);
    if (address == 0)
      CTS_SetAccessStop(kCtsStopRead, 0);
    else if (s.any & kCtsNoRead)
      CTS_SetAccessStop(kCtsStopReadInvalid, address);
    else if (!(s.all & (kCtsReadOnly | kCtsWritten | kCtsRead | kCtsConst)))
      CTS_SetAccessStop(kCtsStopReadBeforeWrite, address);
  }
}
