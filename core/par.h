// The expression parser: one command argument (a number, an address, a
// range, a string, a time, a condition) in, one result record out.
//
// Two passes run over the same grammar.  PAR_CheckSyntax evaluates nothing
// and leaves the set of types the argument could yield (usable while a line
// is typed, before symbols or target memory exist); PAR_Evaluate computes
// the value.  Callers normally go through PAR_ParseStandardArgument, which
// runs both on the text at the command processor's parse cursor, checks the
// type against the allowed ones and moves the cursor behind the argument.
//
// Errors are "##PAR_nnn" keys shown at their position in the text; they
// abandon the command (a parse error of the command processor) unless the
// switches ask for a quiet end, in which case the result is an Error record.
// While a typed line is only previewed, an argument that is incomplete at
// the end of the text ends the preview silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/host/address.h"
#include "core/host/softfloat.h"

// ---- Result types ------------------------------------------------------------------
// Type bits (what callers see once an evaluation has finished).
inline constexpr std::uint32_t kParBoolean = 0x1;
inline constexpr std::uint32_t kParBinary = 0x2;
inline constexpr std::uint32_t kParHex = 0x4;
inline constexpr std::uint32_t kParInteger = 0x8;
inline constexpr std::uint32_t kParFloat = 0x10;
inline constexpr std::uint32_t kParAscii = 0x20;
inline constexpr std::uint32_t kParString = 0x40;
inline constexpr std::uint32_t kParRange = 0x80;
inline constexpr std::uint32_t kParAddress = 0x100;
inline constexpr std::uint32_t kParAddressRange = 0x200;
inline constexpr std::uint32_t kParTime = 0x400;
inline constexpr std::uint32_t kParTimeRange = 0x800;
inline constexpr std::uint32_t kParBitmask = 0x4000;
inline constexpr std::uint32_t kParEmpty = 0x8000;
inline constexpr std::uint32_t kParError = 0x20000000;
// Binary, Hex, Integer and Ascii: the integer kinds.
inline constexpr std::uint32_t kParIntKinds = kParBinary | kParHex | kParInteger | kParAscii;

// Internal type codes (used while an evaluation runs, and by function rows).
enum : std::uint32_t {
  kParTEmpty = 0,
  kParTBoolean = 1,
  kParTBinary = 2,
  kParTHex = 3,
  kParTInteger = 4,
  kParTFloat = 5,
  kParTAscii = 6,
  kParTString = 7,
  kParTRange = 8,
  kParTAddress = 9,
  kParTAddressRange = 10,
  kParTTime = 11,
  kParTTimeRange = 12,
  kParTBitmask = 13,
  kParTCall = 20,  // a function-call frame, only inside the parser
};

// ---- Switches ------------------------------------------------------------------------
inline constexpr std::uint32_t kParSwScanEnd = 0x1;        // end position behind the terminator
inline constexpr std::uint32_t kParSwParenEnds = 0x2;      // '(' may end the argument
inline constexpr std::uint32_t kParSwBracketCloseEnds = 0x4;
inline constexpr std::uint32_t kParSwQuiet282 = 0x8;
inline constexpr std::uint32_t kParSwQuiet345 = 0x10;
inline constexpr std::uint32_t kParSwCloseParenEnds = 0x20;
inline constexpr std::uint32_t kParSwBracketOpenEnds = 0x40;
inline constexpr std::uint32_t kParSwQuietSymbol = 0x80;   // an unknown symbol ends quietly
inline constexpr std::uint32_t kParSwQuiet = 0x800;        // every error ends quietly
inline constexpr std::uint32_t kParSwBitNumbers = 0x1000;
inline constexpr std::uint32_t kParSwAtSign = 0x2000;
inline constexpr std::uint32_t kParSwQuiet386 = 0x4000;
inline constexpr std::uint32_t kParSwStarEnds = 0x8000;
// Switches of PAR_ParseStandardArgument itself.
inline constexpr std::uint32_t kStdSwCheckOnly = 0x100;
inline constexpr std::uint32_t kStdSwNoCheck = 0x200;

// ---- The result record -----------------------------------------------------------------
inline constexpr std::size_t kParValueSize = 4096;
inline constexpr std::size_t kParStringMax = 4095;
inline constexpr int kParRangeMax = 80;        // elements a range value can hold
inline constexpr int kParRangeLimit = 40;      // elements the operators accept
inline constexpr int kParAddressRangeMax = 40;

struct ParScanInfo {
  std::int32_t last_symbol = 0;        // code of the token that ended the argument
  std::int32_t skipped_LF = 0;
  std::uint32_t s_segment_scanned = 0;  // from a symbol, a segment form or an address function
  std::uint32_t s_bankno_scanned = 0;
  std::uint32_t s_filename_scanned = 0;  // 1 file, 3 file and line, 7 file, line prefix and line
};

// An address inside a result: the address type, then the offset and access
// word in the STD form (32-bit offset) or, for types with bit 7 set, the
// STD64 form; 16 bytes in the value area.
struct ParAddress {
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  AccessWord access = 0;
};
inline constexpr std::size_t kParAdrSize = 16;

void PAR_ReadAdr(const void* record, ParAddress& out);
void PAR_WriteAdr(void* record, const ParAddress& in);

struct ParserResult {
  std::uint32_t type = 0;  // internal code while evaluating, the type bit afterwards
  std::uint32_t s_variable = 0;
  std::uint32_t s_adr = 0;
  std::uint32_t s_tos = 0;
  std::uint32_t f_types = 0;
  const char* p_ib = nullptr;  // where the argument ends (after an error: the error position)
  ParScanInfo scaninfo;
  std::int32_t length = 0;  // value bytes in use
  alignas(8) unsigned char value[kParValueSize] = {};

  // Typed access to the value area (laid out by type).
  std::uint64_t I() const { return Load64(0); }
  void SetI(std::uint64_t v) { Store64(0, v); }
  SoftFloat F() const {
    SoftFloat f;
    std::memcpy(&f, value, sizeof f);
    return f;
  }
  void SetF(const SoftFloat& f) { std::memcpy(value, &f, sizeof f); }
  char* S() { return reinterpret_cast<char*>(value); }
  const char* S() const { return reinterpret_cast<const char*>(value); }
  // Range and address range: element count, then elements.
  std::int32_t Count() const {
    std::int32_t n;
    std::memcpy(&n, value, sizeof n);
    return n;
  }
  void SetCount(std::int32_t n) { std::memcpy(value, &n, sizeof n); }
  std::uint64_t Elem(int k) const { return Load64(8 + 8 * static_cast<std::size_t>(k)); }
  void SetElem(int k, std::uint64_t v) { Store64(8 + 8 * static_cast<std::size_t>(k), v); }
  ParAddress Adr() const {
    ParAddress a;
    PAR_ReadAdr(value, a);
    return a;
  }
  void SetAdr(const ParAddress& a) { PAR_WriteAdr(value, a); }
  ParAddress AdrElem(int k) const {
    ParAddress a;
    PAR_ReadAdr(value + 8 + kParAdrSize * static_cast<std::size_t>(k), a);
    return a;
  }
  void SetAdrElem(int k, const ParAddress& a) {
    PAR_WriteAdr(value + 8 + kParAdrSize * static_cast<std::size_t>(k), a);
  }
  // Timerange and Bitmask: two 64-bit words.
  std::uint64_t Word2(int k) const { return Load64(8 * static_cast<std::size_t>(k)); }
  void SetWord2(int k, std::uint64_t v) { Store64(8 * static_cast<std::size_t>(k), v); }
  // Error results.
  std::int32_t ErrorNo() const {
    std::int32_t n;
    std::memcpy(&n, value, sizeof n);
    return n;
  }
  const char* ErrorPosition() const {
    const char* p;
    std::memcpy(&p, value + 8, sizeof p);
    return p;
  }
  const char* ErrorKey() const { return reinterpret_cast<const char*>(value + 16); }

  std::uint64_t Load64(std::size_t at) const {
    std::uint64_t v;
    std::memcpy(&v, value + at, sizeof v);
    return v;
  }
  void Store64(std::size_t at, std::uint64_t v) { std::memcpy(value + at, &v, sizeof v); }
};

// The current result and the left-operand record.
ParserResult& PAR_Result();
ParserResult& PAR_Operand();

// The type bit of an internal code (0 for codes without one).
std::uint32_t PAR_TypeBit(std::uint32_t code);

// ---- Entry points -------------------------------------------------------------------------
void PAR_CheckSyntax(const char* text, std::uint32_t switches);
void PAR_Evaluate(const char* text, std::uint32_t switches);
// Reads the expression at the command processor's parse cursor; answers the
// type bit (the Error bit in the quiet cases, the possible types with 0x100).
std::uint32_t PAR_ParseStandardArgument(std::uint32_t allowedTypes, std::uint32_t switches);
int PAR_ParseStandardArgumentInRange(std::uint32_t lowest, std::uint32_t highest,
                                     std::uint32_t allowedTypes, int rangeQuiet,
                                     std::uint32_t switches);

// The parser's whole state kept while a script function runs a command
// line of its own, and put back when the keeper goes: the expression that
// called the function then goes on where it was.
struct ParState;
class ParStateKeeper {
 public:
  ParStateKeeper();
  ~ParStateKeeper();
  ParStateKeeper(const ParStateKeeper&) = delete;
  ParStateKeeper& operator=(const ParStateKeeper&) = delete;

 private:
  std::unique_ptr<ParState> saved_;
};

// ---- Errors ----------------------------------------------------------------------------
// "##PAR_nnn" at the position; does not return.
[[noreturn]] void PAR_Error(int number, const char* position);
// Shows "##PAR_nnn" in warning form without abandoning the evaluation.
void PAR_Notice(int number, const char* position);
// Message arguments 0 to 9 that the help text of the next key may quote
// (argument 0 is also the message line's search item).
void PAR_SetMessageArgument(int n, const char* text);
const char* PAR_MessageArgument(int n);

// ---- Address descriptions and access classes ---------------------------------------------
// The current target's description (set when a device's services are selected).
void PAR_SetAddressDescriptor(const AddressTypeDescriptor* descriptor);
const AddressTypeDescriptor* PAR_AddressDescriptor();
// This build's target description: address type 32 and its 49 classes.
extern const AccessClassEntry PAR_Type32Classes[];
extern const AddressTypeDescriptor PAR_Type32Descriptor;

const char* PAR_Convert_AccessMode_To_String(std::uint32_t addressType, AccessWord access);
const AccessClassEntry* PAR_FindAccessClass(AccessWord access, const AccessClassEntry* table);
std::int64_t PAR_AccessClassFromName(const char* text);
int PAR_CheckAddressType(std::uint32_t addressType);

// ---- The symbol services (the "_SYMBOL" and "_SEGMENT" rows) --------------------------------
// What a successful look-up leaves behind.
struct ParLastSymbol {
  std::uint32_t addressType = 0;
  std::uint64_t address = 0;
  AccessWord access = 0;
  std::uint32_t extra = 0;
};
ParLastSymbol& PAR_LastSymbol();
// The message key a failed look-up leaves for the parser to raise.
void PAR_SetLookupError(const char* key);
const char* PAR_LookupErrorKey();

// ---- Diagnostics ----------------------------------------------------------------------------
int PAR_DIAG(int form, const char* text, std::uint32_t switches);
