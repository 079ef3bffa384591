// The system mode of a "KEZ=" configuration line.
#include "emu/emukez.h"

#include <cctype>
#include <cstring>

#include "core/host/state.h"
#include "emu/emumsg.h"

namespace {

struct KezState {
  KezMode mode = KezMode::None;
  bool keepModuleBus = false;
  bool debug = false;
  bool passive = false;
  bool flash = false;
  std::string gdbConnection;
};

KezState g;

void Reset() { g = KezState{}; }
KvnResetRegistration g_reset(&Reset);

bool WordIs(const char* word, std::size_t length, const char* name) {
  if (length < 3) return false;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != name[i]) return false;
  return true;
}

}  // namespace

int EMU_ParseKezMode(const char* value) {
  const char* p = value;
  bool plus = *p == '+';
  if (plus) ++p;
  std::size_t length = std::strcspn(p, " \t");
  const char* rest = p + length;
  if (*rest != '\0') ++rest;  // the one blank after the word

  if (WordIs(p, length, "ICD")) {
    g.mode = KezMode::Icd;
    return 0;
  }
  if (WordIs(p, length, "SIM")) {
    g.mode = KezMode::Simulator;
    g.keepModuleBus = plus;
    return plus ? 0 : 1;
  }
  if (WordIs(p, length, "DEB")) {
    g.debug = true;
    return 0;
  }
  if (WordIs(p, length, "PAS")) {
    g.passive = true;
    return 0;
  }
  if (WordIs(p, length, "FLA")) {
    g.flash = true;
    return 0;
  }
  if (WordIs(p, length, "GDB")) {
    g.mode = KezMode::Gdb;
    g.keepModuleBus = plus;
    g.gdbConnection = rest;
    return plus ? 0 : 1;
  }
  return 2;
}

KezMode EMU_KezMode() { return g.mode; }
bool EMU_KezKeepsModuleBus() { return g.keepModuleBus; }
bool EMU_KezDebugFlag() { return g.debug; }
bool EMU_KezPassiveFlag() { return g.passive; }
bool EMU_KezFlashFlag() { return g.flash; }
const std::string& EMU_GdbConnectionText() { return g.gdbConnection; }

std::uint32_t EMU_KezModeFlags() {
  switch (g.mode) {
    case KezMode::Simulator: return kEmuModeSimulator;
    case KezMode::Gdb: return kEmuModeGdb;
    default: return 0;
  }
}

void EMU_ApplyKezMode() { EMU_SelectMessageEntry(EMU_KezModeFlags()); }
