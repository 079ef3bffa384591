// Placed loads of relocatable ELF objects: placement, symbol values, common
// symbols, relocation of the debugging sections and the shift after the
// load.
#include "symbols/ldelfplace.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/host/os.h"
#include "symbols/dwline.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlookup.h"

namespace {

constexpr std::uint32_t kPlacementPasses = 100;
constexpr std::uint32_t kShiftSectionsMax = 100;
constexpr std::uint32_t kTransferSize = 16384;
constexpr std::uint16_t kSectionCommon = 0xFFF2;

struct PlacedSection {
  bool exists = false;
  bool executable = false;
  bool placed = false;
  std::string name;
  RangeRecord* range = nullptr;
  std::uint32_t start = 0, end = 0;    // now
  std::uint32_t before = 0;            // start before placement
  std::uint32_t beforeEnd = 0;
  std::uint32_t offset = 0;
};

struct CommonSymbol {
  std::uint32_t alignment = 0;
  std::uint32_t size = 0;
  std::uint32_t index = 0;
  SymbolRecord* record = nullptr;
};

struct RelocatedSymbol {
  std::uint32_t value = 0;
  std::uint32_t sectionBase = 0;
};

struct PlaceState {
  bool placed = false;
  bool bigEndian = false;
  std::uint32_t fileLength = 0;
  std::uint32_t count = 0;  // section headers; the COMMON entry is at this index
  std::vector<PlacedSection> sections;
  std::uint32_t nextCommon = 0;
  std::vector<RelocatedSymbol> symbols;
  std::vector<CommonSymbol> commons;
  std::uint32_t entrySize = 8;
  // The relocation job.
  std::uint8_t next = 0;
  std::uint32_t sectionOffset = 0, sectionSize = 0, relocationOffset = 0, relocationSize = 0;
  std::vector<std::uint8_t> buffer;
  std::uint32_t done = 0;  // bytes read or written, or entries applied
  bool applied = false;
  BufferedFile* temp = nullptr;
  BufferedFile* saved = nullptr;
};
PlaceState g_place;

LoadJob& Job() { return LOAD_CurrentJob(); }

std::uint32_t Get32(const std::uint8_t* p) {
  return g_place.bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                           : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  if (g_place.bigEndian) {
    p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
  } else {
    p[3] = static_cast<std::uint8_t>(v >> 24), p[2] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8), p[0] = static_cast<std::uint8_t>(v);
  }
}

void CloseTemp() {
  ELF_RestoreInputFile();
  if (g_place.temp) {
    BufferedFile* f = g_place.temp;
    g_place.temp = nullptr;
    FILE_Close(f);
  }
}

void SetPosition(BufferedFile* f, std::uint32_t offset) {
  if (!f || FILE_SetPosition(f, static_cast<std::int32_t>(offset)) < 0) LOAD_ErrWrongItem();
}

bool Within(std::uint64_t offset, std::uint64_t size) { return offset + size <= g_place.fileLength; }

bool DeadlinePassed(std::uint32_t deadline) { return static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0; }

// The placement entry of a section name, or null.
const ElfPlacement* PlacementOf(const std::string& name) {
  const ElfLoadSettings& s = ELF_Settings();
  for (std::size_t i = 0; i < s.placementCount; ++i)
    if (s.placements[i].section == name) return &s.placements[i];
  return nullptr;
}

void Move(PlacedSection& p, std::uint32_t offset) {
  p.offset = offset;
  p.start += offset;
  p.end += offset;
  p.placed = true;
  if (p.range) {
    p.range->start = p.start;
    p.range->end = p.end;
  }
}

}  // namespace

void ELF_ResetPlacement() {
  CloseTemp();
  g_place = PlaceState{};
}

void ELF_BeginPlacedLoad(std::uint32_t count, std::uint32_t fileLength, bool bigEndian) {
  ELF_ResetPlacement();
  g_place.placed = true;
  g_place.bigEndian = bigEndian;
  g_place.fileLength = fileLength;
  g_place.count = count;
  try {
    g_place.sections.assign(std::size_t{count} + 1, PlacedSection{});
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  PlacedSection& common = g_place.sections[count];
  common.exists = true;
  common.name = "COMMON";
  common.end = 0xFFFFFFFFu;  // empty: end = start - 1
  common.beforeEnd = common.end;
  g_place.temp = FILE_CreateTempFile(nullptr, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty |
                                                  kFileTemporary | kFilePrivate);
  if (!g_place.temp) LOAD_IOError();
}

bool ELF_IsPlacedLoad() { return g_place.placed; }

void ELF_NotePlacedSection(std::uint32_t index, RangeRecord* range, bool executable) {
  if (!g_place.placed || index >= g_place.count || !range) return;
  PlacedSection& p = g_place.sections[index];
  p.exists = true;
  p.executable = executable;
  p.range = range;
  p.name.assign(range->name, range->nameLength);
  p.start = p.before = range->start;
  p.end = p.beforeEnd = range->end;
}

void ELF_PlaceSections(ProgramRecord* program) {
  if (!g_place.placed) return;
  std::vector<PlacedSection>& t = g_place.sections;
  for (std::uint32_t pass = 0; pass < kPlacementPasses; ++pass) {
    bool again = false;
    for (PlacedSection& p : t) {
      if (!p.exists || p.placed) continue;
      const ElfPlacement* e = PlacementOf(p.name);
      if (!e) continue;
      if (!e->after) {
        const std::uint32_t length = p.end - p.start;
        p.offset = e->address - p.start;
        p.start = e->address;
        p.end = e->address + length;
        p.placed = true;
        if (p.range) p.range->start = p.start, p.range->end = p.end;
        continue;
      }
      const PlacedSection* other = nullptr;
      for (std::uint32_t i = 0; i < g_place.count; ++i)
        if (t[i].exists && t[i].name == e->otherSection) {
          other = &t[i];
          break;
        }
      if (!other) continue;
      if (other->placed)
        Move(p, other->end + 1 - p.start);
      else
        again = true;
    }
    if (!again) break;
  }
  g_place.nextCommon = t[g_place.count].start;
  if (!program) return;
  for (std::uint32_t i = 0; i < g_place.count; ++i) {
    const PlacedSection& p = t[i];
    if (!p.exists || !p.executable || p.end < p.start) continue;
    if (p.start < program->start) program->start = p.start;
    if (p.end > program->end) program->end = p.end;
    program->access = LOAD_Settings().programAccess;
  }
}

void ELF_SetRelocationEntrySize(std::uint32_t size) { g_place.entrySize = size; }

void ELF_BeginPlacedSymbols(std::uint32_t count) {
  if (!g_place.placed) return;
  try {
    g_place.symbols.assign(count, RelocatedSymbol{});
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  g_place.commons.clear();
}

bool ELF_PlaceSymbol(std::uint32_t index, std::uint32_t shndx, std::uint32_t size, std::uint32_t* value) {
  RelocatedSymbol r{*value, 0};
  bool enter = true;
  if (shndx >= 1 && shndx < g_place.count && g_place.sections[shndx].exists) {
    const PlacedSection& p = g_place.sections[shndx];
    r = RelocatedSymbol{*value + p.offset, p.before};
  } else if (shndx == 0) {
    enter = false;
  } else if (shndx == kSectionCommon) {
    // Sorted by ascending alignment; equal alignments keep their order.
    CommonSymbol c{*value, size, index, nullptr};
    auto at = std::upper_bound(g_place.commons.begin(), g_place.commons.end(), c,
                               [](const CommonSymbol& a, const CommonSymbol& b) { return a.alignment < b.alignment; });
    g_place.commons.insert(at, c);
  }
  if (index < g_place.symbols.size()) g_place.symbols[index] = r;
  *value = r.value;
  return enter;
}

void ELF_NoteCommonRecord(std::uint32_t index, SymbolRecord* record) {
  for (CommonSymbol& c : g_place.commons)
    if (c.index == index) c.record = record;
}

void ELF_AssignCommonSymbols() {
  for (const CommonSymbol& c : g_place.commons) {
    std::uint32_t address = g_place.nextCommon;
    if (c.alignment > 1) address = static_cast<std::uint32_t>((std::uint64_t{address} + c.alignment - 1) /
                                                             c.alignment * c.alignment);
    if (c.record) {
      c.record->start = address;
      c.record->end = address + c.size - 1;
    }
    if (c.index < g_place.symbols.size()) g_place.symbols[c.index] = RelocatedSymbol{address, 0};
    g_place.nextCommon = address + c.size;
  }
  g_place.commons.clear();
}

// ---- Relocation of a debugging section -------------------------------------------------------------

bool DWARF_PrepareRelocatedSection(std::uint8_t next, std::uint32_t sectionOffset, std::uint32_t sectionSize,
                                   std::uint32_t relocationOffset, std::uint32_t relocationSize) {
  if (relocationSize == 0 || !g_place.placed) return false;
  ELF_RestoreInputFile();
  // The loader checked both sections against the file when it recorded
  // them; the buffer is never larger than the file.
  if (!Within(sectionOffset, sectionSize) || !Within(relocationOffset, relocationSize)) LOAD_ErrWrongItem();
  g_place.next = next;
  g_place.sectionOffset = sectionOffset;
  g_place.sectionSize = sectionSize;
  g_place.relocationOffset = relocationOffset;
  g_place.relocationSize = relocationSize;
  g_place.done = 0;
  try {
    g_place.buffer.assign(sectionSize, 0);
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  SetPosition(Job().file, sectionOffset);
  g_place.applied = true;
  ELF_SetLoadState(kElfStateRelocRead);
  return true;
}

namespace {

std::uint8_t ReadSection(std::uint32_t deadline) {
  BufferedFile* f = Job().file;
  for (int countdown = 10; g_place.done < g_place.sectionSize;) {
    const std::uint32_t n = std::min(kTransferSize, g_place.sectionSize - g_place.done);
    const long r = FILE_Read(f, g_place.buffer.data() + g_place.done, static_cast<long>(n));
    if (r < 0) LOAD_IOError();
    if (r == 0) {
      LOAD_WarnWrongItem();
      break;
    }
    g_place.done += static_cast<std::uint32_t>(r);
    if (--countdown == 0) {
      countdown = 10;
      if (g_place.done < g_place.sectionSize && DeadlinePassed(deadline)) return kElfStateRelocRead;
    }
  }
  SetPosition(f, g_place.relocationOffset);
  LOAD_YieldHook2(f, g_place.relocationOffset);
  g_place.done = 0;
  return kElfStateRelocApply;
}

void ApplyEntry(const std::uint8_t* e) {
  const std::uint32_t offset = Get32(e), info = Get32(e + 4);
  const std::uint32_t type = info & 0xFF, symbol = info >> 8;
  if (offset >= g_place.sectionSize) LOAD_ErrWrongItem();
  if (g_place.entrySize == 12) {
    // Entries with addends change nothing of type 0 and are refused else.
    if (type != 0) LOAD_ErrWrongItem();
    return;
  }
  if (type == 0) return;
  if (type != 1 && type != 2 && type != 18 && type != 23) LOAD_ErrWrongItem();
  // The word must lie inside the section, and the symbol inside the table.
  if (std::uint64_t{offset} + 4 > g_place.sectionSize) LOAD_ErrWrongItem();
  if (symbol >= g_place.symbols.size()) LOAD_ErrWrongItem();
  const RelocatedSymbol& s = g_place.symbols[symbol];
  std::uint8_t* word = g_place.buffer.data() + offset;
  const std::uint32_t add = type == 2 ? s.value - s.sectionBase : s.value;
  Put32(word, Get32(word) + add);
}

std::uint8_t ApplyEntries(std::uint32_t deadline) {
  BufferedFile* f = Job().file;
  const std::uint32_t count = g_place.relocationSize / g_place.entrySize;
  for (int countdown = 10; g_place.done < count;) {
    std::uint8_t e[12];
    const long r = FILE_Read(f, e, static_cast<long>(g_place.entrySize));
    if (r < 0) LOAD_IOError();
    if (static_cast<std::uint32_t>(r) != g_place.entrySize) LOAD_ErrWrongItem();
    ++g_place.done;
    ApplyEntry(e);
    if (--countdown == 0) {
      countdown = 10;
      if (g_place.done < count && DeadlinePassed(deadline)) return kElfStateRelocApply;
    }
  }
  g_place.saved = Job().file;
  Job().file = g_place.temp;
  SetPosition(g_place.temp, 0);
  g_place.done = 0;
  return kElfStateRelocWrite;
}

std::uint8_t WriteCopy(std::uint32_t deadline) {
  for (int countdown = 10; g_place.done < g_place.sectionSize;) {
    const std::uint32_t n = std::min(kTransferSize, g_place.sectionSize - g_place.done);
    if (FILE_Write(g_place.temp, g_place.buffer.data() + g_place.done, static_cast<long>(n)) !=
        static_cast<long>(n))
      LOAD_IOError();
    g_place.done += n;
    if (--countdown == 0) {
      countdown = 10;
      if (g_place.done < g_place.sectionSize && DeadlinePassed(deadline)) return kElfStateRelocWrite;
    }
  }
  std::vector<std::uint8_t>().swap(g_place.buffer);
  SetPosition(g_place.temp, 0);
  return g_place.next;
}

}  // namespace

std::uint8_t ELF_RelocationStep(std::uint8_t state) {
  const std::uint32_t deadline = OS_GetTimeMs() + Job().progressInterval;
  switch (state) {
    case kElfStateRelocRead: return ReadSection(deadline);
    case kElfStateRelocApply: return ApplyEntries(deadline);
    default: return WriteCopy(deadline);
  }
}

void ELF_RestoreInputFile() {
  if (!g_place.saved) return;
  Job().file = g_place.saved;
  g_place.saved = nullptr;
}

bool ELF_RelocationApplied() { return g_place.applied; }

// ---- The shift after the load --------------------------------------------------------------------------

namespace {

struct ShiftRange {
  std::uint32_t offset = 0, start = 0, end = 0;
};

class Shifter {
 public:
  explicit Shifter(std::vector<ShiftRange> ranges) : ranges_(std::move(ranges)) {}
  // The range that holds the address, the one of the last match tried
  // first; null when none.
  const ShiftRange* Find(std::uint32_t address) {
    const std::size_t n = ranges_.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (last_ + k) % n;
      if (address >= ranges_[i].start && address <= ranges_[i].end) {
        last_ = i;
        return &ranges_[i];
      }
    }
    return nullptr;
  }
  const ShiftRange& Last() const { return ranges_[last_]; }
  bool Empty() const { return ranges_.empty(); }
  void MoveRange(std::uint32_t& start, std::uint32_t& end) {
    if (const ShiftRange* r = Find(start)) {
      start += r->offset;
      end += r->offset;
    }
  }

 private:
  std::vector<ShiftRange> ranges_;
  std::size_t last_ = 0;
};

}  // namespace

void ELF_ShiftPlacedRecords(ProgramRecord* program, const SymbolRecord* lastSymbolGlobal) {
  if (!g_place.placed || !program) return;
  std::vector<ShiftRange> ranges;
  for (std::uint32_t i = 0; i < g_place.count; ++i) {
    const PlacedSection& p = g_place.sections[i];
    if (!p.exists || !p.placed || p.offset == 0) continue;
    if (ranges.size() == kShiftSectionsMax) LOAD_ErrInconsistent(static_cast<int>(kShiftSectionsMax));
    ranges.push_back(ShiftRange{p.offset, p.before, p.beforeEnd});
  }
  Shifter s(std::move(ranges));
  if (s.Empty()) return;
  SYM_InvalidateCaches();
  SymbolRecord* g = lastSymbolGlobal ? lastSymbolGlobal->next : program->globals.head;
  for (; g; g = g->next) s.MoveRange(g->start, g->end);
  std::uint32_t i = 0;
  for (SymbolRecord* l = program->locals.head; l && i < program->locals.count; l = l->next, ++i) {
    if (l->flags & kSymFlagMemory) {
      s.MoveRange(l->start, l->end);
    } else if (l->flags & (kSymFlagRegister | kSymFlagBased)) {
      auto* local = static_cast<LocalRecord*>(l);
      if (local->codeStart != 0 || local->codeEnd != 0xFFFFFFFFu) s.MoveRange(local->codeStart, local->codeEnd);
    }
    // The further entries of a variable of a function, the same way.
    if (l->kind == kSymKindVariable && (l->flags & kSymFlagLocal) && static_cast<LocalRecord*>(l)->entries)
      for (LocalEntry& e : *static_cast<LocalRecord*>(l)->entries)
        if ((e.flags & (kSymFlagRegister | kSymFlagBased)) && (e.codeStart != 0 || e.codeEnd != 0xFFFFFFFFu))
          s.MoveRange(e.codeStart, e.codeEnd);
  }
  i = 0;
  for (ModuleRecord* m = program->modules.head; m && i < program->modules.count;
       m = static_cast<ModuleRecord*>(m->next), ++i)
    s.MoveRange(m->start, m->end);
  i = 0;
  for (AttributeEntry* a = program->attributes.head; a && i < program->attributes.count; a = a->next, ++i)
    if (const ShiftRange* r = s.Find(a->start)) a->start += r->offset;
  i = 0;
  for (StackEntry* e = program->stack.head; e && i < program->stack.count; e = e->next, ++i)
    if (const ShiftRange* r = s.Find(e->address)) e->address += r->offset;
  // A frame row at the end + 1 of the previous row's section closes that
  // section's rows and moves with it, unless its program starts a new
  // area (byte code 2).
  bool matched = false;
  for (FrameRow* f : SYMLOAD_FrameRowsOf(program)) {
    if (matched && f->address == s.Last().end + 1 && !(f->code && f->code[0] == 2)) {
      f->address += s.Last().offset;
      continue;
    }
    const ShiftRange* r = s.Find(f->address);
    matched = r != nullptr;
    if (r) f->address += r->offset;
  }
  i = 0;
  for (LineRecord* l = program->lines.head; l && i < program->lines.count; l = SYM_NextLine(l), ++i)
    s.MoveRange(l->start, l->end);
}

void ELF_EndPlacedLoad() {
  CloseTemp();
  std::vector<std::uint8_t>().swap(g_place.buffer);
  std::vector<RelocatedSymbol>().swap(g_place.symbols);
  g_place.commons.clear();
}
