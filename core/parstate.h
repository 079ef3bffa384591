// The expression parser's module state and the operations its source files
// share (core/parscan.cpp, core/parser.cpp, core/parops.cpp,
// core/paraddr.cpp, core/parresult.cpp, core/parstack.cpp, core/pardiag.cpp,
// core/stdarg.cpp).  Nothing outside the parser includes this header.
//
// All records, the value stack, the arena and the buffers are fixed areas of
// this state: an evaluation allocates no memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/par.h"
#include "core/zevfunc.h"

// ---- Token codes ---------------------------------------------------------------------
enum ParToken : int {
  kTokNone = 0,
  kTokEnd = 1,
  kTokBlank = 2,
  kTokComma = 3,
  kTokSemicolon = 4,
  kTokLineEnd = 5,
  kTokCall = 14,
  kTokProgName = 15,
  kTokLine = 33,
  kTokLinePrefix = 34,
  kTokName = 38,
  kTokScope = 39,
  kTokQuestion = 44,
  kTokBinary = 45,
  kTokHex = 46,
  kTokDecimal = 47,
  kTokFloat = 48,
  kTokTime = 49,
  kTokChar = 50,
  kTokString = 51,
  kTokLogOr = 52,
  kTokLogXor = 53,
  kTokLogAnd = 54,
  kTokOr = 55,
  kTokXor = 56,
  kTokAnd = 57,
  kTokLess = 58,
  kTokLessEq = 59,
  kTokEq = 60,
  kTokNotEq = 61,
  kTokGreaterEq = 62,
  kTokGreater = 63,
  kTokPlus = 64,
  kTokMinus = 65,
  kTokTimes = 66,
  kTokDivide = 67,
  kTokShl = 68,
  kTokShr = 69,
  kTokNot = 70,
  kTokCompl = 71,
  kTokByLength = 72,
  kTokFromTo = 73,
  kTokLParen = 74,
  kTokRParen = 75,
  kTokLBrace = 76,
  kTokRBrace = 77,
  kTokLBracket = 78,
  kTokRBracket = 79,
  kTokMaskBin = 80,
  kTokMaskHex = 81,
  kTokProgPrefix = 82,
  kTokPrefix = 83,
  kTokSegNumber = 85,
  kTokBitNumber = 87,
  kTokRemainder = 88,
  kTokAt = 89,
  kTokFile = 90,
  kTokFilePrefix = 91,
};

inline constexpr std::size_t kParStackSize = 13000;
inline constexpr std::size_t kParArenaSize = 13000;
inline constexpr int kParStackEntries = 256;
// Nesting of parentheses, braces, prefix operators, prefixes and calls.
inline constexpr int kParMaxDepth = 256;
inline constexpr std::size_t kParHeadSize = offsetof(ParserResult, value);

struct ParCallFrame {
  const ScriptFunctionEntry* row = nullptr;
  int arguments = 0;
};

struct ParState {
  // The pass.  The counters and pointers that every pass sets come first,
  // together, before the large buffers.
  std::uint32_t switches = 0;
  bool evaluating = false;
  const char* text = "";        // the argument's start
  const char* pos = "";         // the scan position
  const char* tokenStart = "";  // the start of the current token
  int token = kTokNone;
  bool bitNumberMode = false;
  bool rawArgument = false;
  bool operandMayBeEmpty = false;
  int depth = 0;
  int tokenLength = 0;    // of tokenText
  int stackCount = 0;     // entries of the value stack
  std::size_t arenaUsed = 0;
  int symbolLength = 0;   // of symbolName
  int segmentLength = 0;  // of segmentName
  int frameCount = 0;     // open function calls
  const ScriptFunctionEntry* commonTable = nullptr;

  // Scan information of the current argument.
  std::uint32_t segmentScanned = 0;
  std::uint32_t bankScanned = 0;
  std::uint32_t filenameScanned = 0;

  // The target's address description and the symbol services' outcome.
  const AddressTypeDescriptor* descriptor = nullptr;
  const char* lookupKey = "#sym_notavail";
  const char* symbolEnd = nullptr;  // behind the symbol path looked up last

  // The token text: names, digits of decimal, float and time literals,
  // string contents.
  char tokenText[kParStringMax + 1] = {};

  // The records.
  ParserResult result;
  ParserResult operand;
  ParserResult scratch;  // a second popped value (bank numbers)

  // The value stack: entries of head and value bytes at 8-byte boundaries.
  alignas(8) unsigned char stack[kParStackSize] = {};
  std::uint32_t entryOffset[kParStackEntries] = {};

  // Copies of function arguments.
  alignas(8) unsigned char arena[kParArenaSize] = {};

  // Symbol and segment names collected for the look-up services.
  char symbolName[kParStringMax + 1] = {};
  char segmentName[kParStringMax + 1] = {};

  // Open function calls.
  ParCallFrame frames[kParMaxDepth + 1];

  ParLastSymbol lastSymbol;

  // Message arguments and the key of the last error.
  char messageArgs[10][255] = {};
  char errorKey[16] = {};
  char upperBuffer[kParStringMax + 1] = {};
};

extern ParState g_par;

// Thrown by PAR_Error for a quiet end; caught by the entry point of the pass.
struct ParQuietExit {};

inline bool ParChecking() { return !g_par.evaluating; }

// Copies n bytes; the short ones (the texts of numbers) without a call,
// by two overlapping moves of fixed size.
inline void ParCopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2 && n < 4) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  } else if (n > 16) {
    std::memcpy(to, from, n);
  }
}

// ---- Arguments of numbers and binary operators --------------------------------------------
//
// An argument like "5.+1." or "7.<10.*3.": decimal numbers with binary
// operators between them and nothing else.  Its form (each number written
// "N") gives its tokens but the numbers; its evaluation takes the grammar's
// way over them without looking for what such a text cannot hold.
inline constexpr int kParFormOperators = 15;
struct ParForm {
  int operators = -1;  // operators between the numbers; -1: not such a form
  // Those of the operators and the numbers: only the first `operators`
  // (`operators` + 1) are set.
  std::array<int, kParFormOperators> token;
  std::array<std::uint8_t, kParFormOperators> length;
  std::array<const char*, kParFormOperators + 1> start;  // the first digit of each number
  std::array<const char*, kParFormOperators + 1> dot;  // the "." of each number
  std::array<std::uint64_t, kParFormOperators + 1> value;  // of those with up to 18 digits
  // Numbers of up to 18 digits, the operators "+", "-", "*" and at most one
  // comparison: an argument whose evaluation cannot fail.
  bool plain = false;
};
// The form of the argument text when it is such an argument; false (and
// out.operators -1) otherwise.
bool PAR_FormOf(const char* text, std::uint32_t switches, ParForm& out);
// PAR_Evaluate of a text of the form.
void PAR_EvaluateForm(const char* text, std::uint32_t switches, const ParForm& form);

// ---- Scanner (core/parscan.cpp) ----------------------------------------------------------
int PAR_CheckScan();
int PAR_EvalScan();
int ParScan();  // the scanner of the running pass
// The number token at p as the scanner reads a decimal number "digits." of
// the usual kind whose "." is at dot; value is the number when it has up to
// 18 digits.
int ParScanDecimalAt(const char* p, const char* dot, std::uint64_t value);
std::uint64_t PAR_ConvertDigits(int kind, const char* first, const char* last);
int PAR_ConvertMask(int kind, const char* first, const char* last, std::uint64_t* valueBits,
                    std::uint64_t* maskBits);
void PAR_ConvertFloat();
const char* PAR_ParseTime(const char* text, std::int64_t* out);
// True while the scanner is at the position where the command text ends.
bool ParAtTextEnd(const char* position);

// ---- Value stack, errors, functions, strings (core/parstack.cpp) ----------------------------
void PAR_Reset(std::uint32_t switches);
void PAR_PushResult();
void PAR_PopResult();
void PAR_PopOperand();
void ParPopInto(ParserResult& record);
void ParClearResult(ParserResult& record);
void* PAR_ArenaCopy(const void* data, std::size_t length);
const void* PAR_SaveResultValue();
void PAR_AppendSymbolName();
void PAR_AppendSegmentName();
void PAR_ResetSymbolName();
void PAR_ResetSegmentName();
int PAR_LookupFunction();
int PAR_FindFunctionRow(const ScriptFunctionEntry* table, const char* name,
                        const ScriptFunctionEntry** found);
int PAR_CheckArgumentType();
void PAR_PopCallFrame();
void PAR_TakeFunctionResult(const char* position);
void PAR_StringConcat(const char* position);
void PAR_StringAppendChar(const char* position);
void PAR_StringPrependChar(const char* position);
void PAR_StringShiftLeft(std::int64_t count);
void PAR_StringShiftRight(std::int64_t count);
int PAR_CompareStrings(int op);
int PAR_CompareFloats(int op);
// Sets a result record to a value of an internal type.
void ParSetInt(ParserResult& r, std::uint32_t code, std::uint64_t value);
void ParSetBool(ParserResult& r, bool value);
void ParSetFloat(ParserResult& r, const SoftFloat& value);
// Stores the message key of an Error result.
void ParCopyKey(ParserResult& r, const char* key);
// Writes a number in hexadecimal into a message argument.
void ParHexArgument(int n, std::uint64_t value);

// ---- Access classes (core/parresult.cpp) -------------------------------------------------------
// Reads the current token text as a class name: 1 and the row's word when
// the descriptor's table has it, else 0.
int PAR_ReadAccessClass(AccessWord* word);
const AddressTypeDescriptor* ParNeedDescriptor();  // "##PAR_299" without one

// ---- Address operations (core/paraddr.cpp) ---------------------------------------------------
int PAR_CompareAddressAddress(int op);
int PAR_CompareRangeAddress(int op);
int PAR_CompareAddressRange(int op);
int PAR_CompareRangeRange(int op);
int PAR_MakeAddressRange();
int PAR_MakeAddressRangeToOffset(std::uint64_t end);
int PAR_MakeAddressRangeByLength(std::uint64_t length);
int PAR_UniteAddressRanges();
int PAR_IntersectAddressRanges();
int PAR_SymmetricDifferenceAddressRanges();
int PAR_ComplementAddressRange();
int PAR_ComplementAddress();
int PAR_AddressArith(int op);
int PAR_IntegerAddressArith(int op, std::uint64_t value);
int PAR_AddressIntegerArith(int op, std::uint64_t value);
void PAR_SortAddressRange();
void PAR_MergeAddressRange();
// An address (type Address) or address range of the result as a range of
// one interval in place (for the set operations).
void ParAddressToRange(ParserResult& r);

int PAR_IntegerToAddress(AccessWord classWord);
int PAR_RangeToAddressRange(AccessWord classWord);
int PAR_ApplyAccessClass(AccessWord classWord, ParserResult& r);
int PAR_ApplyAbsolute(ParserResult& r);
int PAR_ApplyEmulation(ParserResult& r);
int PAR_Unvalid_A_AccessMode(std::uint32_t addressType, AccessWord access);
int PAR_Unvalid_E_AccessMode(std::uint32_t addressType, AccessWord access);
int PAR_Combine_Accessmode_Segment_Offset_To_Address(AccessWord classWord);
int PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(AccessWord classWord,
                                                            std::uint64_t bank);
int PAR_Bitaddress_AccessMode(AccessWord access);
AccessWord PAR_Get_BitAccessmode();
int PAR_AddByteAddressToBit();
std::uint64_t PAR_Get_SegmentAdr();

// ---- Operators (core/parops.cpp) ---------------------------------------------------------------
// Binary operators: the left operand in g_par.operand, the right one in
// g_par.result; the outcome in g_par.result.  Both passes.
void ParBinary(int op, const char* opPosition, const char* rightPosition);
void ParPrefix(int op, const char* operandPosition);
void ParRangeOperator(int op, const char* opPosition, const char* rightPosition);
// Range lists.
void PAR_RangeSort(std::uint64_t* elements, int count);
int PAR_RangeMerge(std::uint64_t* elements, int count);
// A float as an integer of the signed 32-bit range ("##PAR_304"/"##PAR_305").
std::int64_t ParFloatToInt32(const SoftFloat& f, const char* position);

// ---- Diagnostics (core/pardiag.cpp) ----------------------------------------------------------
bool ParDiagnosticsOn();
