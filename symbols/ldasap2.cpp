// What the symbol database makes of an ASAP2 description: the scaling
// records of the identifiers' linear conversions, and for the load format
// ASAP2 also a global variable for every identifier.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "symbols/asap2.h"
#include "symbols/load.h"
#include "symbols/symaddcmd.h"
#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "symbols/symtype.h"

namespace {

constexpr const char* kProgressText = "Loading ASAP file...";
constexpr AccessWord kScalingAccess = 0x3F100000u;
constexpr std::uint32_t kScaledKind = 5;
constexpr std::uint64_t kAddressSpan = 0x100000000ull;
// The largest variable: the sizes of types are signed 32-bit numbers to the
// expression evaluator.
constexpr std::uint64_t kVariableSizeMax = 0x7FFFFFFFull;

// ---- Relations -------------------------------------------------------------------------------

Asap2Relation MethodRelation(const Asap2CompuMethod* m) {
  if (!m) return {};
  if (m->relation.valid) return m->relation;
  if (m->tab && m->tab->relation.valid) return m->tab->relation;
  return {};
}

// ---- Layout sizes ----------------------------------------------------------------------------

// The axis counts of an identifier: the maximum axis points of its first
// three AXIS_DESCRs, 0 where missing.
std::array<std::uint64_t, 3> AxisCounts(const Asap2Identifier& id) {
  std::array<std::uint64_t, 3> n{};
  for (std::size_t i = 0; i < 3 && i < id.axes.size(); ++i) n[i] = id.axes[i].maxAxisPoints;
  return n;
}
std::uint64_t OrOne(std::uint64_t n) { return n ? n : 1; }
// The counts come from the file: a product beyond the address space stays
// there instead of wrapping round.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  if (a && b > kAddressSpan / a) return kAddressSpan;
  return std::min(a * b, kAddressSpan);
}

int AxisIndex(Asap2LayoutKeyword k) {
  switch (k) {
    case Asap2LayoutKeyword::AxisPtsX: return 0;
    case Asap2LayoutKeyword::AxisPtsY: return 1;
    case Asap2LayoutKeyword::AxisPtsZ: return 2;
    default: return -1;
  }
}

// The element count of a layout entry of the identifier (FNC_VALUES: all
// values; an axis: its points; the others 1).
std::uint64_t EntryCount(const Asap2Identifier& id, const Asap2LayoutEntry& e) {
  const auto n = AxisCounts(id);
  if (e.keyword == Asap2LayoutKeyword::FncValues) return Times(Times(OrOne(n[0]), OrOne(n[1])), OrOne(n[2]));
  const int axis = AxisIndex(e.keyword);
  if (axis < 0) return 1;
  if (static_cast<std::size_t>(axis) < id.axes.size()) return n[static_cast<std::size_t>(axis)];
  return id.maxAxisPoints;
}

// The byte size of every entry and of the whole layout; false when the
// layout does not fit the address space (the counts come from the file).
struct Placed {
  const Asap2LayoutEntry* entry;
  std::uint64_t offset, count;
};
bool PlaceEntries(const Asap2Identifier& id, std::vector<Placed>* out, std::uint64_t* total) {
  std::uint64_t offset = 0;
  for (const auto& [position, e] : id.layout->entries) {
    const std::uint64_t count = EntryCount(id, e);
    if (count >= kAddressSpan) return false;
    const std::uint64_t size = count * e.type->size;
    out->push_back(Placed{&e, offset, count});
    offset += size;
    if (offset >= kAddressSpan) return false;
  }
  *total = offset;
  return true;
}

// ---- Scalings --------------------------------------------------------------------------------

// A format such as "%4.0" surrounded by blanks only.
bool PlainFormat(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return true;
  if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') return false;
  i += 2;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
  return text.find_first_not_of(' ', i) == std::string::npos;
}

bool Identity(const Asap2Relation& r) {
  return MATH_FloatEqual(r.factor, MATH_IntToFloat(1)) && MATH_FloatIsZero(r.offset);
}

// false: the range leaves the address space.
bool MakeScaling(std::uint64_t address, std::uint64_t size, std::uint64_t count, const Asap2Relation& r,
                 const std::string& display) {
  if (Identity(r) && PlainFormat(display)) return true;
  const std::uint64_t bytes = size * (count < 2 ? 1 : count);
  if (bytes == 0 || address + bytes > kAddressSpan) return bytes == 0;
  ScalingRecord* s = SYM_NewScaling(kScaledKind, AddressValue{static_cast<std::uint32_t>(address), kScalingAccess},
                                    static_cast<std::uint32_t>(address + bytes - 1));
  SYM_StoreScalingFloat(&s->callerB[4], r.factor);
  SYM_StoreScalingFloat(&s->callerB[7], r.offset);
  if (!display.empty()) s->text = display;
  return true;
}

bool Reject(const Asap2Identifier& id, const char* reason) {
  if (id.method && id.method->conversionType == "TAB_VERB") return false;
  WIN_Errorf("Identifier %s not accepted because %s.", id.name.c_str(), reason);
  return true;
}

// The reason an identifier gets no scaling, or null.
const char* ScaleIdentifier(const Asap2Identifier& id) {
  const Asap2Relation relation = MethodRelation(id.method);
  const std::string display = id.method ? id.method->display : std::string();
  switch (id.kind) {
    case Asap2Kind::Measurement:
      if (id.address == kAsap2NoAddress) return "invalid ECU address";
      if (!relation.valid) return "no linear relation";
      if (!MakeScaling(id.address, id.dataType->size, id.arraySize, relation, display)) return "invalid ECU address";
      return nullptr;
    case Asap2Kind::AxisPts: {
      if (!id.layout) return "invalid record layout";
      if (id.address == kAsap2NoAddress) return "invalid ECU address";
      if (!relation.valid) return "no linear relation";
      std::vector<Placed> placed;
      std::uint64_t total = 0;
      if (!PlaceEntries(id, &placed, &total)) return "invalid record layout";
      for (const Placed& p : placed) {
        if (p.entry->keyword != Asap2LayoutKeyword::AxisPtsX) continue;
        if (!MakeScaling(id.address + p.offset, p.entry->type->size, id.maxAxisPoints, relation, display))
          return "invalid ECU address";
        return nullptr;
      }
      return "to complex record layout";
    }
    case Asap2Kind::Characteristic: {
      if (id.address == kAsap2NoAddress) return "invalid ECU address";
      if (!relation.valid) return "no linear relation";
      if (!id.layout) return "invalid record layout";
      std::vector<Placed> placed;
      std::uint64_t total = 0;
      if (!PlaceEntries(id, &placed, &total)) return "invalid record layout";
      for (const Placed& p : placed) {
        const std::uint64_t at = id.address + p.offset;
        const std::uint32_t size = p.entry->type->size;
        if (p.entry->keyword == Asap2LayoutKeyword::FncValues) {
          if (!MakeScaling(at, size, p.count, relation, display)) return "invalid ECU address";
          continue;
        }
        const int axis = AxisIndex(p.entry->keyword);
        if (axis < 0) continue;
        Asap2Relation axisRelation = relation;
        std::string axisDisplay = display;
        if (!id.axes.empty()) {
          const Asap2CompuMethod* m =
              static_cast<std::size_t>(axis) < id.axes.size() ? id.axes[static_cast<std::size_t>(axis)].method : nullptr;
          axisRelation = MethodRelation(m);
          axisDisplay = m ? m->display : std::string();
        }
        if (!axisRelation.valid) continue;
        if (!MakeScaling(at, size, p.count, axisRelation, axisDisplay)) return "invalid ECU address";
      }
      return nullptr;
    }
  }
  return "internal error";
}

// ---- Variables -------------------------------------------------------------------------------

struct BasicName {
  const char* name;
  BasicType slot;
};
constexpr BasicName kAsapTypes[] = {
    {"SBYTE", BasicType::Char},          {"SWORD", BasicType::Short},
    {"SLONG", BasicType::Long},          {"UBYTE", BasicType::UnsignedChar},
    {"UWORD", BasicType::UnsignedShort}, {"ULONG", BasicType::UnsignedLong},
    {"FLOAT32_IEEE", BasicType::Float},  {"FLOAT64_IEEE", BasicType::Double},
};

struct LoadContext {
  std::unique_ptr<Asap2Model> model;
  ModuleRecord* global = nullptr;
  LoadedFileEntry* file = nullptr;
};
LoadContext g_load;
void LoadReset() { g_load = LoadContext{}; }
KvnResetRegistration g_loadReset(LoadReset);

TypeRecord* BasicOf(const Asap2DataType* t) {
  BasicType slot = BasicType::Void;
  if (t)
    for (const BasicName& b : kAsapTypes)
      if (t->name == b.name) slot = b.slot;
  return g_load.file ? g_load.file->basicTypes[static_cast<int>(slot)] : nullptr;
}

void CreateTypes(const std::string& fileName) {
  struct Basic {
    const char* name;
    std::uint8_t kind;
    std::uint32_t size;
    BasicType slot;
  };
  // FLOAT64_IEEE keeps its 8 bytes: the type covers what the variable does.
  static const Basic kTypes[] = {
      {"SBYTE", 2, 1, BasicType::Char},          {"SWORD", 2, 2, BasicType::Short},
      {"SLONG", 2, 4, BasicType::Long},          {"SLONG", 2, 2, BasicType::Int},
      {"UBYTE", 3, 1, BasicType::UnsignedChar},  {"UWORD", 3, 2, BasicType::UnsignedShort},
      {"ULONG", 3, 4, BasicType::UnsignedLong},  {"ULONG", 3, 2, BasicType::UnsignedInt},
      {"FLOAT32_IEEE", 8, 4, BasicType::Float},  {"FLOAT64_IEEE", 8, 8, BasicType::Double},
      {"void", 13, 0, BasicType::Void},
  };
  SYMLOAD_RegisterLoadedFile(fileName.c_str(), 0);
  g_load.file = SYM_LoadedFileAt(static_cast<int>(SYMLOAD_LoadedFileIndex()));
  TypeRecord* voidType = nullptr;
  for (const Basic& b : kTypes) {
    TypeRecord t;
    t.kind = b.kind;
    t.size = b.size;
    t.flags = kTypeFlagBasic;
    TypeRecord* r = SYMLOAD_AddNamedType(t, b.name, static_cast<std::uint32_t>(std::strlen(b.name)));
    if (g_load.file) g_load.file->basicTypes[static_cast<int>(b.slot)] = r;
    if (b.slot == BasicType::Void) voidType = r;
  }
  TypeRecord pointer;
  pointer.kind = 1;
  pointer.size = 2;
  pointer.first = voidType;
  pointer.flags = kTypeFlagBasic;
  TypeRecord* p = SYMLOAD_AddNamedType(pointer, "void *", 6);
  if (g_load.file) g_load.file->basicTypes[static_cast<int>(BasicType::VoidPointer)] = p;
}

TypeRecord* ArrayOf(TypeRecord* element, std::uint64_t count, std::uint32_t elementSize) {
  auto* d = static_cast<TypeDimension*>(SYMLOAD_Alloc(sizeof(TypeDimension)));
  *d = TypeDimension{};
  d->lower = 0;
  d->upper = static_cast<std::uint32_t>(count - 1);
  d->element = element;
  TypeRecord t;
  t.kind = 4;
  t.first = d;
  t.size = static_cast<std::uint32_t>(count * elementSize);
  return SYMLOAD_AddType(t);
}

// The type of a FNC_VALUES entry: the element as an array over the non-zero
// axis counts, x outermost.
TypeRecord* ValuesType(const Asap2Identifier& id, const Asap2LayoutEntry& e) {
  const auto n = AxisCounts(id);
  TypeRecord* t = BasicOf(e.type);
  std::uint64_t size = e.type->size;
  for (int i = 2; i >= 0; --i) {
    const std::uint64_t count = n[static_cast<std::size_t>(i)];
    if (!count) continue;
    t = ArrayOf(t, count, static_cast<std::uint32_t>(size));
    size *= count;
  }
  return t;
}

TypeRecord* LayoutType(const Asap2Identifier& id, const std::vector<Placed>& placed, std::uint64_t total) {
  std::vector<TypeMember> members;
  for (const Placed& p : placed) {
    const char* name = nullptr;
    TypeRecord* type = nullptr;
    switch (p.entry->keyword) {
      case Asap2LayoutKeyword::FncValues:
        name = "FNCVALUES";
        type = ValuesType(id, *p.entry);
        break;
      case Asap2LayoutKeyword::AxisPtsX:
      case Asap2LayoutKeyword::AxisPtsY:
      case Asap2LayoutKeyword::AxisPtsZ:
        name = "AXISPTSX";
        type = p.count ? ArrayOf(BasicOf(p.entry->type), p.count, p.entry->type->size) : BasicOf(p.entry->type);
        break;
      case Asap2LayoutKeyword::Reserved:
        name = "RESERVED";
        type = BasicOf(p.entry->type);
        break;
      default:
        continue;
    }
    TypeMember m;
    m.bitPosition = static_cast<std::uint32_t>(p.offset * 8);
    m.nameLength = SYMLOAD_StoreBytes(&m.name, name, static_cast<std::uint32_t>(std::strlen(name)));
    m.type = type;
    members.push_back(m);
  }
  TypeRecord t;
  t.kind = 6;
  t.size = static_cast<std::uint32_t>(total);
  t.count = static_cast<std::uint32_t>(members.size());
  if (!members.empty()) {
    auto* list = static_cast<TypeMember*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(members.size() * sizeof(TypeMember))));
    std::copy(members.begin(), members.end(), list);
    t.first = list;
  }
  return SYMLOAD_AddType(t);
}

// The reason an identifier gets no variable, or null.
const char* AddVariable(const Asap2Identifier& id) {
  if (id.address == kAsap2NoAddress) return "invalid ECU address";
  TypeRecord* type = nullptr;
  std::uint64_t size = 0;
  switch (id.kind) {
    case Asap2Kind::Measurement:
      size = static_cast<std::uint64_t>(id.dataType->size) * (id.arraySize < 2 ? 1 : id.arraySize);
      if (static_cast<std::uint64_t>(id.address) + size > kAddressSpan) return "invalid ECU address";
      if (size > kVariableSizeMax) return "its size is too large";
      type = id.arraySize < 2 ? BasicOf(id.dataType) : ArrayOf(BasicOf(id.dataType), id.arraySize, id.dataType->size);
      break;
    case Asap2Kind::Characteristic:
    case Asap2Kind::AxisPts: {
      if (!id.layout) return "invalid record layout";
      std::vector<Placed> placed;
      if (!PlaceEntries(id, &placed, &size)) return "invalid record layout";
      if (static_cast<std::uint64_t>(id.address) + size > kAddressSpan) return "invalid ECU address";
      if (size > kVariableSizeMax) return "its size is too large";
      type = LayoutType(id, placed, size);
      break;
    }
    default:
      return "unknown identifier type (internal error)";
  }
  GlobalRecord head;
  head.start = id.address;
  head.end = static_cast<std::uint32_t>(id.address + size - 1);
  head.access = LOAD_Settings().dataAccess;
  head.kind = kSymKindVariable;
  head.flags = kSymFlagsDefault;
  head.parent = g_load.global;
  SymbolRecord* r = SYMLOAD_AddGlobal(head, id.name.data(), static_cast<std::uint32_t>(id.name.size()));
  if (r) static_cast<GlobalRecord*>(r)->type = type;
  return nullptr;
}

// ---- The load format -------------------------------------------------------------------------

void Asap2Reset() { g_load = LoadContext{}; }
// No options of its own: the common ones of the job.
CommandEntry g_options[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
void Asap2Options() {
  LOAD_State().textFile = true;
  LoadJob& job = LOAD_CurrentJob();
  g_options[1].value = CBF_TableValue(job.loadOptions);
  g_options[1].flags = job.loadOptions ? kCmdNested : (kCmdNested | kCmdDisabled);
  job.parseAddressArgs(7);
  CBF_Options(g_options);
}

// A file without the structure of a description (an ELF file, some other
// text) is refused before anything is made of it.
int Asap2Prepare() {
  LoadJob& job = LOAD_CurrentJob();
  const bool described = ASAP2_HasProject(job.file);
  if (FILE_SetPosition(job.file, 0) < 0) LOAD_Error(FILE_LastErrorKey());
  if (!described) LOAD_Error("#load_noasap2");
  return 1;
}

int Asap2Load() {
  LoadJob& job = LOAD_CurrentJob();
  WIN_StatusText(0, kProgressText);
  g_load.model = std::make_unique<Asap2Model>();
  // A description that is cut short or garbled is refused before anything
  // is made of it; the syntax error is on the message line.  What was read
  // before a user break is kept.
  if (ASAP2_Parse(*g_load.model, job.file).damaged) {
    LOAD_CurrentJob().withWarnings = true;
    LOAD_Throw();
  }
  CreateTypes(job.fileName);
  g_load.global = SYMLOAD_AddGlobalModule();
  ASAP2_Link(*g_load.model);
  ASAP2_MakeVariables(*g_load.model);
  ASAP2_MakeScalings(*g_load.model);
  SYMLOAD_CompleteTypes(0);
  return 0;
}

void Asap2Close() {
  g_load.model.reset();
  SYM_RebuildAddInfoIndex();
}

}  // namespace

void ASAP2_Link(Asap2Model& model) {
  for (auto& [name, m] : model.methods) {
    if (m.tabRef.empty()) continue;
    const auto t = model.tabs.find(m.tabRef);
    if (t != model.tabs.end()) m.tab = &t->second;
  }
  auto method = [&](const std::string& n) -> const Asap2CompuMethod* {
    const auto it = model.methods.find(n);
    return it == model.methods.end() ? nullptr : &it->second;
  };
  for (auto& [name, id] : model.identifiers) {
    id.method = method(id.conversion);
    if (id.kind != Asap2Kind::Measurement) {
      const auto l = model.layouts.find(id.deposit);
      id.layout = l == model.layouts.end() ? nullptr : &l->second;
    }
    if (id.kind == Asap2Kind::Characteristic)
      for (Asap2AxisDescr& a : id.axes) a.method = method(a.conversion);
  }
}

int ASAP2_MakeScalings(const Asap2Model& model) {
  int rejected = 0;
  for (const auto& [name, id] : model.identifiers)
    if (const char* reason = ScaleIdentifier(id)) rejected += Reject(id, reason) ? 1 : 0;
  return rejected;
}

int ASAP2_MakeVariables(const Asap2Model& model) {
  int rejected = 0;
  for (const auto& [name, id] : model.identifiers)
    if (const char* reason = AddVariable(id)) rejected += Reject(id, reason) ? 1 : 0;
  return rejected;
}

void SYM_LoadAsap2(const char* path) {
  BufferedFile* file = FILE_Open(path, kFileRead | kFileText);
  if (!file) {
    WIN_Warning(FILE_LastErrorKey());
    WIN_Error(nullptr);
  }
  if (!ASAP2_HasProject(file)) {
    FILE_Close(file);
    WIN_Error("#load_noasap2");
  }
  if (FILE_SetPosition(file, 0) < 0) {
    const std::string key = FILE_LastErrorKey();
    FILE_Close(file);
    WIN_Error(key.c_str());
  }
  WIN_StatusText(0, kProgressText);
  Asap2Model model;
  const Asap2ParseResult parsed = ASAP2_Parse(model, file);
  if (parsed.damaged) {
    // Cut short or garbled: no scaling is made of a part of it.
    FILE_Close(file);
    WIN_Error(nullptr);
  }
  ASAP2_Link(model);
  const int rejected = ASAP2_MakeScalings(model);
  FILE_Close(file);
  if (!parsed.aborted) {
    char text[96];
    std::snprintf(text, sizeof text,
                  parsed.warnings || rejected ? "ASAP2 file with %d identifiers loaded with warnings."
                                              : "ASAP2 file with %d identifiers loaded.",
                  static_cast<int>(model.identifiers.size()));
    WIN_Message(text);
  }
  SYM_RebuildAddInfoIndex();
  if (parsed.aborted) WIN_Error(nullptr);
}

const LoadFormatDescriptor LOAD_Asap2Format{&Asap2Reset,
                                            &Asap2Options,
                                            &Asap2Prepare,
                                            &Asap2Load,
                                            &Asap2Close,
                                            &LOAD_NotImplemented,
                                            &LOAD_NotImplemented,
                                            &LOAD_NotImplementedStep,
                                            &LOAD_NotImplementedStep,
                                            &LOAD_NotImplemented,
                                            "ASAP"};
