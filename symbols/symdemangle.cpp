// Demangling settings and the registered demangler.
#include "symbols/symdemangle.h"

#include "core/state.h"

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

void SYM_EnableDemangling(bool on) {
  if (on && g_demangler.enable) g_demangler.enable();
  g_settings.enabled = on;
}
