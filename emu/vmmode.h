// VM mode: the program runs in the instruction-set simulator instead of on
// the target.  The simulator's registers take the place of the register
// image, instructions come from the VM: memory image, and data accesses go
// to the image where it has pages and to the target elsewhere.
#pragma once

#include <cstdint>

#include "core/cbf.h"

// The group "VM": STATE (default), ON, OFF.
extern CommandEntry VM_CommandTable[];

bool VM_IsOn();
void VM_On();
void VM_Off();
// Leaves the mode without writing the registers back (system mode change).
void VM_Reset();
void VM_LoadRegisters();
void VM_PublishRegisters();
// Register.Set changed a register of the image while the mode is on.
void VM_RegistersChanged();
// Writes the register image to the current core; 0 on success.
int VM_WriteBackRegisters();
// Executes one instruction at the PC of the register image: 1 executed, 0
// when the VM: image does not hold the PC (nothing done) or the read failed.
int VM_Step();
int VM_StepOnce();
// Runs until the PC is one of the addresses (count 0: until a break or an
// error); more than 32 addresses return 0 at once.  1 when it ran.
int VM_GoUntil(const std::uint32_t* addresses, int count);
// "VM" padded with blanks to 24 characters and a terminating zero (the
// status line's state field; the buffer holds at least 25 bytes).
void VM_StateText(char* buffer);
// Steps one target instruction by simulation (for instructions the debug
// hardware cannot step): the instruction bytes (target byte order) at the
// address are executed on the target's registers and memory and the changed
// registers written back.  1 done; 0 when the instruction is not supported
// or the write failed.
int VM_SimulateOnTarget(std::uint32_t address, const std::uint8_t* bytes);
// The run flag of the last VM run (cleared by memory errors and breaks).
bool VM_RunFlag();
