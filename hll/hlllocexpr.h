// Location expressions: the stack programs of the symbol database that say
// where a variable is when no single address, register or frame offset
// does (values split over registers and memory, addresses computed from
// registers and memory).  The program bytes are the location byte code the
// loaders store (LocationCode): DWARF operation numbers with operands of
// fixed widths, ended by a zero byte.
//
// The evaluator reads registers and target memory through the evaluator's
// own access routines, so it lives with them although the symbol layer
// owns the programs.
#pragma once

#include <cstdint>

struct LocationCode;
struct RegisterSnapshot;

inline constexpr int kLocationRead = 0;
inline constexpr int kLocationWrite = 1;
inline constexpr int kLocationPrint = 2;

// Runs the program in a mode: read the object's bytes from offset on,
// length bytes, into buffer; write buffer into them; or print the program
// through the current output vector (the other arguments are then unused).
// The frame's registers and knowledge mask are passed on to the register
// reads; the frame's data access class is used for memory.  covered, when
// given, is set to 0 and raised to the highest buffer position transferred
// plus one.
// Results: 1 the bytes were transferred; 0 nothing could be located (and
// the end of printing); -1 a malformed program (stack underflow or
// overflow, an unknown operation, an operand or jump outside the program);
// any other value the status of a failed register or memory read.
int SYM_EvalLocation(const LocationCode* expression, int mode, const RegisterSnapshot* frame,
                     const RegisterSnapshot* mask, std::uint8_t* buffer, std::int32_t offset, std::int32_t length,
                     std::int32_t* covered);
// The same for a program held elsewhere (a call site's value of a
// parameter): programLength bytes, its end byte included.
int SYM_EvalLocationBytes(const std::uint8_t* program, std::uint32_t programLength, int mode,
                          const RegisterSnapshot* frame, const RegisterSnapshot* mask, std::uint8_t* buffer,
                          std::int32_t offset, std::int32_t length, std::int32_t* covered);

// The values parameters had at a function's entry come from the call site
// that the frame's caller made: the caller unwinder, installed by the
// variable views at start-up, gives the registers and knowledge mask of the
// caller of a frame at its call, the return address, and the entry address
// of the frame's function.  False when there is no such caller.
using HllCallerUnwinder = bool (*)(const RegisterSnapshot* frame, const RegisterSnapshot* mask,
                                   RegisterSnapshot* caller, RegisterSnapshot* callerMask,
                                   std::uint32_t* returnAddress, std::uint32_t* calleeEntry);
HllCallerUnwinder HLL_SetCallerUnwinder(HllCallerUnwinder unwinder);
