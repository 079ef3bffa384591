// The breakpoint dialog: its fields and the Break command line that its
// buttons build and run, and the element window that shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "emu/emubreak.h"

struct BreakpointDialogState {
  std::string address;
  bool addressHll = false;
  std::uint32_t type = kBpProgram;  // radio buttons
  int implementation = 0;           // 0 auto, 1 SOFT, 2 HARD, 3 Onchip
  int action = 0;                   // 0 stop, 1 Spot, 2 TraceEnable ... 100-104 Alpha-Echo
  bool exclude = false, noMark = false, temporary = false, disable = false, disableHit = false;
  std::string accessText;  // memory, register or variable of the access kinds
  bool accessHll = true;
  std::string data;
  int dataWidth = 0;  // 0, 1, 2, 3, 4, 6 or 8 bytes
  std::string task;
  std::uint32_t count = 1;
  int countRadix = 10;
  std::string condition;
  bool conditionHll = false;
  std::string commands;  // one command per line
  bool resume = true;
  bool advanced = false;
  bool editing = false;
  BreakpointEntry entry;  // the entry being edited
  std::string actionList;  // the items of the action pull-down (0x02: shown disabled)
};
BreakpointDialogState& EMU_BreakpointDialog();
// Fills the dialog from an existing entry (null: empty, Program).
void EMU_OpenBreakpointDialog(const BreakpointEntry* entry);
// The command line of a button: 0 Add, 1 Delete, 2 Ok.
std::string EMU_BreakpointDialogLine(int kind);
// Runs a button; 1 when the command succeeded.  Ok on an existing entry
// replaces it: when the new line fails the old entry is put back.
int EMU_BreakpointDialogCommand(int kind);
// The history list the address field's text goes to when a button is used:
// 0 an HLL expression, 2 a text with "--", "++" or "..", else 1.
int EMU_BreakpointDialogHistoryList();
// The entries offered by the drop-down list of the address field (or of the
// memory/register/variable field), newest first, separated by 0x01.
std::string EMU_BreakpointDialogHistory(bool accessField);
// Fills the dialog from a Break command line (the address text as typed,
// the address when one was given, the parsed types; an entry that starts at
// the address is edited) or from an entry, then opens the window.
void EMU_OpenBreakpointDialog(bool firstType, std::string_view addressText, const AddressValue* address,
                              std::uint32_t types, const BreakpointEntry* entry, bool advanced);

struct ElementEntry;
// Opens (or re-opens) the dialog window on the current fields: 11 rows, or
// 22 with the advanced part.
void EMU_ShowBreakpointDialog();
void EMU_CloseBreakpointDialog();
// The element list of the window (ends with an entry whose enable is 0).
const ElementEntry* EMU_BreakpointDialogElements();
// Whether the field with the element number may be used now, and whether
// a type radio button is available on this back-end.
bool EMU_BreakpointDialogEnabled(int number);
bool EMU_BreakpointDialogTypeEnabled(std::uint32_t type);
// The open dialog window (null when closed).
struct WindowRecord;
WindowRecord* EMU_BreakpointDialogWindow();
