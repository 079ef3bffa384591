// Breakpoints of the auxiliary processor: kept and realised here, not by
// the back end.  A software breakpoint saves the bytes that the back end's
// pattern replaces and writes the pattern through the back end's memory
// requests; an on-chip one is asked from the back end.  Also the list
// window of the breakpoints and the local menu of APU addresses.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "symbols/symdisplay.h"
#include "symbols/symrec.h"
#include "views/apu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

ApuState& S() { return APU_State(); }

// An access that carries no class bits counts as program, so it sorts and compares as equal to an
// explicit program address.
AccessWord ClassOf(AccessWord access) {
  const AccessWord c = access & kApuSpaceClassMask;
  return c == 0 ? (kApuProgram & kApuSpaceClassMask) : c;
}

auto Key(const ApuBreakpoint& b) {
  return std::make_tuple(ClassOf(b.start.access), b.start.offset, b.kind, b.kindWord, b.end.offset);
}

// Orders indexes, not entries, so an entry keeps its slot while its rank changes. The result is
// out of date as soon as a slot is filled or freed.
void Sort() {
  ApuState& s = S();
  s.sorted.clear();
  for (std::size_t i = 0; i < s.breakpoints.size(); ++i)
    if (s.breakpoints[i].flags & kApuBpUsed) s.sorted.push_back(i);
  std::sort(s.sorted.begin(), s.sorted.end(),
            [&](std::size_t a, std::size_t b) { return Key(s.breakpoints[a]) < Key(s.breakpoints[b]); });
}

// Blanks the slot instead of erasing it, since erasing would shift the indexes held in s.sorted.
// No free slot may lie below firstFree: with firstFree 5, freeing slot 2 gives 2, while freeing
// slot 7 leaves 5.
void Free(std::size_t index) {
  ApuState& s = S();
  s.breakpoints[index] = ApuBreakpoint{};
  s.firstFree = std::min(s.firstFree, index);
}

// Puts the saved bytes of a planted software breakpoint back; false when
// the write failed.
bool Restore(ApuBreakpoint& b) {
  if ((b.flags & 0xF) != kApuImplSoft || !(b.flags & kApuBpPlanted)) return true;
  AddressValue at{b.start.offset, b.start.access | kAccessE};
  // The length comes from the saved bytes, not from the present pattern, so exactly what was read
  // goes back. After a failed write the planted flag stays set, because the pattern may still be
  // in memory.
  if (APU_WriteMemory(at, static_cast<std::uint32_t>(b.saved.size()), 0, b.saved.data()) != 1) return false;
  b.flags &= static_cast<std::uint16_t>(~kApuBpPlanted);
  return true;
}

// Read and write take precedence over program: kApuBpProgram with kApuBpRead gives APU_BP_READ.
// The program type is left for entries with neither data bit.
std::uint32_t OnchipType(std::uint32_t kind) {
  const bool read = kind & kApuBpRead;
  const bool write = kind & kApuBpWrite;
  if (read && write) return APU_BP_READWRITE;
  if (read) return APU_BP_READ;
  if (write) return APU_BP_WRITE;
  return APU_BP_PROGRAM;
}

void Release(ApuBreakpoint& b) {
  if ((b.flags & 0xF) != kApuImplOnchip || b.handle == 0) return;
  // The request has the same form as in Realise, but carries the handle that the back end gave;
  // Realise sends 0 there to get a new one.
  ApuBreakpointRequest r{APU_REQ_BREAKPOINT, b.start.offset, b.end.offset,
                         static_cast<std::uint32_t>(APU_SpaceIndex(b.start.access)), OnchipType(b.kind), b.handle};
  APU_Call(ApuSlot::Breakpoint, &r);
  b.handle = 0;
}

// Realises one pending entry; false on failure.
bool Realise(ApuBreakpoint& b) {
  ApuState& s = S();
  const std::uint16_t impl = b.flags & 0xF;
  if (impl == kApuImplNone) return true;
  if (impl == kApuImplSoft) {
    if (s.pattern.empty()) return false;
    const auto n = static_cast<std::uint32_t>(s.pattern.size());
    AddressValue at{b.start.offset, b.start.access | kAccessE};
    std::vector<std::uint8_t> old(n);
    // The old bytes must be read before the pattern goes in, or the pattern itself would be saved
    // and later restored as code. They stay in a local until the write has worked, so a failure
    // leaves the entry pending.
    if (APU_CallbackRequest(at, n, 0, old.data()) != 1) return false;
    if (APU_WriteMemory(at, n, 0, s.pattern.data()) != 1) return false;
    b.saved = std::move(old);
    b.flags = static_cast<std::uint16_t>((b.flags | kApuBpPlanted) & ~kApuBpPending);
    return true;
  }
  ApuBreakpointRequest r{APU_REQ_BREAKPOINT, b.start.offset, b.end.offset,
                         static_cast<std::uint32_t>(APU_SpaceIndex(b.start.access)), OnchipType(b.kind), 0};
  if (APU_Call(ApuSlot::Breakpoint, &r) != 1) return false;
  // The call worked but gave no handle, so nothing is set on the chip. The plan carries on after
  // the warning, and a later plan asks again, for instance when another entry has been released.
  if (r.handle == 0) {
    WIN_Warning("#emu_noshard");
    return true;  // stays pending
  }
  b.handle = static_cast<std::uint16_t>(r.handle);
  b.start.offset = r.start;
  b.end.offset = r.end;
  b.flags = static_cast<std::uint16_t>((b.flags | kApuBpPlanted) & ~kApuBpPending);
  return true;
}

// Both ends are inclusive. An entry 0x10--0x1F overlaps 0x1F--0x30, since 0x10 <= 0x30 and 0x1F >=
// 0x1F, but not 0x20--0x30. The function compares offsets; APU_BreakpointMarks tests the class
// before it calls.
bool Overlaps(const ApuBreakpoint& b, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t end = b.range ? b.end.offset : b.start.offset;
  return b.start.offset <= to && end >= from;
}

}  // namespace

// Runs after an add or a delete to bring the target in line with the entries. Realised entries are
// left alone unless they turn out to be doubles. The outcome is left in planStatus, 1 or -1, which
// CmdGo checks before it starts the processor.
void APU_PlanBreakpoints() {
  ApuState& s = S();
  EMU_SetPendingUpdateFlags(kUpdBreakpoints);
  // 1. Sorted, without doubles.
  Sort();
  bool dropped = false;
  // prev: the last entry kept so far, which the next one is compared with.
  for (std::size_t k = 1, prev = 0; k < s.sorted.size(); ++k) {
    ApuBreakpoint& a = s.breakpoints[s.sorted[prev]];
    ApuBreakpoint& b = s.breakpoints[s.sorted[k]];
    // kindWord is not compared, so a temporary and a permanent breakpoint of one kind at the same
    // place count as doubles.
    if (a.start.offset != b.start.offset || a.end.offset != b.end.offset || a.kind != b.kind ||
        a.range != b.range || ClassOf(a.start.access) != ClassOf(b.start.access)) {
      prev = k;
      continue;
    }
    // A pending entry has nothing in the target yet, so it is the one to drop. If b is already
    // realised, a goes; if both are pending, b goes.
    const bool dropSecond = (b.flags & kApuBpPending) != 0;
    ApuBreakpoint& gone = dropSecond ? b : a;
    ApuBreakpoint& kept = dropSecond ? a : b;
    // The merged entry is permanent if either one was. A temporary breakpoint at 0x100 that meets
    // a permanent one there loses the temporary bit and so outlives APU_RemoveTemporary.
    if (!(gone.kindWord & kApuBpTemporary)) kept.kindWord &= ~kApuBpTemporary;
    // These two need the saved bytes and the handle, which Free wipes, so they have to come first.
    Restore(gone);
    Release(gone);
    Free(dropSecond ? s.sorted[k] : s.sorted[prev]);
    // The earlier slot is blank now, so the entry at k becomes the one that the next is compared
    // with.
    if (!dropSecond) prev = k;
    dropped = true;
  }
  if (dropped) Sort();
  // 2. How each entry is realised.
  for (std::size_t i : s.sorted) {
    ApuBreakpoint& b = s.breakpoints[i];
    // The way chosen for a realised entry must not change, since Restore and Release read it to
    // know how to undo the entry.
    if (!(b.flags & kApuBpPending)) continue;
    // Software is the default, and "not realisable" wins over the other tests. Read and write
    // entries go on-chip because a pattern in the code can stop execution but not a data access.
    // Program entries go on-chip when the configuration asks for it.
    std::uint16_t impl = kApuImplSoft;
    if (b.kindWord & kApuBpNotRealisable)
      impl = kApuImplNone;
    else if ((b.kind & (kApuBpRead | kApuBpWrite)) || (s.breakpointConfig & APU_BPCONFIG_PROGRAM_ONCHIP))
      impl = kApuImplOnchip;
    b.flags = static_cast<std::uint16_t>((b.flags & ~0xF) | impl);
  }
  // 3. The pending ones in order.
  s.planStatus = 1;
  for (std::size_t i : s.sorted) {
    ApuBreakpoint& b = s.breakpoints[i];
    if (!(b.flags & kApuBpPending)) continue;
    // The first failure ends the pass; entries after it keep their pending flag and get their turn
    // in the next plan.
    if (!Realise(b)) {
      s.planStatus = -1;
      break;
    }
  }
}

// Scales the offsets itself, so callers must pass them in APU units. A null end makes a breakpoint
// on a single address. The plan may merge the new entry into an existing double, and success has
// to be read from planStatus.
void APU_AddBreakpoint(const AddressValue& start, const AddressValue* end, std::uint32_t kindWord) {
  ApuState& s = S();
  const AccessWord fallback = (kindWord & 0xC001) ? kApuProgram : kApuData;
  ApuBreakpoint b;
  b.start = start;
  if (b.start.access == 0) b.start.access = fallback;
  b.start = APU_ScaleAddress(b.start);
  if (end) {
    b.end = *end;
    if (b.end.access == 0) b.end.access = b.start.access;
    b.end = APU_ScaleRangeEnd(b.end);
    b.range = true;
  } else {
    b.end = b.start;
  }
  // kind holds the low 16 bits, which are compared and matched; kindWord keeps the whole word, in
  // which the temporary and not-realisable bits are tested.
  b.kind = kindWord & 0xFFFF;
  b.kindWord = kindWord;
  b.flags = kApuBpUsed | kApuBpPending;
  while (s.firstFree < s.breakpoints.size() && (s.breakpoints[s.firstFree].flags & kApuBpUsed)) ++s.firstFree;
  if (s.firstFree < s.breakpoints.size()) {
    s.breakpoints[s.firstFree] = std::move(b);
  } else {
    // A capacity of 0 grows to at least 16, and 16 to at least 48. Growing moves the entries, so a
    // pointer from APU_FindBreakpoint must not be kept across an add.
    if (s.breakpoints.size() == s.breakpoints.capacity()) s.breakpoints.reserve(s.breakpoints.capacity() * 2 + 16);
    s.breakpoints.push_back(std::move(b));
  }
  ++s.firstFree;
  APU_PlanBreakpoints();
}

// Removes the entries that match; the saved bytes go back first.
void APU_DeleteBreakpoints(std::uint32_t kinds, bool all, std::uint32_t from, std::uint32_t to, bool temporaryOnly) {
  ApuState& s = S();
  for (std::size_t i = 0; i < s.breakpoints.size(); ++i) {
    ApuBreakpoint& b = s.breakpoints[i];
    if (!(b.flags & kApuBpUsed)) continue;
    // Temporary mode ignores the kinds and the bounds. Otherwise an entry must share a kind bit
    // and, unless all is set, overlap from--to.
    if (temporaryOnly) {
      if (!(b.kindWord & kApuBpTemporary)) continue;
    } else if (!(b.kind & kinds) || (!all && !Overlaps(b, from, to))) {
      continue;
    }
    if (!Restore(b)) EMU_RaiseLastError();
    Release(b);
    Free(i);
  }
  // Rebuilds s.sorted, which still names the freed slots, and gives pending entries another try
  // now that on-chip resources may be free again.
  APU_PlanBreakpoints();
}

void APU_RemoveTemporary() { APU_DeleteBreakpoints(0, true, 0, 0, true); }

void APU_ClearBreakpoints() {
  ApuState& s = S();
  s.breakpoints.clear();
  s.breakpoints.shrink_to_fit();
  s.sorted.clear();
  s.firstFree = 0;
  s.planStatus = 1;
  s.foundAt = 0;
  EMU_SetPendingUpdateFlags(kUpdBreakpoints);
}

// Plants the pattern again at software breakpoints that were realised earlier but lifted since, as
// APU_StepOverBreakpoint does. The saved bytes stay as Realise read them.
void APU_ReplantAll() {
  ApuState& s = S();
  if (s.pattern.empty()) return;
  const auto n = static_cast<std::uint32_t>(s.pattern.size());
  for (std::size_t i : s.sorted) {
    ApuBreakpoint& b = s.breakpoints[i];
    // Pending entries are left to Realise, which has to save the original bytes before the pattern
    // is written.
    if (!(b.flags & kApuBpUsed) || (b.flags & 0xF) != kApuImplSoft || (b.flags & (kApuBpPlanted | kApuBpPending)))
      continue;
    AddressValue at{b.start.offset, b.start.access | kAccessE};
    if (APU_WriteMemory(at, n, 0, s.pattern.data()) != 1) return;
    b.flags |= kApuBpPlanted;
  }
}

// Lifts the planted breakpoints at the program counter, then makes a single step, so that the
// original instruction runs instead of the pattern. CmdGo passes true and gets a step just when
// something was lifted; CmdStep passes false and steps in either case. The result tells whether a
// step was started.
bool APU_StepOverBreakpoint(bool onlyAtBreakpoint) {
  ApuState& s = S();
  bool lifted = false;
  for (std::size_t i : s.sorted) {
    ApuBreakpoint& b = s.breakpoints[i];
    if ((b.flags & 0xF) != kApuImplSoft || !(b.flags & kApuBpPlanted) || !(b.kind & kApuBpProgram)) continue;
    if (ClassOf(b.start.access) != ClassOf(kApuProgram) || b.start.offset != s.pc.offset) continue;
    if (!Restore(b)) EMU_RaiseLastError();
    lifted = true;
  }
  if (onlyAtBreakpoint && !lifted) return false;
  APU_StartRun(true);
  return true;
}

// An entry that starts at the address wins over a range that covers it. With entries 0x100--0x10F
// and 0x200, address 0x108 first gives position 1, whose start differs; the walk down then accepts
// position 0, as 0x10F >= 0x108. The pointer is good until the list changes.
const ApuBreakpoint* APU_FindBreakpoint(const AddressValue& address) {
  ApuState& s = S();
  const AccessWord cls = ClassOf(address.access);
  // The first entry of the class at or above the address, then those below
  // it that cover it as a range.
  const auto at = std::lower_bound(s.sorted.begin(), s.sorted.end(), std::make_pair(cls, address.offset),
                                   [&](std::size_t i, const std::pair<AccessWord, std::uint32_t>& k) {
                                     const ApuBreakpoint& b = s.breakpoints[i];
                                     return std::make_pair(ClassOf(b.start.access), b.start.offset) < k;
                                   });
  const std::size_t pos = static_cast<std::size_t>(at - s.sorted.begin());
  // This is a position in s.sorted, not a slot number. HasKind continues its own search from it.
  s.foundAt = pos;
  if (pos < s.sorted.size()) {
    const ApuBreakpoint& b = s.breakpoints[s.sorted[pos]];
    if (ClassOf(b.start.access) == cls && b.start.offset == address.offset) return &b;
  }
  // The walk may go down to the start of the class, as a long range can begin far below. Of
  // several ranges that cover the address, one with the highest start is returned.
  for (std::size_t k = pos; k > 0; --k) {
    const ApuBreakpoint& b = s.breakpoints[s.sorted[k - 1]];
    if (ClassOf(b.start.access) != cls) break;
    if (b.range && b.end.offset >= address.offset) {
      s.foundAt = k - 1;
      return &b;
    }
  }
  return nullptr;
}

void APU_BreakpointMarks(const AddressValue& address, std::uint32_t count, std::uint32_t* marks) {
  ApuState& s = S();
  const AccessWord cls = ClassOf(address.access);
  std::fill(marks, marks + count, 0u);
  if (count == 0) return;
  const std::uint32_t last = address.offset + (count - 1);
  for (std::size_t i : s.sorted) {
    const ApuBreakpoint& b = s.breakpoints[i];
    if (ClassOf(b.start.access) != cls || !Overlaps(b, address.offset, last)) continue;
    std::uint32_t word = 0;
    if (b.kind & kApuBpProgram) word |= 0x10001;
    if (b.kind & kApuBpRead) word |= 0x100008;
    if (b.kind & kApuBpWrite) word |= 0x100010;
    // The entry is cut to the window asked for: 0x10--0x1F seen from 0x18 with count 0x10 runs
    // from 0x18 to 0x1F and sets marks[0] to marks[7].
    const std::uint32_t from = std::max(b.start.offset, address.offset);
    const std::uint32_t to = std::min(b.range ? b.end.offset : b.start.offset, last);
    for (std::uint32_t a = from; a <= to; ++a) {
      marks[a - address.offset] |= word;
      // Leaves before the increment: with to at 0xFFFFFFFF, a would wrap to 0 and the loop
      // condition would stay true.
      if (a == to) break;
    }
  }
}

std::string APU_MarkColumn(std::uint32_t mark) {
  std::string s(7, ' ');
  s += (mark & 0x10) ? 'W' : ' ';
  s += (mark & 0x8) ? 'R' : ' ';
  s += (mark & 0x1) ? 'P' : ' ';
  return s;
}

namespace {

int FetchMarks(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int) {
  APU_BreakpointMarks(start, count, flags);
  return 1;
}

// The marks of the addresses handed over are joined into one column, so 0x1 on one and 0x10 on
// another show as W and P together.
void PrintMarks(const AddressValue&, const std::uint32_t* flags, std::uint32_t count) {
  std::uint32_t any = 0;
  for (std::uint32_t i = 0; i < count; ++i) any |= flags[i];
  const std::string text = APU_MarkColumn(any);
  WIN_PutText(text.c_str(), static_cast<int>(text.size()));
}

const MarksColumn kApuMarks{&FetchMarks, &PrintMarks, "          ", 0, nullptr, nullptr, nullptr};

}  // namespace

const MarksColumn* APU_Marks() { return &kApuMarks; }

// ---- The list window ----------------------------------------------------------------------------

namespace {

constexpr int kAddressColumn = 24;

std::string KindText(std::uint32_t kind) {
  switch (kind & 0x19) {
    case kApuBpProgram: return "Program  ";
    case kApuBpRead: return "Read     ";
    case kApuBpWrite: return "Write    ";
    case kApuBpRead | kApuBpWrite: return "ReadWrite";
    default: break;
  }
  std::string s;
  s += (kind & kApuBpWrite) ? 'W' : ' ';
  s += (kind & kApuBpRead) ? 'R' : ' ';
  s += (kind & kApuBpProgram) ? 'P' : ' ';
  s.resize(9, ' ');
  return s;
}

const char* ImplText(std::uint16_t flags) {
  switch (flags & 0xF) {
    case kApuImplNone: return "ERROR ";
    case kApuImplSoft: return " SOFT ";
    case kApuImplOnchip: return "Onchip";
    default: return "XXXXXX";
  }
}

// Longer text is not cut, so a long address range pushes the columns after it to the right.
std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

struct ApuListData {
  int selectedLine;
};

int DrawList(WindowRecord& window) {
  ApuState& s = S();
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  const std::string header = Pad("address", kAddressColumn) + " types     impl   symbol";
  WIN_PutString(header.c_str());
  WIN_ClearToEol(kAttrHeader | ' ');
  int width = static_cast<int>(header.size());
  int line = 1;
  for (std::size_t i : s.sorted) {
    const std::string text = APU_BreakListLine(s.breakpoints[i]);
    width = std::max<int>(width, static_cast<int>(text.size()));
    WIN_GoTo(0, line++);
    WIN_SetAttribute(kAttrBody);
    WIN_PutString(text.c_str());
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEnd();
  window.contentWidth = width;
  // line is one past the last entry, which is the height: three entries give 4. An empty list gets
  // 2, the header and a blank line.
  window.contentHeight = std::max(2, line);
  return 1;
}

}  // namespace

std::string APU_SymbolText(const AddressValue& address, int width) {
  AddressValue host;
  if (width <= 0 || !APU_MapToHost(address, &host)) return {};
  const SymbolRecord* symbol = nullptr;
  int pathLength = 0;
  char text[512];
  const int n = SYM_FormatAddressSymbol(text, sizeof text, host, &symbol, &pathLength);
  if (n <= 0 || !symbol) return {};
  std::string s(symbol->name, symbol->nameLength);
  if (host.offset > symbol->start) {
    // The offset in APU units from where the symbol lies on the APU.
    AddressValue back;
    // The symbol's start is mapped back so that the distance is measured on the APU side. A start
    // above the address gives no text, because the unsigned difference would wrap.
    if (!APU_MapFromHost(AddressValue{symbol->start, symbol->access}, &back) || back.offset > address.offset)
      return {};
    char offset[24];
    // With address 0x46, a symbol at 0x40 and a unit of 2 bytes this gives +0x3.
    std::snprintf(offset, sizeof offset, "+0x%X", (address.offset - back.offset) / APU_FindSpace(address.access));
    s += offset;
  }
  // Cut at the front to keep the offset and the end of the name: "counter+0x3" at width 6 becomes
  // "er+0x3".
  if (s.size() > static_cast<std::size_t>(width)) s.erase(0, s.size() - static_cast<std::size_t>(width));
  return s;
}

std::string APU_BreakListLine(const ApuBreakpoint& b) {
  const std::string where = b.range ? APU_FormatRange(b.start, b.end) : APU_FormatAddress(b.start);
  std::string line = Pad(where, kAddressColumn) + " " + KindText(b.kind) + " " + ImplText(b.flags);
  const std::string symbol = APU_SymbolText(b.start, 60);
  if (!symbol.empty()) line += " " + symbol;
  return line;
}

namespace {

// Window event codes.
constexpr int kEvMenu = 1;
constexpr int kEvPress = 2;
constexpr int kEvDouble = 4;
constexpr int kEvSelect2 = 5;
constexpr int kEvDeleteKey = 16;
constexpr int kEvDelete = 18;

// The entry on the pointed line (null on the header or below the list).
const ApuBreakpoint* Pointed(WindowRecord& w) {
  ApuState& s = S();
  const int index = WIN_Pointer().contentLine - 1;
  if (index < 0 || index >= static_cast<int>(s.sorted.size())) return nullptr;
  ApuListData& d = w.PrivateAs<ApuListData>();
  d.selectedLine = index + 1;
  WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index + 1);
  return &s.breakpoints[s.sorted[static_cast<std::size_t>(index)]];
}

int ListEvent(WindowRecord& w, int code) {
  WIN_SetLastEventWindow(&w);
  const ApuBreakpoint* b = Pointed(w);
  switch (code) {
    case kEvMenu:
      if (b) APU_SelectAddress(b->start);
      else APU_SelectAddress(AddressValue{}, false);
      return 1;
    case kEvPress:
    case kEvSelect2:
      if (!b) return 0;
      APU_SelectAddress(b->start);
      WIN_SetInputFocus(w);
      return 1;
    case kEvDouble:
      // The code of the breakpoint.
      if (!b) return 0;
      return WIN_ExecWindowCommand(("APU.List " + APU_FormatAddress(b->start)).c_str());
    case kEvDeleteKey:
    case kEvDelete:
      if (!b) return 0;
      return WIN_ExecWindowCommand(("APU.B.D " + APU_FormatAddress(b->start)).c_str());
    default:
      return 0;
  }
}

}  // namespace

int APU_OpenBreakList() {
  // The size reserved here must be that of the type which Pointed reads with PrivateAs.
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(ApuListData));
  if (!w) return 1;
  w->draw = &DrawList;
  w->elementCommand = &ListEvent;
  w->localTables[0] = APU_LocalMenu;
  w->requestedWidth = 80;
  w->requestedHeight = 8;
  WIN_Open();
  return 1;
}

// ---- The local menu ------------------------------------------------------------------------------

namespace {

struct MenuSelection {
  bool selected = false;
  AddressValue address;
} g_menu;

// Wants the exact combination, so a read-write entry does not count as read. The loop depends on
// the foundAt that APU_FindBreakpoint has just left, so no other search may come between them.
bool HasKind(const AddressValue& address, std::uint32_t kind) {
  const ApuBreakpoint* b = APU_FindBreakpoint(address);
  if (!b) return false;
  // All the entries at the address: the sorted neighbours with the same start.
  ApuState& s = S();
  for (std::size_t k = s.foundAt; k < s.sorted.size(); ++k) {
    const ApuBreakpoint& e = s.breakpoints[s.sorted[k]];
    if (ClassOf(e.start.access) != ClassOf(address.access) || e.start.offset > address.offset) break;
    if ((e.kind & 0x19) == kind) return true;
  }
  return (b->kind & 0x19) == kind;
}

const char* Suffix(std::uint32_t kind) {
  switch (kind) {
    case kApuBpRead: return " /R";
    case kApuBpWrite: return " /W";
    case kApuBpRead | kApuBpWrite: return " /RW";
    default: return " /P";
  }
}

std::string Toggle(const AddressValue& address, std::uint32_t kind) {
  return std::string(HasKind(address, kind) ? "APU.B.D " : "APU.B.S ") + APU_FormatAddress(address) + Suffix(kind);
}

int RunMenu(std::uintptr_t action) {
  if (!g_menu.selected) return 0;
  const std::string command = APU_MenuCommand(static_cast<ApuMenuAction>(action), g_menu.address);
  return WIN_ExecWindowCommand(command.c_str());
}

CommandEntry g_goTill[] = {
    {kPopupItem, nullptr, nullptr, "ReadWrite", static_cast<std::uintptr_t>(ApuMenuAction::GoTillReadWrite), &RunMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "&Read", static_cast<std::uintptr_t>(ApuMenuAction::GoTillRead), &RunMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "&Write", static_cast<std::uintptr_t>(ApuMenuAction::GoTillWrite), &RunMenu, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// APU_UpdateMenuState sets these rows by index, 0 read-write, 1 read and 2 write, so their order
// is fixed.
CommandEntry g_breakpoints[] = {
    {kPopupItem, nullptr, nullptr, "ReadWrite", static_cast<std::uintptr_t>(ApuMenuAction::BreakpointReadWrite), &RunMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "&Read", static_cast<std::uintptr_t>(ApuMenuAction::BreakpointRead), &RunMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "&Write", static_cast<std::uintptr_t>(ApuMenuAction::BreakpointWrite), &RunMenu, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SetRow(CommandEntry& row, bool enabled, bool checked) {
  row.flags &= ~(kPopupDisabled | kPopupChecked);
  if (!enabled) row.flags |= kPopupDisabled;
  if (checked) row.flags |= kPopupChecked;
}

}  // namespace

// Rows 1 to 4 are set by index in APU_UpdateMenuState, so a row inserted above them would shift
// the states. Go Till and Breakpoint stand here twice, as an item for program addresses and as a
// submenu for data.
CommandEntry APU_LocalMenu[] = {
    {kPopupTitle, nullptr, nullptr, "APU", 0, nullptr, nullptr},
    {kPopupItem, nullptr, nullptr, "[:gotill]Go &Till", static_cast<std::uintptr_t>(ApuMenuAction::GoTill), &RunMenu, nullptr},
    {kPopupSub, nullptr, nullptr, "[:gotill]Go &Till", CBF_TableValue(g_goTill), nullptr, nullptr},
    {kPopupItem, nullptr, nullptr, "[:break]&Breakpoint", static_cast<std::uintptr_t>(ApuMenuAction::Breakpoint), &RunMenu, nullptr},
    {kPopupSub, nullptr, nullptr, "[:break]&Breakpoints", CBF_TableValue(g_breakpoints), nullptr, nullptr},
    {kPopupItem | kPopupDisabled, nullptr, nullptr, "[:here]Set PC &Here", static_cast<std::uintptr_t>(ApuMenuAction::SetPcHere), &RunMenu, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry APU_ListButtons[] = {
    {kCmdCommand, "APU.S", nullptr, "[:step]Step", 0, nullptr, nullptr},
    {kCmdCommand, "APU.G", nullptr, "[:go]Go", 0, nullptr, nullptr},
    {kCmdCommand, "APU.B", nullptr, "[:brk]Break", 0, nullptr, nullptr},
    {kCmdCommand, "APU.R", nullptr, "[:reg]Register", 0, nullptr, nullptr},
    {kCmdCommand, "APU.Data.Dump 0", nullptr, "[:dump]Dump", 0, nullptr, nullptr},
    {kCmdCommand, "APU.Break.List", nullptr, "[:break]Breakpoints", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

std::string APU_MenuCommand(ApuMenuAction action, const AddressValue& address) {
  const std::string at = APU_FormatAddress(address);
  switch (action) {
    // Where a program breakpoint already stands, it serves as the stop, so a plain go without a
    // temporary one is enough.
    case ApuMenuAction::GoTill: return HasKind(address, kApuBpProgram) ? "APU.G" : "APU.G " + at;
    case ApuMenuAction::GoTillReadWrite: return "APU.G " + at + " /RW";
    case ApuMenuAction::GoTillRead: return "APU.G " + at + " /R";
    case ApuMenuAction::GoTillWrite: return "APU.G " + at + " /W";
    case ApuMenuAction::Breakpoint: return Toggle(address, kApuBpProgram);
    case ApuMenuAction::BreakpointReadWrite: return Toggle(address, kApuBpRead | kApuBpWrite);
    case ApuMenuAction::BreakpointRead: return Toggle(address, kApuBpRead);
    case ApuMenuAction::BreakpointWrite: return Toggle(address, kApuBpWrite);
    case ApuMenuAction::SetPcHere: return "APU.R.S PC " + at;
  }
  return {};
}

std::string APU_SecondActionCommand(const AddressValue& address) {
  return std::string(S().state != 0 ? "APU.B " : "APU.G ") + APU_FormatAddress(address);
}

void APU_SelectAddress(const AddressValue& address, bool selected) {
  g_menu.selected = selected;
  g_menu.address = address;
  APU_UpdateMenuState();
}

// The checks are a snapshot of the breakpoints at this moment; a later add or delete shows after
// the next call.
void APU_UpdateMenuState() {
  const bool sel = g_menu.selected;
  const bool program = sel && (g_menu.address.access & kAccessProgram);
  const bool data = sel && !program;
  const AddressValue& a = g_menu.address;
  SetRow(APU_LocalMenu[1], program, false);
  SetRow(APU_LocalMenu[2], data, false);
  SetRow(APU_LocalMenu[3], program, sel && HasKind(a, kApuBpProgram));
  const bool rw = sel && HasKind(a, kApuBpRead | kApuBpWrite);
  const bool r = sel && HasKind(a, kApuBpRead);
  const bool w = sel && HasKind(a, kApuBpWrite);
  SetRow(APU_LocalMenu[4], data, rw || r || w);
  // These rows stay enabled, since row 4 of the local menu already shuts their submenu when no
  // data address is selected.
  SetRow(g_breakpoints[0], true, rw);
  SetRow(g_breakpoints[1], true, r);
  SetRow(g_breakpoints[2], true, w);
}
