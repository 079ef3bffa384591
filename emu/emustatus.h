// Status codes of the debug hardware and the pending error.
//
// Every answer carries an EmuStatusCode in byte 12 of its message: 0 no
// answer, 1 done, 2-127 errors of the operation, 128 and above fatal
// failures of the hardware or the link.  A failure is first recorded as the
// pending error (EMU_ReportError: key, plain text and argument); the caller
// then decides whether to show it or to abandon the command with it.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct EmuMessage;

// The message key, the plain text and whether a code has its own row (the
// others are reported as "#emu_errfatal" with the code in hexadecimal).
const char* EMU_StatusKey(int code);
const char* EMU_StatusText(int code);
bool EMU_StatusKnown(int code);

// Records the code as the pending error (0 records 1) and returns it.
int EMU_ReportError(int code);
// Called by the message layer for every failed status: keeps the failing
// address and detail byte of the message (and the hardware's own text of
// codes 120, 149 and 153), then reports the code.
int EMU_RecordStatus(int status, const EmuMessage* message);

// Abandons the running command with the pending error (when one is pending).
void EMU_RaiseLastError();
// Shows a pending error of 2-127 with a beep; fatal codes were shown already.
void EMU_ShowLastError();
// Shows the pending plain text as a notice in the window being drawn.
void EMU_ShowLastMessage();
// 0 when the message completed with status 1; otherwise raises the pending
// error, or returns status - 1 when none is pending.  Null gives 0.
int EMU_CheckMessageResult(EmuMessage* message);
// Waits for the message; a status other than 1 completes it and raises.
void EMU_WaitOrRaise(EmuMessage* message);
std::uint8_t EMU_StatusByte(int value);
int EMU_FpuAccessUnavailable();
int EMU_FpuRegistersValid();

// The pending error.
int EMU_PendingCode();
const char* EMU_PendingKey();
const char* EMU_PendingText();
const char* EMU_PendingArgument();
// The failing address and detail byte recorded with the last failure.
void EMU_SetFailingAddress(const AddressValue& address, std::uint8_t detail);
const AddressValue& EMU_FailingAddress();
// Sets the hardware text ("!!" and at most 197 characters) that codes 120,
// 149 and 153 use as key and text.
void EMU_SetHardwareText(const char* text);
