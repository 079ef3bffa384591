// Assembly into target memory: Data.Assemble (one statement of the command
// line), Data.ReProgram (a source file) and Data.PROGRAM / Data.ASSWIN (the
// program window), with the assist softkeys of the command line.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/host/address.h"

struct CommandEntry;

// The assembly context: where the next Data.Assemble without an address
// continues, and the last range argument.
struct AsmContext {
  AddressValue next{};
  bool repeat = false;
  std::uint32_t rangeSize = 0;
};
AsmContext& DIS_AsmContext();

int DIS_CmdAssemble(std::uintptr_t value);
int DIS_CmdReProgram(std::uintptr_t value);
int DIS_CmdProgram(std::uintptr_t value);

// Assembles a source text (line ends normalised) at the address in one or
// two passes and writes every range; the next address of the context moves
// behind the code.  Errors raise their "##ASS_" key (nothing is written).
void DIS_AssembleText(std::string_view text, AddressValue address, std::string_view programName);

// The program window's context (its own copy, swapped in around each of its
// operations) and its operations: the line preview with the assist
// softkeys, the line check that only computes the operand kinds allowed
// next, and the assembly of the window's text (two passes, every range
// written, labels into the named program).
AsmContext& DIS_ProgramContext();
void DIS_ProgramPreview(std::string_view line);
std::uint32_t DIS_ProgramCheck(std::string_view line);
// The softkeys that the last line preview offers in the program window.
CommandEntry* DIS_ProgramSoftkeys();
void DIS_ProgramAssemble(std::string_view text, std::string_view programName);
// The file kind "(ASSEMBLER)" of the program window.
struct FileKind;
const FileKind& DIS_AssemblerFileKind();

extern CommandEntry DIS_AsmStartSoftkeys[];
extern CommandEntry DIS_AsmOperandSoftkeys[];
extern CommandEntry DIS_AsmMemorySoftkeys[];
extern CommandEntry DIS_AsmDollarSoftkeys[];
// The operand kinds that the assist found allowed for the next operand.
std::uint32_t DIS_AllowedKinds();
extern CommandEntry DIS_AsmAfterOperandSoftkeys[];
