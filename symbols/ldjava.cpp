// Java classes in the symbol database and the reader of ".class" files.
#include "symbols/ldjava.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/trap.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symclass.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/srcpath.h"
#include "symbols/symtype.h"

namespace {

constexpr std::uint32_t kCacheSlots = 32779;  // prime
constexpr std::uint32_t kCacheStep = 9337;
constexpr int kCacheProbes = 99;
constexpr std::uint32_t kClassFileLimit = 4095;
constexpr std::uint8_t kTypeKindStructure = 6;
constexpr std::uint8_t kTypeKindArray = 4;
constexpr std::uint8_t kTypeKindFunction = 11;
constexpr std::uint8_t kTypeKindReference = kJavaReferenceKind;

struct JavaState {
  bool diagnostics = false;
  // The class types of the running load by dotted name; empty between loads.
  std::vector<TypeRecord*> classTypes;
};
JavaState g_java;

std::uint32_t Word(const char* p) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[3])) << 24;
}

std::uint32_t ClassNameHash(const char* name, std::size_t n) {
  std::uint32_t h = 31u * static_cast<std::uint32_t>(n);
  h += n < 4 ? static_cast<std::uint8_t>(name[0]) : Word(name);
  if (n > 7) h += Word(name + 4) + Word(name + n - 4);
  if (n > 11) h += Word(name + 8) + Word(name + n - 8) + Word(name + 4 * (n / 8));
  return h;
}

}  // namespace

TypeRecord* JAVA_BasicType(BasicType slot) {
  const LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(SYMLOAD_LoadedFileIndex()));
  if (!e) e = SYM_LoadedFileAt(0);
  return e->basicTypes[static_cast<int>(slot)];
}

namespace {

std::string_view TypeName(const TypeRecord* t) { return {t->name, t->nameLength}; }

}  // namespace

bool JAVA_Diagnostics() { return g_java.diagnostics; }
void JAVA_SetDiagnostics(bool on) { g_java.diagnostics = on; }

void JAVA_BeginLoad() {
  SYMLOAD_OpenJavaProgram("JAVA");
  g_java.classTypes.assign(kCacheSlots, nullptr);
}

void JAVA_EndLoad() {
  SYMLOAD_CompleteTypes(64);
  SYMLOAD_BuildLineIndex(0);
  SYMLOAD_SortProgram(false);
  SYM_SelectDefaultProgram();
  g_java.classTypes = {};
}

void JAVA_AbandonLoad() {
  g_java.classTypes = {};
  if (!SYM_CurrentProgram()) return;
  // What the load added before the error stays in the program.
  try {
    SYMLOAD_BuildLineIndex(0);
    SYMLOAD_SortProgram(false);
  } catch (const TrapJump&) {
  }
  if (SYM_CurrentProgram()) SYMLOAD_CloseProgram();
}

TypeRecord* JAVA_ClassTypeByName(const char* name, std::size_t length) {
  if (!name) name = "", length = 0;
  std::optional<std::uint32_t> stop;
  std::uint32_t slot = 0;
  if (!g_java.classTypes.empty()) {
    slot = (length ? ClassNameHash(name, length) : 0) % kCacheSlots;
    int probes = 0;
    while (g_java.classTypes[slot] && probes < kCacheProbes) {
      const TypeRecord* t = g_java.classTypes[slot];
      if (t->nameLength == length && (length == 0 || (t->name[0] == name[0] && std::memcmp(t->name, name, length) == 0)))
        return g_java.classTypes[slot];
      ++probes;
      if (probes < kCacheProbes) slot = (slot + kCacheStep) % kCacheSlots;
    }
    stop = slot;
  }
  const std::string text(name, length);
  TypeRecord* type = SYM_FindTypeByName(text.c_str());
  if (!type) {
    TypeRecord t;
    t.kind = kTypeKindStructure;
    t.flags = kTypeFlagNamed;
    type = SYMLOAD_AddNamedType(t, text.data(), static_cast<std::uint32_t>(text.size()));
  }
  if (stop) g_java.classTypes[*stop] = type;
  return type;
}

TypeRecord* JAVA_ReferenceTo(TypeRecord* target) {
  TypeRecord r;
  r.kind = kTypeKindReference;
  r.first = target;
  r.count = 0;
  r.size = 4;
  return SYMLOAD_AddType(r);
}

TypeRecord* JAVA_MethodPrototype(TypeRecord* returnType) {
  TypeRecord f;
  f.kind = kTypeKindFunction;
  f.first = returnType;
  return SYMLOAD_AddType(f);
}

TypeRecord* JAVA_ArrayReference(TypeRecord* element, std::uint32_t arrayWord) {
  // The name of an array of references is that of the referenced type.
  const TypeRecord* named = element;
  if (named->kind == kTypeKindReference && named->first) named = static_cast<const TypeRecord*>(named->first);
  constexpr std::string_view suffix = " []";
  const std::string_view base = TypeName(named);
  if (base.size() + suffix.size() + 1 > kJavaTypeNameBuffer) return nullptr;
  std::string name(base);
  name += suffix;
  auto* dimension = static_cast<TypeDimension*>(SYMLOAD_Alloc(sizeof(TypeDimension)));
  *dimension = TypeDimension{};
  dimension->lower = 0;
  dimension->upper = 9999;
  dimension->element = element;
  TypeRecord a;
  a.kind = kTypeKindArray;
  a.flags = kTypeFlagNamed;
  a.first = dimension;
  a.count = arrayWord;
  a.size = 0;
  TypeRecord* array = SYMLOAD_AddNamedType(a, name.data(), static_cast<std::uint32_t>(name.size()));
  return JAVA_ReferenceTo(array);
}

TypeRecord* JAVA_ParseSignature(char** cursor, std::uint32_t arrayWord) {
  char* p = *cursor;
  const auto basic = [&](BasicType slot) {
    *cursor = p + 1;
    return JAVA_BasicType(slot);
  };
  switch (*p) {
    case 'B': return basic(BasicType::Char);
    case 'C': return basic(BasicType::Character);
    case 'D': return basic(BasicType::Double);
    case 'F': return basic(BasicType::Float);
    case 'I': return basic(BasicType::Int);
    case 'J': return basic(BasicType::Long);
    case 'S': return basic(BasicType::Short);
    case 'Z': return basic(BasicType::Bool);
    case 'V': return basic(BasicType::Void);
    case 'L': {
      char* name = p + 1;
      char* end = name;
      while (*end && *end != ';') ++end;
      if (*end != ';') break;
      std::replace(name, end, '/', '.');
      *cursor = end + 1;
      return JAVA_ReferenceTo(JAVA_ClassTypeByName(name, static_cast<std::size_t>(end - name)));
    }
    case '[': {
      char* element = p + 1;
      TypeRecord* type = JAVA_ParseSignature(&element, arrayWord);
      // A malformed element leaves the cursor where it stood.
      if (element == p + 1) return type;
      TypeRecord* array = JAVA_ArrayReference(type, arrayWord);
      if (!array) break;  // the name would not fit
      *cursor = element;
      return array;
    }
    default: break;
  }
  DIAG_Printf("malformed type signature");
  return JAVA_BasicType(BasicType::Void);
}

ModuleRecord* JAVA_FindClassModule(std::uint32_t classAddress) {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return nullptr;
  const auto isClass = [&](const ModuleRecord* m) { return m->start == 0xFFFFFFFFu && m->end == classAddress; };
  std::uint32_t i = 0;
  for (ModuleRecord* m = p->modules.head; m && i < p->modules.count; m = static_cast<ModuleRecord*>(m->next), ++i)
    if (isClass(m)) return m;
  // The classes of earlier loads into the program are in the index.
  for (ModuleRecord* m : SYM_Indexes().module.entries)
    if (m->parent == p && isClass(m)) return m;
  return nullptr;
}

bool JAVA_IsClassLoaded(std::string_view className, std::uint32_t classAddress) {
  const ModuleRecord* m = JAVA_FindClassModule(classAddress);
  return m && std::string_view(m->name, m->nameLength) == className;
}

ModuleRecord* JAVA_AddClassModule(std::string_view className, std::uint32_t classAddress) {
  ModuleRecord m;
  m.start = 0xFFFFFFFFu;
  m.end = classAddress;
  m.access = kJavaAccess;
  m.kind = kSymKindModule;
  m.flags = kSymFlagsDefault;
  m.parent = SYM_CurrentProgram();
  return SYMLOAD_AddModule(m, className.data(), static_cast<std::uint32_t>(className.size()));
}

void JAVA_PrefixClassName(std::string& buffer, std::string_view className) {
  buffer.insert(0, ".");
  buffer.insert(0, className);
}

SymbolRecord* JAVA_AddMethod(ModuleRecord* module, std::string_view name, std::uint32_t codeAddress,
                             std::uint32_t codeLength, TypeRecord* prototype) {
  SymbolRecord head;
  head.start = codeAddress;
  head.end = codeAddress + codeLength - 1;
  head.access = kJavaAccess;
  head.kind = kSymKindFunction;
  head.flags = kSymFlagStatic | kSymFlagMemory;
  head.parent = module;
  auto* f = static_cast<FunctionRecord*>(SYMLOAD_AddGlobal(head, name.data(), static_cast<std::uint32_t>(name.size())));
  f->type = prototype;
  f->information = static_cast<FunctionInfoRecord*>(SYMLOAD_AllocInProgram(f, sizeof(FunctionInfoRecord)));
  *f->information = FunctionInfoRecord{};
  LocalRecord block;
  block.start = head.start;
  block.end = head.end;
  block.access = kJavaAccess;
  block.kind = kSymKindBlock;
  block.flags = kSymFlagsDefault;
  block.parent = f;
  LocalRecord* b = SYMLOAD_AddScopedLocal(block, "", 0, nullptr);
  f->bodyBlock = b;
  return b;
}

void JAVA_CompleteClassType(TypeRecord* classType, std::uint32_t instanceSize, JavaObjectHeader header,
                            std::span<const JavaField> fields, ModuleRecord* module, AccessWord classAccess) {
  struct HeaderMember {
    std::string_view name;
    BasicType type;
  };
  static constexpr HeaderMember kJ2me[] = {{"_class", BasicType::VoidPointer}, {"_misc", BasicType::Int}};
  static constexpr HeaderMember kKaffe[] = {
      {"_vtable", BasicType::VoidPointer}, {"_lock", BasicType::VoidPointer}, {"_finalizer", BasicType::VoidPointer}};
  const std::span<const HeaderMember> head = header == JavaObjectHeader::Kaffe ? std::span<const HeaderMember>(kKaffe)
                                                                               : std::span<const HeaderMember>(kJ2me);
  const std::size_t count = head.size() + fields.size();
  auto* members = static_cast<TypeMember*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(count * sizeof(TypeMember))));
  std::uninitialized_default_construct_n(members, count);
  const auto storeName = [](TypeMember& m, std::string_view name) {
    m.nameLength = SYMLOAD_StoreBytes(&m.name, name.data(), static_cast<std::uint32_t>(name.size()));
  };
  for (std::size_t i = 0; i < head.size(); ++i) {
    TypeMember& m = members[i];
    m.bitPosition = 32 * static_cast<std::uint32_t>(i);
    storeName(m, head[i].name);
    m.access = 18;
    m.type = JAVA_BasicType(head[i].type);
  }
  const std::string_view className(module->name, module->nameLength);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const JavaField& f = fields[i];
    TypeMember& m = members[head.size() + i];
    storeName(m, f.name);
    m.access = f.accessFlags & 0x0002 ? 2 : f.accessFlags & 0x0004 ? 1 : 0;
    m.type = f.type;
    if (!(f.accessFlags & 0x0008)) {
      m.bitPosition = f.bitOffset;
      continue;
    }
    m.access |= kMemberStatic;
    std::string name(f.name);
    JAVA_PrefixClassName(name, className);
    SymbolRecord head;
    head.start = f.address;
    head.end = f.address + (f.type && f.type->size > 4 ? 7 : 3);
    head.access = classAccess;
    head.kind = kSymKindVariable;
    head.flags = kSymFlagStatic | kSymFlagMemory;
    head.parent = module;
    auto* global = static_cast<GlobalRecord*>(SYMLOAD_AddGlobal(head, name.data(), static_cast<std::uint32_t>(name.size())));
    global->type = f.type;
    m.staticVariable = global;
  }
  classType->kind = kTypeKindStructure;
  classType->flags = kTypeFlagNamed;
  classType->size = instanceSize;
  classType->first = members;
  classType->count = static_cast<std::uint32_t>(count);
}

SourceFileRecord* JAVA_AddClassSource(ModuleRecord* module, const char* path) {
  char translated[kPathBuffer] = {};
  char base[kPathBuffer] = {};
  if (path) {
    SPATH_TranslatePath(translated, path);
    SPATH_BaseName(base, translated);
  }
  SourceFileRecord tmpl;
  tmpl.start = tmpl.end = 0xFFFFFFFFu;
  tmpl.access = kJavaAccess;
  tmpl.kind = kSymKindRange;
  tmpl.parent = module;
  SourceFileRecord* source = SYMLOAD_AddSourceFile(tmpl, base, static_cast<std::uint32_t>(std::strlen(base)));
  std::memcpy(source->translatedPath, translated, sizeof source->translatedPath - 1);
  module->primarySource = source;
  return source;
}

LineRecord* JAVA_AddLine(SourceFileRecord* source, std::uint32_t address, std::uint32_t line) {
  LineRecordColumns l;
  l.start = address;
  l.end = l.start - 1;
  l.firstLine = line;
  l.lastLine = 0;
  l.textPosition = 0xFFFFFFFFu;
  l.source = source;
  l.access = kJavaAccess;
  l.firstColumn = l.lastColumn = 0xFFFF;
  return SYMLOAD_AddLine(l);
}

SymbolRecord* JAVA_AddLocal(SymbolRecord* block, SymbolRecord* previous, const JavaLocal& local) {
  LocalRecord l;
  l.kind = kSymKindVariable;
  l.flags = kSymFlagBased | kSymFlagLocal;
  l.access = kJavaLocalPointer;
  l.start = local.offset;
  l.end = l.start + 3;
  l.codeStart = local.codeStart;
  l.codeEnd = local.codeStart + local.length - 1;
  l.type = local.type;
  l.parent = block;
  return SYMLOAD_AddScopedLocal(l, local.name.data(), static_cast<std::uint32_t>(local.name.size()), previous);
}

// ---- The ".class" file ---------------------------------------------------------------------

namespace {

struct ClassFileStop {
  JavaClassStatus status;
};

class ClassFileCursor {
 public:
  explicit ClassFileCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t U1() { return Take(1)[0]; }
  std::uint32_t U2() {
    const std::uint8_t* p = Take(2);
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
  }
  std::uint32_t U4() {
    const std::uint8_t* p = Take(4);
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  }
  std::string_view Bytes(std::size_t n) { return {reinterpret_cast<const char*>(Take(n)), n}; }
  void Skip(std::size_t n) { Take(n); }

 private:
  const std::uint8_t* Take(std::size_t n) {
    if (bytes_.size() - position_ < n) throw ClassFileStop{JavaClassStatus::Truncated};
    const std::uint8_t* p = bytes_.data() + position_;
    position_ += n;
    return p;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

[[noreturn]] void Broken() { throw ClassFileStop{JavaClassStatus::Broken}; }

class ClassFileParser {
 public:
  ClassFileParser(std::span<const std::uint8_t> bytes, JavaClassDebugInfo& info) : in_(bytes), info_(info) {}

  void Run() {
    if (in_.U4() != 0xCAFEBABEu) throw ClassFileStop{JavaClassStatus::WrongMagic};
    in_.Skip(4);
    ReadPool();
    in_.Skip(6);
    in_.Skip(2 * static_cast<std::size_t>(in_.U2()));
    for (std::uint32_t n = in_.U2(); n; --n) {
      in_.Skip(6);
      for (std::uint32_t a = in_.U2(); a; --a) {
        Utf8(in_.U2());
        SkipBody(in_.U4());
      }
    }
    for (std::uint32_t n = in_.U2(); n; --n) ReadMethod();
    for (std::uint32_t a = in_.U2(); a; --a) {
      const std::string& name = Utf8(in_.U2());
      const std::uint32_t length = in_.U4();
      if (name == "SourceFile") {
        info_.sourceFile = Utf8(in_.U2());
        info_.hasSourceFile = true;
      } else {
        SkipBody(length);
      }
    }
  }

 private:
  void ReadPool() {
    const std::uint32_t n = in_.U2();
    pool_.assign(n, std::nullopt);
    for (std::uint32_t i = 1; i < n; ++i) {
      switch (in_.U1()) {
        case 1: {
          const std::uint32_t length = in_.U2();
          if (length > kClassFileLimit) Broken();
          pool_[i] = std::string(in_.Bytes(length));
          break;
        }
        case 2: {
          const std::uint32_t count = in_.U2();
          if (count * 2 > kClassFileLimit) Broken();
          in_.Skip(count * 2);
          break;
        }
        case 3: case 4: in_.Skip(4); break;
        case 5: case 6: in_.Skip(8); ++i; break;
        case 7: case 8: in_.Skip(2); break;
        case 9: case 10: case 11: case 12: in_.Skip(4); break;
        default: throw ClassFileStop{JavaClassStatus::WrongConstEntry};
      }
    }
  }
  const std::string& Utf8(std::uint32_t index) {
    if (index == 0 || index >= pool_.size() || !pool_[index]) Broken();
    return *pool_[index];
  }
  void SkipBody(std::uint32_t length) {
    if (length > kClassFileLimit) Broken();
    in_.Skip(length);
  }
  void ReadMethod() {
    JavaMethodDebugInfo& method = info_.methods.emplace_back();
    in_.Skip(6);
    for (std::uint32_t a = in_.U2(); a; --a) {
      const std::string& name = Utf8(in_.U2());
      const std::uint32_t length = in_.U4();
      if (name != "Code") {
        SkipBody(length);
        continue;
      }
      in_.Skip(4);
      SkipBody(in_.U4());
      in_.Skip(8 * static_cast<std::size_t>(in_.U2()));
      for (std::uint32_t s = in_.U2(); s; --s) {
        const std::string& sub = Utf8(in_.U2());
        const std::uint32_t subLength = in_.U4();
        if (sub == "LineNumberTable") {
          auto& table = method.lineTables.emplace_back();
          for (std::uint32_t n = in_.U2(); n; --n) {
            JavaLineEntry e;
            e.startPc = static_cast<std::uint16_t>(in_.U2());
            e.line = static_cast<std::uint16_t>(in_.U2());
            table.push_back(e);
          }
        } else if (sub == "LocalVariableTable") {
          for (std::uint32_t n = in_.U2(); n; --n) {
            JavaLocalEntry e;
            e.startPc = static_cast<std::uint16_t>(in_.U2());
            e.length = static_cast<std::uint16_t>(in_.U2());
            e.name = Utf8(in_.U2());
            e.descriptor = Utf8(in_.U2());
            e.slot = static_cast<std::uint16_t>(in_.U2());
            method.locals.push_back(std::move(e));
          }
        } else {
          SkipBody(subLength);
        }
      }
    }
  }

  ClassFileCursor in_;
  JavaClassDebugInfo& info_;
  std::vector<std::optional<std::string>> pool_;
};

// The records of what the file told, added to the methods' blocks.
void AddDebugRecords(const JavaClassDebugInfo& info,
                     std::span<SymbolRecord* const> methodBlocks, ModuleRecord* module) {
  SourceFileRecord* source = module->primarySource;
  const bool lines = std::any_of(info.methods.begin(), info.methods.end(),
                                 [](const JavaMethodDebugInfo& m) { return !m.lineTables.empty(); });
  if (lines && !source) {
    source = JAVA_AddClassSource(module, info.hasSourceFile ? info.sourceFile.c_str() : nullptr);
  } else if (source && info.hasSourceFile) {
    SPATH_TranslatePath(source->translatedPath, info.sourceFile.c_str());
  }
  if (!lines && info.hasSourceFile && JAVA_Diagnostics())
    DIAG_Printf("no LineNumberTable: SourceFile attribute %s ignored", info.sourceFile.c_str());
  for (std::size_t j = 0; j < info.methods.size() && j < methodBlocks.size(); ++j) {
    SymbolRecord* block = methodBlocks[j];
    if (!block) continue;
    const JavaMethodDebugInfo& method = info.methods[j];
    for (const auto& table : method.lineTables) {
      LineRecord* last = nullptr;
      for (const JavaLineEntry& e : table) last = JAVA_AddLine(source, block->start + e.startPc, e.line);
      if (last) last->end = block->end;
    }
    SymbolRecord* previous = block;
    for (const JavaLocalEntry& e : method.locals) {
      std::string descriptor = e.descriptor;
      char* cursor = descriptor.data();
      TypeRecord* type = JAVA_ParseSignature(&cursor, kJavaArrayWord);
      previous = JAVA_AddLocal(block, previous, {e.name, type, e.slot * 4u, block->start + e.startPc, e.length});
    }
  }
}

}  // namespace

JavaClassStatus JAVA_ParseClassFile(std::span<const std::uint8_t> bytes, JavaClassDebugInfo& info) {
  try {
    ClassFileParser(bytes, info).Run();
  } catch (const ClassFileStop& stop) {
    return stop.status;
  }
  return JavaClassStatus::Complete;
}

void JAVA_ReadClassFile(std::string_view className, std::span<SymbolRecord* const> methodBlocks,
                        ModuleRecord* module) {
  const std::string name(className);
  const std::size_t dot = className.rfind('.');
  const std::string_view simple = dot == std::string_view::npos ? className : className.substr(dot + 1);
  if (!simple.empty() && simple[0] == '[') {
    if (JAVA_Diagnostics()) DIAG_Printf("no class file load for array %s", name.c_str());
    return;
  }
  std::string path = name;
  std::replace(path.begin(), path.end(), '.', '/');
  path += ".class";
  BufferedFile* file = SPATH_FindSourceFile(path.c_str(), nullptr, kFileRead);
  if (!file) {
    if (FILE_LastErrorCode() & 0x20) {
      if (JAVA_Diagnostics()) DIAG_Printf("class file not found %s", name.c_str());
      return;
    }
    LOAD_IOError();
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[16384];
  for (;;) {
    const long n = FILE_Read(file, chunk, sizeof chunk);
    if (n < 0) {
      FILE_Close(file);
      DIAG_Printf("error reading .class file");
      LOAD_Throw();
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  FILE_Close(file);
  JavaClassDebugInfo info;
  const JavaClassStatus status = JAVA_ParseClassFile(bytes, info);
  switch (status) {
    case JavaClassStatus::WrongMagic: DIAG_Printf("wrong magic code in file %s", name.c_str()); return;
    case JavaClassStatus::WrongConstEntry: DIAG_Printf("wrong const entry in file %s", name.c_str()); return;
    default: break;
  }
  // What the file gave before a broken limit stays.
  AddDebugRecords(info, methodBlocks, module);
  if (status == JavaClassStatus::Broken) DIAG_Printf("error in class file %s", name.c_str());
  if (status == JavaClassStatus::Truncated) {
    DIAG_Printf("unexpected end of .class file");
    LOAD_Throw();
  }
}
