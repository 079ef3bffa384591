// The options of the ELF format of Data.LOAD and the load settings they set.
// The settings are shared by the debug-information readers behind the ELF
// loader; a load starts from the defaults whatever was loaded before.
#include <cstring>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "symbols/ldelf.h"

namespace {

ElfLoadSettings g_settings;
ElfPlacement g_pending;

void SettingsReset() { g_settings = ElfLoadSettings{}; }
KvnResetRegistration g_settingsReset(SettingsReset);

ElfLoadSettings& S() { return g_settings; }

// The settings an option word sets, by the row's value.
enum Setting : std::uintptr_t {
  kFpu, kNoFpu, kAnySym, kZeroSym, kNoMerge, kNoExternals, kPack, kFastPack, kNothing, kCodeSec, kLogLoad,
  kGlobTypes, kFastGlobTypes, kSlowGlobTypes, kNoGlobTypes, kMri, kGnu, kStabs, kDwarf, kDwarf2, kNoLines,
  kNoConst, kNoMethods, kCpp, kGnuCpp, kGcc3, kCfront, kChill, kPascal, kGhills, kGhs, kWrs, kMetrowerks,
  kMetaware, kAltBitfields, kEnumConsts, kAbsLines, kAbsLifetimes, kForceLines, kRelPath, kRelPath2,
  kModulePath, kChainedStab, kChainedStab4, kChainedAbbrev, kBugfix, kBugfix2,
};

int SetOption(std::uintptr_t which) {
  ElfLoadSettings& s = S();
  switch (which) {
    case kFpu: s.fpu = true; break;
    case kNoFpu: s.fpu = false; break;
    case kAnySym: s.anySymbol = s.keepZero = true; break;
    case kZeroSym: s.keepZero = true; break;
    case kNoMerge: s.noMerge = true; break;
    case kNoExternals: s.noExternals = true; break;
    case kPack: s.packing = 1; break;
    case kFastPack: s.packing = 2; break;
    case kNothing: break;
    case kCodeSec: s.codeBySection = true; break;
    case kLogLoad: s.logicalLoad = true; break;
    case kGlobTypes: s.globalTypes = 1, s.globalTypesLayout = 0; break;
    case kFastGlobTypes: s.globalTypes = 1, s.globalTypesLayout = 1; break;
    case kSlowGlobTypes: s.globalTypes = 1, s.globalTypesLayout = 2; break;
    case kNoGlobTypes: s.globalTypes = 0; break;
    case kMri: s.mriNames = true; break;
    case kGnu: s.gnu = true; break;
    case kStabs: s.debugMode = 3; break;
    case kDwarf: s.debugMode = 1; break;
    case kDwarf2: s.debugMode = 2; break;
    case kNoLines: s.noLines = true; break;
    case kNoConst: s.noConstants = true; break;
    case kNoMethods: s.noMethods = true; break;
    case kCpp: s.cpp = true; break;
    case kGnuCpp: s.cpp = s.gnu = true; break;
    case kGcc3: s.gcc3 = true; break;
    case kCfront: s.cfront = s.cpp = true; break;
    case kChill: s.chill = true; break;
    case kPascal: s.pascal = true; break;
    case kGhills: s.compiler = 2; break;
    case kGhs: s.compiler = 1; break;
    case kWrs: s.wrs = true; break;
    case kMetrowerks: s.metrowerks = true; break;
    case kMetaware: s.metaware = true; break;
    case kAltBitfields: s.altBitfields = true; break;
    case kEnumConsts: s.enumConstants = true; break;
    case kAbsLines: s.absLines = true; break;
    case kAbsLifetimes: s.absLifetimes = true; break;
    case kForceLines: s.forceLines = true; break;
    case kRelPath: s.relPath = true; break;
    case kRelPath2: s.relPath2 = true; break;
    case kModulePath: s.modulePath = true; break;
    case kChainedStab: s.chainedStabs = 1; break;
    case kChainedStab4: s.chainedStabs = 2; break;
    case kChainedAbbrev: s.chainedAbbrev = true; break;
    case kBugfix: s.bugfix = true; break;
    case kBugfix2: s.bugfix2 = true; break;
    default: break;
  }
  return 1;
}

int SetAt(std::uintptr_t) {
  CBF_StdValueArg();
  g_pending.after = false;
  g_pending.address = static_cast<std::uint32_t>(CBF_ArgResult().address.offset);
  if (CBF_ArgResult().type == 0x8000) g_pending.address = 0;
  else if (CBF_ArgResult().addressType == 0) g_pending.address = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

int SetAfter(std::uintptr_t) {
  g_pending.after = true;
  if (CBF_NameArg("<secname>", static_cast<int>(kElfSectionNameMax) | kCbfWordRequired, nullptr))
    g_pending.otherSection.assign(CBF_KeywordBuffer(), strnlen(CBF_KeywordBuffer(), kElfSectionNameMax));
  return 1;
}

CommandEntry g_placementKeywords[] = {
    {kCmdKeyword, "AT", nullptr, "   AT    ", 0, &SetAt, nullptr},
    {kCmdKeyword, "AFTER", nullptr, "  AFTER  ", 0, &SetAfter, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int SetReloc(std::uintptr_t) {
  // Past the table's capacity the arguments stay unread, and the end of the
  // argument list refuses the command.
  if (S().placementCount >= kElfPlacementMax) return 1;
  g_pending = ElfPlacement{};
  if (CBF_NameArg("<secname>", static_cast<int>(kElfSectionNameMax) | kCbfWordRequired, nullptr))
    g_pending.section.assign(CBF_KeywordBuffer(), strnlen(CBF_KeywordBuffer(), kElfSectionNameMax));
  CBF_RequireKeyword(g_placementKeywords);
  S().placements[S().placementCount++] = g_pending;
  return 1;
}

int SetMisc(std::uintptr_t) {
  if (CBF_StdValueArg() != static_cast<int>(kParEmpty)) S().misc = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

#define OPT(shortName, longName, label, value) \
  CommandEntry { kCmdOption, shortName, longName, label, value, &SetOption, nullptr }

}  // namespace

CommandEntry ELF_OptionTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    OPT("FPU", nullptr, "   FPU   ", kFpu),
    OPT("NOFPU", nullptr, "  NOFPU  ", kNoFpu),
    OPT("AS", "ANYSYM", " AnySym  ", kAnySym),
    OPT("ZS", "ZEROSYM", " ZeroSym ", kZeroSym),
    OPT("NOMERGE", nullptr, " NOMERGE ", kNoMerge),
    OPT("NOEXTERNALS", nullptr, "NOEXTERNALS", kNoExternals),
    OPT("PACK", nullptr, "  PACK   ", kPack),
    OPT("FASTPACK", nullptr, "FASTPACK ", kFastPack),
    OPT("P", "PUZZLED", nullptr, kNothing),
    OPT("CODESEC", nullptr, " CODESEC ", kCodeSec),
    OPT("LOGLOAD", nullptr, " LOGLOAD ", kLogLoad),
    OPT("GT", "GLOBTYPES", "GlobTypes", kGlobTypes),
    OPT("FGT", "FASTGLOBTYPES", "FastGlobTypes", kFastGlobTypes),
    OPT("SGT", "SLOWGLOBTYPES", "SlowGlobTypes", kSlowGlobTypes),
    OPT("NGT", "NOGLOBTYPES", "NoGlobTypes", kNoGlobTypes),
    OPT("MRI", nullptr, "   MRI   ", kMri),
    OPT("IAR", nullptr, nullptr, kNothing),
    OPT("GNU", nullptr, "   GNU   ", kGnu),
    OPT("STABS", nullptr, "  STABS  ", kStabs),
    OPT("DWARF", nullptr, "  DWARF  ", kDwarf),
    OPT("DWARF2", nullptr, " DWARF2  ", kDwarf2),
    OPT("NOLINES", nullptr, " NOLINES ", kNoLines),
    OPT("NOCONST", nullptr, " NOCONST ", kNoConst),
    OPT("NOMETHODS", nullptr, "NOMETHODS", kNoMethods),
    OPT("CPP", nullptr, "   CPP   ", kCpp),
    OPT("GNUCPP", nullptr, " GNUCPP  ", kGnuCpp),
    OPT("GCC3", nullptr, "  GCC3   ", kGcc3),
    OPT("CFRONT", nullptr, " CFRONT  ", kCfront),
    OPT("CHILL", nullptr, "  CHILL  ", kChill),
    OPT("PASCAL", nullptr, " PASCAL  ", kPascal),
    OPT("GHILLS", nullptr, nullptr, kGhills),
    OPT("GHS", nullptr, "   GHS   ", kGhs),
    OPT("WRS", nullptr, "   WRS   ", kWrs),
    OPT("MW", "METROWERKS", "MetroWerks", kMetrowerks),
    OPT("METAWARE", nullptr, "METAWARE ", kMetaware),
    OPT("ALTBITFIELDS", nullptr, "ALTBITFIELDS", kAltBitfields),
    OPT("ENUMCONSTS", nullptr, "ENUMCONSTS", kEnumConsts),
    OPT("ABSLINES", nullptr, "ABSLINES ", kAbsLines),
    OPT("ABSLIFETIMES", nullptr, "ABSLIFETIMES", kAbsLifetimes),
    OPT("FL", "FORCELINES", "ForceLines", kForceLines),
    OPT("RPATH", "RELPATH", " RelPATH ", kRelPath),
    OPT("RPATH2", "RELPATH2", "RelPATH2 ", kRelPath2),
    OPT("MPATH", "MODULEPATH", "ModulePATH", kModulePath),
    OPT("CS", "CHAINEDSTAB", "ChainedStab", kChainedStab),
    OPT("CS4", "CHAINEDSTAB4", "ChainedStab4", kChainedStab4),
    OPT("CA", "CHAINEDABBREV", "ChainedAbbrev", kChainedAbbrev),
    OPT("BUGFIX", nullptr, nullptr, kBugfix),
    OPT("BUGFIX2", nullptr, nullptr, kBugfix2),
    {kCmdOption, "RELOC", nullptr, "  RELOC  ", 0, &SetReloc, nullptr},
    {kCmdOption, "MISC", nullptr, nullptr, 0, &SetMisc, nullptr},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

ElfLoadSettings& ELF_Settings() { return g_settings; }
void ELF_ResetLoadSettings() { g_settings = ElfLoadSettings{}; }

std::uint32_t ELF_DemanglingStyle() {
  const ElfLoadSettings& s = S();
  if (s.gcc3) return 0x4000;
  if (s.gnu) return s.wrs ? 48 : 112;
  if (s.compiler != 0) return 3;
  return 1;
}

void ELF_ParseOptions() {
  LOAD_ParseAddressArgs(7);
  constexpr std::size_t kOther = sizeof ELF_OptionTable / sizeof ELF_OptionTable[0] - 2;
  CommandEntry* generic = LOAD_CurrentJob().loadOptions;
  ELF_OptionTable[kOther].value = CBF_TableValue(generic);
  ELF_OptionTable[kOther].flags = generic ? kCmdNested : (kCmdNested | kCmdDisabled);
  CBF_Options(ELF_OptionTable);
}
