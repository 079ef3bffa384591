// The memory accessors of the context-tracking model and their access checks:
// the range mode of the Go commands (check entries with data conditions)
// and the violation mode of Go.TillViolation (stop texts by byte state);
// the page fill from the memory sources; and the warnings of the replay,
// which Go.TillWarning shows and stops at.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/host/state.h"
#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "emu/map.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachemodel.h"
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

// ---- Warnings -----------------------------------------------------------------------------------

namespace {

// Go.TillWarning shows the warnings of the run itself (not those of the
// temporary contexts of the start state) and stops at them.
bool ShowWarning() { return CTS_Engine().activeStopCount == kCtsCheckWarning && CTS_ContextNumber >= -1; }

// The record of the last processed position.
long long WarningRecord() { return static_cast<long long>(CTS_Engine().lastProcessedPosition >> 16); }

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

// "at <record>: <message> <value>", then what follows; shown on the message
// line, and the search stops at the next instruction.
void Show(const char* message, std::uint32_t value, const std::string& rest) {
  WIN_Message("at " + std::to_string(WarningRecord()) + ": " + (message ? message : "") + " " + Hex(value) + rest);
  CTS_Engine().stopFlag = 1;
}

// The value of up to four bytes in the target's byte order.
std::uint32_t Compose(const std::uint8_t* bytes, std::uint32_t length) {
  const bool little = EMU_IsLittleEndian() != 0;
  const std::uint32_t n = std::min<std::uint32_t>(length, 4);
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    value = little ? value | std::uint32_t{bytes[i]} << (8 * i) : value << 8 | bytes[i];
  return value;
}

}  // namespace

void CTS_ReportMismatch(const char* message, std::uint32_t value, std::uint32_t expected) {
  if (!CTS_AnalysisCell()) return;
  ++CTS_CurrentContext().counters.warnings;
  if (!ShowWarning()) return;
  Show(message, value, " (expected:" + Hex(expected) + ")");
}

void CTS_ReportWarning(const char* message, std::uint32_t value) {
  if (!CTS_AnalysisCell()) return;
  ++CTS_CurrentContext().counters.warnings;
  if (!ShowWarning()) return;
  Show(message, value, "");
}

const char* CTS_BusMismatchText(int direction, std::uint32_t length) {
  static constexpr const char* kRead[] = {"bus read  not as expected", "bus read byte not as expected",
                                          "bus read word not as expected", "bus read long not as expected"};
  static constexpr const char* kWrite[] = {"bus write  not as expected", "bus write byte not as expected",
                                           "bus write word not as expected", "bus write long not as expected"};
  const int size = length == 1 ? 1 : length == 2 ? 2 : length == 4 ? 3 : 0;
  return direction == -2 ? kWrite[size] : kRead[size];
}

void CTS_ReportBusMismatch(int direction, const std::uint8_t* recorded, const std::uint8_t* previous,
                           std::uint32_t length) {
  CTS_ReportMismatch(CTS_BusMismatchText(direction, length), Compose(recorded, length), Compose(previous, length));
}

// ---- Page fill ------------------------------------------------------------------------------------

namespace {

// The access word of the page fill's target reads: the plain data class
// (no MMU model: the addresses are not translated).
constexpr AccessWord kCtsFillAccess = 0x21000000;

bool Unknown(CtsByteState s) { return !(s & kCtsFilled); }
bool ConstUnknown(CtsByteState s) { return (s & (kCtsValid | kCtsConst)) == kCtsConst; }

void MarkUnknownUndefined(CtsPage& page) {
  for (CtsByteState& s : page.state)
    if (Unknown(s)) s |= kCtsUndefined;
}

}  // namespace

void CTS_FillPage(CtsPage* page, std::uint32_t address) {
  const CtsAnalysis* analysis = CTS_AnalysisCell().get();
  const bool useVm = analysis && analysis->useVm;
  const bool useMemory = analysis && analysis->useMemory;
  const bool useConst = analysis && analysis->useConst;
  AddressValue at{address & ~std::uint32_t{kCtsPageBytes - 1}, kCtsFillAccess};
  const std::uint8_t* vm = useVm ? VM_GetPageBuffer(at.offset, at.access, kCtsPageBytes, nullptr, false) : nullptr;
  bool fill = false;
  if (useMemory) {
    fill = std::any_of(page->state.begin(), page->state.end(), Unknown);
  } else if (useConst) {
    ANA_FixRecordAddressClass(&at);
    fill = std::any_of(page->state.begin(), page->state.end(), ConstUnknown);
  } else {
    fill = vm != nullptr;
  }
  if (!fill) return MarkUnknownUndefined(*page);
  // The sources fill only what the model does not know: the bytes the replay
  // wrote or read keep their values.
  if (vm) {
    for (int i = 0; i < kCtsPageBytes; ++i)
      if (Unknown(page->state[i])) {
        page->state[i] |= kCtsValid;
        page->data[i] = vm[i];
      }
    return;
  }
  std::array<std::uint8_t, kCtsPageBytes> target{};
  if (CTS_ReadTargetCached(&at, target.data()) != 1) {
    CTS_ReportWarning(EMU_PendingText(), at.offset);
    return MarkUnknownUndefined(*page);
  }
  for (int i = 0; i < kCtsPageBytes; ++i) {
    CtsByteState& s = page->state[i];
    if (!Unknown(s)) continue;
    if (useMemory || (s & kCtsConst)) {
      s |= kCtsValid;
      page->data[i] = target[i];
    } else {
      s |= kCtsUndefined;
    }
  }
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
  // Data reads go to the export as records of kind 1.
  const bool exported = (CTS_Engine().exportSelection & kCtsExportMemory) && size >= 1 && size <= 4;
  if (access != -1) {
    // Special address spaces are not modelled: the value is unknown.
    *value = 0;
    *known = 0;
    if (exported && CTS_ContextNumber >= -1) CTS_ExportMemoryAccess(kCtsExportDataRead, address, access, 0, 0, size);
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
  if (exported) CTS_ExportMemoryAccess(kCtsExportDataRead, address, access, v, k, size);
  if (CTS_Engine().activeStopCount > 0) {
    // A data watch (read) entry stops on its value, and on a value not fully
    // known.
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

int CTS_ReadCheckCached(std::uint32_t address, std::uint32_t size, std::uint32_t* value, std::int32_t access,
                        std::uint32_t* known) {
  CTS_ReadCheck(address, size, value, access, known);
  if (size < 1 || size > 8) return static_cast<int>(size) - 1;
  CTS_CachedRead(CTS_FirstLevelDataBlock(), address, size, value, access);
  return 0;
}
