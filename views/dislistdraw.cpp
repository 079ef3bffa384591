// The passes of list windows: prepare (program-counter mark, tracked
// address, margins), reposition (keep the tracked line inside the margins),
// fill (memory to lines), the collection of the lines before an address, the
// scroll handler and the update hook.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusym.h"
#include "emu/emuvalue.h"
#include "views/dislist.h"
#include "views/marks.h"
#include "window/fmt.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

struct DrawModule {
  std::uint32_t reads = 0;
};
DrawModule g_draw;
void DrawReset() { g_draw = DrawModule{}; }
KvnResetRegistration g_drawReset(DrawReset);

constexpr std::uint32_t kSeparatorCell = 0xCC10;
constexpr std::uint32_t kCutMark = 0x1D;
constexpr int kBarPriority = 100;

int Unit(const DisListState& d) { return d.codeKind == 2 ? 1 : 4; }

std::uint32_t AlignDown(std::uint32_t a, int unit) { return a - a % static_cast<std::uint32_t>(unit); }

// Removes the execution bar of the window.
void ClearBar(WindowRecord& w) {
  if (w.highlight.markFirst >= 0) w.redraw |= kRedrawCells;
  w.highlight.markFirst = -1;
  w.PrivateAs<DisListState>().barLine = -1;
}

bool IsVmSpace(AccessWord a) { return ((a >> 16) & 0xFFu) == 0x0Eu; }

bool CanRead(const DisListState& d) {
  return (d.topAccess & kAccessE) != 0 || IsVmSpace(d.topAccess) || EMU_RunState() == 0;
}

// A block of memory with a status byte per byte, refilled as the address
// leaves it.
struct MemoryBlock {
  std::uint32_t base = 0;
  std::uint32_t length = 0;
  std::uint8_t data[kDisBufferBytes + 8];
  std::uint8_t status[kDisBufferBytes + 8];

  bool Holds(std::uint32_t address, std::uint32_t count) const {
    return length != 0 && address >= base && static_cast<std::uint64_t>(address) + count <= static_cast<std::uint64_t>(base) + length;
  }
  // 1, or the status of a failed read.
  int Fill(const DisListState& d, std::uint32_t address, std::uint32_t count) {
    count = std::min<std::uint32_t>((count + 3) & ~3u, kDisBufferBytes);
    if (d.range && d.rangeEnd >= address) {
      const std::uint64_t rest = static_cast<std::uint64_t>(d.rangeEnd) - address + 1;
      // Whole instructions at the range end are still read.
      count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, (rest + 3) & ~std::uint64_t{3}));
    }
    if (static_cast<std::uint64_t>(address) + count > 0x100000000ull)
      count = static_cast<std::uint32_t>(0x100000000ull - address);
    base = address;
    length = 0;
    const int st = DIS_FetchListMemory(d, address, count, data, status);
    if (st != 1) return st;
    length = count;
    return 1;
  }
};

}  // namespace

std::uint32_t DIS_ListReadCount() { return g_draw.reads; }

int DIS_FetchListMemory(const DisListState& d, std::uint32_t address, std::uint32_t length, std::uint8_t* data,
                        std::uint8_t* status) {
  // Overlays, APU spaces and MMU translation of the address come with their
  // subsystems; minimal for now: one read with the statuses of its units.
  ++g_draw.reads;
  if (length == 0) return 1;
  const AddressValue at{address, d.topAccess};
  const int width = (address % 4 == 0 && length % 4 == 0) ? 4 : 1;
  EmuMessage* m = EMU_BuildReadMessage(&at, length, width, 0);
  return EMU_ReadMemoryStatusMap(&at, length, m, data, status);
}

// ---- One line of text --------------------------------------------------------------------------

namespace {

void Pad(std::string& s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
}

bool Readable(const std::uint8_t* status, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    if (status[i] > 1) return false;
  return true;
}

}  // namespace

std::string DIS_FormatListLine(const DisListState& d, const AddressValue& address, const std::uint8_t* bytes,
                               const std::uint8_t* status, std::uint32_t available, std::uint32_t* lengthOut) {
  const int unit = Unit(d);
  std::uint32_t length = static_cast<std::uint32_t>(unit);
  char plain[160];
  char symbolic[260];
  std::size_t plainLength = 0;
  std::size_t symLength = 0;
  const bool readable = available >= 4 && status[0] <= 1 && Readable(status, 4);
  if (readable) {
    DisSettings& settings = DIS_Settings();
    const DisSettings saved = settings;
    settings.plainNumber = d.options.primary ? d.options.primary : saved.plainNumber;
    settings.symbolicNumber = d.options.secondary ? d.options.secondary : saved.symbolicNumber;
    std::uint32_t request = d.codeKind == 2 ? kDisRequestByteCode : 0;
    if (d.ignoreSymbols) request |= 0x80;
    const int width = d.options.absolute ? std::max(d.columns[3] - 2, 2) : 255;
    DecodedInstruction out;
    DIS_FormatInstruction(address, bytes, request, std::span<char>(plain, sizeof plain),
                          std::span<char>(symbolic, sizeof symbolic), width, out);
    settings = saved;
    length = std::max<std::uint32_t>(out.length, 1);
    plainLength = std::min<std::size_t>(out.textLength, sizeof plain);
    symLength = std::min<std::size_t>(out.symTextLength, sizeof symbolic);
    // A symbolic text that begins with a zero byte says "none".
    if (symLength > 0 && symbolic[0] == 0) symLength = 0;
  } else {
    std::memcpy(plain, "??????????", 10);
    plainLength = 10;
  }
  if (length > available && available > 0 && readable) length = available;
  if (lengthOut) *lengthOut = length;

  std::string line;
  // Code column: bytes high to low within each 4-byte word of target code,
  // in memory order for byte code.
  const int codeWidth = d.columns[0];
  if (codeWidth > 0) {
    const std::uint32_t shown = std::min<std::uint32_t>(length, static_cast<std::uint32_t>((codeWidth - 1) / 2));
    for (std::uint32_t i = 0; i < shown; ++i) {
      std::uint32_t at = i;
      if (unit == 4) {
        const std::uint32_t word = i / 4;
        const std::uint32_t inWord = std::min<std::uint32_t>(4, length - word * 4);
        at = word * 4 + (inWord - 1 - i % 4);
      }
      if (at < available && status[at] <= 1) {
        line.append(FMT_HexPair(bytes[at]), 2);
      } else {
        line += "??";
      }
    }
    if (length > shown) line += static_cast<char>(kCutMark);
    Pad(line, static_cast<std::size_t>(codeWidth));
  }
  const std::size_t labelStart = line.size();
  if (d.columns[1] > 0) {
    char label[40];
    const int n = SYM_CopySymbolName(label, address, address.offset, -1, d.columns[1] - 1);
    if (n > 0) line.append(label, static_cast<std::size_t>(n));
    Pad(line, labelStart + static_cast<std::size_t>(d.columns[1]));
  }
  const std::size_t mnemonicStart = line.size();
  const std::size_t mnemonicWidth = static_cast<std::size_t>(std::max(d.columns[2], 0));
  const std::string_view text(plain, plainLength);
  const std::string_view sym(symbolic, symLength);
  if (d.options.absolute || symLength == 0) {
    line += text;
    if (symLength > 0) {
      if (line.size() - mnemonicStart < mnemonicWidth) Pad(line, mnemonicStart + mnemonicWidth);
      else line += ' ';
      line += "; ";
      line += sym;
    }
  } else {
    const std::size_t head = std::min<std::size_t>(text.size(), kDisOperandColumn);
    line += text.substr(0, head);
    Pad(line, mnemonicStart + head);
    line += sym;
    const std::string_view rest = text.substr(head);
    if (!rest.empty()) {
      if (line.size() - mnemonicStart < mnemonicWidth) Pad(line, mnemonicStart + mnemonicWidth);
      else line += ' ';
      line += "; ";
      line += rest;
    }
  }
  return line;
}

// ---- Collecting the lines before an address ----------------------------------------------------

int DIS_CollectLinesBeforeIn(DisListState& d, std::uint32_t target, std::int32_t lineKind, int wanted, bool retry,
                             DisLine* entries, bool* fellBack) {
  (void)lineKind;  // source lines come with the symbol database
  DIS_BeginSequence();
  const int unit = Unit(d);
  if (fellBack) *fellBack = d.kind != kDisKindAsm && d.sourceOrder;
  target = AlignDown(target, unit);
  const std::uint64_t distance = (4ull * static_cast<std::uint64_t>(std::max(wanted, 0)) + 40 + 3) & ~3ull;
  std::uint32_t start = target > distance ? static_cast<std::uint32_t>(target - distance) : 0;
  if (d.range && start < d.rangeStart && d.rangeStart <= target) start = d.rangeStart;
  auto block = std::make_unique<MemoryBlock>();
  int count = 0;
  for (int attempt = 0;; ++attempt) {
    count = 0;
    std::uint32_t address = start;
    for (int step = 0; step < kDisMaxSteps; ++step) {
      if (!block->Holds(address, 4)) {
        const int st = block->Fill(d, address, kDisBufferBytes);
        if (st != 1) return -st;
      }
      const std::uint32_t at = address - block->base;
      const std::uint32_t available = block->length - at;
      std::uint32_t length = static_cast<std::uint32_t>(unit);
      if (available >= 4 && Readable(block->status + at, 4)) {
        DecodedInstruction out;
        DIS_DecodeOpcode(AddressValue{address, d.topAccess}, block->data + at,
                         d.codeKind == 2 ? kDisRequestByteCode : 0, out);
        length = std::max<std::uint32_t>(out.length, 1);
      }
      if (count + 1 > kDisMaxSteps) {
        if (count > 250) {
          // Keep the newest entries: those from 250 on move down to index 1.
          std::memmove(&entries[1], &entries[250], static_cast<std::size_t>(count - 249) * sizeof(DisLine));
          count -= 249;
        }
      }
      if (count + 1 >= kDisMaxCollected) break;
      DisLine& e = entries[++count];
      e = DisLine{};
      e.offset = address;
      e.access = d.topAccess;
      e.length = length;
      e.linePosition = -1;
      e.lineKind = 0;
      e.foldNext = -1;
      const std::uint32_t next = address + length;
      if (next < address || next > target) break;
      address = next;
    }
    if (!retry || count == 0 || entries[count].offset == target) break;
    if (attempt < 3) {
      start += static_cast<std::uint32_t>(unit);
      continue;
    }
    if (attempt == 3 && d.trackingMode == 2) {
      start = target;
      continue;
    }
    break;
  }
  return count;
}

int DIS_CollectLinesBefore(WindowRecord& w, std::uint32_t target, std::int32_t linePosition, std::int32_t lineKind,
                           int wanted, bool retry, DisLine* entries, bool* fellBack) {
  (void)linePosition;
  return DIS_CollectLinesBeforeIn(DIS_ListState(w), target, lineKind, wanted, retry, entries, fellBack);
}

// ---- Prepare, reposition, fill ---------------------------------------------------------------

namespace {

int VisibleLines(int* firstLine) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  if (firstLine) *firstLine = c.firstLine;
  return std::max(c.lastLine - c.firstLine + 1, 0);
}

bool EvaluateArgument(DisListState& d, AddressValue& start) {
  const int kind = CBF_EvaluateAddressText(d.argument, 0xB300);
  if (kind == static_cast<int>(kParAddress)) {
    start = EMU_ResultAddress();
  } else if (kind == static_cast<int>(kParAddressRange)) {
    start = EMU_ResultAddress(0);
    d.rangeEnd = EMU_ResultAddress(1).offset;
  } else {
    return false;
  }
  EMU_ResolveProgramAccess(&start);
  return true;
}

}  // namespace

int DIS_PrepareListDraw(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  const int unit = Unit(d);
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  d.pcMark = AlignDown(regs[kRegWordPc], unit);
  d.pcState = EMU_RunState() != 0 ? 0 : 1;
  if (d.trackingMode == 2) {
    d.tracked = AddressValue{d.pcMark, d.topAccess};
    d.hasTracked = d.pcState != 0;
  } else if (d.trackingMode != 3 && d.reevaluate != 0 && d.argument[0]) {
    AddressValue start;
    if (!EvaluateArgument(d, start)) {
      w.redraw |= kRedrawFull;
      return -1;
    }
    if (d.reevaluate == 2) d.reevaluate = 0;
    if (d.trackingMode == 1) {
      d.tracked = start;
      d.hasTracked = 1;
      d.pcMark = start.offset;
    }
    d.topAccess = start.access;
    // A window the user scrolled stays where it is until the address moves.
    if (!d.userScrolled || start.offset != d.rangeStart) {
      d.rangeStart = start.offset;
      d.topAddress = start.offset;
      d.topLineKind = -1;
      d.topLinePosition = -1;
      w.geometry.scrollColumn = 0;
      d.userScrolled = 0;
    }
  } else if (d.trackingMode == 0 && !d.userScrolled) {
    d.topAddress = d.rangeStart;
    d.topLineKind = -1;
  }
  d.trackedState = ((d.trackingMode != 0 && d.hasTracked && !d.userScrolled) || d.repositionRequest) ? 2 : 0;
  d.repositionRequest = 0;
  d.tracked.offset = AlignDown(d.tracked.offset, unit);
  if (d.followsDebugMode) {
    const std::uint32_t mode = EMU_DeviceState().debugMode & 3;
    const int kind = mode == 1 ? kDisKindMix : mode == 2 ? kDisKindHll : kDisKindAsm;
    if (kind != d.kind) {
      d.kind = kind;
      d.sourceOrder = d.orderOption >= 0 ? d.orderOption : (kind == kDisKindHll ? 1 : 0);
      d.needHeader = 1;
      d.drawn = 0;
      if (d.hasTracked) d.trackedState = 2;
    }
  }
  const int visible = d.visibleLines;
  int head = visible * d.headPercent / 100;
  int bottom = visible * d.bottomPercent / 100;
  while (head + bottom >= visible && (head > 0 || bottom > 0)) {
    if (head > 0) --head;
    else --bottom;
  }
  d.headLines = head;
  d.bottomLines = bottom;
  return 1;
}

namespace {

// Keeps the tracked line inside the margins; -1 on a failed read.
int Reposition(DisListState& d) {
  const int unit = Unit(d);
  if (d.trackingMode == 0) d.topAddress = AlignDown(d.topAddress, unit);
  if (d.trackedState != 2 || d.visibleLines <= 0) return 1;
  const std::uint32_t t = d.tracked.offset;
  const int zoneFirst = d.headLines;
  const int zoneLast = d.visibleLines - d.bottomLines - 1;
  const bool kindChanged = d.kind != d.previousKind;
  d.previousKind = d.kind;
  if (d.drawn && !kindChanged) {
    const int filled = std::min(d.lineCount, d.visibleLines);
    for (int i = 0; i < filled; ++i) {
      const DisLine& l = d.lines[i];
      if (l.offset == kDisNoAddress || l.lineKind < 0) continue;
      if (!(l.offset <= t && t - l.offset < std::max<std::uint32_t>(l.length, 1))) continue;
      if (i + 1 < filled && d.lines[i + 1].offset == l.offset) continue;
      if (d.trackingMode == 2 && l.offset != t) break;
      if (i >= zoneFirst && i <= zoneLast) return 1;
      if (i > zoneLast) {
        const int move = i - zoneLast;
        d.topAddress = d.lines[move].offset;
        d.topLineKind = d.lines[move].lineKind;
        return 1;
      }
      break;
    }
  }
  std::vector<DisLine> entries(kDisLineArea);
  bool fellBack = false;
  const int index = DIS_CollectLinesBeforeIn(d, t, 0, d.headLines, true, entries.data(), &fellBack);
  if (index < 0) return -1;
  const int top = std::max(index - d.headLines, 1);
  d.topAddress = entries[static_cast<std::size_t>(top)].offset;
  d.topLineKind = entries[static_cast<std::size_t>(top)].lineKind;
  d.topAccess = d.tracked.access ? d.tracked.access : d.topAccess;
  return 1;
}

// The line colours of the address column: plain, the four breakpoint
// classes, and the five ages of the location history (oldest first).
constexpr std::uint32_t kLineColours[15] = {kAttrBody, 0xCE00, 0xCE00, 0xCE00, 0xCE00, 0xC500, 0xC500, 0xC500,
                                            0xC500, 0xC500, 0xC500, 0xC600, 0xC700, 0xCA00, 0xCB00};

void PrintLeftColumns(WindowRecord& w, DisListState& d, int y0, int count) {
  (void)w;
  DIS_RecordLocation();
  // The flag words of the whole run of lines at once.
  std::uint32_t first = kDisNoAddress;
  std::uint64_t last = 0;
  for (int i = 0; i < count; ++i) {
    const DisLine& l = d.lines[i];
    if (l.offset == kDisNoAddress) continue;
    if (first == kDisNoAddress) first = l.offset;
    last = std::max<std::uint64_t>(last, static_cast<std::uint64_t>(l.offset) + l.length);
  }
  const MarksColumn* marks = d.provider ? d.provider : DATA_BreakpointMarks();
  std::vector<std::uint32_t> flags;
  if (first != kDisNoAddress && last - first <= 0x4000) {
    flags.assign(static_cast<std::size_t>(last - first) + 4, 0u);
    if (!marks->fetch || !marks->fetch(AddressValue{first, d.topAccess}, static_cast<std::uint32_t>(last - first),
                                       flags.data(), -1))
      std::fill(flags.begin(), flags.end(), 0u);
  }
  WIN_SelectArea(kAreaLeftHeader);
  for (int i = 0; i < count; ++i) {
    DisLine& l = d.lines[i];
    WIN_GoTo(0, y0 + i);
    WIN_SetAttribute(kAttrBody);
    if (l.offset == kDisNoAddress) {
      WIN_ClearToEol(kAttrBody | ' ');
      continue;
    }
    const AddressValue at{l.offset, l.access};
    const std::uint32_t* lineFlags = nullptr;
    std::uint32_t any = 0;
    if (!flags.empty()) {
      lineFlags = flags.data() + (l.offset - first);
      any = DATA_AnyWordSet(lineFlags, l.length);
    }
    if (lineFlags && marks->print) {
      marks->print(at, lineFlags, l.length);
    }
    WIN_SetColumn(d.flagWidth + 1);
    // Line colour: from the breakpoint classes of the line, or the age of
    // the location history when step tracing is on.
    int colour = (any & 0x880000) ? 4 : (any & 0x110000) ? 1 : (any & 0x440000) ? 3 : (any & 0x220000) ? 2 : 0;
    if (DIS_StepTrace()) {
      const int age = DIS_HistoryAge(l.offset);
      if (age >= 0) colour = 10 + age;
    }
    l.flagColour = static_cast<std::uint8_t>(colour);
    l.mark = d.markMask && lineFlags && DATA_MarkTest(d.markMask, DATA_AnyWordSet(lineFlags, l.length)) ? 1 : 0;
    WIN_SetAttribute(kLineColours[colour]);
    EMU_PrintAddress(at);
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
}

}  // namespace

void DIS_PrintColumnHeader(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  if (d.kind == kDisKindHll || d.kind == kDisKindGrep) {
    WIN_PutString("source");
  } else {
    static constexpr const char* kWords[4] = {"code", "label", "mnemonic", "comment"};
    for (int i = 0; i < 4; ++i) {
      const int width = d.columns[i];
      if (width <= 0) continue;
      std::string word(kWords[i]);
      if (static_cast<int>(word.size()) > width - 1) word.resize(static_cast<std::size_t>(std::max(width - 1, 0)));
      Pad(word, static_cast<std::size_t>(width - 1));
      WIN_PutTextView(word);
      WIN_PutCell(kSeparatorCell);
    }
  }
  WIN_ClearToEol(kAttrHeader | ' ');
  d.needHeader = 0;
}

int DIS_FillListWindow(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  int y0 = 0;
  const int visible = VisibleLines(&y0);
  const int slots = std::min(visible + 1, kDisLineArea - 1);
  const int unit = Unit(d);
  auto block = std::make_unique<MemoryBlock>();
  if (d.kind != kDisKindHll) {
    // One read covers the whole window of target code; byte code starts
    // with two bytes per line.
    const std::uint32_t perLine = unit == 4 ? 4u : 2u;
    std::uint32_t first = std::min<std::uint32_t>(perLine * static_cast<std::uint32_t>(slots) + 8, kDisMaxFill);
    first = std::max<std::uint32_t>(first, 32);
    const std::uint32_t base = AlignDown(d.topAddress, 4);
    if (!CanRead(d) || block->Fill(d, base, first) != 1) {
      // The lines stay as they are.
      return 1;
    }
  }
  DIS_PrintColumnHeader(w);
  WIN_SelectArea(kAreaBody);
  int barLine = -1;
  int count = 0;
  std::uint32_t address = d.topAddress;
  bool wrapped = false;
  int result = 1;
  std::size_t widest = 0;
  for (int slot = 0; slot < slots && d.kind != kDisKindHll; ++slot) {
    if (wrapped || (d.range && address > d.rangeEnd)) break;
    if (!block->Holds(address, 4)) {
      const std::uint32_t remaining = static_cast<std::uint32_t>(slots - slot);
      const std::uint32_t want = std::min<std::uint32_t>(4 * remaining + 8, kDisMaxFill);
      const std::uint32_t base = AlignDown(address, 4);
      if (block->Fill(d, base, want) != 1) {
        EMU_ShowLastMessage();
        ClearBar(w);
        return -1;
      }
    }
    const std::uint32_t at = address - block->base;
    const std::uint32_t available = block->length > at ? block->length - at : 0;
    std::uint32_t length = 0;
    const AddressValue here{address, d.topAccess};
    std::string text = DIS_FormatListLine(d, here, block->data + at, block->status + at, available, &length);
    // Cut where the followed program counter starts inside the instruction.
    if (d.trackingMode == 2 && d.hasTracked && d.tracked.offset > address && d.tracked.offset - address < length) {
      length = d.tracked.offset - address;
      text = std::string(d.columns[0] > 0 ? static_cast<std::size_t>(d.columns[0]) : 0, ' ') +
             std::string(static_cast<std::size_t>(std::max(d.columns[1], 0)), ' ') + "//////////";
    }
    DisLine& l = d.lines[slot];
    l = DisLine{};
    l.offset = address;
    l.access = d.topAccess;
    l.length = length;
    l.linePosition = -1;
    l.lineKind = 0;
    l.status = block->status[at];
    l.foldNext = -1;
    if (address == d.pcMark && d.pcState != 0) barLine = slot;
    WIN_GoTo(0, y0 + slot);
    WIN_SetAttribute(kAttrBody);
    if (slot < visible) {
      WIN_PutTextView(text);
      WIN_ClearToEol(kAttrBody | ' ');
    }
    widest = std::max(widest, text.size());
    ++count;
    const std::uint32_t next = address + length;
    if (next < address) wrapped = true;
    address = next;
  }
  for (int slot = count; slot < kDisLineArea; ++slot) {
    DisLine& l = d.lines[slot];
    l = DisLine{};
    l.offset = kDisNoAddress;
    l.lineKind = -1;
    l.linePosition = -1;
    l.length = static_cast<std::uint32_t>(unit);
    l.foldNext = -1;
    if (slot < visible) {
      WIN_GoTo(0, y0 + slot);
      WIN_ClearToEol(kAttrBody | ' ');
    }
  }
  d.lineCount = slots;
  // The execution bar.
  if (barLine >= 0 && barLine < visible) {
    WIN_SetLineMarker(w, 0, -1, y0 + barLine, 1, kBarPriority, d.pcState == 2 ? 1 : 0);
    d.barLine = barLine;
  } else {
    ClearBar(w);
  }
  int width = 0;
  for (int i = 0; i < 4; ++i) width += std::max(d.columns[i], 0);
  w.contentWidth = std::max<std::int32_t>(width, static_cast<std::int32_t>(std::min<std::size_t>(widest, 4000)));
  PrintLeftColumns(w, d, y0, std::min(count, visible));
  WIN_SelectArea(kAreaBody);
  d.drawn = 1;
  if (d.range && count > 0 && count >= visible) {
    const DisLine& lastLine = d.lines[std::max(visible - 1, 0)];
    if (lastLine.offset != kDisNoAddress && lastLine.offset + lastLine.length - 1 < d.rangeEnd) result = 2;
  }
  return result;
}

int DIS_DrawListWindow(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  d.visibleLines = VisibleLines(nullptr);
  if (DIS_PrepareListDraw(w) < 0) return -1;
  if (Reposition(d) < 0) {
    EMU_ShowLastMessage();
    ClearBar(w);
    return -1;
  }
  return DIS_FillListWindow(w);
}

// ---- Scrolling and the update hook ---------------------------------------------------------------

int DIS_ScrollListWindow(WindowRecord& w, int fromFind) {
  (void)fromFind;
  DisListState& d = DIS_ListState(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  std::int32_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  request = WinScrollRequest{};
  w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  d.userScrolled = 1;
  w.redraw |= kRedrawFull;
  if (lines == 0) return 2;
  const int height = std::max(d.visibleLines, 1);
  lines = std::clamp(lines, -height, height);
  if (lines > 0) {
    int last = -1;
    for (int i = 0; i < std::min(d.lineCount, kDisLineArea); ++i)
      if (d.lines[i].offset != kDisNoAddress && d.lines[i].lineKind >= 0) last = i;
    if (last < 0) return 2;
    const int index = std::min(lines, last);
    d.topAddress = d.lines[index].offset;
    d.topLineKind = d.lines[index].lineKind;
    return 2;
  }
  const int step = -lines;
  std::vector<DisLine> entries(kDisLineArea);
  bool fellBack = false;
  const int index = DIS_CollectLinesBeforeIn(d, d.topAddress, d.topLineKind, step, false, entries.data(), &fellBack);
  if (index < 0) return 0;
  // The top's own entry is the one that starts at the top address.
  int topIndex = index;
  while (topIndex > 1 && entries[static_cast<std::size_t>(topIndex)].offset > d.topAddress) --topIndex;
  if (topIndex - step >= 1) {
    d.topAddress = entries[static_cast<std::size_t>(topIndex - step)].offset;
    d.topLineKind = 0;
  } else {
    d.topAddress = d.range ? d.rangeStart : 0;
    d.topLineKind = d.kind == kDisKindAsm ? 0 : 1;
  }
  return 2;
}

int DIS_ListScrollHandler(WindowRecord& w) { return DIS_ScrollListWindow(w, 0); }

void DIS_ListWindowUpdate(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  w.redraw |= kRedrawPartial;
  const std::uint32_t flags = EMU_UpdateFlags();
  if (flags & kUpdTrace) {
    d.topLinePosition = -1;
    if (d.reevaluate == 0 && d.argument[0]) d.reevaluate = 2;
  }
  if (flags & (kUpdRegisters | kUpdMemory | kUpdRan)) w.redraw |= kRedrawFull;
  if ((flags & (kUpdRegisters | kUpdRunning1)) && d.trackingMode == 2) d.userScrolled = 0;
  if (d.trackingMode == 3 && !d.apu) {
    const SelectedAddress& s = EMU_Selection();
    if (s.lastValid && (s.last.offset != d.tracked.offset || !d.hasTracked)) {
      d.tracked = s.last;
      if (d.explicitClass) d.tracked.access = d.givenAccess;
      d.hasTracked = 1;
      d.repositionRequest = 1;
      d.userScrolled = 0;
    }
  }
}

namespace {

constexpr int kEvSelect = 2;
constexpr int kEvSelect2 = 5;
constexpr int kEvDouble = 4;
constexpr int kEvPublish = 100;
constexpr int kEvDrop = 106;

// Selects the body line under the pointer; false outside the line table.
bool SelectPointedLine(WindowRecord& w, DisListState& d) {
  const WinPointer& p = WIN_Pointer();
  const int line = p.contentLine - w.geometry.scrollLine;
  if (line < 0 || line >= d.lineCount || line >= kDisLineArea) return false;
  const DisLine& l = d.lines[line];
  if (l.offset == kDisNoAddress || l.lineKind < 0) return false;
  AddressValue a{l.offset, l.access};
  if (!d.apu) EMU_ResolveProgramAccess(&a);
  EMU_SelectAddress(a, w.number);
  WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), p.contentLine);
  return true;
}

}  // namespace

int DIS_ListWindowEvent(WindowRecord& w, int code) {
  DisListState& d = DIS_ListState(w);
  // Minimal for now: selecting a line, publishing it and the drop of an
  // address; the breakpoint quick actions, the pointer texts and the
  // context-menu rows of branch targets come with the selection texts.
  switch (code) {
    case kEvSelect:
    case kEvSelect2:
    case kEvDouble:
      return SelectPointedLine(w, d) ? 1 : 0;
    case kEvPublish: {
      const SelectedAddress& s = EMU_Selection();
      return s.state != kSelNone && s.window == w.number ? 1 : 0;
    }
    case kEvDrop: {
      const SelectedAddress& s = EMU_Selection();
      if (s.state == kSelNone) return 0;
      d.tracked = s.address;
      if (d.explicitClass) d.tracked.access = d.givenAccess;
      d.hasTracked = 1;
      d.topAddress = s.address.offset;
      d.repositionRequest = 1;
      d.userScrolled = 1;
      w.redraw |= kRedrawFull;
      return 1;
    }
    default:
      return 0;
  }
}
