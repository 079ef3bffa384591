// Access classes: prefix texts, the resolution of generic classes, the
// translation of an address for the access, target values, the data-format
// keywords and the state script functions.
#include <cstring>

#include "core/cbf.h"
#include "cpu/mmu.h"
#include "emu/emuchange.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emusys.h"
#include "emu/map.h"

namespace {

struct PrefixRow {
  AccessWord word;
  const char* text;
};

constexpr PrefixRow kPrefixes[] = {
    {0x11100000u, "   P:"}, {0x91100000u, "  EP:"},  {0x21100000u, "   D:"}, {0xA1100000u, "  ED:"},
    {0x11000000u, "  SP:"}, {0x91000000u, " ESP:"},  {0x21000000u, "  SD:"}, {0xA1000000u, " ESD:"},
    {0x11010000u, "  UP:"}, {0x91010000u, " EUP:"},  {0x21010000u, "  UD:"}, {0xA1010000u, " EUD:"},
    {0x00020000u, "  DC:"}, {0x80020000u, " EDC:"},  {0x00030000u, "  IC:"}, {0x80030000u, " EIC:"},
    {0x00040000u, "  NC:"}, {0x80040000u, " ENC:"},  {0x000B0000u, "   J:"}, {0x800B0000u, "  EJ:"},
    {0x000C0000u, " DBG:"}, {0x800C0000u, "EDBG:"},  {0x000E0000u, "  VM:"}, {0x000F0000u, " USR:"},
};

constexpr AccessWord kClassBits = 0x3FFF0000u;
constexpr AccessWord kKeepBits = 0xC000FFFFu;  // emulation, absolute, space id

bool Fixed(AccessWord w) { return !(w & kAccessGeneric) && (w & kClassBits) != 0; }

}  // namespace

const char* EMU_AccessClassPrefix(AccessWord access) {
  for (const PrefixRow& r : kPrefixes)
    if (r.word == access) return r.text;
  if (access & kAccessA) return (access & kAccessE) ? "  EA:" : "   A:";
  return (access & kAccessE) ? "   E:" : "   C:";
}

int EMU_FormatClassPrefix(char* buffer, AccessWord access) {
  const char* p = EMU_AccessClassPrefix(access);
  while (*p == ' ') ++p;
  const std::size_t n = std::strlen(p);
  std::memcpy(buffer, p, n);
  return static_cast<int>(n);
}

AccessWord EMU_ResolveDataAccess(AddressValue* address) {
  const AccessWord w = address->access;
  if (Fixed(w)) return 0;
  const AccessWord k = w & kKeepBits;
  AccessWord cls;
  switch (w & kClassBits) {
    case 0x11100000u: cls = EMU_CoreState().programAccessDefault & kClassBits; break;
    case 0x31100000u: cls = kAccessUD; break;
    case 0x39100000u: cls = kAccessSD; break;
    default: cls = EMU_CoreState().dataAccessDefault & kClassBits; break;
  }
  const AccessWord result = ((k | cls) & 0xFFFF0000u) | (w & 0xFFFFu);
  address->access = result;
  return result;
}

AccessWord EMU_ResolveDataAccessDump(AddressValue* address) { return EMU_ResolveDataAccess(address); }

AccessWord EMU_ResolveProgramAccess(AddressValue* address) {
  const AccessWord w = address->access;
  if (Fixed(w)) return w;
  const AccessWord k = w & kKeepBits;
  AccessWord cls;
  switch (w & kClassBits) {
    case 0x21100000u: cls = EMU_CoreState().dataAccessDefault & kClassBits; break;
    case 0x31100000u: cls = kAccessUP; break;
    case 0x39100000u: cls = kAccessSP; break;
    default: cls = EMU_CoreState().programAccessDefault & kClassBits; break;
  }
  address->access = ((k | cls) & 0xFFFF0000u) | (w & 0xFFFFu);
  return cls;
}

// ---- Access address and value decoding -----------------------------------------------------

void EMU_TranslateForAccess(AddressValue* address, AddressValue* translated, AddressValue* access) {
  *access = AddressValue{};
  EMU_ResolveDataAccess(address);
  if (MMU_TranslationOn()) {
    MMU_TranslateAddress(address, translated);
  } else {
    *translated = *address;
  }
  translated->access &= ~0x20000000u;
  const bool emulation = (MAP_GetAttributes(translated, nullptr, nullptr) & 0x6000200u) != 0;
  *access = *translated;
  if (emulation) access->access |= kAccessE;
}

std::uint64_t EMU_DecodeTargetValue(const std::uint8_t* b, int size, int littleEndian) {
  const bool le = littleEndian != 0;
  const auto word = [&](int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[le ? i : n - 1 - i]) << (8 * i);
    return v;
  };
  switch (size) {
    case 0: case 1: return b[0];
    case 2: case 3: case 4: case 6: case 8: return word(size);
    default: return 0;
  }
}

// ---- Data-format keywords ----------------------------------------------------------------------

namespace {

int SetFormatWord(std::uintptr_t value) {
  EMU_CoreState().dataFormatWord = static_cast<std::uint32_t>(value);
  return 1;
}

int SetValueOrder(std::uintptr_t value) {
  EMU_CoreState().valueByteOrder = static_cast<std::uint32_t>(value);
  return 1;
}

}  // namespace

#define KW(shortName, longName, label, value) \
  {kCmdKeyword, shortName, longName, label, value, &SetFormatWord, nullptr}

CommandEntry EMU_FloatFormatTable[] = {
    KW("I", "IEEE", "  Ieee   ", 0x4101),
    KW("ID", "IEEEDBL", " IeeeDbl ", 0x8102),
    KW("IX", "IEEEEXT", " IeeeeXt ", 0xC104),
    KW("IX10", "IEEEEXT10", "IeeeeXt10", 0xA10D),
    KW("IR", "IEEEREV", " IeeeRev ", 0x4105),
    KW("IS", "IEEES", "  IeeeS  ", 0x4107),
    KW("IDS", "IEEEDBLS", "IeeeDblS ", 0x8108),
    KW("IDT", "IEEEDBLT", "IeeeDblT ", 0x8111),
    KW("MFFP", nullptr, "  MFFP   ", 0x4103),
    KW("P11", "PDP11", "  Pdp11  ", 0x4109),
    KW("P11D", "PDP11DBL", "Pdp11Dbl ", 0x810A),
    KW("RTOSUH", nullptr, " RTOSUH  ", 0x4116),
    KW("RTOSUHD", nullptr, " RTOSUHD ", 0x8117),
    KW("D16", "DSP16", "  Dsp16  ", 0x4106),
    KW("D16C", "DSP16C", " Dsp16C  ", 0x4118),
    KW("D16F", "DSP16FIX", "Dsp16Fix ", 0x210B),
    KW("D32F", "DSP32FIX", "Dsp32Fix ", 0x410C),
    KW("M56", nullptr, "   M56   ", 0x610E),
    KW("M560", nullptr, "  M560   ", 0x6114),
    KW("M561", nullptr, "  M561   ", 0x4115),
    KW("SFRACT", nullptr, " SFRACT  ", 0x2119),
    KW("FRACT", nullptr, "  FRACT  ", 0x411A),
    KW("LACCUM", nullptr, " LACCUM  ", 0x811B),
    KW("F8", "FRACT8", " Fract8  ", 0x111F),
    KW("F16", "FRACT16", " Fract16 ", 0x2112),
    KW("F24", "FRACT24", " Fract24 ", 0x310F),
    KW("F32", "FRACT32", " Fract32 ", 0x4113),
    KW("F48", "FRACT48", " Fract48 ", 0x6110),
    KW("F64", "FRACT64", " Fract64 ", 0x811C),
    KW("UF8", "UFRACT8", " UFract8 ", 0x1120),
    KW("UF16", "UFRACT16", "UFract16 ", 0x2121),
    KW("UF24", "UFRACT24", "UFract24 ", 0x3122),
    KW("UF32", "UFRACT32", "UFract32 ", 0x4123),
    KW("UF48", "UFRACT48", "UFract48 ", 0x6124),
    KW("UF64", "UFRACT64", "UFract64 ", 0x8125),
    KW("F40G", "FRACT40G", "Fract40G ", 0x511E),
    KW("MICRO", nullptr, "  MICRO  ", 0x411D),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry EMU_FormatTable[] = {
    KW("B", "BYTE", "  Byte   ", 0x1000),
    KW("W", "WORD", "  Word   ", 0x2000),
    KW("L", "LONG", "  Long   ", 0x4000),
    KW("Q", "QUAD", "  Quad   ", 0x8000),
    KW("TB", "TBYTE", "  TByte  ", 0x3000),
    KW("TW", "TWORD", "  TWord  ", 0x6000),
    {kCmdKeyword, "BE", nullptr, "   BE    ", 0, &SetValueOrder, nullptr},
    {kCmdKeyword, "LE", nullptr, "   LE    ", 1, &SetValueOrder, nullptr},
    {kCmdKeyword, "U", "UP", nullptr, 0, &SetValueOrder, nullptr},
    {kCmdKeyword, "D", "DOWN", nullptr, 1, &SetValueOrder, nullptr},
    {kCmdGroup, "F", "FLOAT", "  Float  ", reinterpret_cast<std::uintptr_t>(EMU_FloatFormatTable),
     nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

#undef KW


// ---- Script functions ----------------------------------------------------------------------------

namespace {
void SetResult(void* result, std::uint64_t value) { std::memcpy(result, &value, sizeof value); }
}  // namespace

void EMU_FuncStateRun(void* result, const void* const*) {
  const EmuSystemSettings& s = EMU_System();
  // A stop that a breakpoint's command block ends with a resume is "spotted"
  // until the next idle step restarts the target: it counts as running.
  // A condition that steps the target keeps it "running" between its steps.
  const bool running = s.runState != 0 || s.spotMarker != 0 || s.spotStops != 0 || EMU_DeviceState().spotted ||
                       EMU_RunConditionStepping();
  EMU_SchedulePoll(0);
  SetResult(result, running ? 1 : 0);
}

void EMU_FuncStateReset(void* result, const void* const*) {
  SetResult(result, EMU_TargetStatus().resetWord & 1u);
}

void EMU_FuncStatePower(void* result, const void* const*) {
  SetResult(result, (EMU_TargetStatus().stateBits & 0x2u) ? 1 : 0);
}

void EMU_FuncStateHalt(void* result, const void* const*) {
  SetResult(result, EMU_TargetStatus().haltFlag == 0 ? 1 : 0);
}
