// Demangling settings and the registered demangler.
#include "symbols/symdemangle.h"

#include "core/host/state.h"

namespace {

SymDemangleSettings g_settings;
SymLookupNames g_lookup;
SymDemangler g_demangler;

// The database reset brings back the ARM style, args off and the switch
// off; the registered demangler stays.
void Reset() {
  g_settings = SymDemangleSettings{};
  g_lookup = SymLookupNames{};
}
KvnResetRegistration g_reset(Reset);

}  // namespace

SymDemangleSettings& SYM_DemangleSettings() { return g_settings; }
SymLookupNames& SYM_LookupNames() { return g_lookup; }
void SYM_SetDemangler(const SymDemangler& demangler) { g_demangler = demangler; }
const SymDemangler& SYM_Demangler() { return g_demangler; }

const char* SYM_DemangleStyleName(std::uint32_t style) {
  // The most specific bit names the style: the GNU joiners carry the GNU
  // bit, the Green Hills and Metaware variants the ARM bit.
  struct Name {
    std::uint32_t bit;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {0x4000, " (IA64)"}, {0x2000, " (METAWARE)"}, {0x0040, " (GCC2.)"},    {0x0020, " (GCC2$)"},
      {0x0010, " (GCC)"},  {0x0002, " (GREENHILLS)"}, {0x0001, " (ARM)"},
  };
  for (const Name& n : kNames)
    if (style & n.bit) return n.text;
  return "";
}

void SYM_EnableDemangling(bool on) {
  if (on && g_demangler.enable) g_demangler.enable();
  g_settings.enabled = on;
}
