// The coverage listings and the coverage column of the code list.
#include "trace/stat/covlist.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "symbols/symdisplay.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "views/datamem.h"
#include "views/emurange.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

// ---- Ranges ----------------------------------------------------------------------------------

namespace {

// Turns the flag bytes of the coverage table into text for several displays. COV_BuildRanges joins
// neighbouring bytes of one class into ranges for the address list window, the OR and AND of a
// run's flags give the short summary of the marks column, and counters collected run by run fill
// the symbol lists. An address list window keeps its state under its window number and rebuilds
// its ranges while drawing when the change count has moved. Buttons other than Setup and Goto
// assemble a command line and run it.
constexpr std::uint8_t kClassMask = static_cast<std::uint8_t>(~(kCovFirstByte | kCovCondBranch));
// Bytes whose flags agree under this mask, 0xD9, go into one range. The conditional execution bit
// is left out here but kept by kClassMask, so a range carries that bit as its first byte had it.
constexpr std::uint8_t kKeyMask = static_cast<std::uint8_t>(~(kCovFirstByte | kCovCondBranch | kCovCondExec));

// The range being built over one space.
struct RangeBuilder {
  std::vector<CoverageRange>& out;
  std::size_t maxRanges;
  AccessWord access = 0;
  std::uint32_t at = 0;  // the next address (wraps to 0 at the end of the space)
  std::uint32_t length = 0;
  std::uint8_t cls = 0;
  bool full = false;

  void Store() {
    // Here at is the first address after the range, so a range that reaches the top of the space
    // is stored with end 0, and its last byte is end - 1 = 0xFFFFFFFF.
    if (length == 0) return;
    if (out.size() >= maxRanges) {
      full = true;
      return;
    }
    out.push_back(CoverageRange{at, access, length, cls});
  }
  void Byte(std::uint8_t f) {
    // The second condition keeps a pending instruction whole, since its later bytes lack the
    // pending flags. A 4-byte branch with flags 0x0F, 0x01, 0x01, 0x01 starts class 0x09; each
    // 0x01 is executed and no first byte, so it joins. The next instruction's 0x03 is a first byte
    // and starts class 0x01.
    const bool continues = (f & kKeyMask) == (cls & kKeyMask) ||
                           ((cls & kCovPending) && (f & kCovExecuted) && !(f & kCovFirstByte));
    if (!continues) {
      Store();
      length = 0;
      cls = static_cast<std::uint8_t>(f & kClassMask);
    }
    ++length;
    ++at;
  }
  // n bytes without a page (n a multiple of 256, at most 2^24).
  void Missing(std::uint32_t n) {
    if (cls != 0) {
      Store();
      length = 0;
      cls = 0;
    }
    length += n;
    at += n;
  }
};

struct Node {
  void* slot[256];
};

}  // namespace

// Builds the list from scratch, one space after the other, so no range crosses into another space.
// Returns false when more than maxRanges are needed, with the first maxRanges left in out; a table
// that does not exist gives an empty list and true.
bool COV_BuildRanges(const CoverageTable& table, AccessWord singleAccess, std::vector<CoverageRange>& out,
                     std::size_t maxRanges) {
  out.clear();
  if (!table.Exists()) return true;
  // The spaces that have pages, each walked over its whole address range.
  std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, const CoveragePage*>>> spaces;
  table.ForEachPage([&](std::uint32_t space, std::uint32_t address, const CoveragePage& page) {
    spaces[space].emplace_back(address, &page);
    return true;
  });
  if (spaces.empty() && !table.MultiSpace()) spaces[0];
  for (const auto& [space, pages] : spaces) {
    RangeBuilder b{out, maxRanges};
    b.access = table.MultiSpace() ? (kCovProgramAccess | space) : singleAccess;
    // 64 bits wide, because the address after a page at 0xFFFFFF00 is 0x100000000, which 32 bits
    // would turn into 0 and so walk the space again.
    std::uint64_t next = 0;
    for (const auto& [address, page] : pages) {
      // The gap before the page, in steps that a missing table stands for.
      while (next < address) {
        // Large steps keep the gap cheap: up to a page at 0x01010200 it takes one step of
        // 0x1000000, one of 0x10000 and two of 0x100.
        const std::uint64_t step = (next & 0xFFFFFF) == 0 && address - next >= 0x1000000 ? 0x1000000
                                   : (next & 0xFFFF) == 0 && address - next >= 0x10000 ? 0x10000
                                                                                       : 0x100;
        b.Missing(static_cast<std::uint32_t>(step));
        next += step;
      }
      for (std::uint8_t f : page->flags) b.Byte(f);
      next = static_cast<std::uint64_t>(address) + kCovPageBytes;
      if (b.full) return false;
      WIN_Service();
    }
    while (next < 0x100000000ull) {
      const std::uint64_t step = (next & 0xFFFFFF) == 0 ? 0x1000000 : (next & 0xFFFF) == 0 ? 0x10000 : 0x100;
      b.Missing(static_cast<std::uint32_t>(step));
      next += step;
    }
    b.Store();
    if (b.full) return false;
  }
  return true;
}

const char* COV_RangeClassText(std::uint8_t c) {
  // The order of the tests is a ranking: execution outranks data access, so a byte both executed
  // and read shows ok. The pending flags name what is still missing, hence the reversal: not yet
  // seen not taken reads as branch taken. Each text is 16 cells wide to fit the column.
  if (c & kCovExecuted) {
    if (c & kCovNotYetNotTaken) return (c & kCovCondExec) ? "only executed   " : "branch taken    ";
    if (c & kCovNotYetTaken) return (c & kCovCondExec) ? "not executed    " : "branch not taken";
    return "ok              ";
  }
  if ((c & kCovDataAccess) == kCovDataAccess) return "read and write  ";
  if (c & kCovRead) return "read only       ";
  if (c & kCovWritten) return "write only      ";
  return "never executed  ";
}

const char* COV_SummaryText(const CoverageSummary& s, bool* marked) {
  // The OR tells whether some byte has a flag, the AND whether all have it. For two branches with
  // flags 0x0F, 0x01 and 0x17, 0x01 the OR is 0x1F and the AND 0x01: all executed and both pending
  // flags present, so the text is branches.
  const std::uint8_t o = s.orFlags, a = s.andFlags;
  bool attention = true;
  const char* text = nullptr;
  if (o & kCovExecuted) {
    if (!(a & kCovExecuted)) {
      text = "   partial";
    } else if ((o & kCovPending) && !(o & kCovNotYetNotTaken)) {
      text = (o & kCovCondExec) ? "  not exec" : " not taken";
    } else if ((o & kCovPending) == kCovPending) {
      text = "  branches";
    } else if (o & kCovNotYetNotTaken) {
      text = (o & kCovCondExec) ? " only exec" : "     taken";
    } else {
      attention = false;
      text = (o & kCovRead) ? "   read ok" : (o & kCovWritten) ? "  write ok" : "        ok";
    }
  } else if (!(o & kCovDataAccess)) {
    text = "     never";
  } else {
    // Data of which no byte was executed. A p marks an access that reached only part of the bytes:
    // OR 0xC0 with AND 0x40 means all read and some written, which gives p-wr read.
    attention = false;
    const bool allRead = (a & kCovRead) != 0, allWritten = (a & kCovWritten) != 0;
    if (allRead && allWritten) text = " readwrite";
    else if (allRead && !(o & kCovWritten)) text = "      read";
    else if (allWritten && !(o & kCovRead)) text = "     write";
    else if ((o & kCovDataAccess) == kCovDataAccess) text = allRead ? " p-wr read" : allWritten ? "p-rd write" : " p-rd p-wr";
    else text = (o & kCovRead) ? "    p-read" : "   p-write";
  }
  if (marked) *marked = attention;
  return text;
}

void CoverageCounts::Add(const std::uint8_t* flags, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t f = flags[i];
    summary.orFlags |= f;
    summary.andFlags &= f;
    // An instruction with a pending flag in its first byte counts no byte as ok, and the state
    // lasts until the next first byte, even across calls. Flags 0x0F, 0x01, 0x03, 0x01 give ok 2
    // and taken 1.
    if (f & kCovFirstByte) inPending = (f & kCovPending) != 0;
    if ((f & kCovExecuted) && !inPending) ++ok;
    if (f & kCovNotYetNotTaken) ++taken;
    if (f & kCovNotYetTaken) ++notTaken;
    if (f & kCovRead) ++read;
    if (f & kCovWritten) ++written;
  }
  bytes += n;
}

namespace {

// Stands in for a page that does not exist, so that counting reads zeros and makes no page.
const std::uint8_t kZeroPage[kCovPageBytes] = {};

// Calls fn(flags, n) for the bytes start..end in page pieces.
template <class Fn>
void ForEachPiece(std::uint32_t start, std::uint32_t end, AccessWord access, Fn&& fn) {
  // 64 bits let the loop end when end is 0xFFFFFFFF. The range 0x10F0 to 0x1210 comes as pieces of
  // 16, 256 and 17 bytes; a start above end gives no call.
  std::uint64_t at = start;
  while (at <= end) {
    const auto a = static_cast<std::uint32_t>(at);
    const std::uint64_t pieceEnd = std::min<std::uint64_t>(at | 0xFF, end);
    const CoveragePage* page = COV_FindPage(a, access);
    const std::uint8_t* flags = page ? &page->flags[a & 0xFF] : kZeroPage;
    fn(flags, static_cast<std::size_t>(pieceEnd - at + 1));
    at = pieceEnd + 1;
  }
}

}  // namespace

CoverageCounts COV_CountRange(std::uint32_t start, std::uint32_t end, AccessWord access) {
  CoverageCounts c;
  ForEachPiece(start, end, access, [&c](const std::uint8_t* f, std::size_t n) { c.Add(f, n); });
  return c;
}

// The share in thousandths of a percent, rounded down: 1 of 3 gives 33333. The product is formed
// in 128 bits since part times 100000 can exceed 64. A share that rounds to 0 although part is not
// 0, such as 1 of 200000, returns -1 to stay distinct from none.
std::int32_t COV_Share(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  const auto share = static_cast<std::int32_t>(static_cast<unsigned __int128>(part) * 100000 / whole);
  return share == 0 && part != 0 ? -1 : share;
}

// ---- The marks column of code lists and dumps, and of the symbol lists -------------------------

namespace {

// The flag words of a run of bytes.
int FetchFlags(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int) {
  std::uint32_t k = 0;
  ForEachPiece(start.offset, start.offset + (count ? count - 1 : 0), start.access,
               [&](const std::uint8_t* f, std::size_t n) {
                 for (std::size_t i = 0; i < n && k < count; ++i) flags[k++] = f[i];
               });
  return 1;
}

CoverageSummary SummaryOf(const std::uint32_t* flags, std::uint32_t count) {
  CoverageSummary s;
  for (std::uint32_t i = 0; i < count; ++i) {
    s.orFlags |= static_cast<std::uint8_t>(flags[i]);
    s.andFlags &= static_cast<std::uint8_t>(flags[i]);
  }
  if (count == 0) s.andFlags = 0;
  return s;
}

void PrintSummary(const AddressValue&, const std::uint32_t* flags, std::uint32_t count) {
  WIN_PutText(COV_SummaryText(SummaryOf(flags, count)), 10);
}

// The symbol lists keep their counts in the eight counters of the range
// list: bytes, ok, taken, not taken, read, written, the OR of the flags
// (with the pending state of the instruction in bit 8) and the OR of the
// complements (the AND inverted).
enum Counter { kBytes, kOk, kTaken, kNotTaken, kRead, kWritten, kOr, kNotAnd };

// Adds one run to a list item's counters and can be called again for the next run. The pending
// state goes from call to call in bit 8, so a branch split between two runs is still left out of
// ok: a first run of just 0x0F stores 0x10F, and a 0x01 that opens the second is not counted.
void CountFlags(const std::uint32_t* flags, std::uint32_t count, std::uint64_t* counters) {
  CoverageCounts c;
  c.inPending = (counters[kOr] & 0x100) != 0;
  std::uint8_t bytes[256];
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min<std::uint32_t>(count - done, 256);
    for (std::uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(flags[done + i]);
    c.Add(bytes, n);
    done += n;
  }
  counters[kBytes] += c.bytes;
  counters[kOk] += c.ok;
  counters[kTaken] += c.taken;
  counters[kNotTaken] += c.notTaken;
  counters[kRead] += c.read;
  counters[kWritten] += c.written;
  // Bit 8 is replaced rather than added, since only the state after the last byte matters to the
  // next call.
  counters[kOr] = ((counters[kOr] | c.summary.orFlags) & 0xFF) | (c.inPending ? 0x100 : 0);
  counters[kNotAnd] |= static_cast<std::uint8_t>(~c.summary.andFlags);
}

void PutCount(std::uint64_t value) {
  char text[32];
  // Larger values show as 4294967295. Short numbers are padded to 8 cells, longer ones still get
  // one blank, so neighbouring columns do not touch.
  const int n = FMT_Dec(text, static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu)));
  WIN_PutText(text, n);
  WIN_PrintRepeated(' ', std::max(8 - n, 1));
}

void PutShare(std::uint64_t part, std::uint64_t whole) {
  WindowRecord* w = WIN_Current();
  if (whole == 0) {
    WIN_PutString("    -   ");
    WIN_PrintRepeated(' ', 21);
    return;
  }
  const std::int32_t share = COV_Share(part, whole);
  WIN_PrintPercent(share);
  WIN_PutChar(' ');
  if (w) WIN_DrawPercentBar(*w, share, 20, 20, false);
  else WIN_PrintRepeated(' ', 20);
}

// The coverage of the counted bytes: the summary of their flags and a blank.
void PutSummary(const std::uint64_t* c) {
  CoverageSummary s;
  s.orFlags = static_cast<std::uint8_t>(c[kOr]);
  s.andFlags = static_cast<std::uint8_t>(~c[kNotAnd]);
  // The inverted AND of a zero counter would read as all flags set, so an item without bytes is
  // given none.
  if (c[kBytes] == 0) s.andFlags = 0;
  WIN_PutText(COV_SummaryText(s), 10);
  WIN_PutChar(' ');
}

// A null pointer asks for the heading, whose column starts must match the widths printed below: 11
// cells for the summary, 30 for the share with its blank, then 8 for each count.
void PrintCodeList(const std::uint64_t* c) {
  if (c == nullptr) {
    WIN_PutString("coverage   executed                      taken   nottaken bytes   ok      ");
    return;
  }
  PutSummary(c);
  PutShare(c[kOk], c[kBytes]);
  WIN_PutChar(' ');
  PutCount(c[kTaken]);
  PutCount(c[kNotTaken]);
  PutCount(c[kBytes]);
  PutCount(c[kOk]);
}

void PrintVariableList(const std::uint64_t* c) {
  if (c == nullptr) {
    WIN_PutString("coverage   read                          write                         bytes   read    write   ");
    return;
  }
  PutSummary(c);
  PutShare(c[kRead], c[kBytes]);
  WIN_PutChar(' ');
  PutShare(c[kWritten], c[kBytes]);
  WIN_PutChar(' ');
  PutCount(c[kBytes]);
  PutCount(c[kRead]);
  PutCount(c[kWritten]);
}

// The code and the variable column collect the same counters and differ only in how the lists
// print them.
MarksColumn MakeColumn(MarksListPrintFn listPrint) {
  MarksColumn m;
  m.fetch = &FetchFlags;
  m.print = &PrintSummary;
  m.title = "  coverage";
  m.wide = 1;
  m.count = &CountFlags;
  m.listPrint = listPrint;
  m.name = "COVerage";
  m.listWidth = 84;
  m.listOption = " /COV";
  return m;
}

const MarksColumn kCodeColumn = MakeColumn(&PrintCodeList);
const MarksColumn kVariableColumn = MakeColumn(&PrintVariableList);

}  // namespace

const MarksColumn* COV_CoverageColumn() { return &kCodeColumn; }

int COV_OptCoverageColumn(std::uintptr_t) {
  DATA_SetPendingMarks(&kCodeColumn);
  return 1;
}

// ---- The address list ----------------------------------------------------------------------------

namespace {

constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvDouble = 4;
constexpr int kEvTrack = 100;
constexpr int kSymbolCells = 60;

struct AddressList {
  std::vector<CoverageRange> ranges;
  std::uint32_t builtAt = 0;
  bool built = false;
  bool overflow = false;
  int addressWidth = 22;
  bool selected = false;
  // A copy and not an index, so the mark can be found again by end and access after a rebuild has
  // moved the lines.
  CoverageRange selection;
  // The first range to show, found after the first build.
  bool positionPending = false;
  AddressValue position;
};

struct ListModule {
  // Keyed by window number. Map nodes stay put, so an AddressList pointer holds while other
  // windows come and go, until its own window closes or a reset replaces the map.
  std::map<int, AddressList> lists;
};
ListModule g_lists;
void ListReset() { g_lists = ListModule{}; }
KvnResetRegistration g_listReset(ListReset);

AddressList* ListOf(const WindowRecord& w) {
  auto it = g_lists.lists.find(w.number);
  return it == g_lists.lists.end() ? nullptr : &it->second;
}
void CloseList(WindowRecord& w) { g_lists.lists.erase(w.number); }

AccessWord SingleAccess() { return EMU_CoreState().programAccessDefault; }

// Called on each draw but builds only after a change. The new ranges are built aside, so an
// overflow leaves the former ones in d. The change count is noted in that case too, which stops
// further attempts until the table changes again.
void Rebuild(AddressList& d) {
  if (d.built && d.builtAt == COV_ChangeCount()) return;
  std::vector<CoverageRange> ranges;
  if (COV_BuildRanges(COV_Table(), SingleAccess(), ranges)) {
    d.ranges = std::move(ranges);
    d.overflow = false;
  } else {
    d.overflow = true;
  }
  d.built = true;
  d.builtAt = COV_ChangeCount();
}

void Header(const AddressList& d) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("   address   to");
  WIN_SetColumn(d.addressWidth);
  WIN_PutChar(' ');
  WIN_PutString("coverage        ");
  WIN_ClearToEol(kAttrHeader | ' ');
}

int DrawAddressList(WindowRecord& w) {
  AddressList* d = ListOf(w);
  if (!d) return 1;
  Rebuild(*d);
  Header(*d);
  WIN_SelectArea(kAreaBody);
  if (d->overflow) {
    WIN_GoTo(0, 0);
    WIN_SetAttribute(kAttrNotice);
    WIN_PutString("memory overflow");
    WIN_ClearToEol(' ');
    w.contentHeight = 1;
    return 1;
  }
  const int count = static_cast<int>(d->ranges.size());
  w.contentHeight = std::max(count, 1);
  w.contentWidth = d->addressWidth + 2 + 16 + 2 + kSymbolCells;
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  for (int y = y0; y <= y1; ++y) {
    WIN_GoTo(0, y);
    if (y >= count) {
      WIN_SetAttribute(kAttrPlain);
      WIN_ClearToEol(' ');
      continue;
    }
    const CoverageRange& r = d->ranges[static_cast<std::size_t>(y)];
    WIN_SetAttribute(kAttrBody);
    EMU_PrintAddressRange(AddressValue{r.Start(), r.access}, AddressValue{r.end - 1, r.access});
    WIN_SetColumn(d->addressWidth);
    WIN_SetAttribute(kAttrPlain);
    WIN_PutChar(' ');
    WIN_PutString(COV_RangeClassText(r.cls));
    WIN_PutCell(kCellSeparator);
    char symbol[256];
    const int n = SYM_FormatNearestSymbol(symbol, sizeof symbol, AddressValue{r.Start(), r.access});
    if (n > 0) WIN_PutText(symbol, std::min(n, kSymbolCells));
    WIN_ClearToEol(' ');
    if (d->selected && d->selection.end == r.end && d->selection.access == r.access)
      WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), y);
  }
  if (d->positionPending) {
    d->positionPending = false;
    const auto it = std::find_if(d->ranges.begin(), d->ranges.end(), [&](const CoverageRange& r) {
      return r.end - 1 >= d->position.offset;
    });
    if (it != d->ranges.end()) {
      w.geometry.scrollLine = static_cast<std::int32_t>(it - d->ranges.begin());
      w.redraw |= kRedrawFull;
    }
  }
  return 1;
}

std::string AddressText(const AddressValue& a) {
  char text[96];
  const int n = EMU_FormatAddress(text, &a);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

int AddressListEvent(WindowRecord& w, int code) {
  AddressList* d = ListOf(w);
  if (!d) return 0;
  WIN_SetLastEventWindow(&w);
  // Takes the range under the pointer, remembers it and makes its start the selected address. The
  // result points into d->ranges and holds until the next rebuild; null means the pointer is on no
  // range.
  const auto select = [&]() -> const CoverageRange* {
    const int index = WIN_Pointer().contentLine;
    if (index < 0 || static_cast<std::size_t>(index) >= d->ranges.size()) return nullptr;
    const CoverageRange& r = d->ranges[static_cast<std::size_t>(index)];
    d->selected = true;
    d->selection = r;
    EMU_SelectAddress(AddressValue{r.Start(), r.access}, w.number);
    w.redraw |= kRedrawFull;
    return &r;
  };
  switch (code) {
    case kEvMenu:
      select();
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvSelect:
      if (!select()) return 0;
      WIN_SetInputFocus(w);
      return 1;
    case kEvDouble: {
      const CoverageRange* r = select();
      if (!r) return 0;
      // A range read or written and not executed is data.
      const bool data = (r->cls & kCovDataAccess) && !(r->cls & kCovExecuted);
      const std::string command =
          (data ? "Data.View %var " : "Data.List ") + AddressText(AddressValue{r->Start(), r->access}) + " /COV";
      WIN_ExecWindowCommand(command.c_str());
      return 1;
    }
    case kEvTrack:
      // Tracking goes by the remembered selection, not by the pointer.
      if (!d->selected) return 0;
      {
        const AddressValue a{d->selection.Start(), d->selection.access};
        EMU_SetTrackDataAddress(&a);
      }
      return 1;
    default:
      return 0;
  }
}

// ---- Buttons ---------------------------------------------------------------------------------
// The list, Add, Load, Save and Init buttons run the trace method's command
// prefix with the coverage command, as typed.
enum Button : std::uintptr_t { kSetup, kGoto, kModules, kFunctions, kLines, kVariables, kList, kAdd, kLoad, kSave, kInit };

// Indexed by Button, so both must keep the same order. The two null entries belong to Setup and
// Goto, which PressButton handles before it reads the table.
const char* const kButtonCommands[] = {nullptr,          nullptr,          ".COV.ListModule", ".COV.ListFunc",
                                       ".COV.ListLine",  ".COV.ListVar",   ".COV.List",       ".COV.ADD",
                                       ".COV.LOAD *",    ".COV.SAVE *",    ".COV.I"};

int PressButton(std::uintptr_t button) {
  switch (button) {
    case kSetup: return TRACE_OpenStateWindow(0);
    case kGoto: DATA_OpenGotoDialog(nullptr, AddressValue{}); return 1;
    default: break;
  }
  if (button >= std::size(kButtonCommands)) return 0;
  // The prefix makes the button act on the current trace method; without a name, Functions runs
  // Analyzer.COV.ListFunc.
  const char* prefix = TRACE_GetMethodName(TRACE_Current());
  WIN_ExecWindowCommand((std::string(prefix && *prefix ? prefix : "Analyzer") + kButtonCommands[button]).c_str());
  return 1;
}

constexpr CommandEntry ButtonRow(const char* label, Button button) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, button, &PressButton, nullptr};
}
constexpr CommandEntry kButtonsEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_addressButtons[] = {
    ButtonRow(" Setup   ", kSetup),          ButtonRow("[:jumpto]Goto...", kGoto),
    ButtonRow("[:coverage]Modules", kModules), ButtonRow("[:coverage]Functions", kFunctions),
    ButtonRow("[:coverage]Lines", kLines),     ButtonRow("[:coverage]Variables", kVariables),
    ButtonRow("[:plus]Add", kAdd),             ButtonRow("[:load]Load...", kLoad),
    ButtonRow("[:save]Save...", kSave),        ButtonRow("[:init]Init", kInit),
    kButtonsEnd,
};
CommandEntry g_symbolButtons[] = {
    ButtonRow(" Setup   ", kSetup),    ButtonRow("[:jumpto]Goto...", kGoto), ButtonRow("[:coverage]List", kList),
    ButtonRow("[:plus]Add", kAdd),     ButtonRow("[:load]Load...", kLoad),   ButtonRow("[:save]Save...", kSave),
    ButtonRow("[:init]Init", kInit),   kButtonsEnd,
};

}  // namespace

// The vector belongs to the window's list: drawing fills it, a rebuild changes it and closing the
// window destroys it, so callers must not keep the pointer.
const std::vector<CoverageRange>* COV_ListRanges(int windowNumber) {
  auto it = g_lists.lists.find(windowNumber);
  return it == g_lists.lists.end() ? nullptr : &it->second.ranges;
}

int COV_CmdList(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(0xa300 | kParEmpty);
  CBF_EndOfArgs();
  AddressList d;
  if (kind == static_cast<int>(kParAddress) || kind == static_cast<int>(kParAddressRange)) {
    d.positionPending = true;
    d.position = EMU_ResultAddress(0);
  }
  char field[64];
  d.addressWidth = EMU_FormatAddressRangeField(field, AddressValue{0, SingleAccess()},
                                               AddressValue{0xFFFFFFFFu, SingleAccess()});
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 0;
  // A reused window number may still have a list here; the assignment replaces it as a whole,
  // selection and build state included. It must be in place before the window is drawn, since
  // drawing finds its data through ListOf.
  AddressList& kept = g_lists.lists[w->number] = std::move(d);
  w->draw = &DrawAddressList;
  w->elementCommand = &AddressListEvent;
  w->close = &CloseList;
  w->localTables[1] = EMU_AddressPopupMenu;
  w->helpKey = kHelpKeyCoverageList;
  w->buttonTable = g_addressButtons;
  Header(kept);
  WIN_Open();
  return 1;
}

int COV_CmdListSymbols(std::uintptr_t value) {
  const int itemKind = static_cast<int>((value >> 8) & 0xFF);
  // Bits 8 to 15 of the value carry the item kind: 0x200 gives kind 2, which gets the read and
  // write shares, while other kinds get the executed share.
  const MarksColumn* column = itemKind == 2 ? &kVariableColumn : &kCodeColumn;
  return EMU_OpenRangeListWindowWithButtons(itemKind, column, nullptr, nullptr, 1, g_symbolButtons);
}
