// The display state of one line of a Var window: opening and closing a
// node, its display mode (String, Dump, Content Line, First 5, Derived,
// First 100) and its radix override, changed for the line whose tree
// marker the user selected.
#include <algorithm>
#include <memory>

#include "hll/hll.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symrec.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "views/varwin.h"
#include "window/win.h"

namespace {

constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStruct = 6, kUnion = 7,
                       kFunction = 11, kTypedef = 12, kSlice = 21, kPacked = 27, kModifier = 28, kCharacter = 18;

const TypeRecord* Plain(const TypeRecord* t) {
  for (int hops = 0; t && (t->kind == kTypedef || t->kind == kModifier) && t->first && hops < 32; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

bool SmallCharacter(const TypeRecord* t) {
  t = Plain(t);
  return t && (t->size == 1 || t->size == 2) && (t->kind == kCharacter || t->kind == kSigned || t->kind == kUnsigned);
}

// What the modes of the line context menu apply to.
struct Applies {
  bool subLines = false;  // the node opens and closes
  bool pointer = false;   // Dump, Content Line
  bool string = false;
  bool first = false;  // First 5, First 100
  bool derived = false;
};

Applies AppliesTo(const TypeRecord* type) {
  Applies a;
  const TypeRecord* t = Plain(type);
  if (!t) return a;
  switch (t->kind) {
    case kPointer: {
      const TypeRecord* target = Plain(static_cast<const TypeRecord*>(t->first));
      if (!target || target->kind == kFunction) return a;
      a.subLines = a.pointer = a.first = true;
      a.string = SmallCharacter(target);
      a.derived = (target->kind == kStruct || target->kind == kUnion) && (target->flags & kTypeFlagClassHeader);
      return a;
    }
    case kArray:
    case kPacked:
    case kSlice: {
      a.subLines = a.first = true;
      const TypeRecord* element = nullptr;
      if (t->kind == kSlice) {
        const auto* info = static_cast<const HllSliceInfo*>(t->first);
        element = info ? info->element : nullptr;
      } else if (t->first) {
        element = static_cast<const TypeDimension*>(t->first)->element;
      }
      a.string = SmallCharacter(element);
      return a;
    }
    case kStruct:
    case kUnion: a.subLines = t->count > 0; return a;
    default: return a;
  }
}

// The next radix override of a single-line value; an override that shows
// what the format shows already is passed over.
std::uint8_t NextRadix(std::uint8_t radix, const VarFormat& f) {
  const auto same = [&](std::uint8_t r) {
    return (r == kVarLineDecimal && (f.plainRadix || f.decimal) && !f.hex && !f.ascii && !f.binary) ||
           (r == kVarLineHex && f.hex && !f.decimal && !f.ascii && !f.binary) ||
           (r == kVarLineAscii && f.ascii && !f.decimal && !f.hex && !f.binary);
  };
  const auto step = [](std::uint8_t r) -> std::uint8_t { return r == kVarLineAscii ? 0 : r + kVarLineDecimal; };
  std::uint8_t n = step(radix);
  for (int i = 0; i < 3 && n != 0 && same(n); ++i) n = step(n);
  return n;
}

// Restores the working format on every way out.
struct FormatScope {
  VarFormat saved = VAR_CurrentFormat;
  ~FormatScope() {
    VAR_UseWindowFormat(nullptr);
    VAR_CurrentFormat = saved;
  }
};

// The marked line and the value it belongs to: an entry's value, whose
// lines count from 0, or an element of a TABle or CHAIN window, whose lines
// are the window's lines from the element's first one.
struct MarkedLine {
  WindowRecord* window = nullptr;
  VarExpr* entry = nullptr;
  int line = 0;
  VarLineItem item;
  bool element = false;  // a TABle or CHAIN element
};

// Makes the entry's format the working one (the caller restores it).
bool FindMarkedLine(MarkedLine& out) {
  const Selection& s = VAR_Selection();
  if (s.locateState != kLocateMarker || s.markerLine < 0 || s.markerLine >= kVarTrackLinesMax) return false;
  WindowRecord* w = WIN_ByNumber(s.markerWindow);
  VarWindow* v = w ? VAR_WindowOf(w) : nullptr;
  if (!v || v != s.markerPart || s.entryIndex < 0 || s.entryIndex >= v->exprCount) return false;
  VarExpr& e = *v->exprs[static_cast<std::size_t>(s.entryIndex)];
  const HllValue* value = e.result();
  if (!value) return false;
  const TypeRecord* type = value->type;
  int start = 0;
  switch (s.markerValue) {
    case VarMarkedValue::Entry: break;
    case VarMarkedValue::TableElement:
      if (!(v->kind & (kVarKindTable | kVarKindFixedTable))) return false;
      type = VAR_TableElementType(value);
      start = s.markerFirstLine;
      break;
    case VarMarkedValue::ChainElement:
      if (!(v->kind & (kVarKindChain | kVarKindFixedChain))) return false;
      start = s.markerFirstLine;
      break;
  }
  if (!type || start < 0 || start > s.markerLine) return false;
  // The caller's scope puts the working format back.
  VAR_CurrentFormat = e.format;
  VarDisplayFlags flags = value->displayFlags;
  if (e.format.inherited) flags |= kVarShowBases;
  if (!VAR_FindLineItem(type, start, s.markerLine, e.format.open, flags, out.item)) return false;
  out.window = w;
  out.entry = &e;
  out.line = s.markerLine;
  out.element = s.markerValue != VarMarkedValue::Entry;
  return true;
}

}  // namespace

int VAR_SetLineState(int code) {
  Selection& s = VAR_Selection();
  const FormatScope scope;
  MarkedLine marked;
  if (!FindMarkedLine(marked)) return 0;
  WindowRecord* w = marked.window;
  VarExpr& e = *marked.entry;
  const int line = marked.line;
  const VarLineItem item = marked.item;
  const int oldCount = VAR_CountValueLines(item.type, line, item.open, item.flags);
  const Applies applies = AppliesTo(item.type);

  // 1. The line's state with the open bit it had when it was selected.
  std::uint8_t c = static_cast<std::uint32_t>(line) < e.format.lineCount()
                       ? e.format.lines->state[static_cast<std::size_t>(line)]
                       : 0;
  const bool open = (c & kVarLineOpen) || ((c & kVarLineKindMask) == 0 && item.open > 0 && applies.subLines);
  if (open) c |= kVarLineOpen;
  const std::uint8_t mode = c & kVarLineKindMask;
  const std::uint8_t radix = c & kVarLineRadixMask;

  // 2. The toggle: Derived, else String, else nothing.
  if (code == 0) {
    if (applies.derived) code = kVarLineDerived;
    else if (applies.string) code = kVarLineString;
    else return 0;
  }
  // 3. The new state.
  std::uint8_t n = 0;
  switch (code) {
    case kVarLineString:
    case kVarLineDump:
    case kVarLineContent:
    case kVarLineFirst5:
    case kVarLineDerived:
    case kVarLineFirst100: {
      const bool fits = code == kVarLineString                              ? applies.string
                        : code == kVarLineDump || code == kVarLineContent ? applies.pointer
                        : code == kVarLineDerived                           ? applies.derived
                                                                            : applies.first;
      n = fits && mode != code ? static_cast<std::uint8_t>(radix + code) : radix;
      break;
    }
    case kVarLineDecimal: n = static_cast<std::uint8_t>(mode + kVarLineDecimal); break;
    case kVarLineHex: n = static_cast<std::uint8_t>(mode + kVarLineHex); break;
    case kVarLineAscii: n = static_cast<std::uint8_t>(c | kVarLineAscii); break;
    default:
      if (applies.subLines) n = static_cast<std::uint8_t>(radix | ((c & kVarLineOpen) ^ kVarLineOpen));
      else n = NextRadix(radix, e.format);
      break;
  }
  // 4. The selection's open bit; a state of 0 is stored as closed.
  s.markerOpen = (n & kVarLineOpen) != 0;
  if (n == 0) n = kVarLineClosed;

  // 5. The node's new line count.  When its layout changes, the lines of
  // the old layout go and the new ones start without states of their own.
  const bool sameLayout = (n & kVarLineKindMask) == (c & kVarLineKindMask);
  VarFormat probe = e.format;
  probe.lines = e.format.lines ? std::make_shared<VarFormatLines>(*e.format.lines) : std::make_shared<VarFormatLines>();
  if (!VAR_GrowWindowFormatLines(probe, line)) return 0;
  auto& states = probe.lines->state;
  if (!sameLayout)
    std::fill(states.begin() + line + 1, states.end(), std::uint8_t{0});
  states[static_cast<std::size_t>(line)] = n;
  VAR_CurrentFormat = probe;
  const int newCount = VAR_CountValueLines(item.type, line, item.open, item.flags);
  if (applies.subLines) s.markerLines = newCount;

  // 6. Store the state, with room for the lines that move down.
  const std::int32_t last = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{std::max<std::int32_t>(static_cast<std::int32_t>(e.format.lineCount()), line + 1)} +
                                 std::max(newCount - oldCount, 0),
                             kVarTrackLinesMax - 1));
  if (!VAR_GrowWindowFormatLines(e.format, last)) return 0;
  // 7. The following lines move by the change of the count.
  if (!sameLayout) {
    if (oldCount > 1) VAR_ShiftFormatLines(e.format, line, -(oldCount - 1));
    if (newCount > 1) VAR_ShiftFormatLines(e.format, line, newCount - 1);
  }
  e.format.lines->state[static_cast<std::size_t>(line)] = n;
  w->redraw |= kRedrawFull;
  if (oldCount <= 0 || newCount <= 0 || oldCount == newCount) return 0;
  const int delta = newCount - oldCount;
  // A table's or chain's entry counts one element, not the window's lines.
  if (!marked.element) e.shownLines = std::max(e.shownLines + delta, 1);
  return delta;
}

bool VAR_SelectedLineKinds(VarLineKinds& out) {
  out = VarLineKinds{};
  const FormatScope scope;
  MarkedLine marked;
  if (!FindMarkedLine(marked)) return false;
  const VarExpr& e = *marked.entry;
  const int line = marked.line;
  const VarLineItem& item = marked.item;
  const Applies a = AppliesTo(item.type);
  out.valid = true;
  out.content = a.subLines;
  out.contentLine = out.dump = a.pointer;
  out.derived = a.derived;
  out.string = a.string;
  out.first = a.first;
  out.state = static_cast<std::uint32_t>(line) < e.format.lineCount()
                  ? e.format.lines->state[static_cast<std::size_t>(line)]
                  : 0;
  out.open = (out.state & kVarLineOpen) || ((out.state & kVarLineKindMask) == 0 && item.open > 0 && a.subLines);
  return true;
}
