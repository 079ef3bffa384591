// The symbol information window (sYmbol.INFO, sYmbol.VIEW), its content
// writer, the frame-rule printer and the frame list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/symbrowse.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symdisplay.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"
#include "symbols/symwin.h"
#include "symbols/symwinint.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kAttrLabel = 0x7E00;
constexpr std::uint32_t kAttrLine = 0x1C00;
constexpr std::size_t kTextMax = 255;
// Replaces an access word of 0 after an address was evaluated from text, so the lookups and the
// printed address have a concrete access.
constexpr AccessWord kDefaultInfoAccess = 0x3F100000u;
// Bounds the list of local variable instances. The pieces of a module are not limited by it.
constexpr int kInstanceMax = 100;

std::string Hex8(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%08X", v);
  return t;
}

std::string ScopedName(const SymbolRecord* s) {
  char text[1024];
  const int n = SYM_FormatScopedName(text, sizeof text, s);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

// ---- Frame rules ---------------------------------------------------------------------------------

std::string RuleText(std::uint32_t rule) {
  const auto reg = [](std::uint32_t r) { return std::string(SYM_LocationRegisterName(r & 0xFF)); };
  // The offset is the second byte of the rule word, sign-extended to 32 bits before printing: a
  // byte of 0xF8 is -8 and shows as "FFFFFFF8". The low byte is the register number.
  const auto offset = [](std::uint32_t r) {
    return Hex8(static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>((r >> 8) & 0xFF))));
  };
  if (rule == kFrameRuleUndefined) return "used";
  if (rule == kFrameRuleSameValue) return "-";
  if (rule >= kFrameRuleInRegister && rule <= 0x71FFFFFFu) return reg(rule);
  if (rule >= kFrameRuleRegisterOffset && rule <= 0x72FFFFFFu) return reg(rule) + "+" + offset(rule);
  if (rule >= kFrameRuleForm17 && rule <= 0x73FFFFFFu) return reg(rule) + "+" + offset(rule) + "(16bit)";
  if (rule >= kFrameRuleForm18 && rule <= 0x7FFFFFFFu) return reg(rule) + "+" + offset(rule) + "(32bit)";
  // Whatever matched none of the ranges above is itself the offset from the CFA, words above
  // 0x7FFFFFFF included. Those are negative offsets and are printed as their unsigned bit pattern.
  return "CFA+" + Hex8(rule);
}

std::string RulesText(const FrameRules& r) {
  std::string text = std::string("RET:") + SYM_LocationRegisterName(r.returnRegister) + " CFA:" +
                     SYM_LocationRegisterName(r.cfaRegister) + "+" + Hex8(static_cast<std::uint32_t>(r.cfaOffset));
  if (r.extra != 0) text += " SP:+" + Hex8(r.extra);
  for (std::size_t i = 0; i < kFrameRuleRegisters; ++i) {
    const std::uint32_t rule = r.rules[i];
    if (rule == kFrameRuleUnspecified) continue;
    const char* name = SYM_LocationRegisterName(static_cast<std::uint32_t>(i));
    // Registers that SYM_LocationRegisterName calls "RES" are left out even when they carry a
    // rule.
    if (std::strcmp(name, "RES") == 0) continue;
    text += std::string(" ") + name + ":" + RuleText(rule);
  }
  return text;
}

// Empty when the position has no evaluable row, so callers can print the result without a check of
// their own.
std::string RulesTextAt(long position) {
  FrameRules r;
  if (!SYM_ComputeFrameRules(position, &r)) return "";
  return RulesText(r);
}

// ---- Content writer -------------------------------------------------------------------------------

// Writes lines from the output cursor and measures them.
struct Writer {
  // line is the absolute line of the output area, while column counts from firstColumn. lines
  // counts the finished lines and becomes the content height. widest is raised by End alone, so
  // text that is not followed by End is missing from the measured width.
  int line = 0;
  int column = 0;
  int widest = 0;
  int firstColumn = 0;
  int lines = 0;
  int described = 0;  // the widest column of a type description

  // Counts the text's bytes as columns and knows nothing of line breaks, so a text passed here has
  // to stay on one line.
  void Put(const std::string& text, std::uint32_t attribute = kAttrPlain) {
    WIN_SetAttribute(attribute);
    WIN_PutTextView(text);
    column += static_cast<int>(text.size());
  }
  // Pads with blanks up to a column; a cursor already at or past it stays where it is.
  void To(int at) {
    if (at > column) Put(std::string(static_cast<std::size_t>(at - column), ' '));
  }
  void End() {
    widest = std::max(widest, column);
    WIN_SetAttribute(kAttrPlain);
    WIN_ClearToEol(' ');
    ++line;
    ++lines;
    column = 0;
    WIN_GoTo(firstColumn, line);
  }
  // A type description from the cursor; its line breaks move the writer.
  void Describe(const TypeRecord* type) {
    WIN_SetAttribute(kAttrPlain);
    const int reached = SYM_DescribeType(type, kSymTypeDescriptionLimit, true);
    const OutputCursor& c = WIN_Cursor();
    if (c.line > line) {
      lines += c.line - line;
      line = c.line;
    }
    column = std::max(c.column - firstColumn, 0);
    described = std::max(described, reached - firstColumn);
  }
  // Fills the rest of the current line with the character and moves on. It does not update widest,
  // so text before it must be closed with End first.
  void Separator(std::uint8_t character) {
    WIN_SetAttribute(kAttrLabel);
    WIN_ClearToEol(kAttrLabel | character);
    ++line;
    ++lines;
    column = 0;
    WIN_GoTo(firstColumn, line);
  }
};

std::string AddressRangeText(const AddressValue& start, const AddressValue& end) {
  char t[160];
  int n;
  // An end just below the start means "no range", and the plain address is printed: start 0x1000
  // with end 0xFFF gives 0x1000 alone. The cast keeps the sum in 32 bits, so start 0 with end
  // 0xFFFFFFFF counts as this case too.
  if (std::uint32_t(end.offset + 1) == start.offset) n = EMU_FormatAddress(t, &start);
  else n = EMU_FormatAddressRange(t, &start, &end);
  return std::string(t, static_cast<std::size_t>(std::max(n, 0)));
}

// Begins with the record itself, so a function is its own answer; null when no parent is a
// function.
const SymbolRecord* FunctionOf(const SymbolRecord* s) {
  for (; s; s = s->parent)
    if (s->kind == kSymKindFunction) return s;
  return nullptr;
}

std::vector<const SymbolRecord*> Instances(const SymbolRecord* s, bool withAddress) {
  std::vector<const SymbolRecord*> out;
  // Only a variable local to a block, asked for by name, is collected from the local index. With
  // an address the question is about one place, and the record alone is the answer.
  if (!withAddress && s->kind == kSymKindVariable && (s->flags & kSymFlagLocal) && s->parent &&
      s->parent->kind == kSymKindBlock) {
    const SymbolRecord* function = FunctionOf(s);
    for (const SymbolRecord* v : SYM_Indexes().local) {
      if (static_cast<int>(out.size()) >= kInstanceMax) break;
      if (v->kind != kSymKindVariable || v->nameLength != s->nameLength ||
          std::memcmp(v->name, s->name, s->nameLength) != 0)
        continue;
      const SymbolRecord* f = FunctionOf(v);
      // The scan relies on the locals of one function standing together in list order. Namesakes
      // before the function are skipped; once instances were found, a namesake in a function of
      // another name ends the scan. A different function record of the same name only skips the
      // entry.
      if (f != function) {
        if (!out.empty() && f && function && std::strcmp(f->name, function->name) != 0) break;
        continue;
      }
      // Every entry of a location list is an instance.
      for (std::uint32_t i = 0, n = SYM_LocalEntryCount(v); i < n && static_cast<int>(out.size()) < kInstanceMax; ++i)
        if (const SymbolRecord* entry = SYM_LocalEntry(v, i)) out.push_back(entry);
    }
  }
  if (!withAddress && s->kind == kSymKindModule) {
    const auto* m = static_cast<const ModuleRecord*>(s);
    // Starts at the primary piece, so that the whole chain is listed whichever piece was passed
    // in.
    for (const ModuleRecord* p = m->primaryPiece ? m->primaryPiece : m; p; p = p->nextPiece) out.push_back(p);
  }
  // The result thus has at least one entry, and the record itself stands in when nothing was
  // collected.
  if (out.empty()) out.push_back(s);
  return out;
}

void PlaceOf(Writer& w, const SymbolRecord* s) {
  // Two patterns mark a record without a range: an end one below the start, and start 0xFFFFFFFF
  // with end 0. Such records go through SYM_PrintAddressColumn below, even with the memory flag
  // set.
  const bool hasAddress = s->end + 1 != s->start && !(s->start == 0xFFFFFFFFu && s->end == 0);
  if ((s->flags & kSymFlagMemory) && hasAddress) {
    w.Put(AddressRangeText(AddressValue{s->start, s->access}, AddressValue{s->end, s->access}));
    return;
  }
  SYM_PrintAddressColumn(s);
  // The column was printed without Put, so its width is added by hand; otherwise the line would be
  // measured too short.
  w.column += SYM_AddressColumnWidthOfRange();
}

void InstanceLine(Writer& w, const SymbolRecord* s) {
  PlaceOf(w, s);
  w.Put("     ");
  if (s->nameLength == 0) {
    w.End();
    return;
  }
  std::string text;
  if (s->kind == kSymKindVariable || s->kind == kSymKindFunction || s->kind == kSymKindLabel) {
    if (s->flags & kSymFlagGlobal) text += "global ";
    else if (s->flags & kSymFlagStatic) text += "modul-local ";
    else if (s->flags & kSymFlagLocal) text += "block-local ";
    // The storage class is bits 3 to 6 of the flags: 0x60 gives 12, an overlay. It is tested
    // before the single storage flags so that the combined value is not reported as one of them.
    const std::uint32_t storage = (s->flags >> 3) & 0x0F;
    if (storage == 12) text += "overlay ";
    else if (s->flags & kSymFlagMemory) text += "static ";
    else if (s->flags & kSymFlagBased) text += std::string("frame-relative ") + [&] {
      char t[64];
      const int n = SYM_FormatLocation(t, sizeof t, s->access);
      return std::string(t, static_cast<std::size_t>(n));
    }() + " ";
    else if (s->flags & kSymFlagRegister) text += "register ";
    else text += "const ";
    if (s->flags & kSymFlagParameter) text += "parameter ";
  }
  w.Put(text, kAttrLabel);
  if (s->kind == kSymKindVariable && (s->flags & 0x30)) {
    const auto* l = static_cast<const LocalRecord*>(s);
    // The live range is code, so its addresses take the access of the enclosing record. The
    // variable's own access word can hold a location instead, as the frame-relative case above
    // shows.
    const AccessWord a = s->parent ? s->parent->access : s->access;
    w.Put("alive: " + AddressRangeText(AddressValue{l->codeStart, a}, AddressValue{l->codeEnd, a}), kAttrLabel);
  } else if (s->kind == kSymKindVariable && (s->flags & 0x70) == 0 && s->parent &&
             s->parent->kind == kSymKindBlock) {
    const auto* c = static_cast<const ConstantRecord*>(s);
    char t[32];
    std::snprintf(t, sizeof t, "0x%X%08X", c->value[1], c->value[0]);
    // value[1] is the high word. Values {5, 1} print as "0x100000005" with the low word padded to
    // eight digits; with a high word of 0 the padding is dropped, and {0x2A, 0} prints as "0x2A".
    w.Put(c->value[1] ? t : "0x" + [&] {
      char u[16];
      std::snprintf(u, sizeof u, "%X", c->value[0]);
      return std::string(u);
    }());
  }
  w.End();
}

// The storage class and type of a function or variable, and its type's
// description.
void TypeLines(Writer& w, const SymbolRecord* s) {
  char text[1024];
  const int n = SYM_FormatStorageClass(text, sizeof text, s);
  // Without a storage class text nothing is written, not even the type.
  if (n <= 0) return;
  w.Put(std::string(text, static_cast<std::size_t>(n)), kAttrLabel);
  w.Describe(SYM_SymbolType(s));
  w.End();
}

std::string TypeName(const TypeRecord* type) {
  char name[1024];
  const int n = SYM_CopyDemangledName(name, sizeof name, type->name, type->nameLength);
  return std::string(name, static_cast<std::size_t>(std::max(n, 0)));
}

// The structures, unions and enumerations the type refers to, each once,
// as "(name)" and its description.
void ReferencedTypes(Writer& w, const TypeRecord* type) {
  const std::vector<const TypeRecord*> types = SYM_CollectReferencedTypes(type);
  bool first = true;
  for (std::size_t i = 1; i < types.size(); ++i) {
    const TypeRecord* t = types[i];
    if (t->kind != 6 && t->kind != 7 && t->kind != 9) continue;
    // Drawn before the first type that is really written, so a type without such references leaves
    // no stray separator.
    if (first) w.Separator(5);
    first = false;
    w.Put("(" + TypeName(t) + ")", kAttrLabel);
    w.Describe(t);
    w.End();
  }
}

}  // namespace

// ---- Frame rules (public) ------------------------------------------------------------------------

int SYM_ComputeFrameRules(long position, FrameRules* out) {
  const auto& rows = SYM_Indexes().frame.entries;
  // A negative position is how the lookups' users say "no row", so it is a normal input here and
  // not an error.
  if (position < 0 || static_cast<std::size_t>(position) >= rows.size()) return 0;
  const FrameRow* row = rows[static_cast<std::size_t>(position)];
  // On both failures out stays untouched; callers must test the result before reading the rules.
  if (!row->code || row->code[0] == kFrameCodeEnd) return 0;
  *out = FrameRules{};
  SYM_EvalFrameRows(position, out);
  return 1;
}

void SYM_PrintFrameRuleWord(std::uint32_t rule) { WIN_PutTextView(RuleText(rule)); }

void SYM_PrintFrameRules(long position) { WIN_PutTextView(RulesTextAt(position)); }

int SYM_DrawFrameList(WindowRecord& w) {
  const auto& rows = SYM_Indexes().frame.entries;
  const int count = static_cast<int>(rows.size());
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("rules");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  // First and last visible line, both inclusive. Only these rows are evaluated, which keeps a
  // redraw independent of the size of the index.
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  int widest = 10;
  for (int i = y0; i <= y1; ++i) {
    const auto k = static_cast<std::size_t>(i);
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrBody);
    if (i < count) {
      const FrameRow* r = rows[k];
      // A row holds until the next one begins: rows at 0x1000 and 0x1020 show the first as 0x1000
      // to 0x101F. This needs the index sorted by address. The last row has no successor and is
      // shown with its own address as the end.
      const std::uint32_t end = k + 1 < rows.size() ? rows[k + 1]->address - 1 : r->address;
      EMU_PrintAddressRange(AddressValue{r->address, r->access}, AddressValue{end, r->access});
      WIN_SetColumn(SYM_AddressColumnWidthOfRange());
      WIN_PutChar(kGlyphSeparator);
    }
    WIN_ClearToEol(kAttrBody | ' ');
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrPlain);
    if (i < count) {
      const std::string text = RulesTextAt(i);
      widest = std::max(widest, static_cast<int>(text.size()));
      WIN_PutTextView(text);
    }
    WIN_ClearToEol(' ');
  }
  w.contentHeight = std::max(count, 1);
  // Only the visible rows were measured, so the width may grow while scrolling but never shrinks
  // here.
  w.contentWidth = std::max(w.contentWidth, widest);
  // 1 when the visible part reaches the last row, 2 when rows remain below: with 50 rows a last
  // line of 49 gives 1, a last line of 30 gives 2.
  return y1 >= count - 1 ? 1 : 2;
}

// ---- Information --------------------------------------------------------------------------------

void SYM_PrintAddressRange(const AddressValue& start, const AddressValue& end) {
  WIN_PutTextView(AddressRangeText(start, end));
}

// Writes the blocks in a fixed order: a bare address or the source line, then attribute, stack and
// frame data, the symbol with its instances, its type, and last the types referred to. Null
// pointers and a negative framePosition leave their block out. The same pass serves for drawing
// and for measuring; the draw sizes describe what End measured, the size values are meant for
// opening a window, and each of the four outputs may be null.
int SYM_WriteInfo(const char* text, const SymbolRecord* symbol, const LineRecord* line, const TypeRecord* type,
                  const AttributeEntry* attribute, const StackEntry* stack, long framePosition,
                  const AddressValue* address, int* drawWidth, int* drawLines, int* sizeWidth, int* sizeLines) {
  Writer w;
  w.firstColumn = WIN_Cursor().column;
  w.line = WIN_Cursor().line;
  const int lastLine = WIN_Cursor().lastLine;
  bool written = false;
  if (!symbol && !line && !type && address) {
    // The end of offset - 1 selects the single-address form of AddressRangeText.
    w.Put(AddressRangeText(*address, AddressValue{address->offset - 1, address->access}));
    w.End();
    written = true;
  }
  if (line) {
    if (address) {
      // Several line records can start at one address, and each is listed with its source. The
      // range printed after the loop is that of the first.
      for (const LineRecord* l = line; l && l->start == line->start; l = SYM_NextLine(l)) {
        WIN_SetAttribute(kAttrLine);
        SYM_PrintLineRange(l);
        w.column = 0;
        w.Put("     ");
        w.Put(l->source ? l->source->name : "");
        w.End();
        // A record whose successor is itself would keep the loop running forever; this ends it.
        if (!SYM_NextLine(l) || SYM_NextLine(l) == l) break;
      }
      w.Separator(5);
      const AccessWord a = SYM_LineAccess(line);
      w.Put(AddressRangeText(AddressValue{line->start, a}, AddressValue{line->end, a}));
      w.End();
    } else {
      WIN_SetAttribute(kAttrLine);
      SYM_PrintLineRange(line);
      w.Put("     ");
      w.Put(line->source ? line->source->name : "");
      w.End();
      w.Separator(5);
      bool any = false;
      // Asked by line, the question is reversed: one source line may have produced code in several
      // places, so the whole index is passed for records of the same source and line span. Columns
      // take part only while they are enabled.
      for (const LineRecord* l : SYM_Indexes().line.entries) {
        if (l->source != line->source || l->firstLine != line->firstLine || l->lastLine != line->lastLine) continue;
        if (SYMLOAD_ColumnsEnabled() && (SYM_LineFirstColumn(l) != SYM_LineFirstColumn(line) || SYM_LineLastColumn(l) != SYM_LineLastColumn(line)))
          continue;
        const AccessWord a = SYM_LineAccess(l);
        w.Put(AddressRangeText(AddressValue{l->start, a}, AddressValue{l->end, a}));
        w.End();
        any = true;
      }
      // The record passed in need not be matched by the index; its own range is then shown so that
      // the block is not empty.
      if (!any) {
        const AccessWord a = SYM_LineAccess(line);
        w.Put(AddressRangeText(AddressValue{line->start, a}, AddressValue{line->end, a}));
        w.End();
      }
    }
    written = true;
  }
  if (attribute || stack || framePosition >= 0) {
    if (written) w.Separator(0x18);
    if (attribute) {
      w.Put("attr: ", kAttrLabel);
      if (attribute->value == 0x4A415641u) w.Put("JAVA");
      w.End();
    }
    // A frame word with the top bit set is not a printable depth and is skipped.
    if (stack && static_cast<std::int32_t>(stack->frameWord) >= 0) {
      w.Put("xsp:  ", kAttrLabel);
      w.Put(Hex8(stack->frameWord));
      w.End();
    }
    if (framePosition >= 0) {
      w.Put("frame:", kAttrLabel);
      w.Put(RulesTextAt(framePosition));
      w.End();
    }
    written = true;
  }
  if (symbol) {
    if (written) w.Separator(0x18);
    // A symbol without a name is shown under the text the user typed.
    if (symbol->nameLength == 0) {
      w.Put(text ? text : "");
      w.End();
    } else {
      SymDemangleSettings& dm = SYM_DemangleSettings();
      // The demangle settings are shared by all users, so they are saved, changed for the two
      // formattings and put back at once. A return added in between would leave demangling
      // switched off everywhere. With demangling already disabled both texts are equal and the raw
      // name is not repeated.
      const SymDemangleSettings kept = dm;
      dm.args = -1;
      const std::string shown = ScopedName(symbol);
      dm.enabled = false;
      const std::string raw = ScopedName(symbol);
      dm = kept;
      w.Put(shown);
      w.End();
      if (raw != shown) {
        w.Put(raw, kAttrLabel);
        w.End();
      }
    }
    w.Separator(5);
    for (const SymbolRecord* s : Instances(symbol, address != nullptr)) InstanceLine(w, s);
    w.Separator(5);
    switch (symbol->kind) {
      case kSymKindModule: {
        w.Put("MODULE");
        w.End();
        const auto* m = static_cast<const ModuleRecord*>(symbol);
        if (m->primarySource) {
          w.Put("source:   ", kAttrLabel);
          w.Put(m->primarySource->name);
          w.End();
        }
        break;
      }
      case kSymKindFunction: {
        // The frame of a function that has a description: its prologue
        // analysed, its return points determined.
        if (static_cast<const FunctionRecord*>(symbol)->information) {
          const SymFrameServices& frames = SYM_FrameServices();
          FrameDescription d;
          // The frame services are hooks that may be unset, so each is tested before its call.
          if (frames.describeFrame && frames.describeFrame(symbol, &d)) {
            w.Put(SYM_FrameDescriptionText(d));
            w.End();
          }
          if (frames.findReturnPoints) frames.findReturnPoints(symbol);
          w.Put("returns:", kAttrLabel);
          w.To(10);
          // Read after findReturnPoints has run, since that call is what determines the points and
          // their state.
          const std::uint32_t state = SYM_ReturnPointState(symbol);
          if (state == kReturnsKnown) {
            bool first = true;
            for (const ReturnPoint* r = SYM_ReturnPoints(symbol); r; r = r->next) {
              // "returns:" takes 8 columns and is padded to 10; each further address starts on a
              // fresh line and is padded by the full 10, so that they stand below one another.
              if (!first) w.To(10);
              first = false;
              char t[96];
              const AddressValue a{r->address, symbol->access};
              const int n = EMU_FormatAddress(t, &a);
              w.Put(std::string(t, static_cast<std::size_t>(std::max(n, 0))));
              w.End();
            }
          } else {
            w.Put(state == kReturnsNone ? "none" : "unknown");
            w.End();
          }
          w.Separator(5);
        }
        TypeLines(w, symbol);
        break;
      }
      case kSymKindVariable: TypeLines(w, symbol); break;
      case kSymKindProgram:
        w.Put("PROGRAM");
        w.End();
        break;
      default:
        // A range record directly below a module is an included part of it; other kinds get no
        // heading.
        if (symbol->kind == kSymKindRange && symbol->parent && symbol->parent->kind == kSymKindModule) {
          w.Put("INC-MODULE");
          w.End();
        }
        break;
    }
  }
  if (type && !symbol) {
    if (written) w.Separator(5);
    w.Put(TypeName(type));
    w.Describe(type);
    w.End();
  }
  // Functions and variables contribute the type they are declared with; other kinds of symbol have
  // none, and the list of referenced types is left out.
  const TypeRecord* described = type;
  if (!described && symbol && (symbol->kind == kSymKindFunction || symbol->kind == kSymKindVariable))
    described = SYM_SymbolType(symbol);
  if (described) ReferencedTypes(w, described);
  const int end = w.line;
  WIN_SetAttribute(kAttrPlain);
  WIN_ClearToEnd();
  const int width = std::max(w.widest + 1, 21);
  if (drawWidth) *drawWidth = width;
  if (drawLines) *drawLines = w.lines;
  // A type description can reach further right than any line End measured. Only the size for a new
  // window takes this into account; the draw width does not.
  if (sizeWidth) *sizeWidth = std::max(width, w.described + 1);
  if (sizeLines) *sizeLines = w.lines;
  return end <= lastLine ? 1 : 2;
}

namespace {

// What a window keeps between draws: the typed text and the tracking state, but no record
// pointers. Each draw looks the records up again, so a program deleted or reloaded meanwhile
// cannot leave a window with dangling pointers. track is the option as given; tracked becomes true
// once an update has delivered an address, and until then the text is used.
struct InfoWin {
  char text[kTextMax + 1] = {};
  AddressValue address;
  bool hasAddress = false;
  bool track = false;
  bool tracked = false;
  AddressValue trackedAddress;
};
// Keyed by window number. Draw and update must cope with a missing entry, because the reset
// empties the map without going through the windows.
std::map<int, InfoWin> g_info;
void ResetInfo() { g_info.clear(); }
KvnResetRegistration g_infoReset(ResetInfo);

// Carries the option from the parser's callback to CmdInfo, which clears it before parsing so that
// an earlier command's setting does not persist.
std::uint8_t g_trackOption = 0;
int OptTrack(std::uintptr_t) {
  g_trackOption = 1;
  return 1;
}
CommandEntry g_infoOptions[] = {
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &OptTrack, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

struct Found {
  const SymbolRecord* symbol = nullptr;
  const LineRecord* line = nullptr;
  const AttributeEntry* attribute = nullptr;
  const StackEntry* stack = nullptr;
  // -1 means no frame row, as SYM_WriteInfo expects.
  long frame = -1;
  AddressValue address;
  bool hasAddress = false;
};

void AtAddress(Found& f, const AddressValue& a, bool codeSymbol) {
  f.address = a;
  f.hasAddress = true;
  const LineRecord* l = SYM_FindLineRecord(a);
  // The lookup may return a line that ends before the address, so it is taken only if it covers
  // it: a line from 0x1000 to 0x1007 is accepted for 0x1004 but not for 0x1010.
  if (l && (l->start == a.offset || l->end >= a.offset)) f.line = l;
  // For a tracked address an exact symbol is preferred, and a nearby code symbol counts only if it
  // contains the address. Otherwise the nearest symbol is taken without that check.
  if (codeSymbol) {
    f.symbol = SYM_FindSymbolAtAddress(a);
    if (!f.symbol) {
      const SymbolRecord* s = SYM_FindNearestCodeSymbol(a);
      if (s && (s->start == a.offset || s->end >= a.offset)) f.symbol = s;
    }
  } else {
    f.symbol = SYM_FindNearestSymbol(a);
  }
  f.attribute = SYM_FindAttributeAt(a);
  f.stack = SYM_FindFrameInfo(a);
  f.frame = SYM_FindFrameRow(a);
}

// Resolves the typed text as a symbol path, a line path, else as an address.
Found Resolve(const char* text, bool parseAddress) {
  Found f;
  if (!text[0]) return f;
  f.symbol = SYM_ResolveSymbolPath(text);
  if (f.symbol) return f;
  // The line is a by-product of the failed path resolution just above, so it has to be read before
  // another path is resolved.
  f.line = SYM_PathResult().line;
  if (f.line || !parseAddress) return f;
  const int type = CBF_EvaluateAddressText(text, 0x10A300);
  if (type == static_cast<int>(kParAddress) || type == static_cast<int>(kParAddressRange)) {
    AddressValue a = EMU_ResultAddress(0);
    if (a.access == 0) a.access = kDefaultInfoAccess;
    AtAddress(f, a, false);
  }
  return f;
}

int InfoDraw(WindowRecord& w) {
  auto it = g_info.find(w.number);
  if (it == g_info.end()) return 1;
  InfoWin& d = it->second;
  Found f;
  if (d.tracked) {
    AtAddress(f, d.trackedAddress, true);
  } else {
    // A name that the symbols (another program's) no longer know is the
    // window's content, not an error of every pass.
    const CbfQuietErrors quiet;
    f = Resolve(d.text, true);
  }
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  // Empty text is not a failed search: a tracking window without an address yet falls through and
  // is drawn blank.
  if (!d.tracked && d.text[0] && !f.symbol && !f.line && !f.hasAddress) {
    Writer out;
    out.Put(std::string("symbol not found: ") + d.text);
    out.End();
    WIN_ClearToEnd();
    w.contentWidth = out.widest;
    w.contentHeight = 1;
    return 1;
  }
  int width = 0, lines = 0;
  const int r = SYM_WriteInfo(d.text, f.symbol, f.line, nullptr, f.attribute, f.stack, f.frame,
                              f.hasAddress ? &f.address : nullptr, &width, &lines, nullptr, nullptr);
  w.contentWidth = width;
  w.contentHeight = std::max(lines, 1);
  return r;
}

void InfoUpdate(WindowRecord& w) {
  auto it = g_info.find(w.number);
  // Only windows opened with tracking follow, and the current window does not follow its own
  // selection.
  if (it == g_info.end() || !it->second.track || WIN_Current() == &w) return;
  const EmuCoreState& core = EMU_CoreState();
  AddressValue a;
  // A tracked data address takes precedence over a tracked program address; with neither valid the
  // window keeps what it shows.
  if (core.trackData.valid) a = core.trackData.address;
  else if (core.trackProgram.valid) a = core.trackProgram.address;
  else return;
  a.access &= 0x7FFFFFFFu;
  it->second.tracked = true;
  it->second.trackedAddress = a;
  w.redraw |= kRedrawFull;
}

void InfoClose(WindowRecord& w) { g_info.erase(w.number); }

int CmdInfo(std::uintptr_t) {
  InfoWin d;
  g_trackOption = 0;
  CBF_SkipBlanks();
  const std::size_t mark = CBF_ParseCursor();
  char word[kTextMax + 1] = {};
  CBF_WordArgToBuffer(" <symbol> ", word, sizeof word, static_cast<int>(kTextMax), nullptr);
  // The first word was already an option. The cursor goes back so that CBF_Options sees it, and
  // the command runs without a symbol.
  if (word[0] == '/') {
    CBF_SetParseCursor(mark);
    word[0] = 0;
  }
  const std::size_t length = std::strlen(word);
  // A pattern opens the symbol browse list, whose choice runs the typed
  // line again with the symbol; without a typed line the command is
  // abandoned.
  if (length && word[length - 1] == '*') {
    if (CBF_ExecutionMode() == kCbfPreview) return 1;
    const std::size_t parsed = std::strlen(CBF_ParseText());
    const std::size_t typed = CBF_TypedText().size();
    // mark counts in the parsed text, which can be longer at the front than what was typed. With
    // 30 characters parsed and 24 typed, a mark of 14 becomes 8; a mark of 4 is held at 0 instead
    // of wrapping around.
    const std::size_t position = parsed >= typed ? mark - std::min(mark, parsed - typed) : mark;
    const int r = SYM_BrowseOnWildcard(word, length, position, kBrowseLabels);
    if (r == 1) CBF_Abort();
    if (r == 2) CBF_FinishLine(0);
    return 1;
  }
  Found f;
  if (word[0]) {
    f.symbol = SYM_ResolveSymbolPath(word);
    if (!f.symbol) f.line = SYM_PathResult().line;
    if (!f.symbol && !f.line) {
      // The word was neither symbol nor line, so the same text is parsed once more as an address
      // expression from the mark.
      CBF_SetParseCursor(mark);
      const int type = CBF_GetAddressArgument(0x10A300);
      if (type == static_cast<int>(kParAddress) || type == static_cast<int>(kParAddressRange)) {
        AddressValue a = EMU_ResultAddress(0);
        if (a.access == 0) a.access = kDefaultInfoAccess;
        AtAddress(f, a, false);
      }
    }
  }
  CBF_Options(g_infoOptions);
  CBF_EndOfArgs();
  d.track = g_trackOption != 0;
  // Without tracking there must be something to show, else no window is opened. A tracking window
  // may start empty.
  if (!d.track && !f.symbol && !f.line && !f.hasAddress) return 1;
  // At most kTextMax bytes are copied into the zero-filled buffer, which is one longer, so the
  // text stays terminated.
  std::memcpy(d.text, word, std::min(std::strlen(word), kTextMax));
  d.address = f.address;
  d.hasAddress = f.hasAddress;
  // Used as they are for a tracking window, whose content is not known yet.
  int width = 80, lines = 12;
  if (!d.track) {
    char scratch[kTextMax + 1];
    // A trial run into a scratch buffer just to learn the size. The Writer does the measuring, so
    // it does not matter that the buffer is small. The output must be reset before the window is
    // defined.
    WIN_OutputToBuffer(scratch, static_cast<int>(kTextMax));
    SYM_WriteInfo(word, f.symbol, f.line, nullptr, f.attribute, f.stack, f.frame, f.hasAddress ? &f.address : nullptr,
                  nullptr, nullptr, &width, &lines);
    WIN_ResetOutput();
  }
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  // Stored before WIN_Open, because InfoDraw finds its content through the window number. A reused
  // number simply has its old state overwritten.
  g_info[w->number] = d;
  w->draw = &InfoDraw;
  w->update = &InfoUpdate;
  w->close = &InfoClose;
  w->contentWidth = width;
  w->contentHeight = std::max(lines, 1);
  WIN_Open();
  return 1;
}

// Both commands run the same handler and differ only in name. The zero row ends the table.
CommandEntry g_rows[] = {
    {kCmdSubCommand, "INFO", nullptr, "  INFO   ", 0, &CmdInfo, "emu:y.info"},
    {kCmdSubCommand, "V", "VIEW", nullptr, 0, &CmdInfo, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void SYM_RegisterInfoCommands() {
  SYM_RegisterCommandRows(g_rows);
  SYM_RegisterStateCommands();
}
