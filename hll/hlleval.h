// The evaluation walk over the item list of an HLL expression and the
// built-in operators it applies.
//
// The walk runs in one of three modes: computing values, skipping a
// sub-expression (the other branch of a conditional, the right side of a
// short-circuit operator) or computing only the result type.  The last two
// never touch the target.
#pragma once

#include <cstdint>

#include "core/host/softfloat.h"
#include "hll/hllmember.h"

struct HllItemList;
struct HllValue;
struct TypeRecord;

enum class HllEvalMode : std::uint8_t { Evaluate = 0, Skip = 1, TypeOnly = 2 };

// ---- Access mode of the evaluation ----------------------------------------------------------------
// -1 full access, -2 a call stops after preparing, -3 no side effects
// (assignments compute without writing, calls are refused), -4 reads
// through the host memory cache; 0 and above behave like -3.  The owner of
// the current display format sets it before evaluating.
inline constexpr int kHllFullAccess = -1;
inline constexpr int kHllPrepareCall = -2;
inline constexpr int kHllNoSideEffects = -3;
inline constexpr int kHllCachedRead = -4;
int HLL_AccessMode();
void HLL_SetAccessMode(int mode);
// Writes are allowed in every negative mode except -3.
bool HLL_AccessModeWrites();

// ---- The walk ----------------------------------------------------------------------------------------
HllValue* HLL_EvalTypeOnly(HllItemList* items);

// ---- Operand preparation and conversions --------------------------------------------------------------
// References followed, arrays and functions to pointers, ranges, bit fields
// and enums to unsigned int, characters to unsigned char.
HllValue* HLL_PrepareOperand(HllValue* v);
SoftFloat HLL_ValueToFloat(HllValue* v);

// ---- Operators ---------------------------------------------------------------------------------------
// Operator codes are the binary item kinds (1 +, 2 -, 3 *, 4 /, 5 remainder,
// 6 <<, 7 >>, 11 &, 12 |, 13 ^).
HllValue* HLL_Arithmetic(HllValue* left, HllValue* right, std::uint32_t code);
HllValue* HLL_Add(HllValue* left, HllValue* right);
HllValue* HLL_Subtract(HllValue* left, HllValue* right);
int HLL_Less(HllValue* left, HllValue* right);
int HLL_Equal(HllValue* left, HllValue* right);
int HLL_IsZero(HllValue* v);
HllValue* HLL_Negate(HllValue* v);
HllValue* HLL_Complement(HllValue* v);
HllValue* HLL_Assign(HllValue* lvalue, HllValue* v);
HllValue* HLL_AssignSlice(HllValue* extract, HllValue* v);
HllValue* HLL_AssignSliceElement(HllValue* extract, HllValue* v, std::int32_t index);
int HLL_SliceEquals(HllValue* extract, HllValue* v);
HllValue* HLL_ElementOfSlice(HllValue* extract, std::int32_t index);
bool HLL_IsClassOperand(std::uint32_t item, HllValue* left, HllValue* right);
bool HLL_IsClassOperandUnary(std::uint32_t item, HllValue* v);
HllValue* HLL_CallBinaryOperator(HllValue* left, HllValue* right, std::uint32_t item, std::uint32_t code);
HllValue* HLL_CallUnaryOperator(HllValue* v, std::uint32_t item);

// ---- Objects: indexing, pointers, members, casts --------------------------------------------------------
HllValue* HLL_Index(HllValue* array, HllValue* index, std::int32_t lower);
HllValue* HLL_Dereference(HllValue* v);
HllValue* HLL_AddressOf(HllValue* v);
HllValue* HLL_ArrayToPointer(HllValue* v);
HllValue* HLL_FunctionToPointer(HllValue* v);
HllValue* HLL_CastValue(TypeRecord* type, int littleEndian, HllValue* v);
// Members, methods and pointers to members: hll/hllmember.h (included).

// Built-in script functions called from expressions: the owner of the
// built-in functions registers the caller at start-up; without one such a
// call is refused with "#hll_fcnoni".  Answers the caller it replaces.
struct HllHostRecord;
using HllBuiltinCaller = HllValue* (*)(HllHostRecord* callee, std::int32_t count, HllValue** arguments);
HllBuiltinCaller HLL_SetBuiltinCaller(HllBuiltinCaller caller);

// Calls the target function of the callee (a function, a pointer to one,
// an address or a void lvalue) with the arguments and answers its result
// (hll/hllcall.h has the services it runs on).
HllValue* HLL_CallFunction(HllValue* callee, std::int32_t count, HllValue** arguments);
// Sees every target call as the evaluator passes it (the callee, then the
// arguments, "this" first for a method) before it is made.  Answers the
// observer it replaces.
using HllCallObserver = void (*)(HllValue* callee, std::int32_t count, HllValue** arguments);
HllCallObserver HLL_SetCallObserver(HllCallObserver observer);

// The type without typedefs and modifiers.
const TypeRecord* HLL_PlainType(const TypeRecord* type);
