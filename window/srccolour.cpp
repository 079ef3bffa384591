/*
 * Keeps one colour set, shared by reference.
 */
#include "window/srccolour.h"

#include "core/host/state.h"

namespace {
WinSourceColours g_colours;
// Assigns in place, so references handed out stay valid.
void ColoursReset() { g_colours = WinSourceColours{}; }
KvnResetRegistration g_coloursReset(ColoursReset);
}  // namespace

WinSourceColours& WIN_SourceColours() { return g_colours; }
