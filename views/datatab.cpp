// Data.TABle, Data.BDTAB, Data.CHAIN, Data.REF and Data.Print: the
// commands, their windows and the walk along a linked list.
#include "views/datatab.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "cpu/dis.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "symbols/dwtype.h"
#include "views/datamem.h"
#include "views/datarec.h"
#include "views/dataview.h"
#include "views/register.h"
#include "views/varwin.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// The address or range of TABle and BDTAB, and the node address of CHAIN.
constexpr std::uint32_t kRangeFlags = 0x3300;
// DATA_ChainCommand parses the head with these flags and ReevaluateHead parses the kept text with
// them again, so that both readings of the same text accept the same forms.
constexpr std::uint32_t kAddressFlags = 0x1100;
// The head text of a CHAIN must stay below this length, so 255 characters is the longest accepted.
constexpr std::size_t kTextMax = 256;
// The default column of TABle: the record's first 16 bytes as one DUMP line.
constexpr std::uint32_t kDefaultDumpBytes = 16;
constexpr int kDefaultDumpWidth = 49;
// Bytes of code read at the program counter for Data.REF.
constexpr std::uint32_t kRefCodeBytes = 32;

// The kind steers the shared handlers below; the draw handler is chosen separately when the window
// opens, and the two must agree.
enum class Kind { Table, Bdtab, Chain, Ref, Print };

// The state of one window. g_registry owns it, and the window's private block holds only a raw
// pointer to it, which PartOf reads back.
struct RecordWindow {
  Kind kind = Kind::Table;
  RecordLayout layout;
  std::vector<RecordColumn> columns;
  // The index label or descriptor line is not counted here; LinesPer adds it. REF and Print have
  // no such line and use this number as the whole content height.
  std::uint32_t linesPerRecord = 0;  // element lines of a record, node or buffer
  // For a CHAIN this differs from head once Partial has started the walk at a later node.
  AddressValue base{};               // the first record or descriptor; CHAIN: the first node of the walk
  AddressValue end{};
  bool hasEnd = false;
  // SizeArgument lets only values above 0 through, which TableRecords needs because it divides by
  // this.
  std::uint32_t recordSize = 0;  // TABle, BDTAB
  // CHAIN: the list head as given, the link, the scan mode, the walk and
  // the index of its first node (Partial starts a walk inside the list).
  AddressValue head{};
  std::uint32_t linkOffset = 0;
  std::uint32_t pointerSize = 4;
  int scan = kVarScanAuto;
  ChainWalk walk;
  std::uint64_t firstIndex = 0;
  // The head expression as typed, without trailing blanks. It is evaluated again on each draw when
  // reevaluate is set, so the list follows a head that depends on a variable.
  std::string addressText;
  bool reevaluate = false;
  // Track mode and the address followed.
  bool track = false;
  // A request for one draw: set when the tracked address changes, cleared by CentreTable.
  // Otherwise each redraw would pull the page back and the user could not scroll away.
  bool centre = false;
  AddressValue tracked{};
  // REF: the address analysed last, and the emulation bit of the
  // command's address that the memory references take.
  // The registers it was analysed with: where they changed, the same
  // instruction refers to other places.
  bool refKnown = false;
  AddressValue refAddress{};
  AccessWord refEmulation = 0;
  bool refRegistersKnown = false;
  std::array<std::uint32_t, 32> refRegisters{};
  // Taken from the body area by BeginBody on each draw, so it is 0 until the window has been drawn
  // once.
  int visible = 0;
  // Which record line stands on which screen line, from the last draw. Register lines store a
  // pointer to their column here, so the map must be cleared after the columns have moved and
  // before it is used again.
  RecordLineMap map;
  // The window's geometry points straight at these entries, so the vector must not be resized
  // while the window is open.
  std::vector<ElementEntry> band;
};

// Each part is allocated on its own, so the pointers held by the windows stay valid when this
// vector grows or an element is erased.
struct Registry {
  std::vector<std::unique_ptr<RecordWindow>> parts;
};
Registry g_registry;
void RegistryReset() { g_registry = Registry{}; }
KvnResetRegistration g_registryReset(RegistryReset);

// The draw handler identifies the window type, and only then may the private block be read as a
// RecordWindow pointer. A further draw handler has to be added here, or PartOf returns null and
// the shared handlers ignore its window.
bool IsRecordWindow(const WindowRecord& w) {
  return (w.draw == &DATA_DrawTableWindow || w.draw == &DATA_DrawBdtabWindow || w.draw == &DATA_DrawChainWindow ||
          w.draw == &DATA_DrawRefWindow || w.draw == &DATA_DrawPrintWindow) &&
         w.privateSize >= sizeof(RecordWindow*) && w.privateBlock;
}

// Null for a foreign window and for one whose part was released by CloseRecordWindow; callers have
// to test for it.
RecordWindow* PartOf(WindowRecord* w) {
  if (!w || !IsRecordWindow(*w)) return nullptr;
  return *static_cast<RecordWindow**>(w->Private());
}

// The label line plus the element lines: with 3 element lines a record takes 4. A record without
// columns still takes 1, so callers can divide by the result.
std::uint32_t LinesPer(const RecordWindow& r) { return r.linesPerRecord + 1; }

// Also used for scroll positions, since both are ints while the line counts are 64-bit and may be
// as large as the type allows.
int ContentHeight(std::uint64_t lines) {
  return static_cast<int>(std::min<std::uint64_t>(lines, static_cast<std::uint64_t>(kWinScrollMax)));
}

// The records of a TABle: known for a range, else unknown (the largest count).
std::uint64_t TableRecords(const RecordWindow& r) {
  // With no end known, the drawing loop stops at the top of the 32-bit address space instead of at
  // a record count.
  if (!r.hasEnd) return std::numeric_limits<std::uint64_t>::max();
  // The end address is inclusive and a record covered in part counts as a whole one. From 0x1000
  // to 0x10FF with size 0x10 this gives (0xFF + 0x10) / 0x10 = 16 records; an end of 0x1100 gives
  // 17.
  const std::uint64_t span = static_cast<std::uint64_t>(r.end.offset) - r.base.offset;
  return (span + r.recordSize) / r.recordSize;
}

// The number of lines of a TABle is known for a range of at most
// 0x7FFFFFFE lines.
bool TableLengthKnown(const RecordWindow& r) {
  // The limit is divided rather than the record count multiplied, so nothing can overflow. At 4
  // lines per record up to 0x1FFFFFFF records count as known.
  return r.hasEnd && TableRecords(r) <= 0x7FFFFFFEull / LinesPer(r);
}

// Both ends are included, and nothing happens when from is above to. The draw handlers rely on
// this when the page is already full and they pass the line after the last one.
void ClearLines(int from, int to) {
  WIN_SetAttribute(kAttrBody);
  for (int line = from; line <= to; ++line) {
    WIN_GoTo(0, line);
    WIN_ClearToEol(kAttrBody | ' ');
  }
}

// Draws the columns of one record, node or buffer at its address, the
// element lines from line on (those within the visible lines).  1, or the
// painter's result when it drew nothing more.
int DrawColumns(RecordWindow& r, std::uint32_t at, AccessWord access, std::int64_t line, const OutputCursor& c) {
  for (const RecordColumn& col : r.columns) {
    const std::int64_t k0 = std::max<std::int64_t>(0, c.firstLine - line);
    const std::int64_t k1 = std::min<std::int64_t>(col.count, static_cast<std::int64_t>(c.lastLine) - line + 1);
    if (k1 > k0) {
      // Here the column's start is an offset within the record, and skipped elements move the
      // address on by their size. The sum wraps at 32 bits.
      const AddressValue first{at + col.start + static_cast<std::uint32_t>(k0) * col.size, access};
      const int status = DATA_DrawRecordColumn(r.layout, col, first, static_cast<std::uint32_t>(k1 - k0),
                                               static_cast<int>(line + k0), c.firstLine, r.map);
      if (status != 1) return status;
    }
    // The line moves on for columns that were not drawn too, so later columns keep their place.
    line += col.count;
  }
  return 1;
}

// The body of a window whose drawing failed: -1 redraws it whole; 0 (the
// notice "too large" stands) ends the pass.
int Failed(WindowRecord& w, int status) {
  if (status == 0) return 1;
  w.redraw |= kRedrawFull;
  return -1;
}

void BeginBody(WindowRecord& w, RecordWindow& r) {
  DATA_DrawRecordHeader(r.layout);
  WIN_SelectArea(kAreaBody);
  // Drops the lines of the previous draw, along with the column pointers kept in them.
  r.map.Clear();
  const OutputCursor& c = WIN_Cursor();
  r.visible = std::max(c.lastLine - c.firstLine + 1, 0);
  w.contentWidth = DATA_RecordContentWidth(r.layout);
}

// After the lines of the page: the symbols behind the widest value.
void EndBody(WindowRecord& w, RecordWindow& r) {
  // The content width set by BeginBody is computed again here, after the line ends have been
  // finished.
  DATA_FinishRecordLines(r.layout, r.map, WIN_Cursor().firstLine);
  w.contentWidth = DATA_RecordContentWidth(r.layout);
}

// Track mode of TABle and BDTAB: the record of the tracked address in the
// middle of the page.
void CentreTable(WindowRecord& w, RecordWindow& r) {
  if (!r.centre || !r.track) return;
  // Cleared before the range test, so an address outside the table is dropped once and not tried
  // again on each redraw.
  r.centre = false;
  if (r.tracked.offset < r.base.offset || (r.hasEnd && r.tracked.offset > r.end.offset)) return;
  const std::uint64_t record = (r.tracked.offset - r.base.offset) / std::max<std::uint32_t>(r.recordSize, 1);
  const std::int64_t line = static_cast<std::int64_t>(record * LinesPer(r)) - r.visible / 2;
  w.geometry.scrollLine = ContentHeight(static_cast<std::uint64_t>(std::max<std::int64_t>(line, 0)));
}

// ---- The walk of a CHAIN ---------------------------------------------------------------------------

std::uint32_t ScanBudget(const RecordWindow& r) {
  // Only Auto gets the short drawing budget; Full and Partial both get the long one.
  return r.scan == kVarScanAuto ? kVarDrawBudgetMs : kVarFullChainBudgetMs;
}

// The three fields have to change together, since node i of the walk is shown as index firstIndex
// + i. The old walk is replaced, so references to its nodes must not be used after this call.
void RestartWalk(RecordWindow& r, const AddressValue& from, std::uint64_t index) {
  r.base = from;
  r.firstIndex = index;
  r.walk = ChainWalk(from, r.linkOffset, r.pointerSize);
}

// The kept address text evaluated again; a new head restarts the walk.
bool ReevaluateHead(RecordWindow& r) {
  // On failure the old head and its walk are left as they are, and the caller reports the message.
  const int kind = CBF_EvaluateAddressText(r.addressText.c_str(), kAddressFlags);
  if (kind == 0) return false;
  AddressValue a = EMU_ResultAddress(0);
  // The emulation bit always comes from the present head, so the evaluated text cannot switch it.
  a.access = (a.access & ~kAccessE) | (r.head.access & kAccessE);
  // The walk survives an unchanged head. Restarting it on each draw would throw away the nodes
  // counted so far, and a long list would never be counted to its end.
  if (a.offset != r.head.offset || a.access != r.head.access) {
    r.head = a;
    RestartWalk(r, a, 0);
  }
  return true;
}

// ---- The references of REF ----------------------------------------------------------------------

bool SameColumn(const RecordColumn& a, const RecordColumn& b) {
  // Format and element size take no part in the comparison, so a location that is already shown is
  // not added again merely for another width.
  return a.registerNumber == b.registerNumber && a.start == b.start && a.end == b.end && a.access == b.access &&
         a.count == b.count;
}

// A reference as a column: a register, or one element of memory in the
// reference's width (ASCII for a byte, hex otherwise, the target's order).
RecordColumn ReferenceColumn(const DisReference& ref, AccessWord emulation) {
  // An access of 0 marks a register, and the address field then holds its number. Start and end
  // take the number as well.
  if (ref.access == 0) {
    RecordColumn c;
    c.registerNumber = static_cast<int>(ref.address);
    c.start = c.end = ref.address;
    c.kind = kViewHex;
    c.size = ref.width;
    return c;
  }
  // The address is resolved as a data access from 0 instead of taking the reference's own access;
  // the emulation bit of the command's address is added afterwards.
  AddressValue a{ref.address, 0};
  EMU_ResolveDataAccess(&a);
  a.access |= emulation;
  ViewFormat format;
  // The width goes into the format word from bit 12 up: a reference of 2 bytes gives kViewHex |
  // 0x2000.
  format.word = (ref.width == 1 ? kViewAscii : kViewHex) | (ref.width << 12);
  return DATA_MakeColumn(a.offset, a.offset, true, a.access, format);
}

// The references of the instruction become the first columns, in their
// order; a column shown already is not repeated, and the oldest drop out
// beyond the most a window keeps.
void AddReferences(RecordWindow& r, const AddressValue& at, std::span<const std::uint8_t> code,
                   const std::uint32_t* registers) {
  DisReference refs[kDisReferenceMax];
  const std::size_t n = DIS_MemoryReferences(at, code, registers, refs);
  std::vector<RecordColumn> added;
  for (std::size_t i = 0; i < n; ++i) {
    const RecordColumn c = ReferenceColumn(refs[i], r.refEmulation);
    const auto same = [&](const RecordColumn& o) { return SameColumn(o, c); };
    if (std::none_of(r.columns.begin(), r.columns.end(), same)) added.push_back(c);
  }
  // New references go in front, so the oldest columns stand at the back, where the resize cuts
  // them off. Inserting may move the columns, which makes pointers in the line map stale until
  // BeginBody clears it.
  r.columns.insert(r.columns.begin(), added.begin(), added.end());
  if (r.columns.size() > static_cast<std::size_t>(kRecordColumnMax)) r.columns.resize(kRecordColumnMax);
  // In a REF window each column takes exactly one line, whatever its kind.
  r.linesPerRecord = static_cast<std::uint32_t>(r.columns.size());
}

// A register line of REF: the register's name where the address stands
// and its value from the register cache in the register's size.
void DrawRegisterLine(const RecordLayout& layout, const RecordColumn& c, int line, int top, RecordLineMap& map) {
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEol(kAttrBody | ' ');
  WIN_SetColumn(kRecordMarksWidth);
  const char* name = REG_NameOfNumber(c.registerNumber);
  WIN_PutString(name ? name : "");
  const int value = DATA_RecordDataColumn() + layout.dataWidth;
  WIN_SetColumn(value);
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  std::uint64_t v = 0;
  char text[32];
  // A missing or invalid register context and a failed read all end in question marks, two per
  // byte. A 4-byte register shows 0x1F as 0000001F, or eight question marks when it cannot be
  // read.
  if (regs && EMU_ContextValid(regs) && REG_GetRegister(regs, c.registerNumber, &v) > 0) {
    std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * c.size), static_cast<unsigned long long>(v));
  } else {
    std::snprintf(text, sizeof text, "%s", std::string(2 * c.size, '?').c_str());
  }
  WIN_PutString(text);
  // The stored line points at the column itself, so c must be the element inside the window's
  // column list and not a copy.
  RecordLine drawn{AddressValue{c.start, 0}, &c};
  drawn.valueLength = std::max(WIN_Cursor().column - value, 0);
  WIN_ClearToEol(kAttrBody | ' ');
  // The map counts from the top of the page, not from the first content line.
  map.Set(line - top, drawn);
}

// ---- Window handlers ---------------------------------------------------------------------------

void UpdateRecordWindow(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return;
  const std::uint32_t flags = EMU_UpdateFlags();
  if (flags & (kUpdMemory | kUpdRan | kUpdRunning2 | kUpdRegisters)) {
    // A CHAIN restarts at base with its old firstIndex, not at head, so a partial walk keeps its
    // position and numbering. A change of registers alone redraws without walking again.
    w.redraw |= kRedrawPartial;
    // The links may have changed: the list is walked again.
    if (r->kind == Kind::Chain && (flags & (kUpdMemory | kUpdRan))) RestartWalk(*r, r->base, r->firstIndex);
  }
  if (!r->track) return;
  AddressValue a;
  if (!DATA_TrackedAddress(w, &a)) return;
  // The same address again asks for nothing, which leaves the page where the user scrolled it.
  if (a.offset == r->tracked.offset && a.access == r->tracked.access) return;
  r->tracked = a;
  r->centre = true;
  w.redraw |= kRedrawPartial;
}

void CloseRecordWindow(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return;
  *static_cast<RecordWindow**>(w.Private()) = nullptr;
  // The window's pointer is cleared before the part is destroyed, so PartOf gives null from here
  // on and a late handler call does nothing.
  auto& parts = g_registry.parts;
  parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const auto& p) { return p.get() == r; }), parts.end());
}

int RecordEvent(WindowRecord& w, int code) {
  RecordWindow* r = PartOf(&w);
  if (!r) return 0;
  // The pointed line is looked up in the map of the last draw.
  return DATA_RecordWindowEvent(w, code, DATA_PointedRecordLine(w, r->map));
}

// ---- The band of TABle, BDTAB and CHAIN ------------------------------------------------------

int BandValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(e.number);
  RecordWindow* r = PartOf(w);
  if (!r) return 0;
  // The entry's reserved field carries the band element's code.
  const auto what = static_cast<VarBandElement>(e.reserved);
  switch (args.call) {
    case ElementCall::Query:
      // These are the elements that the State call below has an answer for; one added there has to
      // be listed here too.
      return what == kVarBandCheck || what == kVarBandScanFull || what == kVarBandScanPartial ||
                     what == kVarBandScanAuto || what == kVarBandToEnd
                 ? 1
                 : 0;
    case ElementCall::State:
      switch (what) {
        case kVarBandCheck: return r->track ? 1 : 0;
        case kVarBandScanFull: return r->scan == kVarScanFull ? 1 : 0;
        case kVarBandScanPartial: return r->scan == kVarScanPartial ? 1 : 0;
        case kVarBandScanAuto: return r->scan == kVarScanAuto ? 1 : 0;
        // The last record is not known without the number of lines.
        case kVarBandToEnd: return r->kind == Kind::Table && !TableLengthKnown(*r) ? 2 : 0;
        default: return 0;
      }
    case ElementCall::Text:
      switch (what) {
        case kVarBandIndex: return WIN_PutElementText(args, DATA_RecordIndexText(*w));
        case kVarBandCount:
          return WIN_PutElementText(args, r->kind == Kind::Chain ? std::to_string(r->walk.Nodes().size()) : "");
        default: return WIN_PutElementText(args, e.entry ? e.entry->label : "");
      }
    case ElementCall::Command: {
      // A missing text is read as an empty one.
      const std::string_view text = args.text ? args.text : "";
      switch (what) {
        case kVarBandIndex: {
          // Text that does not parse and negative numbers are ignored, and the window is still
          // redrawn.
          std::int32_t n = 0;
          int radix = 10;
          if (VAR_ParseIndexText(text, n, radix) && n >= 0) DATA_RecordGoToIndex(*w, n);
          break;
        }
        case kVarBandToFirst: DATA_RecordToFirst(*w); break;
        case kVarBandToEnd: DATA_RecordToEnd(*w); break;
        case kVarBandCheck:
          // Switching tracking on also asks for centring at the next draw; switching it off
          // withdraws a request still waiting.
          r->track = !r->track;
          r->centre = r->track;
          break;
        case kVarBandScanFull: DATA_ChainScanMode(*w, kVarScanFull); break;
        case kVarBandScanPartial: DATA_ChainScanMode(*w, kVarScanPartial); break;
        case kVarBandScanAuto: DATA_ChainScanMode(*w, kVarScanAuto); break;
        case kVarBandFind:
          if (r->kind == Kind::Chain) {
            CBF_ExecuteIn("D.CHAINFIND ", DATA_ChainFindText(*w).c_str(), -1);
          } else {
            AddressValue start{w->geometry.scrollLine / static_cast<int>(LinesPer(*r)) * r->recordSize +
                                   r->base.offset,
                               r->base.access};
            const AddressValue last = r->hasEnd ? r->end : AddressValue{0xFFFFFFFFu, r->base.access};
            // A page scrolled past the end of the range searches from the base instead.
            if (start.offset > last.offset) start = r->base;
            DATA_OpenFindDialog(&start, last);
          }
          break;
        default: return 0;
      }
      w->redraw |= kRedrawFull;
      return 0;
    }
    default: return 0;
  }
}

// ---- Command parts -------------------------------------------------------------------------

// Defines and opens the window of a part; false when an open window was
// raised instead.
bool OpenWindow(std::unique_ptr<RecordWindow> part, WinDrawHandler draw, const char* helpKey, bool band) {
  const std::uint32_t flags = kDefReusable | kDefTextPane | (band ? kDefElements : 0);
  // The private block has room for one pointer only. When no window comes back, the part is still
  // owned by the parameter and is freed on return.
  WindowRecord* w = WIN_Define(flags, 0, 2, 0, 1, sizeof(RecordWindow*));
  if (!w) return false;
  // Taken before the move, which leaves part empty.
  RecordWindow* raw = part.get();
  g_registry.parts.push_back(std::move(part));
  *static_cast<RecordWindow**>(w->Private()) = raw;
  // PartOf recognises the window by this handler, so it has to be set before any shared handler
  // can find the part.
  w->draw = draw;
  w->update = &UpdateRecordWindow;
  w->close = &CloseRecordWindow;
  w->elementCommand = &RecordEvent;
  w->statusPainter = &DATA_RecordStatusPainter;
  w->helpKey = helpKey;
  w->localTables[0] = EMU_AddressPopupMenu;
  MENU_RegisterTableBlock(EMU_AddressPopupMenu, "EMU:DATA");
  if (band) {
    VAR_PutListBand(raw->band, w->number, raw->kind == Kind::Chain, raw->kind == Kind::Chain ? nullptr : "Track",
                    &BandValue);
    // Set after VAR_PutListBand has filled the vector, because filling may move its storage.
    w->geometry.elements = raw->band.data();
    w->geometry.elementMask = 0xFFFFFFFFu;
  }
  // Opened last, when the handlers, the part and the band are all in place.
  WIN_Open();
  return true;
}

std::unique_ptr<RecordWindow> NewPart(Kind kind) {
  auto r = std::make_unique<RecordWindow>();
  r->kind = kind;
  return r;
}

// What the options left: the marks column and the track mode.
void TakeOptions(RecordWindow& part) {
  RecordWindow* r = &part;
  // Marks chosen by an option win; without them the breakpoint marks are shown.
  r->layout.marks = DATA_PendingMarks() ? DATA_PendingMarks() : DATA_BreakpointMarks();
  r->layout.markMask = DATA_PendingMarkMask();
  r->track = DATA_PendingTrack();
  // With tracking on and an address already selected, the first draw centres on it without waiting
  // for the next selection.
  if (r->track && EMU_Selection().lastValid) {
    r->tracked = EMU_Selection().last;
    r->centre = true;
  }
}

// A size argument that must be above 0: the record or descriptor size.
std::uint32_t SizeArgument(const char* label) {
  CBF_SkipBlanks();
  // Remembered after the blanks, so that an error is reported at the argument itself.
  const std::size_t at = CBF_ParseCursor();
  CBF_NeedArg();
  CBF_ValueArg(label);
  // Read as signed: a value with bit 63 set counts as negative and is refused as too small, not as
  // too large.
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (CBF_ArgResult().type == kParEmpty || v <= 0) {
    CBF_SetParseCursor(at);
    CBF_Error("##cbf_valtoosmall");
  }
  if (v > 0xFFFFFFFFll) {
    CBF_SetParseCursor(at);
    CBF_ErrValueTooLarge();
  }
  return static_cast<std::uint32_t>(v);
}

void ParseColumnsAndOptions(RecordWindow& r) {
  ViewFormat format;
  // The order matters: the columns come before the options in the command, and TakeOptions reads
  // what CBF_Options left pending. The commands call DATA_ResetRecordOptions first, so nothing
  // carries over from an earlier command.
  r.linesPerRecord = DATA_ParseColumns(r.columns, format);
  CBF_Options(DATA_RecordOptions());
  CBF_EndOfArgs();
  TakeOptions(r);
}

}  // namespace

// ---- The chain walk ---------------------------------------------------------------------------------

ChainWalk::ChainWalk(const AddressValue& head, std::uint32_t linkOffset, std::uint32_t pointerSize)
    : head_(head), linkOffset_(linkOffset), pointerSize_(pointerSize) {
  // Both 0 and 0xFFFFFFFF end a list. Such a head gives a walk that has ended with no nodes, and
  // this keeps Advance from asking for the last node of an empty list.
  if (head.offset == 0 || head.offset == 0xFFFFFFFFu) {
    end_ = ChainEnd::Null;
    return;
  }
  nodes_.push_back(head.offset);
  seen_.insert(head.offset);
}

// Adds nodes until there are n, the list ends or the time is spent. False means the list goes on;
// the next call resumes from the last node found, which is how the redraws count a long list piece
// by piece.
bool ChainWalk::Advance(std::size_t n, std::uint32_t budgetMs) {
  const VarDrawBudget budget(budgetMs);
  // Any size other than 1 or 2 is read as 4 bytes, which also keeps the read within the buffer.
  const std::uint32_t size = pointerSize_ == 1 ? 1 : pointerSize_ == 2 ? 2 : 4;
  const bool little = EMU_IsLittleEndian() != 0;
  while (!Ended() && nodes_.size() < n) {
    // Tested before the next link is read, so the walk never holds more than this many nodes.
    if (nodes_.size() >= kVarChainElementMax) {
      end_ = ChainEnd::Limit;
      break;
    }
    // The link lies linkOffset bytes into the last node, in the head's access class: node 0x2000
    // with offset 4 is read at 0x2004.
    const AddressValue at{nodes_.back() + linkOffset_, head_.access};
    std::uint8_t bytes[4] = {};
    if (EMU_ReadMemory(&at, bytes, size) != 1) {
      end_ = ChainEnd::ReadError;
      break;
    }
    const auto link = static_cast<std::uint32_t>(EMU_DecodeTargetValue(bytes, static_cast<int>(size), little));
    if (link == 0 || link == 0xFFFFFFFFu) {
      end_ = ChainEnd::Null;
      break;
    }
    // An address seen before closes a loop. It is not added a second time, so each node appears
    // once and a circular list still ends.
    if (!seen_.insert(link).second) {
      end_ = ChainEnd::Loop;
      break;
    }
    nodes_.push_back(link);
    // The clock is asked only after each 64th node. The test follows the push, so even a spent
    // budget makes progress and repeated calls reach the end.
    if ((nodes_.size() & 0x3F) == 0 && budget.Spent()) break;
  }
  return Ended();
}

std::uint32_t DATA_ChainPointerSize() {
  const std::uint32_t size = DWARF_PointerSize();
  // An unknown size counts as 4 and a size of 1 is raised to 2. Larger sizes pass unchanged;
  // ChainWalk reads 4 bytes for them.
  return size == 0 ? 4 : std::max<std::uint32_t>(size, 2);
}

// ---- Commands ---------------------------------------------------------------------------------------

int DATA_TableCommand(std::uintptr_t value) {
  DATA_ResetRecordOptions();
  // Both commands share this entry, and the value 1 selects BDTAB.
  const bool bdtab = value == 1;
  auto r = NewPart(bdtab ? Kind::Bdtab : Kind::Table);
  const int kind = CBF_GetAddressArgument(kRangeFlags);
  r->base = EMU_ResultAddress(0);
  r->hasEnd = kind == static_cast<int>(kParAddressRange);
  // Without a range the end merely repeats the base and has no meaning; hasEnd has to be asked
  // first.
  r->end = r->hasEnd ? EMU_ResultAddress(1) : r->base;
  r->recordSize = SizeArgument(" <size>  ");
  ParseColumnsAndOptions(*r);
  // In preview the arguments are parsed, with their errors, but no window opens.
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  // A BDTAB without columns needs no default, since its descriptor lines stand on their own.
  if (r->columns.empty() && !bdtab) {
    // The record's first 16 bytes as one line of hex cells.
    RecordColumn dump;
    dump.kind = kViewDump;
    dump.size = kDefaultDumpBytes;
    // The end is inclusive: bytes 0 to 15 of the record form one element of 16 bytes, hence one
    // line.
    dump.end = kDefaultDumpBytes - 1;
    dump.count = 1;
    r->columns.push_back(dump);
    r->linesPerRecord = 1;
    r->layout.dataWidth = kDefaultDumpWidth;
    r->layout.valueWidth = 0;
  }
  OpenWindow(std::move(r), bdtab ? &DATA_DrawBdtabWindow : &DATA_DrawTableWindow,
             bdtab ? "emu:d.bdtab" : "emu:d.tab", true);
  return 1;
}

int DATA_ChainCommand(std::uintptr_t) {
  DATA_ResetRecordOptions();
  auto r = NewPart(Kind::Chain);
  CBF_SkipBlanks();
  // Start of the head's text, kept so that the expression can be cut out exactly as typed once the
  // parser has passed it.
  const std::size_t textStart = CBF_ParseCursor();
  CBF_NeedArg();
  CBF_GetAddressArgument(kAddressFlags);
  std::string text(CBF_ParseText() + textStart, CBF_ParseCursor() - textStart);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.size() >= kTextMax) {
    CBF_SetParseCursor(textStart);
    CBF_ErrValueTooLarge();
  }
  // Taken while the address is still the last thing parsed; the link argument follows.
  r->reevaluate = PAR_Result().s_variable != 0;
  r->head = EMU_ResultAddress(0);
  EMU_ResolveDataAccess(&r->head);
  r->addressText = text;
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  CBF_NeedArg();
  CBF_ValueArg(" <link>  ");
  // An offset of 0 is accepted: the link is then the first field of the node.
  const std::uint64_t offset = CBF_ArgResult().value;
  if (offset > 0xFFFFFFFFull) {
    CBF_SetParseCursor(at);
    CBF_ErrValueTooLarge();
  }
  r->linkOffset = static_cast<std::uint32_t>(offset);
  ParseColumnsAndOptions(*r);
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  // Track is accepted without effect.
  r->track = false;
  // Has to be set before RestartWalk, which copies it into the walk.
  r->pointerSize = DATA_ChainPointerSize();
  RestartWalk(*r, r->head, 0);
  OpenWindow(std::move(r), &DATA_DrawChainWindow, "emu:d.chain", true);
  return 1;
}

int DATA_RefCommand(std::uintptr_t) {
  DATA_ResetRecordOptions();
  auto r = NewPart(Kind::Ref);
  const int kind = CBF_GetAddressArgument(0x9100);
  if (kind == static_cast<int>(kParAddress)) {
    // The address given is the one analysed until the program counter moves.
    r->refAddress = EMU_ResultAddress(0);
    // Kept apart from refAddress, which changes with each analysis, so the memory columns go on
    // using the bit the command asked for.
    r->refEmulation = r->refAddress.access & kAccessE;
  }
  CBF_Options(DATA_RecordOptions());
  CBF_EndOfArgs();
  TakeOptions(*r);
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  OpenWindow(std::move(r), &DATA_DrawRefWindow, "emu:d.ref", false);
  return 1;
}

int DATA_PrintCommand(std::uintptr_t) {
  DATA_ResetRecordOptions();
  auto r = NewPart(Kind::Print);
  ParseColumnsAndOptions(*r);
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  // Track is accepted without effect.
  r->track = false;
  OpenWindow(std::move(r), &DATA_DrawPrintWindow, "emu:d.p", false);
  return 1;
}

// ---- Drawing ---------------------------------------------------------------------------------------

int DATA_DrawTableWindow(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return 1;
  BeginBody(w, *r);
  CentreTable(w, *r);
  const OutputCursor& c = WIN_Cursor();
  const std::uint64_t per = LinesPer(*r);
  const std::uint64_t records = TableRecords(*r);
  // An unknown length gives the largest number, which ContentHeight cuts to the highest scroll
  // position.
  const std::uint64_t total = TableLengthKnown(*r) ? records * per : std::numeric_limits<std::uint64_t>::max();
  w.contentHeight = ContentHeight(total);
  std::int64_t line = c.firstLine;
  for (std::uint64_t record = static_cast<std::uint64_t>(c.firstLine) / per; line <= c.lastLine && record < records;
       ++record) {
    // Computed in 64 bits, so a record beyond the 32-bit address space is noticed instead of
    // wrapping round to low addresses.
    const std::uint64_t at = r->base.offset + record * r->recordSize;
    if (at > 0xFFFFFFFFull) break;
    const auto first = static_cast<std::int64_t>(record * per);
    if (first >= c.firstLine) DATA_DrawIndexLabel(record, static_cast<int>(first));
    const int status = DrawColumns(*r, static_cast<std::uint32_t>(at), r->base.access, first + 1, c);
    if (status != 1) return Failed(w, status);
    line = first + static_cast<std::int64_t>(per);
  }
  // The lines below the last column's (their count can pass any line number).
  ClearLines(static_cast<int>(std::clamp<std::int64_t>(line, c.firstLine, std::int64_t{c.lastLine} + 1)), c.lastLine);
  EndBody(w, *r);
  WIN_SetAttribute(kAttrPlain);
  return 1;
}

int DATA_DrawBdtabWindow(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return 1;
  BeginBody(w, *r);
  CentreTable(w, *r);
  const OutputCursor& c = WIN_Cursor();
  // Only a descriptor of exactly 16 bytes has the long layout with two buffer pointers; other
  // sizes use the 8-byte layout with one.
  const bool wide = r->recordSize == 16;
  // The columns appear once per buffer. With 3 element lines a descriptor takes 4 lines, or 7 in
  // the long layout.
  const std::int64_t per = 1 + static_cast<std::int64_t>(r->linesPerRecord) * (wide ? 2 : 1);
  const bool little = EMU_IsLittleEndian() != 0;
  const std::uint32_t readSize = wide ? 16 : 8;
  // The loop starts at the first descriptor even when the page is scrolled, because only the
  // descriptors themselves tell where the table ends.
  std::int64_t line = 0;
  std::uint64_t at = r->base.offset;
  bool more = false;
  // The count is capped, since a table without a range and without a last flag would otherwise run
  // on through memory.
  for (std::size_t index = 0; index < kVarChainElementMax; ++index) {
    if (at > 0xFFFFFFFFull || (r->hasEnd && at > r->end.offset)) break;
    if (line > c.lastLine) {
      more = true;
      break;
    }
    const AddressValue d{static_cast<std::uint32_t>(at), r->base.access};
    std::uint8_t b[16] = {};
    // Reads at least what the layout decodes and never more than the 16-byte buffer: 8 bytes for a
    // record size of 4, 12 for 12 and 16 for 64.
    if (EMU_ReadMemory(&d, b, std::max(readSize, std::min<std::uint32_t>(r->recordSize, 16))) != 1) {
      EMU_ShowLastMessage();
      return Failed(w, -1);
    }
    const auto word = [&](int offset, int size) {
      return static_cast<std::uint32_t>(EMU_DecodeTargetValue(b + offset, size, little));
    };
    const std::uint32_t status = wide ? word(0, 4) : word(0, 2);
    // The same flag in both layouts: bit 29 of the 32-bit status word is bit 13 of its upper half.
    const bool last = wide ? (status & (1u << 29)) != 0 : (status & (1u << 13)) != 0;
    if (line + per > c.firstLine) {
      char text[64];
      if (wide) {
        std::snprintf(text, sizeof text, "%08X  %08X %08X %08X %08X", d.offset, status, word(4, 4), word(8, 4),
                      word(12, 4));
      } else {
        std::snprintf(text, sizeof text, "%08X  %04X %04X %08X", d.offset, status, word(2, 2), word(4, 4));
      }
      // The descriptor line can be above the page while its buffer lines are still visible, so it
      // has a test of its own.
      if (line >= c.firstLine) {
        WIN_GoTo(0, static_cast<int>(line));
        WIN_SetAttribute(kAttrBody);
        WIN_PutString(text);
        WIN_ClearToEol(kAttrBody | ' ');
      }
      // The buffer pointer is at byte 4 in the short layout. The long one has two, at bytes 8 and
      // 12, and the second buffer's lines follow the first's.
      int s = DrawColumns(*r, wide ? word(8, 4) : word(4, 4), r->base.access, line + 1, c);
      if (s == 1 && wide)
        s = DrawColumns(*r, word(12, 4), r->base.access, line + 1 + r->linesPerRecord, c);
      if (s != 1) return Failed(w, s);
    }
    line += per;
    at += r->recordSize;
    // Tested after the line has moved on, so the last descriptor is drawn and counted in the
    // height.
    if (last) break;
  }
  // When the page filled before the end was found, one more descriptor is added to the height, so
  // the user can scroll on and the next draw reads further.
  w.contentHeight = ContentHeight(static_cast<std::uint64_t>(line + (more ? per : 0)));
  // The lines below the last column's (their count can pass any line number).
  ClearLines(static_cast<int>(std::clamp<std::int64_t>(line, c.firstLine, std::int64_t{c.lastLine} + 1)), c.lastLine);
  EndBody(w, *r);
  WIN_SetAttribute(kAttrPlain);
  return 1;
}

int DATA_DrawChainWindow(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return 1;
  // Done before any drawing, since a new head replaces the walk that the page shows. When the text
  // cannot be evaluated, nothing is drawn and a full redraw is requested.
  if (r->reevaluate && !ReevaluateHead(*r)) {
    EMU_ShowLastMessage();
    w.redraw |= kRedrawFull;
    return -1;
  }
  BeginBody(w, *r);
  const OutputCursor& c = WIN_Cursor();
  const std::int64_t per = LinesPer(*r);
  // The nodes are counted within the time budget of the scan mode; the
  // next redraw goes on where this one stopped.
  const bool ended = r->walk.Advance(std::numeric_limits<std::size_t>::max(), ScanBudget(*r));
  const std::vector<std::uint32_t>& nodes = r->walk.Nodes();
  const auto counted = static_cast<std::int64_t>(nodes.size());
  // While the end is unknown, one record more than counted is allowed for. Ten nodes at 4 lines
  // give 44 lines, and 40 once the walk has ended.
  w.contentHeight = ContentHeight(static_cast<std::uint64_t>((counted + (ended ? 0 : 1)) * per));
  std::int64_t line = c.firstLine;
  for (std::int64_t index = c.firstLine / per; line <= c.lastLine; ++index) {
    if (index >= counted && ended) break;
    const std::int64_t first = index * per;
    // The label shows the position in the whole list, so a partial walk does not start again at 0.
    if (first >= c.firstLine) DATA_DrawIndexLabel(r->firstIndex + static_cast<std::uint64_t>(index), static_cast<int>(first));
    line = first + per;
    if (index >= counted) {
      // Not reached yet: the index label only.
      ClearLines(static_cast<int>(std::max<std::int64_t>(first + 1, c.firstLine)),
                 static_cast<int>(std::min<std::int64_t>(line - 1, c.lastLine)));
      continue;
    }
    const int status = DrawColumns(*r, nodes[static_cast<std::size_t>(index)], r->base.access, first + 1, c);
    if (status != 1) return Failed(w, status);
  }
  ClearLines(static_cast<int>(std::max<std::int64_t>(line, c.firstLine)), c.lastLine);
  EndBody(w, *r);
  WIN_SetAttribute(kAttrPlain);
  // Not all counted: the window is drawn again.
  return ended ? 1 : 4;
}

int DATA_DrawRefWindow(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return 1;
  AddressValue at = r->refAddress;
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  const bool registersValid = regs && EMU_ContextValid(regs);
  // Tracking prefers the data address to the program address. With neither valid, the address
  // analysed last stays.
  if (r->track) {
    const EmuCoreState& core = EMU_CoreState();
    if (core.trackData.valid) {
      at = core.trackData.address;
    } else if (core.trackProgram.valid) {
      at = core.trackProgram.address;
    }
  } else if (registersValid) {
    at = AddressValue{regs[kRegWordPc], EMU_CoreState().programAccessDefault};
  }
  // The first valid registers after none were known count as a change, so an analysis made without
  // them is repeated.
  const bool registersChanged =
      registersValid && (!r->refRegistersKnown || !std::equal(r->refRegisters.begin(), r->refRegisters.end(), regs));
  if (!r->refKnown || at.offset != r->refAddress.offset || at.access != r->refAddress.access || registersChanged) {
    // The code there is read for the processor support, which gives the
    // locations the instruction refers to.
    std::uint8_t code[kRefCodeBytes];
    // A failed read leaves refAddress and refKnown untouched, so the next draw tries the analysis
    // again.
    if (EMU_ReadMemory(&at, code, kRefCodeBytes) != 1) {
      EMU_ShowLastMessage();
      w.redraw |= kRedrawFull;
      return -1;
    }
    r->refAddress = at;
    r->refKnown = true;
    r->refRegistersKnown = registersValid;
    if (registersValid) std::copy(regs, regs + r->refRegisters.size(), r->refRegisters.begin());
    // Where its base register points is known only from registers read.
    AddReferences(*r, at, code, registersValid ? regs : nullptr);
  }
  // Follows AddReferences, which may have moved the columns that the old line map points to.
  BeginBody(w, *r);
  const OutputCursor& c = WIN_Cursor();
  w.contentHeight = ContentHeight(r->linesPerRecord);
  std::int64_t line = 0;
  for (const RecordColumn& col : r->columns) {
    if (line >= c.firstLine && line <= c.lastLine) {
      if (col.registerNumber >= 0) {
        DrawRegisterLine(r->layout, col, static_cast<int>(line), c.firstLine, r->map);
      } else {
        // One element per column, to match linesPerRecord, which REF sets to the number of
        // columns.
        const int status = DATA_DrawRecordColumn(r->layout, col, AddressValue{col.start, col.access}, 1,
                                                 static_cast<int>(line), c.firstLine, r->map);
        if (status != 1) return Failed(w, status);
      }
    }
    ++line;
  }
  ClearLines(static_cast<int>(std::clamp<std::int64_t>(line, c.firstLine, std::int64_t{c.lastLine} + 1)), c.lastLine);
  EndBody(w, *r);
  WIN_SetAttribute(kAttrPlain);
  return 1;
}

int DATA_DrawPrintWindow(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return 1;
  BeginBody(w, *r);
  const OutputCursor& c = WIN_Cursor();
  w.contentHeight = ContentHeight(r->linesPerRecord);
  std::int64_t line = 0;
  for (const RecordColumn& col : r->columns) {
    // The same clipping as in DrawColumns, but here each column carries its own absolute address
    // and access, so no record address is added.
    const std::int64_t k0 = std::max<std::int64_t>(0, c.firstLine - line);
    const std::int64_t k1 = std::min<std::int64_t>(col.count, static_cast<std::int64_t>(c.lastLine) - line + 1);
    if (k1 > k0) {
      const AddressValue first{col.start + static_cast<std::uint32_t>(k0) * col.size, col.access};
      const int status = DATA_DrawRecordColumn(r->layout, col, first, static_cast<std::uint32_t>(k1 - k0),
                                               static_cast<int>(line + k0), c.firstLine, r->map);
      if (status != 1) return Failed(w, status);
    }
    line += col.count;
  }
  // The lines below the last column's (their count can pass any line number).
  ClearLines(static_cast<int>(std::clamp<std::int64_t>(line, c.firstLine, std::int64_t{c.lastLine} + 1)), c.lastLine);
  EndBody(w, *r);
  WIN_SetAttribute(kAttrPlain);
  return 1;
}

// ---- The band's actions ---------------------------------------------------------------------------

std::string DATA_RecordIndexText(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return {};
  const std::uint64_t top = static_cast<std::uint64_t>(std::max(w.geometry.scrollLine, 0)) / LinesPer(*r);
  // In a CHAIN the top line is relative to the walk, so the index of its first node is added.
  return std::to_string(top + (r->kind == Kind::Chain ? r->firstIndex : 0));
}

void DATA_RecordGoToIndex(WindowRecord& w, std::int64_t index) {
  RecordWindow* r = PartOf(&w);
  if (!r || index < 0) return;
  const std::int64_t per = LinesPer(*r);
  if (r->kind == Kind::Chain) {
    // An index before the walk's first node starts at the list head again.
    if (static_cast<std::uint64_t>(index) < r->firstIndex) RestartWalk(*r, r->head, 0);
    // Position within the walk. With firstIndex 10, index 14 is node 4, and the walk has to hold 5
    // nodes to reach it.
    std::int64_t n = index - static_cast<std::int64_t>(r->firstIndex);
    r->walk.Advance(static_cast<std::size_t>(n) + 1, kVarFullChainBudgetMs);
    // When the list or the time ran out earlier, the last node found is taken. An empty walk gives
    // -1, which the next line raises to 0.
    n = std::min<std::int64_t>(n, static_cast<std::int64_t>(r->walk.Nodes().size()) - 1);
    w.geometry.scrollLine = ContentHeight(static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0) * per));
  } else {
    // Only a TABle with a range has a last record to stop at; otherwise the scroll position is
    // held by ContentHeight alone.
    std::int64_t n = index;
    if (r->kind == Kind::Table && r->hasEnd)
      n = std::min<std::int64_t>(n, static_cast<std::int64_t>(TableRecords(*r)) - 1);
    w.geometry.scrollLine = ContentHeight(static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0) * per));
  }
  w.redraw |= kRedrawFull;
}

void DATA_RecordToFirst(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return;
  // A walk that already starts at the head is kept, together with the nodes counted so far.
  if (r->kind == Kind::Chain && r->firstIndex != 0) RestartWalk(*r, r->head, 0);
  w.geometry.scrollLine = 0;
  w.redraw |= kRedrawFull;
}

void DATA_RecordToEnd(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return;
  if (r->kind == Kind::Chain) {
    // Goes as far as the long budget allows. If the time runs out first, the window moves to the
    // last node counted by then.
    r->walk.Advance(std::numeric_limits<std::size_t>::max(), kVarFullChainBudgetMs);
    // An empty walk from the head gives index -1, which DATA_RecordGoToIndex ignores.
    DATA_RecordGoToIndex(w, static_cast<std::int64_t>(r->firstIndex + r->walk.Nodes().size()) - 1);
    return;
  }
  if (r->kind == Kind::Table && !TableLengthKnown(*r)) return;
  if (r->kind == Kind::Table) {
    DATA_RecordGoToIndex(w, static_cast<std::int64_t>(TableRecords(*r)) - 1);
  } else {
    // For the other kinds the end is the height measured by the last draw, less one page.
    w.geometry.scrollLine = std::max(w.contentHeight - r->visible, 0);
    w.redraw |= kRedrawFull;
  }
}

void DATA_ChainScanMode(WindowRecord& w, int mode) {
  RecordWindow* r = PartOf(&w);
  if (!r || r->kind != Kind::Chain) return;
  r->scan = mode;
  const std::int64_t per = LinesPer(*r);
  if (mode == kVarScanPartial) {
    // The first visible node becomes the first node of the walk.
    const std::vector<std::uint32_t>& nodes = r->walk.Nodes();
    // The division gives the node whose lines include the top of the page, counted from the walk's
    // first node.
    const auto top = static_cast<std::size_t>(std::max(w.geometry.scrollLine, 0) / per);
    if (top < nodes.size()) {
      // The address is copied out first, because RestartWalk replaces the vector that nodes refers
      // to.
      const AddressValue from{nodes[top], r->base.access};
      // The numbering goes on: with firstIndex 10 and the fourth node on top, the new walk starts
      // at index 13. The scroll position becomes 0, since that node is now the first. If the page
      // lies beyond the counted nodes, the walk stays as it is.
      RestartWalk(*r, from, r->firstIndex + top);
      w.geometry.scrollLine = 0;
    }
  } else {
    // Full and Auto both count again from the head; they differ in the time that ScanBudget then
    // gives each draw.
    RestartWalk(*r, r->head, 0);
  }
  w.redraw |= kRedrawFull;
}

std::size_t DATA_ChainCount(WindowRecord& w, bool* ended) {
  RecordWindow* r = PartOf(&w);
  // For a window of another type the count is 0 and ended is left unwritten.
  if (!r) return 0;
  if (ended) *ended = r->walk.Ended();
  return r->walk.Nodes().size();
}

std::string DATA_ChainFindText(WindowRecord& w) {
  RecordWindow* r = PartOf(&w);
  if (!r) return {};
  const std::vector<std::uint32_t>& nodes = r->walk.Nodes();
  const auto top = static_cast<std::size_t>(std::max(w.geometry.scrollLine, 0) / static_cast<int>(LinesPer(*r)));
  // Falls back to the walk's first address when the top line lies beyond the counted nodes or the
  // walk has none.
  const AddressValue a{top < nodes.size() ? nodes[top] : r->base.offset, r->base.access};
  char address[64];
  const int n = EMU_FormatAddress(address, &a);
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%X", r->linkOffset);
  // A negative length from the formatter counts as an empty address. The trailing blank lets
  // further arguments be typed straight after the offset.
  return std::string(address, static_cast<std::size_t>(std::max(n, 0))) + " " + offset + " ";
}
