// The ELF format of Data.LOAD: the load settings that its options set (shared
// with the other debug-information readers), the option table and the
// loader's operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"

// One section placement of the option "RELOC".
struct ElfPlacement {
  std::string section;
  bool after = false;  // AFTER another section, else AT an address
  std::string otherSection;
  std::uint32_t address = 0;
};
inline constexpr std::size_t kElfPlacementMax = 16;
inline constexpr std::size_t kElfSectionNameMax = 31;

struct ElfLoadSettings {
  bool fpu = false;
  bool anySymbol = false;
  bool keepZero = false;
  bool noMerge = false;
  bool noExternals = false;
  int packing = 0;          // 1 PACK, 2 FASTPACK
  bool codeBySection = false;
  bool logicalLoad = false;
  int globalTypes = 2;      // 0 per unit, 1 global, 2 automatic
  int globalTypesLayout = 0;  // 0 normal, 1 fast, 2 file
  bool mriNames = false;
  bool gnu = false;
  int debugMode = 0;        // 1 DWARF, 2 DWARF2, 3 STABS
  bool noLines = false;
  bool noConstants = false;
  bool noMethods = false;
  bool cpp = false;
  bool gcc3 = false;
  bool cfront = false;
  bool chill = false;
  bool pascal = false;
  int compiler = 0;         // 1 GHS, 2 GHILLS
  bool wrs = false;
  bool metrowerks = false;
  bool metaware = false;
  bool altBitfields = false;
  bool enumConstants = false;
  bool absLines = false;
  bool absLifetimes = false;
  bool forceLines = false;
  bool relPath = false;
  bool relPath2 = false;
  bool modulePath = false;
  int chainedStabs = 0;     // 1 CHAINEDSTAB, 2 CHAINEDSTAB4
  bool chainedAbbrev = false;
  bool bugfix = false;
  bool bugfix2 = false;
  std::uint32_t misc = 0;
  std::size_t placementCount = 0;
  std::array<ElfPlacement, kElfPlacementMax> placements{};
};
ElfLoadSettings& ELF_Settings();
// Resets every setting to its default.
void ELF_ResetLoadSettings();
// The demangling style word that the settings select.
std::uint32_t ELF_DemanglingStyle();

// The option table of the ELF format; its last row forwards to the job's
// generic options.
extern CommandEntry ELF_OptionTable[];

// The format's operations.
void ELF_ResetOptions();
void ELF_ParseOptions();
int ELF_Load();
void ELF_Close();

// The load state of the next step (0 header .. 27), and the demangling style
// the last header selected.
std::uint8_t ELF_LoadState();
// Switches the running load to another state (the relocation of a
// debugging section).
void ELF_SetLoadState(std::uint8_t state);
std::uint32_t ELF_DemanglingStyleOfLoad();
