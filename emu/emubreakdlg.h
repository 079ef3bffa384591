// The breakpoint dialog: its fields and the Break command line that its
// buttons build and run.  The dialog window itself is minimal for now (the
// fields are filled by EMU_OpenBreakpointDialog and read by the command);
// the element table of the window comes later.
#pragma once

#include <cstdint>
#include <string>

#include "emu/emubreak.h"

struct BreakpointDialogState {
  std::string address;
  bool addressHll = false;
  std::uint32_t type = kBpProgram;  // radio buttons
  int implementation = 0;           // 0 auto, 1 SOFT, 2 HARD, 3 Onchip
  int action = 0;                   // 0 stop, 1 Spot, 2 TraceEnable ... 100-104 Alpha-Echo
  bool exclude = false, noMark = false, temporary = false, disable = false, disableHit = false;
  std::string data;
  std::uint32_t count = 1;
  int countRadix = 10;
  std::string condition;
  bool conditionHll = false;
  std::string commands;  // one command per line
  bool resume = true;
  bool advanced = false;
  bool editing = false;
  BreakpointEntry entry;  // the entry being edited
};
BreakpointDialogState& EMU_BreakpointDialog();
// Fills the dialog from an existing entry (null: empty, Program).
void EMU_OpenBreakpointDialog(const BreakpointEntry* entry);
// The command line of a button: 0 Add, 1 Delete, 2 Ok.
std::string EMU_BreakpointDialogLine(int kind);
// Runs a button; 1 when the command succeeded.  Ok on an existing entry
// replaces it: when the new line fails the old entry is put back.
int EMU_BreakpointDialogCommand(int kind);
