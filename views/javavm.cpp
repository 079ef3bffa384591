#include "views/javavm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/litecache.h"
#include "symbols/load.h"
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

bool Fetch(const AddressValue& base, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n) {
  return JAVA_Fetch(base, offset, buffer, n);
}
std::uint32_t Half(const std::uint8_t* b, std::size_t at) { return JAVA_Half(b, at); }
std::uint32_t Word(const std::uint8_t* b, std::size_t at) { return JAVA_Word(b, at); }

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

// A chain that reaches a structure the walk has passed already runs in a
// circle (or into another chain): it ends there, with a line.
bool SeenBefore(std::unordered_set<std::uint32_t>& seen, const char* what, std::uint32_t head,
                std::uint32_t at) {
  if (seen.insert(at).second) return false;
  DIAG_Printf("%s at %08x comes back to %08x", what, head, at);
  return true;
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
  std::unordered_set<std::uint32_t> seen;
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
      if (SeenBefore(seen, "class chain", head, cls)) break;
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
bool CdcClass(const AddressValue& block, JavaClassFound& f) {
  std::array<std::uint8_t, 84> b{};
  if (!Fetch(block, 0, b.data(), static_cast<std::uint32_t>(b.size()))) return false;
  f = JavaClassFound{block, {}};
  const std::uint32_t name = Word(b.data(), 52);
  if (name == 0) return true;
  if (!JAVA_ReadCString(At(name, block), f.name)) return false;
  f.name = Dotted(f.name);
  return true;
}

JavaWalkResult WalkCdcRom(const JavaClassSink& sink) {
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
    if (!CdcClass(At(block, g_config.classes), f)) return JavaWalkResult::ReadFailed;
    sink(f);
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
bool CdcSlots(std::uint32_t high, std::uint32_t low, const JavaClassSink& sink, JavaWalkResult& result,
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
      if (!CdcClass(At(slot, g_config.roots), f)) return false;
      sink(f);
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

JavaWalkResult WalkCdcDynamic(const JavaClassSink& sink) {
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
      if (!CdcSlots(h, chunk + 12, sink, result, budget)) return result;
      chunk = Word(c.data(), 0);
    }
    if (!CdcSlots(h, frame + 24, sink, result, budget)) return result;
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
  const JavaWalkResult rom = WalkCdcRom(sink);
  if (rom != JavaWalkResult::Done) return rom;
  if (diag) DIAG_Printf("loading dynamic classes");
  return WalkCdcDynamic(sink);
}

// ---- KAFFE -------------------------------------------------------------------------------------

JavaWalkResult WalkKaffe(const JavaClassSink& sink) {
  if (g_config.classes.offset == 0) return JavaWalkResult::Done;
  const char* status = "loading classes...";
  WIN_StatusText(0, status);
  const std::int32_t counted = static_cast<std::int32_t>(g_config.bucketCount);
  const std::uint32_t buckets = counted < 0 ? 1u : static_cast<std::uint32_t>(counted);
  std::unordered_set<std::uint32_t> seen;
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
      if (SeenBefore(seen, "class entry chain", head, entry)) break;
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

bool JAVA_Fetch(const AddressValue& base, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n) {
  AddressValue a{base.offset + offset, base.access};
  return LITECACHE_Fetch(&a, buffer, n, kPrefetch) == 1;
}

std::uint32_t JAVA_Half(const std::uint8_t* b, std::size_t at) {
  return EMU_IsLittleEndian() ? static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8))
                              : static_cast<std::uint32_t>((b[at] << 8) | b[at + 1]);
}

std::uint32_t JAVA_Word(const std::uint8_t* b, std::size_t at) {
  return EMU_IsLittleEndian() ? (JAVA_Half(b, at) | (JAVA_Half(b, at + 2) << 16))
                              : ((JAVA_Half(b, at) << 16) | JAVA_Half(b, at + 2));
}

void JAVA_ReadFailed() {
  LOAD_WarnTargetError();
  LOAD_Throw();
}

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
  if (!FetchWord(g_config.names, 0, table)) JAVA_ReadFailed();
  if (table == 0) return kUnknownName;
  const AddressValue t = At(table, g_config.names);
  std::uint32_t buckets = 0;
  if (!FetchWord(t, 0, buckets)) JAVA_ReadFailed();
  if (buckets == 0) return kUnknownName;
  std::uint32_t entry = 0;
  if (!FetchWord(t, 8 + 4 * (key % buckets), entry)) JAVA_ReadFailed();
  for (std::uint32_t n = 0; entry != 0 && n < kLookupChainMax; ++n) {
    std::uint8_t e[8];
    const AddressValue ea = At(entry, g_config.names);
    if (!Fetch(ea, 0, e, sizeof e)) JAVA_ReadFailed();
    if (Half(e, 6) == (key & 0xFFFFu)) {
      std::string name;
      if (!JAVA_ReadCountedName(ea, 4, name)) JAVA_ReadFailed();
      return name;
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

JavaSegmentFind JAVA_CdcSegmentEntry(const AddressValue& first, std::uint32_t index, std::uint32_t entrySize,
                                     std::uint32_t maxSegments, AddressValue& entry) {
  AddressValue segment = first;
  for (std::uint32_t n = 0; n < maxSegments; ++n) {
    if (segment.offset == 0) return JavaSegmentFind::EndOfChain;
    std::array<std::uint8_t, 20> s{};
    if (!Fetch(segment, 0, s.data(), static_cast<std::uint32_t>(s.size()))) JAVA_ReadFailed();
    const std::uint32_t firstIndex = Word(s.data(), 0);
    if (index < firstIndex) return JavaSegmentFind::OutOfSegment;
    if (index - firstIndex < Word(s.data(), 12)) {
      entry = At(segment.offset + 20 + entrySize * (index - firstIndex), segment);
      return JavaSegmentFind::Found;
    }
    const std::uint32_t link = Word(s.data(), 16);
    if (link == 0) return JavaSegmentFind::EndOfChain;
    std::uint32_t next = 0;
    if (!FetchWord(At(link, segment), 0, next)) JAVA_ReadFailed();
    segment = At(next, segment);
  }
  return JavaSegmentFind::TooLongChain;
}

std::string JAVA_CdcNameByIndex(std::uint32_t index) {
  AddressValue entry{};
  if (JAVA_CdcSegmentEntry(g_config.names, index, 8, kLookupChainMax, entry) == JavaSegmentFind::Found) {
    std::uint32_t text = 0;
    std::string name;
    if (!FetchWord(entry, 4, text) || !JAVA_ReadCString(At(text, entry), name)) JAVA_ReadFailed();
    return name;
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
