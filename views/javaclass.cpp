#include "views/javaclass.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "core/host/file.h"
#include "cpu/javavm.h"
#include "symbols/ldjava.h"
#include "symbols/symrec.h"
#include "views/javaframe.h"
#include "views/javavm.h"

namespace {

constexpr std::uint32_t kDepthShift = 13;
constexpr std::uint32_t kTypeBits = 0x1FFF;
constexpr std::uint32_t kFirstClassKey = 256;
constexpr std::uint32_t kLookupChainMax = 100;
constexpr std::uint32_t kMethodTypeSegmentsMax = 256;
constexpr std::uint32_t kCldcArgumentsMax = 50;
// The tables of a J2ME_CLDC class hold at most as many entries as a class
// file can (its counts are 16 bits).
constexpr std::uint32_t kCldcEntriesMax = 0xFFFF;
constexpr std::uint32_t kKaffeEntriesMax = 1000;
constexpr std::size_t kMethodNameMax = 510;
constexpr std::uint32_t kNative = 0x0100;
constexpr std::uint32_t kAbstract = 0x0400;
constexpr std::uint8_t kKindReference = 20;
constexpr std::string_view kUnknownName = "unknown name";

// ---- Reads that end the load when they fail ------------------------------------------------

AddressValue At(std::uint32_t offset, const AddressValue& like) { return AddressValue{offset, like.access}; }

template <std::size_t N>
std::array<std::uint8_t, N> ReadBytes(const AddressValue& base, std::uint32_t offset = 0) {
  std::array<std::uint8_t, N> b{};
  if (!JAVA_Fetch(base, offset, b.data(), static_cast<std::uint32_t>(N))) JAVA_ReadFailed();
  return b;
}

std::uint32_t ReadWord(const AddressValue& base, std::uint32_t offset = 0) {
  return JAVA_Word(ReadBytes<4>(base, offset).data(), 0);
}

std::string CountedName(const AddressValue& address, std::uint32_t lengthAt) {
  std::string name;
  if (!JAVA_ReadCountedName(address, lengthAt, name)) JAVA_ReadFailed();
  return name;
}

std::string CString(const AddressValue& address) {
  std::string name;
  if (!JAVA_ReadCString(address, name)) JAVA_ReadFailed();
  return name;
}

template <std::size_t N>
std::uint32_t W(const std::array<std::uint8_t, N>& b, std::size_t at) { return JAVA_Word(b.data(), at); }
template <std::size_t N>
std::uint32_t H(const std::array<std::uint8_t, N>& b, std::size_t at) { return JAVA_Half(b.data(), at); }

// ---- Names and types -------------------------------------------------------------------------

std::string Dotted(std::string name) {
  std::replace(name.begin(), name.end(), '/', '.');
  return name;
}

// The directory of a "/" separated class name ("" for a class without a
// package).
std::string PackageDirectory(const std::string& slashed) {
  const std::size_t slash = slashed.rfind('/');
  return slash == std::string::npos ? std::string() : slashed.substr(0, slash);
}

// The basic type of a field descriptor letter (void for letters that name
// none).
TypeRecord* BasicByLetter(char letter) {
  if (std::string_view("BCDFIJSZV").find(letter) == std::string_view::npos) return JAVA_BasicType(BasicType::Void);
  char text[2] = {letter, 0};
  char* cursor = text;
  return JAVA_ParseSignature(&cursor, kJavaArrayWord);
}

TypeRecord* ClassReference(std::string_view dottedName) {
  return JAVA_ReferenceTo(JAVA_ClassTypeByName(dottedName.data(), dottedName.size()));
}

// One array level of the type, whatever the depth.
TypeRecord* WithDepth(TypeRecord* type, std::uint32_t depth) {
  if (depth == 0) return type;
  TypeRecord* array = JAVA_ArrayReference(type, kJavaArrayWord);
  return array ? array : type;
}

// The name under which a type stands in an argument list: that of the
// class or array a reference refers to.
std::string_view ShownName(const TypeRecord* t) {
  if (t->kind == kKindReference && t->first) t = static_cast<const TypeRecord*>(t->first);
  return {t->name, t->nameLength};
}

// A method name with its argument types in parentheses, kept within the
// length a method name may have: argument types that would not fit are
// left out, the closing parenthesis always has its place.
class MethodName {
 public:
  explicit MethodName(std::string name) : text_(std::move(name)) {}
  void Open() { Append("(", 1); }
  void Argument(const TypeRecord* type) {
    if (full_) return;
    const std::string piece = (arguments_++ ? "," : "") + std::string(ShownName(type));
    if (!Append(piece, 1)) full_ = true;
  }
  void Close() { Append(")", 0); }
  const std::string& Text() const { return text_; }

 private:
  bool Append(std::string_view piece, std::size_t reserved) {
    if (text_.size() + piece.size() + reserved > kMethodNameMax) return false;
    text_ += piece;
    return true;
  }
  std::string text_;
  int arguments_ = 0;
  bool full_ = false;
};

struct Method {
  std::string name;
  TypeRecord* prototype = nullptr;
};

Method WithoutArguments(std::string name) { return {std::move(name), JAVA_BasicType(BasicType::Void)}; }

// The source file of a class whose block names one: the package directory
// joined with the file name.
void ClassSource(ModuleRecord* module, std::uint32_t sourceName, const std::string& packageDirectory,
                 const AddressValue& like) {
  if (sourceName == 0 || module->primarySource) return;
  const std::string name = CString(At(sourceName, like));
  char path[kPathBuffer] = {};
  if (packageDirectory.empty() || FILE_ExpandPath(path, name.c_str(), packageDirectory.c_str()) != nullptr)
    name.copy(path, std::min(name.size(), kPathBuffer - 1));
  JAVA_AddClassSource(module, path);
}

// ---- J2ME_CLDC ---------------------------------------------------------------------------------

TypeRecord* CldcClassByKey(std::uint32_t key) {
  const JavaVmConfig& config = JAVA_Config();
  const std::uint32_t table = ReadWord(config.classes);
  if (table != 0) {
    const AddressValue t = At(table, config.classes);
    const std::uint32_t buckets = ReadWord(t);
    std::uint32_t cls = buckets ? ReadWord(t, 8 + 4 * ((key - kFirstClassKey) % buckets)) : 0;
    for (std::uint32_t n = 0; cls != 0 && n < kLookupChainMax; ++n) {
      const AddressValue c = At(cls, config.classes);
      const auto s = ReadBytes<24>(c);
      if (H(s, 22) == key) {
        std::string name;
        if (!JAVA_CldcClassName(W(s, 8), W(s, 12), name)) JAVA_ReadFailed();
        return ClassReference(name);
      }
      cls = W(s, 16);
    }
  }
  return ClassReference(kUnknownName);
}

// One item of a method signature at the cursor; none when the signature
// ends inside it.
std::optional<TypeRecord*> CldcSignatureItem(const std::string& signature, std::size_t& at) {
  const auto byte = [&](std::uint32_t& value) {
    if (at >= signature.size()) return false;
    value = static_cast<std::uint8_t>(signature[at++]);
    return true;
  };
  std::uint32_t first = 0, high = 0, low = 0;
  if (!byte(first)) return std::nullopt;
  if (first >= 'A' && first <= 'Z' && first != 'L') return JAVA_CldcTypeByKey(first);
  if (first == 'L') {
    if (!byte(high) || !byte(low)) return std::nullopt;
    return JAVA_CldcTypeByKey(high * 256 + low);
  }
  if (!byte(low)) return std::nullopt;
  return JAVA_CldcTypeByKey(first * 256 + low);
}

// The method's name with its argument list and its prototype from the
// signature: the argument count, the arguments and the return item.
Method CldcMethod(std::string name, const std::string& signature) {
  if (signature.empty() || static_cast<std::uint8_t>(signature[0]) > kCldcArgumentsMax)
    return WithoutArguments(std::move(name));
  const std::uint32_t count = static_cast<std::uint8_t>(signature[0]);
  std::vector<TypeRecord*> items;
  std::size_t at = 1;
  for (std::uint32_t i = 0; i <= count; ++i) {
    const std::optional<TypeRecord*> item = CldcSignatureItem(signature, at);
    // A signature cut short types nothing.
    if (!item) return WithoutArguments(std::move(name));
    items.push_back(*item);
  }
  MethodName text(std::move(name));
  text.Open();
  for (std::uint32_t i = 0; i < count; ++i) text.Argument(items[i]);
  text.Close();
  return {text.Text(), JAVA_MethodPrototype(items.back())};
}

// ---- J2ME_CDC ----------------------------------------------------------------------------------

TypeRecord* CdcClassByIndex(std::uint32_t index) {
  AddressValue entry{};
  const JavaVmConfig& config = JAVA_Config();
  if (JAVA_CdcSegmentEntry(config.fieldTypes, index, 16, kLookupChainMax, entry) == JavaSegmentFind::Found) {
    const auto e = ReadBytes<16>(entry);
    const std::uint32_t package = W(e, 8);
    const std::uint32_t className = W(e, 12);
    const std::uint32_t packageName = package ? ReadWord(At(package, entry)) : 0;
    if (package && packageName && className)
      return ClassReference(Dotted(CString(At(packageName, entry))) + "." + CString(At(className, entry)));
  }
  DIAG_Printf("field type %u not found", index);
  return ClassReference(kUnknownName);
}

// The method type of the index: the return type first, then the
// arguments; none (with its diagnostic line) when the type cannot be had.
std::optional<std::vector<TypeRecord*>> CdcMethodTypes(std::uint32_t index) {
  AddressValue entry{};
  const char* missing = nullptr;
  switch (JAVA_CdcSegmentEntry(JAVA_Config().methodTypes, index, 16, kMethodTypeSegmentsMax, entry)) {
    case JavaSegmentFind::Found: break;
    case JavaSegmentFind::OutOfSegment: missing = "out of segment"; break;
    case JavaSegmentFind::EndOfChain: missing = "end of chain"; break;
    case JavaSegmentFind::TooLongChain: missing = "too long chain"; break;
  }
  if (missing) {
    DIAG_Printf("method type 0x%04x not found (%s)", index, missing);
    return std::nullopt;
  }
  const auto e = ReadBytes<16>(entry);
  const std::uint64_t arguments = W(e, 4);
  const std::uint64_t words = (arguments + 9) / 8;
  if (words * 4 > 252) {
    DIAG_Printf("method prototype %u too long", index);
    return std::nullopt;
  }
  std::vector<std::uint32_t> codeWords;
  if (arguments + 2 <= 8) {
    codeWords.push_back(W(e, 8));
  } else {
    const AddressValue block = At(W(e, 8), entry);
    for (std::uint32_t i = 0; i < words; ++i) codeWords.push_back(ReadWord(block, 8 + 4 * i));
  }
  std::vector<std::uint32_t> codes;
  for (std::uint32_t w : codeWords) {
    bool ended = false;
    for (int k = 0; k < 8 && !ended; ++k) {
      const std::uint32_t code = (w >> (4 * k)) & 0xF;
      if (code == 0) ended = true;
      else codes.push_back(code);
    }
    if (ended) break;
  }
  const auto classCodes = static_cast<std::uint32_t>(std::count(codes.begin(), codes.end(), 11u));
  if (classCodes * 2 > 254) {
    DIAG_Printf("method prototype %u too long", index);
    return std::nullopt;
  }
  std::vector<std::uint32_t> details;
  if (classCodes < 3) {
    details = {H(e, 12), H(e, 14)};
  } else {
    const AddressValue at = At(W(e, 12), entry);
    for (std::uint32_t i = 0; i < classCodes; ++i) details.push_back(JAVA_Half(ReadBytes<2>(at, 2 * i).data(), 0));
  }
  std::vector<TypeRecord*> types;
  std::size_t detail = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    TypeRecord* type = nullptr;
    if (codes[i] == 11) type = JAVA_CdcTypeByIndex(details[detail++]);
    else if (codes[i] > 1) type = JAVA_CdcTypeByIndex(codes[i]);
    if (i == 0) types.push_back(type ? type : JAVA_BasicType(BasicType::Void));
    else if (type) types.push_back(type);
  }
  if (types.empty()) types.push_back(JAVA_BasicType(BasicType::Void));
  return types;
}

Method CdcMethod(std::string name, std::uint32_t typeIndex) {
  const std::optional<std::vector<TypeRecord*>> types = CdcMethodTypes(typeIndex);
  if (!types) return WithoutArguments(std::move(name));
  MethodName text(std::move(name));
  text.Open();
  for (std::size_t i = 1; i < types->size(); ++i) text.Argument((*types)[i]);
  text.Close();
  return {text.Text(), JAVA_MethodPrototype(types->front())};
}

// Entry i of a field or method array: the array's header and a further
// header after every 256 entries.
std::uint32_t CdcArrayEntry(std::uint32_t array, std::uint32_t size, std::uint32_t i) {
  return array + 4 + size * i + 4 * (i / 256);
}

// The line records and locals of a method from the tables behind its
// byte code.
void CdcMethodTables(const AddressValue& descriptor, const std::array<std::uint8_t, 20>& d, ModuleRecord* module,
                     SymbolRecord* block) {
  const std::uint32_t code = descriptor.offset + 20;
  const std::uint32_t lines = H(d, 16);
  const std::uint32_t locals = H(d, 18);
  const std::uint32_t lineTable = code + ((H(d, 10) + 3) & ~3u) + 8 * H(d, 8);
  const std::uint32_t localTable = lineTable + 4 * lines;
  if (SourceFileRecord* source = module->primarySource) {
    LineRecord* last = nullptr;
    for (std::uint32_t i = 0; i < lines; ++i) {
      const auto e = ReadBytes<4>(At(lineTable + 4 * i, descriptor));
      last = JAVA_AddLine(source, code + H(e, 0), H(e, 2));
    }
    if (last) last->end = block->end;
  }
  SymbolRecord* previous = block;
  for (std::uint32_t i = 0; i < locals; ++i) {
    const auto e = ReadBytes<12>(At(localTable + 12 * i, descriptor));
    const std::uint32_t key = W(e, 8);
    const std::string name = JAVA_CdcNameByIndex(key >> 16);
    TypeRecord* type = JAVA_CdcTypeByIndex(key & 0xFFFF);
    previous = JAVA_AddLocal(block, previous, {name, type, 4 * H(e, 4), code + H(e, 0), H(e, 2)});
  }
}

// ---- KAFFE -------------------------------------------------------------------------------------

// The method's name with its argument list and its prototype from the
// method descriptor.
Method KaffeMethod(std::string name, std::string signature) {
  char* p = signature.data();
  if (*p != '(') return WithoutArguments(std::move(name));
  ++p;
  MethodName text(std::move(name));
  text.Open();
  while (*p && *p != ')') {
    char* before = p;
    TypeRecord* type = JAVA_ParseSignature(&p, kJavaKaffeArrayWord);
    if (p == before) break;
    text.Argument(type);
  }
  if (*p != ')') return {text.Text(), JAVA_BasicType(BasicType::Void)};
  ++p;
  text.Close();
  return {text.Text(), JAVA_MethodPrototype(JAVA_ParseSignature(&p, kJavaKaffeArrayWord))};
}

// The line records and locals of a method from its tables; false when a
// limit ends the class.
bool KaffeMethodTables(const AddressValue& classAddress, const std::array<std::uint8_t, 60>& m,
                       const std::array<std::uint8_t, 164>& c, const std::string& className, ModuleRecord* module,
                       SymbolRecord* block) {
  const std::uint32_t code = W(m, 24);
  if (const std::uint32_t lineTable = W(m, 36)) {
    const AddressValue t = At(lineTable, classAddress);
    const std::uint32_t count = ReadWord(t);
    if (count > kKaffeEntriesMax) {
      DIAG_Printf("too many lines in class %s", className.c_str());
      return false;
    }
    if (SourceFileRecord* source = module->primarySource) {
      LineRecord* last = nullptr;
      for (std::uint32_t i = 0; i < count; ++i) {
        const auto e = ReadBytes<8>(t, 4 + 8 * i);
        last = JAVA_AddLine(source, code + W(e, 4), W(e, 0));
      }
      if (last) last->end = block->end;
    }
  }
  if (const std::uint32_t localTable = W(m, 40)) {
    const AddressValue t = At(localTable, classAddress);
    const std::uint32_t count = ReadWord(t);
    if (count > kKaffeEntriesMax) {
      DIAG_Printf("too many locals in class %s", className.c_str());
      return false;
    }
    const std::uint32_t poolSize = W(c, 56);
    const AddressValue pool = At(W(c, 64), classAddress);
    SymbolRecord* previous = block;
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto e = ReadBytes<12>(t, 4 + 12 * i);
      const std::uint32_t nameIndex = H(e, 6);
      const std::uint32_t typeIndex = H(e, 8);
      if (nameIndex >= poolSize || typeIndex >= poolSize) {
        DIAG_Printf("%s", nameIndex >= poolSize ? "bad local name" : "bad local type");
        return false;
      }
      const std::string name = CountedName(At(ReadWord(pool, 4 * nameIndex), classAddress), 8);
      TypeRecord* type = JAVA_KaffeTypeAt(At(ReadWord(pool, 4 * typeIndex), classAddress));
      previous = JAVA_AddLocal(block, previous, {name, type, 8 * H(e, 10), code + W(e, 0), H(e, 4)});
    }
  }
  return true;
}

// ---- The reader of the load commands -------------------------------------------------------

void LoadClassOfKind(const AddressValue& classAddress) {
  switch (JAVA_MachineKind()) {
    case JavaVmKind::J2ME_CLDC: JAVA_LoadClassCldc(classAddress); break;
    case JavaVmKind::J2ME_CDC: JAVA_LoadClassCdc(classAddress); break;
    case JavaVmKind::KAFFE: JAVA_LoadClassKaffe(classAddress); break;
    case JavaVmKind::PEARL90: break;
  }
}

void WalkClassesOfKind() {
  const JavaWalkResult result =
      JAVA_WalkClasses([](const JavaClassFound& found) { LoadClassOfKind(found.address); }, JAVA_Diagnostics());
  if (result == JavaWalkResult::ReadFailed) JAVA_ReadFailed();
}

}  // namespace

TypeRecord* JAVA_CldcTypeByKey(std::uint32_t key) {
  key &= 0xFFFF;
  const std::uint32_t depth = (key >> kDepthShift) == 7 ? 0 : key >> kDepthShift;
  const std::uint32_t type = key & kTypeBits;
  TypeRecord* t = type >= kFirstClassKey ? CldcClassByKey(type) : BasicByLetter(static_cast<char>(type));
  return WithDepth(t, depth);
}

TypeRecord* JAVA_CdcTypeByIndex(std::uint32_t index) {
  index &= 0xFFFF;
  const std::uint32_t depth = index >> kDepthShift;
  if (depth == 7) {
    DIAG_Printf("unsupported large array");
    return JAVA_BasicType(BasicType::Void);
  }
  static constexpr char kLetters[] = "VISCJBFDZ";  // codes 2 to 10
  const std::uint32_t type = index & kTypeBits;
  TypeRecord* t = type >= 2 && type <= 10 ? BasicByLetter(kLetters[type - 2]) : CdcClassByIndex(type);
  return WithDepth(t, depth);
}

TypeRecord* JAVA_KaffeTypeAt(const AddressValue& address) {
  std::string descriptor = CountedName(address, 8);
  char* cursor = descriptor.data();
  return JAVA_ParseSignature(&cursor, kJavaKaffeArrayWord);
}

void JAVA_LoadClassCldc(const AddressValue& classAddress) {
  const auto s = ReadBytes<56>(classAddress);
  std::string className;
  if (!JAVA_CldcClassName(W(s, 8), W(s, 12), className)) JAVA_ReadFailed();
  if (JAVA_IsClassLoaded(className, classAddress.offset)) return;
  ModuleRecord* module = JAVA_AddClassModule(className, classAddress.offset);

  const AddressValue fieldTable = At(W(s, 32), classAddress);
  const std::uint32_t fieldCount = fieldTable.offset ? ReadWord(fieldTable) : 0;
  if (fieldCount > kCldcEntriesMax) {
    DIAG_Printf("too many fields in class %s", className.c_str());
    return;
  }
  std::vector<std::string> names;
  names.reserve(fieldCount);
  std::vector<JavaField> fields;
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    const auto e = ReadBytes<16>(fieldTable, 4 + 16 * i);
    const std::uint32_t key = W(e, 0);
    const std::uint32_t offset = W(e, 12);
    names.push_back(JAVA_CldcNameByKey(key >> 16));
    fields.push_back({names.back(), JAVA_CldcTypeByKey(key & 0xFFFF), static_cast<std::uint16_t>(W(e, 4)),
                      64 + 32 * offset, offset});
  }
  JAVA_CompleteClassType(JAVA_ClassTypeByName(className.data(), className.size()), 4 * H(s, 48) + 8,
                         JavaObjectHeader::J2me, fields, module, classAddress.access);

  const AddressValue methodTable = At(W(s, 36), classAddress);
  const std::uint32_t methodCount = methodTable.offset ? ReadWord(methodTable) : 0;
  if (methodCount > kCldcEntriesMax) {
    DIAG_Printf("too many nmethods in class %s", className.c_str());
    return;
  }
  std::vector<SymbolRecord*> blocks;
  for (std::uint32_t j = 0; j < methodCount; ++j) {
    const auto e = ReadBytes<32>(methodTable, 4 + 32 * j);
    if (W(e, 20) & (kNative | kAbstract)) {
      blocks.push_back(nullptr);
      continue;
    }
    const std::uint32_t key = W(e, 0);
    Method method = CldcMethod(JAVA_CldcNameByKey(key >> 16), JAVA_CldcNameByKey(key & 0xFFFF));
    JAVA_PrefixClassName(method.name, className);
    blocks.push_back(JAVA_AddMethod(module, method.name, W(e, 4), H(e, 16), method.prototype));
  }
  JAVA_ReadClassFile(className, blocks, module);
}

void JAVA_LoadClassCdc(const AddressValue& classAddress) {
  const bool diag = JAVA_Diagnostics();
  if (diag) DIAG_Printf("loading class at %08x", classAddress.offset);
  const auto b = ReadBytes<84>(classAddress);
  if (W(b, 52) == 0) return;
  const std::string slashed = CString(At(W(b, 52), classAddress));
  const std::string className = Dotted(slashed);
  if (JAVA_IsClassLoaded(className, classAddress.offset)) return;
  ModuleRecord* module = JAVA_AddClassModule(className, classAddress.offset);
  if (diag) DIAG_Printf("  classname: %s", className.c_str());
  ClassSource(module, W(b, 72), PackageDirectory(slashed), classAddress);

  const std::uint32_t fieldCount = H(b, 36);
  if (diag) DIAG_Printf("  fields: %u", fieldCount);
  const std::uint32_t staticData = W(b, 28);
  std::vector<std::string> names;
  names.reserve(fieldCount);
  std::vector<JavaField> fields;
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    const auto e = ReadBytes<8>(At(CdcArrayEntry(W(b, 24), 8, i), classAddress));
    const std::uint32_t key = W(e, 0);
    const std::uint32_t offset = H(e, 6);
    names.push_back(JAVA_CdcNameByIndex(key >> 16));
    fields.push_back({names.back(), JAVA_CdcTypeByIndex(key & 0xFFFF), e[4], 32 * offset, staticData + 4 * offset});
  }
  JAVA_CompleteClassType(JAVA_ClassTypeByName(className.data(), className.size()), H(b, 44), JavaObjectHeader::J2me,
                         fields, module, classAddress.access);

  const std::uint32_t methodCount = H(b, 34);
  if (diag) DIAG_Printf("  methods: %u", methodCount);
  for (std::uint32_t i = 0; i < methodCount; ++i) {
    const auto e = ReadBytes<16>(At(CdcArrayEntry(W(b, 20), 16, i), classAddress));
    if (e[8] >= 64) continue;
    const std::uint32_t key = W(e, 0);
    Method method = CdcMethod(JAVA_CdcNameByIndex(key >> 16), key & 0xFFFF);
    JAVA_PrefixClassName(method.name, className);
    const AddressValue descriptor = At(W(e, 12), classAddress);
    const auto d = ReadBytes<20>(descriptor);
    SymbolRecord* block = JAVA_AddMethod(module, method.name, descriptor.offset + 20, H(d, 10), method.prototype);
    CdcMethodTables(descriptor, d, module, block);
  }
}

void JAVA_LoadClassKaffe(const AddressValue& classAddress) {
  JAVA_BasicType(BasicType::Bool)->size = 1;
  const auto c = ReadBytes<164>(classAddress);
  const std::string slashed = CountedName(At(W(c, 36), classAddress), 8);
  const std::string className = Dotted(slashed);
  if (JAVA_IsClassLoaded(className, classAddress.offset)) return;
  ModuleRecord* module = JAVA_AddClassModule(className, classAddress.offset);
  ClassSource(module, W(c, 44), PackageDirectory(slashed), classAddress);

  const std::uint32_t fieldCount = H(c, 84);
  if (fieldCount > kKaffeEntriesMax) {
    DIAG_Printf("too many fields in class %s", className.c_str());
    return;
  }
  std::vector<std::string> names;
  names.reserve(fieldCount);
  std::vector<JavaField> fields;
  const AddressValue fieldArray = At(W(c, 76), classAddress);
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    const auto e = ReadBytes<24>(fieldArray, 24 * i);
    const std::uint32_t offset = W(e, 20);
    names.push_back(CountedName(At(W(e, 4), classAddress), 8));
    fields.push_back({names.back(), JAVA_KaffeTypeAt(At(W(e, 8), classAddress)), static_cast<std::uint16_t>(H(e, 16)),
                      8 * offset, offset});
  }
  JAVA_CompleteClassType(JAVA_ClassTypeByName(className.data(), className.size()), W(c, 80), JavaObjectHeader::Kaffe,
                         fields, module, classAddress.access);

  const std::uint32_t methodCount = H(c, 72);
  if (methodCount > kKaffeEntriesMax) {
    DIAG_Printf("too many nmethods in class %s", className.c_str());
    return;
  }
  const AddressValue methodArray = At(W(c, 68), classAddress);
  for (std::uint32_t i = 0; i < methodCount; ++i) {
    const auto m = ReadBytes<60>(methodArray, 60 * i);
    if ((W(m, 8) & (kNative | kAbstract)) || W(m, 24) == 0) continue;
    const std::string name = CountedName(At(W(m, 0), classAddress), 8);
    const std::uint32_t signature = ReadWord(At(W(m, 4), classAddress));
    Method method = KaffeMethod(name, CountedName(At(signature, classAddress), 8));
    JAVA_PrefixClassName(method.name, className);
    SymbolRecord* block = JAVA_AddMethod(module, method.name, W(m, 24), W(m, 28), method.prototype);
    if (!KaffeMethodTables(classAddress, m, c, className, module, block)) return;
  }
}

void JAVA_InstallVmReader() {
  JAVA_SetVmReader({&LoadClassOfKind, &WalkClassesOfKind, &JAVA_CurrentClassRegister});
}
