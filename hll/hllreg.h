// Registers of stack frames in expressions, and the built-in script
// functions called from expressions.
//
// A register number below 256 (or above 65535) is a plain register index;
// from 256 to 65535 it is one bit: the low byte the register index, the
// high byte minus 1 the bit position (positions above 31 address no bit).
//
// The frames of callers come from the variable views: they hand in a frame
// provider at start-up (HLL_SetFrameProvider).  The provider fills the
// register snapshot of a frame level and its knowledge mask: a register
// whose mask word is not all ones was not saved by that frame, its
// snapshot word is the current content.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct HllValue;
struct RegisterSnapshot;
struct SymbolRecord;
struct TypeRecord;

// The frame provider answers the levels from 1 (the caller of the current
// function) up; false when no such frame is found.
using HllFrameProvider = bool (*)(int level, RegisterSnapshot* snapshot, RegisterSnapshot* mask);
HllFrameProvider HLL_SetFrameProvider(HllFrameProvider provider);

// The frame finder places a local of a function that is not the innermost
// one: from the snapshot it walks the callers up to the frame of the
// variable's function.  1: *out holds the variable's address (and the
// frame's data access word), or *outRegister a register number when the
// variable is still in that register; kHllFrameNoLocation: that frame was
// found, but no declaration of the name has a place at its PC (the value
// is not available there); 0: no frame of the function was found; -1: the
// walk failed.  Installed by the variable views at start-up.
inline constexpr int kHllFrameNoLocation = 2;
using HllFrameFinder = int (*)(const SymbolRecord* variable, const RegisterSnapshot* snapshot, AddressValue* out,
                               std::int32_t* outRegister);
HllFrameFinder HLL_SetFrameFinder(HllFrameFinder finder);
// The installed finder's answer; 0 without one.
int HLL_FindFrameOfFunction(const SymbolRecord* variable, const RegisterSnapshot* snapshot, AddressValue* out,
                            std::int32_t* outRegister);

// The registers of a frame level: 0 and below the current registers (mask
// all ones); from 1 up through the frame provider; a level the provider
// does not find raises "#hll_noframe".
void HLL_FrameSnapshot(int level, RegisterSnapshot* snapshot, RegisterSnapshot* mask);

// Copies a register held as host words into buffer in target byte order:
// width 0 or 4 one word, 1 one byte, 2 one 16-bit word, 8 the word at index
// then the next one.
void HLL_StoreRegisterWords(const std::uint32_t* words, int index, std::uint8_t* buffer, int width);

// A value of the type kept in a register and stored to memory as a whole
// register: 0 when the type is wider than a register of the current core;
// else 1, and on a big-endian target (registers wider than one byte) offset
// moves past the register's high-order bytes to the value's own bytes.
int HLL_RegisterValueOffset(const TypeRecord* type, std::uint32_t* offset);

// Fills out with the register of the frame (length 0: its natural 4 bytes;
// longer values take the registers after it).  1 when the frame knows the
// register, 37 when the mask says it does not (the bytes are filled all the
// same).  A null mask knows every register.  An invalid snapshot raises its
// error code's key.
std::int32_t HLL_ReadRegister(const RegisterSnapshot* frame, const RegisterSnapshot* mask, std::int32_t reg,
                              std::uint8_t* out, std::int32_t length);
// Writes bytes in target byte order into a register of the current core
// (lengths 1, 2, 4 and 8; 8 goes on into the next register).  A failed
// write or another length raises the key of the last debug-hardware error.
void HLL_WriteRegister(std::int32_t reg, const std::uint8_t* bytes, std::int32_t length);
// Writes the source's bytes into the register, register pieces or location
// expression of a Register value.
void HLL_WriteValueToRegister(HllValue* source, HllValue* destination, std::int32_t length);
// Writes the stack pointer (with all mask bits); 0.
std::int32_t HLL_SetStackPointer(std::uint32_t value);
// Calls the built-in script function of the callee (a value whose host
// record names the function) with n argument values.
HllValue* HLL_CallBuiltinFunction(HllValue* callee, std::int32_t n, HllValue** arguments);
// The same for a host record of a built-in function (the callee's value is
// made from the record): the form in which the evaluation walk calls it.
struct HllHostRecord;
HllValue* HLL_CallBuiltinRecord(HllHostRecord* record, std::int32_t n, HllValue** arguments);
// Sets bits low..high (each modulo 256) of a 32-byte set; nothing when low > high.
void HLL_SetBitRange(std::uint8_t* buffer, std::uint32_t low, std::uint32_t high);
