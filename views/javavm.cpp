#include "views/javavm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/litecache.h"
#include "symbols/ldjava.h"
#include "symbols/symrec.h"
#include "window/scr.h"

namespace {

JavaVmConfig g_config;
void ConfigReset() { g_config = JavaVmConfig{}; }
KvnResetRegistration g_configReset(ConfigReset);

constexpr std::uint32_t kPrefetch = 512;
constexpr std::uint32_t kNameMax = 255;
constexpr std::uint32_t kLookupChainMax = 100;
constexpr std::uint32_t kCStringMax = 256;
constexpr std::uint32_t kCStringPiece = 32;
constexpr const char* kTooLongName = "too long name";
constexpr const char* kUnknownName = "unknown name";
// Buckets without classes are passed without a look at the user break;
// it is asked after this many of them.
constexpr std::uint32_t kBucketsPerBreakCheck = 256;

// Reads n bytes at base + offset (the base's access word) through the
// target-memory cache.
bool Fetch(const AddressValue& base, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n) {
  AddressValue a{base.offset + offset, base.access};
  return LITECACHE_Fetch(&a, buffer, n, kPrefetch) == 1;
}

std::uint32_t Half(const std::uint8_t* b, std::size_t at) {
  return EMU_IsLittleEndian() ? static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8))
                              : static_cast<std::uint32_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t Word(const std::uint8_t* b, std::size_t at) {
  return EMU_IsLittleEndian() ? (Half(b, at) | (Half(b, at + 2) << 16)) : ((Half(b, at) << 16) | Half(b, at + 2));
}

bool FetchWord(const AddressValue& base, std::uint32_t offset, std::uint32_t& value) {
  std::uint8_t b[4];
  if (!Fetch(base, offset, b, 4)) return false;
  value = Word(b, 0);
  return true;
}

AddressValue At(std::uint32_t offset, const AddressValue& like) { return AddressValue{offset, like.access}; }

std::string Dotted(std::string name) {
  std::replace(name.begin(), name.end(), '/', '.');
  return name;
}

// Whether the user asked for a break; shows "interrupted" when so.
bool Interrupted() {
  if (!WIN_CheckBreak()) return false;
  WIN_ErrInterrupted();
  return true;
}

void ChainEnds(const char* what, std::uint32_t head) {
  DIAG_Printf("%s at %08x does not end after %u entries", what, head, kJavaChainLimit);
}

// ---- J2ME_CLDC ---------------------------------------------------------------------------------

JavaWalkResult WalkCldc(const JavaClassSink& sink) {
  std::uint32_t table = 0;
  if (!FetchWord(g_config.classes, 0, table)) return JavaWalkResult::ReadFailed;
  if (table == 0) return JavaWalkResult::Done;
  const AddressValue t = At(table, g_config.classes);
  std::uint8_t header[8];
  if (!Fetch(t, 0, header, sizeof header)) return JavaWalkResult::ReadFailed;
  const std::uint32_t buckets = Word(header, 0);
  const std::int32_t counted = static_cast<std::int32_t>(Word(header, 4));
  const std::uint32_t total = counted <= 0 ? 1u : static_cast<std::uint32_t>(counted);
  const char* status = "loading classes...";
  WIN_StatusText(0, status);
  std::uint32_t found = 0;
  for (std::uint32_t b = 0; b < buckets; ++b) {
    if (b % kBucketsPerBreakCheck == kBucketsPerBreakCheck - 1 && Interrupted()) return JavaWalkResult::Interrupted;
    std::uint32_t cls = 0;
    if (!FetchWord(t, 8 + 4 * b, cls)) return JavaWalkResult::ReadFailed;
    const std::uint32_t head = cls;
    for (std::uint32_t n = 0; cls != 0; ++n) {
      if (n == kJavaChainLimit) {
        ChainEnds("class chain", head);
        break;
      }
      std::array<std::uint8_t, 56> s{};
      const AddressValue c = At(cls, g_config.classes);
      if (!Fetch(c, 0, s.data(), static_cast<std::uint32_t>(s.size()))) return JavaWalkResult::ReadFailed;
      JavaClassFound f{c, {}};
      if (!JAVA_CldcClassName(Word(s.data(), 8), Word(s.data(), 12), f.name)) return JavaWalkResult::ReadFailed;
      sink(f);
      ++found;
      WIN_SetProgress(static_cast<int>(std::min<std::uint64_t>(200, 200ull * found / total)), status);
      if (Interrupted()) break;
      cls = Word(s.data(), 16);
    }
  }
  return JavaWalkResult::Done;
}

// ---- J2ME_CDC ----------------------------------------------------------------------------------

// One class block: its name; false on a failed read, true with an empty
// name for a block without one.
bool CdcClass(const AddressValue& block, bool diag, JavaClassFound& f) {
  if (diag) DIAG_Printf("loading class at %08x", block.offset);
  std::array<std::uint8_t, 84> b{};
  if (!Fetch(block, 0, b.data(), static_cast<std::uint32_t>(b.size()))) return false;
  f = JavaClassFound{block, {}};
  const std::uint32_t name = Word(b.data(), 52);
  if (name == 0) return true;
  if (!JAVA_ReadCString(At(name, block), f.name)) return false;
  f.name = Dotted(f.name);
  if (diag) DIAG_Printf("  classname: %s", f.name.c_str());
  return true;
}

JavaWalkResult WalkCdcRom(const JavaClassSink& sink, bool diag) {
  std::uint32_t count = 0;
  if (g_config.classes.offset == 0 || g_config.romClassCount.offset == 0 ||
      !FetchWord(g_config.romClassCount, 0, count))
    return JavaWalkResult::Done;
  const char* status = "loading ROM classes...";
  WIN_StatusText(0, status);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t block = 0;
    if (!FetchWord(g_config.classes, 16 * i + 8, block)) return JavaWalkResult::ReadFailed;
    JavaClassFound f;
    if (!CdcClass(At(block, g_config.classes), diag, f)) return JavaWalkResult::ReadFailed;
    if (!f.name.empty()) sink(f);
    WIN_SetProgress(static_cast<int>(200ull * i / count), status);
    if (Interrupted()) return JavaWalkResult::Interrupted;
  }
  return JavaWalkResult::Done;
}

// The slots of the root stack that one walk reads at most: frames and chunks
// are bounded one by one, and their slot areas together by this.
constexpr std::uint32_t kRootSlotBudget = 16 * kJavaChainLimit;

// The slots from high down to low (both inclusive): each that holds a class
// block is read.  False ends the walk.
bool CdcSlots(std::uint32_t high, std::uint32_t low, const JavaClassSink& sink, bool diag, JavaWalkResult& result,
              std::uint32_t& budget) {
  if (high < low) return true;
  if ((high - low) / 4 >= budget) {
    DIAG_Printf("root stack walk ends after %u slots", kRootSlotBudget - budget);
    return false;
  }
  budget -= (high - low) / 4 + 1;
  for (std::uint32_t h = high;; h -= 4) {
    std::uint32_t slot = 0;
    if (!FetchWord(At(h, g_config.roots), 0, slot)) return false;
    if (slot != 0 && (slot & 1) == 0) {
      JavaClassFound f;
      if (!CdcClass(At(slot, g_config.roots), diag, f)) return false;
      if (!f.name.empty()) sink(f);
      WIN_SetProgress(-1, "loading dynamic classes...");
      if (Interrupted()) {
        result = JavaWalkResult::Interrupted;
        return false;
      }
    }
    if (h - low < 4) break;
  }
  return true;
}

JavaWalkResult WalkCdcDynamic(const JavaClassSink& sink, bool diag) {
  if (g_config.roots.offset == 0) return JavaWalkResult::Done;
  std::array<std::uint8_t, 256> roots{};
  if (!Fetch(g_config.roots, 0, roots.data(), static_cast<std::uint32_t>(roots.size()))) return JavaWalkResult::Done;
  WIN_StatusText(-1, "loading dynamic classes...");
  std::uint32_t chunk = Word(roots.data(), 236);
  std::uint32_t frame = Word(roots.data(), 252);
  JavaWalkResult result = JavaWalkResult::Done;
  std::uint32_t budget = kRootSlotBudget;
  for (std::uint32_t frames = 0; frame != 0; ++frames) {
    if (frames == kJavaChainLimit) {
      ChainEnds("frame chain", Word(roots.data(), 252));
      return result;
    }
    std::array<std::uint8_t, 24> f{};
    if (!Fetch(At(frame, g_config.roots), 0, f.data(), static_cast<std::uint32_t>(f.size()))) return result;
    const std::uint32_t previous = Word(f.data(), 0);
    std::uint32_t h = Word(f.data(), 8);
    for (std::uint32_t chunks = 0;; ++chunks) {
      if (chunks == kJavaChainLimit) {
        ChainEnds("chunk chain", chunk);
        return result;
      }
      std::array<std::uint8_t, 12> c{};
      if (chunk == 0 || !Fetch(At(chunk, g_config.roots), 0, c.data(), static_cast<std::uint32_t>(c.size())))
        return result;
      if (chunks > 0) h = Word(c.data(), 8);
      h -= 4;
      if (frame >= chunk + 12 && frame < Word(c.data(), 8)) break;
      if (!CdcSlots(h, chunk + 12, sink, diag, result, budget)) return result;
      chunk = Word(c.data(), 0);
    }
    if (!CdcSlots(h, frame + 24, sink, diag, result, budget)) return result;
    if ((previous & 3) == 3) {
      DIAG_Printf("cannot handle special frame");
      return result;
    }
    frame = previous & ~3u;
  }
  return result;
}

JavaWalkResult WalkCdc(const JavaClassSink& sink, bool diag) {
  if (diag) DIAG_Printf("loading rom classes");
  const JavaWalkResult rom = WalkCdcRom(sink, diag);
  if (rom != JavaWalkResult::Done) return rom;
  if (diag) DIAG_Printf("loading dynamic classes");
  return WalkCdcDynamic(sink, diag);
}

// ---- KAFFE -------------------------------------------------------------------------------------

JavaWalkResult WalkKaffe(const JavaClassSink& sink) {
  if (g_config.classes.offset == 0) return JavaWalkResult::Done;
  const char* status = "loading classes...";
  WIN_StatusText(0, status);
  const std::int32_t counted = static_cast<std::int32_t>(g_config.bucketCount);
  const std::uint32_t buckets = counted < 0 ? 1u : static_cast<std::uint32_t>(counted);
  for (std::uint32_t b = 0; b < buckets; ++b) {
    if (b % kBucketsPerBreakCheck == kBucketsPerBreakCheck - 1 && Interrupted()) return JavaWalkResult::Interrupted;
    std::uint32_t entry = 0;
    if (!FetchWord(g_config.classes, 4 * b, entry)) return JavaWalkResult::ReadFailed;
    const std::uint32_t head = entry;
    for (std::uint32_t n = 0; entry != 0; ++n) {
      if (n == kJavaChainLimit) {
        ChainEnds("class entry chain", head);
        break;
      }
      std::array<std::uint8_t, 92> e{};
      if (!Fetch(At(entry, g_config.classes), 0, e.data(), static_cast<std::uint32_t>(e.size())))
        return JavaWalkResult::ReadFailed;
      const std::uint32_t cls = Word(e.data(), 88);
      if (Word(e.data(), 80) > 3 && cls != 0) {
        std::array<std::uint8_t, 164> c{};
        const AddressValue ca = At(cls, g_config.classes);
        if (!Fetch(ca, 0, c.data(), static_cast<std::uint32_t>(c.size()))) return JavaWalkResult::ReadFailed;
        JavaClassFound f{ca, {}};
        if (!JAVA_ReadCountedName(At(Word(c.data(), 36), ca), 8, f.name)) return JavaWalkResult::ReadFailed;
        f.name = Dotted(f.name);
        sink(f);
        if (Interrupted()) break;
      }
      entry = Word(e.data(), 0);
    }
  }
  return JavaWalkResult::Done;
}

}  // namespace

JavaVmConfig& JAVA_Config() { return g_config; }

bool JAVA_ReadCountedName(const AddressValue& address, std::uint32_t lengthAt, std::string& name) {
  std::uint8_t b[2];
  if (!Fetch(address, lengthAt, b, 2)) return false;
  const std::uint32_t length = Half(b, 0);
  if (length > kNameMax) {
    DIAG_Printf("%s", kTooLongName);
    name = kTooLongName;
    return true;
  }
  std::vector<std::uint8_t> text(length);
  if (length && !Fetch(address, lengthAt + 4, text.data(), length)) return false;
  name.assign(text.begin(), text.end());
  return true;
}

bool JAVA_ReadCString(const AddressValue& address, std::string& name) {
  std::string text;
  for (std::uint32_t at = 0; at < kCStringMax; at += kCStringPiece) {
    std::uint8_t piece[kCStringPiece];
    if (!Fetch(address, at, piece, kCStringPiece)) return false;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(piece, 0, kCStringPiece));
    if (zero) {
      text.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(zero - piece));
      name = text;
      return true;
    }
    text.append(reinterpret_cast<const char*>(piece), kCStringPiece);
  }
  DIAG_Printf("%s", kTooLongName);
  name = kTooLongName;
  return true;
}

std::string JAVA_CldcNameByKey(std::uint32_t key) {
  std::uint32_t table = 0;
  if (!FetchWord(g_config.names, 0, table) || table == 0) return kUnknownName;
  const AddressValue t = At(table, g_config.names);
  std::uint32_t buckets = 0;
  if (!FetchWord(t, 0, buckets) || buckets == 0) return kUnknownName;
  std::uint32_t entry = 0;
  if (!FetchWord(t, 8 + 4 * (key % buckets), entry)) return kUnknownName;
  for (std::uint32_t n = 0; entry != 0 && n < kLookupChainMax; ++n) {
    std::uint8_t e[8];
    const AddressValue ea = At(entry, g_config.names);
    if (!Fetch(ea, 0, e, sizeof e)) return kUnknownName;
    if (Half(e, 6) == (key & 0xFFFFu)) {
      std::string name;
      return JAVA_ReadCountedName(ea, 4, name) ? name : kUnknownName;
    }
    entry = Word(e, 0);
  }
  return kUnknownName;
}

bool JAVA_CldcClassName(std::uint32_t packageAddress, std::uint32_t classAddress, std::string& name) {
  std::string cls;
  if (!JAVA_ReadCountedName(At(classAddress, g_config.classes), 4, cls)) return false;
  if (packageAddress == 0) {
    name = cls;
    return true;
  }
  std::string package;
  if (!JAVA_ReadCountedName(At(packageAddress, g_config.classes), 4, package)) return false;
  name = Dotted(package) + "." + cls;
  return true;
}

std::string JAVA_CdcNameByIndex(std::uint32_t index) {
  AddressValue segment = g_config.names;
  for (std::uint32_t n = 0; segment.offset != 0 && n < kLookupChainMax; ++n) {
    std::array<std::uint8_t, 20> s{};
    if (!Fetch(segment, 0, s.data(), static_cast<std::uint32_t>(s.size()))) break;
    const std::uint32_t first = Word(s.data(), 0);
    if (index < first) break;
    if (index - first < Word(s.data(), 12)) {
      std::uint32_t text = 0;
      std::string name;
      if (FetchWord(segment, 20 + 8 * (index - first) + 4, text) && JAVA_ReadCString(At(text, segment), name))
        return name;
      break;
    }
    const std::uint32_t link = Word(s.data(), 16);
    std::uint32_t next = 0;
    if (link == 0 || !FetchWord(At(link, segment), 0, next)) break;
    segment = At(next, segment);
  }
  DIAG_Printf("name %u not found", index);
  return kUnknownName;
}

JavaWalkResult JAVA_WalkClasses(const JavaClassSink& sink, bool diag) {
  switch (JAVA_MachineKind()) {
    case JavaVmKind::J2ME_CLDC: return WalkCldc(sink);
    case JavaVmKind::J2ME_CDC: return WalkCdc(sink, diag);
    case JavaVmKind::KAFFE: return WalkKaffe(sink);
    case JavaVmKind::PEARL90: break;
  }
  return JavaWalkResult::Done;
}

// ---- Java.CONFIG -------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kArgOptionalAddress = kParAddress | kAdrEmpty | kAdrSimple;

// An optional address argument with the data access class.
void AddressArg(AddressValue& slot) {
  if (CBF_GetAddressArgument(kArgOptionalAddress) == static_cast<int>(kAdrEmpty)) return;
  AddressValue a = EMU_ResultAddress(0);
  EMU_ResolveDataAccess(&a);
  slot = a;
}

}  // namespace

int JAVA_CmdConfig(std::uintptr_t value) {
  JavaVmConfig c = g_config;
  for (AddressValue* a : {&c.names, &c.classes, &c.methodTypes, &c.fieldTypes, &c.romClassCount, &c.roots})
    a->access = 0;
  c.bucketCount = 0;
  const auto kind = static_cast<JavaVmKind>(value);
  switch (kind) {
    case JavaVmKind::J2ME_CLDC:
      AddressArg(c.names);
      AddressArg(c.classes);
      break;
    case JavaVmKind::J2ME_CDC:
      for (AddressValue* a : {&c.names, &c.methodTypes, &c.fieldTypes, &c.classes, &c.romClassCount, &c.roots})
        AddressArg(*a);
      break;
    case JavaVmKind::KAFFE:
      AddressArg(c.classes);
      if (CBF_ValueArg(" <buckets> ") != static_cast<int>(kParEmpty))
        c.bucketCount = static_cast<std::uint32_t>(CBF_ArgResult().value);
      break;
    case JavaVmKind::PEARL90: break;
  }
  CBF_EndOfArgs();
  g_config = c;
  JAVA_SetMachineKind(kind);
  return 1;
}

CommandEntry JAVA_ConfigTable[] = {
    {kCmdKeyword, nullptr, "J2ME_CLDC", "J2ME_CLDC", 0, &JAVA_CmdConfig, nullptr},
    {kCmdKeyword, nullptr, "J2ME_CDC", "J2ME_CDC ", 2, &JAVA_CmdConfig, nullptr},
    {kCmdKeyword, nullptr, "KAFFE", "  KAFFE  ", 3, &JAVA_CmdConfig, nullptr},
    {kCmdKeyword, nullptr, "PEARL90", " PEARL90 ", 1, &JAVA_CmdConfig, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- J2ME_CLDC class structures ----------------------------------------------------------------

namespace {

constexpr std::uint32_t kCldcArgumentsMax = 50;
constexpr std::size_t kMethodNameMax = 510;
constexpr std::uint32_t kAccNative = 0x0100;
constexpr std::uint32_t kAccAbstract = 0x0400;

// A failed read ends the load with the pending emulator error.
void FetchOrRaise(const AddressValue& base, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n) {
  if (!Fetch(base, offset, buffer, n)) EMU_RaiseLastError();
}
std::uint32_t WordOrRaise(const AddressValue& base, std::uint32_t offset) {
  std::uint32_t v = 0;
  if (!FetchWord(base, offset, v)) EMU_RaiseLastError();
  return v;
}

TypeRecord* BasicTypeOf(char letter) {
  char text[2] = {letter, 0};
  char* cursor = text;
  return JAVA_ParseSignature(&cursor, kJavaArrayWord);
}

// The name a type has in a method's argument list: a reference goes by the
// name of the class or array it refers to.
std::string_view NameOf(const TypeRecord* t) {
  if (t && t->nameLength == 0 && t->kind == kJavaReferenceKind && t->first)
    t = static_cast<const TypeRecord*>(t->first);
  return t ? std::string_view(t->name, t->nameLength) : "void";
}

}  // namespace

TypeRecord* JAVA_CldcTypeByKey(std::uint16_t key) {
  std::uint32_t depth = (key >> 13) & 7u;
  if (depth == 7) depth = 0;
  const std::uint32_t type = key & 0x1FFFu;
  TypeRecord* t = nullptr;
  if (type < 256) {
    const char letter = static_cast<char>(type);
    t = std::strchr("BCDFIJSZV", letter) && letter != 0 ? BasicTypeOf(letter) : BasicTypeOf('V');
  } else {
    const std::uint32_t table = WordOrRaise(g_config.classes, 0);
    const AddressValue tableAt = At(table, g_config.classes);
    const std::uint32_t buckets = table ? WordOrRaise(tableAt, 0) : 0;
    std::uint32_t cls = buckets ? WordOrRaise(tableAt, 8 + 4 * ((type - 256) % buckets)) : 0;
    for (std::uint32_t n = 0; cls != 0 && n < kLookupChainMax; ++n) {
      std::array<std::uint8_t, 24> c{};
      FetchOrRaise(At(cls, g_config.classes), 0, c.data(), static_cast<std::uint32_t>(c.size()));
      if ((Half(c.data(), 22) & 0x1FFFu) == type) {
        std::string name;
        if (!JAVA_CldcClassName(Word(c.data(), 8), Word(c.data(), 12), name)) EMU_RaiseLastError();
        t = JAVA_ReferenceTo(JAVA_ClassTypeByName(name.data(), name.size()));
        break;
      }
      cls = Word(c.data(), 16);
    }
    if (!t) t = JAVA_ClassTypeByName(kUnknownName, std::strlen(kUnknownName));
  }
  if (depth >= 1) {
    if (TypeRecord* array = JAVA_ArrayReference(t, kJavaArrayWord)) t = array;
  }
  return t;
}

void JAVA_LoadClassCldc(const AddressValue& classAddress) {
  std::array<std::uint8_t, 56> s{};
  FetchOrRaise(classAddress, 0, s.data(), static_cast<std::uint32_t>(s.size()));
  std::string className;
  if (!JAVA_CldcClassName(Word(s.data(), 8), Word(s.data(), 12), className)) EMU_RaiseLastError();
  if (JAVA_IsClassLoaded(className, classAddress.offset)) return;
  ModuleRecord* module = JAVA_AddClassModule(className, classAddress.offset);

  // The fields.
  const AddressValue fieldTable = At(Word(s.data(), 32), classAddress);
  const std::uint32_t fieldCount = fieldTable.offset ? WordOrRaise(fieldTable, 0) : 0;
  std::vector<std::string> fieldNames;
  std::vector<JavaField> fields;
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    std::array<std::uint8_t, 16> e{};
    FetchOrRaise(fieldTable, 4 + 16 * i, e.data(), static_cast<std::uint32_t>(e.size()));
    const std::uint32_t key = Word(e.data(), 0);
    fieldNames.push_back(JAVA_CldcNameByKey(key >> 16));
    JavaField f;
    f.type = JAVA_CldcTypeByKey(static_cast<std::uint16_t>(key));
    f.accessFlags = static_cast<std::uint16_t>(Word(e.data(), 4));
    f.bitOffset = 64 + 32 * Word(e.data(), 12);
    f.address = Word(e.data(), 12);
    fields.push_back(f);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].name = fieldNames[i];
  TypeRecord* classType = JAVA_ClassTypeByName(className.data(), className.size());
  JAVA_CompleteClassType(classType, 4 * Half(s.data(), 48) + 8, JavaObjectHeader::J2me, fields, module,
                         classAddress.access);

  // The methods with byte code, each with its argument types in its name.
  const AddressValue methodTable = At(Word(s.data(), 36), classAddress);
  const std::uint32_t methodCount = methodTable.offset ? WordOrRaise(methodTable, 0) : 0;
  std::vector<SymbolRecord*> blocks;
  for (std::uint32_t i = 0; i < methodCount; ++i) {
    std::array<std::uint8_t, 32> e{};
    FetchOrRaise(methodTable, 4 + 32 * i, e.data(), static_cast<std::uint32_t>(e.size()));
    if (Word(e.data(), 20) & (kAccNative | kAccAbstract)) {
      blocks.push_back(nullptr);
      continue;
    }
    const std::uint32_t key = Word(e.data(), 0);
    std::string name = JAVA_CldcNameByKey(key >> 16);
    const std::string signature = JAVA_CldcNameByKey(key & 0xFFFFu);
    const auto byteAt = [&signature](std::size_t i) {
      return i < signature.size() ? static_cast<std::uint8_t>(signature[i]) : std::uint8_t{0};
    };
    const std::uint32_t arguments = byteAt(0);
    TypeRecord* returnType = BasicTypeOf('V');
    if (arguments <= kCldcArgumentsMax) {
      std::string list = "(";
      std::size_t at = 1;
      for (std::uint32_t n = 0; n <= arguments; ++n) {
        const std::uint8_t c = byteAt(at);
        std::uint16_t itemKey = 0;
        if (c >= 'A' && c <= 'Z' && c != 'L') {
          itemKey = c;
          at += 1;
        } else if (c == 'L') {
          itemKey = static_cast<std::uint16_t>(byteAt(at + 1) << 8 | byteAt(at + 2));
          at += 3;
        } else {
          itemKey = static_cast<std::uint16_t>(c << 8 | byteAt(at + 1));
          at += 2;
        }
        TypeRecord* t = JAVA_CldcTypeByKey(itemKey);
        if (n == arguments) {
          returnType = t;
          break;
        }
        const std::string_view typeName = NameOf(t);
        const std::size_t extra = (n ? 1 : 0) + typeName.size();
        if (name.size() + list.size() + extra + 1 <= kMethodNameMax) {
          if (n) list += ",";
          list += typeName;
        }
      }
      name += list + ")";
    }
    JAVA_PrefixClassName(name, className);
    // Beyond the argument limit the method's type is void itself.
    TypeRecord* prototype = arguments <= kCldcArgumentsMax ? JAVA_MethodPrototype(returnType) : returnType;
    blocks.push_back(JAVA_AddMethod(module, name, Word(e.data(), 4), Half(e.data(), 16), prototype));
  }
  JAVA_ReadClassFile(className, blocks, module);
}
