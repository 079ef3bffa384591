// Drawing of the expression windows: every pass evaluates the window's
// expressions again and writes them as expression lines of the value
// formatter, each entry as many lines as its value takes.  Entries below the
// visible area are not drawn: their line counts of the last pass stand in
// for them, so that the content height and the scroll bars stay right.
#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/cbf.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symrec.h"
#include "views/varfmt.h"
#include "views/varprim.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

class ContextScope {
 public:
  explicit ContextScope(HllContext* context) : saved_(HLL_CurrentContext) { HLL_CurrentContext = context; }
  ~ContextScope() { HLL_CurrentContext = saved_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  HllContext* saved_;
};

std::uint32_t BaseAttribute() { return VAR_WindowAttributes.word[0]; }

bool IsEmulatorError(const char* key) { return key && key[0] == '#' && key[1] == 'e'; }

// The line of an entry whose expression failed: blanks over its recorded
// lines, then the text and " = ?".
void ShowFailedEntry(const VarExpr& e, int line, int nameWidth) {
  const OutputCursor& c = WIN_Cursor();
  const int lines = std::max(e.shownLines, 1);
  WIN_FillRect(c.lastColumn, line + lines - 1, c.firstColumn, line, 0x2000000u | ' ');
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(e.format.tree ? 2 : 0, line);
  const int start = WIN_Cursor().column;
  WIN_PutString(e.text());
  if (e.format.fixed && nameWidth > 0 && WIN_Cursor().column < start + nameWidth)
    WIN_PrintRepeated(' ', start + nameWidth - WIN_Cursor().column);
  WIN_PutString(" = ?");
  WIN_ClearToEol(BaseAttribute() | ' ');
}

}  // namespace

int VAR_MeasureEntryWidth(const VarExpr& e) {
  const VarFormat& f = e.format;
  int width = 0;
  if (f.tree && f.open >= 0) width += 2;
  const HllValue* v = e.result();
  if (f.type && v && v->type) width += static_cast<int>(v->type->nameLength) + 1;
  if (f.location) width += 15;
  width += static_cast<int>(std::strlen(e.text())) + 3;
  if (v) {
    VarDisplayFlags flags = v->displayFlags;
    if (f.inherited) flags |= kVarShowBases;
    width += VAR_MeasureValue(v->type, f.open, f.recursive, flags);
  }
  return width;
}

int VAR_DrawViewWindow(WindowRecord& w) {
  VAR_RefreshWatchList(w);
  VarWindow* v = VAR_WindowOf(&w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  if (!v) {
    WIN_ClearArea();
    return 1;
  }
  VarRunningCells kept(w);
  // The formatter writes only the cells of its texts: the indents and the
  // ends of the lines of a value start blank.
  WIN_FillArea(BaseAttribute() | ' ');
  const OutputCursor& c = WIN_Cursor();
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.attributeIndex = 0;
  fs.maxColumnReached = 1;
  int estimate = 0;

  // The name column: the longest text of the entries with fixed widths.
  int nameWidth = 0;
  for (int k = 0; k < v->exprCount; ++k) {
    const VarExpr& e = *v->exprs[static_cast<std::size_t>(k)];
    if (e.format.fixed) nameWidth = std::max(nameWidth, static_cast<int>(std::strlen(e.text())));
  }

  // The expressions are evaluated as a command would: script functions in
  // them read the target.
  CbfExecutingScope executing;
  int line = 0;
  int k = 0;
  bool countsChanged = false;
  bool emulatorError6 = false;
  bool notKept = false;  // a value the target could not give has no old lines to show
  for (; k < v->exprCount && line <= c.lastLine + 1; ++k) {
    VarExpr& e = *v->exprs[static_cast<std::size_t>(k)];
    ContextScope scope(&e.context);
    VAR_UseWindowFormat(&e.format);
    WIN_SetAttribute(BaseAttribute());
    WIN_GoTo(0, line);
    bool ok = true;
    if (e.text()[0] && e.context.pool) {
      ok = HLL_Try([&] {
        HLL_ExprEval();
        estimate = std::max(estimate, VAR_MeasureEntryWidth(e));
        fs.attributeIndex = 0;
        VAR_FormatExprLine(e.text(), e.context.result, nameWidth);
      });
    }
    if (ok) {
      WIN_ClearToEol(BaseAttribute() | ' ');
      int taken = WIN_Cursor().line - line + 1;
      // A value that goes on below the visible area is not drawn to its end:
      // its lines come from the line counter.
      if (WIN_Cursor().line > c.lastLine && e.context.result) {
        VarDisplayFlags flags = e.context.result->displayFlags;
        if (e.format.inherited) flags |= kVarShowBases;
        taken = std::max(taken, VAR_CountValueLines(e.context.result->type, 0, e.format.open, flags));
      }
      if (taken != e.shownLines) {
        e.shownLines = taken;
        countsChanged = true;
      }
      line += taken;
      continue;
    }
    e.context.result = nullptr;
    const char* key = HLL_PendingErrorKey;
    if (!IsEmulatorError(key)) {
      ShowFailedEntry(e, line, nameWidth);
      line += std::max(e.shownLines, 1);
      continue;
    }
    if (EMU_PendingCode() != 6) {
      v->valuesShown = false;
      EMU_ShowLastMessage();
      VAR_UseWindowFormat(nullptr);
      return 1;
    }
    // The target cannot be read now: the value keeps its old lines, not
    // current, unless the layout moved in this pass.
    emulatorError6 = true;
    if (countsChanged || !kept.RestoreLines(v->valuesShown, line, std::max(e.shownLines, 1))) {
      ShowFailedEntry(e, line, nameWidth);
      notKept = true;
    }
    line += std::max(e.shownLines, 1);
  }
  VAR_UseWindowFormat(nullptr);
  const bool below = k < v->exprCount;
  std::int32_t total = line;
  for (; k < v->exprCount; ++k) total += v->exprs[static_cast<std::size_t>(k)]->shownLines;
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(0, line);
  WIN_ClearToEnd();
  v->widestColumn = fs.maxColumnReached;
  v->estimate = estimate;
  w.contentHeight = total;
  w.contentWidth = std::max(fs.maxColumnReached, estimate);
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  if (emulatorError6) {
    // The values of the last stop stay while the target runs.
    if (!notKept) return 1;
    v->valuesShown = false;
    EMU_ReportError(6);
    EMU_ShowLastMessage();
    return 1;
  }
  v->valuesShown = true;
  w.uiFlags &= static_cast<std::uint8_t>(~0x2u);
  return below ? 2 : 1;
}


// ---- Column layout of FixedTABle and FixedCHAIN -------------------------------------------------------

namespace {

constexpr std::uint32_t kColumnHeaderAttribute = 0xC800u;
constexpr std::uint32_t kColumnSeparatorCell = 0xCC10u;

bool IsFixedKind(const VarWindow& v) { return v.kind == kVarKindFixedTable || v.kind == kVarKindFixedChain; }

// The column layout of one pass: the window's column table is the
// formatter's while the pass runs; the first element drawn measures the
// columns (fixed level 2), the others only count them (level 3).
class FixedLayout {
 public:
  FixedLayout(WindowRecord& w, VarWindow& v) : w_(w), v_(v), on_(IsFixedKind(v)) {
    if (!on_) return;
    ClearHeaderLine();
    VarFormat& f = v.exprs[0]->format;
    f.tree = 0;
    f.open = 0;
    f.name = 0;
    if (f.fixed == 4) {
      v.columns.word.fill(kVarColumnUnmeasured);
      v.columnCount = -1;
    }
    f.fixed = 2;
    v.columns.header.clear();
    v.columns.previousStart = 0;
    v.columns.current = 0;
    std::swap(v.columns, VAR_FixedColumnTable());
  }
  ~FixedLayout() {
    if (on_) std::swap(v_.columns, VAR_FixedColumnTable());
  }
  FixedLayout(const FixedLayout&) = delete;
  FixedLayout& operator=(const FixedLayout&) = delete;

  bool on() const { return on_; }

  // Before an element: the columns are counted from the first again.
  void BeginElement() const {
    if (on_) VAR_FixedColumnTable().current = 0;
  }
  // After an element: the measuring element records its last column up to
  // the end of its text and ends the measuring.
  void EndElement(int column) {
    if (!on_) return;
    VarFixedColumnTable& t = VAR_FixedColumnTable();
    VarFormat& f = VAR_CurrentFormat;
    if (f.fixed == 2) {
      if (t.current > 0 && t.current <= kVarFixedColumns) {
        std::uint32_t& last = t.word[static_cast<std::size_t>(t.current - 1)];
        // As if a further column followed after ", ": its separator falls
        // on the value's last cell.
        if (last == kVarColumnUnmeasured && column >= t.previousStart && column < static_cast<int>(kVarHeaderMax))
          last = kVarColumnMeasured | static_cast<std::uint32_t>(column + 1 - t.previousStart);
      }
      measured_ = true;
      f.fixed = 3;
      v_.exprs[0]->format.fixed = 3;
    }
    count_ = std::max(count_, t.current);
  }

  // End of the pass: the title line from the column table; columns past
  // the last one counted are forgotten.
  void WriteHeader() {
    if (!on_) return;
    VarFixedColumnTable& t = VAR_FixedColumnTable();
    if (!measured_) return;
    for (int k = count_; k < kVarFixedColumns; ++k) t.word[static_cast<std::size_t>(k)] = kVarColumnUnmeasured;
    const std::string& text = t.header;
    // The whole row, also where it is scrolled out of view.
    WIN_SelectArea(kAreaTopHeaderFull);
    WIN_GoTo(0, HeaderRow());
    WIN_SetAttribute(kColumnHeaderAttribute);
    // Up to the first column: the blanks before its title.
    const std::size_t firstTitle = text.find_first_not_of(' ');
    std::size_t at = firstTitle == std::string::npos || firstTitle == 0 ? 0 : firstTitle - 1;
    for (std::size_t i = 0; i < at; ++i) WIN_PutChar(' ');
    for (int k = 0; k < count_; ++k) {
      const std::uint32_t word = t.word[static_cast<std::size_t>(k)];
      const int width = word == kVarColumnUnmeasured ? 0 : static_cast<int>(word & ~kVarColumnMeasured);
      if (width <= 0) break;
      for (int i = 0; i + 1 < width; ++i, ++at) {
        const char c = at < text.size() ? text[at] : ' ';
        WIN_PutChar(static_cast<std::uint8_t>(c));
      }
      ++at;
      WIN_PutCell(kColumnSeparatorCell);
    }
    WIN_ClearToEol(kColumnHeaderAttribute | ' ');
    WIN_SelectArea(kAreaBody);
    if (count_ != v_.columnCount) {
      w_.redraw |= kRedrawHeaderSizes;
      v_.columnCount = count_;
    }
  }

 private:
  // The title row: the last header line above the body.
  int HeaderRow() const { return std::max(w_.bufferTop - 2, 0); }
  void ClearHeaderLine() const {
    WIN_SelectArea(kAreaTopHeaderFull);
    WIN_GoTo(0, HeaderRow());
    WIN_SetAttribute(kColumnHeaderAttribute);
    WIN_ClearToEol(kColumnHeaderAttribute | ' ');
    WIN_SelectArea(kAreaBody);
  }

  WindowRecord& w_;
  VarWindow& v_;
  bool on_;
  bool measured_ = false;
  int count_ = 0;
};

}  // namespace

// ---- TABle ---------------------------------------------------------------------------------------------

namespace {

// Elements larger than this are never compressed.
constexpr std::uint32_t kCompressElementMax = 4096;

constexpr std::uint8_t kKindPointer = 1, kKindSigned = 2, kKindUnsigned = 3, kKindArray = 4, kKindEnum = 9,
                       kKindTypedef = 12, kKindCharacter = 18, kKindSlice = 21, kKindPacked = 27,
                       kKindModifier = 28;

const TypeRecord* PlainType(const TypeRecord* t) {
  for (int hops = 0; t && (t->kind == kKindTypedef || t->kind == kKindModifier) && t->first && hops < 32; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

using DrawBudget = VarDrawBudget;

// The elements a TABle window shows: of an array, of a packed array, or of
// an array extract from its first index on.
struct TableShape {
  TypeRecord* element = nullptr;
  TypeRecord* indexType = nullptr;
  std::int64_t first = 0;
  std::int64_t last = -1;
  std::uint32_t start = 0;     // byte offset of the first element shown
  std::uint32_t size = 0;      // element size in bytes
  std::uint32_t bitWidth = 0;  // packed arrays: element size in bits
  int countPosition = 0;       // byte position + 1 of a count word in the value
};

bool TableShapeOf(const HllValue* value, TableShape& s) {
  const TypeRecord* t = PlainType(value ? value->type : nullptr);
  if (!t || !t->first) return false;
  if (t->kind == kKindArray || t->kind == kKindPacked) {
    const auto* dim = static_cast<const TypeDimension*>(t->first);
    s.element = dim->element;
    s.first = static_cast<std::int32_t>(dim->lower);
    s.last = dim->upper == 0xFFFFFFFFu && dim->lower == 0 ? -1 : static_cast<std::int32_t>(dim->upper);
    if (t->kind == kKindPacked) {
      s.bitWidth = static_cast<const BitArrayDimension*>(dim)->bitWidth;
      if (s.bitWidth == 0 || s.bitWidth > 32) return false;
    } else {
      // Bytes before the first element and a count word, both optional.
      const std::uint32_t header = (t->count >> 8) & 0xFF;
      if (header) s.start = header - 1;
      s.countPosition = static_cast<int>((t->count >> 16) & 0xFF);
    }
  } else if (t->kind == kKindSlice) {
    const auto* info = static_cast<const HllSliceInfo*>(t->first);
    s.element = info->element;
    s.indexType = info->indexType;
    s.first = info->first;
    s.last = info->last;
  } else {
    return false;
  }
  const TypeRecord* e = PlainType(s.element);
  if (!e) return false;
  s.size = e->size;
  if (t->kind == kKindSlice) {
    const auto* info = static_cast<const HllSliceInfo*>(t->first);
    s.start = static_cast<std::uint32_t>((static_cast<std::int64_t>(info->first) - info->lower) * s.size);
  }
  return true;
}

// The highest index after a count word read from the target: a count
// beyond kVarDynamicCountMax is taken as that many elements.
std::int64_t DynamicLast(const HllValue* array, const TableShape& s) {
  if (!s.countPosition) return s.last;
  std::uint8_t b[4] = {};
  const AddressValue at{array->address.offset + static_cast<std::uint32_t>(array->offset) +
                            static_cast<std::uint32_t>(s.countPosition - 1),
                        array->address.access};
  if (EMU_ReadMemory(&at, b, 4) != 1) return s.last;
  const std::uint32_t count = array->littleEndian
                                  ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24)
                                  : (b[3] | b[2] << 8 | b[1] << 16 | static_cast<std::uint32_t>(b[0]) << 24);
  return s.first + std::min<std::int64_t>(count, kVarDynamicCountMax) - 1;
}

// Where the elements of a table lie and how one is read.
struct TableElements {
  TableShape shape;
  std::uint32_t base = 0;  // address of the first element shown
  AccessWord access = 0;
  int littleEndian = 1;

  std::uint32_t AddressOf(std::int64_t k) const {  // k: distance from the first index
    if (shape.bitWidth) return base + static_cast<std::uint32_t>(k * shape.bitWidth / 8);
    return base + static_cast<std::uint32_t>(k * shape.size);
  }
  // The bits of a packed element; false when they cannot be read.
  bool PackedBits(std::int64_t k, std::uint32_t& bits) const {
    const std::int64_t bit = k * shape.bitWidth;
    const int span = static_cast<int>((bit % 8 + shape.bitWidth + 7) / 8);
    std::uint8_t b[8] = {};
    const AddressValue at{AddressOf(k), access};
    if (EMU_ReadMemory(&at, b, static_cast<std::uint32_t>(span)) != 1) return false;
    std::uint64_t word = 0;
    for (int i = 0; i < span; ++i) word |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    const std::uint64_t mask = shape.bitWidth >= 32 ? 0xFFFFFFFFull : ((1ull << shape.bitWidth) - 1);
    bits = static_cast<std::uint32_t>((word >> (bit % 8)) & mask);
    return true;
  }
  // The bytes compared by compress; false when they cannot be read.
  bool Bytes(std::int64_t k, std::vector<std::uint8_t>& out) const {
    if (shape.bitWidth) {
      std::uint32_t bits = 0;
      if (!PackedBits(k, bits)) return false;
      out.assign({static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                  static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)});
      return true;
    }
    if (shape.size == 0 || shape.size > kCompressElementMax) return false;
    out.assign(shape.size, 0);
    const AddressValue at{AddressOf(k), access};
    return EMU_ReadMemory(&at, out.data(), shape.size) == 1;
  }
  // The element as a value: at its address, or a packed element's bits in a
  // value of their own (unreadable bits: the value at their address, which
  // shows the read error).
  HllValue* Value(std::int64_t k) const {
    if (!shape.bitWidth) return HLL_MakeLvalue(shape.element, AddressOf(k), access);
    std::uint32_t bits = 0;
    if (!PackedBits(k, bits)) return HLL_MakeLvalue(shape.element, AddressOf(k), access);
    HllValue* v = HLL_NewValue(shape.element, littleEndian);
    HLL_ValueStoreInteger(v, shape.element, static_cast<std::int32_t>(bits));
    return v;
  }
};

// "[" index "] ": through a value of the index type when the table has one
// (enumerations show their names), else as a decimal number.
void PrintTableIndex(std::int64_t index, TypeRecord* indexType, int littleEndian) {
  WIN_PutString("[");
  const TypeRecord* it = PlainType(indexType);
  if (it && it->size > 0 && it->size <= 4) {
    HllValue* v = HLL_NewValue(indexType, littleEndian);
    HLL_ValueStoreInteger(v, indexType, static_cast<std::int32_t>(index));
    VarFormatterState& fs = VAR_Formatter();
    const std::uint32_t savedIndex = fs.attributeIndex;
    const std::uint8_t spotlight = VAR_CurrentFormat.spotlight;
    VAR_CurrentFormat.spotlight = 0;
    VAR_PrintValue(v, 0, kVarNoTreeMarkers | kVarInPlace);
    VAR_CurrentFormat.spotlight = spotlight;
    fs.attributeIndex = savedIndex;
  } else {
    WIN_PutString(std::to_string(index).c_str());
  }
  WIN_SetAttribute(BaseAttribute());
  WIN_PutString("] ");
}

// A marker of a table element: a pointer to the element, or an integer of
// at most 4 bytes equal to its index.  A closed run of equal elements
// (first to last, size bytes apart from address on) is marked by a pointer
// to any of its elements and by an integer equal to any of its indexes;
// for other elements than the run's first, where the marker points to or
// which index it holds follows in the text (" = 0x..." or " = n").
bool MarksRun(VarExpr& marker, std::uint32_t address, std::uint32_t size, std::int64_t first, std::int64_t last,
              std::string& where) {
  where.clear();
  HllValue* value = marker.result();
  const TypeRecord* t = PlainType(value ? value->type : nullptr);
  if (!t) return false;
  const bool integer = t->kind == kKindSigned || t->kind == kKindUnsigned || t->kind == kKindEnum ||
                       t->kind == kKindCharacter;
  if (t->kind != kKindPointer && (!integer || t->size > 4)) return false;
  ContextScope scope(&marker.context);
  bool marks = false;
  HLL_Try([&] {
    if (t->kind == kKindPointer) {
      const std::uint32_t target = HLL_ValueAsAddress(value).offset;
      const std::uint64_t distance = static_cast<std::uint64_t>(target) - address;
      if (target == address) {
        marks = true;
      } else if (target > address && size > 0 && distance % size == 0 &&
                 static_cast<std::int64_t>(distance / size) <= last - first) {
        marks = true;
        char text[16];
        std::snprintf(text, sizeof text, " = 0x%X", target);
        where = text;
      }
    } else {
      const std::int64_t at = HLL_ValueAsInt32(value);
      if (at == first) {
        marks = true;
      } else if (at > first && at <= last) {
        marks = true;
        where = " = " + std::to_string(at);
      }
    }
  });
  return marks;
}

bool MarksElement(VarExpr& marker, std::uint32_t address, std::int64_t index) {
  std::string where;
  return MarksRun(marker, address, 0, index, index, where);
}

// The bar of the index margin on the further lines of an element; what an
// earlier pass wrote there (an index, when the elements above were shorter)
// goes.
void MarginBars(int from, int to) {
  WIN_SelectArea(kAreaLeftHeader);
  for (int l = from; l < to; ++l) {
    WIN_FillRect(kVarIndexColumnEnd - 1, l, 0, l, kCellFiller);
    WIN_GoTo(kVarIndexColumnEnd, l);
    WIN_PutCell(kVarIndexSeparatorCell);
  }
  WIN_SelectArea(kAreaBody);
}

// Blanks from a line to the end of the body, with the index margin beside
// it (an element that took more lines before leaves no index or bars).
void ClearFrom(int line) {
  WIN_SelectArea(kAreaLeftHeader);
  const OutputCursor& c = WIN_Cursor();
  if (c.lastLine >= std::max(line, c.firstLine))
    WIN_FillRect(c.lastColumn, c.lastLine, c.firstColumn, std::max(line, c.firstLine), kCellFiller);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(0, line);
  WIN_ClearToEnd();
}

}  // namespace

void VAR_ResetChainState(VarWindow& v) {
  v.resumeIndex = 0;
  v.resumeAddress = v.chainFirstAddress;
  v.resumeLine = 0;
  v.resumeScroll = -1;
  v.runStartIndex = 0;
  v.firstDrawnKnown = false;
  v.chainSeen.clear();
}

int VAR_DrawTableWindow(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  if (!v || v->exprCount == 0) {
    WIN_ClearArea();
    return kVarDrawDone;
  }
  CbfExecutingScope executing;
  // The markers, each in its own trap; failing ones mark nothing.
  for (int k = 1; k < v->exprCount; ++k) {
    VarExpr& m = *v->exprs[static_cast<std::size_t>(k)];
    ContextScope scope(&m.context);
    VAR_UseWindowFormat(&m.format);
    if (!m.context.pool || !m.text()[0] || !HLL_Try([] { HLL_ExprEval(); })) m.context.result = nullptr;
  }
  VarExpr& e = *v->exprs[0];
  FixedLayout layout(w, *v);
  ContextScope scope(&e.context);
  VAR_UseWindowFormat(&e.format);
  const bool ok = e.context.pool && e.text()[0] && HLL_Try([] { HLL_ExprEval(); });
  if (!ok) {
    e.context.result = nullptr;
    VAR_UseWindowFormat(nullptr);
    if (IsEmulatorError(HLL_PendingErrorKey)) EMU_ShowLastMessage();
    WIN_ClearArea();
    return kVarDrawDone;
  }
  HllValue* array = e.context.result;
  TableElements table;
  TableShape& shape = table.shape;
  if (!TableShapeOf(array, shape) || array->kind != HllValueKind::TargetMemory) {
    VAR_UseWindowFormat(nullptr);
    WIN_ClearArea();
    return kVarDrawDone;
  }
  table.base = array->address.offset + static_cast<std::uint32_t>(array->offset) + shape.start;
  table.access = array->address.access;
  table.littleEndian = array->littleEndian;
  const VarFormat& f = e.format;
  TypeRecord* element = shape.element;
  const std::int64_t low = shape.first;
  const std::int64_t high = DynamicLast(array, shape);
  // A new place of the array: nothing of an earlier pass applies.
  if (table.base != v->chainFirstAddress) {
    v->chainFirstAddress = table.base;
    VAR_ResetChainState(*v);
  }
  VarDisplayFlags flags = array->displayFlags;
  if (f.inherited) flags |= kVarShowBases;
  const int perElement = std::max(VAR_CountValueLines(element, 0, f.open, flags), 1);

  const OutputCursor& c = WIN_Cursor();
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.maxColumnReached = 1;
  // Where the pass starts: at the first element; compressed, where an
  // interrupted pass stopped (at or above the visible area, or inside it
  // when the window has not been scrolled since), else at the first element
  // the last pass drew when it lies at or above the visible area.
  int line = 0;
  std::int64_t index = low;
  std::int64_t runFirst = -1;  // resuming inside a run: its first index
  bool continuing = false;
  const std::int32_t lastFirstIndex = v->firstIndex;
  const std::int32_t lastFirstLine = v->firstDrawnLine;
  if (v->compress) {
    bool resumed = false;
    if (v->resumeIndex > 0) {
      const std::int64_t at = low + v->resumeIndex;
      const std::int64_t from = low + v->runStartIndex;
      const bool sane = from >= low && from < at && at <= high + 1 && v->resumeLine >= 0;
      if (sane && v->resumeLine <= c.firstLine) {
        resumed = true;
      } else if (sane && v->resumeLine <= c.lastLine && v->resumeScroll == c.firstLine) {
        resumed = continuing = true;
      }
      if (resumed) {
        index = at;
        runFirst = from;
        line = v->resumeLine;
      } else {
        v->resumeIndex = 0;
      }
    }
    if (!resumed && v->firstDrawnKnown && lastFirstIndex >= low && lastFirstIndex <= high && lastFirstLine >= 0 &&
        lastFirstLine <= c.firstLine) {
      index = lastFirstIndex;
      line = lastFirstLine;
    }
  } else if (c.firstLine > 0 && !f.lines) {
    // Whole elements above the visible area are skipped at once.
    const std::int64_t skip = std::min<std::int64_t>(c.firstLine / perElement, std::max<std::int64_t>(high - low, 0));
    index += skip;
    line = static_cast<int>(skip * perElement);
  }
  // The formatter writes only the cells of its texts: each element's lines
  // are blanked before it is drawn, the rest at the end.  A pass that stops
  // inside the visible area leaves the lines below as the last pass drew
  // them; the next pass goes on there.
  if (!continuing) v->firstIndex = -1;
  bool drawn = continuing;
  // With compress, runs of elements with equal bytes are one group of
  // lines with an index range; the scan of the runs is bounded in time.
  DrawBudget budget(kVarDrawBudgetMs);
  bool provisional = false;  // showing the last pass's elements while the scan goes on
  int result = 0;
  std::vector<std::uint8_t> previous, current;
  while (index <= high && line <= c.lastLine) {
    const std::int64_t first = runFirst >= 0 ? runFirst : index;
    std::int64_t runLast = runFirst >= 0 ? index - 1 : index;
    runFirst = -1;
    bool spent = false;
    if (v->compress && table.Bytes(first - low, previous)) {
      while (runLast < high) {
        if (budget.Spent()) {
          spent = true;
          break;
        }
        if (!table.Bytes(runLast + 1 - low, current) || current != previous) break;
        ++runLast;
      }
    }
    const int lines = f.lines ? std::max(VAR_CountValueLines(element, line, f.open, flags), 1) : perElement;
    if (spent) {
      if (provisional) {
        ClearFrom(line);
        break;
      }
      v->resumeIndex = static_cast<std::int32_t>(runLast + 1 - low);
      v->runStartIndex = first - low;
      v->resumeLine = line;
      if (line + lines > c.firstLine) {
        // Inside the visible area: the next pass goes on with this run.
        v->resumeScroll = c.firstLine;
        result = kVarDrawAgain;
        break;
      }
      v->resumeScroll = -1;
      // Above the visible area.  The elements the last pass drew further
      // down stand where they stood, after "..." rows for the elements
      // passed over, while the scan catches up in the next passes.
      if (lastFirstIndex > runLast && lastFirstIndex <= high && lastFirstLine > line && lastFirstLine <= c.lastLine) {
        const int from = std::max(line, c.firstLine);
        if (from < lastFirstLine) {
          WIN_FillRect(c.lastColumn, lastFirstLine - 1, c.firstColumn, from, BaseAttribute() | ' ');
          WIN_SetAttribute(BaseAttribute());
          VAR_PrintSkippedElements(&w, lastFirstIndex - 1, from, lastFirstLine - 1, 1);
        }
        index = lastFirstIndex;
        line = lastFirstLine;
        provisional = true;
        budget.Restart(kVarDrawBudgetMs);
        continue;
      }
      ClearFrom(std::max(line, c.firstLine));
      result = kVarDrawAgain;
      break;
    }
    if (line + lines <= c.firstLine) {
      line += lines;
      index = runLast + 1;
      continue;
    }
    const std::uint32_t address = table.AddressOf(first - low);
    if (!drawn) {
      drawn = true;
      v->firstIndex = static_cast<std::int32_t>(first);
      v->firstDrawnLine = line;
      v->firstDrawnAddress = address;
    }
    WIN_FillRect(c.lastColumn, std::min(line + lines - 1, c.lastLine), c.firstColumn, std::max(line, c.firstLine),
                 BaseAttribute() | ' ');
    WIN_SetAttribute(BaseAttribute());
    WIN_GoTo(0, line);
    if (runLast > first) {
      VAR_PrintIndexRangeHeader(static_cast<std::int32_t>(first), static_cast<std::int32_t>(runLast));
    } else {
      VAR_PrintIndexHeader(static_cast<std::int32_t>(first));
    }
    // The lines' states are kept by the window's line, as the counting
    // above reads them.
    fs.exprFirstLine = 0;
    fs.attributeIndex = 0;
    fs.nestingOffset = VAR_LineNestingOffset();
    if (f.tree) WIN_GoTo(2, line);
    fs.indentColumn = WIN_Cursor().column;
    layout.BeginElement();
    HLL_Try([&] {
      HllValue* value = table.Value(first - low);
      if (f.location) VAR_PrintValueLocation(value);
      if (f.index) PrintTableIndex(first, shape.indexType, table.littleEndian);
      VAR_PrintValue(value, 0, flags);
    });
    layout.EndElement(WIN_Cursor().column);
    bool firstMarker = true;
    for (int k = 1; k < v->exprCount; ++k) {
      VarExpr& m = *v->exprs[static_cast<std::size_t>(k)];
      std::string where;
      if (!MarksRun(m, address, shape.bitWidth ? 0 : shape.size, first, runLast, where)) continue;
      if (firstMarker) WIN_PutString(",");
      firstMarker = false;
      WIN_SetAttribute(BaseAttribute());
      WIN_PutChar(' ');
      WIN_PutChar(4);
      WIN_PutChar(5);
      WIN_PutChar(' ');
      WIN_PutString(m.text());
      if (!where.empty()) WIN_PutString(where.c_str());
    }
    WIN_ClearToEol(BaseAttribute() | ' ');
    MarginBars(line + 1, line + lines);
    line += lines;
    index = runLast + 1;
  }
  layout.WriteHeader();
  VAR_UseWindowFormat(nullptr);
  const bool below = index <= high;
  if (result == 0) {
    result = provisional ? kVarDrawAgain : below ? kVarDrawMore : kVarDrawDone;
    ClearFrom(line);
  }
  if (result != kVarDrawAgain) {
    // Done: the next pass may start at the first element drawn.
    v->resumeIndex = 0;
    v->resumeScroll = -1;
    v->firstDrawnKnown = drawn;
  }
  // Compressed, the height is known only up to the runs scanned.
  std::int64_t total = v->compress ? line + (below ? perElement : 0)
                                   : (high >= low ? (high - low + 1) * perElement : 0);
  if (result == kVarDrawAgain) total = std::max<std::int64_t>(total, w.contentHeight);
  w.contentHeight = static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(total, line), kWinScrollMax));
  w.contentWidth = fs.maxColumnReached;
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  w.uiFlags &= static_cast<std::uint8_t>(~0x2u);
  return result;
}

// ---- CHAIN -----------------------------------------------------------------------------------------------

namespace {

// A message of the chain window in the body's next line.
int ChainMessage(int line, const char* text) {
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(0, line);
  WIN_PutString(text);
  WIN_ClearToEol(BaseAttribute() | ' ');
  WIN_GoTo(0, line + 1);
  WIN_ClearToEnd();
  return kVarDrawDone;
}

// Element addresses remembered for finding a link back to an earlier
// element; a walk longer than this is bounded by its time budget alone.
constexpr std::size_t kChainSeenMax = kVarChainElementMax;

// The next element's address: the link read at its place in this one; a
// link that is no pointer is taken as the address it holds.  False when
// the link cannot be read.
bool NextElement(TypeRecord* linkType, std::uint32_t at, AccessWord access, std::uint32_t& next) {
  return HLL_Try([&] {
    HllValue* l = HLL_MakeLvalue(linkType, at, access);
    const TypeRecord* lt = PlainType(linkType);
    next = lt && lt->kind == kKindPointer ? HLL_ValueAsAddress(l).offset : static_cast<std::uint32_t>(HLL_ValueAsInt32(l));
  });
}

// True when the element at the address was met before on this walk (at a
// lower index): the chain ends before it.  Otherwise the address is
// recorded with its index.
bool SeenBefore(std::unordered_map<std::uint32_t, std::int32_t>& seen, std::uint32_t address, std::int32_t index) {
  const auto it = seen.find(address);
  if (it != seen.end()) {
    if (it->second < index) return true;
    it->second = index;
    return false;
  }
  if (seen.size() < kChainSeenMax) seen.emplace(address, index);
  return false;
}

}  // namespace

int VAR_DrawChainWindow(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  if (!v) {
    WIN_FillArea(BaseAttribute() | ' ');
    return kVarDrawDone;
  }
  if (v->exprCount < 2) {
    WIN_FillArea(BaseAttribute() | ' ');
    return ChainMessage(0, "?too few arguments?");
  }
  CbfExecutingScope executing;
  FixedLayout layout(w, *v);
  for (int k = 2; k < v->exprCount; ++k) {
    VarExpr& m = *v->exprs[static_cast<std::size_t>(k)];
    ContextScope scope(&m.context);
    VAR_UseWindowFormat(&m.format);
    if (!m.context.pool || !m.text()[0] || !HLL_Try([] { HLL_ExprEval(); })) m.context.result = nullptr;
  }
  // The link member, then the first element: addresses and sizes.
  VarExpr& link = *v->exprs[1];
  VarExpr& e = *v->exprs[0];
  AddressValue linkAddress{}, firstAddress{};
  std::int32_t linkSize = 0, elementSize = 0;
  bool ok = false;
  {
    ContextScope scope(&link.context);
    VAR_UseWindowFormat(&link.format);
    ok = link.context.pool && HLL_Try([&] {
           HLL_ExprEval();
           linkSize = HLL_ExprGetAddressRange(&linkAddress);
         });
    if (!ok) link.context.result = nullptr;
  }
  ContextScope scope(&e.context);
  VAR_UseWindowFormat(&e.format);
  if (ok) {
    ok = e.context.pool && HLL_Try([&] {
           HLL_ExprEval();
           elementSize = HLL_ExprGetAddressRange(&firstAddress);
         });
    if (!ok) e.context.result = nullptr;
  }
  const auto fail = [&](const char* text) {
    VAR_UseWindowFormat(nullptr);
    WIN_FillArea(BaseAttribute() | ' ');
    return ChainMessage(0, text);
  };
  if (!ok) {
    if (IsEmulatorError(HLL_PendingErrorKey)) {
      VAR_UseWindowFormat(nullptr);
      WIN_FillArea(BaseAttribute() | ' ');
      EMU_ShowLastMessage();
      return kVarDrawDone;
    }
    return fail("?");
  }
  const std::int64_t offset = static_cast<std::int64_t>(linkAddress.offset) - firstAddress.offset;
  if (offset < 0 || offset + linkSize > elementSize) return fail("?second not member of first?");
  if (linkSize > 4) return fail("?second not pointer?");
  v->linkOffset = static_cast<std::int32_t>(offset);
  v->linkSize = linkSize;
  // A new first element: nothing of an earlier pass applies.
  const std::uint32_t start = firstAddress.offset;
  if (start != v->chainFirstAddress) {
    v->chainFirstAddress = start;
    VAR_ResetChainState(*v);
  }
  TypeRecord* element = e.result()->type;
  TypeRecord* linkType = link.result()->type;
  const VarFormat& f = e.format;
  VarDisplayFlags flags = e.result()->displayFlags;
  if (f.inherited) flags |= kVarShowBases;
  e.shownLines = VAR_ValueLineCount(element);

  const OutputCursor& c = WIN_Cursor();
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.maxColumnReached = 1;
  WIN_FillArea(BaseAttribute() | ' ');

  // Where the walk starts: at the first element (or the chain start set by
  // the index field), at the element where an interrupted skip stopped, or
  // at the first element the last pass drew, when those lie at or above
  // the visible area.
  std::uint32_t address = start;
  std::int32_t index = 0;
  int line = 0;
  if (v->chainStartIndex > 0 && v->chainStartAddress != 0) {
    index = v->chainStartIndex;
    address = v->chainStartAddress;
  }
  const std::int32_t lastFirstIndex = v->firstIndex;
  const std::int32_t lastFirstLine = v->firstDrawnLine;
  const std::uint32_t lastFirstAddress = v->firstDrawnAddress;
  if (v->resumeIndex > index && v->resumeAddress != 0 && v->resumeLine >= 0 && v->resumeLine <= c.firstLine) {
    index = v->resumeIndex;
    address = v->resumeAddress;
    line = v->resumeLine;
  } else if (v->firstDrawnKnown && lastFirstIndex > index && lastFirstAddress != 0 && lastFirstLine >= 0 &&
             lastFirstLine <= c.firstLine) {
    index = lastFirstIndex;
    address = lastFirstAddress;
    line = lastFirstLine;
  } else {
    v->chainSeen.clear();
  }
  DrawBudget budget(v->fullChain ? kVarFullChainBudgetMs : kVarDrawBudgetMs);
  bool provisional = false;  // showing the last pass's elements while the walk goes on
  bool drawn = false;
  bool more = false;
  int result = 0;
  while (address != 0 && !SeenBefore(v->chainSeen, address, index)) {
    if (line > c.lastLine) {
      more = true;
      break;
    }
    const int lines = std::max(VAR_CountValueLines(element, f.lines ? line : 0, f.open, flags), 1);
    if (line + lines <= c.firstLine) {
      // Above the visible area: skipped within the budget.
      if (budget.Spent()) {
        if (provisional) break;
        v->resumeIndex = index;
        v->resumeAddress = address;
        v->resumeLine = line;
        // The elements the last pass drew further down stand where they
        // stood, after "..." rows for the elements passed over, while the
        // walk catches up in the next passes.
        if (lastFirstAddress != 0 && lastFirstIndex > index && lastFirstLine > line && lastFirstLine <= c.lastLine) {
          const int from = std::max(line, c.firstLine);
          if (from < lastFirstLine) {
            WIN_SetAttribute(BaseAttribute());
            VAR_PrintSkippedElements(&w, lastFirstIndex - 1, from, lastFirstLine - 1, 1);
          }
          index = lastFirstIndex;
          address = lastFirstAddress;
          line = lastFirstLine;
          provisional = true;
          budget.Restart(kVarDrawBudgetMs);
          continue;
        }
        result = kVarDrawAgain;
        break;
      }
    } else {
      if (!drawn) {
        drawn = true;
        v->firstIndex = index;
        v->firstDrawnLine = line;
        v->firstDrawnAddress = address;
      }
      WIN_SetAttribute(BaseAttribute());
      WIN_GoTo(0, line);
      VAR_PrintIndexHeader(index);
      fs.exprFirstLine = 0;  // line states by the window's line
      fs.attributeIndex = 0;
      fs.nestingOffset = VAR_LineNestingOffset();
      if (f.tree) WIN_GoTo(2, line);
      fs.indentColumn = WIN_Cursor().column;
      HllValue* value = HLL_MakeLvalue(element, address, firstAddress.access);
      layout.BeginElement();
      HLL_Try([&] {
        if (f.location) VAR_PrintValueLocation(value);
        VAR_PrintValue(value, 0, flags);
      });
      layout.EndElement(WIN_Cursor().column);
      bool firstMarker = true;
      for (int k = 2; k < v->exprCount; ++k) {
        VarExpr& m = *v->exprs[static_cast<std::size_t>(k)];
        const TypeRecord* mt = PlainType(m.result() ? m.result()->type : nullptr);
        if (!mt || mt->kind != kKindPointer || !MarksElement(m, address, -1)) continue;
        if (firstMarker) WIN_PutString(",");
        firstMarker = false;
        WIN_SetAttribute(BaseAttribute());
        WIN_PutChar(' ');
        WIN_PutChar(4);
        WIN_PutChar(5);
        WIN_PutChar(' ');
        WIN_PutString(m.text());
      }
      WIN_ClearToEol(BaseAttribute() | ' ');
      MarginBars(line + 1, line + lines);
      // A click waiting to be located on this element's lines ends the pass.
      if (v->locate.pending && v->locate.line >= line && v->locate.line < line + lines) {
        v->locate.found = true;
        v->locate.firstLine = line;
        v->locate.address = address;
        line += lines;
        result = kVarDrawDone;
        break;
      }
    }
    line += lines;
    std::uint32_t next = 0;
    if (!NextElement(linkType, address + static_cast<std::uint32_t>(v->linkOffset), linkAddress.access, next)) break;
    address = next;
    ++index;
  }
  layout.WriteHeader();
  VAR_UseWindowFormat(nullptr);
  if (result == 0) result = provisional ? kVarDrawAgain : more ? kVarDrawMore : kVarDrawDone;
  if (result != kVarDrawAgain) {
    // Done: the next pass may start at the first element drawn.
    if (!drawn) v->firstIndex = -1;
    v->resumeIndex = 0;
    v->resumeAddress = v->chainFirstAddress;
    v->firstDrawnKnown = drawn;
  }
  ClearFrom(std::max(line, c.firstLine));
  std::int32_t height = line + (more ? 1 : 0);
  if (result == kVarDrawAgain) height = std::max(height, w.contentHeight);
  w.contentHeight = height;
  w.contentWidth = fs.maxColumnReached;
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  w.uiFlags &= static_cast<std::uint8_t>(~0x2u);
  return result;
}

const TypeRecord* VAR_TableElementType(const HllValue* array) {
  TableShape shape;
  return TableShapeOf(array, shape) ? shape.element : nullptr;
}

bool VAR_ChainLocate(WindowRecord& w, std::int32_t line, std::int32_t& firstLine, std::uint32_t& address) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v || !(v->kind == kVarKindChain || v->kind == kVarKindFixedChain)) return false;
  v->locate = VarWindow::Locate{};
  v->locate.pending = true;
  v->locate.line = line;
  WindowRecord* previous = WIN_Current();
  WIN_SetCurrent(&w);
  VAR_DrawChainWindow(w);
  WIN_SetCurrent(previous);
  const VarWindow::Locate found = v->locate;
  v->locate = VarWindow::Locate{};
  if (!found.found) return false;
  firstLine = found.firstLine;
  address = found.address;
  return true;
}

void VAR_ScrollTableToIndex(WindowRecord& w, std::int32_t index) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v || v->exprCount == 0) return;
  VarExpr& e = *v->exprs[0];
  ContextScope scope(&e.context);
  VAR_UseWindowFormat(&e.format);
  CbfExecutingScope executing;
  if (!e.context.pool || !e.text()[0] || !HLL_Try([] { HLL_ExprEval(); })) {
    e.context.result = nullptr;
    VAR_UseWindowFormat(nullptr);
    if (IsEmulatorError(HLL_PendingErrorKey)) EMU_RaiseLastError();
    return;
  }
  TableShape shape;
  if (!TableShapeOf(e.result(), shape)) {
    VAR_UseWindowFormat(nullptr);
    return;
  }
  const VarFormat& f = e.format;
  VarDisplayFlags flags = e.result()->displayFlags;
  if (f.inherited) flags |= kVarShowBases;
  const std::int64_t low = shape.first;
  const std::int64_t high = DynamicLast(e.result(), shape);
  const std::int64_t last = std::min<std::int64_t>(index, high);
  const int each = std::max(VAR_CountValueLines(shape.element, 0, f.open, flags), 1);
  std::int64_t line = 0;
  if (!f.lines) {
    line = std::max<std::int64_t>(last - low, 0) * each;
  } else {
    // Counted element by element while the per-line states reach.
    for (std::int64_t k = low; k < last; ++k) {
      const bool covered = line < static_cast<std::int64_t>(f.lineCount());
      line += covered ? std::max(VAR_CountValueLines(shape.element, static_cast<int>(line), f.open, flags), 1) : each;
      if (line >= kWinScrollMax) break;
    }
  }
  VAR_UseWindowFormat(nullptr);
  w.geometry.scrollLine = static_cast<std::int32_t>(std::min<std::int64_t>(line, kWinScrollMax));
  v->firstIndex = -1;
  w.redraw |= kRedrawFull;
}

void VAR_ChainGoTo(WindowRecord& w, std::int32_t n) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v || v->exprCount < 2) return;
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  CbfExecutingScope executing;
  // The link member, then the first element: addresses and sizes.
  VarExpr& link = *v->exprs[1];
  VarExpr& e = *v->exprs[0];
  AddressValue linkAddress{}, firstAddress{};
  std::int32_t linkSize = 0, elementSize = 0;
  const auto evaluate = [](VarExpr& entry, AddressValue& at, std::int32_t& size) {
    ContextScope scope(&entry.context);
    VAR_UseWindowFormat(&entry.format);
    const bool ok = entry.context.pool && entry.text()[0] && HLL_Try([&] {
                      HLL_ExprEval();
                      size = HLL_ExprGetAddressRange(&at);
                    });
    VAR_UseWindowFormat(nullptr);
    if (ok) return true;
    entry.context.result = nullptr;
    if (IsEmulatorError(HLL_PendingErrorKey)) EMU_RaiseLastError();
    return false;
  };
  if (!evaluate(link, linkAddress, linkSize) || !evaluate(e, firstAddress, elementSize)) return;
  v->chainStartIndex = 0;
  v->chainStartAddress = 0;
  TypeRecord* element = e.result()->type;
  TypeRecord* linkType = link.result()->type;
  e.shownLines = VAR_ValueLineCount(element);
  const std::int64_t offset = static_cast<std::int64_t>(linkAddress.offset) - firstAddress.offset;
  if (offset < 0 || offset + linkSize > elementSize || linkSize > 4) return;

  ContextScope scope(&e.context);
  VAR_UseWindowFormat(&e.format);
  const VarFormat& f = e.format;
  VarDisplayFlags flags = e.result()->displayFlags;
  if (f.inherited) flags |= kVarShowBases;
  const std::uint32_t start = firstAddress.offset;
  std::uint32_t address = start;
  std::int64_t line = 0;
  // A link back to any element already passed ends the walk there.
  std::unordered_map<std::uint32_t, std::int32_t> seen;
  SeenBefore(seen, address, 0);
  for (std::int32_t steps = 0; steps < n; ++steps) {
    const int lines = VAR_CountValueLines(element, f.lines ? static_cast<int>(line) : 0, f.open, flags);
    if (lines <= 0) break;
    std::uint32_t next = 0;
    if (!NextElement(linkType, address + static_cast<std::uint32_t>(offset), linkAddress.access, next) || next == 0 ||
        SeenBefore(seen, next, steps + 1))
      break;
    address = next;
    line += lines;
    if (line >= kWinScrollMax) break;
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
  }
  VAR_UseWindowFormat(nullptr);
  w.geometry.scrollLine = static_cast<std::int32_t>(std::min<std::int64_t>(line, kWinScrollMax));
  w.redraw |= kRedrawFull;
}
