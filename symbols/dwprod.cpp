// Producer detection: every compilation unit names its language and
// compiler; the loaded-file entry of that pair is registered, and the
// compiler decides the demangling style and the register settings of the
// symbol pointers.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "symbols/dwarf.h"
#include "symbols/dwinfoint.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"

namespace {

int g_version = 0;

const char* FormatName(std::uint32_t languageBit) {
  switch (languageBit) {
    case kDwarfLangC: return "ELF-C";
    case kDwarfLangCpp: return "ELF-C++";
    case kDwarfLangModula2: return "ELF-M2";
    case kDwarfLangAda: return "ELF-ADA";
    case kDwarfLangJava: return "ELF-JAVA";
    case kDwarfLangOther: return "ELF-ASM";
    default: return "ELF";
  }
}

// The major version of a GNU compiler: "GNU", a language word ("C", "C17",
// "C++14", "Ada", "Fortran" ...) and the version, whose leading digits are
// the major version ("GNU C17 12.2.0" gives 12).  0 for any other producer,
// and for the assembler, which names its own version.
int VersionOf(std::string_view producer) {
  constexpr std::string_view kGnu = "GNU ";
  if (producer.substr(0, kGnu.size()) != kGnu) return 0;
  std::string_view rest = producer.substr(kGnu.size());
  const std::size_t blank = rest.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return 0;
  const std::string_view language = rest.substr(0, blank);
  if (language == "AS") return 0;
  rest.remove_prefix(blank + 1);
  int version = 0;
  std::size_t digits = 0;
  for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 6; ++digits)
    version = version * 10 + (rest[digits] - '0');
  return digits ? version : 0;
}

}  // namespace

int DWARF_ProducerVersion() { return g_version; }
std::uint32_t DWARF_CurrentLoadedFileIndex() { return SYMLOAD_LoadedFileIndex(); }

void DWARF_SetProducer(std::uint32_t languageBit, const char* producer) {
  DwarfLoadFlags& flags = DWARF_Flags();
  if (LOAD_Settings().columns) SYMLOAD_EnableColumns(true);
  flags.cLanguage = languageBit == kDwarfLangC;

  LoadedFileEntry entry;
  entry.languageBits = languageBit;
  entry.reserved = 1;
  const char* name = FormatName(languageBit);
  std::memcpy(entry.name, name, std::min(std::strlen(name), sizeof entry.name - 1));
  const std::string_view text = producer ? std::string_view(producer) : std::string_view();
  // The producer text is kept to 255 characters.
  if (!text.empty()) std::memcpy(entry.text, text.data(), std::min<std::size_t>(text.size(), 255));

  const int version = VersionOf(text);
  g_version = version;
  if (version > 2) {
    flags.gcc3 = true;
    ELF_Settings().gcc3 = true;
  }
  if (text == "MetaWare") flags.demanglingStyle = 0x2001;
  if (flags.gcc3) flags.demanglingStyle = 0x4000;

  SYM_FramePointerRegister() = kDwarfDefaultFrameRegister;
  SYM_StaticBaseRegister() = -1;

  SYMLOAD_RegisterLoadedFile(&entry);

  // The program's default types are the basic types of this load.
  const BasicTypeTable& published = DWARF_PublishedBasicTypes();
  LoadedFileEntry* current = SYM_LoadedFileAt(static_cast<int>(SYMLOAD_LoadedFileIndex()));
  if (current) {
    for (int i = 0; i < kBasicTypeCount; ++i)
      if (published[i]) current->basicTypes[i] = published[i];
  }
}
