// The passes of list windows: prepare (program-counter mark, tracked
// address, margins), reposition (keep the tracked line inside the margins),
// fill (memory to lines), the collection of the lines before an address, the
// scroll handler and the update hook.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "symbols/emusym.h"
#include "cpu/cputarget.h"
#include "cpu/mmu.h"
#include "emu/map.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symsource.h"
#include "symbols/symsrcline.h"
#include "emu/emucmd.h"
#include "views/varsel.h"
#include "views/varsvc.h"
#include "emu/emuvalue.h"
#include "views/apu.h"
#include "views/dislist.h"
#include "symbols/ldjava.h"
#include "views/javamap.h"
#include "views/varunwind.h"
#include "core/host/fmt.h"
#include "emu/marks.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/scr.h"
#include "window/winsel.h"
#include "emu/emubpmap.h"
#include "trace/cts.h"

namespace {

// The program-class address of an offset, for the symbol lookups.
AddressValue Code(std::uint32_t offset) { return AddressValue{offset, EMU_CoreState().programAccessDefault}; }

struct DrawModule {
  std::uint32_t reads = 0;
  bool refilling = false;  // the fill pass runs once more for differing folds
  // The first locations and fold flags of line records, each a walk of the
  // line index, kept while a pass runs (passes is its depth).
  int passes = 0;
  std::unordered_map<const LineRecord*, const LineRecord*> firstLocations;
  std::unordered_map<const LineRecord*, std::uint8_t> foldFlags;
  std::map<std::pair<const SourceFileRecord*, std::uint32_t>, const LineRecord*> lineFirsts;
  std::unordered_map<const SourceFileRecord*, std::uint32_t> lastCodeLines;
  int severalSources = -1;  // the line index holds several source files (-1 not known yet)
};
DrawModule g_draw;
void DrawReset() { g_draw = DrawModule{}; }
KvnResetRegistration g_drawReset(DrawReset);

// While one lives, the fold lookups of line records are kept; they are
// dropped when the outermost ends (a fold flag may change between passes).
struct PassScope {
  PassScope() { ++g_draw.passes; }
  ~PassScope() {
    if (--g_draw.passes == 0) {
      g_draw.firstLocations.clear();
      g_draw.foldFlags.clear();
      g_draw.lineFirsts.clear();
      g_draw.lastCodeLines.clear();
      g_draw.severalSources = -1;
    }
  }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;
};
const LineRecord* FirstLocation(const LineRecord* r) {
  if (g_draw.passes == 0) return SYM_FirstLocation(r);
  const auto [it, added] = g_draw.firstLocations.try_emplace(r, nullptr);
  if (added) it->second = SYM_FirstLocation(r);
  return it->second;
}
const LineRecord* LineAtCursor(const SourceFileRecord* source, std::uint32_t line) {
  if (g_draw.passes == 0) return SYM_LineAtCursor(source, line);
  const auto [it, added] = g_draw.lineFirsts.try_emplace({source, line}, nullptr);
  if (added) it->second = SYM_LineAtCursor(source, line);
  return it->second;
}
std::uint8_t FoldFlags(const LineRecord* r) {
  if (g_draw.passes == 0) return SYM_RecordFoldFlags(r);
  const auto [it, added] = g_draw.foldFlags.try_emplace(r, 0);
  if (added) it->second = SYM_RecordFoldFlags(r);
  return it->second;
}
// A fold flag set by the pass: the kept flags of the line's records go.
void SetFoldFlag(const SourceFileRecord* source, std::uint32_t line, std::uint8_t flag, bool on) {
  SYM_SetFoldFlag(source, line, flag, on);
  g_draw.foldFlags.clear();
}

constexpr std::uint32_t kSeparatorCell = 0xCC10;
// The row that names a source file where a source list passes into it: in
// the look of the column header.
constexpr std::uint32_t kAttrFileRow = kAttrHeader;
// The program counter's mark in the left columns of its line, beside the
// execution bar (seen also where the line is selected).
constexpr std::uint32_t kPcMarkCell = kAttrBody | '>';
constexpr std::uint32_t kCutMark = 0x1D;
constexpr int kBarPriority = 100;

// Byte code at the address: everywhere in a Java list, and where the Java
// awareness says so in a list that decides per address.
bool ByteCodeAt(const DisListState& d, const AddressValue& a) {
  if (d.apu) return false;
  return d.codeKind == 2 || (d.codeKind == 1 && CPU_IsByteCode(a));
}
bool ByteCodeAt(const DisListState& d, std::uint32_t address) {
  return ByteCodeAt(d, AddressValue{address, d.topAccess});
}

std::uint32_t DecodeRequest(const DisListState& d, std::uint32_t address) {
  return ByteCodeAt(d, address) ? kDisRequestByteCode : 0;
}

// The instruction unit at the address: its alignment and the step over
// memory that cannot be read.
int Unit(const DisListState& d, std::uint32_t address) {
  if (d.apu) return static_cast<int>(APU_DefaultInstructionLength());
  return ByteCodeAt(d, address) ? 1 : 4;
}

std::uint32_t AlignDown(std::uint32_t a, int unit) { return a - a % static_cast<std::uint32_t>(unit); }

// Removes the execution bar of the window.
void ClearBar(WindowRecord& w) {
  if (w.highlight.markFirst >= 0) w.redraw |= kRedrawCells;
  w.highlight.markFirst = -1;
  w.PrivateAs<DisListState>().barLine = -1;
}

// Prints the text of an instruction line: the code column, the label column
// and the instruction text behind it.
void PutInstructionLine(const DisListState& d, std::string_view text, bool untranslated) {
  const std::size_t code = std::min<std::size_t>(static_cast<std::size_t>(std::max(d.columns[0], 0)), text.size());
  const std::size_t label =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(d.columns[1], 0)), text.size() - code);
  WIN_SetAttribute(kDisAttrCodeColumn);
  WIN_PutTextView(text.substr(0, code));
  WIN_SetAttribute(kAttrBody);
  WIN_PutTextView(text.substr(code, label));
  WIN_SetAttribute(untranslated ? kDisAttrCodeColumn : kAttrBody);
  WIN_PutTextView(text.substr(code + label));
  WIN_SetAttribute(kAttrBody);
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

namespace {

// One read with the statuses of its units.
int ReadPiece(const AddressValue& at, std::uint32_t length, std::uint8_t* data, std::uint8_t* status) {
  const int width = (at.offset % 4 == 0 && length % 4 == 0) ? 4 : 1;
  EmuMessage* m = EMU_BuildReadMessage(&at, length, width, 0);
  return EMU_ReadMemoryStatusMap(&at, length, m, data, status);
}

}  // namespace

int DIS_FetchListMemory(const DisListState& d, std::uint32_t address, std::uint32_t length, std::uint8_t* data,
                        std::uint8_t* status) {
  // Overlay sections come with their subsystem; minimal for now: APU
  // memory through its back end, target memory through the MMU and the
  // memory map.
  ++g_draw.reads;
  if (length == 0) return 1;
  if (d.apu) {
    // The auxiliary processor's memory: one read through its back end.
    const int st = APU_CallbackRequest(AddressValue{address, d.topAccess}, length, 0, data);
    if (st != 1) return EMU_ReportError(st);
    std::memset(status, 1, length);
    return 1;
  }
  const AddressValue at{address, d.topAccess};
  if (!MMU_TranslationOn() || (d.topAccess & kAccessA)) {
    // One translation for the whole block: volatile memory is not read (a
    // read could change the device), every byte shows status 115.
    AddressValue physical;
    std::uint32_t n = 0;
    MMU_TranslateLogical(&at, &physical, &n, nullptr, MMU_State().option);
    if (physical.access != 0 && EMU_SpecialSpace(at.access) != 14 &&
        (MAP_GetAttributes(&physical, nullptr, nullptr) & kMapVolatile)) {
      std::memset(status, 115, length);
      std::memset(data, 0, length);
      return 1;
    }
    return ReadPiece(at, length, data, status);
  }
  // With translation: piece by piece as far as each translated range
  // reaches; a piece without translation is read from the memory image and
  // its readable bytes get status 0 (read, but not through a translation).
  std::uint32_t done = 0;
  while (done < length) {
    const AddressValue in{address + done, d.topAccess};
    AddressValue out;
    std::uint32_t n = 0;
    MMU_TranslateLogical(&in, &out, &n, nullptr, MMU_State().option);
    const std::uint32_t piece = (n != 0 && n < length - done) ? n : length - done;
    int st = 1;
    if (out.access != 0) {
      st = ReadPiece(in, piece, data + done, status + done);
    } else {
      const AddressValue image{in.offset, (in.access & 0xC000FFFFu) | kAccessVM};
      st = ReadPiece(image, piece, data + done, status + done);
      for (std::uint32_t i = 0; st == 1 && i < piece; ++i)
        if (status[done + i] == 1) status[done + i] = 0;
    }
    if (st != 1) return st;
    done += piece;
  }
  return 1;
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

// How many of the available bytes can be read in a row: what the byte-code
// decoder may look at (its instructions can be longer than a word).
std::size_t ReadableRun(const std::uint8_t* status, std::uint32_t available) {
  std::size_t n = 0;
  while (n < available && status[n] <= 1) ++n;
  return n;
}

}  // namespace

std::string DIS_FormatListLine(const DisListState& d, const AddressValue& address, const std::uint8_t* bytes,
                               const std::uint8_t* status, std::uint32_t available, std::uint32_t* lengthOut) {
  const int unit = Unit(d, address.offset);
  std::uint32_t length = static_cast<std::uint32_t>(unit);
  char plain[160];
  char symbolic[260];
  std::size_t plainLength = 0;
  std::size_t symLength = 0;
  const bool readable = d.apu ? (available >= 1 && status[0] <= 1)
                              : (available >= 4 && status[0] <= 1 && Readable(status, 4));
  if (readable && d.apu) {
    DecodedInstruction out;
    std::string text, sym;
    APU_Disassemble(address, bytes, available, text, sym, out);
    length = std::max<std::uint32_t>(out.length, 1);
    plainLength = std::min(text.size(), sizeof plain);
    std::memcpy(plain, text.data(), plainLength);
    symLength = std::min(sym.size(), sizeof symbolic);
    std::memcpy(symbolic, sym.data(), symLength);
  } else if (readable) {
    DisSettings& settings = DIS_Settings();
    const DisSettings saved = settings;
    settings.plainNumber = d.options.primary ? d.options.primary : saved.plainNumber;
    settings.symbolicNumber = d.options.secondary ? d.options.secondary : saved.symbolicNumber;
    std::uint32_t request = DecodeRequest(d, address.offset);
    if (d.ignoreSymbols) request |= 0x80;
    const int width = d.options.absolute ? std::max(d.columns[3] - 2, 2) : 255;
    DecodedInstruction out;
    DIS_FormatInstruction(address, bytes, request, std::span<char>(plain, sizeof plain),
                          std::span<char>(symbolic, sizeof symbolic), width, out,
                          ReadableRun(status, available));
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

namespace {

// The list entry of one line record: a source line at the record's start.
DisLine RecordLine(const DisListState& d, const LineRecord& r) {
  DisLine e{};
  e.offset = r.start;
  e.access = d.topAccess;
  e.length = r.end >= r.start ? r.end - r.start + 1 : 0;
  e.linePosition = -1;
  e.lineKind = 1;
  e.sourceLine = SYM_RecordSourceLine(&r);
  e.source = r.source;
  e.foldNext = -1;
  return e;
}

// The source lines a line record stands for, as the completion of the
// line ranges gave them (the record's own line when it has no range).
struct RecordLines {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t own;   // the line of the statement
  std::uint32_t skip;  // lines cut away by the line limit ("..." on the next)
  std::uint32_t tail = 0;  // lines after the record's, to the file's end (no code)
  std::uint32_t Lead() const { return last - first + 1; }
  std::uint32_t Count() const { return Lead() + tail; }
};

// The last line with code of a source, kept while a pass runs.
std::uint32_t LastCodeLine(const SourceFileRecord* source) {
  if (g_draw.passes == 0) return SYM_LastCodeLine(source);
  const auto [it, added] = g_draw.lastCodeLines.try_emplace(source, 0);
  if (added) it->second = SYM_LastCodeLine(source);
  return it->second;
}

// A source list shows every line of a file: the lines after its last line
// with code go with the record of that line (its first location).
std::uint32_t TailLines(const LineRecord& r, std::uint32_t last) {
  const std::uint32_t total = SYM_SourceLineCount(r.source);
  if (total <= last || SYM_RecordSourceLine(&r) != last || LastCodeLine(r.source) != last) return 0;
  const LineRecord* first = LineAtCursor(r.source, last);
  return first == &r ? total - last : 0;
}

RecordLines LinesOf(const LineRecord& r, bool sourceList = false) {
  // The ranges are known once the text of the record's file was looked for
  // (that completes the line ranges of the file's records); without the
  // text a record shows the line the debug information gave it.
  const bool text = SYM_SourceTextReady(r.source);
  RecordLines lines{r.firstLine, r.lastLine, SYM_RecordSourceLine(&r), 0};
  if (!text || lines.first == 0 || lines.last < lines.first || lines.own < lines.first || lines.own > lines.last)
    lines.first = lines.last = lines.own;
  const std::uint32_t limit = SYM_SourceSettings().lineLimit;
  if (limit != 0 && lines.Count() > limit) lines.skip = lines.Count() - limit;
  if (sourceList && text) lines.tail = TailLines(r, lines.last);
  return lines;
}

// Whether the line index holds records of more than one source file,
// kept while a pass runs.
bool SeveralSources() {
  if (g_draw.passes > 0 && g_draw.severalSources >= 0) return g_draw.severalSources != 0;
  const auto& v = SYM_Indexes().line.entries;
  bool several = false;
  for (const LineRecord* l : v)
    if (l && !v.empty() && l->source != v.front()->source) {
      several = true;
      break;
    }
  if (g_draw.passes > 0) g_draw.severalSources = several ? 1 : 0;
  return several;
}

// Whether the list passes into the record's source file at the record:
// the record before it in the line index belongs to another file; or there
// is none, and the program's first file is one of several.
bool BeginsFile(const LineRecord& r) {
  const LineRecord* p = SYM_PrecedingLineRecord(&r);
  while (p && p != &r && p->start == r.start && p->source == r.source) p = SYM_PrecedingLineRecord(p);
  if (!p || p == &r) return SeveralSources();
  return p->source != r.source;
}

// The first row of the line table that shows a source line, null none.
const DisLine* FirstSourceRow(const DisListState& d, int count) {
  for (int i = 0; i < std::min(count, kDisLineArea); ++i) {
    if (d.lines[i].lineKind > 0) return &d.lines[i];
    if (d.lines[i].lineKind == 0) return nullptr;
  }
  return nullptr;
}

// The line record whose address range holds the address, or null.
const LineRecord* RecordHolding(std::uint32_t address) {
  const LineRecord* r = SYM_FindLineRecord(Code(address));
  return r && r->end >= r->start && r->start <= address && address <= r->end ? r : nullptr;
}

}  // namespace

// A source list in source order folds a further location of a source line
// into the line of its first location, unless that one is expanded or its
// locations differ: the record then takes no line of the window.
bool DIS_RecordIsFolded(const DisListState& d, const LineRecord* r) {
  if (d.kind != kDisKindHll || !d.sourceOrder || !r || !(FoldFlags(r) & 6)) return false;
  const LineRecord* first = FirstLocation(r);
  return !first || !(FoldFlags(first) & 0x18);
}

namespace {

// The entry a top taken at an index of collected lines stands on: a row
// naming a file goes with the line after it.
int TopEntry(const DisLine* entries, int index, int count) {
  while (index < count && entries[index].offset == kDisNoAddress && entries[index].lineKind == -1) ++index;
  return index;
}

// Kind 3: one entry per shown source line, from (wanted + 2) line records
// before the record that holds the target up to the target's line (its
// line kind, else the line of its statement).  Folded records take no
// line, so they neither count nor get entries; a target in a folded record
// is on the line of its source line's first location.
int CollectRecordsBefore(const DisListState& d, std::uint32_t target, std::int32_t lineKind, int wanted,
                         DisLine* entries) {
  const LineRecord* goal = RecordHolding(target);
  if (!goal) return 0;
  if (DIS_RecordIsFolded(d, goal))
    if (const LineRecord* first = FirstLocation(goal)) goal = first;
  const LineRecord* r = goal;
  for (int i = 0; i < wanted + 2;) {
    const LineRecord* p = SYM_PrecedingLineRecord(r);
    if (!p || p == r) break;
    r = p;
    if (!DIS_RecordIsFolded(d, r)) ++i;
  }
  int count = 0;
  for (; r && count + 1 < kDisMaxCollected; r = SYM_NextLine(r)) {
    const bool isGoal = r == goal;
    if (!isGoal && DIS_RecordIsFolded(d, r)) continue;
    const RecordLines lines = LinesOf(*r, true);
    std::uint32_t last = lines.Count();
    if (isGoal) last = lineKind >= 1 ? std::min<std::uint32_t>(static_cast<std::uint32_t>(lineKind), last)
                                     : lines.own - lines.first + 1;
    const std::uint32_t from = std::min(lines.skip + 1, last);
    // Where the list passes into the record's file, the row that names it
    // (no address: a top chosen there is the line after it).
    if (from == lines.skip + 1 && BeginsFile(*r) && count + 1 < kDisMaxCollected) {
      DisLine& e = entries[++count];
      e = DisLine{};
      e.offset = kDisNoAddress;
      e.lineKind = -1;
      e.linePosition = -1;
      e.foldNext = -1;
      e.source = r->source;
    }
    for (std::uint32_t kind = from; kind <= last && count + 1 < kDisMaxCollected; ++kind) {
      DisLine& e = entries[++count];
      e = RecordLine(d, *r);
      e.lineKind = static_cast<std::int32_t>(kind);
      e.sourceLine = lines.first + kind - 1;
    }
    if (isGoal) break;
  }
  return count;
}

}  // namespace

int DIS_CollectLinesBeforeIn(DisListState& d, std::uint32_t target, std::int32_t lineKind, int wanted, bool retry,
                             DisLine* entries, bool* fellBack) {
  DIS_BeginSequence();
  const int unit = Unit(d, target);
  if (fellBack) *fellBack = false;
  target = AlignDown(target, unit);
  if (d.kind == kDisKindHll) {
    const int n = CollectRecordsBefore(d, target, lineKind, wanted, entries);
    if (n > 0) return n;
    if (fellBack) *fellBack = d.sourceOrder != 0;
  } else if (d.kind == kDisKindMix && d.sourceOrder && fellBack) {
    // The line index in source order comes with the symbol database.
    *fellBack = true;
  }
  const std::uint64_t distance = (4ull * static_cast<std::uint64_t>(std::max(wanted, 0)) + 40 + 3) & ~3ull;
  std::uint32_t start = target > distance ? static_cast<std::uint32_t>(target - distance) : 0;
  if (d.range && start < d.rangeStart && d.rangeStart <= target) start = d.rangeStart;
  // A source list shows code only where there is no source: the lines go
  // up to the line after the nearest source line above the target.
  if (d.kind == kDisKindHll)
    if (const LineRecord* r = RecordHolding(start); r && r->end < target) start = AlignDown(r->end + 1, unit);
  auto block = std::make_unique<MemoryBlock>();
  int count = 0;
  for (int attempt = 0;; ++attempt) {
    count = 0;
    std::uint32_t address = start;
    bool targetDone = false;
    for (int step = 0; step < kDisMaxSteps && !targetDone; ++step) {
      // Mixed lines: the source line of a record that starts here first;
      // at the target the entries stop after the target's line kind.
      if (d.kind == kDisKindMix && count + 2 < kDisMaxCollected) {
        const LineRecord* r = SYM_FindExactLineRecord(Code(address));
        if (r && r->end >= r->start) {
          const RecordLines lines = LinesOf(*r);
          std::uint32_t last = lines.Count();
          if (address == target && lineKind >= 1) last = std::min<std::uint32_t>(static_cast<std::uint32_t>(lineKind), last);
          for (std::uint32_t kind = std::min(lines.skip + 1, last); kind <= last && count + 2 < kDisMaxCollected; ++kind) {
            DisLine& e = entries[++count];
            e = DisLine{};
            e.offset = address;
            e.access = d.topAccess;
            e.length = r->end - r->start + 1;
            e.linePosition = -1;
            e.lineKind = static_cast<std::int32_t>(kind);
            e.sourceLine = lines.first + kind - 1;
            e.source = r->source;
            e.foldNext = -1;
          }
          if (address == target && lineKind != 0) {
            targetDone = true;
            break;
          }
        }
      }
      if (!block->Holds(address, 4)) {
        const int st = block->Fill(d, address, kDisBufferBytes);
        if (st != 1) return -st;
      }
      const std::uint32_t at = address - block->base;
      const std::uint32_t available = block->length - at;
      std::uint32_t length = static_cast<std::uint32_t>(Unit(d, address));
      if (d.apu && available >= 1) {
        DecodedInstruction out;
        std::string text, symbolic;
        APU_Disassemble(AddressValue{address, d.topAccess}, block->data + at, available, text, symbolic, out);
        length = std::max<std::uint32_t>(out.length, 1);
      } else if (available >= 4 && Readable(block->status + at, 4)) {
        DecodedInstruction out;
        DIS_DecodeOpcode(AddressValue{address, d.topAccess}, block->data + at,
                         DecodeRequest(d, address), out,
                         ReadableRun(block->status + at, available));
        length = std::max<std::uint32_t>(out.length, 1);
      }
      // Cut at the start of the line record that holds the last byte (with
      // the ignore-symbols flag at the program counter).
      if (length > 1) {
        const std::uint32_t lastByte = address + length - 1;
        if (d.ignoreSymbols) {
          if (d.pcMark > address && d.pcMark <= lastByte) length = d.pcMark - address;
        } else if (const LineRecord* r = SYM_FindLineRecord(Code(lastByte)); r && r->start > address && r->start <= lastByte) {
          length = r->start - address;
        }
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
  if (d.apu) {
    // APU addresses are in the units of their space.
    if (start.access == 0) start.access = kApuProgram;
    if (kind == static_cast<int>(kParAddressRange))
      d.rangeEnd = APU_ScaleRangeEnd(AddressValue{d.rangeEnd, start.access}).offset;
    start = APU_ScaleAddress(start);
    return true;
  }
  EMU_ResolveProgramAccess(&start);
  return true;
}

}  // namespace

int DIS_PrepareListDraw(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  // While the current frame is inside the Java virtual machine, a window of
  // byte code marks and follows the VM's IP instead of the native PC.
  std::optional<AddressValue> vmIp;
  if (!d.apu) {
    const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    const AddressValue ip{regs[kFrameWordVmPc], regs[kFrameWordVmAccess]};
    // A window at an address of its own asks in its own space.
    const AddressValue shown = d.trackingMode == 2 ? ip : AddressValue{ip.offset, d.topAccess};
    if (regs[kFrameWordVm] != 0 && ByteCodeAt(d, shown)) vmIp = ip;
  }
  if (d.trackingMode == 2) {
    if (vmIp) d.topAccess = vmIp->access;
    // Out of the VM again: the window follows the native program counter.
    else if (!d.apu && (d.topAccess & 0x3FFFFFFFu) == kJavaAccess) d.topAccess = EMU_CoreState().programAccessDefault;
  }
  if (d.apu) {
    // The auxiliary processor's program counter.
    d.pcMark = AlignDown(APU_State().pc.offset, Unit(d, APU_State().pc.offset));
    d.pcState = APU_State().state == 0 ? 1 : 0;
  } else {
    const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    d.pcMark = vmIp ? vmIp->offset : AlignDown(regs[kRegWordPc], Unit(d, regs[kRegWordPc]));
    d.pcState = EMU_RunState() != 0 ? 0 : 1;
  }
  if (d.trackingMode == 2) {
    d.tracked = AddressValue{d.pcMark, d.topAccess};
    d.hasTracked = d.pcState != 0;
  } else if (d.trackingMode != 3 && d.reevaluate != 0 && d.argument[0]) {
    AddressValue start;
    if (!EvaluateArgument(d, start)) {
      // A name that the loaded program does not have (another program was
      // loaded): said once, and the list shows the new program where it
      // stood; the next load tries the name again.
      if (!WIN_MessageHelpKey().starts_with("##sym_")) {
        w.redraw |= kRedrawFull;
        return -1;
      }
      d.reevaluate = 0;
    } else {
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
    }
  } else if (d.trackingMode == 0 && !d.userScrolled) {
    d.topAddress = d.rangeStart;
    d.topLineKind = -1;
  }
  d.trackedState = ((d.trackingMode != 0 && d.hasTracked && !d.userScrolled) || d.repositionRequest) ? 2 : 0;
  d.repositionRequest = 0;
  d.tracked.offset = AlignDown(d.tracked.offset, Unit(d, d.tracked.offset));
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
  const int unit = Unit(d, d.topAddress);
  if (d.trackingMode == 0) d.topAddress = AlignDown(d.topAddress, unit);
  if (d.trackedState != 2 || d.visibleLines <= 0) return 1;
  const std::uint32_t t = d.tracked.offset;
  const int zoneFirst = d.headLines;
  const int zoneLast = d.visibleLines - d.bottomLines - 1;
  const bool kindChanged = d.kind != d.previousKind;
  d.previousKind = d.kind;
  if (d.drawn && !kindChanged) {
    const int filled = std::min(d.lineCount, d.visibleLines);
    auto holds = [t](const DisLine& l) {
      return l.offset != kDisNoAddress && l.offset <= t && t - l.offset < std::max<std::uint32_t>(l.length, 1);
    };
    for (int i = 0; i < filled; ++i) {
      const DisLine& l = d.lines[i];
      if (l.offset == kDisNoAddress || l.lineKind < 0 || l.noCode) continue;
      // A source line also stands for the further locations folded into it.
      bool inLine = holds(l);
      for (int n = l.foldNext; !inLine && n >= 0 && n < kDisLineArea; n = d.lines[n].foldNext) {
        const LineRecord* r = holds(d.lines[n]) ? RecordHolding(t) : nullptr;
        const LineRecord* first = r ? FirstLocation(r) : nullptr;
        inLine = first && first->start == l.offset;
      }
      if (!inLine) continue;
      if (i + 1 < filled && d.lines[i + 1].offset == l.offset && !d.lines[i + 1].noCode) continue;
      if (d.trackingMode == 2 && l.lineKind == 0 && l.offset != t) break;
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
  const int top = TopEntry(entries.data(), std::max(index - d.headLines, 1), index);
  d.topAddress = entries[static_cast<std::size_t>(top)].offset;
  d.topLineKind = entries[static_cast<std::size_t>(top)].lineKind;
  d.topAccess = d.tracked.access ? d.tracked.access : d.topAccess;
  return 1;
}

// The line colours of the address column: plain, the four breakpoint
// classes, and the five ages of the location history (oldest first).
constexpr std::uint32_t kLineColours[15] = {kAttrBody, 0xCE00, 0xCE00, 0xCE00, 0xCE00, 0xC500, 0xC500, 0xC500,
                                            0xC500, 0xC500, 0xC500, 0xC600, 0xC700, 0xCA00, 0xCB00};

// The line colour index from the flag words of a line's range.
int FlagColour(std::uint32_t any) {
  return (any & 0x880000) ? 4 : (any & 0x110000) ? 1 : (any & 0x440000) ? 3 : (any & 0x220000) ? 2 : 0;
}

// The flag words of the left columns, fetched for a run of addresses and
// fetched again (for the line's length, at least 100 bytes) when a line's
// range leaves the fetched range.  A line longer than 4000 bytes has none.
struct FlagWords {
  const MarksColumn* marks = nullptr;
  std::vector<std::uint32_t> words;
  std::uint32_t start = 0;
  std::uint64_t end = 0;
  AccessWord access = 0;

  void Fetch(const AddressValue& at, std::uint64_t count) {
    count = std::min<std::uint64_t>(count, 0x100000000ull - at.offset);
    words.assign(static_cast<std::size_t>(count) + 4, 0u);
    if (!marks->fetch || !marks->fetch(at, static_cast<std::uint32_t>(count), words.data(), -1))
      std::fill(words.begin(), words.end(), 0u);
    start = at.offset;
    end = static_cast<std::uint64_t>(at.offset) + count;
    access = at.access;
  }
  const std::uint32_t* Of(const DisLine& l) {
    if (!marks->fetch || l.offset == kDisNoAddress || l.length == 0 || l.length > 4000) return nullptr;
    const std::uint64_t lineEnd = static_cast<std::uint64_t>(l.offset) + l.length;
    if (words.empty() || l.access != access || l.offset < start || lineEnd > end)
      Fetch(AddressValue{l.offset, l.access}, std::max<std::uint32_t>(l.length, 100));
    if (l.offset < start || lineEnd > end) return nullptr;
    return words.data() + (l.offset - start);
  }
};

// The left columns of the folded entries: they take no line of the window,
// so nothing is drawn, but their colour and mark bytes are kept like those
// of shown lines (a folded location that differs from its first location
// unfolds).  The flag words are fetched for at least 100 bytes and fetched
// again only when an entry leaves the fetched range; an entry longer than
// 4000 bytes gets no flags.
void PrintFoldedColumns(DisListState& d) {
  FlagWords flags;
  flags.marks = d.provider ? d.provider : DATA_BreakpointMarks();
  for (int i = std::max(kDisLineArea - d.foldedCount, 0); i < kDisLineArea; ++i) {
    DisLine& l = d.lines[i];
    const std::uint32_t* lineFlags = flags.Of(l);
    const std::uint32_t any = lineFlags ? DATA_AnyWordSet(lineFlags, l.length) : 0;
    l.flagColour = static_cast<std::uint8_t>(FlagColour(any));
    l.mark = d.markMask && lineFlags && DATA_MarkTest(d.markMask, any) ? 1 : 0;
  }
}

// Source lists in source order: a source line whose further locations do
// not look like its first one (a breakpoint on one of them) gets fold flag
// 0x10, so that they are shown as lines of their own.  True when a flag
// changed.
bool MarkDifferingFolds(DisListState& d, int count) {
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    const DisLine& l = d.lines[i];
    if (l.lineKind <= 0 || l.sourceSecond != 0) continue;
    const LineRecord* first = LineAtCursor(l.source, l.sourceLine);
    if (!first || first->start != l.offset) continue;
    const std::uint8_t f = FoldFlags(first);
    if (!(f & 1)) continue;
    // The colour bytes as the left columns left them.  A location without
    // marks of its own differs only by its group: the breakpoint of a
    // source line is on its first location, and the line stays one row.
    auto differ = [&l](const DisLine& other) {
      if (other.groupColour != l.groupColour) return true;
      const bool plain = other.flagColour == 0 && other.mark == 0;
      return !plain && (other.flagColour != l.flagColour || other.mark != l.mark);
    };
    bool differs = false;
    for (int next = l.foldNext; next >= 0 && next < kDisLineArea && !differs; next = d.lines[next].foldNext)
      differs = differ(d.lines[next]);
    for (int j = 0; j < count && !differs; ++j)
      if (j != i && d.lines[j].lineKind > 0 && d.lines[j].sourceLine == l.sourceLine && d.lines[j].source == l.source)
        differs = differ(d.lines[j]);
    if (differs != ((f & 0x10) != 0)) {
      SetFoldFlag(l.source, l.sourceLine, 0x10, differs);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

void DIS_PrintLeftColumns(WindowRecord& w, DisListState& d, int y0, int count) {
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
  FlagWords flags;
  flags.marks = marks;
  if (first != kDisNoAddress && last - first <= 0x4000) flags.Fetch(AddressValue{first, d.topAccess}, last - first);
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
    const std::uint32_t* lineFlags = flags.Of(l);
    const std::uint32_t any = lineFlags ? DATA_AnyWordSet(lineFlags, l.length) : 0;
    // The marks of the address go on the row of its own source line, not
    // on the lines before it that its record stands for too (they have no
    // code of their own).
    const bool ownRow = l.lineKind <= 0 || l.sourceSecond == 0 || d.kind == kDisKindGrep;
    if (lineFlags && marks->print && ownRow) {
      marks->print(at, lineFlags, l.length);
    } else if (!ownRow) {
      WIN_PutTextView(std::string(static_cast<std::size_t>(std::max(d.flagWidth, 0)), ' '));
    }
    WIN_SetColumn(d.flagWidth + 1);
    l.mark = d.markMask && lineFlags && DATA_MarkTest(d.markMask, any) ? 1 : 0;
    if (l.lineKind > 0 && d.kind != kDisKindGrep) {
      l.flagColour = static_cast<std::uint8_t>(FlagColour(any));
      // A source line: its line number, right-aligned in the address column.
      char number[16];
      const int n = FMT_Dec(number, l.sourceLine);
      const int width = std::max(d.leftWidth - d.flagWidth - 3, n);
      WIN_SetAttribute(kAttrBody);
      WIN_PutTextView(std::string(static_cast<std::size_t>(width - n), ' '));
      WIN_PutTextView(std::string_view(number, static_cast<std::size_t>(n)));
      WIN_ClearToEol(kAttrBody | ' ');
      if (d.kind == kDisKindHll && d.sourceOrder && d.leftWidth > 10 && l.sourceSecond == 0) {
        // The fold marker of the line's record.
        const LineRecord* r = SYM_FindExactLineRecord(Code(l.offset));
        while (r && r->start == l.offset && SYM_RecordSourceLine(r) != l.sourceLine) r = SYM_NextLine(r);
        const std::uint8_t f = r && r->start == l.offset ? FoldFlags(r) : 0;
        WIN_SetColumn(d.leftWidth - 10);
        if (f & 1) {
          if (f & 0x10) {
            WIN_PutCell(0xC403);
          } else if (f & 8) {
            WIN_PutCell(0x2000C2D);
            WIN_PutCell(kAttrBody | ' ');
          } else {
            WIN_PutCell(0x2000C2B);
            WIN_PutCell(0x2000C27);
          }
        } else if (f & 2) {
          WIN_PutCell(0xC40B);
        } else if (f & 4) {
          WIN_PutCell(0xC409);
        }
      }
      continue;
    }
    // Line colour: from the breakpoint classes of the line, or the age of
    // the location history when step tracing is on.
    int colour = FlagColour(any);
    if (DIS_StepTrace()) {
      const int age = DIS_HistoryAge(l.offset);
      if (age >= 0) colour = 10 + age;
    }
    l.flagColour = static_cast<std::uint8_t>(colour);
    WIN_SetAttribute(kLineColours[colour]);
    if (d.apu) {
      APU_PrintAddress(at);
    } else {
      EMU_PrintAddress(at);
    }
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  // The program counter's mark: in the blank column between the flag
  // column and the address or line number.
  if (d.kind != kDisKindGrep && d.barLine >= 0 && d.barLine < count && d.leftWidth > d.flagWidth) {
    WIN_GoTo(d.flagWidth, y0 + d.barLine);
    WIN_PutCell(kPcMarkCell);
  }
}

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

namespace {
void FollowSelection(WindowRecord& w, const DisListState& d);
}  // namespace

int DIS_FillListWindow(WindowRecord& w) {
  const PassScope pass;
  DisListState& d = DIS_ListState(w);
  int y0 = 0;
  const int visible = VisibleLines(&y0);
  const int slots = std::min(visible + 1, kDisLineArea - 1);
  const int unit = Unit(d, d.topAddress);
  auto block = std::make_unique<MemoryBlock>();
  // A source list shows the code of an address without source lines, up to
  // where the source lines begin again.
  const bool codeAtTop = d.kind != kDisKindHll || RecordHolding(d.topAddress) == nullptr;
  if (codeAtTop) {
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
  // The line kind the first slot starts a record with: from its n-th line;
  // with -1 all of them when they fit in the window, else only the last
  // (head lines + 1), so that what follows comes right below the head
  // margin.
  auto firstKind = [&](const RecordLines& lines) -> std::uint32_t {
    if (d.topLineKind >= 1) return static_cast<std::uint32_t>(d.topLineKind);
    const std::uint32_t shown = lines.Lead() - lines.skip;
    if (shown <= static_cast<std::uint32_t>(std::max(visible, 0))) return lines.skip + 1;
    return lines.Lead() - std::min(lines.Lead() - 1, static_cast<std::uint32_t>(std::max(d.headLines, 0)));
  };
  const bool sourceList = d.kind == kDisKindHll;
  // The source lines of a line record from its n-th line on, one entry
  // each (kinds n, n + 1, ...): the line number in the left column and the
  // text in the body.  The slots used; bar: the line of the record's
  // statement carries the execution bar.
  auto sourceEntries = [&](int slot, const LineRecord& r, std::uint32_t kind, bool bar) -> int {
    const RecordLines lines = LinesOf(r, sourceList);
    kind = std::max(kind, lines.skip + 1);
    const std::uint32_t firstShown = kind;
    int used = 0;
    for (; kind <= lines.Count() && slot + used < slots; ++kind, ++used) {
      const std::uint32_t number = lines.first + kind - 1;
      DisLine& l = d.lines[slot + used];
      l = DisLine{};
      l.offset = r.start;
      l.access = d.topAccess;
      l.length = r.end >= r.start ? r.end - r.start + 1 : 0;
      l.linePosition = -1;
      l.lineKind = static_cast<std::int32_t>(kind);
      l.sourceLine = number;
      // The lines of the range before (or behind) the statement's own line
      // do not belong to the address; nor do those after the file's last
      // line with code.
      l.sourceSecond = number != lines.own ? 1 : 0;
      l.noCode = number > lines.last ? 1 : 0;
      l.source = r.source;
      l.status = 1;
      l.foldNext = -1;
      std::string text;
      if (lines.skip != 0 && kind == lines.skip + 1) {
        // The record is cut to its last lines: the skip marker first.
        text = "...";
        l.textPresent = 1;
      } else {
        l.textPresent = SYM_SourceLineText(r.source, number, text) ? 1 : 0;
      }
      widest = std::max(widest, text.size());
      if (bar && number == lines.own) barLine = slot + used;
      if (slot + used < visible) {
        // Keywords and brackets in their colours, the characters outside the
        // statement's columns dimmed.
        std::vector<std::uint32_t> cells;
        SYM_SourceLineCells(text, kSrcAttrText,
                            l.noCode ? SrcColumnMarks{} : SYM_StatementColumns(r, number, kind == firstShown), cells);
        WIN_GoTo(0, y0 + slot + used);
        WIN_SetAttribute(kAttrBody);
        if (!cells.empty()) WIN_PutCells(cells.data(), static_cast<int>(cells.size()));
        WIN_ClearToEol(kAttrBody | ' ');
      }
    }
    return used;
  };
  auto holdsPc = [&](const LineRecord& r) { return d.pcState != 0 && d.pcMark >= r.start && d.pcMark <= r.end; };
  // A row naming the source file of a record: no address, kind -1.
  auto fileRow = [&](int slot, const LineRecord& r) {
    DisLine& l = d.lines[slot];
    l = DisLine{};
    l.offset = kDisNoAddress;
    l.lineKind = -1;
    l.linePosition = -1;
    l.length = static_cast<std::uint32_t>(unit);
    l.foldNext = -1;
    l.source = r.source;
    const std::string name = SYM_SourceHitFileName(r.source);
    widest = std::max(widest, name.size());
    if (slot < visible) {
      WIN_GoTo(0, y0 + slot);
      WIN_SetAttribute(kAttrFileRow);
      WIN_PutTextView(name);
      WIN_SetAttribute(kAttrBody);
      WIN_ClearToEol(kAttrBody | ' ');
    }
  };
  // One instruction line at the address; false when the memory could not
  // be read (the pass ends).
  auto instructionEntry = [&](int slot) -> bool {
    if (!block->Holds(address, 4)) {
      const std::uint32_t remaining = static_cast<std::uint32_t>(slots - slot);
      const std::uint32_t want = std::min<std::uint32_t>(4 * remaining + 8, kDisMaxFill);
      const std::uint32_t base = AlignDown(address, 4);
      if (block->Fill(d, base, want) != 1) return false;
    }
    const std::uint32_t at = address - block->base;
    const std::uint32_t available = block->length > at ? block->length - at : 0;
    std::uint32_t length = 0;
    const AddressValue here{address, d.topAccess};
    std::string text = DIS_FormatListLine(d, here, block->data + at, block->status + at, available, &length);
    // Cut where something starts inside the instruction: the followed
    // program counter, or the line record that holds its last byte.
    std::uint32_t cut = length;
    if (d.trackingMode == 2 && d.hasTracked && d.tracked.offset > address && d.tracked.offset - address < length)
      cut = d.tracked.offset - address;
    if (length > 1) {
      const std::uint32_t lastByte = address + length - 1;
      const LineRecord* r = d.ignoreSymbols ? nullptr : SYM_FindLineRecord(Code(lastByte));
      if (r && r->start > address && r->start <= lastByte) cut = std::min(cut, r->start - address);
      if (d.ignoreSymbols && d.pcMark > address && d.pcMark <= lastByte) cut = std::min(cut, d.pcMark - address);
    }
    if (cut < length) {
      length = cut;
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
      PutInstructionLine(d, text, l.status == 0);
      WIN_ClearToEol(kAttrBody | ' ');
    }
    widest = std::max(widest, text.size());
    ++count;
    const std::uint32_t next = address + length;
    if (next < address) wrapped = true;
    address = next;
    return true;
  };
  d.foldedCount = 0;
  int slot = 0;
  if (d.kind == kDisKindHll) {
    // Where the top has no source lines, its code, up to the address at
    // which a line record begins (a routine without source, such as one of
    // the compiler's library).
    if (codeAtTop) {
      for (; slot < slots && !wrapped; ++slot) {
        if (slot > 0) {
          const LineRecord* r = SYM_FindExactLineRecord(Code(address));
          if (r && r->end >= r->start) break;
        }
        if (!instructionEntry(slot)) {
          EMU_ShowLastMessage();
          ClearBar(w);
          return -1;
        }
      }
    }
    // The source lines, one line record after the other.  In source order
    // a further location of a source line is folded into the line of its
    // first location (unless that one is expanded or differs): it takes no
    // line of the window and is chained behind that line, and a program
    // counter in its range puts the bar on that line.  The records of the
    // top's start all show, from the first of them.
    const LineRecord* r = slot < slots && !wrapped ? SYM_FindLineRecord(Code(slot == 0 ? d.topAddress : address)) : nullptr;
    if (slot > 0 && r && r->start != address) r = SYM_FindExactLineRecord(Code(address));
    for (const LineRecord* p = r ? SYM_PrecedingLineRecord(r) : nullptr; p && p->start == r->start;
         p = SYM_PrecedingLineRecord(p))
      r = p;
    const int recordsFrom = slot;
    int folded = kDisLineArea - 1;
    for (; r && slot < slots; r = SYM_NextLine(r)) {
      if (slot > recordsFrom && folded > slots && DIS_RecordIsFolded(d, r)) {
        const LineRecord* first = FirstLocation(r);
        int owner = slot - 1;
        bool ownerFound = false;
        for (int i = recordsFrom; i < slot; ++i)
          if (d.lines[i].lineKind > 0 && d.lines[i].offset == first->start &&
              d.lines[i].sourceLine == SYM_RecordSourceLine(first)) {
            owner = i;
            ownerFound = true;
          }
        int tail = owner;
        while (d.lines[tail].foldNext >= 0) tail = d.lines[tail].foldNext;
        DisLine& l = d.lines[folded];
        l = RecordLine(d, *r);
        l.status = 1;
        l.foldState = 2;
        d.lines[tail].foldNext = folded;
        d.lines[owner].foldState = 1;
        if (ownerFound && holdsPc(*r)) barLine = owner;
        --folded;
        ++d.foldedCount;
        continue;
      }
      const RecordLines lines = LinesOf(*r, true);
      const std::uint32_t from = slot == 0 ? firstKind(lines) : 1;
      // Where the list passes into another file, and where the program's
      // first one begins, a row names the file.
      if (from <= lines.skip + 1 && BeginsFile(*r)) {
        fileRow(slot, *r);
        ++count;
        if (++slot >= slots) break;
      }
      const int used = sourceEntries(slot, *r, from, holdsPc(*r));
      count += used;
      slot += used;
    }
  }
  while (slot < slots && d.kind != kDisKindHll) {
    if (wrapped || (d.range && address > d.rangeEnd)) break;
    // Mixed lines: the source lines of a record that starts here come first
    // (not on the top line when the top shows the instruction).
    if (d.kind == kDisKindMix && !(slot == 0 && d.topLineKind == 0) &&
        (slot == 0 || d.lines[slot - 1].lineKind <= 0 || d.lines[slot - 1].offset != address)) {
      const LineRecord* r = SYM_FindExactLineRecord(Code(address));
      if (r && r->end >= r->start) {
        const int used = sourceEntries(slot, *r, slot == 0 ? firstKind(LinesOf(*r)) : 1, false);
        count += used;
        slot += used;
        if (used > 0) continue;
      }
    }
    if (!instructionEntry(slot)) {
      EMU_ShowLastMessage();
      ClearBar(w);
      return -1;
    }
    ++slot;
  }
  for (int slot = count; slot < kDisLineArea - d.foldedCount; ++slot) {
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
  // The scroll bar by address: the top's place in the address space, in
  // units of 16 bytes, and the bytes the window shows.
  {
    std::uint64_t shownBytes = 0;
    for (int i = 0; i < std::min(count, visible); ++i) shownBytes += d.lines[i].length;
    const int total = 0x10000000;
    const int first = static_cast<int>(d.topAddress >> 4);
    const int seen = static_cast<int>(std::clamp<std::uint64_t>(shownBytes >> 4, 1, 0x1000000));
    // Mixed and source lists by the first line's place in its source file.
    std::uint32_t sourceLine = 0;
    const SourceFileRecord* source = nullptr;
    if (d.kind == kDisKindMix || d.kind == kDisKindHll) {
      if (const DisLine* first = FirstSourceRow(d, count)) {
        sourceLine = first->sourceLine;
        source = first->source;
      } else if (const LineRecord* r = count > 0 ? SYM_FindLineRecord(Code(d.lines[0].offset)) : nullptr) {
        sourceLine = SYM_RecordSourceLine(r);
        source = r->source;
      }
    }
    // The title names the source file shown.
    if (source != d.shownSource) {
      d.shownSource = source;
      w.redraw |= kRedrawTitle;
    }
    const auto lineCount = static_cast<int>(std::min<std::uint32_t>(SYM_SourceLineCount(source), 0x1000000));
    if (sourceLine > 0 && lineCount > 0) {
      const int at = static_cast<int>(std::min<std::uint32_t>(sourceLine, 0x1000000)) - 1;
      if (d.kind == kDisKindHll) WIN_SetLineScrollRaw(lineCount, at, 1);
      else WIN_SetLineScrollRaw(22 * lineCount, lineCount + 20 * at, 20);
    } else {
      WIN_SetLineScrollRaw(total, first, seen);
    }
  }
  int width = 0;
  for (int i = 0; i < 4; ++i) width += std::max(d.columns[i], 0);
  w.contentWidth = std::max<std::int32_t>(width, static_cast<std::int32_t>(std::min<std::size_t>(widest, 4000)));
  // Also the rows behind the last line: they are cleared.
  DIS_PrintLeftColumns(w, d, y0, std::min(visible, slots));
  PrintFoldedColumns(d);
  WIN_SelectArea(kAreaBody);
  d.drawn = 1;
  FollowSelection(w, d);
  if (d.kind == kDisKindHll && d.sourceOrder && !g_draw.refilling && MarkDifferingFolds(d, std::min(count, visible))) {
    struct Once {
      Once() { g_draw.refilling = true; }
      ~Once() { g_draw.refilling = false; }
    } once;
    return DIS_FillListWindow(w);
  }
  // A printout of a range ends with the range: the source lines of the
  // records after its end (which a source list shows on the screen to fill
  // the window) and all rows below them stay empty there.
  if (w.printing && d.range) {
    int past = 0;
    while (past < std::min(count, visible) &&
           (d.lines[past].offset == kDisNoAddress || d.lines[past].offset <= d.rangeEnd))
      ++past;
    for (int line = past; line < visible; ++line) {
      WIN_SelectArea(kAreaLeftHeader);
      WIN_GoTo(0, y0 + line);
      WIN_ClearToEol(' ');
      WIN_SelectArea(kAreaBody);
      WIN_GoTo(0, y0 + line);
      WIN_ClearToEol(' ');
    }
  }
  // More to show: a line follows the last one shown, and the last shown
  // with an address (a row naming a file has none) lies below the range end.
  if (d.range && count > 0 && count > visible) {
    int last = std::max(visible - 1, 0);
    while (last > 0 && d.lines[last].offset == kDisNoAddress) --last;
    const DisLine& lastLine = d.lines[last];
    if (lastLine.offset != kDisNoAddress && lastLine.offset + lastLine.length - 1 < d.rangeEnd) result = 2;
  }
  return result;
}

int DIS_DrawListWindow(WindowRecord& w) {
  const PassScope pass;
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

DisTopPosition DIS_TopPosition(WindowRecord& w) {
  const DisListState& d = DIS_ListState(w);
  return DisTopPosition{d.topAddress, d.topLineKind, d.topLinePosition, d.userScrolled};
}

void DIS_SetTopPosition(WindowRecord& w, const DisTopPosition& top) {
  DisListState& d = DIS_ListState(w);
  d.topAddress = top.address;
  d.topLineKind = top.lineKind;
  d.topLinePosition = top.linePosition;
  d.userScrolled = top.userScrolled;
  w.redraw |= kRedrawFull;
}

// ---- Scrolling and the update hook ---------------------------------------------------------------

namespace {
// A drag of the scroll bar of a list with a source file (mixed and source
// lists, whose bar stands for the source line at the top): the bar's place
// is turned back into that line.  A jump of a window's height or more puts
// the top on the line record of the line dragged to, shown from its last
// line moving down and from its first moving up; the result is 0 then.
// A smaller jump answers the step in lines; no source file, nothing.
constexpr std::uint32_t kDragSearchLines = 4096;  // looked at for the record of a line

std::optional<std::int32_t> DragToSourceLine(DisListState& d, int height) {
  if (d.kind != kDisKindHll && d.kind != kDisKindMix) return std::nullopt;
  const std::int64_t target = WIN_ThumbTarget();
  if (target < 0) return std::nullopt;
  // The source line at the top, as the scroll bar was set from it.
  const SourceFileRecord* source = nullptr;
  std::uint32_t top = 0;
  if (const DisLine* first = FirstSourceRow(d, d.lineCount)) {
    source = first->source;
    top = first->sourceLine;
  } else if (const LineRecord* r = d.lineCount > 0 ? RecordHolding(d.lines[0].offset) : nullptr) {
    source = r->source;
    top = SYM_RecordSourceLine(r);
  }
  const std::int64_t count = source ? std::min<std::uint32_t>(SYM_SourceLineCount(source), 0x1000000) : 0;
  if (top == 0 || count <= 0) return std::nullopt;
  const std::int64_t place = d.kind == kDisKindHll ? target : (target - count) / 20;
  const auto wanted = static_cast<std::uint32_t>(std::clamp<std::int64_t>(place + 1, 1, count));
  const std::int64_t step = static_cast<std::int64_t>(wanted) - top;
  if (std::abs(step) < height) return static_cast<std::int32_t>(step);
  // The record that shows the line: the lines before a record's own line
  // (comments, declarations, a function's head) are shown with it.
  const LineRecord* r = nullptr;
  const auto last = static_cast<std::uint32_t>(std::min<std::int64_t>(count, wanted + kDragSearchLines));
  for (std::uint32_t line = wanted; !r && line <= last; ++line) {
    const LineRecord* at = LineAtCursor(source, line);
    if (at && LinesOf(*at).first <= wanted) r = at;
  }
  if (!r) return static_cast<std::int32_t>(std::clamp<std::int64_t>(step, -height, height));
  if (DIS_RecordIsFolded(d, r))
    if (const LineRecord* first = FirstLocation(r)) r = first;
  const RecordLines lines = LinesOf(*r, d.kind == kDisKindHll);
  d.topAddress = r->start;
  d.topLineKind = static_cast<std::int32_t>(step > 0 ? lines.Lead() : std::min(lines.skip + 1, lines.Lead()));
  d.topLinePosition = -1;
  return 0;
}
}  // namespace

int DIS_ScrollListWindow(WindowRecord& w, int fromFind) {
  (void)fromFind;
  const PassScope pass;
  DisListState& d = DIS_ListState(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  std::int32_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  const bool dragged = request.source == kScrollFromThumb;
  request = WinScrollRequest{};
  w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  d.userScrolled = 1;
  w.redraw |= kRedrawFull;
  if (lines == 0) return 2;
  const int height = std::max(d.visibleLines, 1);
  if (dragged) {
    if (const std::optional<std::int32_t> step = DragToSourceLine(d, height)) {
      // A window with a source file: the distance to the line dragged to.
      if (*step == 0) return 1;
      lines = *step;
    } else {
      // A drag moves by a twentieth of the requested step.
      lines = lines / 20 != 0 ? lines / 20 : (lines > 0 ? 1 : -1);
    }
  }
  lines = std::clamp(lines, -height, height);
  if (lines > 0) {
    int last = -1;
    for (int i = 0; i < std::min(d.lineCount, kDisLineArea); ++i)
      if (d.lines[i].offset != kDisNoAddress && d.lines[i].lineKind >= 0) last = i;
    if (last < 0) return 2;
    // A row that names a file goes with the line after it.
    int index = std::min(lines, last);
    while (index < last && d.lines[index].offset == kDisNoAddress) ++index;
    d.topAddress = d.lines[index].offset;
    d.topLineKind = d.lines[index].lineKind;
    return 2;
  }
  const int step = -lines;
  // From the line shown at the top (the top may name a record whose lines
  // the fill chose).
  if (d.lineCount > 0 && d.lines[0].offset != kDisNoAddress && d.lines[0].lineKind >= 0) {
    d.topAddress = d.lines[0].offset;
    d.topLineKind = d.lines[0].lineKind;
  }
  // Inside the lines of one record only the line kind moves.
  if (d.kind != kDisKindAsm && d.topLineKind > step) {
    d.topLineKind -= step;
    return 2;
  }
  std::vector<DisLine> entries(kDisLineArea);
  bool fellBack = false;
  const int index = DIS_CollectLinesBeforeIn(d, d.topAddress, d.topLineKind, step, false, entries.data(), &fellBack);
  if (index < 0) return 0;
  // The top's own entry is the one that starts at the top address.
  int topIndex = index;
  while (topIndex > 1 && entries[static_cast<std::size_t>(topIndex)].offset > d.topAddress) --topIndex;
  if (topIndex - step >= 1) {
    const auto at = static_cast<std::size_t>(TopEntry(entries.data(), topIndex - step, topIndex));
    d.topAddress = entries[at].offset;
    d.topLineKind = entries[at].lineKind;
  } else if (d.kind == kDisKindHll) {
    // Source lists stop at the first line record: below it there is
    // nothing to show.
    if (topIndex > 1) {
      const auto at = static_cast<std::size_t>(TopEntry(entries.data(), 1, topIndex));
      d.topAddress = entries[at].offset;
      d.topLineKind = entries[at].lineKind;
    }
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
  // The button bar for the state shown: back-stepping through the trace
  // comes with the context tracking engine; a state reconstructed from the
  // trace, an upper stack frame, or the target itself.
  if (d.kind != kDisKindGrep) {
    CommandEntry* bar = d.apu ? APU_ListButtons : DIS_ListButtonBar(false, CTS_Active(), d.pcState == 2);
    if (w.buttonTable != bar) {
      w.buttonTable = bar;
      w.screen.softkeysChanged = true;
      // The display gets the new bar with the window's header items.
      w.redraw |= kRedrawLocalMenu;
    }
  }
  const std::uint32_t flags = EMU_UpdateFlags();
  if (flags & kUpdTrace) {
    d.topLinePosition = -1;
    if (d.reevaluate == 0 && d.argument[0]) d.reevaluate = 2;
  }
  if (flags & (kUpdRegisters | kUpdMemory | kUpdRan)) w.redraw |= kRedrawFull;
  if ((flags & (kUpdRegisters | kUpdRunning1)) && d.trackingMode == 2) d.userScrolled = 0;
  // A list that tracks without an address follows the tracked program
  // address while another window sets it (a line of another list, a trace
  // row); the list that has the input focus stays where its user works.
  if (d.trackingMode == 3 && !d.apu && WIN_FocusWindow() != &w) {
    const TrackAddress& t = EMU_CoreState().trackProgram;
    if (t.valid > 0) {
      d.tracked = t.address;
      if (d.explicitClass) d.tracked.access = d.givenAccess;
      d.hasTracked = 1;
      d.repositionRequest = 1;
      d.userScrolled = 0;
    }
  }
}

namespace {

// Window event codes of list windows.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvRest = 3;
constexpr int kEvDouble = 4;
constexpr int kEvSelect2 = 5;
constexpr int kEvLeftPress = 13;
constexpr int kEvLeftRelease = 14;
constexpr int kEvSecondAction = 15;
constexpr int kEvNewBreakpoint = 20;
constexpr int kEvPublish = 100;
constexpr int kEvMarginPress = 101;
constexpr int kEvFlagPress = 104;
constexpr int kEvDrop = 106;
constexpr int kEvDragStart = 107;
constexpr int kEvFlagRelease = 108;
constexpr int kEvFind = 115;

// Selection kinds: 0 none, 1 an instruction line, 2 a source line, 3 a
// variable expression, 4 and 5 an expression that denotes code, 6 a brace.
struct ListSelection {
  int kind = 0;
  std::uint32_t sourceLine = 0;  // of a source line selection
  const SourceFileRecord* source = nullptr;
  std::int32_t lineKind = 0;
  std::int32_t linePosition = -1;
  std::string expression;   // kinds 3 to 5
  int firstColumn = 0;      // the selected column range of an expression or brace
  int lastColumn = 0;
  bool ranged = false;      // a column range is selected, not the whole line
  int window = -1;
  int line = -1;            // body line of the selection, -1 while its line is not shown
  std::uint32_t address = kDisNoAddress;  // the selected line: its address and line kind
  std::int32_t shownKind = -1;
  std::uint32_t length = 0; // the selected line's length
  int pressColumn = 0;      // the flag-column cell where a press started
  int pressLine = -1;
  AddressValue there{};     // the branch target of the selected instruction
  bool thereValid = false;
};
ListSelection g_sel;
void SelectionReset() { g_sel = ListSelection{}; }
KvnResetRegistration g_selReset(SelectionReset);

// The body line under the pointer, -1 outside the line table.
int PointedLine(WindowRecord& w, const DisListState& d) {
  const WinPointer& p = WIN_Pointer();
  const int line = p.contentLine - w.geometry.scrollLine;
  if (line < 0 || line >= d.lineCount || line >= kDisLineArea) return -1;
  const DisLine& l = d.lines[line];
  if (l.offset == kDisNoAddress || l.lineKind < 0 || l.noCode) return -1;
  return line;
}

// The address of a body line as the selection gives it: a row of a source
// list in source order stands for its whole source line (its further
// locations folded into it), and its address is the one at which a
// breakpoint by that line goes (as "Break.Set \module\line" sets it); any
// other row (an instruction, a source line in address order, a further
// location shown on a row of its own) has its own address.
AddressValue LineAddress(const DisListState& d, const DisLine& l) {
  AddressValue a{l.offset, l.access};
  if (d.kind != kDisKindHll || !d.sourceOrder || l.lineKind <= 0 || !l.source || d.apu) return a;
  const LineRecord* first = SYM_LineAtCursor(l.source, l.sourceLine);
  if (first && first->start != l.offset) return a;
  if (const LineRecord* r = SYM_LineBreakRecord(l.source, l.sourceLine)) a.offset = r->start;
  return a;
}

// Selects a body line: its address (and those of its fold chain), the whole
// line; false outside the line table.  With expressions, a source line
// selects the expression or brace under the pointer instead when there is
// one.
bool SelectLine(WindowRecord& w, DisListState& d, int line, bool expressions = false) {
  g_sel = ListSelection{};
  if (line < 0) return false;
  // The window that holds the selection has the input focus: its context
  // menu and double click act on it.
  WIN_SetInputFocus(w);
  const DisLine& l = d.lines[line];
  AddressValue a = LineAddress(d, l);
  if (!d.apu) EMU_ResolveProgramAccess(&a);
  EMU_SelectAddress(a, w.number);
  SelectedAddress& s = EMU_Selection();
  // The locations of the line: the selected address first, then the row's
  // own and those of its fold chain.
  auto add = [&](const DisLine& e) {
    AddressValue b{e.offset, e.access};
    if (!d.apu) EMU_ResolveProgramAccess(&b);
    for (const AddressValue& known : s.list)
      if (known.offset == b.offset) return;
    s.list.push_back(b);
  };
  if (l.foldNext >= 0 || l.offset != a.offset) {
    s.list.push_back(a);
    add(l);
    for (int next = l.foldNext; next >= 0 && next < kDisLineArea && s.list.size() < 256; next = d.lines[next].foldNext)
      add(d.lines[next]);
  }
  if (s.list.size() > 1) s.state = kSelList;
  else s.list.clear();
  g_sel.kind = l.lineKind == 0 ? 1 : 2;
  g_sel.window = w.number;
  g_sel.line = line;
  g_sel.address = l.offset;
  g_sel.shownKind = l.lineKind;
  g_sel.length = l.length;
  if (l.lineKind > 0) {
    g_sel.sourceLine = l.sourceLine;
    g_sel.source = l.source;
    g_sel.lineKind = l.lineKind;
    g_sel.linePosition = l.linePosition;
    int first = 0;
    int last = 0;
    const int found = expressions ? SYM_MatchBraces(l.source, l.sourceLine, WIN_Pointer().contentColumn, &first, &last) : 0;
    if (found == 2 && !d.apu) {
      g_sel.kind = 6;
    } else if (found != 0) {
      VAR_SetSelectionExpression(l.source, l.sourceLine, first, last);
      g_sel.expression = VAR_SelectionExpression();
      g_sel.kind = 3;
    }
    if (g_sel.kind != 2) {
      g_sel.ranged = true;
      g_sel.firstColumn = first;
      g_sel.lastColumn = last;
      WIN_SetSelection(w, first, last, line + w.geometry.scrollLine);
      return true;
    }
  }
  WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), line + w.geometry.scrollLine);
  return true;
}

bool HasSelection(const WindowRecord& w) {
  return g_sel.kind != 0 && EMU_Selection().state != kSelNone && EMU_Selection().window == w.number;
}

// The selection belongs to its line, not to a row of the window: after the
// lines were filled again it is drawn on the row that shows that line now,
// and not at all while the line is not shown.
void FollowSelection(WindowRecord& w, const DisListState& d) {
  if (!HasSelection(w) || g_sel.window != w.number || g_sel.address == kDisNoAddress || WIN_PointerSelecting()) return;
  const int shown = std::min({d.visibleLines, d.lineCount, kDisLineArea});
  auto same = [](const DisLine& l) {
    return l.offset == g_sel.address && l.lineKind == g_sel.shownKind &&
           (l.lineKind <= 0 || (l.sourceLine == g_sel.sourceLine && l.source == g_sel.source));
  };
  int found = g_sel.line >= 0 && g_sel.line < shown && same(d.lines[g_sel.line]) ? g_sel.line : -1;
  for (int i = 0; found < 0 && i < shown; ++i)
    if (same(d.lines[i])) found = i;
  if (found < 0) {
    if (w.highlight.selFirst >= 0) {
      w.highlight.selFirst = -1;
      w.redraw |= kRedrawCells;
    }
    g_sel.line = -1;
    return;
  }
  if (found == g_sel.line && w.highlight.selFirst >= 0) return;
  g_sel.line = found;
  if (g_sel.ranged) WIN_SetSelection(w, g_sel.firstColumn, g_sel.lastColumn, found + w.geometry.scrollLine);
  else WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), found + w.geometry.scrollLine);
}

// The program breakpoint at the selected address: 1 set and enabled, 2 set
// and disabled, 0 none; the option of its kind goes to option.
int ProgramBreakpointAt(std::string& option) {
  AddressValue a = EMU_Selection().address;
  EMU_ResolveProgramAccess(&a);
  std::uint32_t marks = 0;
  std::uint32_t disabled = 0;
  EMU_GetBreakpointMarksAt(&a, &marks, &disabled);
  option = ((marks | disabled) & 0x4000u) ? " /PP" : " /P";
  if (EMU_HasBreakpointKind(0, marks, nullptr) || (marks & 0x4000u)) return 1;
  if (EMU_HasBreakpointKind(0, disabled, nullptr) || (disabled & 0x4000u)) return 2;
  return 0;
}

// Toggles the program breakpoint of the selected line (a double click on
// it): at the selected address only, where the breakpoint of a source line
// goes however many locations the line has.
int ToggleProgramBreakpoint(const DisListState& d) {
  if (d.apu) {
    const std::string toggle = APU_MenuCommand(ApuMenuAction::Breakpoint, EMU_Selection().address);
    return WIN_ExecWindowCommand(toggle.c_str());
  }
  std::string option;
  const int state = ProgramBreakpointAt(option);
  return EMU_ExecSelectionCommand(state == 1 ? "B.D " : state == 2 ? "B.EN " : "B.S ", option.c_str());
}

// The columns of the left part: the pointer's column counted from the
// window's left edge (the body starts at the shown left width).
int LeftColumn(const WindowRecord& w) { return WIN_Pointer().column + w.geometry.shownLeft; }

// A press that began on the address or the line number of a line (the left
// columns behind the flag column, up to the column left of the body, the
// fold marker of a source list excepted): a double click there toggles the
// line's program breakpoint.
constexpr int kPressNumber = -2;
bool InNumberColumns(const WindowRecord& w, const DisListState& d) {
  const int column = LeftColumn(w);
  if (d.kind == kDisKindGrep || column < d.flagWidth || WIN_Pointer().column >= -1) return false;
  const bool foldMarker = d.kind == kDisKindHll && d.sourceOrder && d.leftWidth > 10 &&
                          (column == d.leftWidth - 10 || column == d.leftWidth - 9);
  return !foldMarker;
}

bool BreakpointProvider(const DisListState& d) { return d.provider == nullptr || d.provider == DATA_BreakpointMarks(); }

// Prepares the rows of the list menu for an instruction line: the branch
// target rows when the instruction has one, the assembler rows for target
// code.
void PrepareListMenu() {
  CommandEntry* m = DIS_ListWindowMenu;
  for (int i = 0; m[i].flags != 0; ++i) m[i].flags |= kPopupHidden;
  const bool tracking = CTS_Active();
  // Rows 0 Go Back Till There, 1 and 2 Go Till There, 3 List There.
  auto enable = [](CommandEntry& row, bool on) {
    if (on) row.flags &= ~kPopupDisabled;
    else row.flags |= kPopupDisabled;
  };
  enable(m[0], tracking);
  enable(m[1], tracking);
  enable(m[2], !tracking);
  g_sel.thereValid = false;
  if (EMU_Selection().state == kSelNone) return;
  const AddressValue a = EMU_Selection().address;
  std::uint8_t bytes[4];
  if (EMU_ReadMemoryForDisplay(a, bytes, sizeof bytes) != 1) return;
  DecodedInstruction out;
  DIS_DecodeOpcode(a, bytes, 0, out);
  if (!tracking) {
    m[4].flags &= ~kPopupHidden;
    m[5].flags &= ~kPopupHidden;
  }
  if (out.flags & 0x100003u) {
    for (int i = 0; i < 4; ++i) m[i].flags &= ~kPopupHidden;
    g_sel.there = AddressValue{out.target, out.targetAccess ? out.targetAccess : a.access};
    g_sel.thereValid = true;
  }
}

// Moves a list window to an address: tracked address and top, the cursor
// placed there, a reposition requested.
void MoveTo(WindowRecord& w, DisListState& d, AddressValue a) {
  if (d.explicitClass) a.access = d.givenAccess;
  d.tracked = a;
  d.hasTracked = 1;
  d.topAddress = a.offset;
  d.topLineKind = -1;
  d.topLinePosition = -1;
  d.repositionRequest = 1;
  d.userScrolled = 1;
  w.redraw |= kRedrawFull;
}

// Event 115: searches the "Find:" text in the source from the selected line
// (or the top line) on and scrolls the hit to the middle of the window.
int FindInSource(WindowRecord& w, DisListState& d) {
  const std::string_view text(d.findText, strnlen(d.findText, sizeof d.findText));
  if (text.empty()) return 0;  // only re-activates the window
  std::uint32_t line = 0;
  const SourceFileRecord* source = nullptr;
  int column = 0;
  if (g_sel.kind >= 2 && g_sel.window == w.number && g_sel.line >= 0 && g_sel.line < d.visibleLines &&
      d.lines[g_sel.line].lineKind > 0) {
    line = g_sel.sourceLine;
    source = g_sel.source;
    // One column behind the start of a selected range (a previous hit), so
    // that a repeated Find goes on to the next hit.
    column = g_sel.ranged ? w.geometry.scrollColumn + g_sel.firstColumn + 1 : 0;
  } else {
    for (int i = 0; i < d.lineCount && i < kDisLineArea; ++i)
      if (d.lines[i].lineKind > 0) {
        line = d.lines[i].sourceLine;
        source = d.lines[i].source;
        break;
      }
    if (line == 0)
      if (const LineRecord* r = SYM_FindLineRecord(Code(d.topAddress))) {
        line = SYM_RecordSourceLine(r);
        source = r->source;
      }
  }
  std::uint32_t found = 0;
  if (line == 0 || !SYM_FindTextInSource(source, line, text, &column, &found)) {
    WIN_ClearInputFocus();
    return 1;
  }
  const LineRecord* r = SYM_LineAtCursor(source, found);
  if (!r) return 1;
  w.geometry.scrollColumn = 0;
  d.topAddress = r->start;
  d.topLineKind = 1;
  d.topLinePosition = -1;
  d.userScrolled = 1;
  WIN_SetCurrent(&w);
  DIS_DrawListWindow(w);
  // The hit's line and the selection of its column range.
  int hit = 0;
  for (int i = 0; i < d.lineCount && i < kDisLineArea; ++i)
    if (d.lines[i].lineKind > 0 && d.lines[i].sourceLine == found && d.lines[i].source == source) {
      hit = i;
      break;
    }
  const DisLine& l = d.lines[hit];
  AddressValue a{l.offset, l.access};
  if (!d.apu) EMU_ResolveProgramAccess(&a);
  EMU_SelectAddress(a, w.number);
  g_sel = ListSelection{};
  g_sel.kind = 2;
  g_sel.window = w.number;
  g_sel.line = hit;
  g_sel.address = l.offset;
  g_sel.shownKind = l.lineKind;
  g_sel.length = l.length;
  g_sel.sourceLine = found;
  g_sel.source = source;
  g_sel.lineKind = l.lineKind;
  g_sel.ranged = true;
  g_sel.firstColumn = column;
  g_sel.lastColumn = column + static_cast<int>(text.size()) - 1;
  WIN_SetSelection(w, g_sel.firstColumn, g_sel.lastColumn, hit + w.geometry.scrollLine);
  // Half a window up, so that the hit comes to the middle.
  const int half = std::max(d.visibleLines, 1) / 2;
  if (half > 0) {
    WIN_ScrollRequest().lineStep = -half;
    DIS_ScrollListWindow(w, 1);
  }
  w.redraw |= kRedrawFull;
  return 1;
}

}  // namespace

std::string DIS_DoubleClickCommand(int kind, const std::string& expression, bool* executeNow) {
  *executeNow = false;
  const std::string& pattern = EMU_Setup().listClick;
  if (!pattern.empty()) {
    const std::size_t at = pattern.find_first_of("*?");
    if (at == std::string::npos) return pattern + " " + expression;
    *executeNow = pattern[at] == '*';
    return pattern.substr(0, at) + expression + pattern.substr(at + 1);
  }
  if (kind == 4 || kind == 5) {
    *executeNow = true;
    return std::string("Data.List ") + (EMU_RunState() != 0 ? "e:" : "") + "`" + expression + "`";
  }
  return {};
}

void DIS_SetFindText(WindowRecord& w, std::string_view text) {
  DisListState& d = DIS_ListState(w);
  const std::size_t n = std::min(text.size(), sizeof d.findText - 1);
  std::memcpy(d.findText, text.data(), n);
  d.findText[n] = 0;
}

std::string DIS_PointerFlagText(WindowRecord& w) {
  DisListState& d = DIS_ListState(w);
  if (!HasSelection(w) || g_sel.line < 0 || g_sel.line >= kDisLineArea) return {};
  const DisLine& l = d.lines[g_sel.line];
  if (l.offset == kDisNoAddress || l.length == 0 || l.length > 0x4000) return {};
  const MarksColumn* marks = d.provider ? d.provider : DATA_BreakpointMarks();
  if (!marks->fetch || !marks->print) return {};
  std::vector<std::uint32_t> flags(l.length + 4, 0u);
  const AddressValue at{l.offset, l.access};
  if (!marks->fetch(at, l.length, flags.data(), -1)) return {};
  char buffer[64] = {};
  WIN_OutputToBuffer(buffer, static_cast<int>(sizeof buffer - 1));
  WIN_GoTo(0, 0);
  marks->print(at, flags.data(), l.length);
  // The next draw selects its own output.
  WIN_ResetOutput();
  return "F:" + std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string DIS_SelectionInfoText() {
  const SelectedAddress& s = EMU_Selection();
  if (g_sel.kind == 0 || s.state == kSelNone) return {};
  char text[300];
  int n = EMU_FormatAddress(text, &s.address);
  std::string info(text, static_cast<std::size_t>(std::max(n, 0)));
  info += "  ";
  n = SYM_FormatNearestSymbol(text, sizeof text, s.address);
  info.append(text, static_cast<std::size_t>(std::max(n, 0)));
  if (s.list.size() > 1) info += " (" + std::to_string(s.list.size() - 1) + " more locations)";
  return info;
}

int DIS_GoOrListThere(std::uintptr_t what) {
  if (!g_sel.thereValid) return 0;
  char text[64];
  const int n = EMU_FormatAddress(text, &g_sel.there);
  const std::string address(text, static_cast<std::size_t>(std::max(n, 0)));
  std::string command;
  switch (what) {
    case 2: command = "Go.Back " + address + " /p"; break;
    case 1: command = "Go " + address + " /p"; break;
    default: command = "Data.List " + address; break;
  }
  return WIN_ExecWindowCommand(command.c_str());
}

const AddressValue* DIS_ThereAddress() { return g_sel.thereValid ? &g_sel.there : nullptr; }
int DIS_SelectionKind() { return g_sel.kind; }

int DIS_ListWindowEvent(WindowRecord& w, int code) {
  DisListState& d = DIS_ListState(w);
  switch (code) {
    case kEvMenu:
      if (!HasSelection(w)) return 0;
      for (CommandEntry* m = DIS_ListWindowMenu; m->flags != 0; ++m) m->flags |= kPopupHidden;
      // Expressions get the menu of their kind of selection (Variable,
      // Function, Symbol); lines the address menu.
      if (g_sel.kind >= 3 && g_sel.kind <= 5) {
        VAR_InstallSelectionMenu(w);
        return 1;
      }
      if (d.apu) {
        // The auxiliary processor's own menu of the selected address.
        w.localTables[0] = APU_LocalMenu;
        APU_SelectAddress(EMU_Selection().address);
        return 1;
      }
      w.localTables[0] = EMU_AddressPopupMenu;
      if (g_sel.kind >= 3) return 1;
      if (g_sel.kind == 2) {
        VAR_PrepareSourceMenu();
        return 1;
      }
      EMU_BuildAddressPopupMenu();
      if (g_sel.kind == 1) PrepareListMenu();
      return 1;
    case kEvSelect:
    case kEvSelect2:
      return SelectLine(w, d, PointedLine(w, d), true) ? 1 : 0;
    case kEvRest: {
      if (!HasSelection(w) || g_sel.line < 0) return 0;
      std::string text;
      if (g_sel.kind >= 3 && g_sel.kind <= 5) {
        // The value tip of the expression; parsing tells code from variables.
        std::string tip;
        const int parsed = VAR_ParseSelection(SelectionOutput::Tip, &tip);
        if (parsed == 1 || parsed == 2) g_sel.kind = 3 + parsed;
        if (tip.empty()) return 0;
        text = tip;
      } else if (g_sel.kind == 2) {
        char description[256];
        SYM_FormatSelectionLine(description, sizeof description, g_sel.source, g_sel.sourceLine);
        text = description;
      } else if (g_sel.kind == 6) {
        AddressValue block;
        if (!VAR_SelectBraceBlock(g_sel.source, g_sel.sourceLine, d.topAccess, block)) return 0;
        EMU_SelectAddress(block, w.number);
        return 1;
      } else {
        // The status of unreadable memory at the pointer.
        const DisLine& l = d.lines[g_sel.line];
        if (l.status <= 1) return 0;
        const char* found = EMU_StatusText(l.status);
        if (!found) return 0;
        text = found;
      }
      if (text.empty()) return 0;
      const WinPointer& p = WIN_Pointer();
      WIN_SetPending(w, text, 0, p.contentColumn, p.contentLine, p.contentColumn, p.contentLine);
      return 1;
    }
    case kEvDouble: {
      if (g_sel.kind >= 3 && g_sel.kind <= 5 && HasSelection(w)) {
        bool now = false;
        const std::string command = DIS_DoubleClickCommand(g_sel.kind, g_sel.expression, &now);
        if (command.empty()) return VAR_ExecuteMenuCommand(2);
        if (now) return WIN_ExecWindowCommand(command.c_str());
        return CBF_ExecuteIn("", command.c_str(), -1);
      }
      if (g_sel.kind == 6 && HasSelection(w)) {
        if (d.kind == kDisKindGrep) return 1;
        AddressValue block;
        if (!VAR_SelectBraceBlock(g_sel.source, g_sel.sourceLine, d.topAccess, block)) return 1;
        MoveTo(w, d, block);
        d.trackedState = 2;
        return 1;
      }
      WIN_ClearInputFocus();
      if (!HasSelection(w) || (g_sel.kind != 1 && g_sel.kind != 2)) return 1;
      return ToggleProgramBreakpoint(d);
    }
    case kEvLeftPress:
      return SelectLine(w, d, PointedLine(w, d)) ? 1 : 0;
    case kEvLeftRelease: {
      if (!HasSelection(w) || PointedLine(w, d) != g_sel.line) return 0;
      std::string option;
      const int state = ProgramBreakpointAt(option);
      const int result = EMU_ExecSelectionCommand(state != 0 ? "B.D " : "B ", " /P");
      WIN_ClearInputFocus();
      return result;
    }
    case kEvSecondAction: {
      if (!HasSelection(w)) return 0;
      if (d.apu) {
        const std::string action = APU_SecondActionCommand(EMU_Selection().address);
        const int result = WIN_ExecWindowCommand(action.c_str());
        WIN_ClearInputFocus();
        return result;
      }
      const int result = EMU_ExecSelectionCommand(EMU_RunState() != 0 ? "B " : "G ", " /P");
      WIN_ClearInputFocus();
      return result;
    }
    case kEvNewBreakpoint:
      if (!HasSelection(w)) return 0;
      return EMU_ExecSelectionCommand("Break.Set ", " /DIALOG");
    case kEvPublish: {
      if (!HasSelection(w)) return 0;
      const AddressValue a = EMU_Selection().address;
      EMU_SetTrackProgramAddress(&a);
      EMU_SetTrackDataAddress(&a);
      return 1;
    }
    case kEvMarginPress: {
      if (WIN_Pointer().column > -10) return 0;
      const int line = PointedLine(w, d);
      // The press on a flag cell or on the line's number that this release
      // ends stays known (the second press of a double click acts on it),
      // and it was not meant for the line's folds.
      const int pressColumn = g_sel.pressColumn;
      const int pressLine = g_sel.pressLine;
      if (!SelectLine(w, d, line)) return 0;
      const bool pressedHere = pressLine >= 0 && pressLine == line;
      if (pressedHere) {
        g_sel.pressColumn = pressColumn;
        g_sel.pressLine = pressLine;
      }
      // The first location of a source line shows or hides its further
      // locations.
      const DisLine& l = d.lines[line];
      if (d.kind == kDisKindHll && d.sourceOrder && l.lineKind > 0 && !pressedHere) {
        const LineRecord* first = SYM_LineAtCursor(l.source, l.sourceLine);
        const std::uint8_t f = first && first->start == l.offset ? SYM_RecordFoldFlags(first) : 0;
        if (f & 1) {
          SYM_SetFoldFlag(l.source, l.sourceLine, 8, (f & 8) == 0);
          w.redraw |= kRedrawFull;
        }
      }
      return 1;
    }
    case kEvFlagPress: {
      const int column = LeftColumn(w);
      const int line = PointedLine(w, d);
      if (BreakpointProvider(d) && ((column >= 0 && column < 10) || WIN_Pointer().column == -1)) {
        if (!SelectLine(w, d, line)) return 0;
        g_sel.pressColumn = WIN_Pointer().column == -1 ? -1 : column;
        g_sel.pressLine = line;
        return 1;
      }
      if (InNumberColumns(w, d)) {
        if (!SelectLine(w, d, line)) return 0;
        g_sel.pressColumn = kPressNumber;
        g_sel.pressLine = line;
        return 1;
      }
      if (WIN_Pointer().column <= -10) return SelectLine(w, d, line) ? 1 : 0;
      return 0;
    }
    case kEvFlagRelease: {
      if (!HasSelection(w) || g_sel.pressLine < 0 || PointedLine(w, d) != g_sel.pressLine) return 0;
      if (g_sel.pressColumn == kPressNumber) {
        // A double click on the line's address or number.
        if (!InNumberColumns(w, d)) return 0;
        const int result = ToggleProgramBreakpoint(d);
        WIN_ClearInputFocus();
        return result;
      }
      const int column = WIN_Pointer().column == -1 ? -1 : LeftColumn(w);
      if (!BreakpointProvider(d) || column != g_sel.pressColumn) return 0;
      int result = 1;
      if (column == -1) {
        // The column left of the body enables or disables the program
        // breakpoint of the line.
        std::string option;
        const int state = ProgramBreakpointAt(option);
        if (state == 1) result = EMU_ExecSelectionCommand("B.DISable ", option.c_str());
        else if (state == 2) result = EMU_ExecSelectionCommand("B.ENable ", option.c_str());
      } else {
        result = EMU_SelectionBreakpointCommand(column);
      }
      WIN_ClearInputFocus();
      return result;
    }
    case kEvDrop: {
      if (d.kind == kDisKindGrep) return 0;
      char text[256] = {};
      WIN_GetLastPickedText(text, sizeof text);
      if (text[0] != ':' || (text[1] != 'A' && (text[1] == 0 || text[2] != 'A'))) return 0;
      const TrackAddress& t = EMU_CoreState().trackProgram;
      const SelectedAddress& s = EMU_Selection();
      if (t.valid > 0) MoveTo(w, d, t.address);
      else if (s.state != kSelNone) MoveTo(w, d, s.address);
      else return 0;
      return 1;
    }
    case kEvDragStart:
      // A drag may start; it carries the selected expression or the mark of
      // the selected address, and begins once the pointer moves (a press
      // without a move stays a click, the first of a double click).
      if (!HasSelection(w)) return 0;
      if (g_sel.kind >= 3 && g_sel.kind <= 5) WIN_SetLastPickedText(g_sel.expression);
      else if (g_sel.kind == 1 || g_sel.kind == 2) WIN_SetLastPickedText(":A:");
      else return 0;
      return 1;
    case kEvFind:
      return FindInSource(w, d);
    default:
      return 0;
  }
}
