// Maintenance of the symbol database: clean-ups, shared sources, the
// consistency scan and the memory statistics.
#include "symbols/symmaint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "cpu/discache.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "symbols/dwarf.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symentry.h"
#include "symbols/symfold.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"

namespace {

// ---- CLEANUP.AsmFrames ------------------------------------------------------------------------------

// The language bits of assembler modules: the loaders record units of
// languages they do not know (the assemblers') as "other".
constexpr std::uint32_t kAssemblerLanguages = kDwarfLangOther | 0x0C00;

// Reads the language from the loaded file entry that the module points to, not from the module
// itself. One bit of the mask is enough, and a module whose index yields no entry counts as not
// assembler, so its frames are left alone.
bool AssemblerModule(const ModuleRecord* m) {
  const LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(m->loadedFileIndex));
  return e && (e->languageBits & kAssemblerLanguages);
}

// Outside space mode the result is 0 for both sides of a comparison, so frames and modules are
// then matched by address alone. In space mode the low 16 bits of the access word tell the spaces
// apart.
std::uint32_t Space(AccessWord a) { return SYM_SpaceMode() ? (a & 0xFFFFu) : 0; }

// ---- CLEANUP.MidInstLines ---------------------------------------------------------------------------

constexpr std::uint32_t kLineBufferMax = 4096;

// Gives instruction lengths to the walk over the line records from a window of target memory.
// Decode refills the window through Fill as soon as Holds finds too few bytes behind the address.
class LineCodeReader {
 public:
  LineCodeReader(AccessWord access, std::uint32_t limit) : access_(access), limit_(limit) {}
  // False when the walk ends (nothing left to read).
  bool Decode(std::uint32_t address, std::uint32_t* length) {
    // Fill runs only when the window lacks the bytes, and the offset into the buffer taken below
    // is valid only once one of the two has returned true.
    if (!Holds(address) && !Fill(address)) return false;
    const AddressValue at{address, access_};
    // Only the length is wanted, so no text is requested. When nothing could be decoded the length
    // becomes 4, which keeps it above zero and lets the walk move on.
    const DecodedInstruction* d = DIS_CacheLookup(at, buffer_.data() + (address - start_), kDisRequestNoText);
    *length = d && d->length ? d->length : 4;
    return true;
  }

 private:
  // Asks for 66 bytes from the address on, so that an instruction is not cut off at the window's
  // end. With start 0x1000 and length 4096, 0x1FBE is still held (0x1FBE + 66 = 0x2000) and 0x1FBF
  // is not. The sums are 64 bits wide because a 32-bit one could wrap near the top of the address
  // range.
  bool Holds(std::uint32_t address) const {
    return length_ && address >= start_ && std::uint64_t{address} + 66 <= std::uint64_t{start_} + length_;
  }
  bool Fill(std::uint32_t address) {
    // The user's break is polled on a refill, not on each instruction.
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      CBF_Abort();
    }
    // The first window begins at the address itself, later ones 64 bytes in front of it, held at 0
    // for low addresses. A refill for 0x1FC0 thus starts at 0x1F80. The start is then rounded down
    // to a multiple of 4, which puts the address at most 67 bytes into the window.
    std::uint32_t start = first_ ? address : (address >= 64 ? address - 64 : 0);
    start &= ~3u;
    first_ = false;
    // Signed 64-bit arithmetic, because start may lie above the limit: a start more than 80 bytes
    // past it gives a value below 1 and ends the walk. The extra 81 bytes leave room for the 66
    // that Holds asks for when the address is the limit itself.
    const std::int64_t wanted = static_cast<std::int64_t>(limit_) - start + 81;
    if (wanted < 1) return false;
    std::uint32_t length = static_cast<std::uint32_t>(std::min<std::int64_t>(wanted, kLineBufferMax));
    // Rounds up to whole words, for example 97 to 100. The cap is itself a multiple of 4, so the
    // result stays a multiple of 4.
    length = std::min<std::uint32_t>((length + 3) & ~3u, kLineBufferMax);
    const AddressValue from{start, access_};
    // A result other than 1 is a failed read. The general bus error is reached only if raising the
    // emulator's own last error returns.
    if (EMU_ReadMemoryForDisplay(from, buffer_.data(), length) != 1) {
      EMU_RaiseLastError();
      WIN_Error("#emu_errbuserr");
    }
    start_ = start;
    length_ = length;
    return true;
  }
  AccessWord access_;
  std::uint32_t limit_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kLineBufferMax + 16);
  std::uint32_t start_ = 0;
  std::uint32_t length_ = 0;
  bool first_ = true;
};

// The first access word that is not zero wins: that of the line record, then that of its source,
// then the program access default of the core.
AccessWord LineAccess(const LineRecord* l) {
  if (SYM_LineRecordAccess(l)) return SYM_LineRecordAccess(l);
  if (l->source && l->source->access) return l->source->access;
  return EMU_CoreState().programAccessDefault;
}

// ---- CHECK --------------------------------------------------------------------------------------------

constexpr std::uint32_t kNameMax = 4094;

// State of one database scan. Each scan method walks one index and passes its findings to Report,
// which prints and counts them. The counts add up over the scans, while depth belongs to the type
// being followed at the moment.
struct Checker {
  SymCheckCounts counts;
  int depth = 0;

  // Builds one output line, such as "ERROR: inverse range: foo (main)" for a record foo inside
  // main. The name in brackets is that of the nearest ancestor that has one, so unnamed blocks in
  // between are passed over. The extra text follows behind a slash.
  void Report(bool error, const char* finding, const std::string& context, const SymbolRecord* record = nullptr,
              const char* extra = nullptr) {
    std::string line = error ? "ERROR: " : "WARNING: ";
    line += finding;
    line += ": ";
    line += context;
    if (record) {
      for (const SymbolRecord* p = record->parent; p; p = p->parent)
        if (p->nameLength) {
          line += " (" + std::string(p->name, p->nameLength) + ")";
          break;
        }
    }
    if (extra) line += std::string("/") + extra;
    // The printed line is cut at 1000 characters, since names taken from the database may be far
    // longer.
    AREA_PrintString(0, line.substr(0, 1000).c_str());
    // Counts findings, not faulty records: one record can raise several, and a type reached by
    // several routes is reported on each of them.
    ++(error ? counts.errors : counts.warnings);
  }

  // The text that identifies a record in a finding. An unnamed block is shown by its start
  // address, as it would otherwise leave the finding without a hint of its place.
  static std::string Context(const SymbolRecord* r) {
    if (!r->nameLength && r->kind == kSymKindBlock) {
      char b[40];
      std::snprintf(b, sizeof b, "[BLOCK at 0x%08X]", r->start);
      return b;
    }
    // The copy limits the length to 4096 and gives the demangler a terminated string. The raw name
    // stays in use when demangling is off, no demangler is set, or it returns nothing.
    std::string name(r->name, std::min<std::size_t>(r->nameLength, 4096));
    if (SYM_DemanglingOn() && SYM_Demangler().symbol) {
      int length = 0;
      if (const char* d = SYM_Demangler().symbol(name.c_str(), SYM_DemangleSettings().args, &length); d && length > 0)
        name.assign(d, static_cast<std::size_t>(length));
    }
    return name;
  }

  // The name check of a name and its length.
  void Name(const char* name, std::uint32_t length, const std::string& context, const SymbolRecord* record) {
    // An empty name is an error here, so callers with optional names, such as those of types or
    // linkage names, test the length first.
    if (length == 0) {
      Report(true, "symbol name empty", context, record);
      return;
    }
    if (length > kNameMax) {
      Report(true, "symbol name too long", context.substr(0, 4096), record);
      return;
    }
    bool illegal = false;
    for (std::uint32_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      // A zero inside the stated length means that the text is shorter than its record says. The
      // check stops there, so one name gives one such finding.
      if (c == 0) {
        Report(true, "symbol name too long", context, record);
        return;
      }
      // Printable ASCII, the space included, passes. The flag is only collected in the loop, so a
      // name with ten bad bytes gives one warning, not ten.
      if (c < 0x20 || c > 0x7E) illegal = true;
    }
    // Names are expected to be followed by a zero byte, which means that the byte at name[length]
    // must be readable as well.
    if (name[length] != 0) Report(true, "symbol name too long", context, record);
    if (illegal) Report(false, "symbol contains illegal chars", context, record);
  }
  void Name(const SymbolRecord* r) { Name(r->name, r->nameLength, Context(r), r); }

  static std::string TypeName(const TypeRecord* t) { return std::string(t->name, t->nameLength); }

  // Follows a type and the types it refers to, at most six levels deep. The bound is what ends the
  // recursion for types that lead back to themselves, such as a structure with a pointer to its
  // own kind. CheckType and Structure must therefore go through this method for nested types and
  // not call each other's checks directly.
  void Type(const TypeRecord* t) {
    if (!t) return;
    if (depth > 5) return;
    ++depth;
    CheckType(t);
    --depth;
  }

  void CheckType(const TypeRecord* t) {
    const std::string context = TypeName(t);
    // Types may be unnamed, so an empty name is not a finding here.
    if (t->nameLength) Name(t->name, t->nameLength, context, nullptr);
    // The kind decides what first points to: another type, a dimension, an array of enumerators or
    // an array of members. Each cast below holds only for the kinds of its case.
    switch (t->kind) {
      case 1: case 11: case 20: Type(static_cast<const TypeRecord*>(t->first)); break;
      case 4: {
        const auto* d = static_cast<const TypeDimension*>(t->first);
        if (!d) break;
        Type(d->element);
        // Only a warning, and it names the element type behind the slash so that the finding can
        // be traced to it.
        if (d->element && d->element->size == 0)
          Report(false, "array of 0-sized elements", context, nullptr, TypeName(d->element).c_str());
        break;
      }
      case 27: {
        const auto* d = static_cast<const TypeDimension*>(t->first);
        if (d) Type(d->element);
        break;
      }
      case 9: {
        const auto* e = static_cast<const TypeEnumerator*>(t->first);
        for (std::uint32_t i = 0; e && i < SYM_EnumeratorCount(t); ++i) Name(e[i].name, e[i].nameLength, context, nullptr);
        break;
      }
      case 6: case 7: Structure(t, context); break;
      case 5: case 21: case 24: case 29: Report(true, "illegal item in type table", context); break;
      default:
        // Kinds 32 to 63 and those above 64 are reported; 64 itself and the remaining low kinds
        // pass without a closer look.
        if ((t->kind >= 32 && t->kind <= 63) || t->kind > 64) Report(true, "illegal item in type table", context);
        break;
    }
  }

  // The member array holds the base classes first and the ordinary members behind them. The number
  // of bases and the methods come from the class header, which exists only when the type's flag
  // says so.
  void Structure(const TypeRecord* t, const std::string& context) {
    const auto* m = static_cast<const TypeMember*>(t->first);
    if (!m) return;
    std::uint32_t bases = 0;
    const ClassHeader* header = nullptr;
    if (t->flags & kTypeFlagClassHeader) {
      header = SYM_ClassHeaderOf(const_cast<TypeMember*>(m));
      // Limited to the member count, so that a header with too many bases does not shift the
      // checks. With 3 members and a base count of 5, all 3 are checked as bases, and the mismatch
      // is reported after the loop.
      bases = std::min<std::uint32_t>(header->baseCount, t->count);
    }
    for (std::uint32_t i = 0; i < t->count; ++i) {
      const TypeMember& x = m[i];
      Name(x.name, x.nameLength, context, nullptr);
      if (i < bases) {
        if (!x.type) Report(true, "baseclass without type", context);
        Type(x.type);
        // Positions are in bits and the size in bytes. For a 4-byte class, position 32 passes, as
        // an empty base at the very end would have, and 33 is reported. Bases with access bit 0x04
        // are exempt from this test.
        if (!(x.access & 0x04) && x.bitPosition > 8 * t->size) Report(true, "baseclass outside class", context);
        continue;
      }
      // Static members occupy no place in the object, so only their type is followed.
      if (x.access & kMemberStatic) {
        Type(x.type);
        continue;
      }
      if (!x.type) Report(true, "structure member without type", context);
      Type(x.type);
      if (!(x.access & kMemberDeclaredOnly) && x.bitPosition > 8 * t->size)
        Report(true, "member outside structure", context);
    }
    if (!header) return;
    if (t->count < header->baseCount) Report(true, "baseclasses outside structure", context);
    // The header may come without a method table. Linkage names are optional and checked only when
    // present.
    for (std::uint16_t i = 0; header->methods && i < header->methodCount; ++i) {
      const MethodEntry& e = header->methods[i];
      Name(e.name, e.nameLength, context, nullptr);
      if (e.linkageNameLength) Name(e.linkageName, e.linkageNameLength, context, nullptr);
      Type(e.type);
    }
  }

  void TypeFromIndex(const TypeRecord* t) {
    // Each type taken from an index or a symbol starts with the full depth allowance.
    depth = 0;
    Type(t);
  }

  // True when the end lies more than one below the start. Start 0x100 with end 0xFF passes as an
  // empty range, end 0xFE does not. An end of 0 or 0xFFFFFFFF and a start of 0xFFFFFFFF are left
  // out; without that, end + 1 would wrap to 0 for 0xFFFFFFFF and look inverse.
  static bool InverseRange(std::uint32_t start, std::uint32_t end) {
    return end + 1 < start && end != 0xFFFFFFFFu && end != 0 && start != 0xFFFFFFFFu;
  }

  void Globals() {
    for (const SymbolRecord* r : SYM_Indexes().address.entries) {
      Name(r);
      if (InverseRange(r->start, r->end)) Report(true, "inverse range", Context(r), r);
      // The kind must be known before the cast, because the type is kept in the derived record.
      // Labels have no type to follow.
      if (r->kind == kSymKindFunction) TypeFromIndex(static_cast<const FunctionRecord*>(r)->type);
      else if (r->kind == kSymKindVariable) TypeFromIndex(static_cast<const GlobalRecord*>(r)->type);
      else if (r->kind != kSymKindLabel && r->kind != kSymKindAbsoluteLabel)
        Report(true, "illegal item in symbol table", Context(r), r);
    }
    WIN_Service();
  }

  void Functions() {
    for (const SymbolRecord* r : SYM_Indexes().function.entries) {
      Name(r);
      if (InverseRange(r->start, r->end)) Report(true, "inverse range", Context(r), r);
      // Only a record of the function kind may be cast to reach its type; others are reported and
      // left at that.
      if (r->kind != kSymKindFunction) Report(true, "illegal item in function table", Context(r), r);
      else TypeFromIndex(static_cast<const FunctionRecord*>(r)->type);
    }
    WIN_Service();
  }

  void Locals() {
    for (const SymbolRecord* r : SYM_Indexes().local) {
      if (r->kind == kSymKindBlock) {
        // Blocks get a tolerance of 8 bytes and only a warning: with start 0x100 an end of 0xF8
        // still passes and 0xF7 is reported.
        if (r->end != 0 && r->start != 0xFFFFFFFFu && r->end + 8 < r->start)
          Report(false, "inverse range", Context(r), r);
        continue;
      }
      if (r->kind != kSymKindVariable) {
        Report(true, "illegal item in local symbol table", Context(r), r);
        continue;
      }
      // The entries of a location list kept as one record share what is
      // checked: each is checked as a record of its own would be.
      for (std::uint32_t entry = 0, entries = SYM_LocalEntryCount(r); entry < entries; ++entry) Variable(r);
    }
    WIN_Service();
  }

  // Checks one local: its name, the kind of its parent and its type. Flags that match one of the
  // rules demand a module as parent, other flags a block or a function.
  void Variable(const SymbolRecord* r) {
    Name(r);
    const SymbolRecord* parent = r->parent;
    if (!parent) {
      Report(true, "local variable has not father", Context(r), r);
    } else {
      struct Rule {
        std::uint8_t flags;
        std::uint8_t mask;
        const char* text;
      };
      static constexpr Rule kModuleRules[] = {
          {0x12, 0x7F, "module wide register father not module"}, {0x02, 0xFF, "module wide const father not module"},
          {0x22, 0xFF, "module wide based father not module"},     {0x11, 0x7F, "global register father not program"},
          {0x01, 0xFF, "global const father not program"},         {0x21, 0xFF, "global based father not program"},
      };
      const Rule* rule = nullptr;
      // The masked values differ from each other in the low seven bits, so at most one rule
      // matches and the order of the table has no effect. Mask 0x7F ignores the top bit: flags
      // 0x92 match the 0x12 rule just as 0x12 does.
      for (const Rule& k : kModuleRules)
        if ((r->flags & k.mask) == k.flags) rule = &k;
      if (rule) {
        if (parent->kind != kSymKindModule) Report(true, rule->text, Context(r), r);
      } else {
        if (parent->kind != kSymKindBlock && parent->kind != kSymKindFunction)
          Report(true, "local father not block", Context(r), r);
      }
    }
    TypeFromIndex(static_cast<const LocalRecord*>(r)->type);
  }

  void Modules() {
    for (const ModuleRecord* m : SYM_Indexes().module.entries) {
      Name(m);
      if (m->kind != kSymKindModule && m->kind != 5) {
        Report(true, "illegal item in module table", Context(m), m);
        continue;
      }
      // Unlike InverseRange, this test does not exempt an end of 0, so a module with start 0x100
      // and end 0 is reported.
      if (m->end + 1 < m->start && m->end != 0xFFFFFFFFu && m->start != 0xFFFFFFFFu)
        Report(true, "inverse range", Context(m), m);
      // The parent's name goes into the finding as extra text and stays empty when there is no
      // parent.
      if (!m->parent || m->parent->kind != kSymKindProgram) {
        const std::string parent = m->parent ? std::string(m->parent->name, m->parent->nameLength) : std::string();
        Report(true, "module father not program", Context(m), m, parent.c_str());
      }
    }
    WIN_Service();
  }

  void Types() {
    for (const TypeRecord* t : SYM_Indexes().type) TypeFromIndex(t);
    WIN_Service();
  }

  void Macros() {
    for (const MacroRecord* m : SYM_Indexes().macro)
      Name(m->name, m->nameLength, std::string(m->name, std::min<std::size_t>(m->nameLength, 4096)), nullptr);
    WIN_Service();
  }

  void Sources() {
    for (const SourceFileRecord* s : SYM_Indexes().source) {
      Name(s);
      if (s->kind != kSymKindRange) {
        Report(true, "illegal item in source table", Context(s), s);
      } else if (!s->parent) {
        Report(true, "source has no parent", Context(s), s);
      } else if (s->parent->kind != kSymKindModule && s->parent->kind != kSymKindRange) {
        // A source may hang below a module or below another source, as both carry kinds accepted
        // here. The chain above the direct parent is not followed.
        const std::string parent(s->parent->name, s->parent->nameLength);
        Report(true, "source father not module or source", Context(s), s, parent.c_str());
      }
    }
    WIN_Service();
  }

  void Lines() {
    for (const LineRecord* l : SYM_Indexes().line.entries) {
      // The tests below read through the source pointer, so a line without one is reported and
      // left.
      if (!l->source) {
        Report(true, "line number without source", "");
        continue;
      }
      if (l->source->kind != kSymKindRange) Report(true, "line number father not source", Context(l->source));
      if (l->end + 1 < l->start && l->end != 0xFFFFFFFFu) Report(true, "inverse range", "line number");
    }
    WIN_Service();
  }

  void Sections() {
    for (const RangeRecord* s : SYM_Indexes().section.entries) {
      Name(s);
      if (s->kind != kSymKindRange) Report(true, "illegal item in section table", Context(s), s);
    }
    WIN_Service();
  }
};

// ---- MEMory -------------------------------------------------------------------------------------------

struct MemoryLine {
  const char* label;
  std::uint64_t bytes;
};

void PrintMemoryLine(const MemoryLine& m) {
  WIN_Service();
  char number[24] = {};
  // Rounds up to whole KB: 0 bytes stay 0, 1 byte shows as 1 and 1025 bytes as 2. Each line is
  // rounded by itself, so the parts of the types can add up to more than the types line shows.
  const std::uint64_t kb = (m.bytes + 1023) / 1024;
  std::snprintf(number, sizeof number, "%10llu", static_cast<unsigned long long>(kb));
  const std::string line = std::string(m.label) + number + "KB";
  AREA_PrintString(0, line.c_str());
}

// ---- Commands ------------------------------------------------------------------------------------------

int CmdCleanupSymbols(std::uintptr_t) {
  CBF_EndOfArgs();
  SYM_CleanupSymbols();
  return 1;
}

int CmdCleanupAsmFrames(std::uintptr_t) {
  CBF_EndOfArgs();
  const std::uint32_t n = SYM_CleanupAsmFrames();
  WIN_Message(std::to_string(n) + " frame infos removed.");
  return 1;
}

int CmdCleanupLines(std::uintptr_t) {
  CBF_EndOfArgs();
  // Without line records the command ends quietly, with no message about moved lines.
  if (SYM_Indexes().line.entries.empty()) return 1;
  const std::uint32_t n = SYM_CleanupMidInstructionLines();
  WIN_Message(std::to_string(n) + " lines moved.");
  return 1;
}

int CmdShareSources(std::uintptr_t) {
  CBF_EndOfArgs();
  SYM_ShareSources();
  return 1;
}

int CmdCheck(std::uintptr_t) {
  CBF_EndOfArgs();
  const SymCheckCounts c = SYM_CheckDatabase();
  WIN_Info("Scan complete, " + std::to_string(c.errors) + " error(s), " + std::to_string(c.warnings) +
           " warning(s)");
  return 1;
}

int CmdMemory(std::uintptr_t) {
  CBF_EndOfArgs();
  SYM_PrintMemoryUse();
  return 1;
}

// Closes both row tables below; new rows belong in front of it.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_cleanupRows[] = {
    {kCmdCommand, "Y", "SYMBOLS", " sYmbols ", 0, &CmdCleanupSymbols, "emu:y.cleanup."},
    {kCmdCommand, "AF", "ASMFRAMES", "AsmFrames", 0, &CmdCleanupAsmFrames, "emu:y.cleanup.af"},
    {kCmdCommand, "MIL", "MIDINSTLINES", "MidInstLines", 0, &CmdCleanupLines, "emu:y.cleanup.mil"},
    kEnd,
};

}  // namespace

void SYM_CleanupSymbols() {
  SYM_FoldTypes();
  SYM_RemoveDuplicateModules();
  WIN_Service();
  SYM_RemoveDuplicateGlobals();
  WIN_Service();
}

// Walks frames and modules side by side. Both lists must be sorted by space and then address,
// because the module position only moves forward. The result is the number of rows emptied; the
// rows stay in the index.
std::uint32_t SYM_CleanupAsmFrames() {
  const auto& frames = SYM_Indexes().frame.entries;
  const auto& modules = SYM_Indexes().module.entries;
  if (frames.empty() || modules.empty()) return 0;
  std::uint32_t removed = 0;
  std::size_t m = 0;
  for (const FrameRow* f : frames) {
    const std::uint32_t space = Space(f->access);
    while (m < modules.size() && Space(modules[m]->access) < space) ++m;
    while (m < modules.size() && Space(modules[m]->access) == space && modules[m]->end < f->address) ++m;
    // No module is left at or behind this frame, so the later frames cannot have one either.
    if (m >= modules.size()) break;
    const ModuleRecord* mod = modules[m];
    // The module found is the first that ends at or after the frame, which need not contain it.
    // With modules 0x1000-0x1FFF and 0x3000-0x3FFF, a frame at 0x2000 lands on the second and is
    // passed over, while the position stays there for the next frame.
    if (Space(mod->access) != space || mod->start > f->address) continue;
    // A row whose code is already empty is not counted again, so a second run returns 0.
    if (!AssemblerModule(mod) || !f->code || !f->code[0]) continue;
    // The row's code is shared with the other rows of its bytes: the row
    // takes an empty one.
    static const std::uint8_t kEmpty[1] = {0};
    // The empty code has static storage, since the row keeps pointing to it after this function
    // returns.
    const_cast<FrameRow*>(f)->code = kEmpty;
    ++removed;
  }
  SYM_InvalidateCaches();
  return removed;
}

std::uint32_t SYM_CleanupMidInstructionLines() {
  std::vector<LineRecord*>& lines = SYM_LineIndexEntries();
  if (lines.empty()) return 0;
  WIN_StatusText(-1, "Cleaning up HLL line information...");
  std::uint32_t limit = 0;
  // The highest end of a line bounds how far the reader fetches memory.
  for (const LineRecord* l : lines) limit = std::max(limit, l->end);
  LineRecord* current = lines.front();
  LineCodeReader reader(LineAccess(current), limit);
  std::uint32_t moved = 0;
  std::uint32_t at = current->start;
  while (current) {
    std::uint32_t length = 0;
    if (!reader.Decode(at, &length)) break;
    const std::uint32_t next = at + length;
    // The address wrapped past the top of the 32-bit range; going on would restart at low
    // addresses.
    if (next < at) break;
    // The next instruction still begins inside the current line, so the walk stays in it.
    if (current->end >= next) {
      at = next;
      continue;
    }
    LineRecord* l = SYM_NextLine(current);
    while (l && l->start > at && l->start < next) {
      l->start = at;
      ++moved;
      l = SYM_NextLine(l);
    }
    while (l && l->start < next) l = SYM_NextLine(l);
    current = l;
    // Decoding starts afresh at the line's own start, so bytes in a gap between two lines, which
    // may be data, are not decoded as code.
    if (current) at = current->start;
  }
  // The starts were changed in place in the indexed records. This also runs after an early end of
  // the loop, when some lines may have been moved already.
  SYM_RefreshLineKeys();
  return moved;
}

// Keeps the first record of each name and maps the later ones to it. For a.c, b.c, a.c the third
// is replaced by the first and the list becomes a.c, b.c. A kept record does not become a key of
// the map, since only later positions are compared, so one lookup gives the final record.
void SYM_ShareSources() {
  std::vector<SourceFileRecord*>& sources = SYM_SourceIndexEntries();
  std::unordered_map<const SourceFileRecord*, SourceFileRecord*> replaced;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SourceFileRecord* kept = sources[i];
    if (!kept || replaced.count(kept)) continue;
    bool any = false;
    for (std::size_t j = i + 1; j < sources.size(); ++j) {
      SourceFileRecord* d = sources[j];
      // Names must agree byte for byte, letter case included. The lengths are compared first,
      // which keeps memcmp inside both names.
      if (!d || replaced.count(d) || d->nameLength != kept->nameLength ||
          std::memcmp(d->name, kept->name, d->nameLength) != 0)
        continue;
      if (d->parent && d->parent->kind == kSymKindModule) static_cast<ModuleRecord*>(d->parent)->primarySource = kept;
      replaced[d] = kept;
      any = true;
    }
    WIN_Service();
    if (!any) continue;
  }
  if (replaced.empty()) return;
  // The lines are redirected before the duplicates leave the index, so that they refer to records
  // still listed there. A line without a source finds no entry and stays as it is.
  for (LineRecord* l : SYM_LineIndexEntries())
    if (const auto it = replaced.find(l->source); it != replaced.end()) l->source = it->second;
  // The remaining sources keep their relative order.
  sources.erase(std::remove_if(sources.begin(), sources.end(),
                               [&replaced](const SourceFileRecord* s) { return replaced.count(s) != 0; }),
                sources.end());
  SYM_InvalidateCaches();
}

// Runs the scans with one Checker, so the counts cover them together. The order of the calls is
// the order of the findings in the output.
SymCheckCounts SYM_CheckDatabase() {
  Checker c;
  c.Globals();
  c.Functions();
  c.Locals();
  c.Modules();
  c.Types();
  c.Macros();
  c.Sources();
  c.Lines();
  c.Sections();
  return c.counts;
}

// The figures are computed from name lengths, counts and the fixed sizes written here, not from
// sizeof or the allocator. A change of the record structures therefore does not show up by itself.
// A function named "main" counts 4 + 11 + 40 = 55 bytes.
void SYM_PrintMemoryUse() {
  const SymIndexes& ix = SYM_Indexes();
  std::uint64_t statics = 0, locals = 0, modules = 0, macros = 0, sources = 0, lines = 0, sections = 0;
  for (const SymbolRecord* r : ix.address.entries) {
    const std::uint64_t n = r->nameLength + 11;
    if (r->kind == kSymKindModule || r->kind == 5) statics += n + 48;
    else if (r->kind == kSymKindFunction) statics += n + 40;
    else if (r->kind == kSymKindVariable) statics += n + ((r->flags & 0x30) ? 40 : 32);
    else if (r->kind == kSymKindLabel || r->kind == kSymKindAbsoluteLabel) statics += n + 32;
    else statics += n + 28;
  }
  for (const SymbolRecord* r : ix.local) {
    const std::uint64_t n = r->nameLength + 11;
    if (r->kind == kSymKindBlock) {
      locals += n + 32;
    } else if (r->kind == kSymKindVariable) {
      locals += n + ((r->flags & 0x70) ? 40 : 48);
      // The further entries of a location list as records of their own.
      if (const LocalEntries* entries = static_cast<const LocalRecord*>(r)->entries)
        for (const LocalEntry& e : *entries) locals += n + ((e.flags & 0x70) ? 40 : 48);
    } else {
      locals += n + 28;
    }
  }
  for (const ModuleRecord* m : ix.module.entries) modules += m->nameLength + 11 + 48;
  for (const MacroRecord* m : ix.macro) macros += m->nameLength + m->contentLength + 34;
  for (const SourceFileRecord* s : ix.source) {
    sources += s->nameLength + 7 + 588;
    // A count of 0xFFFFFFFF is not taken as a number of lines; it would add about 20 GB. 100 lines
    // add 504 bytes, and the 64-bit factor keeps large counts from overflowing.
    if (s->lineTable && s->lineCount != 0xFFFFFFFFu) sources += 5ull * s->lineCount + 4;
  }
  lines = ix.line.entries.size() * std::uint64_t{SYMLOAD_ColumnsEnabled() ? 40u : 32u};
  for (const RangeRecord* s : ix.section.entries) sections += s->nameLength + 7 + 48;
  std::uint64_t simple = 0, pointers = 0, functions = 0, arrays = 0, structs = 0, methods = 0, enums = 0, temps = 0,
                others = 0;
  for (const TypeRecord* t : ix.type) {
    // Used only by the cases that add it. Arrays, structures and enumerations are counted by sizes
    // of their own.
    const std::uint64_t n = t->nameLength + 35;
    switch (t->kind) {
      case 2: case 3: case 8: case 18: case 19: simple += n; break;
      case 1: case 20: case 25: case 26: pointers += n; break;
      case 11: functions += n; break;
      case 4: arrays += 16; break;
      case 14: arrays += 12; break;
      case 27: arrays += 28; break;
      case 6: case 7: {
        const auto* m = static_cast<const TypeMember*>(t->first);
        // Two members named x and y add 2 * (16 + 1 + 7) = 48 bytes. The class header is found
        // through the member array, so it is looked up only when that array exists.
        for (std::uint32_t i = 0; m && i < t->count; ++i) structs += 16 + m[i].nameLength + 7;
        if ((t->flags & kTypeFlagClassHeader) && m) {
          const ClassHeader* h = SYM_ClassHeaderOf(const_cast<TypeMember*>(m));
          structs += 16ull * h->baseCount + 16;
          for (std::uint16_t i = 0; h->methods && i < h->methodCount; ++i)
            methods += 24 + h->methods[i].nameLength + h->methods[i].linkageNameLength + 14;
        }
        break;
      }
      case 9: {
        const auto* e = static_cast<const TypeEnumerator*>(t->first);
        for (std::uint32_t i = 0; e && i < SYM_EnumeratorCount(t); ++i) enums += 16 + e[i].nameLength + 7;
        break;
      }
      case 28: case 31: temps += n; break;
      default: others += n; break;
    }
  }
  // The types line is the sum of the nine groups printed below it. A new group must be added here
  // as well as to the table.
  const std::uint64_t types = simple + pointers + functions + arrays + structs + methods + enums + temps + others;
  const MemoryLine table[] = {
      {"  statics:", statics},
      {"   locals:", locals},
      {"  modules:", modules},
      {"   macros:", macros},
      {"  sources:", sources},
      {"    lines:", lines},
      {"   stacks:", ix.stack.entries.size() * 20ull},
      {"   frames:", ix.frame.entries.size() * 20ull},
      {"attribute:", ix.attribute.entries.size() * 20ull},
      {"     maps:", ix.loadedRange.entries.size() * 24ull},
      {" sections:", sections},
      {"    types:", types},
      {"   simple:", simple},
      {" pointers:", pointers},
      {"functions:", functions},
      {"   arrays:", arrays},
      {"  structs:", structs},
      {"  methods:", methods},
      {"    enums:", enums},
      {"    temps:", temps},
      {"   others:", others},
  };
  for (const MemoryLine& m : table) PrintMemoryLine(m);
}

// The CLEANUP row carries the inner table as its value and leads to it through CBF_SubCommand; the
// other rows call their command directly.
CommandEntry SYM_MaintenanceCommandRows[] = {
    {kCmdGroup, "CLEANUP", nullptr, " CLEANUP ", CBF_TableValue(g_cleanupRows), &CBF_SubCommand, "emu:y.cleanup"},
    {kCmdCommand, "SHARESRC", nullptr, "SHARESRC ", 0, &CmdShareSources, "emu:y.sharesrc"},
    {kCmdCommand, "CHECK", nullptr, "  CHECK  ", 0, &CmdCheck, "emu:y.check"},
    {kCmdCommand, "MEM", "MEMORY", " MEMory  ", 0, &CmdMemory, "emu:y.mem"},
    kEnd,
};
