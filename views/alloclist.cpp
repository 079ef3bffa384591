/*
 * Walks the linked list of heap blocks in target memory and shows it as a window, either one row
 * per block or one row per caller. The command creates a HeapList owned by the global list, and
 * the window keeps only a pointer to it. Each draw runs Scan for a limited time; unfinished scans
 * ask for another pass, and finished ones build the groups and a sorted index through which the
 * rows are read. An update after the target ran or its registers changed discards the result, so
 * the next draw starts from the head again.
 */
#include "views/alloclist.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/zevfuncint.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emurun.h"
#include "emu/emuvalue.h"
#include "emu/litecache.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "views/datamem.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// The time one draw may spend walking the chain before it gives control back.
constexpr std::uint32_t kSliceMs = 100;
constexpr std::uint32_t kCellSeparator = 0xC410;
constexpr std::uint32_t kAttrError = 0x7800;
// A program without the allocator's head node (README, "Heap list").
constexpr const char* kNoHeadText = "no heap list: no KVN_FirstNode";
constexpr const char* kNoHeadLine = "no heap list: the program has no KVN_FirstNode (README: Heap list)";
constexpr int kContentWidth = 98;
constexpr int kSymbolWidth = 60;

// The state of one window. Rows, groups, index and counters belong to a single scan and are
// cleared together when the next one starts; order, track, guard and start outlive it.
struct HeapList {
  bool track = false;
  // A tracked address waiting for the next draw that has rows. An access word of 0 means none is
  // waiting.
  AddressValue trackAddress{};
  int order = 0;
  // Set when the end of the chain was reached. While this or stopped is set, Scan returns at once,
  // so both must be cleared to force a new scan.
  bool complete = false;
  bool stopped = false;
  std::uint32_t stopAddress = 0;
  // The damaged blocks of this window's scan, whereas Globals::errorCounter is shared by all
  // windows.
  int errors = 0;
  // A row position in the current order, not a position in the chain; -1 when nothing is selected.
  int selected = -1;
  AddressValue selectedCaller{};
  int guard = 16;
  std::uint32_t blocks = 0;
  std::uint64_t total = 0;
  AccessWord access = 0;
  std::uint32_t resume = 0;  // 0: start a new scan
  // The header being read, kept so that the status text can show the progress.
  std::uint32_t scanning = 0;
  bool startGiven = false;
  AddressValue start{};
  std::string message;       // why the last pass ended early
  // The status element of the tool row points into this string, so it must be changed through
  // UpdateStatus, which renews the pointer.
  std::string status;        // the status text of the tool row
  int number = -1;           // the window's number
  // The window's geometry points at these entries. They must not be reallocated without setting
  // that pointer again.
  std::vector<ElementEntry> toolRow;
  // The block rows in chain order, the group rows (one per caller) and the
  // index of the current order into one of them.
  std::vector<HeapBlockEntry> rows;
  std::vector<HeapBlockEntry> groups;
  // Empty from the start of a scan until FinishScan or StopScan, so no half built list can be
  // drawn.
  std::vector<std::uint32_t> index;
  // The headers met in this scan: a chain that comes back to one of them
  // loops.
  std::unordered_set<std::uint32_t> seen;
};

// Collects the options while a command is parsed, because the option handlers run before the
// window and its HeapList are set up.
struct Pending {
  bool track = false;
  int order = 0;
  int guard = 16;
};

struct Globals {
  // Held by pointer so that a HeapList keeps its address when other windows open or close; the
  // windows store that address.
  std::vector<std::unique_ptr<HeapList>> lists;
  Pending pending;
  int errorCounter = 0;
};
Globals g;

int DrawHeapList(WindowRecord& w);

// Finds the HeapList of a window, or null. The draw function tells heap list windows from others,
// and the stored pointer is followed only after it was found among the live lists, so a window
// whose list has been closed gives null.
HeapList* Of(const WindowRecord& window) {
  WindowRecord& w = const_cast<WindowRecord&>(window);
  if (w.draw != &DrawHeapList || w.Private() == nullptr) return nullptr;
  HeapList* const* p = static_cast<HeapList* const*>(w.Private());
  for (const auto& l : g.lists)
    if (l.get() == *p) return l.get();
  return nullptr;
}

// A header is four fields of register width: 4 times 4 bytes, or 4 times 8 bytes on targets with
// wider registers.
int HeaderSize() { return EMU_RegisterWidth() <= 4 ? 16 : 32; }

// Assembles the word byte by byte in the target's order, independent of the host's order and of
// alignment.
std::uint32_t Word(const std::uint8_t* p) {
  if (EMU_IsLittleEndian())
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24;
}

// The low 32 bits of a field of width bytes.
std::uint32_t Field(const std::uint8_t* p, int width) {
  // In a big endian field of 8 bytes the low half comes last. The bytes 00 00 00 00 12 34 56 78
  // therefore give 0x12345678, read from p + 4; in little endian the low half is already at p.
  if (width == 4 || EMU_IsLittleEndian()) return Word(p);
  return Word(p + 4);
}

// An undamaged guard counts up from 1, so four guard bytes read 01 02 03 04. A guard of length 0
// counts as intact.
bool GuardIntact(const std::uint8_t* p, int guard) {
  for (int i = 0; i < guard; ++i)
    if (p[i] != static_cast<std::uint8_t>(i + 1)) return false;
  return true;
}

int ReadBytes(const AddressValue& at, std::uint8_t* out, std::uint32_t count) {
  // An empty read succeeds without touching the target; this is the tail check when the guard size
  // is 0.
  if (count == 0) return 1;
  // A header or guard that runs past the end of the address space (a size
  // or next field of a damaged block) cannot be read.
  if (std::uint64_t{at.offset} + count > 0x100000000ull) return EMU_ReportError(16);
  return LITECACHE_Read(&at, out, count);
}

// The rows of the current order: none until a scan has ended (the index is
// built then).
std::uint32_t ViewSize(const HeapList& h) { return static_cast<std::uint32_t>(h.index.size()); }
// Every reader of a row must come through here, since the index refers to groups for orders 4 and
// 5 and to blocks for the others. The caller checks i against ViewSize first.
const HeapBlockEntry& ViewRow(const HeapList& h, std::uint32_t i) {
  const std::uint32_t at = h.index[i];
  return h.order >= 4 ? h.groups[at] : h.rows[at];
}

// Sorts the index and leaves the tables alone, so the order can change without a new scan. Order 0
// keeps the chain order. The sort is stable: the sizes 16, 64, 16 in order 3 give the index 1, 0,
// 2, with equal sizes still in chain order.
void SortRows(HeapList& h) {
  const std::vector<HeapBlockEntry>& table = h.order >= 4 ? h.groups : h.rows;
  h.index.resize(table.size());
  for (std::uint32_t i = 0; i < h.index.size(); ++i) h.index[i] = i;
  const auto by = [&](auto key, bool descending) {
    std::stable_sort(h.index.begin(), h.index.end(), [&](std::uint32_t a, std::uint32_t b) {
      return descending ? key(table[a]) > key(table[b]) : key(table[a]) < key(table[b]);
    });
  };
  switch (h.order) {
    case 1: by([](const HeapBlockEntry& e) { return e.dataStart; }, false); break;
    case 2: case 4: by([](const HeapBlockEntry& e) { return e.caller; }, false); break;
    case 3: case 5: by([](const HeapBlockEntry& e) { return e.size; }, true); break;
    default: break;
  }
  // Switching from blocks to groups can shorten the list, and a selection past its end would index
  // out of range.
  if (h.selected >= static_cast<int>(h.index.size())) h.selected = -1;
}

// One group row per run of equal callers, over the blocks sorted by caller.
void BuildGroups(HeapList& h) {
  std::vector<std::uint32_t> byCaller(h.rows.size());
  for (std::uint32_t i = 0; i < byCaller.size(); ++i) byCaller[i] = i;
  std::stable_sort(byCaller.begin(), byCaller.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return h.rows[a].caller < h.rows[b].caller; });
  h.groups.clear();
  for (const std::uint32_t i : byCaller) {
    const HeapBlockEntry& r = h.rows[i];
    // Comparing with the last group is enough, because sorting has put equal callers next to each
    // other.
    if (h.groups.empty() || h.groups.back().caller != r.caller) {
      HeapBlockEntry e = r;
      e.minSize = r.size;
      e.maxSize = r.size;
      e.blocks = 1;
      h.groups.push_back(e);
      continue;
    }
    HeapBlockEntry& e = h.groups.back();
    // The range of a group reaches from its lowest to its highest data address and may therefore
    // cover blocks of other callers.
    e.dataStart = std::min(e.dataStart, r.dataStart);
    e.dataEnd = std::max(e.dataEnd, r.dataEnd);
    e.size += r.size;
    e.minSize = std::min(e.minSize, r.size);
    e.maxSize = std::max(e.maxSize, r.size);
    // One block reports a single guard error, but a group can collect both the head and the tail
    // error from different blocks.
    e.errors |= r.errors;
    ++e.blocks;
  }
}

// The groups must exist before SortRows, which may index them. Building them for every order lets
// the tool row switch to a sum order later without scanning again.
void FinishScan(HeapList& h) {
  h.complete = true;
  h.resume = 0;
  BuildGroups(h);
  SortRows(h);
}

// Ends a scan whose chain cannot be followed further. The blocks found so far are still grouped,
// sorted and shown, and stopAddress goes into the status text.
void StopScan(HeapList& h, std::uint32_t at) {
  h.stopped = true;
  h.stopAddress = at;
  h.resume = 0;
  BuildGroups(h);
  SortRows(h);
}

// Runs the scan for one slice.  True when the pass may draw rows (the scan
// is complete or has stopped for good).
bool Scan(HeapList& h) {
  if (h.complete || h.stopped) return true;
  h.message.clear();
  const int header = HeaderSize();
  std::uint32_t next = 0;
  std::uint32_t caller = 0;
  std::uint32_t size = 0;
  std::uint32_t bits = 0;
  std::uint32_t address = h.resume;
  // No position to resume from means a new scan, so everything collected before is dropped. An
  // address of 0 can serve as this mark because it also ends the chain.
  if (address == 0) {
    h.rows.clear();
    h.groups.clear();
    h.index.clear();
    h.seen.clear();
    h.errors = 0;
    h.total = 0;
    h.blocks = 0;
    h.selected = -1;
    g.errorCounter = 0;
    AddressValue head = h.start;
    // A start address given with the command replaces the symbol lookup and so also works for
    // programs without that symbol.
    if (!h.startGiven) {
      const SymbolRecord* s = SYM_ResolveSymbolPath("KVN_FirstNode");
      if (!s) {
        h.message = kNoHeadText;
        return false;
      }
      head = AddressValue{s->start, s->access};
    }
    h.access = head.access;
    h.scanning = head.offset;
    // The head node is read only for its next field and gets no row. If the read fails, resume is
    // still 0 and the next draw tries the head again.
    const int st = ALLOC_ReadBlockHeader(head, header, h.guard, &next, &caller, &size, &bits);
    if (st != 1) {
      h.message = EMU_PendingText() ? EMU_PendingText() : "read error";
      return false;
    }
    // Remembering the head as well catches a chain that leads back to it.
    h.seen.insert(head.offset);
    address = next;
  }
  const std::uint32_t startMs = OS_GetTimeMs();
  for (;;) {
    if (address == 0) {
      FinishScan(h);
      return true;
    }
    // A header met before, or more blocks than any real heap holds: the
    // chain is damaged, and walking on would never end.
    if (!h.seen.insert(address).second || h.rows.size() >= kAllocMaxBlocks) {
      StopScan(h, address);
      return true;
    }
    h.scanning = address;
    // Growing here means the push_back below does not reallocate, so running out of memory is
    // handled in this one place. The capacity requested goes from 0 to 1024, then from 1024 to
    // 3072.
    if (h.rows.size() == h.rows.capacity()) {
      try {
        h.rows.reserve(2 * h.rows.size() + 1024);
      } catch (const std::bad_alloc&) {
        EMU_ReportError(44);
        h.resume = address;
        h.message = EMU_PendingText() ? EMU_PendingText() : "out of memory";
        return false;
      }
    }
    const AddressValue at{address, h.access};
    const int st = ALLOC_ReadBlockHeader(at, header, h.guard, &next, &caller, &size, &bits);
    if (st != 1) {
      h.resume = address;
      // The next draw retries this same header. Left in the set, it would be taken for a loop on
      // that retry.
      h.seen.erase(address);
      h.message = EMU_PendingText() ? EMU_PendingText() : "read error";
      return false;
    }
    // The node without a successor closes the chain and is not listed. For head, A, B and end node
    // the rows are A and B.
    if (next == 0) {
      FinishScan(h);
      return true;
    }
    HeapBlockEntry e;
    // With a 16 byte header and a guard of 16, the block at 0x1000 has its data at 0x1020. For
    // size 0x20 the data end, which is inclusive, is 0x103F.
    e.dataStart = address + static_cast<std::uint32_t>(header + h.guard);
    e.caller = caller;
    e.size = size;
    e.errors = bits;
    e.dataEnd = e.dataStart + size - 1;
    h.rows.push_back(e);
    h.total += size;
    ++h.blocks;
    if (bits) {
      ++h.errors;
      ++g.errorCounter;
    }
    address = next;
    // Checked after a block is stored, so each slice makes progress however slow the target is.
    // The unsigned difference stays right when the millisecond counter wraps.
    if (OS_GetTimeMs() - startMs >= kSliceMs) {
      h.resume = address;
      return false;
    }
  }
}

std::string Decimal(std::uint64_t v) { return std::to_string(v) + "."; }

// The cases are ordered by weight: a stopped chain, then a running scan, then damaged guards, and
// the totals only when none of these apply. Three blocks of 512 bytes give "total: 1536. blocks:
// 3.".
std::string StatusText(const HeapList& h) {
  char buffer[64];
  if (h.stopped) {
    const AddressValue at{h.stopAddress, h.access};
    const int n = EMU_FormatAddress(buffer, &at);
    return "Scan: " + std::string(buffer, static_cast<std::size_t>(n)) + " incomplete, chain loops";
  }
  if (!h.complete) {
    if (h.scanning == 0) return "Scan:";
    const AddressValue at{h.scanning, h.access};
    const int n = EMU_FormatAddress(buffer, &at);
    return "Scan: " + std::string(buffer, static_cast<std::size_t>(n));
  }
  if (h.errors) return "ALLOC ERRORS";
  return "total: " + Decimal(h.total) + " blocks: " + Decimal(h.blocks);
}

const char* OrderName(int order) {
  static const char* const kNames[] = {"TIme", "Address", "Caller", "Size", "SumCaller", "SumSize"};
  return kNames[std::clamp(order, 0, 5)];
}

// Always fills exactly width columns, cutting longer texts, so the columns after it stay in place.
void PutPadded(const std::string& text, int width) {
  WIN_PutText(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(width))));
  if (static_cast<int>(text.size()) < width) WIN_PrintRepeated(' ', width - static_cast<int>(text.size()));
}

// ---- The tool row ---------------------------------------------------------------------------

enum ToolElement : std::uint32_t { kToolGoto, kToolFind, kToolSpacer, kToolOrder, kToolTrack, kToolStatus };

// The order of a pulldown entry: "A" 1, "C" 2, "T" 0, "S" 3, and 4 or 5 when
// the fourth letter is "C" or "S".
int OrderOfEntry(std::string_view text) {
  // The first letter is enough except for "S": "SumCaller" and "SumSize" differ at the fourth
  // letter, while "Size" has an "e" there and falls through to 3. Unknown or empty texts give -1,
  // which the caller ignores.
  if (text.empty()) return -1;
  switch (std::toupper(static_cast<unsigned char>(text[0]))) {
    case 'A': return 1;
    case 'C': return 2;
    case 'T': return 0;
    case 'S':
      if (text.size() > 3 && std::toupper(static_cast<unsigned char>(text[3])) == 'C') return 4;
      if (text.size() > 3 && std::toupper(static_cast<unsigned char>(text[3])) == 'S') return 5;
      return 3;
    default: return -1;
  }
}

// The one handler of all active tool elements. It finds its list through the window number in the
// entry and tells the elements apart by the reserved field.
int ToolValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(e.number);
  HeapList* h = w ? Of(*w) : nullptr;
  if (!h) return 0;
  switch (args.call) {
    case ElementCall::Query: return e.reserved == kToolTrack ? 1 : 0;
    case ElementCall::State: return e.reserved == kToolTrack && h->track ? 1 : 0;
    case ElementCall::Text: {
      // The capacity is tested for 0 first because capacity - 1 would wrap. A capacity of 5 turns
      // "Address" into "Addr" and returns 4.
      if (e.reserved != kToolOrder || !args.buffer || args.capacity == 0) return 0;
      const std::string_view name = OrderName(h->order);
      const std::size_t n = std::min(name.size(), args.capacity - 1);
      std::memcpy(args.buffer, name.data(), n);
      args.buffer[n] = '\0';
      return static_cast<int>(n);
    }
    case ElementCall::Command:
      switch (e.reserved) {
        case kToolGoto: DATA_OpenGotoDialog(nullptr, AddressValue{}); break;
        case kToolFind: DATA_OpenFindDialog(nullptr, AddressValue{}); break;
        case kToolOrder: {
          const int order = OrderOfEntry(args.text ? args.text : "");
          if (order >= 0) {
            h->order = order;
            // During a scan the index is still empty; the new order is then applied when the scan
            // ends.
            if (h->complete || h->stopped) SortRows(*h);
          }
          break;
        }
        case kToolTrack: h->track = !h->track; break;
        default: break;
      }
      w->redraw |= kRedrawFull | kRedrawElements;
      return 0;
    default: return 0;
  }
}

CommandEntry kLabelGoto{kCmdCommand, nullptr, nullptr, "[:JUMPTO]Goto...", 0, nullptr, nullptr};
CommandEntry kLabelFind{kCmdCommand, nullptr, nullptr, "[:FIND]Find...", 0, nullptr, nullptr};
CommandEntry kLabelTrack{kCmdCommand, nullptr, nullptr, "Track", 0, nullptr, nullptr};

ElementEntry ToolEntry(int window, ToolElement what, int kind, int column, int end) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(end);  // exclusive end
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = window;
  e.reserved = what;
  // Kinds 0 and 6, used for the status text and the spacers, get no handler.
  if (kind != 0 && kind != 6) e.value = &ToolValue;
  return e;
}

void BuildToolRow(WindowRecord& w, HeapList& h) {
  std::vector<ElementEntry>& list = h.toolRow;
  list.clear();
  const int n = w.number;
  list.push_back(ToolEntry(n, kToolGoto, 3, 0, 9));
  list.back().entry = &kLabelGoto;
  list.push_back(ToolEntry(n, kToolFind, 3, 9, 18));
  list.back().entry = &kLabelFind;
  list.push_back(ToolEntry(n, kToolSpacer, 6, 18, 19));
  list.push_back(ToolEntry(n, kToolOrder, 20, 20, 31));
  list.back().text = "TIme,Address,Caller,Size,SumCaller,SumSize";
  list.back().valueWord = 12;
  list.push_back(ToolEntry(n, kToolSpacer, 6, 31, 32));
  list.push_back(ToolEntry(n, kToolTrack, 1, 33, 42));
  list.back().entry = &kLabelTrack;
  list.back().valueWord = 1;
  list.push_back(ToolEntry(n, kToolStatus, 0, 42, 81));
  list.back().text = h.status.c_str();
  list.push_back(ElementEntry{});
  // Taken after the last push_back, since growing the vector moves its entries.
  w.geometry.elements = list.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

// The status text of the tool row, changed only when it differs.
void UpdateStatus(WindowRecord& w, HeapList& h) {
  std::string text = h.message.empty() ? StatusText(h) : h.message;
  // The status element spans the columns 42 to 81, end exclusive, which leaves 39 characters.
  if (text.size() > 39) text.resize(39);
  if (text == h.status) return;
  h.status = std::move(text);
  // Assigning the string may have moved its characters, so the element needs the new pointer
  // before it is drawn again.
  for (ElementEntry& e : h.toolRow)
    if (e.enable && e.reserved == kToolStatus && e.kind == 0) e.text = h.status.c_str();
  w.redraw |= kRedrawElements;
}

void DrawHeader(int fixedWidth) {
  // The fixed part's heading, on the header line.
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 1);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("   address   to");
  WIN_SetColumn(fixedWidth - 1);
  WIN_PutCell(kCellSeparator);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  // Each title is 11 characters wide, the width PutField pads to, which puts the separators of
  // heading and rows in the same columns.
  for (const char* title : {"size       ", "min        ", "max        ", "blocks     "}) {
    WIN_PutString(title);
    WIN_PutCell(kCellSeparator);
  }
  WIN_PutString("caller");
  WIN_ClearToEol(kAttrHeader | ' ');
}

void PutField(const std::string& text) {
  PutPadded(text, 11);
  WIN_PutCell(kCellSeparator);
}

// Measures the address range field by formatting a zero range and adds one column for the
// separator. The command uses the same value to size the fixed part of the window.
int FixedWidth() {
  char text[64];
  return EMU_FormatAddressRangeField(text, AddressValue{}, AddressValue{}) + 1;
}

// Scans first, because the status, the row count and the scroll range all depend on the result.
// Without a result the body is cleared, and either another pass is requested or the reason is
// shown; otherwise the visible rows are drawn in both the fixed and the scrolled area.
int DrawHeapList(WindowRecord& w) {
  HeapList* h = Of(w);
  if (!h) return 1;
  const bool ready = Scan(*h);
  UpdateStatus(w, *h);
  if (w.redraw & (kRedrawFull | kRedrawPartial)) DrawHeader(FixedWidth());
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int y0 = c.firstLine;
  const int visible = std::max(c.lastLine - c.firstLine + 1, 0);
  if (!ready) {
    WIN_SetAttribute(kAttrBody);
    WIN_ClearArea();
    // No message means only the slice ended. A failed scan does not ask for further passes here,
    // so an unreadable target is not polled by this window.
    if (h->message.empty()) {
      // More of the chain in the next pass.
      w.redraw |= kRedrawFull;
      WIN_KeepUpdating(w);
      return -1;
    }
    // A program without the list says so in the window itself (the status
    // text is short); a failed read keeps its message in the status.
    if (h->message == kNoHeadText) {
      WIN_GoTo(0, y0);
      WIN_SetAttribute(kAttrNotice);
      WIN_PutString(kNoHeadLine);
      w.contentHeight = 1;
    }
    return 1;
  }
  const auto count = static_cast<int>(ViewSize(*h));
  w.contentHeight = count;
  int top = w.geometry.scrollLine;
  // Selects the first row whose range holds the tracked address and centres it: with 20 visible
  // lines, row 37 gives top 27 and row 5 gives top 0. The address is dropped afterwards even
  // without a match, so later scrolling by the user is left alone.
  if (h->trackAddress.access != 0) {
    for (int i = 0; i < count; ++i) {
      const HeapBlockEntry& e = ViewRow(*h, static_cast<std::uint32_t>(i));
      if (e.dataStart <= h->trackAddress.offset && h->trackAddress.offset <= e.dataEnd) {
        h->selected = i;
        top = std::max(0, i - visible / 2);
        w.geometry.scrollLine = top;
        break;
      }
    }
    h->trackAddress = AddressValue{};
  }
  // The list may have become shorter since the last draw. The outer maximum keeps the range valid
  // for an empty list.
  top = std::clamp(top, 0, std::max(count - 1, 0));
  const int fixed = FixedWidth();
  for (int line = 0; line < visible; ++line) {
    const int n = top + line;
    if (n >= count) break;
    const HeapBlockEntry& e = ViewRow(*h, static_cast<std::uint32_t>(n));
    const bool selected = n == h->selected;
    const std::uint32_t attribute = selected ? kAttrBodyMarked : kAttrBody;
    char text[96];
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(attribute);
    const int m = EMU_FormatAddressRangeField(text, AddressValue{e.dataStart, h->access},
                                              AddressValue{e.dataEnd, h->access});
    WIN_PutText(text, m);
    WIN_SetColumn(fixed - 1);
    WIN_PutChar(0x10);
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(attribute);
    WIN_PrintDec10(e.size);
    WIN_PrintDecimalMark();
    WIN_PutCell(kCellSeparator);
    // The error texts take the places of minimum and maximum, and the third field stays blank, so
    // the caller column does not shift.
    if (e.errors) {
      WIN_SetAttribute(kAttrError);
      PutField((e.errors & kAllocHeadError) ? "ERROR HEAD " : "");
      PutField((e.errors & kAllocTailError) ? "ERROR TAIL " : "");
      WIN_SetAttribute(attribute);
      PutField("");
    } else if (h->order >= 4 && e.blocks > 1) {
      PutField(Decimal(e.minSize));
      PutField(Decimal(e.maxSize));
      PutField(Decimal(e.blocks));
    } else {
      PutField("");
      PutField("");
      PutField("");
    }
    const AddressValue caller{e.caller, h->access};
    const int k = EMU_FormatAddress(text, &caller);
    WIN_PutText(text, k);
    WIN_PutChar(' ');
    SYM_PrintAddressSymbol(caller, kSymbolWidth);
    WIN_ClearToEol(attribute | ' ');
  }
  WIN_SelectArea(kAreaBody);
  // The first line below the rows: with 5 rows from the top and 20 visible lines this is y0 + 5.
  // The fixed area is cleared from the same line.
  WIN_GoTo(0, y0 + std::max(0, std::min(visible, count - top)));
  WIN_SetAttribute(kAttrBody);
  WIN_ClearRest();
  WIN_SelectArea(kAreaLeftHeader);
  WIN_GoTo(0, y0 + std::max(0, std::min(visible, count - top)));
  WIN_ClearRest();
  WIN_SelectArea(kAreaBody);
  WIN_SetLineScrollRaw(count, top, std::max(visible, 1));
  return count > visible ? 2 : 1;
}

void UpdateHeapList(WindowRecord& w) {
  HeapList* h = Of(w);
  if (!h) return;
  w.redraw |= kRedrawFull;
  // Only a run or changed registers make the scan stale; other updates redraw the rows already
  // collected.
  if (EMU_UpdateFlags() & (kUpdRegisters | kUpdRan)) {
    h->complete = false;
    h->stopped = false;
    h->resume = 0;
  }
  // Follows a selection made elsewhere, not one from this window, which would move the list under
  // the user. The address is only stored here; the draw looks for it once the rows are ready.
  if (h->track && WIN_Current() != &w) {
    const SelectedAddress& s = EMU_Selection();
    if (s.state != kSelNone && s.window != w.number) h->trackAddress = s.address;
  }
}

// The selection info: the selected block's data start and its symbol.
void HeapListStatus() {
  WindowRecord* w = WIN_FocusWindow();
  HeapList* h = w ? Of(*w) : nullptr;
  if (!h || h->selected < 0 || h->selected >= static_cast<int>(ViewSize(*h))) return;
  const HeapBlockEntry& e = ViewRow(*h, static_cast<std::uint32_t>(h->selected));
  const AddressValue start{e.dataStart, h->access};
  EMU_PrintAddress(start);
  char symbol[256];
  const int n = SYM_CopySymbolName(symbol, start, start.offset, -1, 200);
  if (n > 0) {
    WIN_PutString("  ");
    WIN_PutText(symbol, n);
  }
}

void CloseHeapList(WindowRecord& w) {
  HeapList* h = Of(w);
  if (!h) return;
  // Erasing the owner frees the list and its tool row. From then on Of gives null for this window.
  std::erase_if(g.lists, [h](const std::unique_ptr<HeapList>& l) { return l.get() == h; });
}

// Codes 2 and 4 select the row under the pointer, and 4 also opens a source listing at the caller.
// Code 100 passes the selected block on as the tracked program and data address.
int HeapListEvent(WindowRecord& w, int code) {
  HeapList* h = Of(w);
  if (!h) return 0;
  if (code == kElementUsed) return WIN_ElementCommand(w, code);
  if (code == 2 || code == 4) {
    const WinPointer& p = WIN_Pointer();
    const int n = w.geometry.scrollLine + p.line;
    if (p.outside || n < 0 || n >= static_cast<int>(ViewSize(*h))) return 0;
    h->selected = n;
    const HeapBlockEntry& e = ViewRow(*h, static_cast<std::uint32_t>(n));
    h->selectedCaller = AddressValue{e.caller, h->access};
    w.redraw |= kRedrawFull;
    if (code == 4) {
      // The list starts at the source line that holds the call.
      AddressValue at = h->selectedCaller;
      if (const LineRecord* line = SYM_FindLineRecord(at)) {
        // The start of the line record is used only if its range really contains the caller;
        // otherwise the listing starts at the caller itself.
        if (line->start <= at.offset && at.offset <= line->end) at.offset = line->start;
      }
      if (EMU_RunState() != 0) at.access |= 0x80000000u;
      char text[64];
      const int k = EMU_FormatAddress(text, &at);
      const std::string command = "Data.List " + std::string(text, static_cast<std::size_t>(k)) + " /T";
      WIN_ExecWindowCommand(command.c_str());
    }
    return 1;
  }
  if (code == 100 && h->selected >= 0) {
    const HeapBlockEntry& e = ViewRow(*h, static_cast<std::uint32_t>(h->selected));
    const AddressValue data{e.dataStart, h->access};
    EMU_SetTrackProgramAddress(&h->selectedCaller);
    EMU_SetTrackDataAddress(&data);
    return 1;
  }
  return 0;
}

int SetOrder(std::uintptr_t value) {
  g.pending.order = static_cast<int>(value);
  return 1;
}
int SetTrack(std::uintptr_t) {
  g.pending.track = true;
  return 1;
}
int SetGuard(std::uintptr_t) {
  const std::size_t at = CBF_ParseCursor();
  // The option without a value sets the guard to 0, which turns off both guard checks and places
  // the data directly after the header.
  if (CBF_ValueArg(" <guard> ") == static_cast<int>(kParEmpty)) {
    g.pending.guard = 0;
    return 1;
  }
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v < 0) {
    // Going back to the saved position lets the error refer to the value just parsed.
    CBF_SetParseCursor(at);
    CBF_ErrValueTooSmall();
  }
  if (v > kAllocMaxGuard) {
    CBF_SetParseCursor(at);
    CBF_ErrValueTooLarge();
  }
  g.pending.guard = static_cast<int>(v);
  return 1;
}

// The number in an order entry is handed to SetOrder and must match the cases in SortRows and the
// names in OrderName.
CommandEntry g_options[] = {
    {kCmdOption, "TI", "TIME", "  TIme   ", 0, &SetOrder, nullptr},
    {kCmdOption, "A", "ADDRESS", " Address ", 1, &SetOrder, nullptr},
    {kCmdOption, "C", "CALLER", " Caller  ", 2, &SetOrder, nullptr},
    {kCmdOption, "S", "SIZE", "  Size   ", 3, &SetOrder, nullptr},
    {kCmdOption, "SC", "SUMCALLER", "SumCaller", 4, &SetOrder, nullptr},
    {kCmdOption, "SS", "SUMSIZE", " SumSize ", 5, &SetOrder, nullptr},
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &SetTrack, nullptr},
    {kCmdOption, "G", "GUARD", "  Guard  ", 0, &SetGuard, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// Reads one header with its head guard, then the tail guard behind the data. Returns 1 on success,
// otherwise the status of the failed step; the outputs may already be written when the tail fails,
// so callers must use them only after a 1.
int ALLOC_ReadBlockHeader(const AddressValue& address, int headerSize, int guard, std::uint32_t* next,
                          std::uint32_t* caller, std::uint32_t* size, std::uint32_t* errors) {
  guard = std::clamp(guard, 0, kAllocMaxGuard);
  headerSize = headerSize > 16 ? 32 : 16;
  // The first of the four fields is not used. With a width of 4, next is at offset 4, caller at 8
  // and size at 12; with a width of 8 they are at 8, 16 and 24.
  const int width = headerSize / 4;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(headerSize + guard));
  int st = ReadBytes(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (st != 1) return st;
  *next = Field(bytes.data() + width, width);
  *caller = Field(bytes.data() + 2 * width, width);
  *size = Field(bytes.data() + 3 * width, width);
  *errors = GuardIntact(bytes.data() + headerSize, guard) ? 0 : kAllocHeadError;
  // Computed in 64 bits so that a damaged size cannot wrap to a low address. For a block at 0x1000
  // with header and guard of 16 and size 0x20, the tail guard starts at 0x1040.
  const std::uint64_t tailStart = std::uint64_t{address.offset} + static_cast<std::uint32_t>(headerSize + guard) + *size;
  if (tailStart + static_cast<std::uint32_t>(guard) > 0x100000000ull) return EMU_ReportError(16);
  AddressValue tail = address;
  tail.offset = static_cast<std::uint32_t>(tailStart);
  // The buffer is used again for the tail; it is large enough because it held the header as well
  // as a guard.
  st = ReadBytes(tail, bytes.data(), static_cast<std::uint32_t>(guard));
  if (st != 1) return st;
  // A block with both guards damaged reports the tail only.
  if (!GuardIntact(bytes.data(), guard)) *errors = kAllocTailError;
  return 1;
}

int ALLOC_CmdAllocList(std::uintptr_t) {
  // Options left from an earlier command must not carry over, so the defaults are restored before
  // parsing.
  g.pending = Pending{};
  const int kind = CBF_GetAddressArgument(0x100 | kAdrEmpty | kAdrOption);
  const bool given = kind == static_cast<int>(kParAddress);
  const AddressValue start = given ? EMU_ResultAddress() : AddressValue{};
  CBF_Options(g_options);
  CBF_EndOfArgs();
  auto list = std::make_unique<HeapList>();
  list->order = g.pending.order;
  list->track = g.pending.track;
  list->guard = g.pending.guard;
  list->startGiven = given;
  list->start = start;
  const int fixed = FixedWidth();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefElements, fixed, 2, fixed, 1, sizeof(HeapList*));
  // The list is still owned by the local pointer here and is freed on this return.
  if (!w) return 1;
  *static_cast<HeapList**>(w->Private()) = list.get();
  list->number = w->number;
  BuildToolRow(*w, *list);
  // The list must be registered and the draw function set before the window opens, because Of
  // needs both to find it.
  g.lists.push_back(std::move(list));
  w->draw = &DrawHeapList;
  w->update = &UpdateHeapList;
  w->close = &CloseHeapList;
  w->elementCommand = &HeapListEvent;
  w->statusPainter = &HeapListStatus;
  w->localTables[0] = EMU_AddressPopupMenu;
  w->contentWidth = kContentWidth;
  w->contentHeight = 0;
  WIN_Open();
  return 1;
}

// Reports the shared counter, which restarts with each new scan in any window and grows while that
// scan runs.
void ALLOC_FnErrors(void* result, const void* const*) { ZevResult64(result, static_cast<std::uint64_t>(g.errorCounter)); }
int ALLOC_ErrorCount() { return g.errorCounter; }

// A null info only asks whether the window is a heap list. The row count is 0 until the scan has
// ended, even if the index of the previous scan is still there.
bool ALLOC_WindowInfo(const WindowRecord& window, HeapListInfo* info) {
  const HeapList* h = Of(window);
  if (!h) return false;
  if (info) {
    info->complete = h->complete;
    info->stopped = h->stopped;
    info->stopAddress = h->stopAddress;
    info->order = h->order;
    info->guard = h->guard;
    info->errors = h->errors;
    info->blocks = h->blocks;
    info->total = h->total;
    info->rows = (h->complete || h->stopped) ? static_cast<int>(ViewSize(*h)) : 0;
    info->selected = h->selected;
  }
  return true;
}

// The pointer leads into the list's own tables and is valid only until the next scan clears them
// or the window closes.
const HeapBlockEntry* ALLOC_Row(const WindowRecord& window, int n) {
  const HeapList* h = Of(window);
  if (!h || n < 0 || n >= static_cast<int>(h->index.size())) return nullptr;
  return &ViewRow(*h, static_cast<std::uint32_t>(n));
}
