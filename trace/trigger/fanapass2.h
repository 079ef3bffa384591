// Pass 2 of the trace analyzer's trigger compiler: the command lists of
// every command line (command bits, level change, condition formula), the
// assignment of condition operands to the 10 multiplexers and 6
// pre-multiplexers, and the hand-over to the back end.
//
// The grammar reaches these routines through FanaPass2Ops; FANA_InstallPass2
// fills it.  Multiplexer selections are global for the whole program: an
// operand keeps its multiplexer wherever it is used.
#pragma once

#include <array>
#include <cstdint>

#include "trace/trigger/fanaimage.h"
#include "trace/trigger/trigcode.h"

// Fills the grammar's pass-2 and back-end entries.
void FANA_InstallPass2();

// What pass 2 collected (read by the back end).
struct FanaPass2State {
  TriggerProgramLists lists;
  TriggerCommandList* current = nullptr;
  int command = 0;
  int option = 0;
  int level = -1;
  bool global = true;
  bool firstOfLevel = false;
  bool sampleUsed = false, markUsed = false, breakProgramUsed = false, breakTraceUsed = false;
  std::array<bool, kFanaCounterSlots> controlled{};
};
const FanaPass2State& FANA_Pass2();

// The routines the grammar calls.
void FANA_InitPass2();
void FANA_PrepareBreakEvents();
void FANA_14P2();
void FANA_CloseList(bool condition);
void FANA_SetCommand(int keyword);
void FANA_SetCmdBit(int option);
void FANA_2P2(int option);
void FANA_19P2(int option);
void FANA_10P2(int counter);
void FANA_7P2(int target);
void FANA_SetContinueLevel();
void FANA_NextLevel();
void FANA_13P2();
void FANA_12P2(int token);
void FANA_PushUPN(int item);
// The back end with the tables of both passes.
void FANA_BackEnd();
FanaBackEndInput FANA_BackEndInput();

// The command bit of a command keyword and option.
int FANA_SymbolToOLNr(int command, int option);
// The first free multiplexer (9 down to 0) that can select the input line
// (a token), -1 when all that could are taken.
int FANA_Find_FreeMux(int line);
// The first free pre-multiplexer (5 down to 0; on a retry only those below
// the one given) that can select the line, -1 when none.
int FANA_Find_FreePreMux(int line, bool retry, int below);
// The output line (token) of pre-multiplexer n.
int FANA_PreMuxNrToInLine(int n);
// The input-line index of an operand: an input line, a data name's
// comparator line, a counter's zero line (of its second slot with second).
int FANA_SyToInLine(int token, bool second);
