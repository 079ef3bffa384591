// The data-setting and I/O commands: Data.Set, Data.Out, Data.In,
// Data.STRING, Data.PATTERN, Data.TestList, the PER.Set sub-commands Field,
// Index, SaveIndex and SHADOW, and the Modify Memory dialog.  All writes go
// through the memory access layer.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

int DATA_SetCommand(std::uintptr_t value);
int DATA_OutCommand(std::uintptr_t value);
int DATA_InCommand(std::uintptr_t value);
int DATA_StringCommand(std::uintptr_t value);
int DATA_PatternCommand(std::uintptr_t value);
int DATA_TestListCommand(std::uintptr_t value);
int PER_SetFieldCommand(std::uintptr_t value);
int PER_SetIndexCommand(std::uintptr_t saveIndex);
int PER_SetShadowCommand(std::uintptr_t value);

// The address after the last byte written by Data.Set or Data.Out.
AddressValue& DATA_ContinuationAddress();

// The one pseudo-random generator of the system (drand48 family, state S
// shifted left by 16 bits; 0 at program start).
std::uint32_t DATA_NextPseudoRandom();
void DATA_SeedPseudoRandom(std::uint32_t seed);

// The Modify Memory dialog (window identifier "MODH" read as a
// little-endian word).
inline constexpr std::uint32_t kModifyDialogId = 0x48444F4Du;
struct ModifyDialogState {
  int operation = 0;  // 0 Fill, 1 Pattern, 2 Test, 3 Copy, 4 Compare, 5 Sum
  int hllAddress = 0;
  int hllTarget = 0;
  int width = 0;      // 0 none, 1, 2, 3, 4, 6, 8
  std::string address;
  std::string target;
  std::string data;
};
ModifyDialogState& DATA_ModifyDialog();
// Opens the dialog (closing an older one) with the width and HLL state of
// the window that asks for it.
void DATA_OpenModifyDialog(int width, int hll);
// The command the dialog runs; empty when nothing is to be run.
std::string DATA_BuildModifyCommand(const ModifyDialogState& state);
// "Ok" (closes the dialog when accepted) and "Execute" (stays open).
int DATA_ModifyDialogRun(bool close);
