// Target access sequences (Data.PROLOG, Data.EPILOG, TIMER, STARTUP, the
// SOFT sequences) and the user access hooks of the USR: class.
//
// Minimal for now: no sequence is defined and no user access hook is
// installed, so every hook answers "nothing to do"; the data commands fill
// these in later.
#pragma once

#include <cstdint>

#include "core/address.h"

struct EmuMessage;

// The USR: access hooks: a locally completed message, or null when the
// access is to go on as a normal one.
EmuMessage* DATA_UserRead(const AddressValue* address, std::uint32_t count, int width,
                          std::uint8_t* destination);
EmuMessage* DATA_UserWrite(const AddressValue* address, std::uint32_t count, int width,
                           const std::uint8_t* source);
// Copies written bytes into the stored data of the sequences in the range.
void DATA_TrackWrittenSequenceData(const AddressValue* address, std::uint32_t count,
                                   const std::uint8_t* data);
// Runs the TIMER sequence when its period has elapsed.
void DATA_RunTimerSequence();
// Run the SOFTPROLOG and SOFTEPILOG sequences when defined; 1 when one ran.
int DATA_RunSoftPrologue();
int DATA_RunSoftEpilogue();
