// The V. script functions: each evaluates the HLL expression given as its
// argument text and answers its value, its place in target memory or its
// bit field.  An evaluation error raises the evaluator's pending key as the
// function's error; an evaluation abandoned without a key answers 0 (the
// address 0, the range 0..0).
#pragma once

// V.VALUE(expression): the rvalue as a 64-bit integer.
void VAR_FuncValue(void* result, const void* const* args);
// V.FVALUE(expression): the value as a floating-point number.
void VAR_FuncFValue(void* result, const void* const* args);
// V.ADDRESS, V.END and V.RANGE(expression): the first address, the last
// address and both, of the lvalue (an lvalue of size 0 covers one byte).
void VAR_FuncAddress(void* result, const void* const* args);
void VAR_FuncEnd(void* result, const void* const* args);
void VAR_FuncRange(void* result, const void* const* args);
// V.SIZEOF(expression): the bytes the lvalue covers.
void VAR_FuncSizeof(void* result, const void* const* args);
// V.ISBIT, V.BITPOS and V.BITSIZE(expression): whether the value is a bit
// field, the position of its first bit in its first byte, and its width.
void VAR_FuncIsBit(void* result, const void* const* args);
void VAR_FuncBitPos(void* result, const void* const* args);
void VAR_FuncBitSize(void* result, const void* const* args);
